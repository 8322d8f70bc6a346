// Each driven operation's case: status, deferral, verification kind, readback verdict and evidence
// digests, and the run-level checks, over small records.

#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Model/QualificationJSON.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::test::case_evaluation {
namespace {

using json = nlohmann::json;
using S = QualificationStatus;
using K = QualificationVerificationKind;
using Code = QualificationDeferralCode;
using Kind = QualificationReadbackFreshness::Verdict::Kind;

// One live track list serves as the default readback of the mutating result and as both the
// starting and the restored state of its record. Because the same string stands at both ends, a
// record counts as restored when its last readback matches its first.
const std::string liveTracks = R"({"source":"ax_live","cache_age_sec":1,"data":[{"track_ref":"t1","name":"Bass"}]})";

// Builds an admissible envelope unless told otherwise: a live source, the given age in seconds and
// a data object that is not empty. The age is a double so that cases can sit just past a limit,
// such as 25.5 against 25.
json readback(double age, json extra = json::object()) {
    json body = {{"source", "ax_live"}, {"cache_age_sec", age}, {"data", {{"sources", {"A"}}}}};
    // Members of `extra` are assigned last, so they replace defaults of the same name as well as
    // add new ones. Passing `{"source", "cache"}` therefore turns the live envelope into a cached
    // one.
    for (auto& [k, v] : extra.items()) body[k] = v;
    return body;
}

// A read-only result that passes: project.is_running answered "true" with a live readback.
QualificationOperationResult readOnly() {
    // The typed fields are filled by hand rather than parsed from a reply, so a case can change
    // one of them and leave the others as they are.
    QualificationOperationResult r;
    r.operationID = "project.is_running";
    r.tool = "logic_project";
    r.command = "is_running";
    r.mutability = Mutability::readOnly;
    r.requestID = "10";
    r.responseData = "true";
    // An explicit false is needed here. The case that resets the flag expects the operation to be
    // reported as unavailable, so absence does not count as success.
    r.isError = false;
    r.readbackSource = "logic://project/info";
    r.readbackRequestID = "operation-readback-11";
    r.readbackData = readback(1).dump();
    // With this policy a stale readback holds the result back. The cases that switch to `none` or
    // `bestEffort` pass even at an age of 9000 seconds.
    r.verification = VerificationPolicy::readbackRequired;
    // The short class allows a readback age of up to 25 seconds, so the age of 1 used above is
    // well inside it.
    r.deadline = DeadlineClass::short_;
    return r;
}

// Differs from `liveTracks` in the name alone. The track_ref stays `t1`, so the two lists show the
// same track before and after the rename.
const std::string renamed = R"({"source":"ax_live","cache_age_sec":1,"data":[{"track_ref":"t1","name":"qualification_phase_b_probe"}]})";

// The values are positional: operation, state before, write reply, readback after the write,
// restore reply and readback after the restore. The cases below spoil one of these at a time, so
// swapping two strings here would change what they test.
QualificationMutationRestoreRecord renameRecord() {
    return {"tracks.rename", liveTracks, R"({"state":"A","verified":true})", renamed, R"({"state":"A","verified":true})",
            liveTracks, std::nullopt, std::nullopt};
}

// A mutating result refused without a write, its record passing every check.
QualificationOperationResult mutating() {
    // The expected outcome is reversed from `readOnly()`: here the operation passes because the
    // probe was refused before any write, while the proof that a write works comes from the
    // attached record.
    QualificationOperationResult r;
    r.operationID = "tracks.rename";
    r.tool = "logic_tracks";
    r.command = "rename";
    r.mutability = Mutability::mutating;
    r.requestID = "8";
    // This text repeats state, error and write_attempted from the typed fields below. Cases change
    // the typed fields alone and the status changes with them, so the verdict rests on the fields
    // and not on this string.
    r.responseData = R"({"state":"C","error":"invalid_params","write_attempted":false})";
    r.isError = true;
    r.state = "C";
    r.error = "invalid_params";
    // False and absent are different answers. Resetting this field makes the case fail even though
    // the response text above still says false.
    r.writeAttempted = false;
    r.readbackSource = "logic://tracks";
    r.readbackRequestID = "operation-readback-12";
    // The operation's own readback is judged separately from the readbacks inside the record.
    // Ageing this one to 40 seconds withholds the pass while the record itself stays verified.
    r.readbackData = liveTracks;
    r.verification = VerificationPolicy::readbackRequired;
    r.deadline = DeadlineClass::short_;
    // Each call builds a fresh record, so a case may alter it without touching the next one.
    r.mutationRestore = renameRecord();
    return r;
}

// The three answers expected of one result. A failed result has the kind `typedDeferral` but no
// deferral value, so the kind alone does not tell whether a deferral is present.
struct Expected {
    S status;
    std::optional<QualificationDeferral> deferral;
    K kind;
};

// Compares the three derived answers together, so a change that fixes the status but leaves a
// stale deferral or kind still shows up. The deferral comparison covers the detail text too, so
// rewording a message breaks the cases that spell it out.
void expectCase(const QualificationOperationResult& r, const Expected& e) {
    EXPECT_EQ(r.qualificationStatus(), e.status);
    EXPECT_EQ(r.qualificationDeferral(), e.deferral);
    EXPECT_EQ(r.verificationKind(), e.kind);
}

// Starts each row from the passing result and applies one change, so the expected answer can be
// traced to that change.
TEST(QualificationCaseEvaluation, ReadOnlyCases) {
    struct Case {
        const char* name;
        std::function<void(QualificationOperationResult&)> change;
        Expected expected;
    };
    // The rows fall into two groups. A failure reason, a lost response or readback, or bytes that
    // are not UTF-8 give `failed` with no deferral. An exchange that completed but could not be
    // accepted gives `notQualified` or `protocolSmoke`, with a deferral that says why.
    const Case cases[] = {
        {"passed", [](auto&) {}, {S::passed, std::nullopt, K::semanticReadback}},
        {"a failure reason wins", [](auto& r) { r.failureReason = "child exited"; }, {S::failed, std::nullopt, K::typedDeferral}},
        {"no readback", [](auto& r) { r.readbackData.reset(); }, {S::failed, std::nullopt, K::typedDeferral}},
        {"no response", [](auto& r) { r.responseData.reset(); }, {S::failed, std::nullopt, K::typedDeferral}},
        {"readback not UTF-8", [](auto& r) { r.readbackData = "\xff\xfe"; }, {S::failed, std::nullopt, K::typedDeferral}},
        {"oracle says no", [](auto& r) { r.responseData = "maybe"; },
         {S::notQualified,
          QualificationDeferral{Code::semanticMismatch,
                                "read-only response did not match its operation-specific independent readback"},
          K::typedDeferral}},
        {"readback too old", [](auto& r) { r.readbackData = readback(25.5).dump(); },
         {S::notQualified, QualificationDeferral{Code::semanticMismatch, "readback_cache_age_exceeded"}, K::typedDeferral}},
        {"readback at the limit", [](auto& r) { r.readbackData = readback(25).dump(); },
         {S::passed, std::nullopt, K::semanticReadback}},
        {"verification none is never held back", [](auto& r) {
             // Both the occlusion flag and the cached source would count against a required
             // readback. They are set together with a huge age to show that none of the three
             // matters under this policy.
             r.verification = VerificationPolicy::none;
             r.readbackData = readback(9000, {{"ax_occluded", true}, {"source", "cache"}}).dump();
         },
         {S::passed, std::nullopt, K::semanticReadback}},
        {"best effort is never held back", [](auto& r) {
             // The source stays live here and only the age is extreme, so this row shows that best
             // effort does not enforce the age limit.
             r.verification = VerificationPolicy::bestEffort;
             r.readbackData = readback(9000).dump();
         },
         {S::passed, std::nullopt, K::semanticReadback}},
        {"refused with an error code and hint", [](auto& r) {
             // The deferral detail is put together from both fields: the error code goes between
             // backticks and the hint follows the colon. With neither present, as in the next row,
             // a fixed sentence takes their place.
             r.isError = true;
             r.error = "spectral_analysis_failed";
             r.hint = "Audio file does not exist.";
         },
         {S::notQualified,
          QualificationDeferral{Code::operationUnavailable,
                                "read-only operation refused with `spectral_analysis_failed`: Audio file does not exist."},
          K::typedDeferral}},
        {"error flag absent", [](auto& r) { r.isError.reset(); },
         {S::notQualified,
          QualificationDeferral{Code::operationUnavailable, "read-only operation did not return a successful typed response "
                                                            "and named neither an error code nor a precondition"},
          K::typedDeferral}},
        {"command not exposed", [](auto& r) {
             // This error code gets a deferral code of its own instead of the general
             // `operationUnavailable`, since the operation is switched off and not merely refusing
             // this request.
             r.isError = true;
             r.error = "command_not_exposed";
         },
         {S::notQualified,
          QualificationDeferral{Code::notExposedInProductionContract,
                                "the production MCP contract does not expose this operation; no probe parameter can "
                                "qualify it while its feature flag is off"},
          K::typedDeferral}},
        {"an unknown operation has no validator", [](auto& r) { r.operationID = "no.such_operation"; },
         {S::protocolSmoke,
          QualificationDeferral{Code::semanticValidatorUnavailable,
                                "protocol transport succeeded without an operation-specific semantic validator"},
          K::protocolSmoke}},
    };
    // The row name is put in the trace so that a failure inside `expectCase` can be tied to its
    // row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = readOnly();
        c.change(r);
        expectCase(r, c.expected);
    }
}

