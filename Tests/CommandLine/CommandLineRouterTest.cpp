/*
 * Checks how runCommandLineMode picks a mode from an argument list, and which status, output and
 * service calls follow. The tests go through RouterFixture, whose env() builds a
 * CommandLineEnvironment out of lambdas that read and write the fixture's members, and whose run()
 * clears the two output strings and calls the router once. Tests that need a different service
 * call env() themselves, replace a hook and call the router directly, so they clear out and err by
 * hand where they compare them. One recording store serves every environment a fixture builds, so
 * its call log grows from run to run until a test clears it.
 */
#include "Corvane/Server/CommandLine/CommandLineRouter.hpp"
#include "Corvane/Server/CommandLine/InterfaceProbes.hpp"
#include "Corvane/Server/CommandLine/QualificationHook.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace corvane;

namespace {

// Turns each write request into one line of text, so a test can compare the exact channel name and
// note that the router passed on.
struct FakeStore : ManualValidationStoring {
    std::vector<std::string> calls;
    std::optional<ManualValidationStoreError> failWith;
    ManualValidationApprovals approvals;

    // Leaves no entry in calls, so a test cannot tell from the log whether this was asked.
    bool isApproved(ManualValidationChannel) override { return false; }
    // Logs the call before looking at failWith, so a failed attempt still shows up in calls.
    // failWith stays set, and later writes fail as well.
    std::expected<void, ManualValidationStoreError> note(std::string call) {
        calls.push_back(std::move(call));
        if (failWith) return std::unexpected(*failWith);
        return {};
    }
    std::expected<void, ManualValidationStoreError> record(ManualValidationChannel c, std::optional<std::string> n) override {
        return note("record " + std::string(rawValue(c)) + " " + n.value_or("<none>"));
    }
    std::expected<void, ManualValidationStoreError> recordSkip(ManualValidationChannel c, std::optional<std::string> n) override {
        return note("skip " + std::string(rawValue(c)) + " " + n.value_or("<none>"));
    }
    std::expected<void, ManualValidationStoreError> revoke(ManualValidationChannel c) override {
        return note("revoke " + std::string(rawValue(c)));
    }
    ManualValidationApprovals allApprovals() override {
        // Reads are logged too, which lets a test see that the router consulted the store.
        // failWith has no effect here.
        calls.push_back("all");
        return approvals;
    }
};

// GoogleTest builds a new fixture for each test, so counters, logs and captured requests start
// fresh there, but not between two runs within one test.
struct RouterFixture : ::testing::Test {
    std::string out, err;
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    int storesMade = 0;
    int serverModeRuns = 0;
    std::optional<DoctorRequest> doctorRequest;
    std::string doctorStatus = "ok";
    // Stays empty until the planner is called, so a refusal made before planning can be told from
    // a printed plan. The bool is the JSON flag.
    std::optional<std::pair<SetupLifecycleCommand, bool>> planned;
    std::vector<std::string> qualificationArgs;
    PermissionCheckResult permissions{true, "Accessibility: granted", {}};
    bool terminal = false;

