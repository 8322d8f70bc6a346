/*
 * Tests how the doctor recognises where a Corvane binary was installed from, which other copies
 * exist, what version each one carries and whether the helper assets are present. Most tests
 * prepare a fake host, call one check and compare status, evidence and remediation; the fixture
 * also replaces the version reader, so no real binary is opened there. The version parser is
 * tested on plain strings. The last test is the exception: it reads the built program from disk
 * and needs it to exist.
 */
#include "Corvane/Setup/InstallChecks.hpp"
#include "Setup/Doctor/FakeDoctorRuntime.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace corvane::SetupDoctor {
namespace {

using testing::FakeDoctorHost;

// Gives each test its own host, runtime and version table. The member order matters: the runtime
// is initialised from the host, so the host must be declared first.
struct InstallFixture : ::testing::Test {
    std::shared_ptr<FakeDoctorHost> host = std::make_shared<FakeDoctorHost>();
    Runtime runtime = testing::makeFakeRuntime(host);
    std::map<std::string, StaticVersionResult> versions;
    std::vector<std::string> versionReads;
    // Stands in for reading a version out of a binary. It records each path asked for, which lets
    // tests prove that a file was read once or not at all. A path without an entry is
    // indeterminate with no candidate versions.
    StaticVersionReader staticVersion = [this](const std::string& path) {
        versionReads.push_back(path);
        auto found = versions.find(path);
        return found == versions.end() ? StaticVersionResult::indeterminate({}) : found->second;
    };
};

TEST_F(InstallFixture, InstallSourceFollowsBuildDirectoryThenHomebrewThenCanonicalPrefix) {
    struct Case {
        std::optional<std::string> path;
        std::map<std::string, CommandResult> brew;
        InstallSource expected;
    };
    // These must match the lines the fake runtime builds from the executable and its arguments;
    // any other spelling gets the spawn failure instead.
    const std::string optBrew = "/opt/homebrew/bin/brew list --versions corvane";
    const std::string localBrew = "/usr/local/bin/brew list --versions corvane";
    // The path must contain a directory named exactly .build, so .builds does not count. Either
    // brew location may confirm a Homebrew install, but only with exit code 0 and the lower-case
    // name corvane in its output. Without that confirmation the path decides: the two canonical
    // bin directories mean a release binary, even under /opt/homebrew, and anything else is
    // unknown.
    const std::vector<Case> cases{
        {"/src/corvane/.build/release/Corvane", {{optBrew, FakeDoctorHost::completed(0, "corvane 3.18.0")}},
         InstallSource::sourceBuild},
        {"/src/.builds/Corvane", {}, InstallSource::unknown},
        {"/Users/a/bin/Corvane", {{optBrew, FakeDoctorHost::completed(0, "corvane 3.18.0\n")}}, InstallSource::homebrew},
        {"/Users/a/bin/Corvane", {{localBrew, FakeDoctorHost::completed(0, "corvane 3.18.0\n")}}, InstallSource::homebrew},
        {"/usr/local/bin/Corvane", {{optBrew, FakeDoctorHost::completed(0, "other 1.0")}}, InstallSource::releaseBinary},
        {"/opt/homebrew/bin/Corvane", {{optBrew, FakeDoctorHost::completed(1, "corvane")}}, InstallSource::releaseBinary},
        {"/Users/a/bin/Corvane", {{optBrew, FakeDoctorHost::completed(0, "Corvane 3.18.0")}}, InstallSource::unknown},
        {std::nullopt, {}, InstallSource::unknown},
        // brew absent: a spawn failure is no answer, and never a Homebrew install.
        {"/Users/a/bin/Corvane", {}, InstallSource::unknown},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The cases share one host, so the previous answers and the command record are replaced
        // each time.
        host->commands = cases[i].brew;
        host->commandsRun.clear();
        EXPECT_EQ(detectInstallSource(cases[i].path, runtime), cases[i].expected) << "case " << i;
    }
    // The build directory decides before any brew is asked.
    host->commandsRun.clear();
    // The result is ignored; what counts is that no command was run.
    detectInstallSource("/x/.build/debug/Corvane", runtime);
    EXPECT_TRUE(host->commandsRun.empty());
}

// A known source passes and an unknown one warns with a link to the documentation. A missing path
// is still reported, as "<nil>", so the evidence has the same keys in both cases.
TEST_F(InstallFixture, InstallSourceCheckPassesForKnownSourcesAndWarnsOtherwise) {
    auto known = checkInstallSource(InstallSource::homebrew, "/opt/homebrew/bin/Corvane");
    EXPECT_EQ(known.status, CheckStatus::pass);
    EXPECT_EQ(known.summary, "Install source detected as homebrew.");
    EXPECT_EQ(known.evidence, (Evidence{{"install_source", "homebrew"}, {"path", "/opt/homebrew/bin/Corvane"}}));
    EXPECT_EQ(known.category, Category::installation);
    auto unknown = checkInstallSource(InstallSource::unknown, std::nullopt);
    EXPECT_EQ(unknown.status, CheckStatus::warn);
    EXPECT_EQ(unknown.evidence.at("path"), "<nil>");
    EXPECT_EQ(unknown.remediation, (SetupRemediation{SetupRemediationType::docs, "docs/SETUP.md#doctor-installsource"}));
}

TEST(StaticVersion, MarkerWinsThenASingleLooseVersionOfMajorOneOrMore) {
    struct Case {
        std::string strings;
        StaticVersionResult expected;
    };
    // The first valid marker wins, so 3.18.0 beats a later 3.19.0, and a malformed marker is
    // passed over in favour of the next one. Surrounding blanks, a leading v and suffixes such as
    // -rc.1 or +build are dropped. Without a valid marker, loose versions count only with three
    // parts and a major of at least 1, so 0.9.1 and 1.2 are ignored. Two different ones are
    // indeterminate and are listed once each, in order of appearance.
    const std::vector<Case> cases{
        {"junk\nCORVANE_VERSION=3.18.0\nCORVANE_VERSION=3.19.0\n", StaticVersionResult::found("3.18.0")},
        {"CORVANE_VERSION=garbage\n  CORVANE_VERSION=v3.18.0-rc.1  \n2.0.0\n", StaticVersionResult::found("3.18.0")},
        {"3.18.0\n0.9.1\n", StaticVersionResult::found("3.18.0")},
        {"3.18.0\n2.1.0\n3.18.0\n", StaticVersionResult::indeterminate({"3.18.0", "2.1.0"})},
        {"CORVANE_VERSION=bad\n1.2\n", StaticVersionResult::indeterminate({})},
        {"", StaticVersionResult::indeterminate({})},
        {"\n\n v4.0.0+build \n", StaticVersionResult::found("4.0.0")},
    };
    for (const auto& c : cases) EXPECT_EQ(parseStaticVersion(c.strings), c.expected) << c.strings;
}

// The registration is the bare name "Corvane", not an absolute path, so it adds no candidate. With
// no canonical binary either, no version may be read.
TEST_F(InstallFixture, InventoryWithNothingInstalledPasses) {
    auto check = checkBinaryInventory("/Users/a/bin/Corvane", InstallSource::unknown, runtime,
                                      ClaudeRegistration::registered("Corvane"), staticVersion);
    EXPECT_EQ(check.status, CheckStatus::pass);
    EXPECT_EQ(check.evidence, (Evidence{{"running_version", "3.18.0"}, {"candidates", "none"}}));
    EXPECT_TRUE(versionReads.empty());
}

TEST_F(InstallFixture, InventoryWarnsForAStaleReleaseBinaryButNeverForTheRunningOne) {
    host->regularFile("/usr/local/bin/Corvane");
    // The architectures are taken from this output without its final newline.
    host->answer("/usr/bin/lipo -archs /usr/local/bin/Corvane", FakeDoctorHost::completed(0, "x86_64 arm64\n"));
    // Differs from the running 3.18.0, which makes this copy stale.
    versions["/usr/local/bin/Corvane"] = StaticVersionResult::found("3.17.2");
    auto stale = checkBinaryInventory("/Users/a/bin/Corvane", InstallSource::releaseBinary, runtime,
                                      ClaudeRegistration::notRegistered(), staticVersion);
    EXPECT_EQ(stale.status, CheckStatus::warn);
    EXPECT_EQ(stale.summary, "A canonical Corvane binary has a different static version than the running doctor.");
    EXPECT_EQ(stale.evidence.at("candidates"), "/usr/local/bin/Corvane:x86_64 arm64:3.17.2");
    EXPECT_EQ(stale.evidence.at("stale"), "true");
    EXPECT_EQ(stale.remediation,
              (SetupRemediation{SetupRemediationType::docs, "Download and replace the pinned Corvane release binary."}));

    // The extra "/./" must be normalised away so that the candidate is recognised as the running
    // binary. Its 3.17.0 also differs from 3.18.0, yet it passes and leaves no stale entry.
    versions["/usr/local/bin/Corvane"] = StaticVersionResult::found("3.17.0");
    auto running = checkBinaryInventory("/usr/local/bin/./Corvane", InstallSource::releaseBinary, runtime,
                                        ClaudeRegistration::notRegistered(), staticVersion);
    EXPECT_EQ(running.status, CheckStatus::pass);
    EXPECT_EQ(running.evidence.at("candidates"), "/usr/local/bin/Corvane:x86_64 arm64:3.17.0");
    EXPECT_FALSE(running.evidence.contains("stale"));
}

TEST_F(InstallFixture, InventoryAddsAnAbsoluteRegistrationOnceAndReportsIndeterminateVersions) {
    // Three paths with three outcomes in the first call: the Homebrew binary is a candidate, the
    // file under tools is neither canonical nor registered and stays out, and the directory at the
    // other canonical path is not a binary.
    host->regularFile("/opt/homebrew/bin/Corvane");
    host->regularFile("/Users/a/tools/Corvane");
    host->directory("/usr/local/bin/Corvane");
    versions["/opt/homebrew/bin/Corvane"] = StaticVersionResult::indeterminate({"3.18.0", "2.1.0"});
    // lipo absent: the architecture is unknown, and the check still decides by the versions.
    auto check = checkBinaryInventory(std::nullopt, InstallSource::homebrew, runtime,
                                      ClaudeRegistration::registered("/opt/homebrew/bin/../bin/Corvane"), staticVersion);
    EXPECT_EQ(check.status, CheckStatus::warn);
    EXPECT_EQ(check.summary,
              "A canonical Corvane binary's static version could not be determined; staleness cannot be ruled out.");
    EXPECT_EQ(check.evidence.at("candidates"), "/opt/homebrew/bin/Corvane:unknown:indeterminate");
    // The conflicting versions follow the path in brackets; when there are none, as in the second
    // call below, the path stands alone.
    EXPECT_EQ(check.evidence.at("indeterminate"), "/opt/homebrew/bin/Corvane(3.18.0,2.1.0)");
    EXPECT_EQ(check.remediation, (SetupRemediation{SetupRemediationType::command, "brew upgrade corvane"}));
    EXPECT_EQ(versionReads, std::vector<std::string>{"/opt/homebrew/bin/Corvane"});

    // The running binary's own indeterminate entry is listed but does not warn.
    versions["/opt/homebrew/bin/Corvane"] = StaticVersionResult::found("3.18.0");
    // The tools binary is now both registered and running, so it joins the candidates. It has no
    // version entry and is therefore indeterminate, while the Homebrew copy matches the running
    // 3.18.0 and gives no reason to warn.
    auto withOwn = checkBinaryInventory("/Users/a/tools/Corvane", InstallSource::unknown, runtime,
                                        ClaudeRegistration::registered("/Users/a/tools/Corvane"), staticVersion);
    EXPECT_EQ(withOwn.status, CheckStatus::pass);
    EXPECT_EQ(withOwn.evidence.at("indeterminate"), "/Users/a/tools/Corvane");
    EXPECT_EQ(withOwn.evidence.at("candidates"),
              "/opt/homebrew/bin/Corvane:unknown:3.18.0 | /Users/a/tools/Corvane:unknown:indeterminate");
}

// The probe decides status and evidence: complete passes, missing files warn, and an invalid or
// unresolved directory is skipped with a reason. The install source only selects the remedy, and a
// pass has none.
TEST_F(InstallFixture, ShareDirOutcomesAndRemediationsFollowTheInstallSource) {
    struct Case {
        ShareDirProbe probe;
        InstallSource source;
        CheckStatus status;
        Evidence evidence;
        SetupRemediation remediation;
        std::optional<DoctorSkipReason> skip;
    };
    const std::vector<std::string> missing{"SETUP.md", "keycmd-preset.plist", "logic_variants.py"};
    // For brew_pkgshare the evidence shows the label and the last part of the path, as in
    // "brew_pkgshare:corvane"; for registered_env it shows the label alone, so /x/share does not
    // appear. An unresolved directory has no source to report, only the reason. Skipped checks
    // point to the documentation even for a Homebrew install.
    const std::vector<Case> cases{
        {{ShareDirProbe::Kind::complete, "/opt/homebrew/share/corvane", "brew_pkgshare", {}}, InstallSource::homebrew,
         CheckStatus::pass, {{"resolved_dir", "brew_pkgshare:corvane"}, {"source", "brew_pkgshare"}},
         {SetupRemediationType::none, ""}, std::nullopt},
        {{ShareDirProbe::Kind::missing, "/x/share", "registered_env", missing}, InstallSource::releaseBinary,
         CheckStatus::warn,
         {{"resolved_dir", "registered_env"}, {"source", "registered_env"},
          {"missing_files", "SETUP.md,keycmd-preset.plist,logic_variants.py"}},
         {SetupRemediationType::docs, "Reinstall from the pinned Corvane release package to restore helper assets."},
         std::nullopt},
        {{ShareDirProbe::Kind::missing, "/usr/local/share/corvane", "brew_pkgshare", {"SETUP.md"}}, InstallSource::sourceBuild,
         CheckStatus::warn,
         {{"resolved_dir", "brew_pkgshare:corvane"}, {"source", "brew_pkgshare"}, {"missing_files", "SETUP.md"}},
         {SetupRemediationType::command, std::string(sourceBuildCommand)}, std::nullopt},
        {{ShareDirProbe::Kind::invalid, "/usr/local/share/corvane", "brew_pkgshare", {}}, InstallSource::unknown,
         CheckStatus::skipped,
         {{"resolved_dir", "brew_pkgshare:corvane"}, {"source", "brew_pkgshare"}, {"reason", "share_dir_invalid"}},
         {SetupRemediationType::docs, "docs/SETUP.md#doctor-installshare-dir"}, DoctorSkipReason::shareDirInvalid},
        {{ShareDirProbe::Kind::unresolved, "", "", {}}, InstallSource::homebrew, CheckStatus::skipped,
         {{"reason", "share_dir_unresolved"}}, {SetupRemediationType::docs, "docs/SETUP.md#doctor-installshare-dir"},
         DoctorSkipReason::sourceBuildNoShareDir},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The runtime reads the probe from the host at each call, so replacing it here is enough.
        host->shareDir = cases[i].probe;
        auto check = checkShareDir(runtime, cases[i].source);
        EXPECT_EQ(check.status, cases[i].status) << "case " << i;
        EXPECT_EQ(check.evidence, cases[i].evidence) << "case " << i;
        EXPECT_EQ(check.remediation, cases[i].remediation) << "case " << i;
        EXPECT_EQ(check.skipReason, cases[i].skip) << "case " << i;
    }
    // An unknown source has no command to offer, so each helper falls back to its own section of
    // the setup document.
    EXPECT_EQ(shareDirRemediationValue(InstallSource::unknown), "docs/SETUP.md#doctor-installshare-dir");
    EXPECT_EQ(upgradeRemediationValue(InstallSource::unknown), "docs/SETUP.md#doctor-updateslatest-release");
    EXPECT_EQ(binaryInventoryRemediationValue(InstallSource::unknown), "docs/SETUP.md#doctor-installbinary-inventory");
}

} // namespace
} // namespace corvane::SetupDoctor

