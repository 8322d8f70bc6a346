// The promotion decision on a small attestation that passes every check: each change to it gives
// exactly the reasons it should, in the fixed order, and nothing else. Then the predicates the
// qualify run shares with the decision.

#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Oracles/OperationOracle.hpp"
#include "Corvane/Qualification/Promotion/PromotionGate.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace corvane {
// Failures name the reason and its values.
void PrintTo(const PromotionRejectionReason& reason, std::ostream* out) {
    *out << PromotionRejectionReason::name(reason.kind) << "(" << reason.value;
    // The first value is printed even when empty. The parts that follow are printed only when the
    // reason carries them, so a reason with one value reads as its name and that value in
    // brackets.
    if (!reason.secondValue.empty())
        *out << ", " << reason.secondValue;
    // Only some reasons hold a case status, such as a waiver aimed at a failed case. The raw value
    // is printed because that is the text form of the enum.
    if (reason.status)
        *out << ", " << rawValue(*reason.status);
    // The counts are plain numbers with no "not set" state, so the kind decides whether they are
    // printed. A zero is still shown: a stated total of 0 against 5 cases ends in "total, 0, 5)".
    if (reason.kind == PromotionRejectionReason::Kind::summaryCountMismatch)
        *out << ", " << reason.stated << ", " << reason.recomputed;
    *out << ")";
}
} // namespace corvane

