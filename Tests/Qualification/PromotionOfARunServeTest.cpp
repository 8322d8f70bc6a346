// `--verify-promotion` on bundles that a real `--qualify` run wrote: `corvane-harness router --scene S
// --qualify --mutate-open-project ...` drives its own snapshot, and the harness it verifies with is that
// same executable, so the run's binary digest is the one expected. One mutating run's bundle is shared
// by the untouched row, every tamper row (each on its own copy) and the signature rows; one governed
// run, made once when first needed, by the promotable and the forged rows; the ignored-write row makes
// its own run.

#include "QualificationDriveServeSupport.hpp"
#include "Qualification/ProvenanceKeys.hpp"

#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Promotion/PromotionVerification.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Corvane/Qualification/Runner/QualificationTranscripts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace corvane::test::promotion_of_a_run {
namespace {

using json = nlohmann::json;
using corvane::testing::TempDirectory;
namespace fs = std::filesystem;

constexpr const char* commit40 = "0123456789abcdef0123456789abcdef01234567";
constexpr const char* ownAxis = "desktop/en-US/core/cold/empty";
constexpr const char* koreanAxis = "desktop/ko-KR/core/cold/empty";

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Read once, by the first test that needs it: never at the start of every test process.
const std::string& harnessDigest() {
    static const std::string digest = sha256Hex(readAll(corvane::testing::harnessBinary()));
    return digest;
}

// A home of its own for the harness: a runtime directory for snapshots and the editions table.
class Harness {
  public:
    TempDirectory home;
    fs::path runtimeDirectory = home.path() / "run";
    std::map<std::string, std::string> variables = {{"GIT_COMMIT", commit40}};

    Harness() {
        fs::create_directories(runtimeDirectory);
        fs::permissions(runtimeDirectory, fs::perms::owner_all, fs::perm_options::replace);
        const auto editions = home.path() / "editions.json";
        writeAll(editions, R"({"supported_logic_pro_variants": [
            {"name": "desktop", "bundle_id": "com.apple.logic10", "process_name": "Logic Pro",
             "default_install_path": "/Applications/Logic Pro.app"},
            {"name": "creator_studio", "bundle_id": "com.apple.mobilelogic", "process_name": "Logic Pro Creator Studio",
             "default_install_path": "/Applications/Logic Pro Creator Studio.app"}]})");
        variables["CORVANE_MANIFEST_PATH"] = editions.string();
    }

    fs::path scene(const json& document, const std::string& name) {
        const auto path = home.path() / name;
        writeAll(path, document.dump());
        return path;
    }

    Outcome router(const std::vector<std::string>& args, const std::map<std::string, std::string>& extraVariables = {}) {
        const std::string binary = corvane::testing::harnessBinary();
        std::vector<std::string> environment;
        for (auto& e : corvane::testing::harnessEnvironment(home.path()))
            if (!e.starts_with("GIT_COMMIT=") && !e.starts_with("RELEASE_VERSION=") && !e.starts_with("XDG_RUNTIME_DIR=") &&
                !e.starts_with("CORVANE_ATLAS_BASELINES=") && !e.starts_with("CORVANE_ADR007_SELECTOR_ATLAS=") &&
                !e.starts_with("CORVANE_MANIFEST_PATH=") && !e.starts_with(std::string(trustedPublicKeyVariable) + "="))
                environment.push_back(e);
        environment.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory.string());
        auto all = variables;
        for (const auto& [name, value] : extraVariables) all[name] = value;
        for (const auto& [name, value] : all) environment.push_back(name + "=" + value);
        std::vector<std::string> argv{binary, "router"};
        argv.insert(argv.end(), args.begin(), args.end());
        return spawn(binary, argv, environment);
    }

    // `--qualify` on `sceneFile` into `bundle`, the child's final state in `bundle`'s sibling.
    Outcome qualify(const fs::path& sceneFile, const fs::path& bundle, std::vector<std::string> extra) {
        std::vector<std::string> args{"--scene", sceneFile.string(), "--child-state-out",
                                      (bundle.parent_path() / (bundle.filename().string() + "-child.json")).string(),
                                      "--qualify", "--out", (bundle / "a.json").string(), "--mutate-open-project"};
        args.insert(args.end(), extra.begin(), extra.end());
        return router(args);
    }

    // `--verify-promotion` of `bundle`'s attestation, the trusted key only as `key` gives it.
    Outcome verify(const fs::path& bundle, const std::optional<std::string>& key = std::nullopt,
                   std::vector<std::string> extra = {}, const std::string& commit = commit40,
                   const std::string& release = "3.18.0") {
        std::vector<std::string> args{"--verify-promotion", "--attestation", (bundle / "a.json").string(),
                                      "--release-version", release, "--expected-binary-sha256", harnessDigest(),
                                      "--expected-commit", commit};
        args.insert(args.end(), extra.begin(), extra.end());
        std::map<std::string, std::string> keyVariable;
        if (key) keyVariable[trustedPublicKeyVariable] = *key;
        return router(args, keyVariable);
    }

    // The rail and the control bar recorded from the scene, as a maintainer records the baselines.
    void recordBaselines(const fs::path& sceneFile) {
        const auto baselines = home.path() / "baselines";
        fs::create_directories(baselines);
        for (auto [scope, name] : {std::pair{std::string("Track Headers"), "rail.json"},
                                   std::pair{std::string("control-bar"), "bar.json"}}) {
            const auto recorded = router({"--scene", sceneFile.string(), "--ax-snapshot", "--ax-snapshot-scope", scope,
                                          "--ax-snapshot-locale", "en-US", "--ax-snapshot-version", "12.0.1"});
            EXPECT_EQ(recorded.status, 0) << recorded.err;
            writeAll(baselines / name, recorded.out);
        }
        variables["CORVANE_ATLAS_BASELINES"] = baselines.string();
    }

  private:
    Outcome spawn(const std::string& binary, std::vector<std::string> all, std::vector<std::string> environment) {
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        const auto outPath = home.path() / ".stdout";
        const auto errPath = home.path() / ".stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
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
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(outPath), readAll(errPath)};
    }
};

