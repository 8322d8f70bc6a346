// The `--qualify` run over fake drives: set-up and its refusals, the observed axis check, the
// operation and axis cases, the transcripts, the adopted external cases, the atlas step and the
// sealed bundle. The executable is a small file; the drive answers what each test gives it.

#include "QualifyRunSupport.hpp"

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Atlas/AtlasEvidenceCase.hpp"
#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationCaseManifest.hpp"
#include "Corvane/Qualification/Model/QualificationWaiver.hpp"
#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Platform/Files/UserDirectories.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvane::test::qualify_run {
namespace {

using json = nlohmann::json;
using corvane::testing::TempDirectory;
namespace fs = std::filesystem;
using S = QualificationStatus;
using K = QualificationVerificationKind;
using Code = QualificationDeferralCode;

// Compared word for word with both the deferral detail and the case reason, so a change to the
// runner's wording must be made here too.
constexpr const char* notRunDetail = "live mutation was not run: --mutate-open-project was not supplied";
// These bytes are never executed, because the drive is a fake. What counts is their SHA-256, which
// the tests expect as the binary digest in the drive request, the attestation and the manifest
// entries.
const std::string executableBytes = "a small stand-in for the server executable";

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
// Makes the missing parent directories first, so tests can write straight into a bundle that does
// not exist yet or has just been removed.
void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string lowercased(std::string text) {
    // The cast to unsigned char is needed because std::tolower has undefined behaviour for
    // negative values, which a plain char can hold.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

OperationSpec row(std::string_view raw) {
    for (const auto& spec : OperationRegistry::specs())
        if (rawValue(spec.id) == raw) return spec;
    // ADD_FAILURE is used because the fatal assertions need a function that returns void. A
    // misspelt name therefore fails the test but still hands back a default row.
    ADD_FAILURE() << "no row " << raw;
    return {};
}

// The health read as the child reports it, and the same read as a payload text.
QualificationHealth health(std::string variant = "desktop", std::string locale = "en-US") {
    // The defaults match what options() leaves in place, desktop and en-US. The arguments change
    // just the observed edition and locale; the two edition entries stay the same, with desktop
    // shown as the running one.
    return {true, "12.0.1", "com.apple.logic10", std::move(variant), std::move(locale), true,
            {{LogicVariant::desktop, "com.apple.logic10", true, true},
             {LogicVariant::creatorStudio, "com.apple.logic-creator", true, false}}};
}
// healthyDrive uses this text for both health reads around the negative probe. As the two are
// equal, the records report a stable health read.
const std::string healthPayload =
    R"({"logic_pro_bundle_id":"com.apple.logic10","logic_pro_running":true,"logic_pro_ui_locale":"en-US",)"
    R"("logic_pro_variant":"desktop","logic_pro_variants":[{"bundle_id":"com.apple.logic10","installed":true,"running":true,)"
    R"("variant":"desktop"},{"bundle_id":"com.apple.logic-creator","installed":true,"running":false,"variant":"creator_studio"}],)"
    R"("process_metadata_resolved":true})";

const std::string liveInfo = R"({"source":"ax_live","cache_age_sec":1,"data":{"sources":["A"]}})";
const std::string liveTracks = R"({"source":"ax_live","cache_age_sec":1,"data":[{"track_ref":"t1","name":"Bass"}]})";
// The same track_ref as liveTracks with another name: it stands for the project between the write
// and the restore in the record built by renameResult().
const std::string renamedTracks =
    R"({"source":"ax_live","cache_age_sec":1,"data":[{"track_ref":"t1","name":"qualification_phase_b_probe"}]})";

// project.is_running answered and read back: passes.
QualificationOperationResult readOnlyResult() {
    QualificationOperationResult r;
    r.operationID = "project.is_running";
    r.tool = "logic_project";
    r.command = "is_running";
    r.mutability = Mutability::readOnly;
    // The call and its readback have separate request ids, 10 and operation-readback-11, so the
    // readback is a request of its own and not an echo of the answer.
    r.requestID = "10";
    r.responseData = "true";
    r.isError = false;
    r.readbackSource = "logic://project/info";
    r.readbackRequestID = "operation-readback-11";
    r.readbackData = liveInfo;
    r.verification = VerificationPolicy::readbackRequired;
    return r;
}

// tracks.rename refused without a write, with a write-and-restore record: passes as a write cycle.
QualificationOperationResult renameResult() {
    QualificationOperationResult r;
    r.operationID = "tracks.rename";
    r.tool = "logic_tracks";
    r.command = "rename";
    r.mutability = Mutability::mutating;
    r.requestID = "8";
    // The typed fields below repeat what this payload says: state C, invalid_params, no write
    // attempted. Change them together, since the case record is built from one result and has to
    // agree with itself.
    r.responseData = R"({"state":"C","error":"invalid_params","write_attempted":false})";
    r.isError = true;
    r.state = "C";
    r.error = "invalid_params";
    r.writeAttempted = false;
    r.readbackSource = "logic://tracks";
    r.readbackRequestID = "operation-readback-12";
    r.readbackData = liveTracks;
    r.verification = VerificationPolicy::readbackRequired;
    // The steps in order: the tracks before, the answer to the write, the renamed tracks, the
    // answer to the restore, the tracks after. The first and last lists are equal, which is what
    // shows the project was put back.
    r.mutationRestore = QualificationMutationRestoreRecord{"tracks.rename", liveTracks, R"({"state":"A","verified":true})",
                                                           renamedTracks, R"({"state":"A","verified":true})", liveTracks,
                                                           std::nullopt, std::nullopt};
    return r;
}

std::vector<QualificationWireFrame> frames() {
    using D = QualificationWireFrame::Direction;
    // The response carries a generated track reference on purpose: the raw transcript is expected
    // to hold it as trk_<NORM:0>, so these frames also exercise the normalising step.
    return {{0, D::request, "handshake", R"({"id":1,"jsonrpc":"2.0","method":"initialize"})"},
            {1, D::response, "handshake", R"({"id":1,"jsonrpc":"2.0","result":{"ref":"trk_0A1B2C3D-0000-4000-8000-000000000001"}})"}};
}

// A drive that passed every live check and answered what it was asked.
QualificationDriveResult healthyDrive(const QualificationDriveRequest& request) {
    QualificationDriveResult d;
    d.handshake = QualificationHandshake{"2025-11-25", "corvane", "3.18.0"};
    d.health = health();
    OperationCatalogSnapshot catalog;
    // The catalogue is sized from the request, so the count agrees whatever rows a test puts in
    // specs. With three rows it reports 3 and holds three default entries.
    catalog.operationCount = request.expectedOperationCount;
    catalog.operations.resize(static_cast<std::size_t>(request.expectedOperationCount));
    d.catalog = catalog;
    d.expectedOperationCount = request.expectedOperationCount;
    // The trace belongs to system.saga_execute alone. Its three events match the count 3 in the
    // trace list below, and cases of other operations are expected to have an empty trace id.
    d.traceDetail = QualificationTraceDetail{"crvqx_1", "system.saga_execute", {"request.received", "x", "result.emitted"}};
    d.traceList = QualificationTraceList{{{"crvqx_1", "system.saga_execute", 3, std::nullopt}}};
    // A refused call with the health payload and the catalogue marker "c" read before and after
    // it. The equal pairs make both reads stable; a test that needs the probe to be absent resets
    // this field.
    d.negative = QualificationNegativeResult{true, "C", "invalid_params", false, healthPayload, healthPayload, "c", "c"};
    d.observedLocale = "en-US";
    // Answers are given only for rows that were asked for, and just two rows have one. A request
    // for mixer.set_volume or system.saga_execute therefore comes back with no result, which is
    // how tests get an unanswered operation.
    for (const auto& spec : request.operations) {
        if (spec.id == OperationID::projectIsRunning) d.operationResults["project.is_running"] = readOnlyResult();
        if (spec.id == OperationID::tracksRename) {
            d.operationResults["tracks.rename"] = renameResult();
            // The record is stored twice, in the operation's result and in the drive's own list.
            // The list is what the compensation file is compared with, the result is what the
            // case's restore digest comes from.
            d.mutationRestoreRecords.push_back(*renameResult().mutationRestore);
        }
    }
    d.wireFrames = frames();
    return d;
}

// A temporary bundle, a small executable and a runtime whose drive and clock are the test's.
class QualifyRun : public ::testing::Test {
  protected:
    // Must stay the first member: the two paths below are built from it while the fixture is being
    // constructed.
    TempDirectory home;
    fs::path executable = home.path() / "bin" / "Corvane";
    fs::path bundle = home.path() / "q";
    // Deliberately readable as out of id order: the first test expects mixer, project, tracks, so
    // the sorting is done by the runner. The set holds one read-only row and mutating ones.
    std::vector<OperationSpec> specs = {row("tracks.rename"), row("project.is_running"), row("mixer.set_volume")};
    // GIT_COMMIT has the full 40 characters the run insists on. The two key variables must not
    // reach the drive, while KEEP shows that unrelated variables do.
    std::map<std::string, std::string> environment = {{"GIT_COMMIT", commit40},
                                                      {"CORVANE_QUALIFICATION_SIGNING_KEY", "secret"},
                                                      {"CORVANE_QUALIFICATION_TRUSTED_PUBLIC_KEY", "trusted"},
                                                      {"KEEP", "1"}};
    // Anything in these lists is reported by the runtime as a problem with the whole table: the
    // first clears registrySpecFound and the second handlerBound in the case records.
    std::vector<std::string> registryProblems;
    std::vector<std::string> handlerProblems;
    std::function<std::expected<QualificationDriveResult, QualificationError>(const QualificationDriveRequest&)> drive =
        [](const QualificationDriveRequest& r) { return healthyDrive(r); };
    // Empty until the drive is called, and filled even when the drive then returns an error. The
    // refusal tests reset it to prove that the drive was not reached.
    std::optional<QualificationDriveRequest> driven;
    std::vector<fs::path> evidenceReads;
    int atlasCalls = 0;
    AtlasQualification::CaptureResult atlas;
    // Moves on by one at each reading, so the first reading gives 1,700,000,010 seconds and the
    // second 1,700,000,020. It belongs to the fixture, so a second run in the same test carries on
    // from there.
    int clock = 0;

    std::optional<std::string> savedRuntimeDirectory;

    // Snapshots are made in a runtime directory of this test's own, so that the ones left behind are
    // this run's and no other process's.
    void SetUp() override {
        writeBytes(executable, executableBytes);
        const auto runtimeDirectory = home.path() / "run";
        fs::create_directories(runtimeDirectory);
        fs::permissions(runtimeDirectory, fs::perms::owner_all, fs::perm_options::replace);
        // The old value is kept before it is overwritten. An unset variable leaves the optional
        // empty, and TearDown then removes the variable instead of setting it to an empty text.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) savedRuntimeDirectory = old;
        ::setenv("XDG_RUNTIME_DIR", runtimeDirectory.c_str(), 1);
    }
    // The environment belongs to the whole test process, so without this a later test would be
    // pointed at a runtime directory inside this test's home.
    void TearDown() override {
        if (savedRuntimeDirectory) ::setenv("XDG_RUNTIME_DIR", savedRuntimeDirectory->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }

    QualificationRunner runner() {
        QualificationRunner::Runtime runtime;
        // Each lambda captures the fixture and reads its members when called, not now. A test may
        // therefore change specs or atlas after building the runner, but the runner must not
        // outlive the fixture.
        runtime.executableURL = [this]() -> std::expected<fs::path, RunnerError> { return executable; };
        runtime.environment = [this] { return environment; };
        runtime.now = [this] { return Date(std::chrono::seconds(1'700'000'000 + 10 * ++clock)); };
        runtime.serverVersion = [] { return std::string("3.18.0"); };
        runtime.specs = [this] { return specs; };
        runtime.registryValidationErrors = [this] { return registryProblems; };
        runtime.handlerValidationErrors = [this] { return handlerProblems; };
        // Every handler exists here, so handlerBound in the records depends on handlerProblems
        // alone.
        runtime.handlerExists = [](std::string_view, std::string_view) { return true; };
        runtime.beforeEvidenceRead = [this](const fs::path& path) { evidenceReads.push_back(path); };
        runtime.drive = [this](const QualificationDriveRequest& request) {
            // Stored before the call, so a test can inspect the request whatever the drive
            // answers.
            driven = request;
            return drive(request);
        };
        runtime.atlasPairs = [this] {
            ++atlasCalls;
            return atlas;
        };
        return QualificationRunner(std::move(runtime));
    }

    QualifyOptions options() {
        QualifyOptions o;
        // The bundle is the directory that holds this file; the tests find the manifests,
        // transcripts and evidence directory next to it. Mutation, atlas, waivers and external
        // cases are left for each test to switch on.
        o.outputURL = bundle / "a.json";
        o.releaseVersion = "3.18.0";
        return o;
    }

    std::expected<ReleaseQualificationAttestation, QualificationError> qualify(const QualifyOptions& o) {
        return runner().qualify(o);
    }
    ReleaseQualificationAttestation qualified(const QualifyOptions& o) {
        auto a = qualify(o);
        // The streamed text is evaluated only when the expectation fails, so error() is not
        // touched on a successful result. On failure the caller gets an empty attestation and
        // carries on.
        EXPECT_TRUE(a) << a.error().description();
        return a ? *a : ReleaseQualificationAttestation{};
    }

    static const QualificationCase& caseOf(const ReleaseQualificationAttestation& a, const std::string& id) {
        for (const auto& c : a.cases)
            if (c.id == id) return c;
        ADD_FAILURE() << "no case " << id;
        // Static, so that the reference returned for a missing id stays valid. A found case is a
        // reference into the attestation, which therefore has to be a named object and not a
        // temporary.
        static const QualificationCase none;
        return none;
    }
    CaseEvidence evidenceOf(const QualificationCase& c) {
        // The first listed file is the case's own record; a response and a readback, where
        // present, follow at positions 1 and 2. An empty list makes at() throw, which GoogleTest
        // reports as a failure.
        auto e = QualificationJSON::decode<CaseEvidence>(fileBytes(bundle / c.evidenceFiles.at(0)));
        EXPECT_TRUE(e) << c.id;
        return e ? *e : CaseEvidence{};
    }
    EvidenceManifest manifest() {
        auto m = EvidenceManifest::decode(fileBytes(bundle / "evidence-manifest.json"));
        EXPECT_TRUE(m);
        return m ? *m : EvidenceManifest{};
    }
    std::vector<std::string> snapshotsLeft() {
        std::vector<std::string> names;
        auto temporary = platform::UserDirectories().privateTemporary();
        // Confirms that the runtime directory from SetUp is in effect. If the temporary directory
        // lay elsewhere, the listing could include snapshots of other processes and the before and
        // after comparisons would mean nothing.
        EXPECT_TRUE(temporary && temporary->string().starts_with(home.path().string()));
        if (!temporary) return names;
        for (const auto& entry : fs::directory_iterator(*temporary))
            if (entry.path().filename().string().starts_with("qualification-executable-snapshot-"))
                names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to make two listings
        // comparable with a plain equality.
        std::ranges::sort(names);
        return names;
    }
};

constexpr const char* ownAxis = "desktop/en-US/core/cold/empty";
constexpr const char* koreanAxis = "desktop/ko-KR/core/cold/empty";

TEST_F(QualifyRun, AReadOnlyRunSealsTheWholeBundle) {
    const auto before = snapshotsLeft();
    const auto a = qualified(options());

    // The drive: read-only rows only, the whole table counted, the snapshot's digest, no signing keys.
    ASSERT_TRUE(driven);
    std::vector<std::string> drivenIDs;
    for (const auto& spec : driven->operations) drivenIDs.emplace_back(rawValue(spec.id));
    // Secures the premise of the next check: mixer.set_volume is absent from the drive because it
    // writes, not because it was lost. If the table made it read-only, this line would stop the
    // test first.
    ASSERT_EQ(row("mixer.set_volume").mutability, Mutability::mutating);
    EXPECT_EQ(drivenIDs, (std::vector<std::string>{"project.is_running"}));
    // The count covers the whole table even though one row is driven: three rows in specs, one
    // read-only, so expected 3 and asked 1. The drive compares the catalogue with the full number.
    EXPECT_EQ(driven->expectedOperationCount, 3);
    const std::string binary = sha256Hex(executableBytes);
    EXPECT_EQ(driven->expectedExecutableSHA256, binary);
    // The snapshot keeps the executable's file name although it lies in another directory, and the
    // digest above ties it to the original bytes.
    EXPECT_EQ(driven->executableURL.filename(), "Corvane");
    EXPECT_FALSE(fs::exists(driven->executableURL)) << "the snapshot is gone after the run";
    EXPECT_EQ(driven->environment, (std::map<std::string, std::string>{{"GIT_COMMIT", commit40}, {"KEEP", "1"}}));
    EXPECT_EQ(snapshotsLeft(), before);

    // Cases: the operations in id order, then the two axes.
    std::vector<std::string> ids;
    for (const auto& c : a.cases) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"in-process/mixer.set_volume", "in-process/project.is_running",
                                             "in-process/tracks.rename", ownAxis, koreanAxis}));
    const auto& rename = caseOf(a, "in-process/tracks.rename");
    // Without --mutate-open-project a writing row is deferred, not failed. It was not asked for,
    // so it has no response or readback and its record is its only evidence file.
    EXPECT_EQ(rename.status, S::notQualified);
    EXPECT_EQ(rename.deferral, (QualificationDeferral{Code::liveMutationNotRun, notRunDetail}));
    EXPECT_EQ(rename.reason, notRunDetail);
    EXPECT_EQ(rename.verificationKind, K::typedDeferral);
    EXPECT_EQ(rename.evidenceFiles, (std::vector<std::string>{"evidence/operation-tracks.rename.json"}));
    const auto& running = caseOf(a, "in-process/project.is_running");
    EXPECT_EQ(running.status, S::passed);
    EXPECT_EQ(running.traceID, "");
    EXPECT_EQ(running.evidenceFiles,
              (std::vector<std::string>{"evidence/operation-project.is_running.json",
                                        "evidence/operation-project.is_running-response.json",
                                        "evidence/operation-project.is_running-readback.json"}));
    EXPECT_FALSE(running.reason);
    EXPECT_EQ(caseOf(a, "in-process/mixer.set_volume").traceID, "");

    const auto& own = caseOf(a, ownAxis);
    // Fails although nothing went wrong in the drive: just one of the three rows has a result. The
    // wording differs from "live protocol checks failed", which is kept for a fault in the live
    // checks themselves.
    EXPECT_EQ(own.status, S::failed);
    EXPECT_EQ(own.reason, "one or more operation-specific protocol checks failed");
    EXPECT_EQ(own.verificationKind, K::typedDeferral);
    EXPECT_FALSE(own.deferral);
    ASSERT_TRUE(own.readback);
    EXPECT_FALSE(own.readback->verified);
    // The order counts: record, health file, then the three transcripts. The transcripts are
    // listed under this axis because it is the one the run observed.
    EXPECT_EQ(own.evidenceFiles,
              (std::vector<std::string>{"evidence/axis-desktop-en-US-core-cold-empty.json",
                                        "evidence/axis-desktop-en-US-core-cold-empty-health.json", "raw-transcript.json",
                                        "public-transcript.json", "mutation-restore-compensation.json"}));
    const auto& korean = caseOf(a, koreanAxis);
    EXPECT_EQ(korean.status, S::notQualified);
    EXPECT_EQ(korean.reason, "required axis unavailable: different observed Logic variant or UI locale");
    EXPECT_EQ(korean.deferral, (QualificationDeferral{Code::operationUnavailable, *korean.reason}));
    // Only the locale differs from the observed desktop and en-US, so the reason names the locale
    // alone. The edition test further down covers the other two reasons.
    EXPECT_EQ(korean.availabilityReason, QualificationAvailabilityReason::differentLogicUILocale);
    EXPECT_EQ(korean.evidenceFiles.size(), 2u);

    // The attestation as written is the one answered; counts, provenance, no signature.
    auto stored = QualificationJSON::decode<ReleaseQualificationAttestation>(fileBytes(bundle / "a.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, a);
    EXPECT_EQ(a.total, 5);
    // The total is fixed by the table, three operations and two axes. The failed count is worked
    // out from the cases, so this checks that the summary agrees with its own list.
    EXPECT_EQ(a.failed, static_cast<std::int64_t>(std::ranges::count(a.cases, S::failed, &QualificationCase::status)));
    EXPECT_FALSE(a.provenanceSignature);
    ASSERT_TRUE(a.provenance);
    // The run id is compared with its own lower-case form and has 36 characters, the length of a
    // UUID written with hyphens.
    EXPECT_EQ(a.provenance->runID, lowercased(a.provenance->runID));
    EXPECT_EQ(a.provenance->runID.size(), 36u);
    EXPECT_EQ(a.provenance->logicVersion, "12.0.1");
    EXPECT_EQ(a.logicVersion, "12.0.1");
    EXPECT_EQ(a.commitSHA, commit40);
    EXPECT_EQ(a.binarySHA256, binary);
    // started before the drive; completed after the manifests, from the second reading of the clock
    EXPECT_EQ(a.startedAt, qualificationInstant(Date(std::chrono::seconds(1'700'000'010))));
    EXPECT_EQ(a.completedAt, qualificationInstant(Date(std::chrono::seconds(1'700'000'020))));
    // The digest is taken from the manifest file as stored, so the attestation seals the manifest
    // and the manifest in turn seals the evidence files, the case manifest and the waivers.
    EXPECT_EQ(a.evidenceManifestSHA256, sha256Hex(fileBytes(bundle / "evidence-manifest.json")));
    EXPECT_EQ(a.provenance->evidenceManifestSHA256, a.evidenceManifestSHA256);

    // The manifest: every file by its digest, sorted by path, never the manifests or the attestation.
    const auto m = manifest();
    EXPECT_EQ(m.caseManifestSHA256, sha256Hex(fileBytes(bundle / "case-manifest.json")));
    // A run without waivers still has a waiver digest: that of the encoded empty list.
    EXPECT_EQ(m.waiversSHA256, sha256Hex(*QualificationRunner::encodeWaivers({})));
    std::vector<std::string> paths;
    for (const auto& e : m.files) {
        paths.push_back(e.path);
        EXPECT_EQ(e.sha256, sha256Hex(fileBytes(bundle / e.path))) << e.path;
        EXPECT_EQ(e.binarySHA256, binary);
    }
    EXPECT_TRUE(std::ranges::is_sorted(paths));
    // Three operation records, one response, one readback, a record and a health file for each of
    // two axes, and three transcripts: 3 + 1 + 1 + 4 + 3 = 12 files.
    EXPECT_EQ(paths.size(), 3u + 1u + 1u + 2u * 2u + 3u);
    for (const char* sealed : {"case-manifest.json", "evidence-manifest.json", "a.json"})
        EXPECT_EQ(std::ranges::count(paths, sealed), 0) << sealed;
    // The transcripts belong to the own axis although they lie at the top.
    for (const auto& e : m.files)
        if (!e.path.starts_with("evidence/")) {
            EXPECT_EQ(e.caseID, ownAxis) << e.path;
        }

    auto caseManifest = QualificationJSON::decode<QualificationCaseManifest>(fileBytes(bundle / "case-manifest.json"));
    ASSERT_TRUE(caseManifest);
    EXPECT_EQ(caseManifest->cases, a.cases);
}

TEST_F(QualifyRun, EveryOperationRecordCarriesTheDriveAndTheResult) {
    // With this row the table has four operations, and mutation is switched on, so all four are
    // asked for. The drive answers two of them, which gives passed and unanswered cases in a
    // single run.
    specs.push_back(row("system.saga_execute"));
    auto o = options();
    o.mutateOpenProject = true;
    const auto a = qualified(o);
    const auto& rename = caseOf(a, "in-process/tracks.rename");
    EXPECT_EQ(rename.status, S::passed);
    EXPECT_EQ(rename.verificationKind, K::verifiedWriteCycle);
    const auto record = evidenceOf(rename);
    // Two separate questions: whether the record describes this very case, and whether its
    // contents support the status it claims. A record can meet the first and still fail the
    // second.
    EXPECT_TRUE(CaseEvidence::bindsToCase(record, rename));
    EXPECT_TRUE(CaseEvidence::isCreditable(record));
    ASSERT_TRUE(rename.restore);
    EXPECT_EQ(record.mutationRestoreRecordSHA256, rename.restore->recordSHA256);
    // The digest is worked out again from the record the drive returned, so the case, its evidence
    // file and the drive's data are shown to agree.
    EXPECT_EQ(rename.restore->recordSHA256, *mutationRestoreRecordDigest(*renameResult().mutationRestore));
    EXPECT_EQ(record.operationResponseSHA256, sha256Hex(fileBytes(bundle / rename.evidenceFiles.at(1))));
    EXPECT_EQ(record.readback->sha256, sha256Hex(fileBytes(bundle / rename.evidenceFiles.at(2))));
    // The two states come from different calls that happen to give the same letter: operationState
    // from the refused rename, negativeState from the run's negative probe.
    EXPECT_EQ(record.operationState, "C");
    EXPECT_EQ(record.negativeState, "C");
    EXPECT_TRUE(record.healthReadStable);
    // traceOK is true although no trace was started: an operation outside the trace is not held to
    // having one. Only system.saga_execute below has traceStarted and traceCompleted set.
    EXPECT_FALSE(record.traceStarted);
    EXPECT_TRUE(record.traceOK);

    // Only the traced operation carries the trace.
    const auto& saga = caseOf(a, "in-process/system.saga_execute");
    EXPECT_EQ(saga.traceID, "crvqx_1");
    const auto sagaRecord = evidenceOf(saga);
    EXPECT_TRUE(sagaRecord.traceStarted);
    EXPECT_TRUE(sagaRecord.traceCompleted);
    const auto running = evidenceOf(caseOf(a, "in-process/project.is_running"));
    EXPECT_FALSE(running.traceStarted);
    EXPECT_FALSE(running.traceCompleted);
    EXPECT_TRUE(running.traceOK);
    // A read-only row the drive did not answer: failed, with the fixed reason.
    const auto& volume = caseOf(a, "in-process/mixer.set_volume");
    // This row was asked for and healthyDrive has no answer for it. With mutation switched on that
    // is a failure, where the unarmed run would have deferred a writing row. With nothing to
    // store, its record is the single evidence file.
    EXPECT_EQ(volume.status, S::failed);
    EXPECT_EQ(volume.reason, "operation-specific protocol evidence failed");
    EXPECT_EQ(volume.evidenceFiles.size(), 1u);
    EXPECT_FALSE(evidenceOf(volume).operationRequestID);

    // The compensation transcript holds the drive's record unchanged.
    auto compensation = QualificationJSON::decode<MutationRestoreCompensationArtifact>(
        fileBytes(bundle / "mutation-restore-compensation.json"));
    ASSERT_TRUE(compensation);
    EXPECT_EQ(compensation->records, (std::vector{*renameResult().mutationRestore}));
    auto raw = QualificationJSON::decode<RawTranscriptArtifact>(fileBytes(bundle / "raw-transcript.json"));
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->frames.size(), 2u);
    // The generated reference in frame 1 is replaced by a numbered placeholder, starting at 0, so
    // the stored text does not depend on the random part.
    EXPECT_NE(raw->frames[1].payload.find("trk_<NORM:0>"), std::string::npos) << raw->frames[1].payload;
    // The public transcript is judged together with the raw one, so it has to be a proper
    // derivation of that raw file and not just well formed.
    EXPECT_TRUE(QualificationRunner::isValidPublicTranscript(fileBytes(bundle / "public-transcript.json"),
                                                             fileBytes(bundle / "raw-transcript.json")));
}

TEST_F(QualifyRun, TheAxisCasesFollowTheDriveAndTheOperationCases) {
    struct Case {
        const char* name;
        bool mutate;
        std::function<void(QualificationDriveResult&)> change;
        std::vector<OperationSpec> specs;
        S own;
        std::optional<std::string> ownReason;
        S korean;
    };
    // Exactly the two rows healthyDrive can answer. With mixer.set_volume left in, the own axis
    // would fail in each case, and the healthy one could not be told from the others.
    const std::vector<OperationSpec> answerable = {row("tracks.rename"), row("project.is_running")};
    // Each row spoils one thing in a healthy result. A nameless server fails the live checks, a
    // removed result leaves one answer for two rows, and a failure reason from the drive is taken
    // over as the case's reason.
    const Case cases[] = {
        {"healthy", true, [](auto&) {}, answerable, S::passed, std::nullopt, S::notQualified},
        {"a live check failed", true, [](auto& d) { d.handshake->serverName.clear(); }, answerable, S::failed,
         "live protocol checks failed", S::notQualified},
        {"fewer results than rows", true, [](auto& d) { d.operationResults.erase("tracks.rename"); }, answerable, S::failed,
         "one or more operation-specific protocol checks failed", S::notQualified},
        {"a drive failure reason", true, [](auto& d) { d.failureReason = "child stalled"; }, answerable, S::failed,
         "child stalled", S::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        specs = c.specs;
        // Capturing c by reference is fine because the drive is called within this pass of the
        // loop; the next pass installs a new one.
        drive = [&c](const QualificationDriveRequest& r) {
            auto d = healthyDrive(r);
            c.change(d);
            return d;
        };
        auto o = options();
        o.mutateOpenProject = c.mutate;
        const auto a = qualified(o);
        const auto& own = caseOf(a, ownAxis);
        EXPECT_EQ(own.status, c.own);
        EXPECT_EQ(own.reason, c.ownReason);
        EXPECT_EQ(own.verified, c.own == S::passed);
        EXPECT_EQ(own.verificationKind, c.own == S::passed ? K::independentReadback : K::typedDeferral);
        ASSERT_TRUE(own.readback);
        EXPECT_EQ(own.readback->verified, c.own == S::passed);
        // A fault of the own axis leaves the Korean axis not qualified. Only a drive that reports
        // a failure reason makes both fail, since the run as a whole is then in doubt.
        EXPECT_EQ(caseOf(a, koreanAxis).status, c.korean);
        const auto ownRecord = evidenceOf(own);
        EXPECT_TRUE(CaseEvidence::bindsToCase(ownRecord, own));
        // A failed typed deferral is creditable as what it is.
        EXPECT_TRUE(CaseEvidence::isCreditable(ownRecord));
        // The record takes a failureReason only from the drive. With a nameless server the own
        // case has the reason "live protocol checks failed", yet the record's field is empty; with
        // "child stalled" both hold that text.
        EXPECT_EQ(ownRecord.failureReason, c.own == S::failed && c.korean == S::failed ? c.ownReason : std::nullopt);
    }
}

TEST_F(QualifyRun, WithoutANegativeProbeNoAxisHasAHealthFile) {
    drive = [](const QualificationDriveRequest& r) {
        auto d = healthyDrive(r);
        // The health payloads travel inside the probe's result. Without it there is nothing to
        // write to a health file, no readback to point at, and the stability flags in both axis
        // records fall to false.
        d.negative.reset();
        return d;
    };
    const auto a = qualified(options());
    const std::pair<const char*, const char*> axes[] = {{ownAxis, "evidence/axis-desktop-en-US-core-cold-empty-health.json"},
                                                        {koreanAxis, "evidence/axis-desktop-ko-KR-core-cold-empty-health.json"}};
    for (const auto& [id, healthFile] : axes) {
        const auto& c = caseOf(a, id);
        EXPECT_FALSE(c.readback);
        EXPECT_FALSE(fs::exists(bundle / healthFile));
        const auto record = evidenceOf(c);
        EXPECT_FALSE(record.healthReadStable);
        EXPECT_FALSE(record.catalogReadStable);
        EXPECT_FALSE(record.negativeState);
    }
}

TEST_F(QualifyRun, TheCreatorEditionHasNoOwnAxisAndNoTranscripts) {
    drive = [](const QualificationDriveRequest& r) {
        auto d = healthyDrive(r);
        d.health = health("creator_studio");
        return d;
    };
    auto o = options();
    // The requested and the observed edition must agree or the run is refused, so both are set to
    // the creator edition. Both required axes are desktop ones, which leaves the run without an
    // axis of its own.
    o.variant = LogicVariant::creatorStudio;
    const auto a = qualified(o);
    EXPECT_EQ(caseOf(a, ownAxis).status, S::notQualified);
    // The observed locale is still en-US. Against the en-US axis only the edition differs; against
    // the Korean axis both edition and locale do.
    EXPECT_EQ(caseOf(a, ownAxis).availabilityReason, QualificationAvailabilityReason::differentLogicVariant);
    EXPECT_EQ(caseOf(a, koreanAxis).availabilityReason, QualificationAvailabilityReason::differentLogicVariantAndUILocale);
    // The transcripts are filed under the own axis, so with no such axis none of the three is
    // written, although the drive did return frames.
    EXPECT_FALSE(fs::exists(bundle / "raw-transcript.json"));
    EXPECT_FALSE(fs::exists(bundle / "public-transcript.json"));
    EXPECT_FALSE(fs::exists(bundle / "mutation-restore-compensation.json"));
    EXPECT_EQ(a.logicVariant, LogicVariant::creatorStudio);
}

TEST_F(QualifyRun, WaiversExcuseNotQualifiedCasesOnly) {
    const auto waiversFile = home.path() / "w.json";
    auto waiver = [](std::string caseID, std::string capability) {
        return QualificationWaiver{std::move(caseID), "known-limitation", "#42", "not proved here", std::move(capability),
                                   false, "3.19.0", true};
    };
    // One waiver for each situation: a deferred operation, an operation that passes anyway, and an
    // unobserved axis. mixer.set_volume gets none and is not counted as waived.
    const std::vector<QualificationWaiver> waivers = {
        waiver("in-process/tracks.rename", QualificationCase::capabilityForOperation("tracks.rename")),
        waiver("in-process/project.is_running", QualificationCase::capabilityForOperation("project.is_running")),
        waiver(koreanAxis, "ADR-001-a host-axis availability"),
    };
    writeBytes(waiversFile, *QualificationRunner::encodeWaivers(waivers));
    auto o = options();
    o.waiversURL = waiversFile;
    const auto a = qualified(o);
    const auto& rename = caseOf(a, "in-process/tracks.rename");
    EXPECT_EQ(rename.status, S::waived);
    // Waiving changes the status alone. The deferral and the reason still say why the operation
    // was not proven.
    EXPECT_EQ(rename.deferral, (QualificationDeferral{Code::liveMutationNotRun, notRunDetail}));
    EXPECT_EQ(rename.reason, notRunDetail);
    EXPECT_EQ(rename.verificationKind, K::typedDeferral);
    // A waiver for a passed case is accepted but does not lower its status, so this run needs no
    // trimming of the list; the attestation still carries all three waivers.
    EXPECT_EQ(caseOf(a, "in-process/project.is_running").status, S::passed);
    const auto& korean = caseOf(a, koreanAxis);
    EXPECT_EQ(korean.status, S::waived);
    // Unlike an operation case, a waived axis gets a new deferral text that names the waiver. The
    // availability reason is kept, so what was missing can still be read from the case.
    EXPECT_EQ(korean.deferral,
              (QualificationDeferral{Code::operationUnavailable, "required axis covered by a governed per-axis waiver"}));
    EXPECT_EQ(korean.availabilityReason, QualificationAvailabilityReason::differentLogicUILocale);
    EXPECT_EQ(a.waivers, waivers);
    EXPECT_EQ(manifest().waiversSHA256, sha256Hex(*QualificationRunner::encodeWaivers(waivers)));
    EXPECT_EQ(a.waived, 2);
}

TEST_F(QualifyRun, RepeatedRowsAndRegistryProblemsLeaveRowsUnfound) {
    struct Case {
        const char* name;
        std::vector<OperationSpec> specs;
        std::vector<std::string> registry;
        std::vector<std::string> handlers;
        // The two flags are independent: repeated rows or a registry problem clear found, a
        // handler problem clears bound.
        bool found;
        bool bound;
    };
    const Case cases[] = {
        {"clean", {row("project.is_running")}, {}, {}, true, true},
        {"one row twice", {row("project.is_running"), row("project.is_running")}, {}, {}, false, true},
        {"a registry problem", {row("project.is_running")}, {"bad row"}, {}, false, true},
        {"a handler problem", {row("project.is_running")}, {}, {"unbound"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        specs = c.specs;
        registryProblems = c.registry;
        handlerProblems = c.handlers;
        const auto a = qualified(options());
        // Checked on all cases of the run, the two axis cases included: one bad row in the table
        // marks every record, not just the record of that row.
        for (const auto& qualificationCase : a.cases) {
            const auto record = evidenceOf(qualificationCase);
            EXPECT_EQ(record.registrySpecFound, c.found) << qualificationCase.id;
            EXPECT_EQ(record.handlerBound, c.bound) << qualificationCase.id;
        }
    }
}

TEST_F(QualifyRun, SetUpRefusalsComeBeforeAnySnapshot) {
    struct Case {
        const char* name;
        std::function<void(QualifyOptions&, std::map<std::string, std::string>&)> change;
        std::string error;
    };
    // Several names differ from the real ones in letter case, such as Case-Manifest.JSON, and are
    // still refused. On a file system that ignores case they would overwrite a file the run writes
    // itself.
    const Case cases[] = {
        {"a manifest's name as --out", [this](auto& o, auto&) { o.outputURL = bundle / "Case-Manifest.JSON"; },
         "Invalid value for --out: " + (bundle / "Case-Manifest.JSON").string()},
        {"the raw transcript's name as --out", [this](auto& o, auto&) { o.outputURL = bundle / "Raw-Transcript.json"; },
         "Invalid value for --out: " + (bundle / "Raw-Transcript.json").string()},
        {"the public transcript's name as --out", [this](auto& o, auto&) { o.outputURL = bundle / "public-transcript.json"; },
         "Invalid value for --out: " + (bundle / "public-transcript.json").string()},
        {"the compensation file's name as --out",
         [this](auto& o, auto&) { o.outputURL = bundle / "mutation-restore-compensation.JSON"; },
         "Invalid value for --out: " + (bundle / "mutation-restore-compensation.JSON").string()},
        {"the evidence directory as --out", [this](auto& o, auto&) { o.outputURL = bundle / "Evidence"; },
         "Invalid value for --out: " + (bundle / "Evidence").string()},
        {"an existing directory as --out",
         [this](auto& o, auto&) {
             // The directory has to exist for this refusal, so the case creates it. The bundle
             // directory exists from then on, which is why the loop looks for the evidence
             // directory instead.
             fs::create_directories(bundle / "earlier.json");
             o.outputURL = bundle / "earlier.json";
         },
         "Invalid value for --out: " + (bundle / "earlier.json").string()},
        {"another release", [](auto& o, auto&) { o.releaseVersion = "3.17.0"; },
         "Release version does not match this binary: expected 3.18.0, got 3.17.0"},
        {"a short commit", [](auto&, auto& e) { e["GIT_COMMIT"] = std::string(39, 'a'); },
         "Qualification provenance commit identity is unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = snapshotsLeft();
        auto o = options();
        // A case may edit the fixture's environment. It is put back right after the run and before
        // the assertions, so the short commit cannot leak into a later case.
        auto saved = environment;
        c.change(o, environment);
        // Cleared in each pass, so an empty value afterwards proves that this run was refused
        // before its drive.
        driven.reset();
        auto a = qualify(o);
        environment = saved;
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().description(), c.error);
        EXPECT_FALSE(driven);
        EXPECT_FALSE(fs::exists(bundle / "evidence"));
        EXPECT_EQ(snapshotsLeft(), before);
    }
}

// A file the bundle's reader could not take back is never written, and the run is not sealed.
TEST_F(QualifyRun, AnEvidenceFileTheReaderCannotTakeEndsTheRunUnsealed) {
    drive = [](const QualificationDriveRequest& r) {
        auto d = healthyDrive(r);
        // A write-and-restore record of a project larger than one evidence file may hold.
        d.mutationRestoreRecords.at(0).preState = R"({"data":")" + std::string(evidenceFileSizeLimit, 'x') + R"("})";
        return d;
    };
    auto o = options();
    o.mutateOpenProject = true;
    const auto a = qualify(o);
    ASSERT_FALSE(a);
    const auto compensation = bundle / "mutation-restore-compensation.json";
    // Only the start and the end of the message are compared. The actual size in the middle
    // depends on how the record is encoded and is left open.
    EXPECT_TRUE(a.error().description().starts_with("Evidence file " + compensation.string() + " would be "))
        << a.error().description();
    EXPECT_TRUE(a.error().description().ends_with(" bytes, more than the 16777216 a bundle's reader takes"))
        << a.error().description();
    // The three transcripts stand or fall together; nothing is sealed.
    for (const char* unwritten : {"raw-transcript.json", "public-transcript.json", "mutation-restore-compensation.json",
                                  "case-manifest.json", "evidence-manifest.json", "a.json"})
        EXPECT_FALSE(fs::exists(bundle / unwritten)) << unwritten;
}

TEST_F(QualifyRun, AReleaseWithALeadingLetterOrUnknownIsKept) {
    // The server reports 3.18.0, so a leading v in either case counts as the same release, and
    // "unknown" is let through. The text is stored as given, not brought to one form.
    for (const std::string version : {"v3.18.0", "V3.18.0", "unknown"}) {
        auto o = options();
        o.releaseVersion = version;
        const auto a = qualified(o);
        EXPECT_EQ(a.serverVersion, version);
        ASSERT_TRUE(a.provenance);
        EXPECT_EQ(a.provenance->releaseVersion, version);
    }
}

TEST_F(QualifyRun, TheObservedEditionAndLocaleMustBeTheRunsAxis) {
    struct Case {
        const char* name;
        std::function<void(QualificationDriveResult&)> change;
        LogicVariant variant;
        std::string error;
    };
    // Each change alters the observation, or the requested edition instead. A missing health read
    // shows up as an unknown edition, and the message calls creator_studio "creator".
    const Case cases[] = {
        {"no health read", [](auto& d) { d.health.reset(); }, LogicVariant::desktop,
         "Logic Pro variant mismatch: expected desktop, observed unknown"},
        {"creator observed", [](auto& d) { d.health = health("creator_studio"); }, LogicVariant::desktop,
         "Logic Pro variant mismatch: expected desktop, observed creator"},
        {"desktop observed", [](auto&) {}, LogicVariant::creatorStudio,
         "Logic Pro variant mismatch: expected creator, observed desktop"},
        // The variant is tested first.
        {"both wrong", [](auto& d) { d.health.reset(); d.observedLocale = "de-DE"; }, LogicVariant::desktop,
         "Logic Pro variant mismatch: expected desktop, observed unknown"},
        {"another locale", [](auto& d) { d.observedLocale = "ko-KR"; }, LogicVariant::desktop,
         "Logic Pro UI locale mismatch: expected en-US, observed ko-KR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive = [&c](const QualificationDriveRequest& r) {
            auto d = healthyDrive(r);
            c.change(d);
            return d;
        };
        const auto before = snapshotsLeft();
        auto o = options();
        o.variant = c.variant;
        auto a = qualify(o);
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().description(), c.error);
        // The evidence directory is made before the drive, so it exists but is empty. The count of
        // 1 on the next line shows it is the bundle's single entry: no transcript or manifest was
        // written for a run on the wrong axis.
        EXPECT_TRUE(fs::is_empty(bundle / "evidence"));
        EXPECT_EQ(std::distance(fs::directory_iterator(bundle), fs::directory_iterator()), 1);
        EXPECT_EQ(snapshotsLeft(), before);
    }
}

TEST_F(QualifyRun, ADriveErrorEndsTheRunAndRemovesTheSnapshot) {
    drive = [](const QualificationDriveRequest&) -> std::expected<QualificationDriveResult, QualificationError> {
        return std::unexpected(QualificationError::other("qualification_transport_timeout"));
    };
    // The snapshot is made before the drive starts, so an error there has something to clean up.
    // Equal listings show that the early return does not leave it behind.
    const auto before = snapshotsLeft();
    auto a = qualify(options());
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().description(), "qualification_transport_timeout");
    EXPECT_EQ(snapshotsLeft(), before);
    EXPECT_FALSE(fs::exists(bundle / "a.json"));
}

TEST_F(QualifyRun, TheDispatchCountsFailedCases) {
    auto r = runner();
    const std::string out = (bundle / "a.json").string();
    // Goes through the command line dispatch instead of calling qualify directly. The bundle is
    // written in full even though the exit status is 1, so the number in the message can be
    // checked against the stored attestation.
    auto result = r.run({"Corvane", "--qualify", "--out", out, "--release-version", "3.18.0"});
    auto a = QualificationJSON::decode<ReleaseQualificationAttestation>(fileBytes(out));
    ASSERT_TRUE(a);
    EXPECT_EQ(result, (QualificationCommandResult{1, "", "qualification: " + std::to_string(a->failed) + " of 5 case(s) failed\n"}));
    EXPECT_GT(a->failed, 0);
    // The existing runner sees the new table because its lambdas read the fixture. The single row
    // is answered and the own axis passes; the Korean axis is not qualified, which does not count
    // as failed, so the exit status is 0.
    specs = {row("project.is_running")};
    result = r.run({"Corvane", "--qualify", "--out", out, "--release-version", "3.18.0"});
    EXPECT_EQ(result, (QualificationCommandResult{0, "", ""}));
}

// ---- External cases ----

// An external case with its record, response and readback, all creditable as a typed deferral.
const std::string undecodable = "(written as bytes that are no record)";

// response and readback are the exact texts to be written as files, and the record holds their
// digests. A test can alter one of them after the digest was taken to get a mismatch.
struct External {
    QualificationCase qualificationCase;
    CaseEvidence record;
    std::string response;
    std::string readback;
};

External externalCase(const std::string& binary) {
    External e;
    // The two artefacts are encoded first because the record below stores their SHA-256.
    e.response = *QualificationJSON::encodeArtifact(QualificationOperationResponseArtifact{
        "transport.play", "logic_transport", "play", "7", true, R"({"state":"C","error":"invalid_params","write_attempted":false})"});
    e.readback = *QualificationJSON::encodeArtifact(QualificationReadbackArtifact{"logic://transport/state", "8", liveInfo});
    auto& r = e.record;
    r.caseID = "external/transport.play";
    r.operationID = "transport.play";
    r.tool = "logic_transport";
    r.command = "play";
    r.binarySHA256 = binary;
    r.status = S::notQualified;
    r.verificationKind = K::typedDeferral;
    r.deferral = QualificationDeferral{Code::operationUnavailable, "no transport on this host"};
    r.readback = QualificationReadbackEvidence{"logic://transport/state", "8", false, sha256Hex(e.readback)};
    r.operationResponseSHA256 = sha256Hex(e.response);
    // These fields repeat what the response payload says, and the adopting step compares them.
    // Changing the payload means changing the fields and operationResponseSHA256 as well.
    r.operationRequestID = "7";
    r.operationIsError = true;
    r.operationState = "C";
    r.operationError = "invalid_params";
    r.operationWriteAttempted = false;
    auto& c = e.qualificationCase;
    // The case copies its values from the record, so the two bind to each other from the start.
    // Tests that want a mismatch change one side; tests that need another valid case change both.
    c.id = r.caseID;
    c.status = r.status;
    c.tool = r.tool;
    c.command = r.command;
    // Position gives the role: record, response, readback. The tests below cut the list to one or
    // two entries to make the later files go missing.
    c.evidenceFiles = {"evidence/external-play.json", "evidence/external-play-response.json",
                       "evidence/external-play-readback.json"};
    c.reason = "no transport on this host";
    c.binarySHA256 = binary;
    c.operationID = r.operationID;
    c.operationRequestID = "7";
    c.verificationKind = r.verificationKind;
    c.deferral = r.deferral;
    c.readback = r.readback;
    return e;
}

TEST_F(QualifyRun, ExternalCasesAreAdoptedOnlyWhenEveryBindingHolds) {
    const std::string binary = sha256Hex(executableBytes);
    struct Case {
        const char* name;
        // Can alter the case and its files, or the manifest document around them. The cases array
        // is rebuilt afterwards, so a change to the externals does reach the manifest.
        std::function<void(std::vector<External>&, json& manifest)> change;
        std::string error; // empty: adopted
        // False where the manifest alone is enough to refuse. The run must then stop before it
        // opens any evidence file of the bundle.
        bool evidenceRead = true;
    };
    const std::string prefix = "External evidence binding mismatch: ";
    // The rows follow the order of the checks: manifest form and binding, ids and paths, then
    // record, response, readback and leftover files. Each one passes the earlier checks and is
    // stopped by the one it is named for.
    const Case cases[] = {
        {"adopted", [](auto&, auto&) {}, ""},
        {"not a manifest", [](auto&, auto& m) { m = json::array(); }, prefix + "invalid external case manifest", false},
        {"another schema", [](auto&, auto& m) { m["schema"] = "qualification-case-manifest/v2"; },
         prefix + "case manifest binary or schema", false},
        {"another binary", [](auto&, auto& m) { m["binary_sha256"] = std::string(64, 'f'); },
         prefix + "case manifest binary or schema", false},
        {"an operation case's id", [](auto& e, auto&) { e[0].qualificationCase.id = "in-process/project.is_running"; },
         prefix + "duplicate or colliding case id", false},
        {"an id twice", [](auto& e, auto&) { e.push_back(e[0]); }, prefix + "duplicate or colliding case id", false},
        {"a run's path", [](auto& e, auto&) { e[0].qualificationCase.evidenceFiles[1] = "evidence/operation-project.is_running.json"; },
         prefix + "duplicate or colliding evidence path", false},
        {"a path twice", [](auto& e, auto&) {
             // The copy gets an id of its own; otherwise the duplicate id check would refuse it
             // first and the path check would not be reached.
             e.push_back(e[0]);
             e[1].qualificationCase.id = "external/other";
         },
         prefix + "duplicate or colliding evidence path", false},
        {"a case of another binary", [](auto& e, auto&) { e[0].qualificationCase.binarySHA256 = std::string(64, 'f'); },
         prefix + "case binary or evidence path", false},
        {"no evidence files", [](auto& e, auto&) { e[0].qualificationCase.evidenceFiles.clear(); },
         prefix + "case binary or evidence path", false},
        {"a path that climbs", [](auto& e, auto&) { e[0].qualificationCase.evidenceFiles[0] = "../outside.json"; },
         "Invalid or unreadable evidence file: ../outside.json", false},
        {"an absolute path", [](auto& e, auto&) { e[0].qualificationCase.evidenceFiles[0] = "/etc/passwd"; },
         "Invalid or unreadable evidence file: /etc/passwd", false},
        {"the manifest's own name", [](auto& e, auto&) { e[0].qualificationCase.evidenceFiles[0] = "evidence-manifest.json"; },
         "Invalid or unreadable evidence file: evidence-manifest.json", false},
        {"a record that does not decode", [](auto& e, auto&) { e[0].record.schema = undecodable; },
         prefix + "invalid evidence for external/transport.play"},
        {"a record of another status", [](auto& e, auto&) { e[0].record.status = S::waived; },
         prefix + "case/evidence mismatch for external/transport.play"},
        {"an earlier record schema", [](auto& e, auto&) { e[0].record.schema = "qualification-case-evidence/v2"; },
         prefix + "case/evidence mismatch for external/transport.play"},
        {"a record not creditable", [](auto& e, auto&) {
             // The response still reports an error, so a record that denies it contradicts its own
             // evidence. The case and the record agree in id and status, which leaves the credit
             // check to refuse it.
             e[0].record.operationIsError = false;
         },
         prefix + "case/evidence mismatch for external/transport.play"},
        {"no response file listed", [](auto& e, auto&) { e[0].qualificationCase.evidenceFiles.resize(1); },
         prefix + "missing operation response for external/transport.play"},
        {"a response of another digest", [](auto& e, auto&) { e[0].response += " "; },
         prefix + "operation response digest for external/transport.play"},
        {"a response of another state", [](auto& e, auto&) {
             // The record's digest is brought up to date with the new response, so the bytes
             // match. What differs is the meaning: the payload says state B while the record still
             // says C. The refusal uses the same message as a wrong digest.
             e[0].response = *QualificationJSON::encodeArtifact(QualificationOperationResponseArtifact{
                 "transport.play", "logic_transport", "play", "7", true, R"({"state":"B","error":"invalid_params"})"});
             e[0].record.operationResponseSHA256 = sha256Hex(e[0].response);
         },
         prefix + "operation response digest for external/transport.play"},
        {"no readback file listed", [](auto& e, auto&) { e[0].qualificationCase.evidenceFiles.resize(2); },
         prefix + "missing readback response for external/transport.play"},
        {"a readback of another digest", [](auto& e, auto&) { e[0].readback += " "; },
         prefix + "readback response digest for external/transport.play"},
        {"one file too many", [](auto& e, auto&) { e[0].qualificationCase.evidenceFiles.push_back("evidence/extra.json"); },
         prefix + "unexpected evidence artifact for external/transport.play"},
        {"two files without response or readback", [](auto& e, auto&) {
             // The record is emptied of its response and readback and the case is changed to
             // match, so both are still consistent. Two files stay listed, and the second now has
             // nothing in the record to account for it.
             auto& r = e[0].record;
             r = CaseEvidence{};
             r.caseID = e[0].qualificationCase.id;
             r.operationID = "transport.play";
             r.tool = "logic_transport";
             r.command = "play";
             r.binarySHA256 = e[0].qualificationCase.binarySHA256;
             auto& c = e[0].qualificationCase;
             c.status = S::failed;
             c.operationRequestID.reset();
             c.deferral.reset();
             c.readback.reset();
             c.evidenceFiles.resize(2);
         },
         prefix + "unexpected evidence artifact for external/transport.play"},
        // The adopting step compares paths exactly.
        {"a path differing only in case", [](auto& e, auto&) {
             e[0].qualificationCase.evidenceFiles[0] = "Evidence/Operation-Project.Is_Running.json";
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<External> externals = {externalCase(binary)};
        json manifestDocument;
        auto build = [&] {
            QualificationCaseManifest m;
            m.binarySHA256 = binary;
            for (const auto& e : externals) m.cases.push_back(e.qualificationCase);
            manifestDocument = json::parse(*QualificationRunner::encodeCaseManifest(m));
        };
        // Called before the change, so the manifest starts out valid and a case can then spoil its
        // schema or binary digest.
        build();
        c.change(externals, manifestDocument);
        // The case that turns the document into an array is left alone, since it has no cases
        // field to fill.
        if (manifestDocument.is_object()) {
            json rebuilt = json::array();
            for (const auto& e : externals) rebuilt.push_back(json::parse(*QualificationJSON::encodeEvidence(e.qualificationCase)));
            manifestDocument["cases"] = rebuilt;
        }
        // Files of the previous pass would otherwise remain and could stand in for evidence that
        // this case leaves out.
        fs::remove_all(bundle);
        for (const auto& e : externals) {
            const auto& files = e.qualificationCase.evidenceFiles;
            // Paths that climb, are absolute or name the manifest are not written, so the test
            // itself does not touch anything outside the bundle. These cases are refused from the
            // path alone, so no file is needed.
            if (!files.empty() && !files[0].starts_with("/") && !files[0].starts_with("..") && files[0] != "evidence-manifest.json")
                writeBytes(bundle / files[0],
                           e.record.schema == undecodable ? "{\"schema\": 3}" : *QualificationJSON::encodeEvidence(e.record));
            // In the case that names a run's own path nothing is written there; the refusal has to
            // come from comparing paths.
            if (files.size() > 1 && files[1].starts_with("evidence/external")) writeBytes(bundle / files[1], e.response);
            if (files.size() > 2) writeBytes(bundle / files[2], e.readback);
            if (files.size() > 3) writeBytes(bundle / files[3], "{}");
        }
        const auto casesFile = home.path() / "cases.json";
        writeBytes(casesFile, manifestDocument.dump());
        // Emptied so that the check below sees the reads of this run and not those of earlier
        // passes.
        evidenceReads.clear();
        auto o = options();
        o.externalCasesURL = casesFile;
        const auto before = snapshotsLeft();
        auto a = qualify(o);
        EXPECT_EQ(snapshotsLeft(), before);
        // The cases file passes through the same read hook as the evidence, so it is taken out
        // before asking whether a bundle file was opened.
        const bool bundleFileRead = std::ranges::any_of(evidenceReads, [&](const fs::path& p) { return p != casesFile; });
        EXPECT_EQ(bundleFileRead, c.evidenceRead);
        if (!c.error.empty()) {
            ASSERT_FALSE(a);
            EXPECT_EQ(a.error().description(), c.error);
            EXPECT_FALSE(fs::exists(bundle / "case-manifest.json"));
            continue;
        }
        ASSERT_TRUE(a) << a.error().description();
        // Adopted cases come after the run's own, unchanged. Three operations, two axes and this
        // one make a total of 6.
        EXPECT_EQ(a->cases.back(), externals[0].qualificationCase);
        EXPECT_EQ(a->total, 6);
        const auto m = manifest();
        std::vector<std::pair<std::string, EvidenceManifest::Kind>> adopted;
        for (const auto& entry : m.files)
            if (entry.caseID == externals[0].qualificationCase.id) {
                adopted.emplace_back(entry.path, entry.kind);
                EXPECT_EQ(entry.sha256, sha256Hex(fileBytes(bundle / entry.path)));
            }
        const auto& files = externals[0].qualificationCase.evidenceFiles;
        // The kind follows the position in the case's file list, whatever the file is called.
        std::vector<std::pair<std::string, EvidenceManifest::Kind>> expected = {
            {files[0], EvidenceManifest::Kind::caseEvidence},
            {files[1], EvidenceManifest::Kind::operationResponse},
            {files[2], EvidenceManifest::Kind::readbackResponse}};
        // A hyphen sorts before a dot, so external-play-readback.json and
        // external-play-response.json come before external-play.json. The sorted list is therefore
        // not in the order record, response, readback.
        std::ranges::sort(expected); // the manifest lists by path
        EXPECT_EQ(adopted, expected);
    }
}

// ---- The atlas step ----

AXSnapshot::Document atlasDocument(std::string scope, std::string version) {
    // The smallest document the comparison needs: a bare root with no children. Tests vary the
    // scope and the Logic Pro version, and use equal documents on both sides so that there is no
    // drift to report.
    AXSnapshot::Document d;
    d.logicVersion = std::move(version);
    d.locale = "en-US";
    d.scope = std::move(scope);
    d.capturedFrom = "live";
    d.root.role = "AXGroup";
    return d;
}

TEST_F(QualifyRun, TheAtlasStepRunsOnlyWhenArmed) {
    // Not armed: the capture is never asked for and nothing is added.
    auto a = qualified(options());
    EXPECT_EQ(atlasCalls, 0);
    EXPECT_EQ(a.total, 5);
    EXPECT_FALSE(fs::exists(bundle / "evidence/atlas-drift-diff.json"));

    // Armed without baselines: the atlas case fails and is written like any other case.
    auto o = options();
    // The capture result is still empty here, so both required scopes count as missing. That makes
    // a failed case in a finished run, not an error that ends it.
    o.requireAtlas = true;
    a = qualified(o);
    EXPECT_EQ(atlasCalls, 1);
    EXPECT_EQ(a.total, 6);
    const auto& atlasCase = a.cases.back();
    EXPECT_EQ(atlasCase.id, "atlas.drift_diff");
    EXPECT_EQ(atlasCase.status, S::failed);
    EXPECT_EQ(atlasCase.reason, "required atlas scopes missing or ambiguous: trackHeaderRail, controlBar");
    EXPECT_EQ(atlasCase.evidenceFiles, (std::vector<std::string>{"evidence/atlas-drift-diff.json"}));
    const auto record = evidenceOf(atlasCase);
    EXPECT_TRUE(CaseEvidence::bindsToCase(record, atlasCase));
    EXPECT_TRUE(AtlasQualification::isConsistentCaseEvidence(record));
    const auto m = manifest();
    EXPECT_EQ(std::ranges::count(m.files, std::string("evidence/atlas-drift-diff.json"), &EvidenceManifest::Entry::path), 1);

    // A capture of another Logic Pro version is refused after every other file was written.
    atlas.pairs = {{"trackHeaderRail", atlasDocument("trackHeaderRail", "11.2"), atlasDocument("trackHeaderRail", "11.2")}};
    // Removed so that the two checks at the end speak about the refused run and not about files
    // left by the armed run before it.
    fs::remove_all(bundle);
    auto refused = qualify(o);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "External evidence binding mismatch: atlas current Logic version binding");
    // The transcripts are there and the case manifest is not: the atlas step sits between writing
    // the evidence and sealing it.
    EXPECT_TRUE(fs::exists(bundle / "raw-transcript.json"));
    EXPECT_FALSE(fs::exists(bundle / "case-manifest.json"));
}

TEST_F(QualifyRun, TheAtlasCaseNeverTakesAnIdOrPathAlreadyThere) {
    const std::string binary = sha256Hex(executableBytes);
    struct Case {
        const char* name;
        std::string id;
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"its id", "atlas.drift_diff", "evidence/external-play.json",
         "External evidence binding mismatch: case id atlas.drift_diff is already present; the ADR-007 step cannot add a "
         "second case under the same id"},
        {"its path in other letters", "external/transport.play", "Evidence/Atlas-Drift-Diff.json",
         "External evidence binding mismatch: evidence path evidence/atlas-drift-diff.json is already present; the ADR-007 "
         "step cannot overwrite it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = externalCase(binary);
        e.qualificationCase.id = c.id;
        // The id is changed in the record as well as in the case, so the external case is adopted
        // without complaint. The refusal then comes from the atlas step and not from a case and
        // record that disagree.
        e.record.caseID = c.id;
        e.qualificationCase.evidenceFiles[0] = c.path;
        fs::remove_all(bundle);
        writeBytes(bundle / c.path, *QualificationJSON::encodeEvidence(e.record));
        writeBytes(bundle / e.qualificationCase.evidenceFiles[1], e.response);
        writeBytes(bundle / e.qualificationCase.evidenceFiles[2], e.readback);
        QualificationCaseManifest m;
        m.binarySHA256 = binary;
        m.cases = {e.qualificationCase};
        writeBytes(home.path() / "cases.json", *QualificationRunner::encodeCaseManifest(m));
        auto o = options();
        o.requireAtlas = true;
        o.externalCasesURL = home.path() / "cases.json";
        auto a = qualify(o);
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().description(), c.error);
        EXPECT_FALSE(fs::exists(bundle / "evidence/atlas-drift-diff.json"));
    }
}

} // namespace
} // namespace corvane::test::qualify_run

namespace corvane::test::qualify_run {
namespace {

TEST_F(QualifyRun, AnAdoptedAtlasRecordMustNameTheObservedLogicVersion) {
    const std::string binary = sha256Hex(executableBytes);
    // The same axis the fake drive is observed on, desktop and en-US, which is the own axis of
    // these runs.
    const QualificationAxis axis{LogicVariant::desktop, QualificationLocale::enUS, SetupProfile::core, CacheState::cold,
                                 ProjectFixture::empty};
    struct Case {
        const char* version;
        std::string error; // empty: adopted
    };
    const Case cases[] = {
        {"12.0.1", ""},
        {"11.2", "External evidence binding mismatch: atlas current Logic version binding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Both sides of the pair carry the version under test. The documents are equal, so the
        // version against the observed 12.0.1 is what decides between the two cases.
        const AtlasQualification::Pair pair{"trackHeaderRail", atlasDocument("trackHeaderRail", c.version),
                                            atlasDocument("trackHeaderRail", c.version)};
        auto atlasCase = AtlasQualification::comparisonEvidence(true, {pair}, {}, axis, binary, "atlas-drift-diff");
        ASSERT_TRUE(atlasCase);
        // The record is stored under a name that is not the atlas step's own. It is the only file
        // listed, since an atlas case has no operation response or readback.
        atlasCase->qualificationCase.evidenceFiles = {"evidence/earlier-atlas.json"};
        fs::remove_all(bundle);
        writeBytes(bundle / "evidence/earlier-atlas.json", *QualificationJSON::encodeEvidence(atlasCase->evidence));
        QualificationCaseManifest m;
        m.binarySHA256 = binary;
        m.cases = {atlasCase->qualificationCase};
        writeBytes(home.path() / "cases.json", *QualificationRunner::encodeCaseManifest(m));
        auto o = options();
        o.externalCasesURL = home.path() / "cases.json";
        auto a = qualify(o);
        if (!c.error.empty()) {
            ASSERT_FALSE(a);
            EXPECT_EQ(a.error().description(), c.error);
            continue;
        }
        ASSERT_TRUE(a) << a.error().description();
        EXPECT_EQ(a->cases.back(), atlasCase->qualificationCase);
        // The armed step was not requested, so no capture took place. The version rule therefore
        // holds for adopted atlas records too, not only for those the run captures itself.
        EXPECT_EQ(atlasCalls, 0);
    }
}

} // namespace
} // namespace corvane::test::qualify_run
