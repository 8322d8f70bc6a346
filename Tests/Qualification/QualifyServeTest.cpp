// `--qualify` end to end: `corvane-harness router --scene S --child-state-out F --qualify ...` snapshots the
// harness, drives the snapshot as `serve --scene S` over standard input and output, and writes the
// bundle. Exit status and standard error are checked exactly, the bundle by its files.

#include "QualificationDriveServeSupport.hpp"

#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Atlas/AtlasEvidenceCase.hpp"
#include "Corvane/Qualification/Evidence/EvidenceFileReader.hpp"
#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationCaseManifest.hpp"
#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace corvane::test::qualify_serve {
namespace {

using json = nlohmann::json;
using corvane::testing::TempDirectory;
namespace fs = std::filesystem;

// Exactly 40 hexadecimal digits. The refusal test drops the first one to get a commit of 39
// digits, which the run must turn down.
constexpr const char* commit40 = "0123456789abcdef0123456789abcdef01234567";
// An axis case's id. Its evidence file has the same words with dashes for slashes:
// evidence/axis-desktop-en-US-core-cold-empty.json.
constexpr const char* ownAxis = "desktop/en-US/core/cold/empty";
constexpr const char* koreanAxis = "desktop/ko-KR/core/cold/empty";

// A file that cannot be opened reads as an empty string, the same as an empty file. Tests that
// care about presence ask fs::exists, or decode the text and check the result.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A status of -1 means that the child did not exit by itself, for example because a signal ended
// it.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test gets a fresh fixture, so directories, bundle and variables are not shared between
// tests. `home` must stay the first member: the paths below are initialized from it, in
// declaration order.
class QualifyServe : public ::testing::Test {
  protected:
    TempDirectory home;
    fs::path runtimeDirectory = home.path() / "run";
    fs::path bundle = home.path() / "q";
    fs::path childState = home.path() / "child-state.json";
    // What the harness gets on top of the filtered environment. Tests change it before calling
    // router(), which reads it anew for each run.
    std::map<std::string, std::string> variables = {{"GIT_COMMIT", commit40}};

