// The atlas comparison evidence judged by its rules, the atlas case built from a capture, and the
// check that a stored atlas case says what its own comparison says.

#include "AtlasSamples.hpp"
#include "Corvane/Qualification/Atlas/AtlasEvidenceCase.hpp"
#include "Corvane/Qualification/Model/QualificationJSON.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::test {
namespace {

using namespace AtlasQualification;

// Sixty-four lower-case hex digits, the length of a SHA-256 written as text. The letter case and
// the length both matter: the cases below alter one or the other and expect a refusal.
const std::string digest(64, 'c');

// The default-constructed axis. The tests lean on its defaults being en-US and the desktop
// variant, because the built case is expected to report exactly those two.
QualificationAxis englishAxis() { return QualificationAxis{}; }

// Everything but the pairs and the dropped names is filled with accepted values, so a refusal can
// be traced to what a case changed. The fields are initialised by position, so their order in the
// type matters here.
ComparisonEvidence evidenceOf(std::vector<Pair> pairs, std::vector<std::string> dropped = {}) {
    return ComparisonEvidence{comparisonEvidenceSchema, digest, englishAxis(), std::move(pairs), std::move(dropped)};
}

// Any outcome other than noBaselines turns into a text that equals none of the rule texts, so
// evidence that is accepted by mistake fails the comparison with a readable message.
std::string refusal(const ComparisonEvidence& evidence) {
    auto outcome = evidence.outcome();
    return outcome.kind == Outcome::Kind::noBaselines ? outcome.reason : "(not refused)";
}

TEST(AtlasEvidence, EachRuleRefusesWithItsText) {
    const std::string invalid = "invalid atlas evidence schema, candidate or variant";
    const std::string duplicate = "duplicate atlas comparison scope";
    const std::string scopes = "required atlas scopes missing or ambiguous: trackHeaderRail, controlBar";
    const std::string pairScope = "atlas capture scope does not match its pair";
    const std::string root = "atlas selected scope does not match its snapshot root";
    const std::string source = "unsupported atlas capture source";
    const std::string locale = "atlas capture locale/version is unknown or mismatches its axis";

    struct Case {
        const char* name;
        ComparisonEvidence evidence;
        std::string text;
    };
    std::vector<Case> cases;
    // The evidence is taken by value, so a named sample passed in is copied and the row owns its
    // own version.
    auto add = [&](const char* name, ComparisonEvidence e, std::string text) { cases.push_back({name, std::move(e), std::move(text)}); };

    auto upper = evidenceOf({railPair(), barPair()});
    upper.binarySHA256[10] = 'C';
    add("upper-case digest", upper, invalid);
    auto shortDigest = evidenceOf({railPair(), barPair()});
    shortDigest.binarySHA256.pop_back();
    add("63-digit digest", shortDigest, invalid);
    auto schema = evidenceOf({railPair(), barPair()});
    schema.schema = "qualification-atlas-comparison/v2";
    add("other schema", schema, invalid);
    auto creator = evidenceOf({railPair(), barPair()});
    creator.axis.variant = LogicVariant::creatorStudio;
    add("Creator axis", creator, invalid);

    add("duplicate scope", evidenceOf({railPair(), railPair(), barPair()}), duplicate);

    // All three scope texts are lowered together, so the pair agrees with itself. The two scopes
    // are no longer the same text and the evidence has no control bar, hence the
    // missing-or-ambiguous text and not the duplicate one.
    auto lower = railPair();
    lower.scope = lower.baseline.scope = lower.current.scope = "track headers";
    add("two rails by case", evidenceOf({railPair(), lower}), scopes);
    add("no pairs", evidenceOf({}), scopes);
    add("rail only", evidenceOf({railPair()}), scopes);
    // Only the pair's scope is changed, so the pair also disagrees with its own captures. The
    // expected text is still the one about required scopes, which shows that the set of scopes is
    // judged before each pair is checked against its captures.
    auto window = railPair();
    window.scope = "window";
    add("a third pair", evidenceOf({railPair(), barPair(), window}), scopes);

    // The two texts differ in letter case alone, and that is enough: a capture's scope has to
    // equal its pair's scope exactly.
    auto mismatched = railPair();
    mismatched.current.scope = "track headers";
    add("current scope differs", evidenceOf({mismatched, barPair()}), pairScope);

    // The root keeps its role and its description, but the rows now hang under a scroll area.
    // Carrying the right name is not enough to be the selected scope.
    auto nested = railPair();
    nested.current.root = atlasNode("AXGroup", "Track Headers", {atlasNode("AXScrollArea", std::nullopt, railRoot(4).children)});
    add("rows one level below the root", evidenceOf({nested, barPair()}), root);
    auto notGroup = barPair();
    notGroup.baseline.root.role = "AXToolbar";
    add("control bar root not a group", evidenceOf({railPair(), notGroup}), root);

    // The samples say "ax" by default. One capture from another source is enough to refuse the
    // whole evidence.
    auto file = barPair();
    file.current.capturedFrom = "file";
    add("captured from a file", evidenceOf({railPair(), file}), source);

    // Sharing the language is not enough, the region counts too. This case spoils the baseline and
    // the Korean one below spoils the current capture, so both sides are covered.
    auto british = railPair();
    british.baseline.locale = "en-GB";
    add("en-GB on an en-US axis", evidenceOf({british, barPair()}), locale);
    auto korean = barPair();
    korean.current.locale = "ko-KR";
    add("ko-KR on an en-US axis", evidenceOf({railPair(), korean}), locale);
    // The space, the capital and the line break show that the placeholder is recognised whatever
    // its letter case and surrounding white space.
    auto unknown = railPair();
    unknown.current.logicVersion = " Unknown\n";
    add("placeholder version", evidenceOf({unknown, barPair()}), locale);

    for (const auto& c : cases) EXPECT_EQ(refusal(c.evidence), c.text) << c.name;

    // "en" stands for the en-US axis; "ko" for ko-KR.
    auto en = railPair();
    en.baseline.locale = en.current.locale = "en";
    // Here diffed only says that the comparison was carried out. It makes no statement about the
    // verdict.
    EXPECT_EQ(evidenceOf({en, barPair()}).outcome().kind, Outcome::Kind::diffed);
    auto ko = evidenceOf({railPair(), barPair()});
    // The axis has to change along with the captures, since Korean captures on the default axis
    // are refused above. The English descriptions in the samples do not stand in the way.
    ko.axis.locale = QualificationLocale::koKR;
    for (auto& pair : ko.pairs) pair.baseline.locale = pair.current.locale = "ko";
    EXPECT_EQ(ko.outcome().kind, Outcome::Kind::diffed);
}

TEST(AtlasEvidence, RootIsTheSelectedScope) {
    EXPECT_TRUE(rootIsSelectedScope(atlasDocument("Track Headers", railRoot(3))));
    // The scope text is lower case here and the root is still found, so the selector is chosen
    // without regard to letter case.
    EXPECT_TRUE(rootIsSelectedScope(atlasDocument("control bar", controlBarRoot())));
    // A group inside the bar that the bar selector also matches first would not be the root.
    auto wrapped = atlasNode("AXGroup", "Transport", {controlBarRoot()});
    EXPECT_FALSE(rootIsSelectedScope(atlasDocument("Control Bar", wrapped)));
    // The same root passes under "Track Headers", so it is the scope text that fails: a window is
    // not one of the selected scopes.
    EXPECT_FALSE(rootIsSelectedScope(atlasDocument("window", railRoot(3))));
    // A rail whose rows lack a pan slider has no pan container at all.
    EXPECT_FALSE(rootIsSelectedScope(atlasDocument("Track Headers", railRoot(3, 3, {"pan"}))));
}

TEST(AtlasEvidence, AReuseFullCaptureMakesAPassedConsistentCase) {
    // With the first argument false there is no evidence at all, not even a failed case, although
    // the pairs are good.
    EXPECT_FALSE(comparisonEvidence(false, {railPair(), barPair()}, {}, englishAxis(), digest, atlasTraceID).has_value());

    auto built = comparisonEvidence(true, {railPair(), barPair()}, {}, englishAxis(), digest, atlasTraceID);
    ASSERT_TRUE(built.has_value());
    const auto& c = built->qualificationCase;
    EXPECT_EQ(c.id, "atlas.drift_diff");
    EXPECT_EQ(c.operationID, "atlas.drift_diff");
    EXPECT_EQ(c.tool, "selector_atlas");
    EXPECT_EQ(c.command, "drift_diff");
    EXPECT_EQ(c.traceID, "atlas-drift-diff");
    EXPECT_EQ(c.status, QualificationStatus::passed);
    EXPECT_TRUE(c.verified);
    EXPECT_FALSE(c.reason.has_value());
    EXPECT_EQ(c.evidenceFiles, std::vector<std::string>{"evidence/atlas-drift-diff.json"});
    EXPECT_EQ(c.verificationKind, QualificationVerificationKind::atlasComparison);
    EXPECT_FALSE(c.operationRequestID || c.deferral || c.readback || c.restore || c.availabilityReason ||
                 c.availabilityObservation);

    const auto& e = built->evidence;
    ASSERT_TRUE(e.atlasComparison.has_value());
    EXPECT_EQ(*e.atlasComparison, evidenceOf({railPair(), barPair()}));
    EXPECT_EQ(e.schema, "qualification-case-evidence/v3");
    EXPECT_EQ(e.observedVariant, "desktop");
    EXPECT_EQ(e.observedLocale, "en-US");
    EXPECT_EQ(e.status, QualificationStatus::passed);
    EXPECT_TRUE(e.verified);
    EXPECT_FALSE(e.failureReason.has_value());
    // These flags stay false in a case that passed and is verified, so they must not be read as
    // conditions of an atlas case.
    EXPECT_FALSE(e.registrySpecFound || e.handlerBound || e.traceStarted || e.traceCompleted || e.handshakeOK ||
                 e.healthOK || e.catalogCountMatch || e.traceOK || e.negativeFailclosed || e.healthReadStable ||
                 e.catalogReadStable);
    // The tampers below start from this evidence. It has to be consistent first, or their refusals
    // would prove nothing.
    EXPECT_TRUE(isConsistentCaseEvidence(e));

    // Through its JSON form and back, the stored case still checks out.
    CaseEvidence decoded = nlohmann::json(e).get<CaseEvidence>();
    EXPECT_TRUE(isConsistentCaseEvidence(decoded));

    struct Tamper {
        const char* name;
        std::function<void(CaseEvidence&)> change;
    };
    // Each entry makes one field disagree with the rest. The digest and axis changes touch the
    // outer record only, while the comparison inside keeps its own copies. An explicit false for
    // the attempted write is refused as well, so it is not the same as leaving that field alone.
    const std::vector<Tamper> tampers = {
        {"status", [](CaseEvidence& x) { x.status = QualificationStatus::failed; }},
        {"verified", [](CaseEvidence& x) { x.verified = false; }},
        {"reason", [](CaseEvidence& x) { x.failureReason = "atlas diff verdict reuseFull"; }},
        {"response digest", [](CaseEvidence& x) { x.operationResponseSHA256 = std::string(64, 'd'); }},
        {"request id", [](CaseEvidence& x) { x.operationRequestID = "r1"; }},
        {"write attempted", [](CaseEvidence& x) { x.operationWriteAttempted = false; }},
        {"case id", [](CaseEvidence& x) { x.caseID = "atlas.drift"; }},
        {"tool", [](CaseEvidence& x) { x.tool = "logic_transport"; }},
        {"digest", [](CaseEvidence& x) { x.binarySHA256 = std::string(64, 'e'); }},
        {"axis", [](CaseEvidence& x) { x.axis.cache = CacheState::warm; }},
        {"no comparison", [](CaseEvidence& x) { x.atlasComparison.reset(); }},
        {"comparison", [](CaseEvidence& x) { x.atlasComparison->dropped.push_back("a.json"); }},
    };
    for (const auto& t : tampers) {
        // A fresh copy each time keeps one change from hiding the effect of the next.
        auto copy = e;
        t.change(copy);
        EXPECT_FALSE(isConsistentCaseEvidence(copy)) << t.name;
    }
}

TEST(AtlasEvidence, AFailedCaseCarriesItsDerivedReason) {
    // With no pairs the reason names the missing scopes only. The dropped file is not mentioned in
    // it.
    auto refused = comparisonEvidence(true, {}, {"rail.json"}, englishAxis(), digest, atlasTraceID);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->qualificationCase.status, QualificationStatus::failed);
    EXPECT_FALSE(refused->qualificationCase.verified);
    EXPECT_EQ(refused->qualificationCase.reason,
              "required atlas scopes missing or ambiguous: trackHeaderRail, controlBar");
    // Consistent does not mean passed: a failed case is consistent when its status and reason
    // follow from its comparison.
    EXPECT_TRUE(isConsistentCaseEvidence(refused->evidence));

    // The current rail has four rows and the first two lack the mute control, while the baseline
    // rail has all four complete. The control bar is unchanged, so the mute toggle is the one
    // element expected to drift.
    auto drifted = comparisonEvidence(true, {railPair(railRoot(4, 2, {"mute"})), barPair()}, {"b.json"}, englishAxis(),
                                      digest, atlasTraceID);
    ASSERT_TRUE(drifted.has_value());
    // The text joins three parts with dashes: the verdict, the drifted element with the operation
    // it concerns, and the baselines that were dropped.
    EXPECT_EQ(drifted->evidence.failureReason,
              "atlas diff verdict failClosedMutation \u2014 drifted: trackHeaderMuteToggle=changed (tracks.mute) \u2014 "
              "baselines that could not be read or resolved: b.json");
    EXPECT_EQ(drifted->qualificationCase.reason, drifted->evidence.failureReason);
    EXPECT_TRUE(isConsistentCaseEvidence(drifted->evidence));
    auto cleared = drifted->evidence;
    // A failed case must say why. Removing the reason alone is enough to make the stored evidence
    // contradict its comparison.
    cleared.failureReason.reset();
    EXPECT_FALSE(isConsistentCaseEvidence(cleared));
}

} // namespace
} // namespace corvane::test