// A namespace of its own: the program is compiled in batches, and these helpers must not meet
// another file's of the same name.
namespace corvane::test::promotion_gate {
namespace {

using Reason = PromotionRejectionReason;
using Kind = PromotionRejectionReason::Kind;
using Status = QualificationStatus;
using VK = QualificationVerificationKind;

// Sixteen hexadecimal digits four times over, 64 in all. The digits a to f matter: without them
// the upper-case copy made below would equal this text and its case would test nothing. Dropping
// the first digit gives the 63-digit form.
const std::string executable = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// A well-formed digest of 64 digits that differs from the executable's, so a check that mixed up
// the two would show. Being a letter, it also has an upper-case form for the axis test.
const std::string healthDigest(64, 'c');

// The two axes differ in the locale alone. A case for one that is wrongly accepted for the other
// can therefore only come from the locale or the key being ignored.
const QualificationAxis englishAxis{LogicVariant::desktop, QualificationLocale::enUS, SetupProfile::core,
                                    CacheState::cold, ProjectFixture::empty};
const QualificationAxis koreanAxis{LogicVariant::desktop, QualificationLocale::koKR, SetupProfile::core,
                                   CacheState::cold, ProjectFixture::empty};
// The keys are written out instead of being taken from pathKey(). The fixture's case ids do come
// from pathKey(), so a change in its format makes the expected reasons stop matching.
const std::string englishKey = "desktop/en-US/core/cold/empty";
const std::string koreanKey = "desktop/ko-KR/core/cold/empty";
// Used both as the deferral's detail and as the case's reason. The governed deferral holds only
// while the two are equal, so one constant feeds both.
const std::string koreanDetail = "Logic Pro's Korean interface is not installed on this host";

// The desktop edition comes first and is the active one; the second edition is listed but not
// running. Changes in the tests reach the editions by position, 0 for desktop and 1 for the other,
// so keep this order.
QualificationAvailabilityObservation observedDesktop(QualificationLocale locale) {
    return {"com.apple.logic10", LogicVariant::desktop, locale,
            {{LogicVariant::desktop, "com.apple.logic10", true, true},
             {LogicVariant::creatorStudio, "com.apple.mobilelogic", true, false}}};
}

// A passed, independently read health case that qualifies `axis`.
QualificationCase axisCase(const QualificationAxis& axis) {
    QualificationCase c;
    // Set before the evidence files, whose names are built from the id. With the English axis it
    // becomes "desktop/en-US/core/cold/empty".
    c.id = axis.pathKey();
    c.status = Status::passed;
    c.tool = "logic_system";
    c.command = "health";
    c.verified = true;
    // An axis case with no evidence files qualifies nothing, and a deferred one is refused for the
    // same lack.
    c.evidenceFiles = {EvidenceBundleLayout::axisEvidence(c.id), EvidenceBundleLayout::axisHealth(c.id)};
    // Must equal the attestation's digest. A case that names another executable does not count for
    // its axis, even if the rest of it is right.
    c.binarySHA256 = executable;
    c.axis = axis;
    c.operationID = "system.health";
    // This kind is what an axis needs, and a semantic readback is refused in its place. For a
    // required operation it is the other way round: an independent readback alone does not satisfy
    // it.
    c.verificationKind = VK::independentReadback;
    c.readback = QualificationReadbackEvidence{"logic://system/health", "2", true, healthDigest};
    // The observation takes its locale from the axis, because an observation made in another
    // locale does not match.
    c.availabilityObservation = observedDesktop(axis.locale);
    return c;
}

// The governed deferral of an axis this host cannot show.
QualificationCase hostAxisDeferral(const QualificationAxis& axis) {
    // Starting from the qualified case keeps the id, axis, digest, evidence files and observation
    // intact. The deferral is judged on several of these too, so only what sets a deferral apart
    // is changed here.
    auto c = axisCase(axis);
    c.status = Status::waived;
    c.verified = false;
    c.verificationKind = VK::typedDeferral;
    c.deferral = QualificationDeferral{QualificationDeferralCode::operationUnavailable, koreanDetail};
    // Must repeat the deferral's detail word for word. The case that sets "not installed" here
    // loses the Korean combination.
    c.reason = koreanDetail;
    // The readback stays but makes no claim. Setting this flag back to true is enough to have the
    // deferral refused.
    c.readback->verified = false;
    c.availabilityReason = QualificationAvailabilityReason::differentLogicUILocale;
    return c;
}

// A passed case that proves one operation in the way `kind` names. With semanticReadback or
// verifiedWriteCycle it can satisfy a required operation; the tests break it by changing one part
// afterwards.
QualificationCase operationCase(const std::string& operation, VK kind) {
    QualificationCase c;
    // The id and the operation id must agree on the operation. For "transport.play" the id is
    // "in-process/transport.play"; if operationID then names "transport.stop", play is no longer
    // satisfied.
    c.id = "in-process/" + operation;
    c.status = Status::passed;
    c.verified = true;
    c.evidenceFiles = {EvidenceBundleLayout::operationEvidence(operation)};
    c.binarySHA256 = executable;
    c.axis = englishAxis;
    c.operationID = operation;
    c.verificationKind = kind;
    c.readback = QualificationReadbackEvidence{"logic://transport/state", "5", true, healthDigest};
    // Only a write cycle changes something that has to be put back, so only it carries restore
    // evidence. Without that evidence, or with it unverified, the cycle does not satisfy its
    // operation.
    if (kind == VK::verifiedWriteCycle)
        c.restore = QualificationRestoreEvidence{healthDigest, true};
    return c;
}

// A waived case that proves nothing by itself. It satisfies its operation only together with a
// valid, unexpired waiver for the same case and capability, so promotable() adds one.
QualificationCase deferredOperationCase(const std::string& operation) {
    auto c = operationCase(operation, VK::typedDeferral);
    c.status = Status::waived;
    c.verified = false;
    // Unlike the host-axis deferral, which keeps an unverified readback, this one has none at all.
    c.readback.reset();
    c.deferral = QualificationDeferral{QualificationDeferralCode::liveMutationNotRun, "rename withheld"};
    return c;
}

// A waiver that is valid for release 3.18.0, since its expiry of 3.19.0 lies after it. The issue
// must have a form such as "#42": the text "forty-two" is rejected as an invalid field. Both flags
// are set because the decision needs them for a deferred operation.
QualificationWaiver waiverFor(std::string caseID, std::string capability) {
    return {std::move(caseID), "known-limitation", "#42", "Not proved on this host", std::move(capability), true,
            "3.19.0", true};
}

// Brings the stated totals back in line with the cases. Call it after adding or removing a case or
// changing a status; otherwise summaryCountMismatch reasons join the ones the test expects. The
// fixture comes to 5 in total, 3 passed, 0 failed and 2 waived.
void recount(ReleaseQualificationAttestation& a) {
    auto totals = QualificationCase::summaryCounts(a.cases);
    a.total = totals.total;
    a.passed = totals.passed;
    a.failed = totals.failed;
    a.waived = totals.waived;
}

// Everything the decision takes, with defaults that agree with each other: the required artifacts
// are all present and the digest is the one the fixture's cases carry. A test changes one side of
// such a pair to make them disagree.
struct Inputs {
    ReleaseQualificationAttestation attestation;
    std::string releaseVersion = "3.18.0";
    std::string executableDigest = executable;
    std::set<std::string> required{"public-transcript.json", "raw-transcript.json"};
    std::set<std::string> present{"public-transcript.json", "raw-transcript.json"};
    // The operations that must be satisfied. Being a set, it keeps them in ascending order, which
    // is also the order in which their reasons are expected.
    std::set<std::string> operations{"tracks.rename", "transport.play", "transport.stop"};