ReleaseQualificationAttestation attestationOf(const fs::path& bundle) {
    auto a = QualificationJSON::decode<ReleaseQualificationAttestation>(readAll(bundle / "a.json"));
    EXPECT_TRUE(a) << bundle;
    return a ? *a : ReleaseQualificationAttestation{};
}

void writeAttestation(const fs::path& bundle, const ReleaseQualificationAttestation& a) {
    writeAll(bundle / "a.json", *QualificationRunner::encodeEvidenceValue(a));
}

const QualificationCase* caseOf(const ReleaseQualificationAttestation& a, const std::string& id) {
    for (const auto& c : a.cases)
        if (c.id == id) return &c;
    return nullptr;
}

// The decision on standard output, checked as the command's form: stderr empty, one line feed, the
// exit status following "promotable".
json decisionOf(const Outcome& outcome) {
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.out.ends_with("}\n")) << outcome.out.substr(0, 200);
    auto decision = json::parse(outcome.out, nullptr, false);
    EXPECT_FALSE(decision.is_discarded()) << outcome.out.substr(0, 200);
    if (decision.is_discarded()) return json::object();
    EXPECT_EQ(outcome.status, decision["promotable"] == true ? 0 : 1);
    return decision;
}

bool earnedByACase(const json& r) {
    return r["reason"] == "requiredOperationNotSatisfied" || r["reason"] == "requiredCombinationNotQualified" ||
           r["reason"] == "requiredCaseFailed";
}

// The rejections beside those the run's own cases earn.
std::vector<json> otherReasons(const json& decision) {
    std::vector<json> out;
    for (const auto& r : decision["rejections"])
        if (!earnedByACase(r)) out.push_back(r);
    return out;
}

json reason(std::initializer_list<std::pair<const char*, std::string>> members) {
    json out = json::object();
    for (const auto& [key, value] : members) out[key] = value;
    return out;
}

json binding(const std::string& detail) { return reason({{"reason", "evidenceBindingMismatch"}, {"actual", detail}}); }

// What every decision without a trusted key ends with.
const json keyUnavailable = reason({{"reason", "trustedProvenanceKeyUnavailable"}});

// The evidence manifest rewritten as `edit` leaves it, and the attestation and its provenance record
// sealed over the new bytes, as someone forging a bundle would.
void resealManifest(const fs::path& bundle, const std::function<void(EvidenceManifest&)>& edit) {
    auto manifest = EvidenceManifest::decode(readAll(bundle / "evidence-manifest.json"));
    ASSERT_TRUE(manifest);
    edit(*manifest);
    const auto bytes = *QualificationRunner::encodeEvidenceManifest(*manifest);
    writeAll(bundle / "evidence-manifest.json", bytes);
    auto a = attestationOf(bundle);
    a.evidenceManifestSHA256 = sha256Hex(bytes);
    if (a.provenance) a.provenance->evidenceManifestSHA256 = a.evidenceManifestSHA256;
    writeAttestation(bundle, a);
}

