/*
 * Runs the harness executable as a child process and hands its exit status and captured output to
 * the calling test. Building a QualifyHarness prepares a temporary home; router() then assembles
 * environment and arguments, and the private spawn step forks, executes and waits. The qualify,
 * verify and baseline methods are argument lists laid over router(). They share the variables map,
 * and recordBaselines adds to it, so call it before a run that needs baselines. Afterwards the
 * free functions decode the attestation left in the bundle, look up its cases and turn the
 * unproven ones into waivers.
 */
#pragma once

// Real `--qualify` runs for the trusted-command suites: `corvane-harness router --scene S --qualify
// --mutate-open-project ...` drives its own snapshot, so the harness executable is the qualified
// candidate and its digest the bundle's binary digest. The attestation goes to the name the trusted
// commands read, "release-qualification-attestation.json", inside the bundle directory. The home
// holds the snapshots' runtime directory, the editions table and the recorded atlas baselines.

#include "Qualification/QualificationDriveServeSupport.hpp"

#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/TempDirectory.hpp"

#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Model/QualificationCase.hpp"
#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Promotion/PromotionGate.hpp"
#include "Corvane/Qualification/Promotion/PromotionVerification.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::test::qualify_run {

namespace fs = std::filesystem;
using nlohmann::json;

inline constexpr const char* commit40 = "0123456789abcdef0123456789abcdef01234567";
// The parts run in the order edition, UI locale, set-up profile, cache state, project fixture. The
// two keys differ in locale alone, so a run on an en-US desktop can prove the first and not the
// second.
inline constexpr const char* ownAxisKey = "desktop/en-US/core/cold/empty";
inline constexpr const char* koreanAxisKey = "desktop/ko-KR/core/cold/empty";

// A file that is missing or cannot be opened gives an empty string, not an error, so a caller sees
// the problem later as a failed decode or an unexpected digest.
inline std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The parent directory must already exist, because a failed open is silent here. The temporary
// stream closes at the end of the statement, so the bytes can be read back at once.
inline void writeAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }


struct RunOutcome {
    // Stays -1 for a child that did not exit by itself, for example one ended by a signal;
    // otherwise it is the exit code, 0 to 255.
    int status = -1;
    std::string out;
    std::string err;
};

class QualifyHarness {
  public:
    corvane::testing::TempDirectory home;
    // Declared after home because its initializer calls home.path(); members are built in
    // declaration order.
    fs::path runtimeDirectory = home.path() / "run";
    std::map<std::string, std::string> variables = {{"GIT_COMMIT", commit40}, {"RELEASE_VERSION", "3.18.0"}};

    QualifyHarness() {
        fs::create_directories(runtimeDirectory);
        // create_directories leaves the mode to the umask, so it is set outright to 0700, the mode
        // the XDG specification demands of a runtime directory.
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

    /// The router with this home's variables and `extra`; no key variable of the test process.
    RunOutcome router(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {}) {
        const std::string binary = corvane::testing::harnessBinary();
        std::vector<std::string> environment;
        // Inherited values of names set below are dropped first, or the child would get two
        // entries for one name and which one counts would be up to its lookup. The last prefix has
        // no equals sign, so it removes that whole family of variables.
        for (auto& e : corvane::testing::harnessEnvironment(home.path()))
            if (!e.starts_with("GIT_COMMIT=") && !e.starts_with("RELEASE_VERSION=") && !e.starts_with("XDG_RUNTIME_DIR=") &&
                !e.starts_with("CORVANE_ATLAS_BASELINES=") && !e.starts_with("CORVANE_ADR007_SELECTOR_ATLAS=") &&
                !e.starts_with("CORVANE_MANIFEST_PATH=") && !e.starts_with("CORVANE_QUALIFICATION_"))
                environment.push_back(e);
        environment.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory.string());
        // A copy, so that extra holds for this one run. Where both maps have a name, the value
        // from extra wins.
        auto all = variables;
        for (const auto& [name, value] : extra) all[name] = value;
        for (const auto& [name, value] : all) environment.push_back(name + "=" + value);
        std::vector<std::string> argv{binary, "router"};
        argv.insert(argv.end(), args.begin(), args.end());
        return spawn(binary, argv, environment);
    }