    void SetUp() override {
        fs::create_directories(runtimeDirectory);
        // Mode 0700 whatever the umask left, as the XDG convention asks of a runtime directory.
        fs::permissions(runtimeDirectory, fs::perms::owner_all, fs::perm_options::replace);
        // The editions table the atlas capture reads, so that it does not fall back (and say so on
        // standard error).
        const auto editions = home.path() / "editions.json";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a harness can open it.
        std::ofstream(editions) << R"({"supported_logic_pro_variants": [
            {"name": "desktop", "bundle_id": "com.apple.logic10", "process_name": "Logic Pro",
             "default_install_path": "/Applications/Logic Pro.app"},
            {"name": "creator_studio", "bundle_id": "com.apple.mobilelogic", "process_name": "Logic Pro Creator Studio",
             "default_install_path": "/Applications/Logic Pro Creator Studio.app"}]})";
        variables["CORVANE_MANIFEST_PATH"] = editions.string();
    }

    // Builds a new document on each call, so a test may edit its copy without touching another
    // scene.
    json sBase() const { return drive_serve::savedSBaseWithUserMarkers(home.path()); }
    fs::path scene() { return scene(sBase()); }
    // Writing under a name already used replaces that scene. Tests that need two scenes at the
    // same time must pass different names.
    fs::path scene(const json& document, const std::string& name = "scene.json") {
        const auto path = home.path() / name;
        std::ofstream(path, std::ios::binary) << document.dump();
        return path;
    }

    // `corvane-harness router --scene S --child-state-out F ARGS...`, the release and commit taken only
    // from `variables`, a runtime directory of the test's own (where snapshots are made).
    Outcome router(const std::vector<std::string>& args, const fs::path& sceneFile) {
        const std::string binary = corvane::testing::harnessBinary();
        std::vector<std::string> environment;
        // Inherited values of these variables are dropped rather than appended over, because with
        // two entries of one name the lookup may find the first. A variable set in the developer's
        // shell or in CI would otherwise change the expected messages or supply atlas baselines to
        // a test that counts on having none.
        for (auto& e : corvane::testing::harnessEnvironment(home.path()))
            if (!e.starts_with("GIT_COMMIT=") && !e.starts_with("RELEASE_VERSION=") && !e.starts_with("XDG_RUNTIME_DIR=") &&
                !e.starts_with("CORVANE_ATLAS_BASELINES=") && !e.starts_with("CORVANE_ADR007_SELECTOR_ATLAS=") &&
                !e.starts_with("CORVANE_MANIFEST_PATH="))
                environment.push_back(e);
        environment.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory.string());
        for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
        // Runs of one test share the child state path, so a test must read that file before it
        // starts the next run.
        std::vector<std::string> all{binary, "router", "--scene", sceneFile.string(), "--child-state-out", childState.string()};
        all.insert(all.end(), args.begin(), args.end());
        return spawn(binary, all, environment);
    }

    // The vectors are taken by value because execve wants mutable char pointers. Those pointers go
    // straight into the strings held here, so neither vector may be changed once argv and envp are
    // filled.
    Outcome spawn(const std::string& binary, std::vector<std::string> all, std::vector<std::string> environment) {
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Files instead of pipes: the child can write any amount to both streams without the
        // parent having to drain them, so the plain waitpid below cannot deadlock. Each run
        // truncates them, so an Outcome holds the text of its own run.
        const auto outPath = home.path() / ".stdout";
        const auto errPath = home.path() / ".stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Standard input is empty, so a harness that reads it sees end of file at once instead
            // of waiting on the test runner's terminal. The child then changes to the home
            // directory, which lets tests pass relative names such as "w.json". If execve fails,
            // _exit leaves with 127 without running the test process's exit handlers or flushing
            // its copied buffers.
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::chdir(home.path().c_str());
            ::execve(binary.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A crash gives -1 and a harness that could not be started gives 127, so neither can pass
        // for the status 1 of a refusal or of failed cases.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(outPath), readAll(errPath)};
    }

    // The bundle is the directory that holds the --out file. The fixture does not create it, so
    // whatever appears there was written by the run.
    Outcome qualify(std::vector<std::string> extra, const fs::path& sceneFile) {
        std::vector<std::string> args{"--qualify", "--out", (bundle / "a.json").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return router(args, sceneFile);
    }

    // Looks below the XDG_RUNTIME_DIR that router() hands over. When the harness never made its
    // subdirectory the list is empty, which counts as nothing left behind.
    std::vector<std::string> snapshotsLeft() const {
        std::vector<std::string> names;
        const auto temporary = runtimeDirectory / "corvane";
        if (!fs::exists(temporary)) return names;
        for (const auto& entry : fs::directory_iterator(temporary))
            if (entry.path().filename().string().starts_with("qualification-executable-snapshot-"))
                names.push_back(entry.path().filename().string());
        return names;
    }

    // Uses EXPECT and a default value because ASSERT cannot be used in a function that returns
    // something. After a failed decode the test goes on with an empty attestation, and caseOf()
    // then reports each case it looks for.
    ReleaseQualificationAttestation attestation() {
        auto a = QualificationJSON::decode<ReleaseQualificationAttestation>(readAll(bundle / "a.json"));
        EXPECT_TRUE(a);
        return a ? *a : ReleaseQualificationAttestation{};
    }
    // Returns a reference into `a`, so the attestation must be a named object that outlives it,
    // not a temporary. An unknown id fails the test and yields an empty case, which keeps the
    // following checks from crashing.
    static const QualificationCase& caseOf(const ReleaseQualificationAttestation& a, const std::string& id) {
        for (const auto& c : a.cases)
            if (c.id == id) return c;
        ADD_FAILURE() << "no case " << id;
        static const QualificationCase none;
        return none;
    }
    // Reads the first evidence file of the case. A case without one makes at() throw, which
    // GoogleTest reports as a failure of the test.
    CaseEvidence evidenceOf(const QualificationCase& c) {
        auto e = QualificationJSON::decode<CaseEvidence>(readAll(bundle / c.evidenceFiles.at(0)));
        EXPECT_TRUE(e) << c.id;
        return e ? *e : CaseEvidence{};
    }
    // With 3 failed of 137 the line is "qualification: 3 of 137 case(s) failed". It is the whole
    // of standard error when cases fail, so any further warning breaks the comparison.
    static std::string failedLine(const ReleaseQualificationAttestation& a) {
        return "qualification: " + std::to_string(a.failed) + " of " + std::to_string(a.total) + " case(s) failed\n";
    }
    // A sanitizer build's harness outgrows what the executable reader takes: the run then refuses its
    // snapshot and leaves nothing behind.
    bool harnessTooLarge(const Outcome& outcome) {
        // A harness of exactly the limit still counts as readable.
        if (fs::file_size(corvane::testing::harnessBinary()) <= executableSizeLimit) return false;
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "Qualification failed: Evidence path is not a regular file\n");
        EXPECT_TRUE(snapshotsLeft().empty());
        return true;
    }
};