void flipAByte(const fs::path& file) {
    auto bytes = readAll(file);
    ASSERT_FALSE(bytes.empty()) << file;
    const auto at = bytes.find('"', bytes.size() / 2);
    ASSERT_NE(at, std::string::npos);
    bytes.insert(at, " ");
    writeAll(file, bytes);
}

// One mutating run of S-base, made once for the suite.
class PromotionOfARun : public ::testing::Test {
  protected:
    static inline std::unique_ptr<Harness> shared;
    static inline fs::path runBundle;
    static inline Outcome runOutcome;

    static void SetUpTestSuite() {
        shared = std::make_unique<Harness>();
        shared->variables["RELEASE_VERSION"] = "3.18.0";
        const auto sceneFile = shared->scene(drive_serve::savedSBaseWithUserMarkers(shared->home.path()), "s-base.json");
        shared->recordBaselines(sceneFile);
        runBundle = shared->home.path() / "run-bundle";
        runOutcome = shared->qualify(sceneFile, runBundle, {"--require-atlas", "--release-version", "3.18.0"});
    }
    static void TearDownTestSuite() {
        governed.reset();
        shared.reset();
    }

    void SetUp() override {
        if (fs::file_size(corvane::testing::harnessBinary()) > executableSizeLimit)
            GTEST_SKIP() << "a harness larger than the executable reader takes cannot qualify itself";
        ASSERT_TRUE(fs::exists(runBundle / "a.json")) << runOutcome.err;
    }

    Harness& harness() { return *shared; }

    fs::path copyOfRun(const std::string& name, const fs::path& source = runBundle) {
        const auto copy = shared->home.path() / ("copy-" + name);
        fs::remove_all(copy);
        fs::copy(source, copy, fs::copy_options::recursive);
        return copy;
    }

    // The shared run again with governed waivers for every case it could not qualify.
    static inline std::optional<fs::path> governed;
    fs::path governedRun();
};

TEST_F(PromotionOfARun, TheUntouchedBundleEarnsOnlyItsOwnCasesRejections) {
    const auto a = attestationOf(runBundle);
    EXPECT_EQ(a.binarySHA256, harnessDigest());
    const auto decision = decisionOf(harness().verify(runBundle));
    EXPECT_EQ(decision["promotable"], false);
    EXPECT_EQ(otherReasons(decision), std::vector<json>{keyUnavailable});
    // Each operation it reports is one whose case is not a passed, verified one; a passed write cycle
    // (tracks.mute, restored and bound to its record) is not among them.
    std::set<std::string> reported;
    for (const auto& r : decision["rejections"]) {
        if (r["reason"] != "requiredOperationNotSatisfied") continue;
        const std::string key = r["key"];
        reported.insert(key);
        const auto* c = caseOf(a, "in-process/" + key);
        ASSERT_NE(c, nullptr) << key;
        EXPECT_FALSE(QualificationCase::satisfiesRequiredOperation(*c)) << key;
    }
    EXPECT_FALSE(reported.contains("tracks.mute"));
    for (const auto& c : a.cases) {
        if (c.id.starts_with("in-process/") && !QualificationCase::satisfiesRequiredOperation(c)) {
            EXPECT_TRUE(reported.contains(c.operationID)) << c.id;
        }
    }
}

