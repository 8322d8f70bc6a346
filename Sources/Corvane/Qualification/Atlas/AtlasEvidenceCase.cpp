/*
 * Builds the atlas case of a qualification run and checks stored atlas evidence against the
 * comparison inside it. ComparisonEvidence::outcome first refuses captures that do not fit the
 * axis or the two required scopes, and only then runs the diff. Both comparisonEvidence and
 * isConsistentCaseEvidence pass that outcome through derive, so building and checking follow the
 * same rules. A change to those rules, or to the wording of a reason, therefore also affects
 * whether evidence stored earlier still counts as consistent.
 */
#include "Corvane/Qualification/Atlas/AtlasEvidenceCase.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Qualification/Atlas/AtlasCapture.hpp"

#include <algorithm>
#include <set>

namespace corvane::AtlasQualification {

namespace {

using Mode = AXLocalePolicy::MatchMode;

bool namesRail(const std::string& scope) { return AXLocalePolicy::trackHeaderRailLabel().matches(scope, Mode::exactStrict); }
bool namesBar(const std::string& scope) { return AXLocalePolicy::controlBarGroupLabel().matches(scope, Mode::exactStrict); }

// A SHA-256 digest is 32 bytes, hence 64 hex digits. Uppercase digits are refused, which leaves
// one spelling per digest for the plain string comparisons elsewhere.
bool isLowerHexDigest(const std::string& digest) {
    return digest.size() == 64 &&
           std::all_of(digest.begin(), digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The match is exact, so en-GB does not pass for enUS. Any axis locale other than enUS is held to
// the Korean spellings.
bool localeAccepted(const std::string& locale, QualificationLocale axisLocale) {
    if (axisLocale == QualificationLocale::enUS) return locale == "en" || locale == "en-US";
    return locale == "ko" || locale == "ko-KR";
}

// The three fields move together: a passed status comes with verified set and no reason, a failed
// one with verified unset and a reason.
struct Derived {
    QualificationStatus status = QualificationStatus::failed;
    bool verified = false;
    std::optional<std::string> reason;
};

// Only reuseFull passes. A readOnlyOnly verdict fails the case just as failClosedMutation does,
// with the verdict text as its reason. An outcome that was not armed yields no case at all.
std::optional<Derived> derive(const Outcome& outcome) {
    switch (outcome.kind) {
    case Outcome::Kind::noBaselines: return Derived{QualificationStatus::failed, false, outcome.reason};
    case Outcome::Kind::notArmed: return std::nullopt;
    case Outcome::Kind::diffed: break;
    }
    if (outcome.verdict == QualificationReuse::reuseFull) return Derived{QualificationStatus::passed, true, std::nullopt};
    return Derived{QualificationStatus::failed, false,
                   verdictText(outcome.verdict, outcome.drifts, outcome.unmeasured, outcome.dropped)};
}

std::string axisVariantText(const QualificationAxis& axis) { return std::string(rawValue(axis.variant)); }
std::string axisLocaleText(const QualificationAxis& axis) { return std::string(rawValue(axis.locale)); }

} // namespace

// Each failed check returns noBaselines with its own reason, which derive turns into a failed
// case. The order of the checks decides which reason is reported when several apply.
Outcome ComparisonEvidence::outcome() const {
    if (schema != comparisonEvidenceSchema || !isLowerHexDigest(binarySHA256) || axis.variant != LogicVariant::desktop)
        return Outcome::noBaselines("invalid atlas evidence schema, candidate or variant");
    std::set<std::string> scopes;
    for (const auto& pair : pairs)
        if (!scopes.insert(pair.scope).second) return Outcome::noBaselines("duplicate atlas comparison scope");
    auto count = [&](bool (*names)(const std::string&)) {
        return std::count_if(pairs.begin(), pairs.end(), [&](const Pair& p) { return names(p.scope); });
    };
    // Distinct scope strings are not enough, because two different labels could both name the
    // rail. Exactly one pair must name each region, so a window capture is refused here although
    // selectorsForScope knows that scope.
    if (pairs.size() != 2 || count(namesRail) != 1 || count(namesBar) != 1)
        return Outcome::noBaselines("required atlas scopes missing or ambiguous: trackHeaderRail, controlBar");
    for (const auto& pair : pairs) {
        // The scope is stored three times, on the pair and on both documents, and all must agree;
        // otherwise the diff could choose selectors for a different region than the pair claims.
        if (pair.scope != pair.baseline.scope || pair.scope != pair.current.scope ||
            selectorsForScope(pair.baseline).empty())
            return Outcome::noBaselines("atlas capture scope does not match its pair");
        // This comes after the scope check because rootIsSelectedScope picks its test by the
        // document's own scope.
        if (!rootIsSelectedScope(pair.baseline) || !rootIsSelectedScope(pair.current))
            return Outcome::noBaselines("atlas selected scope does not match its snapshot root");
        if (pair.baseline.capturedFrom != "ax" || pair.current.capturedFrom != "ax")
            return Outcome::noBaselines("unsupported atlas capture source");
        if (!localeAccepted(pair.baseline.locale, axis.locale) || !localeAccepted(pair.current.locale, axis.locale) ||
            isPlaceholderVersion(pair.baseline.logicVersion) || isPlaceholderVersion(pair.current.logicVersion))
            return Outcome::noBaselines("atlas capture locale/version is unknown or mismatches its axis");
    }
    // Armed is passed as true because a comparison exists only for an armed run. Dropped baselines
    // are not refused above; diff turns them into failClosedMutation.
    return diff(true, pairs, dropped);
}

bool rootIsSelectedScope(const AXSnapshot::Document& document) {
    if (document.root.role != "AXGroup") return false;
    if (namesRail(document.scope)) {
        // Each of the five track-header selectors must find its best container at the empty path,
        // which is the root itself. If a single one finds none, or finds it deeper in the tree,
        // the root is not the rail.
        for (const auto& selector : selectorsForScope(document)) {
            auto container = findRowContainer(document.root, selector);
            if (!container || !container->empty()) return false;
        }
        return true;
    }
    if (namesBar(document.scope)) {
        std::vector<ResolvableCandidate> candidates;
        for (auto& flat : flattenCandidates(document.root, {})) candidates.push_back(std::move(flat.candidate));
        auto resolution = SemanticSelector::controlBar().resolve(candidates, document.locale);
        // Flattening puts the root at position 0, so the selector must resolve to that position
        // and to no other. A control bar found further down means the capture began too high in
        // the tree.
        return resolution.kind == SelectorResolution::Kind::resolved && resolution.positions == std::vector<std::size_t>{0};
    }
    return false;
}

std::optional<EvidenceCase> comparisonEvidence(bool armed, const std::vector<Pair>& pairs,
                                               const std::vector<std::string>& dropped, const QualificationAxis& axis,
                                               const std::string& binarySHA256, const std::string& traceID) {
    if (!armed) return std::nullopt;
    // The comparison is assembled first and judged through its own outcome, so the status comes
    // from exactly the data that gets stored.
    ComparisonEvidence document{comparisonEvidenceSchema, binarySHA256, axis, pairs, dropped};
    auto derived = derive(document.outcome());
    if (!derived) return std::nullopt;

    QualificationCase qualificationCase;
    qualificationCase.id = atlasCaseID;
    qualificationCase.status = derived->status;
    qualificationCase.tool = atlasTool;
    qualificationCase.command = atlasCommand;
    qualificationCase.traceID = traceID;
    qualificationCase.verified = derived->verified;
    qualificationCase.evidenceFiles = {atlasEvidenceFile};
    qualificationCase.reason = derived->reason;
    qualificationCase.binarySHA256 = binarySHA256;
    qualificationCase.axis = axis;
    qualificationCase.operationID = atlasCaseID;
    qualificationCase.verificationKind = QualificationVerificationKind::atlasComparison;

    CaseEvidence evidence;
    // The document can be moved here because derived already holds its own status and reason;
    // nothing below may read document again.
    evidence.atlasComparison = std::move(document);
    evidence.schema = caseEvidenceSchema;
    evidence.caseID = atlasCaseID;
    evidence.operationID = atlasCaseID;
    evidence.tool = atlasTool;
    evidence.command = atlasCommand;
    evidence.observedVariant = axisVariantText(axis);
    evidence.observedLocale = axisLocaleText(axis);
    // Status, verified and reason are written to both the case and its evidence from the same
    // derived value. Set them together, or the two records will disagree.
    evidence.failureReason = derived->reason;
    evidence.binarySHA256 = binarySHA256;
    evidence.axis = axis;
    evidence.status = derived->status;
    evidence.verified = derived->verified;
    evidence.verificationKind = QualificationVerificationKind::atlasComparison;
    return EvidenceCase{std::move(qualificationCase), std::move(evidence)};
}

bool isConsistentCaseEvidence(const CaseEvidence& evidence) {
    if (!evidence.atlasComparison) return false;
    const auto& comparison = *evidence.atlasComparison;
    // The digest and axis appear both in the evidence and in the comparison it carries. They must
    // match, or a comparison made for one binary or axis could be stored under another.
    if (comparison.binarySHA256 != evidence.binarySHA256 || !(comparison.axis == evidence.axis)) return false;
    if (evidence.caseID != atlasCaseID || evidence.operationID != evidence.caseID || evidence.tool != atlasTool ||
        evidence.command != atlasCommand)
        return false;
    // An atlas case performs no operation, so none of these fields may be set.
    if (evidence.deferral || evidence.readback || evidence.operationResponseSHA256 || evidence.operationRequestID ||
        evidence.operationIsError || evidence.operationState || evidence.operationError ||
        evidence.operationWriteAttempted || evidence.mutationRestoreRecordSHA256 || evidence.availabilityReason ||
        evidence.availabilityObservation)
        return false;
    // The outcome is computed again from the stored pairs, and the recorded status is only
    // compared with it.
    auto expected = derive(comparison.outcome());
    if (!expected) return false;
    if (evidence.status != expected->status || evidence.verified != expected->verified) return false;
    // The reason must match to the letter, which works because verdictText sorts its lists and
    // gives the same text for the same input.
    return evidence.failureReason == expected->reason;
}

} // namespace corvane::AtlasQualification