    // The lambdas capture this, so the returned environment must not outlive the fixture. They
    // read doctorStatus, permissions and terminal when called, so a change to those members after
    // env() still takes effect.
    CommandLineEnvironment env(std::vector<std::string> args) {
        CommandLineEnvironment e;
        e.arguments = std::move(args);
        e.writeStandardOutput = [this](std::string_view t) { out += t; };
        e.writeStandardError = [this](std::string_view t) { err += t; };
        // Counts how often a store is asked for but hands out the same object each time, so the
        // calls of several runs land in one log.
        e.makeApprovalStore = [this] {
            ++storesMade;
            return std::static_pointer_cast<ManualValidationStoring>(store);
        };
        e.checkPermissions = [this]() -> std::expected<PermissionCheckResult, UnavailableService> { return permissions; };
        e.doctor.run = [this](const DoctorRequest& r) -> std::expected<DoctorReport, UnavailableService> {
            doctorRequest = r;
            // Neither form ends in a newline. The tests expect one after the report, and it has to
            // come from the router.
            return DoctorReport{doctorStatus, r.json ? "{\"status\":\"" + doctorStatus + "\"}" : "Doctor: " + doctorStatus};
        };
        e.lifecycle.plan = [this](SetupLifecycleCommand c, bool json) -> std::expected<std::string, UnavailableService> {
            planned = {c, json};
            // For install this gives {"plan":"install"} with the JSON flag and "plan install"
            // without it.
            return std::string(json ? "{\"plan\":\"" : "plan ") + std::string(rawValue(c)) + (json ? "\"}" : "");
        };
        e.stdoutIsTerminal = [this] { return terminal; };
        e.runQualification = [this](const std::vector<std::string>& a) {
            qualificationArgs = a;
            // No other mode in these tests ends with 4, so seeing that status shows that the
            // router returned the hook's own result.
            return QualificationCommandResult{4, "attestation\n", "case failed\n"};
        };
        // The probe test relies on this: the replies it expects are the errors given when there is
        // no window to read.
        e.probes = InterfaceProbeRuntime::withoutInterface();
        e.runServerMode = [this](const CommandLineEnvironment&) {
            ++serverModeRuns;
            return 0;
        };
        return e;
    }
    // Only out and err are reset. The store log, the counters and planned keep their values, so a
    // test that checks them per case has to reset them itself.
    int run(std::vector<std::string> args) {
        out.clear();
        err.clear();
        return runCommandLineMode(env(std::move(args)));
    }
};

// std::getline reports no extra line for a final newline, so "a" and "a\n" both give one entry,
// while a blank line in the middle is kept as an empty string.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) result.push_back(line);
    return result;
}

} // namespace

TEST_F(RouterFixture, VersionAndHelpComeFirst) {
    struct Case {
        std::vector<std::string> args;
        std::string expectedOut;
    };
    const std::string usage = commandLineUsageText() + "\n";
    // Version beats help, and both beat any mode, wherever they stand. In the last case -h is read
    // as help, not as the name of the channel to approve.
    const std::vector<Case> cases = {
        {{"Corvane", "--version"}, "3.18.0\n"},
        {{"Corvane", "-V"}, "3.18.0\n"},
        {{"Corvane", "--qualify", "--version"}, "3.18.0\n"},
        {{"Corvane", "doctor", "-V"}, "3.18.0\n"},
        {{"Corvane", "--help", "--version"}, "3.18.0\n"},
        {{"Corvane", "--help"}, usage},
        {{"Corvane", "-h"}, usage},
        {{"Corvane", "doctor", "--help"}, usage},
        {{"Corvane", "--approve-channel", "-h"}, usage},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), 0);
        EXPECT_EQ(out, c.expectedOut) << c.args[1];
        EXPECT_EQ(err, "");
    }
    // run() does not reset these counters, so zero here covers all nine cases: version and help
    // end before the store is made or the server starts.
    EXPECT_EQ(storesMade, 0);
    EXPECT_EQ(serverModeRuns, 0);
}