TEST_F(PromotionOfARun, EachTamperAddsItsOwnReason) {
    const auto a = attestationOf(runBundle);
    const auto* rename = caseOf(a, "in-process/tracks.rename");
    ASSERT_NE(rename, nullptr);
    ASSERT_TRUE(rename->restore);
    const std::string operationFile = "evidence/operation-transport.play.json";
    ASSERT_TRUE(fs::exists(runBundle / operationFile));
    const auto editRenameRecord = [](const fs::path& bundle) {
        auto compensation = QualificationJSON::decode<MutationRestoreCompensationArtifact>(
            readAll(bundle / "mutation-restore-compensation.json"));
        ASSERT_TRUE(compensation);
        bool edited = false;
        for (auto& r : compensation->records)
            if (r.operationID == "tracks.rename") {
                // White space after the readback's JSON: the record's own checks still pass, only its
                // digest can tell.
                r.readback += " ";
                edited = true;
            }
        ASSERT_TRUE(edited);
        writeAll(bundle / "mutation-restore-compensation.json", *QualificationRunner::encodeTranscriptArtifact(*compensation));
    };
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> tamper;
        std::vector<std::string> extra;
        std::string commit;
        std::vector<json> expected;
    };
    const std::vector<Row> rows = {
        {"a byte of an operation file", [&](const fs::path& b) { flipAByte(b / operationFile); }, {}, commit40,
         {binding("evidence digest")}},
        {"a manifest entry removed",
         [&](const fs::path& b) {
             resealManifest(b, [&](EvidenceManifest& m) {
                 std::erase_if(m.files, [&](const EvidenceManifest::Entry& e) { return e.path == operationFile; });
             });
         },
         {}, commit40, {binding("evidence path set")}},
        {"a file replaced by a symbolic link",
         [&](const fs::path& b) {
             fs::rename(b / operationFile, b / "moved.json");
             fs::create_symlink(b / "moved.json", b / operationFile);
         },
         {}, commit40, {binding("evidence digest")}},
        {"a file given a second hard link",
         [&](const fs::path& b) { fs::create_hard_link(b / operationFile, b / "second-link.json"); }, {}, commit40,
         {binding("evidence digest")}},
        {"the case manifest edited", [](const fs::path& b) { flipAByte(b / "case-manifest.json"); }, {}, commit40,
         {binding("case manifest digest or attestation binding")}},
        {"the tracks.rename record edited", editRenameRecord, {}, commit40, {binding("evidence digest")}},
        {"the tracks.rename record edited and re-sealed",
         [&](const fs::path& b) {
             editRenameRecord(b);
             const auto digest = sha256Hex(readAll(b / "mutation-restore-compensation.json"));
             resealManifest(b, [&](EvidenceManifest& m) {
                 for (auto& e : m.files)
                     if (e.path == "mutation-restore-compensation.json") e.sha256 = digest;
             });
         },
         {}, commit40, {binding("mutation restore binding: tracks.rename cites a record that is not this one")}},
        {"a stated total changed",
         [](const fs::path& b) {
             auto edited = attestationOf(b);
             edited.total += 1;
             writeAttestation(b, edited);
         },
         {}, commit40,
         {reason({{"reason", "summaryCountMismatch"}, {"key", "total"}, {"expected", std::to_string(a.total)},
                  {"actual", std::to_string(a.total + 1)}})}},
        {"the raw transcript required and edited", [](const fs::path& b) { flipAByte(b / "raw-transcript.json"); },
         {"--required-artifacts", "raw-transcript.json"}, commit40,
         {reason({{"reason", "requiredArtifactSchemaInvalid"}, {"name", "raw-transcript.json"}}), binding("evidence digest")}},
        {"another expected commit", [](const fs::path&) {}, {}, std::string(40, 'd'),
         {reason({{"reason", "releaseCommitMismatch"}, {"expected", std::string(40, 'd')}, {"actual", commit40}})}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto copy = copyOfRun(row.name);
        row.tamper(copy);
        if (::testing::Test::HasFatalFailure()) return;
        const auto decision = decisionOf(harness().verify(copy, std::nullopt, row.extra, row.commit));
        EXPECT_EQ(decision["promotable"], false);
        auto expected = row.expected;
        expected.push_back(keyUnavailable);
        EXPECT_EQ(otherReasons(decision), expected);
    }
}