TEST_F(QualifyServe, RefusalsBeforeTheDriveWriteNothing) {
    const auto s = scene();
    // The empty caseID is what the message shows as <empty>. The file is there for every row, but
    // is read just where --waivers names it.
    std::ofstream(home.path() / "w.json") << R"([{"caseID": "", "reasonCode": "known-limitation", "owningIssue": "#1",
        "userImpact": "x", "affectedCapability": "operation:transport.play", "affectsDefaultProfile": false,
        "expiryVersion": "3.19.0", "releaseNoteVisible": true}])";
    // `variables` holds what the row lays over the fixture's own, and `err` is the complete
    // standard error.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> variables;
        std::string err;
    };
    const std::string failed = "Qualification failed: ";
    // A directory whose name ends in .json, so its name alone does not set it apart from an
    // acceptable output file.
    const auto earlier = home.path() / "earlier.json";
    fs::create_directories(earlier);
    // The first row spells the manifest's name in other letter case, so the reserved names must be
    // compared without regard to case. On a file system that ignores case, both spellings are the
    // same file.
    const Case cases[] = {
        {"a manifest's name as --out", {"--qualify", "--out", (bundle / "Case-Manifest.JSON").string()}, {{"GIT_COMMIT", commit40}},
         failed + "Invalid value for --out: " + (bundle / "Case-Manifest.JSON").string() + "\n"},
        {"a transcript's name as --out", {"--qualify", "--out", (bundle / "raw-transcript.json").string()},
         {{"GIT_COMMIT", commit40}}, failed + "Invalid value for --out: " + (bundle / "raw-transcript.json").string() + "\n"},
        {"a directory as --out", {"--qualify", "--out", earlier.string()}, {{"GIT_COMMIT", commit40}},
         failed + "Invalid value for --out: " + earlier.string() + "\n"},
        {"another release", {"--qualify", "--out", (bundle / "a.json").string()},
         {{"GIT_COMMIT", commit40}, {"RELEASE_VERSION", "3.17.0"}},
         failed + "Release version does not match this binary: expected 3.18.0, got 3.17.0\n"},
        {"a waiver without case id", {"--qualify", "--out", (bundle / "a.json").string(), "--waivers", "w.json"},
         {{"GIT_COMMIT", commit40}}, failed + "Malformed waiver <empty>: invalid caseID\n"},
        {"a commit of 39 digits", {"--qualify", "--out", (bundle / "a.json").string()},
         {{"GIT_COMMIT", std::string(commit40).substr(1)}}, failed + "Qualification provenance commit identity is unavailable\n"},
    };
    // Each row starts again from this copy. Without it the RELEASE_VERSION of 3.17.0 would carry
    // over into the rows after it, and they would be refused for the wrong reason.
    const auto common = variables;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        variables = common;
        for (const auto& [name, value] : c.variables) variables[name] = value;
        const auto outcome = router(c.args, s);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_FALSE(fs::exists(bundle / "evidence"));
        // The directory row's --out lies directly in the home directory, so evidence written for
        // it would land here and not in the bundle.
        EXPECT_FALSE(fs::exists(home.path() / "evidence"));
        EXPECT_TRUE(snapshotsLeft().empty());
    }
}