TEST_F(RouterFixture, UsageTextLayout) {
    auto text = lines(commandLineUsageText());
    ASSERT_GE(text.size(), 5u);
    // The space after \x94 has to stay: a hex escape in C++ takes in as many hex digits as follow
    // it, and the C of Corvane is one.
    EXPECT_EQ(text[0], "corvane 3.18.0 \xE2\x80\x94 Corvane server");
    EXPECT_EQ(text[1], "");
    EXPECT_EQ(text[2], "USAGE:");
    EXPECT_EQ(text[3], "  Corvane                              Start the MCP server over stdio (default; used by an MCP client)");
    EXPECT_EQ(text[4], "  Corvane --help, -h                   Print this help and exit");
    EXPECT_EQ(text[7], "  Corvane --probe-locator-census <AXRole> [--probe-locator-depth N] [--probe-locator-from <AXDescription>]");
    // Descriptions begin after 39 characters. For --check-permissions the synopsis takes 29 and 10
    // spaces fill the rest; a continuation line is padded with 39 spaces.
    EXPECT_EQ(text[8], std::string(39, ' ') + "Count the descendants of the main window with that");
    EXPECT_EQ(text[10], std::string(39, ' ') + "Observation only: it selects nothing and writes nothing.");
    EXPECT_EQ(text[text.size() - 2], "");
    EXPECT_EQ(text.back(), "With no arguments the binary runs as an MCP stdio server. See docs/SETUP.md for setup.");
    // The router adds the newline when it prints the text. This is checked on the raw string
    // because lines() would hide a trailing newline.
    EXPECT_NE(commandLineUsageText().back(), '\n');
    // Fifteen entries: the synopsis lines begin with "  Corvane".
    int synopses = 0;
    // rfind with position 0 can match only at the start, so this is a prefix test. Continuation
    // lines begin with more spaces and are not counted.
    for (const auto& l : text)
        if (l.rfind("  Corvane", 0) == 0) ++synopses;
    EXPECT_EQ(synopses, 15);
    // The router answers these options, but its help must not list them. Searching for
    // --ax-snapshot also rules out longer options that begin with it.
    for (const char* hidden : {"--probe-event-list-window", "--probe-atlas-diff", "--ax-snapshot", "--probe-selection-census"})
        EXPECT_EQ(commandLineUsageText().find(hidden), std::string::npos) << hidden;
    EXPECT_NE(commandLineUsageText().find("  Corvane --check-permissions          Print macOS permission status and exit (non-zero if not ready)\n"),
              std::string::npos);
}

