// Whether case evidence can be credited: the record binds to its case, has the shape its kind demands,
// agrees with its operation response, and its availability observation agrees with the health read.

#include "Corvane/Qualification/Atlas/AtlasEvidenceCase.hpp"
#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Qualification/QualificationSamples.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace corvane::test::case_evidence_checks {
namespace {

using json = nlohmann::json;
using S = QualificationStatus;
using K = QualificationVerificationKind;
using Code = QualificationDeferralCode;

// A case and its record that say the same, with every optional field the binding compares.
std::pair<QualificationCase, CaseEvidence> boundPair() {
    // The pair is agreed by copying from the case into the record, so the test doesn't depend on
    // the sample records matching. The sample case must carry a restore, a deferral, a readback
    // and an availability observation, because this function or the rows below dereference them.
    auto c = fullCase();
    CaseEvidence r = fullEvidence();
    r.caseID = c.id;
    r.operationID = c.operationID;
    r.operationRequestID = c.operationRequestID;
    r.tool = c.tool;
    r.command = c.command;
    r.binarySHA256 = c.binarySHA256;
    r.axis = c.axis;
    r.status = c.status;
    r.verified = c.verified;
    r.verificationKind = c.verificationKind;
    r.deferral = c.deferral;
    r.readback = c.readback;
    // The record keeps only the digest of the restore record, not the restore itself. That is why
    // a case whose restore is no longer verified can still bind, while a different digest can't.
    r.mutationRestoreRecordSHA256 = c.restore->recordSHA256;
    r.availabilityReason = c.availabilityReason;
    r.availabilityObservation = c.availabilityObservation;
    // Differs from the case on purpose. The unchanged pair must still bind, which shows that the
    // reason is not compared for its kind, and the atlas rows reuse this difference to show that
    // there it is.
    r.failureReason = "something else than the case's reason";
    return {c, r};
}

// Starts from a pair that agrees and lets each row disturb it, so a refusal can be traced to the
// one difference the row introduces.
TEST(CaseEvidenceChecks, ARecordBindsOnlyToTheCaseItRestates) {
    using Change = std::function<void(QualificationCase&, CaseEvidence&)>;
    struct Case {
        const char* name;
        // Printed when the expectation fails, since rows in a table have no test name of their
        // own.
        Change change;
        bool binds;
    };
    // Rows assign fixed values, such as a failed status or a verified flag of true. Each must
    // differ from what the sample case holds: if the sample ever took the same value, the row
    // would change nothing and the pair would bind.
    const Case cases[] = {
        {"the same", [](auto&, auto&) {}, true},
        {"an earlier schema", [](auto&, auto& r) { r.schema = "qualification-case-evidence/v2"; }, false},
        {"another case id", [](auto&, auto& r) { r.caseID += "x"; }, false},
        {"another operation", [](auto&, auto& r) { r.operationID = "transport.stop"; }, false},
        {"a request id on one side", [](auto&, auto& r) { r.operationRequestID.reset(); }, false},
        {"another tool", [](auto&, auto& r) { r.tool = "logic_mixer"; }, false},
        {"another command", [](auto&, auto& r) { r.command = "stop"; }, false},
        {"another binary", [](auto&, auto& r) { r.binarySHA256 = digestB; }, false},
        {"another fixture", [](auto&, auto& r) { r.axis.fixture = ProjectFixture::large; }, false},
        {"another status", [](auto&, auto& r) { r.status = S::failed; }, false},
        {"another verified", [](auto&, auto& r) { r.verified = true; }, false},
        {"another kind", [](auto&, auto& r) { r.verificationKind = K::readResponse; }, false},
        {"another deferral detail", [](auto&, auto& r) { r.deferral->detail += "."; }, false},
        {"another deferral code", [](auto&, auto& r) { r.deferral->code = Code::semanticMismatch; }, false},
        {"a deferral on one side", [](auto& c, auto&) { c.deferral.reset(); }, false},
        {"another readback digest", [](auto&, auto& r) { r.readback->sha256 = digestA; }, false},
        {"another readback verdict", [](auto&, auto& r) { r.readback->verified = true; }, false},
        {"a restore not verified still binds", [](auto& c, auto&) { c.restore->verified = false; }, true},
        {"a restore of another record", [](auto&, auto& r) { r.mutationRestoreRecordSHA256 = digestB; }, false},
        {"a record digest without restore", [](auto& c, auto&) { c.restore.reset(); }, false},
        {"neither has a restore", [](auto& c, auto& r) {
             // Both sides have to drop the restore together. The rows around this one remove it
             // from one side only, and those pairs don't bind.
             c.restore.reset();
             r.mutationRestoreRecordSHA256.reset();
         },
         true},
        {"a restore without record digest", [](auto&, auto& r) { r.mutationRestoreRecordSHA256.reset(); }, false},
        {"another availability reason", [](auto&, auto& r) { r.availabilityReason = QualificationAvailabilityReason::differentLogicVariant; },
         false},
        {"variants in the other order", [](auto&, auto& r) {
             // The entries stay the same and only their order changes, so this pins the comparison
             // as ordered. It needs a sample with at least two differing variants, or reversing
             // would have no effect.
             std::ranges::reverse(r.availabilityObservation->variants);
         },
         false},
        {"an atlas case with another reason", [](auto& c, auto& r) {
             // The kind is set on both sides so that it still agrees. What is left is the
             // differing reason from boundPair, which must now prevent the binding.
             c.verificationKind = K::atlasComparison;
             r.verificationKind = K::atlasComparison;
         },
         false},
        {"an atlas case with the same reason", [](auto& c, auto& r) {
             // Same as the row before, but the record also takes over the case's reason. That
             // single extra assignment turns the result from false to true.
             c.verificationKind = K::atlasComparison;
             r.verificationKind = K::atlasComparison;
             r.failureReason = c.reason;
         },
         true},
    };
    for (const auto& c : cases) {
        // A fresh pair for each row, so a change made by one row can't leak into the next.
        auto [qualificationCase, record] = boundPair();
        c.change(qualificationCase, record);
        // The record comes first here, whereas the change callbacks take the case first. EXPECT
        // lets the loop go on after a mismatch, so one run reports all the failing rows.
        EXPECT_EQ(CaseEvidence::bindsToCase(record, qualificationCase), c.binds) << c.name;
    }
}

// One creditable record of each kind.
CaseEvidence operationRecord(K kind) {
    // Fills in what a record of a sent call holds: response digest, request id, error flag and a
    // verified readback. The switch then adjusts it for kinds that need more or something else.
    // Status and verified flag come from the bare sample unless a case overrides them.
    CaseEvidence r = bareEvidence();
    r.verificationKind = kind;
    r.operationResponseSHA256 = digestA;
    r.operationRequestID = "10";
    r.operationIsError = false;
    r.readback = QualificationReadbackEvidence{"logic://transport/state", "operation-readback-11", true, digestB};
    switch (kind) {
    // This kind is credited for a call that was refused without writing: error flag set, state C,
    // write flag false, an error text, and the digest of the restore record. The rows below take
    // these away one at a time and lose the credit, except that another error text,
    // consent_required, is also accepted.
    case K::verifiedWriteCycle:
        r.operationIsError = true;
        r.operationState = "C";
        r.operationWriteAttempted = false;
        r.operationError = "invalid_params";
        r.mutationRestoreRecordSHA256 = digestA;
        break;
    // Status, verified flag and readback verdict are lowered together and a deferral is added. The
    // deferral code matters: the same record with semanticMismatch is not creditable.
    case K::protocolSmoke:
        r.status = S::protocolSmoke;
        r.verified = false;
        r.deferral = QualificationDeferral{Code::semanticValidatorUnavailable, "no validator"};
        r.readback->verified = false;
        break;
    // Read response and semantic readback need nothing beyond the common fields. Axis records are
    // not built here, because they must not carry an operation response; axisRecord makes those.
    default:
        break;
    }
    return r;
}

// An axis record describes a whole environment instead of one call. Its operation id is the case
// id behind the prefix "qualification.", and records of operation kinds lose their credit when
// given an id with that prefix. It has no response digest, and adding one makes it uncreditable.
CaseEvidence axisRecord() {
    CaseEvidence r = bareEvidence();
    r.caseID = "desktop/en-US/core/cold/empty";
    r.operationID = "qualification.desktop/en-US/core/cold/empty";
    r.verificationKind = K::independentReadback;
    r.readback = QualificationReadbackEvidence{"logic://system/health", "axis-health-x", true, digestB};
    r.availabilityObservation = bothEditionsObserved();
    // Compared with regard to case: the row that sets a lower-case c is refused.
    r.negativeState = "C";
    r.negativeWriteAttempted = false;
    r.catalogReadStable = true;
    return r;
}

// Turns a creditable record into a deferred one. The kind of the base is overwritten below, so the
// base only decides which other fields are present: observation and negative probe for an axis,
// response fields for an operation.
CaseEvidence deferredRecord(S status, Code code, bool axis) {
    CaseEvidence r = axis ? axisRecord() : operationRecord(K::semanticReadback);
    r.status = status;
    r.verified = false;
    r.verificationKind = K::typedDeferral;
    r.deferral = QualificationDeferral{code, "deferred"};
    // Safe to dereference because both bases set a readback. It has to stay present but
    // unverified: one row removes it and another sets it verified, and both lose the credit.
    r.readback->verified = false;
    if (axis) {
        // An axis deferral must say why the environment was unavailable; the row that resets this
        // reason is refused.
        r.availabilityReason = QualificationAvailabilityReason::differentLogicUILocale;
    } else {
        // The two semantic codes describe a call that was answered but not confirmed, so the error
        // flag is false; other codes expect a refused call. For example, semanticMismatch gives
        // !(true) = false, and liveMutationNotRun gives !(false || false) = true.
        r.operationIsError = !(code == Code::semanticMismatch || code == Code::semanticValidatorUnavailable);
    }
    return r;
}

// A mutating row a run without --mutate-open-project did not send: the reason only.
CaseEvidence undrivenRecord(S status) {
    // The code liveMutationNotRun has two accepted shapes, told apart by the detail text. With the
    // exact constant used here the record must be empty of call results. With another text, as in
    // deferredRecord, it needs the response fields and an unverified readback instead.
    CaseEvidence r = bareEvidence();
    r.status = status;
    r.verified = false;
    r.verificationKind = K::typedDeferral;
    r.deferral = QualificationDeferral{Code::liveMutationNotRun, liveMutationNotRunDetail};
    return r;
}

// Each creditable shape comes first, followed by rows that remove, add or alter something in it.
// This covers both missing evidence and evidence that doesn't belong to the kind.
TEST(CaseEvidenceChecks, EachKindDemandsItsShape) {
    using Change = std::function<void(CaseEvidence&)>;
    struct Case {
        const char* name;
        CaseEvidence base;
        Change change;
        bool creditable;
    };
    // Leaves the record as built, for rows that test the base itself.
    const auto same = [](CaseEvidence&) {};
    const Case cases[] = {
        {"read response", operationRecord(K::readResponse), same, true},
        {"read response with an observation", operationRecord(K::readResponse),
         [](auto& r) { r.availabilityObservation = bothEditionsObserved(); }, false},
        {"read response of an error", operationRecord(K::readResponse), [](auto& r) { r.operationIsError = true; }, false},
        {"an atlas comparison on another kind", operationRecord(K::readResponse),
         [](auto& r) { r.atlasComparison = AtlasQualification::ComparisonEvidence{}; }, false},
        {"semantic readback", operationRecord(K::semanticReadback), same, true},
        {"semantic readback not verified", operationRecord(K::semanticReadback), [](auto& r) { r.readback->verified = false; },
         false},
        {"semantic readback of an axis id", operationRecord(K::semanticReadback),
         [](auto& r) { r.operationID = "qualification.x"; }, false},
        {"write cycle", operationRecord(K::verifiedWriteCycle), same, true},
        {"write cycle with consent refused", operationRecord(K::verifiedWriteCycle),
         [](auto& r) { r.operationError = "consent_required"; }, true},
        {"write cycle whose call succeeded", operationRecord(K::verifiedWriteCycle),
         [](auto& r) { r.operationIsError = false; }, false},
        {"write cycle without error text", operationRecord(K::verifiedWriteCycle), [](auto& r) { r.operationError.reset(); },
         false},
        {"write cycle that wrote", operationRecord(K::verifiedWriteCycle), [](auto& r) { r.operationWriteAttempted = true; },
         false},
        {"write cycle without its record", operationRecord(K::verifiedWriteCycle),
         [](auto& r) { r.mutationRestoreRecordSHA256.reset(); }, false},
        {"protocol smoke", operationRecord(K::protocolSmoke), same, true},
        {"protocol smoke of another deferral", operationRecord(K::protocolSmoke),
         [](auto& r) { r.deferral->code = Code::semanticMismatch; }, false},
        {"independent readback", axisRecord(), same, true},
        {"independent readback, state in lower case", axisRecord(), [](auto& r) { r.negativeState = "c"; }, false},
        {"independent readback, write flag absent", axisRecord(), [](auto& r) { r.negativeWriteAttempted.reset(); }, false},
        {"independent readback, catalogue unstable", axisRecord(), [](auto& r) { r.catalogReadStable = false; }, false},
        {"independent readback, a live check failed", axisRecord(), [](auto& r) { r.traceOK = false; }, false},
        {"independent readback with a response", axisRecord(), [](auto& r) { r.operationResponseSHA256 = digestA; }, false},
        {"failed typed deferral with nothing else", bareEvidence(),
         [](auto& r) {
             // A failed record needs no deferral, readback or response to be credited as long as
             // it doesn't claim to be verified. Nothing beyond these three fields is set here.
             r.status = S::failed;
             r.verified = false;
             r.verificationKind = K::typedDeferral;
         },
         true},
        {"failed typed deferral, verified", bareEvidence(),
         [](auto& r) {
             // Differs from the row before only in leaving the verified flag as the bare sample
             // has it. A record can't be both failed and verified.
             r.status = S::failed;
             r.verificationKind = K::typedDeferral;
         },
         false},
        {"not qualified axis", deferredRecord(S::notQualified, Code::operationUnavailable, true), same, true},
        {"not qualified axis without observation", deferredRecord(S::notQualified, Code::operationUnavailable, true),
         [](auto& r) { r.availabilityObservation.reset(); }, false},
        {"not qualified axis without reason", deferredRecord(S::notQualified, Code::operationUnavailable, true),
         [](auto& r) { r.availabilityReason.reset(); }, false},
        {"waived operation refused", deferredRecord(S::waived, Code::liveMutationNotRun, false), same, true},
        {"waived operation that succeeded", deferredRecord(S::waived, Code::liveMutationNotRun, false),
         [](auto& r) { r.operationIsError = false; }, false},
        {"semantic mismatch", deferredRecord(S::notQualified, Code::semanticMismatch, false), same, true},
        {"semantic mismatch with a verified readback", deferredRecord(S::notQualified, Code::semanticMismatch, false),
         [](auto& r) { r.readback->verified = true; }, false},
        {"deferred without readback", deferredRecord(S::notQualified, Code::liveMutationNotRun, false),
         [](auto& r) { r.readback.reset(); }, false},
        {"passed typed deferral", bareEvidence(), [](auto& r) { r.verificationKind = K::typedDeferral; }, false},
        {"an undriven mutation", undrivenRecord(S::notQualified), same, true},
        {"an undriven mutation waived", undrivenRecord(S::waived), same, true},
        {"an undriven mutation, verified", undrivenRecord(S::waived), [](auto& r) { r.verified = true; }, false},
        {"an undriven mutation of an axis id", undrivenRecord(S::waived),
         [](auto& r) { r.operationID = "qualification.x"; }, false},
        {"an undriven mutation for another reason", undrivenRecord(S::waived),
         [](auto& r) { r.deferral->detail = "deferred"; }, false},
        {"an undriven mutation of another code", undrivenRecord(S::waived),
         [](auto& r) { r.deferral->code = Code::operationUnavailable; }, false},
        {"an undriven mutation with a readback", undrivenRecord(S::waived),
         [](auto& r) { r.readback = QualificationReadbackEvidence{"logic://tracks", "operation-readback-11", false, digestB}; },
         false},
        {"an undriven mutation with a response", undrivenRecord(S::waived), [](auto& r) { r.operationResponseSHA256 = digestA; },
         false},
        {"an undriven mutation with a request", undrivenRecord(S::waived), [](auto& r) { r.operationRequestID = "10"; }, false},
        {"an undriven mutation with an answer", undrivenRecord(S::waived), [](auto& r) { r.operationIsError = true; }, false},
        {"an undriven mutation with a state", undrivenRecord(S::waived), [](auto& r) { r.operationState = "C"; }, false},
        {"an undriven mutation with an error", undrivenRecord(S::waived), [](auto& r) { r.operationError = "invalid_params"; },
         false},
        {"an undriven mutation with a write flag", undrivenRecord(S::waived),
         [](auto& r) { r.operationWriteAttempted = false; }, false},
        {"an undriven mutation with a restore", undrivenRecord(S::waived),
         [](auto& r) { r.mutationRestoreRecordSHA256 = digestA; }, false},
        {"an undriven mutation with an availability reason", undrivenRecord(S::waived),
         [](auto& r) { r.availabilityReason = QualificationAvailabilityReason::differentLogicUILocale; }, false},
        {"an undriven mutation with an observation", undrivenRecord(S::waived),
         [](auto& r) { r.availabilityObservation = bothEditionsObserved(); }, false},
    };
    for (const auto& c : cases) {
        // The table is const, so the change is applied to a copy.
        auto record = c.base;
        c.change(record);
        EXPECT_EQ(CaseEvidence::isCreditable(record), c.creditable) << c.name;
    }
}

TEST(CaseEvidenceChecks, AnAtlasRecordIsCreditableByItsOwnComparison) {
    // Built by the production function with empty inputs instead of by hand, so the record and the
    // comparison inside it belong together.
    auto atlas = AtlasQualification::comparisonEvidence(true, {}, {}, QualificationAxis{}, digestA, "atlas-drift-diff");
    // ASSERT stops the test here if no evidence was produced; the next lines dereference the
    // result.
    ASSERT_TRUE(atlas);
    EXPECT_TRUE(CaseEvidence::isCreditable(atlas->evidence));
    auto altered = atlas->evidence;
    // Only the reason text changes and the credit is lost, so the reason of an atlas record is
    // part of what is checked, unlike a free note.
    altered.failureReason = "another reason";
    EXPECT_FALSE(CaseEvidence::isCreditable(altered));
}

TEST(CaseEvidenceChecks, AResponseAgreesWithTheRecordItBacks) {
    // Uses the write cycle because its state, error and write flag are compared with the payload.
    // The record brings request id 10, the error flag, state C, invalid_params and a write flag of
    // false, which the base artifact below repeats.
    auto record = operationRecord(K::verifiedWriteCycle);
    // Replaces the sample's operation id so that it equals the artifact's. The tool is not set
    // here, so the bare sample must already name logic_transport for the unchanged row to match.
    record.operationID = "transport.play";
    const QualificationOperationResponseArtifact base{"transport.play", "logic_transport", "play", "10", true,
                                                      R"({"state":"C","error":"invalid_params","write_attempted":false})"};
    using Change = std::function<void(QualificationOperationResponseArtifact&, CaseEvidence&)>;
    struct Case {
        const char* name;
        Change change;
        bool matches;
    };
    const Case cases[] = {
        {"the same", [](auto&, auto&) {}, true},
        {"another tool", [](auto& a, auto&) { a.tool = "logic_mixer"; }, false},
        {"another request", [](auto& a, auto&) { a.requestID = "11"; }, false},
        {"no request on the record", [](auto&, auto& r) { r.operationRequestID.reset(); }, false},
        {"another error flag", [](auto& a, auto&) { a.isError = false; }, false},
        {"another state", [](auto& a, auto&) { a.payload = R"({"state":"B","error":"invalid_params","write_attempted":false})"; },
         false},
        {"a state the record lacks", [](auto&, auto& r) { r.operationState.reset(); }, false},
        {"a numeric state counts as none", [](auto& a, auto& r) {
             // A value of the wrong type is read as absent. The record's state is cleared as well,
             // since absent on both sides counts as agreement while absent on one side doesn't.
             a.payload = R"({"state":3,"error":"invalid_params","write_attempted":false})";
             r.operationState.reset();
         },
         true},
        {"write flag absent in the payload", [](auto& a, auto&) { a.payload = R"({"state":"C","error":"invalid_params"})"; },
         false},
        {"a payload that is not an object", [](auto& a, auto& r) {
             // Valid JSON, but without fields, so state and error count as absent and the record
             // must lack them too. The record's write flag stays false and the row still matches,
             // whereas an object that lacks the write flag doesn't.
             a.payload = "true";
             r.operationState.reset();
             r.operationError.reset();
         },
         true},
        {"not an object, the record has a state", [](auto& a, auto&) { a.payload = "true"; }, false},
        {"semantic readback ignores the payload", [](auto& a, auto& r) {
             // This text isn't even JSON. It matches because the payload's fields are compared for
             // the write cycle but not for a semantic readback.
             a.payload = "anything";
             r.verificationKind = K::semanticReadback;
         },
         true},
        {"a payload that is not UTF-8", [](auto& a, auto& r) {
             // The bytes 0xFF and 0xFE can't occur in UTF-8. The kind is the same as in the row
             // before, so the encoding is checked even where the payload's fields are ignored.
             a.payload = "\xff\xfe";
             r.verificationKind = K::semanticReadback;
         },
         false},
    };
    for (const auto& c : cases) {
        auto artifact = base;
        auto r = record;
        c.change(artifact, r);
        EXPECT_EQ(CaseEvidence::matchesOperationResponse(artifact, r), c.matches) << c.name;
    }
}

TEST(CaseEvidenceChecks, AHealthPayloadMatchesTheObservationExactly) {
    // The sample observation supplies the expected values, so the base payload below must be kept
    // in step with it, including the order of the variants.
    const auto observation = bothEditionsObserved();
    // The library turns a braced list of key and value pairs into an object. The extra pair of
    // braces around the two variants makes them an array of objects.
    const json base = {{"logic_pro_running", true},
                       {"process_metadata_resolved", true},
                       {"logic_pro_bundle_id", "com.apple.logic10"},
                       {"logic_pro_ui_locale", "ko-KR"},
                       {"logic_pro_variant", "desktop"},
                       {"logic_pro_variants",
                        {{{"variant", "desktop"}, {"bundle_id", "com.apple.logic10"}, {"installed", true}, {"running", true}},
                         {{"variant", "creator_studio"},
                          {"bundle_id", "com.apple.logic.creator"},
                          {"installed", true},
                          {"running", false}}}}};
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool matches;
    };
    // Exact applies to the known fields, not to the set of keys: an extra key in a variant is
    // tolerated. Types count too, so the text "true" doesn't stand for the boolean, and the
    // variant must be spelled creator_studio, not creator.
    const Case cases[] = {
        {"the same", [](auto&) {}, true},
        {"an extra key in a variant", [](auto& p) { p["logic_pro_variants"][0]["extra"] = 1; }, true},
        {"not running", [](auto& p) { p["logic_pro_running"] = false; }, false},
        {"metadata as a text", [](auto& p) { p["process_metadata_resolved"] = "true"; }, false},
        {"another bundle", [](auto& p) { p["logic_pro_bundle_id"] = "com.apple.logic11"; }, false},
        {"another locale", [](auto& p) { p["logic_pro_ui_locale"] = "en-US"; }, false},
        {"the variant as the documents write it", [](auto& p) { p["logic_pro_variant"] = "creator"; }, false},
        {"another variant", [](auto& p) { p["logic_pro_variant"] = "creator_studio"; }, false},
        {"variants in the other order", [](auto& p) {
             // Both entries remain and only their positions change, so the variants are compared
             // by position and not as a set.
             std::swap(p["logic_pro_variants"][0], p["logic_pro_variants"][1]);
         },
         false},
        {"a variant without running", [](auto& p) { p["logic_pro_variants"][1].erase("running"); }, false},
        {"a variant too many", [](auto& p) { p["logic_pro_variants"].push_back(p["logic_pro_variants"][0]); }, false},
        {"the variants missing", [](auto& p) { p.erase("logic_pro_variants"); }, false},
    };
    for (const auto& c : cases) {
        json payload = base;
        c.change(payload);
        // The payload is passed as text, the way a health read delivers it, so parsing is tested
        // along with the comparison.
        EXPECT_EQ(QualificationAvailabilityObservation::matchesHealthPayload(payload.dump(), observation.activeBundleID,
                                                                             observation.activeVariant, observation.logicUILocale,
                                                                             observation.variants),
                  c.matches)
            << c.name;
    }
    // Valid JSON that isn't an object must give false instead of throwing. The expected variant
    // list is empty here, so an absent list can't pass for an agreeing one.
    EXPECT_FALSE(QualificationAvailabilityObservation::matchesHealthPayload("[1]", "com.apple.logic10", LogicVariant::desktop,
                                                                            QualificationLocale::koKR, {}));
}