TEST_F(QualifyServe, AReadOnlyRunWritesTheWholeBundle) {
    // The leading v is accepted for a binary of release 3.18.0, and the attestation keeps the
    // spelling it was given.
    variables["RELEASE_VERSION"] = "v3.18.0";
    const auto outcome = qualify({}, scene());
    if (harnessTooLarge(outcome)) return;
    // Read before the status check because the expected error line is built from its counts.
    const auto a = attestation();
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, failedLine(a));
    EXPECT_TRUE(snapshotsLeft().empty());

    // 135 operation cases and 2 axis cases. A new operation changes this number, the 135 below and
    // the 138 of the atlas test.
    EXPECT_EQ(a.total, 137);
    EXPECT_EQ(a.serverVersion, "v3.18.0");
    ASSERT_TRUE(a.provenance);
    EXPECT_EQ(a.provenance->releaseVersion, "v3.18.0");
    std::string lower = a.provenance->runID;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(a.provenance->runID, lower);
    EXPECT_FALSE(a.provenanceSignature);
    // An unsigned attestation leaves the key out altogether, which the decoded value alone could
    // not tell from a null.
    EXPECT_EQ(json::parse(readAll(bundle / "a.json")).contains("provenanceSignature"), false);
    EXPECT_EQ(a.logicVersion, "12.0.1");

    const auto manifest = EvidenceManifest::decode(readAll(bundle / "evidence-manifest.json"));
    ASSERT_TRUE(manifest);
    // The digests form a chain: the attestation fixes the evidence manifest, which fixes the case
    // manifest and every listed file. Changing one file therefore shows at the level above it.
    EXPECT_EQ(a.evidenceManifestSHA256, sha256Hex(readAll(bundle / "evidence-manifest.json")));
    EXPECT_EQ(manifest->caseManifestSHA256, sha256Hex(readAll(bundle / "case-manifest.json")));
    std::vector<std::string> paths;
    for (const auto& e : manifest->files) {
        paths.push_back(e.path);
        EXPECT_EQ(e.sha256, sha256Hex(readAll(bundle / e.path))) << e.path;
    }
    EXPECT_TRUE(std::ranges::is_sorted(paths));
    // These three cannot be ordinary entries: the manifest cannot hold its own digest, the
    // attestation already holds the manifest's, and the case manifest has a field of its own.
    for (const char* sealed : {"case-manifest.json", "evidence-manifest.json", "a.json"})
        EXPECT_EQ(std::ranges::count(paths, sealed), 0) << sealed;
    for (const char* file : {"raw-transcript.json", "public-transcript.json", "mutation-restore-compensation.json",
                             "evidence/axis-desktop-en-US-core-cold-empty.json",
                             "evidence/axis-desktop-en-US-core-cold-empty-health.json",
                             "evidence/axis-desktop-ko-KR-core-cold-empty.json",
                             "evidence/axis-desktop-ko-KR-core-cold-empty-health.json"})
        EXPECT_EQ(std::ranges::count(paths, file), 1) << file;
    EXPECT_TRUE(QualificationRunner::isValidRawTranscript(readAll(bundle / "raw-transcript.json")));
    // The public transcript is judged against the raw one it belongs to, so both must come from
    // the same run.
    EXPECT_TRUE(QualificationRunner::isValidPublicTranscript(readAll(bundle / "public-transcript.json"),
                                                             readAll(bundle / "raw-transcript.json")));

    std::size_t operations = 0;
    for (const auto& c : a.cases) {
        if (!c.id.starts_with("in-process/")) continue;
        ++operations;
        EXPECT_TRUE(fs::exists(bundle / ("evidence/operation-" + c.operationID + ".json"))) << c.id;
        const auto record = evidenceOf(c);
        EXPECT_TRUE(CaseEvidence::bindsToCase(record, c)) << c.id;
        // Without a request id the operation was not sent. Such a case must be not qualified
        // rather than failed, and must carry exactly this code and detail.
        if (c.deferral && c.deferral->code == QualificationDeferralCode::liveMutationNotRun && !c.operationRequestID) {
            EXPECT_EQ(c.status, QualificationStatus::notQualified) << c.id;
            EXPECT_EQ(json(*c.deferral), (json{{"code", "live_mutation_not_run"},
                                               {"detail", "live mutation was not run: --mutate-open-project was not supplied"}}));
        }
    }
    EXPECT_EQ(operations, 135u);
    EXPECT_EQ(caseOf(a, "in-process/tracks.rename").status, QualificationStatus::notQualified);
    EXPECT_EQ(caseOf(a, "in-process/tracks.rename").reason,
              "live mutation was not run: --mutate-open-project was not supplied");

    const auto& korean = caseOf(a, koreanAxis);
    // The scene runs in en-US, so the Korean axis cannot be observed. It is reported as
    // unavailable, not as failed, yet its evidence files are in the manifest all the same.
    EXPECT_EQ(korean.status, QualificationStatus::notQualified);
    EXPECT_EQ(korean.reason, "required axis unavailable: different observed Logic variant or UI locale");
    EXPECT_EQ(json(*korean.availabilityReason), "different_logic_ui_locale");
    const auto& own = caseOf(a, ownAxis);
    // The axis fails because of the operations under it, while its own live checks, looked at
    // next, all hold. That is why a failed case can have a creditable record.
    EXPECT_EQ(own.status, QualificationStatus::failed);
    EXPECT_EQ(own.reason, "one or more operation-specific protocol checks failed");
    // The live checks of the whole drive held.
    const auto ownRecord = evidenceOf(own);
    EXPECT_TRUE(ownRecord.handshakeOK && ownRecord.healthOK && ownRecord.catalogCountMatch && ownRecord.traceOK &&
                ownRecord.negativeFailclosed);
    EXPECT_TRUE(CaseEvidence::isCreditable(ownRecord));
}