// Some operations have a deferral declared for their readback. For these a matching response and
// readback give `protocolSmoke` and not `passed`, and a mismatch still gives `notQualified`.
TEST(QualificationCaseEvaluation, DeclaredDeferralOfAReadOnlyOracle) {
    auto r = readOnly();
    r.operationID = "midi.list_ports";
    r.responseData = R"({"sources":["A"],"destinations":[]})";
    r.readbackData = R"({"sources":["A"],"destinations":[]})";
    // These bodies carry neither a source nor a cache age, so the policy is set to `none` to keep
    // the freshness check from deciding the result.
    r.verification = VerificationPolicy::none;
    // The expected deferral is fetched from the transport and not written out again, so the test
    // follows the declared text if that changes. The assertion after it guards the dereference of
    // `declared` further down.
    auto declared = QualificationTransport::readbackDeferral("midi.list_ports");
    ASSERT_TRUE(declared);
    expectCase(r, {S::protocolSmoke, declared, K::protocolSmoke});
    // The response still lists source A while the readback now lists B. That turns the smoke
    // result into a semantic mismatch whose detail is a fixed prefix followed by the declared
    // detail.
    r.readbackData = R"({"sources":["B"],"destinations":[]})";
    expectCase(r, {S::notQualified,
                   QualificationDeferral{Code::semanticMismatch,
                                         "response/readback protocol consistency check failed; " + declared->detail},
                   K::typedDeferral});
}