TEST_F(RouterFixture, QualificationPassesItsResultThrough) {
    EXPECT_EQ(run({"Corvane", "--verify-promotion", "--attestation", "a.json"}), 4);
    EXPECT_EQ(out, "attestation\n");
    EXPECT_EQ(err, "case failed\n");
    // The hook gets the whole argument list, program name included, not only what follows the
    // option.
    EXPECT_EQ(qualificationArgs, (std::vector<std::string>{"Corvane", "--verify-promotion", "--attestation", "a.json"}));
    EXPECT_EQ(storesMade, 0);

    // The live hook runs the real qualify run; a waivers file that is not there stops it before the drive.
    const std::string missing = "/nonexistent-corvane-directory/w.json";
    auto e = env({"Corvane", "--qualify", "--out", "x.json", "--release-version", "3.18.0", "--waivers", missing});
    // Only this hook is replaced; the other services are still the fixture's lambdas.
    e.runQualification = liveQualificationHook();
    out.clear();
    err.clear();
    EXPECT_EQ(runCommandLineMode(e), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Qualification failed: Unable to open evidence directory\n");
}

TEST_F(RouterFixture, DoctorStatusesAndOptions) {
    struct Case {
        std::string status;
        bool strict;
        int expected;
    };
    // Without --strict only "failed" gives a non-zero status. With it, "degraded" becomes 3 and
    // "manual_action_required" becomes 2, while "failed" stays 1.
    const Case cases[] = {{"ok", false, 0},       {"degraded", false, 0}, {"manual_action_required", false, 0},
                          {"failed", false, 1},   {"ok", true, 0},        {"degraded", true, 3},
                          {"manual_action_required", true, 2}, {"failed", true, 1}};
    for (const auto& c : cases) {
        doctorStatus = c.status;
        std::vector<std::string> args{"Corvane", "doctor"};
        if (c.strict) args.push_back("--strict");
        EXPECT_EQ(run(args), c.expected) << c.status << c.strict;
        EXPECT_EQ(out, "Doctor: " + c.status + "\n");
    }
    doctorStatus = "ok";
    EXPECT_EQ(run({"Corvane", "doctor", "--json", "--verbose", "--quiet", "--check-updates", "--profile", "full"}), 0);
    EXPECT_EQ(out, "{\"status\":\"ok\"}\n");
    ASSERT_TRUE(doctorRequest);
    EXPECT_TRUE(doctorRequest->json);
    EXPECT_TRUE(doctorRequest->checkUpdates);
    // Both --verbose and --quiet were given. The result is 1, while --quiet alone gives 2 below,
    // so --quiet does not override an earlier --verbose.
    EXPECT_EQ(doctorRequest->verbosity, 1);
    // The argument words travel with the request, so --profile and its value reach the doctor.
    EXPECT_EQ(doctorRequest->arguments.back(), "full");
    EXPECT_EQ(doctorRequest->permissions.report, "Accessibility: granted");
    // The loop above has already filled the log, so only the latest entry is compared.
    EXPECT_EQ(store->calls.back(), "all");
    run({"Corvane", "doctor", "--quiet"});
    EXPECT_EQ(doctorRequest->verbosity, 2);
    EXPECT_FALSE(doctorRequest->checkUpdates);
}

TEST_F(RouterFixture, DoctorColourNeedsATerminalAndNoNoColor) {
    struct Case {
        bool terminal;
        std::map<std::string, std::string> environment;
        bool colour;
    };
    // NO_COLOR counts by being present: even an empty value turns colour off. TERM does not turn
    // it on when output is not a terminal.
    const Case cases[] = {{false, {}, false}, {true, {}, true}, {true, {{"NO_COLOR", ""}}, false}, {false, {{"TERM", "x"}}, false}};
    for (const auto& c : cases) {
        terminal = c.terminal;
        auto e = env({"Corvane", "doctor"});
        e.environment = c.environment;
        runCommandLineMode(e);
        ASSERT_TRUE(doctorRequest);
        EXPECT_EQ(doctorRequest->colour, c.colour);
    }
}

TEST_F(RouterFixture, UnavailableDoctorIsAnHonestFailure) {
    auto e = env({"Corvane", "doctor"});
    e.doctor = unavailableDoctorService();
    EXPECT_EQ(runCommandLineMode(e), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "The setup doctor is not available in this build.\n");
    err.clear();
    // With no doctor to call, this shows the order: permissions are checked first, and a failure
    // there ends the command with its own message.
    e.doctor.run = nullptr;
    e.checkPermissions = unavailablePermissionCheck();
    EXPECT_EQ(runCommandLineMode(e), 1);
    EXPECT_EQ(err, "The permission check is not available in this build.\n");
}

TEST_F(RouterFixture, LifecyclePlansAndRefusals) {
    const std::string usage = "Usage: Corvane lifecycle <install|update|uninstall> [--json]\n"
                              "Prints a read-only lifecycle plan (see docs/SETUP.md).\n";
    // The command word is found even when the flag stands before it.
    EXPECT_EQ(run({"Corvane", "lifecycle", "--json", "update"}), 0);
    EXPECT_EQ(out, "{\"plan\":\"update\"}\n");
    EXPECT_EQ(planned, std::make_pair(SetupLifecycleCommand::update, true));

    // The run above left update in here. Clearing it lets the checks below prove that no refusal
    // reached the planner.
    planned.reset();
    // A flag is not taken for the command, and the first word decides: after reinstall, the valid
    // install is not picked up.
    for (auto args : std::vector<std::vector<std::string>>{{"Corvane", "lifecycle", "--json"},
                                                            {"Corvane", "lifecycle", "reinstall", "install"},
                                                            {"Corvane", "lifecycle"}}) {
        EXPECT_EQ(run(args), 1);
        EXPECT_EQ(err, usage);
        EXPECT_EQ(out, "");
    }
    EXPECT_FALSE(planned);

    EXPECT_EQ(run({"Corvane", "install"}), 1);
    EXPECT_EQ(err, "Live install is not performed by this binary. Re-run with --dry-run to preview the plan, or run "
                   "Scripts/install.sh to execute (see docs/SETUP.md).\n");
    // --json does not count as asking for a preview; only --dry-run does.
    EXPECT_EQ(run({"Corvane", "uninstall", "--json"}), 1);
    EXPECT_EQ(err, "Live uninstall is not performed by this binary. Re-run with --dry-run to preview the plan, or run "
                   "Scripts/uninstall.sh to execute (see docs/SETUP.md).\n");
    EXPECT_FALSE(planned);

    EXPECT_EQ(run({"Corvane", "uninstall", "--dry-run", "--json"}), 0);
    EXPECT_EQ(out, "{\"plan\":\"uninstall\"}\n");
    EXPECT_EQ(run({"Corvane", "update", "--dry-run"}), 0);
    EXPECT_EQ(out, "plan update\n");
    EXPECT_EQ(serverModeRuns, 0);

    auto e = env({"Corvane", "lifecycle", "install"});
    e.lifecycle = unavailableLifecycleService();
    err.clear();
    EXPECT_EQ(runCommandLineMode(e), 1);
    EXPECT_EQ(err, "The lifecycle planner is not available in this build.\n");
}

TEST_F(RouterFixture, ApprovalCommands) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::vector<std::string> calls;
    };
    // When two commands are given, a fixed precedence decides and not their position: approve wins
    // over an earlier skip, and skip over an earlier revoke. A note option without a value still
    // approves, with no note, and a note may begin with a dash.
    const std::vector<Case> cases = {
        {{"Corvane", "--list-approvals", "--approve-channel", "keycmd"}, 0,
         "No manual-validation channels have been approved.\n", {"all"}},
        {{"Corvane", "--approve-channel", "keycmd", "--approval-note"}, 0,
         "Approved MIDIKeyCommands for runtime use.\n", {"record MIDIKeyCommands <none>"}},
        {{"Corvane", "--approve-channel", "Scripter", "--approval-note", "-checked-"}, 0,
         "Approved Scripter for runtime use.\n", {"record Scripter -checked-"}},
        {{"Corvane", "--approve-channel", "midi"}, 1, "Unknown approval channel: midi\n", {}},
        {{"Corvane", "--revoke-channel", "bogus"}, 1, "Unknown approval channel: bogus\n", {}},
        {{"Corvane", "--skip-channel", "bogus"}, 1, "Unknown manual-validation channel: bogus\n", {}},
        {{"Corvane", "--skip-channel", "scripter", "--skip-note", "not used"}, 0,
         "Recorded intentional skip for Scripter.\n", {"skip Scripter not used"}},
        {{"Corvane", "--revoke-channel", "KEYCMD"}, 0, "Revoked approval for MIDIKeyCommands.\n", {"revoke MIDIKeyCommands"}},
        {{"Corvane", "--skip-channel", "keycmd", "--approve-channel", "scripter"}, 0,
         "Approved Scripter for runtime use.\n", {"record Scripter <none>"}},
        {{"Corvane", "--revoke-channel", "scripter", "--skip-channel", "keycmd"}, 0,
         "Recorded intentional skip for MIDIKeyCommands.\n", {"skip MIDIKeyCommands <none>"}},
    };
    for (const auto& c : cases) {
        // Without this, each case would also see the calls of the cases before it.
        store->calls.clear();
        EXPECT_EQ(run(c.args), c.status) << c.args[1];
        EXPECT_EQ(err, c.err);
        // Confirmations go to standard error, so standard output stays empty even on success.
        EXPECT_EQ(out, "");
        // For an unknown channel the list is empty: the name is judged before the store is
        // touched.
        EXPECT_EQ(store->calls, c.calls);
    }
}