TEST_F(PromotionOfARun, TheRunsProvenanceRecordSignedIsCheckedWithATrustedKey) {
    const auto signer = provenance_keys::KeyPair::make();
    const auto other = provenance_keys::KeyPair::make();
    const auto trusted = Base64::encode(signer.publicKey);
    const auto invalid = std::vector<json>{reason({{"reason", "provenanceSignatureInvalid"}})};
    const auto unavailable = std::vector<json>{reason({{"reason", "trustedProvenanceKeyUnavailable"}})};
    ASSERT_TRUE(attestationOf(runBundle).provenance);
    // The run never signs: with a trusted key that is missing.
    EXPECT_EQ(otherReasons(decisionOf(harness().verify(runBundle, trusted))),
              std::vector<json>{reason({{"reason", "provenanceSignatureMissing"}})});
    struct Row {
        const char* name;
        std::function<void(ReleaseQualificationAttestation&)> edit;
        std::optional<std::string> key;
        std::vector<json> expected;
    };
    const std::vector<Row> rows = {
        {"signed, the trusted key", [](auto&) {}, trusted, {}},
        {"the run id changed in the record",
         [](auto& a) { a.provenance->runID = "1f8fad5b-d9cb-469f-a165-70867728950e"; }, trusted, invalid},
        {"the key id in upper case",
         [](auto& a) {
             for (auto& ch : a.provenanceSignature->keyID) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         },
         trusted, invalid},
        {"another key", [](auto&) {}, Base64::encode(other.publicKey), invalid},
        {"31 bytes of key", [](auto&) {}, Base64::encode(signer.publicKey.substr(0, 31)), unavailable},
        {"no key", [](auto&) {}, std::nullopt, unavailable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto copy = copyOfRun(std::string("signed-") + row.name);
        auto a = attestationOf(copy);
        a.provenanceSignature = provenance_keys::sign(signer, *a.provenance);
        row.edit(a);
        writeAttestation(copy, a);
        EXPECT_EQ(otherReasons(decisionOf(harness().verify(copy, row.key))), row.expected);
    }
}

// The governed waivers a promotable release needs for what a run on the simulated Logic Pro cannot
// pass: each operation case neither passed nor failed, and the other locale's axis.
json waiversFor(const ReleaseQualificationAttestation& a) {
    json waivers = json::array();
    const auto waiver = [](const std::string& caseID, const std::string& capability) {
        return json{{"caseID", caseID},           {"reasonCode", "known-limitation"},
                    {"owningIssue", "#124"},       {"userImpact", "not proven on this host"},
                    {"affectedCapability", capability}, {"affectsDefaultProfile", true},
                    {"expiryVersion", "3.19.0"},   {"releaseNoteVisible", true}};
    };
    for (const auto& c : a.cases) {
        if (c.status == QualificationStatus::passed || c.status == QualificationStatus::failed) continue;
        if (c.id == koreanAxis) waivers.push_back(waiver(c.id, std::string(PromotionGate::hostAxisCapability)));
        else if (c.id.starts_with("in-process/"))
            waivers.push_back(waiver(c.id, QualificationCase::capabilityForOperation(c.operationID)));
    }
    return waivers;
}

// The shared run's waivers, then a run of `sceneDocument` with them into `name`.
fs::path waivedRun(Harness& harness, const fs::path& firstRun, const json& sceneDocument, const std::string& name) {
    const auto waivers = harness.home.path() / (name + "-waivers.json");
    writeAll(waivers, waiversFor(attestationOf(firstRun)).dump());
    const auto bundle = harness.home.path() / name;
    harness.qualify(harness.scene(sceneDocument, name + "-scene.json"), bundle,
                    {"--require-atlas", "--release-version", "3.18.0", "--waivers", waivers.string()});
    return bundle;
}

fs::path PromotionOfARun::governedRun() {
    if (!governed)
        governed = waivedRun(*shared, runBundle, drive_serve::savedSBaseWithUserMarkers(shared->home.path()), "governed");
    return *governed;
}

// `bundle`'s provenance record signed by `signer`, as the trusted signing command stores it.
void signRecord(const fs::path& bundle, const provenance_keys::KeyPair& signer) {
    auto a = attestationOf(bundle);
    ASSERT_TRUE(a.provenance);
    a.provenanceSignature = provenance_keys::sign(signer, *a.provenance);
    writeAttestation(bundle, a);
}

// The refusal of a trusted key text that does not decode: no decision at all.
void expectKeyTextRefused(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, std::string("Qualification failed: ") + undecodableTrustedKeyText + "\n");
}

// A mutating S-base run whose every case passed or is waivable: the own axis fails the first run only
// because its unwaived operation cases are not qualified, and passes once they are waived; promotable
// once signed, and only with the trusted key.
TEST_F(PromotionOfARun, AGovernedMutatingRunIsPromotable) {
    const auto first = attestationOf(runBundle);
    // Nothing can waive a failed case: one in the first run is this test's failure.
    for (const auto& c : first.cases) {
        if (c.id == ownAxis) {
            EXPECT_EQ(c.reason.value_or(""), "one or more operation-specific protocol checks failed");
            continue;
        }
        EXPECT_NE(c.status, QualificationStatus::failed) << c.id << ": " << c.reason.value_or("");
    }
    const auto bundle = governedRun();
    // The second run agrees with the first: what passed passes, the rest is waived, and the own axis
    // now passes on the live checks with every operation case passed or waived.
    const auto second = attestationOf(bundle);
    EXPECT_EQ(second.total, first.total);
    for (const auto& c : first.cases) {
        const auto* again = caseOf(second, c.id);
        if (!again) {
            ADD_FAILURE() << "the second run lacks " << c.id;
            continue;
        }
        const bool passes = c.status == QualificationStatus::passed || c.id == ownAxis;
        EXPECT_EQ(again->status, passes ? QualificationStatus::passed : QualificationStatus::waived) << c.id;
    }
    // Without the trusted key the record only binds: the missing key is its one reason.
    EXPECT_EQ(decisionOf(harness().verify(bundle)), (json{{"promotable", false}, {"rejections", json::array({keyUnavailable})}}));
    const auto signer = provenance_keys::KeyPair::make();
    const auto signedCopy = copyOfRun("governed-signed", bundle);
    signRecord(signedCopy, signer);
    const auto outcome = harness().verify(signedCopy, Base64::encode(signer.publicKey));
    const auto decision = decisionOf(outcome);
    EXPECT_EQ(decision["promotable"], true) << outcome.out.substr(0, 3000);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(decision["rejections"], json::array());
}