TEST_F(QualifyServe, AMutatingRunWritesAndRestoresTheProject) {
    const auto outcome = qualify({"--mutate-open-project"}, scene());
    if (harnessTooLarge(outcome)) return;
    const auto a = attestation();
    // The number of failures is left open. What is fixed is that the exit status and standard
    // error agree with the attestation's count.
    EXPECT_EQ(outcome.status, a.failed == 0 ? 0 : 1);
    EXPECT_EQ(outcome.err, a.failed == 0 ? "" : failedLine(a));

    const auto& rename = caseOf(a, "in-process/tracks.rename");
    EXPECT_EQ(rename.status, QualificationStatus::passed) << rename.reason.value_or("");
    EXPECT_EQ(rename.verificationKind, QualificationVerificationKind::verifiedWriteCycle);
    ASSERT_TRUE(rename.restore);
    EXPECT_TRUE(rename.restore->verified);
    const auto record = evidenceOf(rename);
    EXPECT_TRUE(CaseEvidence::isCreditable(record));
    // The restore's digest names its record in the compensation transcript.
    auto compensation = QualificationJSON::decode<MutationRestoreCompensationArtifact>(
        readAll(bundle / "mutation-restore-compensation.json"));
    ASSERT_TRUE(compensation);
    // The count matters because the loop passes without checking anything when no record matches.
    // Exactly one must be there for the digest to name it without doubt.
    std::size_t named = 0;
    for (const auto& r : compensation->records)
        if (r.operationID == "tracks.rename") {
            ++named;
            EXPECT_EQ(mutationRestoreRecordDigest(r), rename.restore->recordSHA256);
        }
    EXPECT_EQ(named, 1u);
    EXPECT_TRUE(QualificationRunner::isValidCompensationArtifact(readAll(bundle / "mutation-restore-compensation.json")));

    // The child's project has its names back.
    const json state = json::parse(readAll(childState));
    std::vector<std::string> names;
    for (const auto& t : state["tracks"]) names.push_back(t["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Bass", "Keys"}));
    // The marker cycles, which ran before the rename's, left the user's markers as they were.
    std::vector<std::string> markers;
    for (const auto& m : state["markers"]) markers.push_back(m["name"]);
    EXPECT_EQ(markers, (std::vector<std::string>{"Intro", "Verse"}));
    // So did the marker cycles, and the exact steps inside the one saved project.
    for (const auto* id : {"in-process/navigate.create_marker", "in-process/navigate.rename_marker",
                           "in-process/navigate.delete_marker", "in-process/navigate.goto_marker",
                           "in-process/transport.fast_forward", "in-process/transport.rewind"})
        EXPECT_EQ(caseOf(a, id).status, QualificationStatus::passed) << id << ": " << caseOf(a, id).reason.value_or("");
}