namespace corvane::SetupDoctor {
namespace {

// The printable runs of at least four characters of a file, one per line, as `strings -a` lists them.
std::string printableRuns(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives no bytes and so an empty result, which the caller must
    // check for.
    std::string bytes((std::istreambuf_iterator<char>(file)), {}), runs, run;
    for (char c : bytes) {
        // Bytes from 0x80 up end a run whether char is signed or not: as negative values they fail
        // the first test, as large ones the second. Tabs and newlines end a run too.
        if (c >= 0x20 && c < 0x7F) {
            run += c;
            continue;
        }
        // Shorter runs are dropped: "abc" is left out and "abcd" is kept.
        if (run.size() >= 4) runs += run + "\n";
        run.clear();
    }
    return runs;
}

// Checks the parser against a real binary, so the program must already be built in
// CORVANE_BINARY_DIR.
TEST(StaticVersion, TheBuiltProgramCarriesItsOwnVersionMarker) {
    auto strings = printableRuns(std::string(CORVANE_BINARY_DIR) + "/Corvane");
    // Stops here when the program is missing or unreadable, since the checks below would then say
    // nothing about the marker.
    ASSERT_FALSE(strings.empty());
    // The newline shows that the printable run ends right after the version. The number is written
    // out here, so it has to change together with the program's version.
    EXPECT_NE(strings.find("CORVANE_VERSION=3.18.0\n"), std::string::npos);
    EXPECT_EQ(parseStaticVersion(strings), StaticVersionResult::found(programVersion()));
}

} // namespace
} // namespace corvane::SetupDoctor