    PromotionDecision decide() const {
        return PromotionGate::evaluate(attestation, releaseVersion, executableDigest, required, present, operations);
    }
};

// Every check passes: the English axis qualified, the Korean one by its governed deferral, one
// operation by a semantic readback, one by a write cycle and one by a waived deferral.
Inputs promotable() {
    Inputs in;
    auto& a = in.attestation;
    // Equal to the default release version as text, not just as a version: "v3.18.0" is already a
    // mismatch.
    a.serverVersion = "3.18.0";
    a.commitSHA = "0123456789012345678901234567890123456789";
    a.binarySHA256 = executable;
    // The host's English case must stay first, because one test removes it by position. The others
    // are looked up by id.
    a.cases = {axisCase(englishAxis), hostAxisDeferral(koreanAxis), operationCase("transport.play", VK::semanticReadback),
               operationCase("transport.stop", VK::verifiedWriteCycle), deferredOperationCase("tracks.rename")};
    // Tests change these by position: 0 is the Korean axis waiver and 1 the waiver for
    // tracks.rename. Each waiver belongs to one of the two waived cases, and a waived case without
    // one is rejected.
    a.waivers = {waiverFor(koreanKey, "ADR-001-a host-axis availability"),
                 waiverFor("in-process/tracks.rename", QualificationCase::capabilityForOperation("tracks.rename"))};
    // Has to come after the cases are in place, as it counts them.
    recount(a);
    return in;
}

// Returns the first case with the id, which matters once a test has added a duplicate. The id must
// be present, since the search result is used without a check. The reference does not outlive a
// change to the number of cases.
QualificationCase& caseWithID(Inputs& in, const std::string& id) {
    return *std::find_if(in.attestation.cases.begin(), in.attestation.cases.end(),
                         [&](const QualificationCase& c) { return c.id == id; });
}

Reason one(Kind kind, std::string value) { return Reason::of(kind, std::move(value)); }

// The other decision tests start from this fixture and expect only the reasons their change
// brings. If this test fails, their failures say little, so look here first.
TEST(PromotionGate, TheFixtureIsPromotable) {
    // The fixture leans on these oracle facts: play's readback is independent, the port list's is not.
    ASSERT_FALSE(independentReadbackDeferral("transport.play"));
    // If this changed, the added midi.list_ports case below would be satisfied and its expected
    // reason would not appear.
    ASSERT_TRUE(independentReadbackDeferral("midi.list_ports"));
    const auto decision = promotable().decide();
    EXPECT_TRUE(decision.promotable);
    // Compared with an empty list as well as the flag, so that a failure prints which reasons came
    // up.
    EXPECT_EQ(decision.rejections, std::vector<Reason>{});
}

// The lists are compared whole, so a reason that follows from another must be listed too. For
// example, dropping the tracks.rename waiver gives waivedCaseMissingWaiver and then
// requiredOperationNotSatisfied, because the deferral can no longer count.
TEST(PromotionGate, EachFlawGivesExactlyItsReasonsInOrder) {
    struct Case {
        const char* name;
        // A std::function rather than a plain function pointer, because the upper-case row
        // captures a local variable.
        std::function<void(Inputs&)> change;
        // In the order the decision reports them. An empty list means the changed fixture must
        // still be promotable.
        std::vector<Reason> expected;
    };
    // The same digest in upper case: still 64 hexadecimal digits, but different as text. The
    // conversion takes an unsigned char because std::toupper is undefined for negative values
    // other than EOF.
    const std::string upper = [] {
        std::string text = executable;
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        return text;
    }();
    // Changes can spread. With the release "3.18" no expiry can be compared, so both waivers count
    // as expired; tracks.rename and the Korean axis rest on those waivers and fall with them. The
    // English axis, play and stop have their own proof and stay out of the list.
    const Case cases[] = {
        // Versions: texts compared, then parsed.
        {"server version with a leading v", [](Inputs& in) { in.attestation.serverVersion = "v3.18.0"; },
         {Reason::pair(Kind::releaseVersionMismatch, "3.18.0", "v3.18.0")}},
        {"a release version that does not parse expires every waiver",
         [](Inputs& in) { in.releaseVersion = "3.18"; },
         {Reason::pair(Kind::releaseVersionUnparseable, "3.18", "3.18.0"), one(Kind::expiredWaiver, koreanKey),
          one(Kind::expiredWaiver, "in-process/tracks.rename"),
          one(Kind::requiredOperationNotSatisfied, "tracks.rename"),
          one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"the release version unknown", [](Inputs& in) { in.releaseVersion = "unknown"; },
         {Reason::pair(Kind::releaseVersionUnparseable, "unknown", "3.18.0"), one(Kind::expiredWaiver, koreanKey),
          one(Kind::expiredWaiver, "in-process/tracks.rename"),
          one(Kind::requiredOperationNotSatisfied, "tracks.rename"),
          one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"a server version that does not parse", [](Inputs& in) { in.attestation.serverVersion = "3.18.0.1"; },
         {Reason::pair(Kind::releaseVersionUnparseable, "3.18.0", "3.18.0.1")}},
        // Executable.
        {"an upper-case digest of the right executable",
         [&](Inputs& in) {
             // The cases take the new digest along with the attestation, so they still agree with
             // each other. Only the comparison with the actual executable fails. Changing the
             // attestation alone would also cost the axes their cases and add combination reasons.
             in.attestation.binarySHA256 = upper;
             for (auto& c : in.attestation.cases) c.binarySHA256 = upper;
         },
         {Reason::pair(Kind::binarySHAMismatch, executable, upper)}},
        {"another executable", [](Inputs& in) { in.executableDigest = std::string(64, 'e'); },
         {Reason::pair(Kind::binarySHAMismatch, std::string(64, 'e'), executable)}},
        {"a digest of 63 digits", [](Inputs& in) { in.executableDigest = executable.substr(1); },
         {Reason::pair(Kind::binarySHAUnparseable, executable.substr(1), executable)}},
        // Artifacts, ascending.
        {"two artifacts missing", [](Inputs& in) { in.present.clear(); },
         {one(Kind::missingArtifact, "public-transcript.json"), one(Kind::missingArtifact, "raw-transcript.json")}},
        // Duplicate ids.
        {"an axis key held by two passed cases",
         [](Inputs& in) {
             // A second, equally good copy. The axis is still qualified, so the repeated id is the
             // only reason; the recount keeps the totals out of it.
             in.attestation.cases.push_back(axisCase(englishAxis));
             recount(in.attestation);
         },
         {one(Kind::duplicateCaseID, englishKey)}},
        {"an axis key held by a passed and a failed case",
         [](Inputs& in) {
             // The failed copy gives requiredCaseFailed for the English axis, not a missing
             // qualification. The passed copy is still there for the Korean deferral to lean on,
             // so the Korean key is not listed, unlike in the row where the only host case fails.
             auto failed = axisCase(englishAxis);
             failed.status = Status::failed;
             in.attestation.cases.push_back(failed);
             recount(in.attestation);
         },
         {one(Kind::duplicateCaseID, englishKey), one(Kind::requiredCaseFailed, englishKey)}},
        {"a waived case repeated as failed: the waiver's target check sees both",
         [](Inputs& in) {
             // Added behind the waived case, which has a good waiver. The waiver is still
             // reported, with the status of the failed copy, and the operation no longer counts as
             // satisfied.
             auto failed = deferredOperationCase("tracks.rename");
             failed.status = Status::failed;
             in.attestation.cases.push_back(failed);
             recount(in.attestation);
         },
         {one(Kind::duplicateCaseID, "in-process/tracks.rename"),
          Reason::waiverForNonWaivedCase("in-process/tracks.rename", Status::failed),
          one(Kind::requiredOperationNotSatisfied, "tracks.rename")}},
        {"a waiver for an id held by a failed and a passed case",
         [](Inputs& in) {
             auto failed = operationCase("transport.play", VK::semanticReadback);
             failed.status = Status::failed;
             // Put in front so that the failed case is met before the passed one. The expected
             // reason is still waiverForPassingCase: a passed case under the id decides, whatever
             // the order.
             in.attestation.cases.insert(in.attestation.cases.begin(), failed);
             in.attestation.waivers.push_back(
                 waiverFor("in-process/transport.play", QualificationCase::capabilityForOperation("transport.play")));
             recount(in.attestation);
         },
         {one(Kind::duplicateCaseID, "in-process/transport.play"),
          one(Kind::waiverForPassingCase, "in-process/transport.play"),
          one(Kind::requiredOperationNotSatisfied, "transport.play")}},
        // Totals, in the order total, passed, failed, waived.
        {"stated totals off",
         [](Inputs& in) {
             // Total and waived are wrong while passed and failed keep their true values of 3 and
             // 0, so only two reasons are due. The first number in each is the stated count, the
             // second the recomputed one: 0 against 5, and 7 against 2.
             in.attestation.total = 0;
             in.attestation.waived = 7;
         },
         {Reason::summaryCountMismatch("total", 0, 5), Reason::summaryCountMismatch("waived", 7, 2)}},
        // Waivers.
        {"an invalid waiver field", [](Inputs& in) { in.attestation.waivers[1].owningIssue = "forty-two"; },
         {Reason::invalidWaiver("in-process/tracks.rename", "owningIssue")}},
        {"a repeated waiver",
         [](Inputs& in) { in.attestation.waivers.push_back(in.attestation.waivers[1]); },
         {one(Kind::duplicateWaiver, "in-process/tracks.rename")}},
        {"a waived case without its waiver", [](Inputs& in) { in.attestation.waivers.pop_back(); },
         {one(Kind::waivedCaseMissingWaiver, "in-process/tracks.rename"),
          one(Kind::requiredOperationNotSatisfied, "tracks.rename")}},
        {"a waiver for no case",
         [](Inputs& in) { in.attestation.waivers.push_back(waiverFor("in-process/nothing", "operation:nothing")); },
         {one(Kind::waiverForUnknownCase, "in-process/nothing")}},
        {"a waiver for a passed case",
         [](Inputs& in) {
             // The waiver itself is valid and the stop case still proves its operation, so nothing
             // follows from this reason.
             in.attestation.waivers.push_back(
                 waiverFor("in-process/transport.stop", QualificationCase::capabilityForOperation("transport.stop")));
         },
         {one(Kind::waiverForPassingCase, "in-process/transport.stop")}},
        {"a waiver whose expiry is the release", [](Inputs& in) { in.attestation.waivers[1].expiryVersion = "3.18.0"; },
         {one(Kind::expiredWaiver, "in-process/tracks.rename"),
          one(Kind::requiredOperationNotSatisfied, "tracks.rename")}},
        {"a pre-release expiry before the release",
         [](Inputs& in) { in.attestation.waivers[0].expiryVersion = "3.18.0-rc.1"; },
         {one(Kind::expiredWaiver, koreanKey), one(Kind::requiredCombinationNotQualified, koreanKey)}},
        // Atlas.
        {"a failed atlas case without a reason",
         [](Inputs& in) {
             // The helper gives the id "in-process/atlas", so the next line replaces it with the
             // one the atlas check looks for. The operation "atlas" is not among the required ones
             // and adds no reason of its own.
             auto atlas = operationCase("atlas", VK::atlasComparison);
             atlas.id = "atlas.drift_diff";
             atlas.status = Status::failed;
             in.attestation.cases.push_back(atlas);
             recount(in.attestation);
         },
         {one(Kind::atlasDriftRefused, "the atlas diff refused without a stated reason")}},
        {"a failed atlas case with its reason",
         [](Inputs& in) {
             auto atlas = operationCase("atlas", VK::atlasComparison);
             atlas.id = "atlas.drift_diff";
             atlas.status = Status::failed;
             // The case's own reason becomes the value of the rejection. Without it, as in the row
             // above, a fixed sentence is used.
             atlas.reason = "3 selectors drifted";
             in.attestation.cases.push_back(atlas);
             recount(in.attestation);
         },
         {one(Kind::atlasDriftRefused, "3 selectors drifted")}},
        {"a failed atlas case after a passed one",
         [](Inputs& in) {
             auto atlas = operationCase("atlas", VK::atlasComparison);
             atlas.id = "atlas.drift_diff";
             // push_back stores a copy, so the status set next affects only the second case. The
             // list then holds a passed atlas case followed by a failed one, and the rejection
             // comes from the repeated id alone, with no drift reason.
             in.attestation.cases.push_back(atlas);
             atlas.status = Status::failed;
             in.attestation.cases.push_back(atlas);
             recount(in.attestation);
         },
         {one(Kind::duplicateCaseID, "atlas.drift_diff")}},
        // Required operations.
        {"an operation proved only by an independent readback",
         [](Inputs& in) { caseWithID(in, "in-process/transport.play").verificationKind = VK::independentReadback; },
         {one(Kind::requiredOperationNotSatisfied, "transport.play")}},
        {"a semantic readback the oracle calls dependent",
         [](Inputs& in) {
             // Built exactly as the play case that passes, so the oracle's answer for this
             // operation makes the difference. The operation must also be added to the required
             // set, or nobody would ask for its proof.
             in.attestation.cases.push_back(operationCase("midi.list_ports", VK::semanticReadback));
             in.operations.insert("midi.list_ports");
             recount(in.attestation);
         },
         {one(Kind::requiredOperationNotSatisfied, "midi.list_ports")}},
        {"a write cycle whose restore is unverified",
         [](Inputs& in) { caseWithID(in, "in-process/transport.stop").restore->verified = false; },
         {one(Kind::requiredOperationNotSatisfied, "transport.stop")}},
        {"a write cycle without restore evidence",
         [](Inputs& in) { caseWithID(in, "in-process/transport.stop").restore.reset(); },
         {one(Kind::requiredOperationNotSatisfied, "transport.stop")}},
        {"a semantic readback not verified",
         [](Inputs& in) { caseWithID(in, "in-process/transport.play").readback->verified = false; },
         {one(Kind::requiredOperationNotSatisfied, "transport.play")}},
        {"a case whose operation id is another",
         [](Inputs& in) { caseWithID(in, "in-process/transport.play").operationID = "transport.stop"; },
         {one(Kind::requiredOperationNotSatisfied, "transport.play")}},
        {"an operation id that names no operation, in ascending place",
         [](Inputs& in) { in.operations.insert("no.such"); },
         {one(Kind::requiredOperationNotSatisfied, "no.such")}},
        {"a deferral waiver that does not affect the default profile",
         [](Inputs& in) { in.attestation.waivers[1].affectsDefaultProfile = false; },
         {one(Kind::requiredOperationNotSatisfied, "tracks.rename")}},
        {"a deferral waiver for another capability",
         [](Inputs& in) { in.attestation.waivers[1].affectedCapability = "operation:transport.play"; },
         {one(Kind::requiredOperationNotSatisfied, "tracks.rename")}},
        {"a deferral waiver hidden from the release notes",
         [](Inputs& in) { in.attestation.waivers[1].releaseNoteVisible = false; },
         {Reason::invalidWaiver("in-process/tracks.rename", "releaseNoteVisible"),
          one(Kind::requiredOperationNotSatisfied, "tracks.rename")}},
        {"a waived operation case without a deferral",
         [](Inputs& in) { caseWithID(in, "in-process/tracks.rename").deferral.reset(); },
         {one(Kind::requiredOperationNotSatisfied, "tracks.rename")}},
        // Required combinations.
        {"no host case: the governed deferral does not stand alone",
         [](Inputs& in) {
             // Removes the English host case. The Korean case and its waiver are untouched and
             // valid, yet the Korean axis falls too, because a deferral needs a qualified host
             // axis beside it.
             in.attestation.cases.erase(in.attestation.cases.begin());
             recount(in.attestation);
         },
         {one(Kind::requiredCombinationNotQualified, englishKey), one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"the host case failed",
         [](Inputs& in) {
             // A failed host case is reported as requiredCaseFailed instead of
             // requiredCombinationNotQualified. The Korean deferral loses its support just as if
             // the case were absent.
             caseWithID(in, englishKey).status = Status::failed;
             recount(in.attestation);
         },
         {one(Kind::requiredCaseFailed, englishKey), one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"the host case observed with a wrong edition identifier",
         [](Inputs& in) { caseWithID(in, englishKey).availabilityObservation->variants[1].bundleID = "com.apple.logic"; },
         {one(Kind::requiredCombinationNotQualified, englishKey), one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"the attestation's own axis is the deferred one",
         [](Inputs& in) { in.attestation.locale = QualificationLocale::koKR; },
         {one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"the host-axis waiver missing",
         [](Inputs& in) { in.attestation.waivers.erase(in.attestation.waivers.begin()); },
         {one(Kind::waivedCaseMissingWaiver, koreanKey), one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"the host-axis waiver for another capability",
         [](Inputs& in) { in.attestation.waivers[0].affectedCapability = "operation:system.health"; },
         {one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"a deferral reason other than its detail",
         [](Inputs& in) { caseWithID(in, koreanKey).reason = "not installed"; },
         {one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"a deferral of another code",
         [](Inputs& in) { caseWithID(in, koreanKey).deferral->code = QualificationDeferralCode::liveMutationNotRun; },
         {one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"a deferred axis whose readback claims verification",
         [](Inputs& in) { caseWithID(in, koreanKey).readback->verified = true; },
         {one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"a deferred axis without evidence files",
         [](Inputs& in) { caseWithID(in, koreanKey).evidenceFiles.clear(); },
         {one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"a deferred axis case with the attestation's digest missing",
         [](Inputs& in) { caseWithID(in, koreanKey).binarySHA256 = std::string(64, 'e'); },
         {one(Kind::requiredCombinationNotQualified, koreanKey)}},
        {"the Korean axis qualified outright",
         [](Inputs& in) {
             // The waiver has to go along with the deferral: left in place, it would be reported
             // as a waiver for a passing case. The totals become 4 passed and 1 waived, and the
             // empty list shows that a real qualification serves as well as the deferral.
             caseWithID(in, koreanKey) = axisCase(koreanAxis);
             in.attestation.waivers.erase(in.attestation.waivers.begin());
             recount(in.attestation);
         },
         {}},
    };
    // Each row works on a new fixture, so changes do not add up and rows can be moved or removed
    // freely.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = promotable();
        c.change(in);
        const auto decision = in.decide();
        EXPECT_EQ(decision.rejections, c.expected);
        // Ties the flag to the list: promotable exactly when there is no reason.
        EXPECT_EQ(decision.promotable, c.expected.empty());
    }
}

// Shows the order across groups at full size: required operations first, then combinations. With
// no cases there is nothing to fail, duplicate or waive, so no other kind of reason may appear.
TEST(PromotionGate, AnEmptyAttestationMissesEveryOperationThenBothCombinations) {
    Inputs in;
    // The version and digest are filled in to keep their own reasons out. The artifacts are
    // present by default.
    in.attestation.serverVersion = "3.18.0";
    in.attestation.binarySHA256 = executable;
    // The three default operations make way for the whole registry.
    in.operations.clear();
    for (const auto& spec : OperationRegistry::specs())
        in.operations.insert(std::string(rawValue(spec.id)));
    // A set drops repeated values, so equal sizes prove that no two operations share an id.
    // Otherwise the expected list would be shorter than the registry without anyone noticing.
    ASSERT_EQ(in.operations.size(), OperationRegistry::specs().size());

    std::vector<Reason> expected;
    std::vector<std::string> ascending(in.operations.begin(), in.operations.end());
    // The set already yields this order; the sort states it outright, so the expectation does not
    // depend on the container.
    std::sort(ascending.begin(), ascending.end());
    for (const auto& id : ascending)
        expected.push_back(one(Kind::requiredOperationNotSatisfied, id));
    // English before Korean, each reported once.
    expected.push_back(one(Kind::requiredCombinationNotQualified, englishKey));
    expected.push_back(one(Kind::requiredCombinationNotQualified, koreanKey));
    const auto decision = in.decide();
    EXPECT_FALSE(decision.promotable);
    EXPECT_EQ(decision.rejections, expected);
}

// Each row spoils one part of a case that otherwise qualifies, so a condition dropped from the
// predicate shows up as one named row.
TEST(PromotionGate, AxisQualificationNeedsEveryPart) {
    struct Case {
        const char* name;
        std::function<void(QualificationCase&)> change;
    };
    // Some rows rest on presence alone: a default-constructed deferral is enough to disqualify a
    // passed case. The status row uses protocolSmoke to show that not having failed is too little;
    // the case must have passed.
    const Case cases[] = {
        {"another id", [](QualificationCase& c) { c.id = koreanKey; }},
        {"another axis field", [](QualificationCase& c) { c.axis.cache = CacheState::warm; }},
        {"another executable", [](QualificationCase& c) { c.binarySHA256 = std::string(64, 'e'); }},
        {"not passed", [](QualificationCase& c) { c.status = Status::protocolSmoke; }},
        {"not verified", [](QualificationCase& c) { c.verified = false; }},
        {"a semantic readback", [](QualificationCase& c) { c.verificationKind = VK::semanticReadback; }},
        {"a deferral", [](QualificationCase& c) { c.deferral = QualificationDeferral{}; }},
        {"an availability reason",
         [](QualificationCase& c) { c.availabilityReason = QualificationAvailabilityReason::differentLogicVariant; }},
        {"no readback", [](QualificationCase& c) { c.readback.reset(); }},
        {"a readback of another resource", [](QualificationCase& c) { c.readback->source = "logic://tracks"; }},
        {"an unverified readback", [](QualificationCase& c) { c.readback->verified = false; }},
        {"a readback digest of 63 digits", [](QualificationCase& c) { c.readback->sha256.pop_back(); }},
        {"a readback digest with a non-hexadecimal digit", [](QualificationCase& c) { c.readback->sha256[0] = 'g'; }},
        {"no observation", [](QualificationCase& c) { c.availabilityObservation.reset(); }},
        {"no evidence files", [](QualificationCase& c) { c.evidenceFiles.clear(); }},
    };
    // Without this the rows below could all pass for the wrong reason, the starting case having
    // never qualified.
    ASSERT_TRUE(QualificationCase::qualifiesAxis(axisCase(englishAxis), englishAxis, executable));
    auto upperDigest = axisCase(englishAxis);
    // The case of the letters does not matter in a readback digest, which only has to be 64
    // hexadecimal digits. The executable digest is stricter: the decision compares it as text.
    upperDigest.readback->sha256 = std::string(64, 'C');
    EXPECT_TRUE(QualificationCase::qualifiesAxis(upperDigest, englishAxis, executable));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto candidate = axisCase(englishAxis);
        c.change(candidate);
        EXPECT_FALSE(QualificationCase::qualifiesAxis(candidate, englishAxis, executable));
    }
}

// An observation supports an axis only if it lists both editions, each once and under its own
// identifier, and the active one matches the axis and is installed and running.
TEST(PromotionGate, ObservationsMustShowBothEditionsUnderTheirOwnIdentifiers) {
    using Observation = QualificationAvailabilityObservation;
    struct Case {
        const char* name;
        std::function<void(Observation&)> change;
        bool matches;
    };
    // The row with desktop listed twice has the right number of entries, so counting them is not
    // enough. The last row shows that the inactive edition need not be installed or running; it
    // only has to be listed correctly.
    const Case cases[] = {
        {"as observed", [](Observation&) {}, true},
        {"editions listed the other way round", [](Observation& o) { std::swap(o.variants[0], o.variants[1]); }, true},
        {"another locale", [](Observation& o) { o.logicUILocale = QualificationLocale::koKR; }, false},
        {"the other edition active", [](Observation& o) { o.activeVariant = LogicVariant::creatorStudio; }, false},
        {"an active identifier not the edition's", [](Observation& o) { o.activeBundleID = "com.apple.mobilelogic"; },
         false},
        {"one edition listed", [](Observation& o) { o.variants.pop_back(); }, false},
        {"three editions listed", [](Observation& o) { o.variants.push_back(o.variants[1]); }, false},
        {"desktop listed twice", [](Observation& o) { o.variants[1] = o.variants[0]; }, false},
        {"the active edition not running", [](Observation& o) { o.variants[0].running = false; }, false},
        {"the active edition not installed", [](Observation& o) { o.variants[0].installed = false; }, false},
        {"the other edition under a wrong identifier", [](Observation& o) { o.variants[1].bundleID = "com.apple.logic10"; },
         false},
        {"the other edition neither installed nor running",
         [](Observation& o) { o.variants[1].installed = o.variants[1].running = false; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The locale equals the one asked for below, so the unchanged row matches and each other
        // row differs from it in one respect.
        auto observation = observedDesktop(QualificationLocale::enUS);
        c.change(observation);
        EXPECT_EQ(Observation::matchesAxis(observation, LogicVariant::desktop, QualificationLocale::enUS), c.matches);
    }
    // With no observation at all the answer is a plain no, so callers can pass the optional as it
    // is.
    EXPECT_FALSE(Observation::matchesAxis(std::nullopt, LogicVariant::desktop, QualificationLocale::enUS));
    // The mirror image, with the other edition active and another locale, so the rule cannot be
    // tied to desktop or to English.
    Observation creator{"com.apple.mobilelogic", LogicVariant::creatorStudio, QualificationLocale::koKR,
                        {{LogicVariant::desktop, "com.apple.logic10", true, false},
                         {LogicVariant::creatorStudio, "com.apple.mobilelogic", true, true}}};
    EXPECT_TRUE(Observation::matchesAxis(creator, LogicVariant::creatorStudio, QualificationLocale::koKR));
}

TEST(PromotionGate, EditionIdentifiersComeFromTheVariantTable) {
    EXPECT_EQ(LogicProVariantPolicy::bundleIDForVariant(LogicVariant::desktop), "com.apple.logic10");
    EXPECT_EQ(LogicProVariantPolicy::bundleIDForVariant(LogicVariant::creatorStudio), "com.apple.mobilelogic");
    // A table with a single edition and an identifier unlike the built-in one. The first lookup
    // shows that the given table is really used; the second, that an edition missing from it does
    // not fall back to the built-in identifier.
    const LogicProVariantTable desktopOnly({{"desktop", "com.example.desk", "Logic Pro", "/Applications/Logic Pro.app"}});
    EXPECT_EQ(LogicProVariantPolicy::bundleIDForVariant(LogicVariant::desktop, desktopOnly), "com.example.desk");
    EXPECT_EQ(LogicProVariantPolicy::bundleIDForVariant(LogicVariant::creatorStudio, desktopOnly), "");
}

// These predicates judge one waiver on its own, without an attestation. The case id, the
// capability and the expiry must all fit.
TEST(PromotionGate, QualifyRunWaiverPredicatesNeedAnUnexpiredMatchingWaiver) {
    const std::string playCapability = QualificationCase::capabilityForOperation("transport.play");
    struct Case {
        const char* name;
        QualificationWaiver waiver;
        const char* release;
        bool coversOperation;
        bool coversHostAxis;
    };
    // Clears both flags on purpose. The full decision does not accept such a waiver for a deferred
    // operation, so a passing row shows that the predicates answer a narrower question.
    auto waiver = [](std::string caseID, std::string capability, std::string expiry) {
        auto w = waiverFor(std::move(caseID), std::move(capability));
        w.expiryVersion = std::move(expiry);
        // Neither predicate looks at these.
        w.affectsDefaultProfile = false;
        w.releaseNoteVisible = false;
        return w;
    };
    // The expiry is exclusive: at release 3.18.0 a waiver until 3.19.0 covers, one until 3.18.0
    // does not. If either version cannot be read, nothing is covered. The host-axis rows use an
    // operation's case id, which shows that the id is only compared with the one passed in.
    const Case cases[] = {
        {"operation waiver before expiry", waiver("in-process/transport.play", playCapability, "3.19.0"), "3.18.0", true,
         false},
        {"operation waiver at expiry", waiver("in-process/transport.play", playCapability, "3.18.0"), "3.18.0", false,
         false},
        {"operation waiver for another case", waiver("in-process/transport.stop", playCapability, "3.19.0"), "3.18.0",
         false, false},
        {"operation waiver for another capability", waiver("in-process/transport.play", "operation:x", "3.19.0"),
         "3.18.0", false, false},
        {"an unreadable expiry", waiver("in-process/transport.play", playCapability, "next"), "3.18.0", false, false},
        {"an unreadable release", waiver("in-process/transport.play", playCapability, "3.19.0"), "unknown", false, false},
        {"host-axis waiver before expiry", waiver("in-process/transport.play", "ADR-001-a host-axis availability", "4.0.0"),
         "3.18.0", false, true},
        {"host-axis waiver past expiry", waiver("in-process/transport.play", "ADR-001-a host-axis availability", "3.0.0"),
         "3.18.0", false, false},
    };
    // Both predicates are asked about each waiver, so a row also proves that a capability meant
    // for one does not satisfy the other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QualificationWaiver::coversOperationCase(c.waiver, "in-process/transport.play", "transport.play",
                                                           c.release),
                  c.coversOperation);
        EXPECT_EQ(QualificationWaiver::coversHostAxisAvailability(c.waiver, "in-process/transport.play", c.release),
                  c.coversHostAxis);
    }
}

} // namespace
} // namespace corvane::test::promotion_gate