    /// `--qualify --mutate-open-project --require-atlas` of `sceneFile` into `bundle`.
    RunOutcome qualify(const fs::path& sceneFile, const fs::path& bundle, std::vector<std::string> extra = {}) {
        // The child state file goes beside the bundle, not into it: for a bundle named "q" it is
        // "q-child.json" in the same parent directory.
        std::vector<std::string> args{"--scene",         sceneFile.string(),
                                      "--child-state-out", (bundle.parent_path() / (bundle.filename().string() + "-child.json")).string(),
                                      "--qualify",       "--out",
                                      (bundle / EvidenceBundleLayout::trustedAttestationName).string(),
                                      "--mutate-open-project", "--require-atlas",
                                      "--release-version", "3.18.0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return router(args);
    }

    /// `--verify-promotion` of `bundle`'s attestation against the harness, with `extra` variables.
    RunOutcome verifyPromotion(const fs::path& bundle, const std::map<std::string, std::string>& extra = {}) {
        return router({"--verify-promotion", "--attestation", (bundle / EvidenceBundleLayout::trustedAttestationName).string(),
                       "--release-version", "3.18.0", "--expected-binary-sha256",
                       sha256Hex(readAll(corvane::testing::harnessBinary())), "--expected-commit", commit40},
                      extra);
    }

    /// The rail and the control bar recorded from the scene, as a maintainer records the baselines.
    void recordBaselines(const fs::path& sceneFile) {
        const auto baselines = home.path() / "baselines";
        fs::create_directories(baselines);
        // One router run for each scope, with its standard output saved as the baseline file. The
        // variable naming the directory is set after the loop, so on a first call neither
        // recording run sees it.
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
    RunOutcome spawn(const std::string& binary, std::vector<std::string> all, std::vector<std::string> environment) {
        // argv and envp hold bare pointers into the strings of the by-value parameters, so those
        // vectors must stay unchanged until execve. Both arrays need the closing null pointer that
        // execve looks for.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Output goes to files because the parent reads only after waitpid; a pipe could fill up
        // and block the child for good. The names are fixed, so one harness can run one child at a
        // time.
        const auto outPath = home.path() / ".run-stdout";
        const auto errPath = home.path() / ".run-stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Standard input is /dev/null, so a child that reads it gets end of file at once. If
            // execve returns, _exit(127) ends the child without running the test process's exit
            // handlers or flushing its copied buffers.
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
        RunOutcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(outPath), readAll(errPath)};
        fs::remove(outPath);
        fs::remove(errPath);
        return outcome;
    }
};

inline ReleaseQualificationAttestation attestationOf(const fs::path& bundle) {
    // A failed decode is recorded as a test failure and an empty attestation is returned, so
    // callers go on with no cases.
    auto a = QualificationJSON::decode<ReleaseQualificationAttestation>(readAll(bundle / EvidenceBundleLayout::trustedAttestationName));
    EXPECT_TRUE(a) << bundle;
    return a ? *a : ReleaseQualificationAttestation{};
}

// The pointer leads into a.cases, so the attestation must outlive it. An unknown id gives nullptr,
// which callers have to check.
inline const QualificationCase* caseOf(const ReleaseQualificationAttestation& a, const std::string& id) {
    for (const auto& c : a.cases)
        if (c.id == id) return &c;
    return nullptr;
}

/// The governed waivers a release of a run on the simulated Logic Pro needs: each operation case
/// neither passed nor failed, and the other locale's axis.
inline json waiversFor(const ReleaseQualificationAttestation& a) {
    json waivers = json::array();
    const auto waiver = [](const std::string& caseID, const std::string& capability) {
        return json{{"caseID", caseID},           {"reasonCode", "known-limitation"},
                    {"owningIssue", "#124"},       {"userImpact", "not proven on this host"},
                    {"affectedCapability", capability}, {"affectsDefaultProfile", true},
                    {"expiryVersion", "3.19.0"},   {"releaseNoteVisible", true}};
    };
    for (const auto& c : a.cases) {
        // A passed case needs no waiver and a failed one gets none. A not-qualified
        // "in-process/tracks.rename" yields a waiver with the capability of tracks.rename; an
        // unproven axis other than the Korean one is left out.
        if (c.status == QualificationStatus::passed || c.status == QualificationStatus::failed) continue;
        if (c.id == koreanAxisKey) waivers.push_back(waiver(c.id, std::string(PromotionGate::hostAxisCapability)));
        else if (c.id.starts_with("in-process/"))
            waivers.push_back(waiver(c.id, QualificationCase::capabilityForOperation(c.operationID)));
    }
    return waivers;
}

} // namespace corvane::test::qualify_run