// A mutating operation passes on two conditions at once: the probe was refused without a write,
// and a write-and-restore record holds up together with an admissible readback. The rows break one
// side or the other.
TEST(QualificationCaseEvaluation, MutatingCases) {
    // Shared by the row with no record and by the rows whose record does not verify: a record that
    // fails its checks is reported like a write that was not run.
    const QualificationDeferral notRun{Code::liveMutationNotRun,
                                       "deferred to ADR-001-c: live mutation requires an operation-specific fixture and "
                                       "independent readback"};
    struct Case {
        const char* name;
        std::function<void(QualificationOperationResult&)> change;
        Expected expected;
        // Looked at only when the row still has a record after its change. It defaults to true
        // because most rows leave the record intact and break something else.
        bool recordVerified = true;
    };
    // Wrong answers to the probe come out as `failed`, while shortcomings of the record or of the
    // readback come out as `notQualified`. Of the refusals tried, `invalid_params` and
    // `consent_required` are accepted and `readback_unavailable` is not.
    const Case cases[] = {
        {"passed", [](auto&) {}, {S::passed, std::nullopt, K::verifiedWriteCycle}},
        {"consent refusal counts too", [](auto& r) { r.error = "consent_required"; }, {S::passed, std::nullopt, K::verifiedWriteCycle}},
        {"probe accepted", [](auto& r) {
             // State, error flag and error code change together so that the result is a consistent
             // success. It still fails, because the probe is expected to be turned down.
             r.isError = false;
             r.state = "A";
             r.error.reset();
         },
         {S::failed, std::nullopt, K::typedDeferral}},
        {"refused with another error", [](auto& r) { r.error = "readback_unavailable"; }, {S::failed, std::nullopt, K::typedDeferral}},
        {"write_attempted absent", [](auto& r) { r.writeAttempted.reset(); }, {S::failed, std::nullopt, K::typedDeferral}},
        {"no record", [](auto& r) { r.mutationRestore.reset(); }, {S::notQualified, notRun, K::typedDeferral}},
        {"no record, the recipe refused", [](auto& r) {
             // The refusal text is read when no record exists. It replaces the general deferral
             // detail with one that says a recipe did run, and the text is appended after the
             // colon.
             r.mutationRestore.reset();
             r.mutationRestoreRefusal = "phase_b recipe failed: x";
         },
         {S::notQualified,
          QualificationDeferral{Code::liveMutationNotRun, "a Phase-B write-and-restore recipe RAN and refused: phase_b recipe failed: x"},
          K::typedDeferral}},
        {"readback not admissible", [](auto& r) { r.readbackData = R"({"source":"ax_live","cache_age_sec":40,"data":[1]})"; },
         {S::notQualified,
          QualificationDeferral{Code::semanticMismatch, "a Phase-B write-and-restore cycle VERIFIED, but its independent readback "
                                                        "was not admissible: readback_cache_age_exceeded"},
          K::typedDeferral}},
        {"envelope problem", [](auto& r) { r.mutationRestore->readback = R"({"ax_occluded":true,"data":[1]})"; },
         {S::notQualified, notRun, K::typedDeferral}, false},
        {"no effect", [](auto& r) { r.mutationRestore->readback = liveTracks; }, {S::notQualified, notRun, K::typedDeferral}, false},
        {"not restored", [](auto& r) { r.mutationRestore->restoreReadback = renamed; }, {S::notQualified, notRun, K::typedDeferral}, false},
        {"write refused", [](auto& r) { r.mutationRestore->mutation = R"({"state":"C"})"; }, {S::notQualified, notRun, K::typedDeferral}, false},
        {"restore refused", [](auto& r) { r.mutationRestore->restore = R"({"success":false})"; },
         {S::notQualified, notRun, K::typedDeferral}, false},
    };
    // Besides the status, each row checks that evidence exists exactly when a record does. A
    // record that does not verify still yields evidence, marked unverified.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = mutating();
        c.change(r);
        expectCase(r, c.expected);
        if (r.mutationRestore) {
            // Stops the test here when there is no evidence, since the next step dereferences the
            // optional.
            ASSERT_TRUE(r.restoreEvidence());
            EXPECT_EQ(r.restoreEvidence()->verified, c.recordVerified);
        } else {
            EXPECT_FALSE(r.restoreEvidence());
        }
    }
}

