#include "Corvane/Qualification/Promotion/PromotionGate.hpp"

#include "Corvane/Qualification/Model/ReleaseVersion.hpp"

#include <map>

namespace corvane {

std::string_view PromotionRejectionReason::name(Kind kind) {
    switch (kind) {
    case Kind::requiredCaseFailed: return "requiredCaseFailed";
    case Kind::requiredCombinationNotQualified: return "requiredCombinationNotQualified";
    case Kind::missingArtifact: return "missingArtifact";
    case Kind::requiredArtifactSchemaInvalid: return "requiredArtifactSchemaInvalid";
    case Kind::binarySHAMismatch: return "binarySHAMismatch";
    case Kind::binarySHAUnparseable: return "binarySHAUnparseable";
    case Kind::releaseCommitMismatch: return "releaseCommitMismatch";
    case Kind::expiredWaiver: return "expiredWaiver";
    case Kind::waiverForUnknownCase: return "waiverForUnknownCase";
    case Kind::waiverForPassingCase: return "waiverForPassingCase";
    case Kind::waiverForNonWaivedCase: return "waiverForNonWaivedCase";
    case Kind::waivedCaseMissingWaiver: return "waivedCaseMissingWaiver";
    case Kind::invalidWaiver: return "invalidWaiver";
    case Kind::duplicateWaiver: return "duplicateWaiver";
    case Kind::duplicateCaseID: return "duplicateCaseID";
    case Kind::summaryCountMismatch: return "summaryCountMismatch";
    case Kind::releaseVersionMismatch: return "releaseVersionMismatch";
    case Kind::releaseVersionUnparseable: return "releaseVersionUnparseable";
    case Kind::evidenceBindingMismatch: return "evidenceBindingMismatch";
    case Kind::requiredOperationNotSatisfied: return "requiredOperationNotSatisfied";
    case Kind::atlasDriftRefused: return "atlasDriftRefused";
    case Kind::provenanceSignatureMissing: return "provenanceSignatureMissing";
    case Kind::provenanceSignatureInvalid: return "provenanceSignatureInvalid";
    case Kind::trustedProvenanceKeyUnavailable: return "trustedProvenanceKeyUnavailable";
    }
    return {};
}

namespace PromotionGate {

namespace {

using Reason = PromotionRejectionReason;
using Kind = PromotionRejectionReason::Kind;
// Each id's cases in attestation order; the map's order is the ascending order of the output.
using CasesByID = std::map<std::string, std::vector<const QualificationCase*>>;

bool isWaiverExcusingDeferredOperation(const QualificationWaiver& waiver, const QualificationCase& candidate,
                                       const std::set<std::string>& expired) {
    return waiver.caseID == candidate.id &&
           waiver.affectedCapability == QualificationCase::capabilityForOperation(candidate.operationID) &&
           waiver.affectsDefaultProfile && waiver.releaseNoteVisible && !expired.contains(waiver.caseID);
}

bool operationSatisfied(const QualificationCase& candidate, const ReleaseQualificationAttestation& attestation,
                        const std::set<std::string>& expired) {
    if (QualificationCase::satisfiesRequiredOperation(candidate))
        return true;
    if (candidate.status != QualificationStatus::waived || candidate.verified ||
        candidate.verificationKind != QualificationVerificationKind::typedDeferral || !candidate.deferral)
        return false;
    for (const auto& waiver : attestation.waivers)
        if (isWaiverExcusingDeferredOperation(waiver, candidate, expired))
            return true;
    return false;
}

void appendWaiverTarget(const QualificationWaiver& waiver, const CasesByID& byID, std::vector<Reason>& out) {
    auto group = byID.find(waiver.caseID);
    if (group == byID.end()) {
        out.push_back(Reason::of(Kind::waiverForUnknownCase, waiver.caseID));
        return;
    }
    for (const auto* c : group->second)
        if (c->status == QualificationStatus::passed) {
            out.push_back(Reason::of(Kind::waiverForPassingCase, waiver.caseID));
            return;
        }
    for (const auto* c : group->second)
        if (c->status != QualificationStatus::waived) {
            out.push_back(Reason::waiverForNonWaivedCase(waiver.caseID, c->status));
            return;
        }
}

} // namespace

bool combinationQualified(const QualificationCase& candidate, const QualificationAxis& axis,
                          const ReleaseQualificationAttestation& attestation, const QualificationCase* hostCase,
                          const std::set<std::string>& expiredWaiverCaseIDs) {
    if (QualificationCase::qualifiesAxis(candidate, axis, attestation.binarySHA256))
        return true;
    // Otherwise only a governed host-axis availability deferral, which stands on the host's own axis.
    const QualificationAxis ownAxis{attestation.logicVariant, attestation.locale, attestation.profile,
                                    attestation.cache, attestation.fixture};
    if (!hostCase || axis == ownAxis)
        return false;
    const std::string key = axis.pathKey();
    if (candidate.id != key || candidate.axis != axis || candidate.binarySHA256 != attestation.binarySHA256)
        return false;
    if (candidate.status != QualificationStatus::waived || candidate.verified ||
        candidate.verificationKind != QualificationVerificationKind::typedDeferral)
        return false;
    if (!candidate.deferral || candidate.deferral->code != QualificationDeferralCode::operationUnavailable ||
        candidate.reason != candidate.deferral->detail)
        return false;
    if (!candidate.readback || candidate.readback->verified || candidate.evidenceFiles.empty())
        return false;
    for (const auto& waiver : attestation.waivers)
        if (waiver.caseID == key && waiver.affectedCapability == hostAxisCapability && waiver.affectsDefaultProfile &&
            waiver.releaseNoteVisible && !expiredWaiverCaseIDs.contains(waiver.caseID))
            return true;
    return false;
}

PromotionDecision evaluate(const ReleaseQualificationAttestation& attestation, std::string_view releaseVersion,
                           std::string_view executableDigest, const std::set<std::string>& requiredArtifacts,
                           const std::set<std::string>& presentArtifacts,
                           const std::set<std::string>& requiredOperationIDs) {
    std::vector<Reason> out;

    // The texts are compared, not the parsed versions: "v3.18.0" is not "3.18.0".
    const auto release = ReleaseVersion::parse(releaseVersion);
    if (release && ReleaseVersion::parse(attestation.serverVersion)) {
        if (attestation.serverVersion != releaseVersion)
            out.push_back(Reason::pair(Kind::releaseVersionMismatch, std::string(releaseVersion), attestation.serverVersion));
    } else {
        out.push_back(Reason::pair(Kind::releaseVersionUnparseable, std::string(releaseVersion), attestation.serverVersion));
    }

    if (isHexDigest(attestation.binarySHA256) && isHexDigest(executableDigest)) {
        if (attestation.binarySHA256 != executableDigest)
            out.push_back(Reason::pair(Kind::binarySHAMismatch, std::string(executableDigest), attestation.binarySHA256));
    } else {
        out.push_back(Reason::pair(Kind::binarySHAUnparseable, std::string(executableDigest), attestation.binarySHA256));
    }

    for (const auto& name : requiredArtifacts)
        if (!presentArtifacts.contains(name))
            out.push_back(Reason::of(Kind::missingArtifact, name));

    CasesByID byID;
    for (const auto& c : attestation.cases)
        byID[c.id].push_back(&c);
    std::set<std::string> duplicated;
    for (const auto& [id, group] : byID)
        if (group.size() > 1) {
            duplicated.insert(id);
            out.push_back(Reason::of(Kind::duplicateCaseID, id));
        }

    const QualificationCaseTotals stated{attestation.total, attestation.passed, attestation.failed, attestation.waived};
    for (const auto& mismatch :
         ReleaseQualificationAttestation::countMismatches(QualificationCase::summaryCounts(attestation.cases), stated))
        out.push_back(Reason::summaryCountMismatch(mismatch.counter, mismatch.stated, mismatch.recounted));

    for (const auto& issue : QualificationWaiver::validateAll(attestation.waivers)) {
        if (issue.kind == QualificationWaiverValidationIssue::Kind::invalidField)
            out.push_back(Reason::invalidWaiver(issue.caseID, issue.field));
        else
            out.push_back(Reason::of(Kind::duplicateWaiver, issue.caseID));
    }

    std::set<std::string> waivedIDs;
    for (const auto& waiver : attestation.waivers)
        waivedIDs.insert(waiver.caseID);
    std::set<std::string> missingWaiver;
    for (const auto& c : attestation.cases)
        if (c.status == QualificationStatus::waived && !waivedIDs.contains(c.id))
            missingWaiver.insert(c.id);
    for (const auto& id : missingWaiver)
        out.push_back(Reason::of(Kind::waivedCaseMissingWaiver, id));

    for (const auto& waiver : attestation.waivers)
        appendWaiverTarget(waiver, byID, out);

    // A waiver expires at its expiry version; one that cannot be read is expired, as is every waiver
    // of a release version that cannot be read.
    std::set<std::string> expired;
    for (const auto& waiver : attestation.waivers) {
        auto expiry = ReleaseVersion::parse(waiver.expiryVersion);
        if (!expiry || !release || !ReleaseVersion::precedes(*release, *expiry))
            expired.insert(waiver.caseID);
    }
    for (const auto& id : expired)
        out.push_back(Reason::of(Kind::expiredWaiver, id));

    if (auto atlas = byID.find(std::string(atlasCaseID)); atlas != byID.end()) {
        const auto& first = *atlas->second.front();
        if (first.status == QualificationStatus::failed)
            out.push_back(Reason::of(Kind::atlasDriftRefused, first.reason.value_or(std::string(defaultAtlasDetail))));
    }

    for (const auto& operationID : requiredOperationIDs) {
        std::vector<const QualificationCase*> candidates;
        if (auto group = byID.find(std::string(inProcessCasePrefix) + operationID); group != byID.end())
            for (const auto* c : group->second)
                if (c->operationID == operationID)
                    candidates.push_back(c);
        if (candidates.size() != 1 || !operationSatisfied(*candidates.front(), attestation, expired))
            out.push_back(Reason::of(Kind::requiredOperationNotSatisfied, operationID));
    }

    const QualificationAxis ownAxis{attestation.logicVariant, attestation.locale, attestation.profile,
                                    attestation.cache, attestation.fixture};
    const QualificationCase* hostCase = nullptr;
    for (const auto& c : attestation.cases)
        if (QualificationCase::qualifiesAxis(c, ownAxis, attestation.binarySHA256)) {
            hostCase = &c;
            break;
        }
    for (const auto& axis : QualificationAxis::matrix(attestation.profile, attestation.cache, attestation.fixture)) {
        const std::string key = axis.pathKey();
        auto group = byID.find(key);
        const std::vector<const QualificationCase*> none;
        const auto& candidates = group == byID.end() ? none : group->second;
        bool anyFailed = false;
        for (const auto* c : candidates)
            anyFailed = anyFailed || c->status == QualificationStatus::failed;
        if (anyFailed) {
            out.push_back(Reason::of(Kind::requiredCaseFailed, key));
            continue;
        }
        if (duplicated.contains(key))
            continue; // reported as a duplicate id already
        bool qualified = false;
        for (const auto* c : candidates)
            qualified = qualified || combinationQualified(*c, axis, attestation, hostCase, expired);
        if (!qualified)
            out.push_back(Reason::of(Kind::requiredCombinationNotQualified, key));
    }

    return PromotionDecision{out.empty(), std::move(out)};
}

} // namespace PromotionGate

} // namespace corvane
