/*
 * Covers the helpers that run external tools for the checks, and the checks built on them: binary
 * path, signature and quarantine, share directory, manual channel approval and latest release.
 * Most tests replace the process runner or the host with a fake that returns chosen results and
 * logs what was asked for, so they can also prove that nothing ran. Results flow from a command
 * outcome to a status, a fixed summary, evidence and a suggested fix. The last two tests leave the
 * plain fakes: one uses simulated tools over a real file attribute, the other real curl over a
 * local file.
 */
#include "Corvane/Setup/DoctorCommands.hpp"
#include "Corvane/Setup/ReleaseChannelChecks.hpp"
#include "Setup/Doctor/DoctorFiles.hpp"
#include "Setup/Doctor/FakeDoctorRuntime.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvane::SetupDoctor {
namespace {

using testing::FakeDoctorHost;
using PermissionChecker::CheckState;

// The apostrophe in the path makes each suggested shell command prove its quoting. The file is
// registered with false as its second argument, and the executable check fails on it for that
// reason.
struct ReleaseFixture : ::testing::Test {
    std::shared_ptr<FakeDoctorHost> host = std::make_shared<FakeDoctorHost>();
    Runtime runtime = testing::makeFakeRuntime(host);
    const std::string path = "/tmp/o'x/bin";
    void SetUp() override { host->regularFile(path, false); }
};

TEST(DoctorCommands, CommandEvidenceCarriesPresenceAndSizeClassNeverTheOutput) {
    // The 5000 characters on stderr are reduced to present and truncated, while the empty stdout
    // gives empty and not truncated. The text itself must not reach the evidence.
    auto evidence = completedCommandEvidence("/usr/local/bin/Corvane", CommandOutput{1, "", std::string(5000, 'e')});
    EXPECT_EQ(evidence, (Evidence{{"path", "/usr/local/bin/Corvane"},
                                  {"exit_code", "1"},
                                  {"command_status", "non_zero_exit"},
                                  {"stdout", "empty"},
                                  {"stdout_truncated", "false"},
                                  {"stderr", "present"},
                                  {"stderr_truncated", "true"},
                                  {"command_failure_reason", "non_zero_exit"}}));
    // A zero exit leaves the failure reason out altogether; the key is not written with an empty
    // value.
    EXPECT_FALSE(completedCommandEvidence("/x", CommandOutput{0, "ok", ""}).contains("command_failure_reason"));

    struct Case {
        CommandResult result;
        std::string summary;
        Evidence evidence;
    };
    // An empty launch error and a real one differ in spawn_error alone, so the message is not
    // quoted. The last case hands the failure helpers a command that succeeded: they still give a
    // summary, with the reason unknown.
    const std::vector<Case> cases{
        {CommandResult{CommandResult::SpawnFailed{""}},
         "codesign verification could not be started. Verify the tool exists and is executable.",
         {{"path", "/x"}, {"command_status", "spawn_failed"}, {"command_failure_reason", "spawn_failed"}, {"spawn_error", "empty"}}},
        {CommandResult{CommandResult::SpawnFailed{"Could not launch '/usr/bin/codesign': No such file"}},
         "codesign verification could not be started. Verify the tool exists and is executable.",
         {{"path", "/x"}, {"command_status", "spawn_failed"}, {"command_failure_reason", "spawn_failed"}, {"spawn_error", "present"}}},
        {CommandResult{CommandResult::TimedOut{}}, "codesign verification timed out. Retry and verify the tool is not blocked.",
         {{"path", "/x"}, {"command_status", "timeout"}, {"command_failure_reason", "timeout"}}},
        {CommandResult{CommandResult::NotAllowlisted{}},
         "codesign verification was blocked by the Doctor command allowlist. Use an allowlisted tool.",
         {{"path", "/x"}, {"command_status", "allowlist_rejected"}, {"command_failure_reason", "allowlist_rejected"}}},
        {FakeDoctorHost::completed(0, ""), "codesign verification failed.",
         {{"path", "/x"}, {"command_status", "success"}, {"command_failure_reason", "unknown"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commandFailureSummary("codesign", c.result), c.summary);
        EXPECT_EQ(commandFailureEvidence("/x", c.result), c.evidence) << c.summary;
    }
}

TEST(DoctorCommands, OnlyAllowlistedExecutablesStart) {
    int started = 0;
    // The expectations inside the runner pin the defaults that apply when the caller names no
    // limits: a cap of 1024 * 1024 and a timeout of 1.5.
    ProcessRunner runner = [&](const std::string&, const std::vector<std::string>&, std::int64_t cap, double timeout) {
        ++started;
        EXPECT_EQ(cap, 1024 * 1024);
        EXPECT_DOUBLE_EQ(timeout, 1.5);
        return BoundedProcessRunner::Result{BoundedProcessRunner::Output{0, "out", "err", true, false}};
    };
    EXPECT_EQ(runAllowedCommand(runner, "/usr/bin/true", {}), CommandResult{CommandResult::NotAllowlisted{}});
    // This path leads to the same file as /usr/bin/xattr but is spelled differently, and it is
    // refused. The match is on the text as given, without normalising it first.
    EXPECT_EQ(runAllowedCommand(runner, "/usr/bin/../bin/xattr", {}), CommandResult{CommandResult::NotAllowlisted{}});
    // A refusal has to come before the runner is called, not after, so the counter is still zero
    // here.
    EXPECT_EQ(started, 0);
    EXPECT_EQ(runAllowedCommand(runner, "/usr/bin/xattr", {"-p"}), FakeDoctorHost::completed(0, "out", "err"));
    EXPECT_EQ(started, 1);
}

TEST(DoctorCommands, ExecutablePathsResolveByTheirSlashOrThroughWhich) {
    std::vector<std::string> ran;
    // While this is unset the runner reports a failed spawn, which stands for a machine where the
    // lookup tool cannot start.
    std::optional<BoundedProcessRunner::Result> which;
    ProcessRunner runner = [&](const std::string& executable, const std::vector<std::string>& arguments, std::int64_t,
                               double timeout) {
        ran.push_back(executable + " " + arguments.at(0));
        EXPECT_DOUBLE_EQ(timeout, 1.0);
        return which.value_or(BoundedProcessRunner::Result{BoundedProcessRunner::SpawnFailed{"absent"}});
    };
    // A name with a slash is joined to the given directory and normalised: ./bin/../Corvane under
    // /tmp loses both the dot and the bin/.. pair and becomes /tmp/Corvane. No process is needed,
    // as the empty log below shows.
    EXPECT_EQ(resolveExecutablePath("./bin/../Corvane", runner, "/tmp"), "/tmp/Corvane");
    EXPECT_EQ(resolveExecutablePath("/usr/local/bin/./Corvane", runner, "/tmp"), "/usr/local/bin/Corvane");
    // An empty name and an absent one both resolve to nothing and do not reach the lookup tool.
    EXPECT_EQ(resolveExecutablePath("", runner, "/tmp"), std::nullopt);
    EXPECT_EQ(resolveExecutablePath(std::nullopt, runner, "/tmp"), std::nullopt);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(resolveExecutablePath("Corvane", runner, "/tmp"), std::nullopt);
    // The leading space and the trailing newline must be stripped, or the result would not be a
    // usable path.
    which = BoundedProcessRunner::Output{0, " /opt/homebrew/bin/Corvane\n", "", false, false};
    EXPECT_EQ(resolveExecutablePath("Corvane", runner, "/tmp"), "/opt/homebrew/bin/Corvane");
    // The exit code decides before the text does: the same path printed with exit 1 is ignored.
    which = BoundedProcessRunner::Output{1, "/opt/homebrew/bin/Corvane\n", "", false, false};
    EXPECT_EQ(resolveExecutablePath("Corvane", runner, "/tmp"), std::nullopt);
    // Three bare names were looked up and three runs were logged, so neither a failure nor a
    // success is remembered between calls.
    EXPECT_EQ(ran, (std::vector<std::string>(3, "/usr/bin/which Corvane")));
}

TEST(DoctorCommands, ShareDirectoryCandidatesListMissingFilesInTheirOrder) {
    testing::DoctorTree tree;
    // A directory that does not exist gives no probe at all, while an existing path that is not a
    // directory gives an invalid one. Callers can therefore pass over the first and report the
    // second.
    EXPECT_EQ(probeShareDirCandidate(tree.path("none"), "registered_env"), std::nullopt);
    tree.write("file", "x");
    EXPECT_EQ(probeShareDirCandidate(tree.path("file"), "registered_env")->kind, ShareDirProbe::Kind::invalid);
    // Writes each required file but two, so the probe below must name exactly those two. The extra
    // file added after the loop must not change the answer.
    for (const auto& file : requiredShareFiles())
        if (file != "logic_variants.py" && file != "SETUP.md") tree.write("share/" + file, "x");
    tree.write("share/extra.txt", "x");
    auto missing = probeShareDirCandidate(tree.path("share"), "brew_pkgshare");
    ASSERT_TRUE(missing);
    // The list is compared in order, with SETUP.md ahead of logic_variants.py.
    EXPECT_EQ(*missing, (ShareDirProbe{ShareDirProbe::Kind::missing, tree.path("share"), "brew_pkgshare",
                                       {"SETUP.md", "logic_variants.py"}}));
    tree.write("share/SETUP.md", "x");
    tree.write("share/logic_variants.py", "x");
    EXPECT_EQ(probeShareDirCandidate(tree.path("share"), "brew_pkgshare")->kind, ShareDirProbe::Kind::complete);
    // A registered directory that does not exist is passed over for Homebrew's, which this machine lacks.
    EXPECT_EQ(probeShareDir(ClaudeRegistration::registered("Corvane", {{"CORVANE_SHARE_DIR", tree.path("gone")}})).kind,
              ShareDirProbe::Kind::unresolved);
    EXPECT_EQ(probeShareDir(ClaudeRegistration::registered("Corvane", {{"CORVANE_SHARE_DIR", tree.path("share")}})),
              (ShareDirProbe{ShareDirProbe::Kind::complete, tree.path("share"), "registered_env", {}}));
}

TEST_F(ReleaseFixture, BinaryChecksNeedAPresentPathAndQuoteTheChmodFix) {
    auto missing = checkBinaryPath("/gone/Corvane", runtime);
    EXPECT_EQ(missing.status, CheckStatus::fail);
    EXPECT_EQ(missing.evidence, (Evidence{{"argv0_resolved", "/gone/Corvane"}}));
    // An absent path is still recorded, as the text <nil>, so the evidence keeps the same key in
    // both cases.
    EXPECT_EQ(checkBinaryPath(std::nullopt, runtime).evidence.at("argv0_resolved"), "<nil>");
    // With no file at the path these three checks are skipped and not failed; the path check above
    // has already reported the failure. They must also stop before starting a tool, which the
    // empty command log confirms.
    for (const auto& check : {checkBinaryExecutable("/gone/Corvane", runtime), checkReleaseSignature("/gone/Corvane", runtime),
                              checkReleaseQuarantine(std::nullopt, runtime)}) {
        EXPECT_EQ(check.status, CheckStatus::skipped) << check.id;
        EXPECT_EQ(check.skipReason, DoctorSkipReason::binaryPathMissing) << check.id;
    }
    EXPECT_TRUE(host->commandsRun.empty());
    EXPECT_EQ(checkBinaryPath(path, runtime).status, CheckStatus::pass);
    auto notExecutable = checkBinaryExecutable(path, runtime);
    EXPECT_EQ(notExecutable.status, CheckStatus::fail);
    // Inside single quotes an apostrophe cannot be escaped, so the quoting closes the string, adds
    // an escaped apostrophe and opens it again: o'x becomes o'\''x.
    EXPECT_EQ(notExecutable.remediation, (SetupRemediation{SetupRemediationType::command, "chmod +x '/tmp/o'\\''x/bin'"}));
    EXPECT_EQ(checkBinaryVersion().summary, "Running server version: 3.18.0.");
}

TEST_F(ReleaseFixture, SignatureAndQuarantineFollowTheirToolsAnswers) {
    // The fake host finds answers by the whole command line, so these strings also pin the options
    // passed to each tool. The path is bare here, since shell quoting belongs to the suggested
    // commands and not to the arguments.
    const std::string codesign = "/usr/bin/codesign --verify --strict --verbose=2 " + path;
    const std::string xattr = "/usr/bin/xattr -p com.apple.quarantine " + path;
    host->answer(codesign, FakeDoctorHost::completed(0, ""));
    EXPECT_EQ(checkReleaseSignature(path, runtime).status, CheckStatus::pass);
    host->answer(codesign, FakeDoctorHost::completed(1, "", path + ": code object is not signed at all"));
    auto unsigned_ = checkReleaseSignature(path, runtime);
    EXPECT_EQ(unsigned_.summary, "Binary signature did not verify.");
    EXPECT_EQ(unsigned_.evidence.at("stderr"), "present");
    // With its answer removed the command fails to spawn. The check then warns, because a tool
    // that did not run says nothing about the signature.
    host->commands.erase(codesign);
    auto absent = checkReleaseSignature(path, runtime);
    EXPECT_EQ(absent.status, CheckStatus::warn);
    EXPECT_EQ(absent.summary, "codesign verification could not be started. Verify the tool exists and is executable.");
    EXPECT_EQ(absent.evidence.at("command_status"), "spawn_failed");

    struct Case {
        CommandResult result;
        CheckStatus status;
        std::string summary;
    };
    // A binary counts as not quarantined only when the tool exits 1, prints nothing on stdout and
    // says on stderr, in upper or lower case, that there is no such attribute. Text on stdout or
    // exit 2 makes the state undetermined even with that same message. Exit 0 with a value means
    // quarantined.
    const std::vector<Case> cases{
        {FakeDoctorHost::completed(0, "0081;5f0e;Safari;\n"), CheckStatus::warn, "Binary has a macOS quarantine attribute."},
        {FakeDoctorHost::completed(1, "", "xattr: /x: No such xattr: com.apple.quarantine\n"), CheckStatus::pass,
         "Binary is not quarantined."},
        {FakeDoctorHost::completed(1, "", "NO SUCH XATTR"), CheckStatus::pass, "Binary is not quarantined."},
        {FakeDoctorHost::completed(1, "junk", "No such xattr"), CheckStatus::warn, "Quarantine state could not be determined."},
        {FakeDoctorHost::completed(2, "", "No such xattr"), CheckStatus::warn, "Quarantine state could not be determined."},
        {CommandResult{CommandResult::TimedOut{}}, CheckStatus::warn,
         "xattr quarantine verification timed out. Retry and verify the tool is not blocked."},
    };
    for (const auto& c : cases) {
        host->answer(xattr, c.result);
        auto check = checkReleaseQuarantine(path, runtime);
        EXPECT_EQ(check.status, c.status) << c.summary;
        EXPECT_EQ(check.summary, c.summary);
    }
    host->answer(xattr, FakeDoctorHost::completed(0, "q"));
    EXPECT_EQ(checkReleaseQuarantine(path, runtime).remediation.value, "xattr -d com.apple.quarantine '/tmp/o'\\''x/bin'");
}

// Builds an earlier result with just an id and a passing status, which is what the manual
// validation check needs to see its dependency as met.
Check passed(const char* id) {
    Check c;
    c.id = id;
    c.status = CheckStatus::pass;
    return c;
}

TEST(ChannelChecks, ManualValidationFollowsStoreHealthProfileDependencyAndDecisions) {
    using Kind = ManualValidationApproval::Kind;
    auto approval = [](Kind kind) { return ManualValidationApproval{{}, std::nullopt, kind}; };
    const auto healthy = ManualValidationStoreHealth::healthy();
    // Stands for a run in which the key commands check has already passed; cases that give an
    // empty list have not met that dependency.
    const std::vector<Check> staged{passed("channels.keycmd_reference")};
    struct Case {
        std::string name;
        ManualValidationApprovals approvals;
        DoctorProfile profile;
        ManualValidationStoreHealth health;
        std::vector<Check> earlier;
        CheckStatus status;
        Evidence evidence;
    };
    // The cases follow the order of precedence. A corrupt store warns even for the core profile
    // with no earlier checks, then a profile may need no channel, then the dependency must have
    // passed, and only then do the decisions count. A channel skipped on purpose is not listed as
    // missing, yet the result is skipped and not pass.
    const std::vector<Case> cases{
        {"corrupt store, any profile", {}, DoctorProfile::core, ManualValidationStoreHealth::corrupt("json_decode_failed"), {},
         CheckStatus::warn, {{"store_health", "corrupt"}, {"reason", "json_decode_failed"}}},
        {"mixer needs no channel", {}, DoctorProfile::mixer, healthy, {}, CheckStatus::skipped, {{"profile", "mixer"}}},
        {"legacy-scripter waits for the key commands check", {}, DoctorProfile::legacyScripter, healthy, {}, CheckStatus::skipped,
         {{"blocked_by", "channels.keycmd_reference"}}},
        {"full with Scripter undecided", {{ManualValidationChannel::midiKeyCommands, approval(Kind::approved)}}, DoctorProfile::full,
         healthy, staged, CheckStatus::manual, {{"missing", "Scripter"}, {"profile", "full"}}},
        {"keycmd skipped on purpose", {{ManualValidationChannel::midiKeyCommands, approval(Kind::intentionallySkipped)}},
         DoctorProfile::keycmd, healthy, staged, CheckStatus::skipped,
         {{"missing", ""}, {"profile", "keycmd"}, {"intentionally_skipped", "MIDIKeyCommands"}}},
        {"full all approved",
         {{ManualValidationChannel::midiKeyCommands, approval(Kind::approved)},
          {ManualValidationChannel::scripter, approval(Kind::approved)}},
         DoctorProfile::full, healthy, staged, CheckStatus::pass, {{"missing", ""}, {"profile", "full"}}},
    };
    for (const auto& c : cases) {
        auto check = checkManualValidation(c.approvals, c.profile, c.health, c.earlier);
        EXPECT_EQ(check.status, c.status) << c.name;
        EXPECT_EQ(check.evidence, c.evidence) << c.name;
    }
    // Here the dependency is met and the profile needs channels, and the corrupt store still
    // decides the outcome.
    auto corrupt = checkManualValidation({}, DoctorProfile::full, ManualValidationStoreHealth::corrupt("x"), staged);
    EXPECT_EQ(corrupt.summary, "Manual-validation store could not be read; existing operator decisions were not trusted.");
    EXPECT_EQ(corrupt.remediation.type, SetupRemediationType::manual);
    // Both channels are undecided, so the fix holds one approval command for each, joined with &&
    // so that the second runs only if the first succeeds.
    EXPECT_EQ(checkManualValidation({}, DoctorProfile::full, healthy, staged).remediation.value,
              "Corvane --approve-channel MIDIKeyCommands && Corvane --approve-channel Scripter");
    EXPECT_TRUE(checkManualValidation({}, DoctorProfile::core, healthy, {}).optional);
}

TEST(ChannelChecks, KeyCommandsWiringAndClickPath) {
    auto host = std::make_shared<FakeDoctorHost>();
    auto runtime = testing::makeFakeRuntime(host);
    auto notRequired = checkKeyCommandsReference(runtime, DoctorProfile::automatic);
    EXPECT_EQ(notRequired.summary, "Key Commands preset is not required for profile auto.");
    EXPECT_TRUE(notRequired.optional);
    auto unstaged = checkKeyCommandsReference(runtime, DoctorProfile::keycmd);
    EXPECT_EQ(unstaged.status, CheckStatus::manual);
    EXPECT_FALSE(unstaged.optional);
    // No share directory has been set on the host yet, so the fix names the script and explains
    // how to make its directory resolvable instead of printing a path.
    EXPECT_EQ(unstaged.remediation.value, "install-keycmds.sh (share dir unresolved; set CORVANE_SHARE_DIR or reinstall)");
    // A share directory read from a client's configuration is quoted before it is printed.
    host->shareDir = ShareDirProbe{ShareDirProbe::Kind::missing, "/Users/a/it's share", "registered_env", {"SETUP.md"}};
    // The directory is used although the probe found SETUP.md absent from it. The quoting covers
    // the whole path, script name included.
    EXPECT_EQ(keyCommandsInstallerCommand(runtime), "'/Users/a/it'\\''s share/install-keycmds.sh'");

    // The wiring hint is optional for the keycmd profile. For the full profile the same host, with
    // neither a preferences file nor a port reference, needs manual action.
    EXPECT_TRUE(checkMCUWiringHint(runtime, DoctorProfile::keycmd).optional);
    auto wiring = checkMCUWiringHint(runtime, DoctorProfile::full);
    EXPECT_EQ(wiring.status, CheckStatus::manual);
    EXPECT_EQ(wiring.evidence, (Evidence{{"cs_file_present", "false"}, {"mcu_port_reference_found", "false"}}));

    PermissionChecker::PermissionStatus status;
    // A permission that cannot be verified is reported as denied. Having cliclick installed does
    // not lift the warning, since its entry is informational; only the granted state below turns
    // the check to pass.
    status.postEventAccessState = CheckState::notVerifiable;
    host->regularFile("/usr/local/bin/cliclick");
    auto click = checkClickFallback(runtime, status);
    EXPECT_EQ(click.status, CheckStatus::warn);
    EXPECT_EQ(click.evidence, (Evidence{{"cliclick", "present (informational; retired as a server path)"}, {"native_click", "denied"}}));
    status.postEventAccessState = CheckState::granted;
    EXPECT_EQ(checkClickFallback(runtime, status).status, CheckStatus::pass);
}

TEST(ChannelChecks, LiveProbesReadTheHome) {
    testing::DoctorTree tree;
    EXPECT_FALSE(isKeyCommandsPresetStaged(tree.path()));
    tree.write("Music/Audio Music Apps/Key Commands/Corvane-KeyCommands.plist", "x");
    EXPECT_TRUE(isKeyCommandsPresetStaged(tree.path()));
    std::vector<std::string> ran;
    // The port name is on a line of its own after other output, and the exit code is 1. The
    // reference is still found, so the search goes by the text printed and not by the exit code.
    CommandResult answer = FakeDoctorHost::completed(1, "junk\nCorvane-MCU-Internal\n");
    auto run = [&](const std::string& executable, const std::vector<std::string>& arguments) {
        ran.push_back(executable + " " + arguments.at(0));
        return answer;
    };
    // Without the preferences file the answer is unknown, which is distinct from false, and no
    // tool is started.
    EXPECT_EQ(findMCUPortReference(tree.path(), run), std::nullopt);
    EXPECT_TRUE(ran.empty());
    auto prefs = tree.write("Library/Preferences/com.apple.logic.pro.cs", "binary");
    EXPECT_EQ(findMCUPortReference(tree.path(), run), true);
    EXPECT_EQ(ran, std::vector<std::string>{"/usr/bin/strings " + prefs});
    answer = CommandResult{CommandResult::TimedOut{}};
    // Once the file exists, a tool that times out gives false and not unknown, so false does not
    // prove that the reference is absent.
    EXPECT_EQ(findMCUPortReference(tree.path(), run), false);
}

TEST(LatestRelease, OutcomesBecomeSkipsAndVersionsCompareWithTheInstalledOne) {
    struct Case {
        UpdateOutcome outcome;
        CheckStatus status;
        std::string summary;
        std::optional<DoctorSkipReason> skip;
    };
    // The leading v is dropped before comparing, so v3.19.0 is shown as 3.19.0 and beats the
    // installed 3.18.0. An equal or older release, such as 3.17.2, counts as up to date. A tag
    // that is not a version is skipped as a parse error, and each failed lookup keeps its own skip
    // reason under one shared summary.
    const std::vector<Case> cases{
        {{UpdateOutcome::Kind::found, "v3.19.0"}, CheckStatus::warn, "A newer release is available: 3.19.0 (installed 3.18.0).",
         std::nullopt},
        {{UpdateOutcome::Kind::found, "3.18.0"}, CheckStatus::pass, "Installed version 3.18.0 is up to date.", std::nullopt},
        {{UpdateOutcome::Kind::found, "3.17.2"}, CheckStatus::pass, "Installed version 3.18.0 is up to date.", std::nullopt},
        {{UpdateOutcome::Kind::found, "nightly"}, CheckStatus::skipped, "Could not parse the latest release version.",
         DoctorSkipReason::parseError},
        {{UpdateOutcome::Kind::offline, ""}, CheckStatus::skipped, "Could not check for the latest release.", DoctorSkipReason::offline},
        {{UpdateOutcome::Kind::timeout, ""}, CheckStatus::skipped, "Could not check for the latest release.", DoctorSkipReason::timeout},
        {{UpdateOutcome::Kind::httpError, ""}, CheckStatus::skipped, "Could not check for the latest release.",
         DoctorSkipReason::httpError},
        {{UpdateOutcome::Kind::sourceUnavailable, ""}, CheckStatus::skipped, "Could not check for the latest release.",
         DoctorSkipReason::sourceUnavailable},
    };
    for (const auto& c : cases) {
        auto check = checkLatestRelease(c.outcome, InstallSource::homebrew);
        EXPECT_EQ(check.status, c.status) << c.outcome.version;
        EXPECT_EQ(check.summary, c.summary);
        EXPECT_EQ(check.skipReason, c.skip);
    }
    // The fix depends on how the program was installed: Homebrew has an upgrade command to offer,
    // while an unknown source can only be pointed to the documentation.
    EXPECT_EQ(checkLatestRelease({UpdateOutcome::Kind::found, "3.19.0"}, InstallSource::homebrew).remediation,
              (SetupRemediation{SetupRemediationType::command, "brew upgrade corvane"}));
    EXPECT_EQ(checkLatestRelease({UpdateOutcome::Kind::found, "3.19.0"}, InstallSource::unknown).remediation.type,
              SetupRemediationType::docs);
    // An empty tag, an absent one and a document that is not an object all give no tag. A valid
    // tag keeps its v, which is left for the later comparison to remove.
    EXPECT_EQ(parseReleaseTagName(R"({"tag_name": ""})"), std::nullopt);
    EXPECT_EQ(parseReleaseTagName(R"({"name": "x"})"), std::nullopt);
    EXPECT_EQ(parseReleaseTagName(R"([1])"), std::nullopt);
    EXPECT_EQ(parseReleaseTagName(R"({"tag_name": "v3.19.0"})"), "v3.19.0");
}

TEST(LatestRelease, CurlThenGhAndTheirExitCodes) {
    std::map<std::string, BoundedProcessRunner::Result> answers;
    std::vector<std::string> ran;
    // Answers are looked up by executable alone, and one without an entry fails to spawn. The
    // timeout of 3.5 is expected on each run, for curl and gh alike.
    ProcessRunner runner = [&](const std::string& executable, const std::vector<std::string>&, std::int64_t, double timeout) {
        ran.push_back(executable);
        EXPECT_DOUBLE_EQ(timeout, 3.5);
        auto found = answers.find(executable);
        return found == answers.end() ? BoundedProcessRunner::Result{BoundedProcessRunner::SpawnFailed{"absent"}} : found->second;
    };
    const ReleaseSource source{"https://releases.example/latest", "example/corvane"};
    // Replaces curl's answer for the lookups that follow; entries for other tools stay as they
    // are.
    auto curl = [&](int exit, std::string body = "") {
        answers["/usr/bin/curl"] = BoundedProcessRunner::Output{exit, std::move(body), "", false, false};
    };
    curl(0, R"({"tag_name":"v3.19.0"})");
    EXPECT_EQ(lookUpLatestRelease(source, runner), (UpdateOutcome{UpdateOutcome::Kind::found, "v3.19.0"}));
    // curl succeeded but the body is not JSON, so this is a parse error and not a network failure.
    curl(0, "<html>");
    EXPECT_EQ(lookUpLatestRelease(source, runner).kind, UpdateOutcome::Kind::parseError);
    // curl exits 28 when an operation times out and, when told to fail on HTTP errors, 22 for an
    // error response. Both are told apart from being offline.
    curl(28);
    EXPECT_EQ(lookUpLatestRelease(source, runner).kind, UpdateOutcome::Kind::timeout);
    curl(22);
    EXPECT_EQ(lookUpLatestRelease(source, runner).kind, UpdateOutcome::Kind::httpError);
    // The log has been growing since the first lookup, so it is cleared to show just the tools
    // tried for the next one.
    ran.clear();
    // Exit 6 means the host could not be resolved. Both gh locations are then tried, in the order
    // listed below, and offline is reported only after neither has started.
    curl(6);
    EXPECT_EQ(lookUpLatestRelease(source, runner).kind, UpdateOutcome::Kind::offline);
    EXPECT_EQ(ran, (std::vector<std::string>{"/usr/bin/curl", "/opt/homebrew/bin/gh", "/usr/local/bin/gh"}));
    // gh prints a bare tag and not JSON, so its output is trimmed and not parsed. Its success
    // replaces the offline result from curl.
    answers["/usr/local/bin/gh"] = BoundedProcessRunner::Output{0, "v3.20.0\n", "", false, false};
    EXPECT_EQ(lookUpLatestRelease(source, runner), (UpdateOutcome{UpdateOutcome::Kind::found, "v3.20.0"}));
    // gh would still answer v3.20.0 here, but a timeout of curl itself ends the lookup without
    // using that answer.
    answers["/usr/bin/curl"] = BoundedProcessRunner::TimedOut{};
    EXPECT_EQ(lookUpLatestRelease(source, runner).kind, UpdateOutcome::Kind::timeout);
    ran.clear();
    // A source with no fields filled in is reported as unavailable before a process is started.
    EXPECT_EQ(lookUpLatestRelease(ReleaseSource{}, runner).kind, UpdateOutcome::Kind::sourceUnavailable);
    EXPECT_TRUE(ran.empty());
}

} // namespace
} // namespace corvane::SetupDoctor

#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Corvane/Setup/DoctorLiveRuntime.hpp"
#include "SimulatedLogic/SimulatedHostTools.hpp"

#include <sys/xattr.h>

namespace corvane::SetupDoctor {
namespace {

// The live probes over the desktop's stand-ins: a file carrying the quarantine attribute is reported
// with the quoted command that removes it.
TEST(ReleaseChecksOnStandIns, AQuarantinedFileIsReportedWithItsQuotedFix) {
    testing::DoctorTree tree;
    // The apostrophe sits in a directory name, so the quoting is tested on a path that really
    // exists on disk.
    auto path = tree.write("it's/Corvane", "binary");
    const std::string value = "0081;5f0e;Safari;";
    // Linux lets ordinary files carry such attributes under the user. prefix, which the check's
    // own summary and fix leave out. The temporary directory must be on a file system that
    // supports them, or the test stops here.
    ASSERT_EQ(::setxattr(path.c_str(), "user.com.apple.quarantine", value.data(), value.size(), 0), 0);
    auto tools = std::make_shared<simlogic::SimulatedHostTools>(std::set<std::string>{"codesign", "xattr", "lipo"},
                                                               std::set<std::string>{});
    auto runtime = liveRuntime(HostProcessRunner::make(nullptr, nullptr, tools));
    auto quarantine = checkReleaseQuarantine(path, runtime);
    EXPECT_EQ(quarantine.status, CheckStatus::warn);
    EXPECT_EQ(quarantine.summary, "Binary has a macOS quarantine attribute.");
    // The expected text is joined around the apostrophe: the part up to it, then the closing,
    // escaped and reopening quotes, then the rest of the path.
    EXPECT_EQ(quarantine.remediation.value, "xattr -d com.apple.quarantine '" + tree.path("it") + "'\\''s/Corvane'");
    EXPECT_EQ(quarantine.evidence.at("stdout"), "present");
    EXPECT_EQ(checkReleaseSignature(path, runtime).summary, "Binary signature did not verify.");
    ::removexattr(path.c_str(), "user.com.apple.quarantine");
    // The same path and runtime pass once the attribute is gone, so the earlier warning came from
    // the attribute and not from the name or contents.
    EXPECT_EQ(checkReleaseQuarantine(path, runtime).status, CheckStatus::pass);
}

} // namespace
} // namespace corvane::SetupDoctor

namespace corvane::SetupDoctor {
namespace {

// The real curl over a local release document: never the network.
TEST(LatestReleaseOverCurl, AFileEndpointGivesTheTagAndAMissingOneIsOffline) {
    // The test stops here if curl cannot be run. Otherwise its absence would show up below as a
    // misleading offline result.
    ASSERT_EQ(::access("/usr/bin/curl", X_OK), 0) << "curl is one of the build's packages";
    testing::DoctorTree tree;
    auto document = tree.write("latest.json", R"({"tag_name":"v3.19.0"})");
    // Passes the limits straight to the real runner, so this test covers process start, output
    // capture and curl's real exit codes together.
    ProcessRunner runner = [](const std::string& executable, const std::vector<std::string>& arguments, std::int64_t cap,
                              double timeout) { return BoundedProcessRunner::run(executable, arguments, cap, timeout); };
    auto found = lookUpLatestRelease(ReleaseSource{"file://" + document, "example/corvane"}, runner);
    EXPECT_EQ(found, (UpdateOutcome{UpdateOutcome::Kind::found, "v3.19.0"}));
    EXPECT_EQ(checkLatestRelease(found, InstallSource::unknown).summary,
              "A newer release is available: 3.19.0 (installed 3.18.0).");
    // curl exits 37 on a file it cannot read, and no GitHub tool is at its paths here.
    auto missing = lookUpLatestRelease(ReleaseSource{"file://" + tree.path("gone.json"), "example/corvane"}, runner);
    // Exit 37 is neither the timeout code nor the HTTP error code, so it ends as offline, just as
    // exit 6 does with the fake runner.
    EXPECT_EQ(missing.kind, UpdateOutcome::Kind::offline);
    EXPECT_EQ(checkLatestRelease(missing, InstallSource::unknown).skipReason, DoctorSkipReason::offline);
}

} // namespace
} // namespace corvane::SetupDoctor