// The permitted age depends on the deadline class: 25 seconds for short, 90 for medium and 300 for
// long. The limits are inclusive.
TEST(QualificationCaseEvaluation, ReadbackVerdictByDeadlineClass) {
    struct Case {
        DeadlineClass deadline;
        double age;
        Kind expected;
    };
    // Each class is tried exactly at its limit and slightly past it, for example 90 and 90.001. A
    // negative age such as -0.5 is reported as unknown, not as fresh, although it is below the
    // limit.
    const Case cases[] = {
        {DeadlineClass::short_, 25, Kind::admissible},    {DeadlineClass::short_, 25.5, Kind::cacheAgeExceeded},
        {DeadlineClass::medium, 90, Kind::admissible},    {DeadlineClass::medium, 90.001, Kind::cacheAgeExceeded},
        {DeadlineClass::long_, 300, Kind::admissible},    {DeadlineClass::long_, 300.5, Kind::cacheAgeExceeded},
        {DeadlineClass::short_, -0.5, Kind::cacheAgeUnknown},
    };
    for (const auto& c : cases) {
        auto r = readOnly();
        r.deadline = c.deadline;
        r.readbackData = readback(c.age).dump();
        // The age is printed on failure because these rows have no names.
        EXPECT_EQ(r.readbackVerdict().kind, c.expected) << c.age;
    }
    // The mixer resource has an envelope of its own: it names its origin in `data_source`, accepts
    // `ax_poll` there, and holds its content under `strips`.
    auto mixer = readOnly();
    mixer.readbackSource = "logic://mixer";
    mixer.readbackData = R"({"data_source":"ax_poll","cache_age_sec":1,"strips":[{"name":"Bass"}]})";
    EXPECT_EQ(mixer.readbackVerdict().kind, Kind::admissible);
    // The envelope that suits the other resources is refused here. The mixer check finds no
    // `data_source`, so the verdict carries an empty source even though `source` says ax_live.
    mixer.readbackData = R"({"source":"ax_live","cache_age_sec":1,"data":[1]})";
    EXPECT_EQ(mixer.readbackVerdict(), QualificationReadbackFreshness::Verdict::notAXLive(std::nullopt));
    // The verdict carries the observed age and the limit it was held to, here 30 against 25, and
    // both take part in the comparison.
    auto exceeded = readOnly();
    exceeded.readbackData = readback(30).dump();
    EXPECT_EQ(exceeded.readbackVerdict(), QualificationReadbackFreshness::Verdict::cacheAgeExceeded(30, 25));
}