TEST_F(RouterFixture, ApprovalStoreFailuresAreReported) {
    // The text ends up after the colon in each message; the error code is not printed.
    store->failWith = ManualValidationStoreError{"timed out", ETIMEDOUT};
    EXPECT_EQ(run({"Corvane", "--approve-channel", "scripter"}), 1);
    EXPECT_EQ(err, "Failed to persist approval for Scripter: timed out\n");
    EXPECT_EQ(run({"Corvane", "--skip-channel", "scripter"}), 1);
    EXPECT_EQ(err, "Failed to persist skip decision for Scripter: timed out\n");
    EXPECT_EQ(run({"Corvane", "--revoke-channel", "keycmd"}), 1);
    EXPECT_EQ(err, "Failed to revoke approval for MIDIKeyCommands: timed out\n");
}

TEST_F(RouterFixture, PermissionCheck) {
    EXPECT_EQ(run({"Corvane", "--check-permissions"}), 0);
    EXPECT_EQ(err, "Accessibility: granted\n");
    EXPECT_EQ(out, "");
    permissions = {false, "Accessibility: not granted", {}};
    EXPECT_EQ(run({"Corvane", "--check-permissions"}), 1);
    EXPECT_EQ(err, "Accessibility: not granted\n");
    auto e = env({"Corvane", "--check-permissions"});
    e.checkPermissions = unavailablePermissionCheck();
    err.clear();
    EXPECT_EQ(runCommandLineMode(e), 1);
    EXPECT_EQ(err, "The permission check is not available in this build.\n");
}