TEST_F(QualifyServe, AMutatingRunGivesBackTheMarkersTheSelectionAndThePlayhead) {
    // The user's selection on the second track and the playhead at bar 9; with the fault, every
    // marker a cycle creates keeps the name Logic Pro gave it, which only the create answer tells.
    struct Case {
        const char* name;
        // Null leaves the scene's Marker List as it is. Any other value replaces the whole entry.
        json markerList;
    };
    const Case cases[] = {{"as the scene is", json()},
                          {"the Marker List ignores its edit", {{"faults", {{"commitIgnored", true}}}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows write to the same path. Removing the first bundle ensures that the second row
        // cannot be judged by an old attestation.
        fs::remove_all(bundle);
        json s = sBase();
        s["tracks"][0]["selected"] = false;
        s["tracks"][1]["selected"] = true;
        if (!c.markerList.is_null()) s["markerList"] = c.markerList;
        const auto outcome = qualify({"--mutate-open-project"}, scene(s));
        if (harnessTooLarge(outcome)) return;
        const auto a = attestation();
        EXPECT_EQ(outcome.err, a.failed == 0 ? "" : failedLine(a));
        if (!c.markerList.is_null()) {
            // With its edit ignored the create must not be credited, but the checks below are the
            // same for both rows: a failed cycle has to clean up too.
            EXPECT_NE(caseOf(a, "in-process/navigate.create_marker").status, QualificationStatus::passed);
        }

        const json state = json::parse(readAll(childState));
        // Rows are sorted because deleting and creating markers may change their order. Position
        // is compared along with the name, and duplicates stay in the list, so a moved marker or a
        // leftover one shows.
        auto markers = [](const json& document) {
            std::vector<std::pair<std::string, std::string>> rows;
            for (const auto& m : document["markers"]) rows.emplace_back(m["name"], m["position"]);
            std::ranges::sort(rows);
            return rows;
        };
        EXPECT_EQ(markers(state), markers(s)) << state["markers"].dump();
        std::vector<bool> selected;
        // A track without the key counts as not selected.
        for (const auto& t : state["tracks"]) selected.push_back(t.value("selected", false));
        EXPECT_EQ(selected, (std::vector<bool>{false, true}));
        EXPECT_EQ(state["transport"]["position"], "9.1.1.1");
        EXPECT_EQ(state["transport"]["playing"], false);
    }
}

TEST_F(QualifyServe, AMuteTheApplicationIgnoresIsNotPassed) {
    json s = sBase();
    // Presses on this one control have no effect, so the recipe can only notice by reading the
    // mute state back.
    s["pressFaults"] = {{"ignore", {"track/1/mute"}}};
    const auto outcome = qualify({"--mutate-open-project"}, scene(s));
    if (harnessTooLarge(outcome)) return;
    const auto a = attestation();
    const auto& mute = caseOf(a, "in-process/tracks.mute");
    EXPECT_NE(mute.status, QualificationStatus::passed);
    ASSERT_TRUE(mute.reason);
    // rfind with position 0 tests for a prefix. The rest of the reason, which names the details of
    // the refusal, is left open.
    EXPECT_EQ(mute.reason->rfind("a Phase-B write-and-restore recipe RAN and refused: phase_b recipe ", 0), 0u) << *mute.reason;
    EXPECT_FALSE(mute.restore);
    auto compensation = QualificationJSON::decode<MutationRestoreCompensationArtifact>(
        readAll(bundle / "mutation-restore-compensation.json"));
    ASSERT_TRUE(compensation);
    // A refused recipe must claim no restore in either place: not in the case above, and not in
    // the compensation transcript.
    for (const auto& r : compensation->records) EXPECT_NE(r.operationID, "tracks.mute");
}

TEST_F(QualifyServe, TheAtlasCaseComparesTheRecordedBaselines) {
    const auto s = scene();
    // Unset baselines: the required scopes are missing.
    auto outcome = qualify({"--require-atlas"}, s);
    if (harnessTooLarge(outcome)) return;
    auto a = attestation();
    EXPECT_EQ(outcome.err, failedLine(a));
    // The 137 cases of a plain run and the atlas case.
    EXPECT_EQ(a.total, 138);
    const auto& missing = caseOf(a, "atlas.drift_diff");
    EXPECT_EQ(missing.status, QualificationStatus::failed);
    EXPECT_EQ(missing.reason, "required atlas scopes missing or ambiguous: trackHeaderRail, controlBar");
    EXPECT_EQ(missing.evidenceFiles, (std::vector<std::string>{"evidence/atlas-drift-diff.json"}));
    EXPECT_TRUE(fs::exists(bundle / "evidence/atlas-drift-diff.json"));

    // The rail and the control bar recorded from the same scene, as a maintainer records them.
    const auto baselines = home.path() / "baselines";
    fs::create_directories(baselines);
    // The scopes are asked for by these names, while the missing-scope message above calls them
    // trackHeaderRail and controlBar. The file names are free, since the run is given just the
    // directory.
    for (auto [scope, name] : {std::pair{std::string("Track Headers"), "rail.json"}, std::pair{std::string("control-bar"), "bar.json"}}) {
        // The snapshot goes to standard output, so its bytes become the baseline unchanged. Locale
        // and version match what the qualifying run observes in this scene: en-US and 12.0.1.
        const auto recorded = router({"--ax-snapshot", "--ax-snapshot-scope", scope, "--ax-snapshot-locale", "en-US",
                                      "--ax-snapshot-version", "12.0.1"},
                                     s);
        ASSERT_EQ(recorded.status, 0) << recorded.err;
        std::ofstream(baselines / name, std::ios::binary) << recorded.out;
    }
    // Set after recording, so the two snapshot runs above do not see a half-filled directory.
    variables["CORVANE_ATLAS_BASELINES"] = baselines.string();
    fs::remove_all(bundle);
    outcome = qualify({"--require-atlas"}, s);
    // This replaces the attestation that `missing` refers into, so `missing` must not be used from
    // here on.
    a = attestation();
    // Standard error still reports failures, because the baselines settle the atlas case and not
    // the others.
    EXPECT_EQ(outcome.err, failedLine(a));
    const auto& compared = caseOf(a, "atlas.drift_diff");
    EXPECT_EQ(compared.status, QualificationStatus::passed) << compared.reason.value_or("");
    const auto record = evidenceOf(compared);
    EXPECT_TRUE(AtlasQualification::isConsistentCaseEvidence(record));
    EXPECT_TRUE(CaseEvidence::bindsToCase(record, compared));
    ASSERT_TRUE(record.atlasComparison);
    // One pair for each required scope.
    EXPECT_EQ(record.atlasComparison->pairs.size(), 2u);
}

TEST_F(QualifyServe, AnExternalCaseMayNotTakeAnOperationCasesId) {
    const auto s = scene();
    // The binary digest the run will find is the harness's own.
    QualificationCaseManifest external;
    // The digest has to be the right one, or the run could refuse the manifest for its binary
    // before it gets to the colliding id.
    external.binarySHA256 = sha256Hex(readAll(corvane::testing::harnessBinary()));
    QualificationCase c;
    c.id = "in-process/transport.play";
    c.status = QualificationStatus::failed;
    c.tool = "logic_transport";
    c.command = "play";
    c.binarySHA256 = external.binarySHA256;
    c.operationID = "transport.play";
    // A file that is not there: reading it would fail in the reader's words.
    c.evidenceFiles = {"evidence/not-there.json"};
    external.cases = {c};
    std::ofstream(home.path() / "cases.json") << *QualificationRunner::encodeCaseManifest(external);
    const auto outcome = qualify({"--cases", (home.path() / "cases.json").string()}, s);
    if (harnessTooLarge(outcome)) return;
    EXPECT_EQ(outcome.status, 1);
    // The words show the order of the checks: the id collision is found before the external
    // evidence file is opened.
    EXPECT_EQ(outcome.err, "Qualification failed: External evidence binding mismatch: duplicate or colliding case id\n");
    EXPECT_FALSE(fs::exists(bundle / "a.json"));
    EXPECT_FALSE(fs::exists(bundle / "case-manifest.json"));
    // Unlike the refusals before the drive, this one comes after it: the operation's own evidence
    // is already on disk, but neither the case manifest nor the attestation has been written.
    EXPECT_TRUE(fs::exists(bundle / "evidence/operation-transport.play.json"));
    EXPECT_TRUE(snapshotsLeft().empty());
}

} // namespace
} // namespace corvane::test::qualify_serve