TEST(CaseEvidenceChecks, AVariantEntryNeedsItsFourFields) {
    using V = QualificationVariantAvailability;
    // parse yields an optional, and comparing it with a plain value holds only if it contains an
    // equal one. A failed parse therefore fails this line too.
    EXPECT_EQ(V::parse(json{{"variant", "creator_studio"}, {"bundle_id", "b"}, {"installed", true}, {"running", false}}),
              (V{LogicVariant::creatorStudio, "b", true, false}));
    // Swaps both flags against the entry above, so reading installed and running the wrong way
    // round would show. The unknown key x is ignored.
    EXPECT_EQ(V::parse(json{{"variant", "desktop"}, {"bundle_id", "b"}, {"installed", false}, {"running", true}, {"x", 1}}),
              (V{LogicVariant::desktop, "b", false, true}));
    // In order: an unknown variant spelling, a missing variant, a numeric bundle id, the number 1
    // where a boolean is needed, and an array instead of an object. Each must give an empty result
    // without throwing, and numbers are not converted.
    for (const json& broken : {json{{"variant", "creator"}, {"bundle_id", "b"}, {"installed", true}, {"running", false}},
                               json{{"bundle_id", "b"}, {"installed", true}, {"running", false}},
                               json{{"variant", "desktop"}, {"bundle_id", 1}, {"installed", true}, {"running", false}},
                               json{{"variant", "desktop"}, {"bundle_id", "b"}, {"installed", 1}, {"running", false}},
                               json::array()})
        EXPECT_FALSE(V::parse(broken)) << broken.dump();
}

} // namespace
} // namespace corvane::test::case_evidence_checks