TEST_F(RouterFixture, ServerModeAndUnknownOptions) {
    struct Case {
        std::vector<std::string> args;
        int serverRuns;
        std::string err;
    };
    // An empty list, without even a program name, starts the server, and so does a first word that
    // is not an option: "serve --bogus" runs, "--bogus serve" is refused. An option that lacks its
    // value, or the probe it belongs to, is reported as unknown.
    const std::vector<Case> cases = {
        {{"Corvane"}, 1, ""},
        {{}, 1, ""},
        {{"Corvane", "serve", "--bogus"}, 1, ""},
        {{"Corvane", "--bogus", "serve"}, 0, "Unknown option: --bogus\n"},
        {{"Corvane", "--approve-channel"}, 0, "Unknown option: --approve-channel\n"},
        {{"Corvane", "--probe-locator-depth", "3"}, 0, "Unknown option: --probe-locator-depth\n"},
        {{"Corvane", "-"}, 0, "Unknown option: -\n"},
    };
    for (const auto& c : cases) {
        serverModeRuns = 0;
        int status = run(c.args);
        EXPECT_EQ(serverModeRuns, c.serverRuns);
        // The server hook returns 0, so status 0 goes with one server run and status 1 with none.
        EXPECT_EQ(status, c.serverRuns ? 0 : 1);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(out, "");
    }
    auto e = env({"Corvane"});
    e.runServerMode = nullptr;
    EXPECT_EQ(runCommandLineMode(e), 1);
}

TEST_F(RouterFixture, ApprovalStoreIsMadeOnceForEveryModeAfterQualification) {
    storesMade = 0;
    run({"Corvane", "--check-permissions"});
    run({"Corvane"});
    run({"Corvane", "--bogus"});
    // Three runs give three stores, one each, even for the unknown option.
    EXPECT_EQ(storesMade, 3);
}

TEST_F(RouterFixture, ProbesAreTestedInTheirOrder) {
    // With no interface, every probe that needs the window answers "no main window"; the Event List
    // probes report their reader's error instead. The first probe option present wins.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // First means the router's order, not the order typed: --probe-atlas-diff answers although
    // --probe-selection-census stands before it. The last case puts probes ahead of
    // --check-permissions. Replies are compared as exact text, so the order of the keys counts
    // too.
    const std::vector<Case> cases = {
        {{"Corvane", "--probe-event-list", "--probe-event-list-window"},
         "{\"error\":\"the Event List reader is not available in this build\",\"ok\":false}\n"},
        {{"Corvane", "--ax-snapshot", "--probe-locator-census"}, "{\"ok\":false,\"error\":\"no main window\"}\n"},
        {{"Corvane", "--probe-selection-census", "--probe-atlas-diff"},
         "{\"ok\":false,\"error\":\"the selector atlas is not available in this build\"}\n"},
        {{"Corvane", "--probe-selection-census", "--check-permissions"}, "{\"ok\":false,\"error\":\"no main window\"}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), 1);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, "");
    }
}