// Evidence is tied to artefacts by digest, so the bytes must come out the same each time. The test
// pins the exact text, then the digests over it, then what happens when an input is absent or
// cannot be encoded.
TEST(QualificationCaseEvaluation, ArtefactsAndDigestsAreStable) {
    const auto r = readOnly();
    auto response = r.responseArtifactJSON();
    ASSERT_TRUE(response);
    // The keys are in alphabetical order with no spaces between tokens. The payload stays a JSON
    // string, so the response text `true` appears in quotes and not as a boolean.
    EXPECT_EQ(*response, R"({"command":"is_running","is_error":false,"operation_id":"project.is_running","payload":"true",)"
                         R"("request_id":"10","tool":"logic_project"})");
    // The digest covers exactly the artefact bytes, so any change in key order, spacing or
    // escaping changes it.
    EXPECT_EQ(r.responseSHA256(), sha256Hex(*response));
    auto readbackBytes = r.readbackArtifactJSON();
    ASSERT_TRUE(readbackBytes);
    // A search from the back limited to position 0 is a starts-with test. `payload` leads because
    // it sorts before the other keys.
    EXPECT_EQ(readbackBytes->rfind(R"({"payload":)", 0), 0u);
    EXPECT_NE(readbackBytes->find(R"("source":"logic://project/info")"), std::string::npos) << "slashes unescaped";
    auto evidence = r.readbackEvidence();
    ASSERT_TRUE(evidence);
    // The third value says whether the readback supported the response. The digest is taken over
    // the readback artefact, with its request ID and source, and not over the bare readback data.
    EXPECT_EQ(*evidence, (QualificationReadbackEvidence{"logic://project/info", "operation-readback-11", true,
                                                        sha256Hex(*readbackBytes)}));
    // Two encodings of one record give the same bytes, and a decoded artefact encodes back to them.
    const auto copy = readOnly();
    EXPECT_EQ(copy.responseArtifactJSON(), response);
    EXPECT_EQ(copy.readbackArtifactJSON(), readbackBytes);
    // Decoding and encoding again must lose nothing, otherwise a stored artefact could no longer
    // be matched to its recorded digest.
    auto decoded = QualificationJSON::decode<QualificationReadbackArtifact>(*readbackBytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(QualificationJSON::encodeArtifact(*decoded).value_or(""), *readbackBytes);

    // A response that contradicts the readback does not suppress the evidence. The record is still
    // made, with `verified` false.
    auto failing = readOnly();
    failing.responseData = "maybe";
    ASSERT_TRUE(failing.readbackEvidence());
    EXPECT_FALSE(failing.readbackEvidence()->verified);

    // An absent error flag leaves the response artefact without a required value, so there is
    // neither an artefact nor a digest. Readback evidence depends in the same way on its request
    // ID.
    auto missing = readOnly();
    missing.isError.reset();
    EXPECT_FALSE(missing.responseArtifactJSON());
    EXPECT_FALSE(missing.responseSHA256());
    missing.readbackRequestID.reset();
    EXPECT_FALSE(missing.readbackEvidence());
    auto broken = readOnly();
    // The byte c3 opens a two-byte UTF-8 sequence that never ends, so the text cannot be put into
    // JSON and no digest is given.
    broken.responseData = "\xc3";
    EXPECT_FALSE(broken.responseSHA256());

    const auto m = mutating();
    ASSERT_TRUE(m.restoreEvidence());
    EXPECT_EQ(m.restoreEvidence()->recordSHA256, mutationRestoreRecordDigest(*m.mutationRestore).value_or(""));
    // Compares evidence from two separately built results, so the digest must depend on the
    // record's content and not on the object that holds it.
    EXPECT_EQ(m.restoreEvidence(), mutating().restoreEvidence());
    // SHA-256 gives 32 bytes, which is 64 characters in hexadecimal.
    EXPECT_EQ(m.restoreEvidence()->recordSHA256.size(), 64u);
}

// ---- Run-level checks ----

QualificationHealth health() {
    // Describes a running desktop edition with both editions installed. The active variant, its
    // bundle ID and the running flag of its entry in the list agree with one another, and the
    // tests below break that agreement in one place at a time.
    return {true, "12.0.1", "com.apple.logic10", "desktop", "en-US", true,
            {{LogicVariant::desktop, "com.apple.logic10", true, true},
             {LogicVariant::creatorStudio, "com.apple.logic-creator", true, false}}};
}

// Assembles a run that passes each run-level check, for the tests to spoil.
QualificationDriveResult run() {
    QualificationDriveResult d;
    d.handshake = QualificationHandshake{"2025-11-25", "corvane", "1.0"};
    d.health = health();
    OperationCatalogSnapshot catalog;
    catalog.operationCount = 2;
    // Three counts must agree: the one the catalogue states, the length of its list and the number
    // the run expected. All are 2 here, and default entries are enough because the check looks at
    // how many there are.
    catalog.operations.resize(2);
    d.catalog = catalog;
    d.expectedOperationCount = 2;
    // The detail lists three phases, and the matching entry in the trace list states a count of 3.
    // The last phase must be `result.emitted`; the middle one may be any name.
    d.traceDetail = QualificationTraceDetail{"crvqx_1", "system.saga_execute", {"request.received", "x", "result.emitted"}};
    // The first entry has the same operation but nine phases. It shows that another trace in the
    // list with a different count does not upset the check.
    d.traceList = QualificationTraceList{{{"crvqx_0", "system.saga_execute", 9, std::nullopt},
                                          {"crvqx_1", "system.saga_execute", 3, std::nullopt}}};
    // The two health values differ on purpose while the two catalogue values are equal, because
    // the check demands an unchanged catalogue only.
    d.negative = QualificationNegativeResult{true, "C", "invalid_params", false, "h1", "h2", "c", "c"};
    return d;
}

TEST(QualificationRunLevelChecks, EachCheckAndItsBreaks) {
    // The unchanged run has to pass first. Otherwise the failures expected below could come from
    // the fixture and not from the change.
    EXPECT_TRUE(run().protocolChecksPass());
    struct Case {
        const char* name;
        std::function<void(QualificationDriveResult&)> change;
        // A pointer to the member function that the change is meant to break, so that a row checks
        // its own target as well as the overall result.
        bool (QualificationDriveResult::*check)() const;
    };
    using D = QualificationDriveResult;
    const Case cases[] = {
        {"no health", [](D& d) { d.health.reset(); }, &D::healthOK},
        {"version unknown", [](D& d) { d.health->logicProVersion = "unknown"; }, &D::healthOK},
        {"not running", [](D& d) { d.health->logicProRunning = false; }, &D::healthOK},
        {"metadata unresolved", [](D& d) { d.health->processMetadataResolved = false; }, &D::healthOK},
        {"locale de-DE", [](D& d) { d.health->logicProUILocale = "de-DE"; }, &D::healthOK},
        {"active edition not listed running", [](D& d) { d.health->variants[0].running = false; }, &D::healthOK},
        {"count disagrees with the request", [](D& d) { d.expectedOperationCount = 3; }, &D::catalogCountMatch},
        {"count disagrees with the list", [](D& d) { d.catalog->operations.pop_back(); }, &D::catalogCountMatch},
        {"no catalogue", [](D& d) { d.catalog.reset(); }, &D::catalogCountMatch},
        {"trace under another operation only",
         [](D& d) { d.traceList->traces[1].operationID = "system.health"; }, &D::traceOK},
        {"one phase more", [](D& d) { d.traceList->traces[1].phaseCount = 4; }, &D::traceOK},
        {"one phase fewer", [](D& d) { d.traceList->traces[1].phaseCount = 2; }, &D::traceOK},
        {"last phase", [](D& d) { d.traceDetail->phases.back() = "x"; }, &D::traceOK},
        {"detail of another operation", [](D& d) { d.traceDetail->operationID = "system.health"; }, &D::traceOK},
        {"no trace list", [](D& d) { d.traceList.reset(); }, &D::traceOK},
        {"negative accepted", [](D& d) { d.negative->toolIsError = false; }, &D::negativeFailclosed},
        {"negative wrote", [](D& d) { d.negative->writeAttempted = true; }, &D::negativeFailclosed},
        {"negative other error", [](D& d) { d.negative->error = "consent_required"; }, &D::negativeFailclosed},
        {"catalogue changed", [](D& d) { d.negative->catalogAfter = "c2"; }, &D::negativeFailclosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = run();
        c.change(d);
        // The parentheses around `d.*c.check` are required, since a function call binds more
        // tightly than `.*`.
        EXPECT_FALSE((d.*c.check)());
        // One broken check is enough to sink the whole run, so each row must also bring down the
        // combined answer.
        EXPECT_FALSE(d.protocolChecksPass());
    }
    // The handshake has no row in the table, as it is judged by its own `isComplete()`. An empty
    // server version and an absent handshake both stop the run from passing.
    auto incomplete = run();
    incomplete.handshake->serverVersion.clear();
    EXPECT_FALSE(incomplete.handshake->isComplete());
    EXPECT_FALSE(incomplete.protocolChecksPass());
    incomplete.handshake.reset();
    EXPECT_FALSE(incomplete.protocolChecksPass());
    // The health bytes before and after are not compared.
    EXPECT_NE(run().negative->healthBefore, run().negative->healthAfter);
    EXPECT_TRUE(run().negativeFailclosed());
}

// An observation is given only when variant, bundle ID, locale and variant list fit together. The
// reported variant name is looser: it is available even when the observation is not.
TEST(QualificationRunLevelChecks, EditionAndAvailability) {
    auto desktop = health();
    auto observation = desktop.availabilityObservation();
    ASSERT_TRUE(observation);
    EXPECT_EQ(*observation, (QualificationAvailabilityObservation{"com.apple.logic10", LogicVariant::desktop,
                                                                  QualificationLocale::enUS, desktop.variants}));
    // Moving to the other edition takes the variant name, the bundle ID and the running flag of
    // the second entry. The locale is changed as well to show that ko-KR is accepted.
    auto creator = health();
    creator.logicProVariant = "creator_studio";
    creator.logicProBundleID = "com.apple.logic-creator";
    creator.logicProUILocale = "ko-KR";
    creator.variants[1].running = true;
    creator.variants[1].installed = false; // not consulted
    ASSERT_TRUE(creator.availabilityObservation());
    EXPECT_EQ(creator.availabilityObservation()->activeVariant, LogicVariant::creatorStudio);
    EXPECT_EQ(creator.availabilityObservation()->logicUILocale, QualificationLocale::koKR);
    QualificationDriveResult d = run();
    d.health = creator;
    // The health reply says `creator_studio`, while the run reports the shorter `creator`.
    EXPECT_EQ(d.observedVariant(), "creator");
    // A name that is not recognised is passed through as it stands, yet gives no observation. With
    // no health at all the reported name is `unknown`.
    d.health->logicProVariant = "beta";
    EXPECT_EQ(d.observedVariant(), "beta");
    EXPECT_FALSE(d.health->availabilityObservation());
    d.health.reset();
    EXPECT_EQ(d.observedVariant(), "unknown");

    // The bundle ID exists in the variant list but belongs to the other edition, so it contradicts
    // the variant name and no observation is given.
    auto otherBundle = health();
    otherBundle.logicProBundleID = "com.apple.logic-creator";
    EXPECT_FALSE(otherBundle.availabilityObservation());
    auto locale = health();
    // An English locale is not enough in itself: en-US is accepted and en-GB is not.
    locale.logicProUILocale = "en-GB";
    EXPECT_FALSE(locale.availabilityObservation());
}

} // namespace
} // namespace corvane::test::case_evaluation