// The governed bundle forged after signing: a release script reads the decision and the exit status,
// so neither may say promotable unless the trusted key verifies the signature.
TEST_F(PromotionOfARun, AForgedGovernedBundleIsNeverPromotable) {
    const auto signer = provenance_keys::KeyPair::make();
    const auto trusted = Base64::encode(signer.publicKey);
    const auto bundle = governedRun();
    ASSERT_TRUE(attestationOf(bundle).provenance);
    // A genuine signature by the same key over the first run's record.
    const auto anotherRunsSignature = provenance_keys::sign(signer, *attestationOf(runBundle).provenance);
    ASSERT_NE(attestationOf(runBundle).provenance->runID, attestationOf(bundle).provenance->runID);
    struct Forgery {
        const char* name;
        std::function<void(ReleaseQualificationAttestation&)> edit;
    };
    const std::vector<Forgery> forgeries = {
        {"the run id edited after signing", [](auto& a) { a.provenance->runID = "1f8fad5b-d9cb-469f-a165-70867728950e"; }},
        {"another run's signature", [&](auto& a) { a.provenanceSignature = anotherRunsSignature; }},
    };
    for (const auto& forgery : forgeries) {
        SCOPED_TRACE(forgery.name);
        const auto copy = copyOfRun(std::string("forged-") + forgery.name, bundle);
        signRecord(copy, signer);
        auto a = attestationOf(copy);
        forgery.edit(a);
        writeAttestation(copy, a);
        EXPECT_EQ(decisionOf(harness().verify(copy)), (json{{"promotable", false}, {"rejections", json::array({keyUnavailable})}}));
        expectKeyTextRefused(harness().verify(copy, std::string("%%%%")));
        expectKeyTextRefused(harness().verify(copy, trusted + "\n"));
        EXPECT_EQ(decisionOf(harness().verify(copy, trusted)),
                  (json{{"promotable", false}, {"rejections", json::array({reason({{"reason", "provenanceSignatureInvalid"}})})}}));
    }
}

TEST_F(PromotionOfARun, AWriteTheApplicationIgnoresIsNeverPromotable) {
    ASSERT_TRUE(QualificationCase::satisfiesRequiredOperation(*caseOf(attestationOf(runBundle), "in-process/tracks.mute")));
    json s = drive_serve::savedSBaseWithUserMarkers(harness().home.path());
    s["pressFaults"] = {{"ignore", {"track/1/mute"}}};
    const auto bundle = waivedRun(harness(), runBundle, s, "faulted");
    const auto a = attestationOf(bundle);
    const auto* mute = caseOf(a, "in-process/tracks.mute");
    ASSERT_NE(mute, nullptr);
    // Passed on S-base, so no waiver names it: its case stands unwaived.
    EXPECT_NE(mute->status, QualificationStatus::passed);
    EXPECT_NE(mute->status, QualificationStatus::waived);
    const auto decision = decisionOf(harness().verify(bundle));
    EXPECT_EQ(decision["promotable"], false);
    const auto has = [&](const json& r) {
        return std::ranges::find(decision["rejections"], r) != decision["rejections"].end();
    };
    EXPECT_TRUE(has(reason({{"reason", "requiredOperationNotSatisfied"}, {"key", "tracks.mute"}}))) << decision.dump();
    EXPECT_TRUE(has(reason({{"reason", "requiredCaseFailed"}, {"caseID", ownAxis}}))) << decision.dump();
}

} // namespace
} // namespace corvane::test::promotion_of_a_run
