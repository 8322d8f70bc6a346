// The doctor's live probes one by one, over the live platform host (the simulated Logic Pro) and a
// temporary home: each probe answers what the machine shows at the moment it is called.

#include <gtest/gtest.h>

#include "Corvane/Setup/DoctorLiveRuntime.hpp"
#include "Platform/PlatformHost.hpp"
#include "Setup/Doctor/DoctorFiles.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <chrono>
#include <cstdlib>

#include <unistd.h>

namespace corvane::SetupDoctor {
namespace {

// The cast gives null when the live host is not the simulated one, so callers assert on the result
// before they use it. The runtime's probes see what is changed through this host, which is why
// tests put its state back.
std::shared_ptr<simlogic::SimulatedHost> liveHost() {
    return std::dynamic_pointer_cast<simlogic::SimulatedHost>(platform::PlatformHost::live());
}

// HOME pointed at a temporary tree for the test, then given back.
class TemporaryHome {
  public:
    // The tree member is already built when this body runs, so its path exists by the time HOME
    // points at it.
    TemporaryHome() {
        // The old value is copied before setenv runs, because the pointer from getenv may not stay
        // valid after the environment changes.
        if (const char* home = std::getenv("HOME")) previous_ = home;
        ::setenv("HOME", tree.path().c_str(), 1);
    }
    // This body runs before the members are destroyed, so HOME is given back before the temporary
    // directory is removed.
    ~TemporaryHome() {
        if (previous_) ::setenv("HOME", previous_->c_str(), 1);
        else ::unsetenv("HOME");
    }
    testing::DoctorTree tree;

  private:
    // Empty means HOME was not set at all, which is restored by unsetting it, not by setting an
    // empty text.
    std::optional<std::string> previous_;
};

TEST(DoctorLiveProbes, PathQueriesTellFilesDirectoriesExecutablesAndAbsence) {
    testing::DoctorTree tree;
    const auto file = tree.write("plain.txt", "x");
    const auto tool = tree.write("tool", "#!/bin/sh\n");
    // A file from write has no execute permission, so it is added here; plain.txt stays without it
    // as the counterexample.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(tree.path("dir"));
    const auto runtime = liveRuntime();
    struct Case {
        std::string path;
        bool exists, regular, directory, executable;
    };
    const Case cases[] = {
        {file, true, true, false, false},
        {tool, true, true, false, true},
        {tree.path("dir"), true, false, true, true}, // a searchable directory passes the access check
        {tree.path("missing"), false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(runtime.fileExists(c.path), c.exists);
        // Two separate probes answer whether a path exists, and they must agree in all four cases.
        EXPECT_EQ(runtime.fileExistsAtPath(c.path), c.exists);
        EXPECT_EQ(runtime.isRegularFile(c.path), c.regular);
        EXPECT_EQ(runtime.isDirectory(c.path), c.directory);
        EXPECT_EQ(runtime.isExecutableFile(c.path), c.executable);
    }
}

TEST(DoctorLiveProbes, LogicProRunningAndItsVisibleWindowFollowTheApplication) {
    auto host = liveHost();
    ASSERT_TRUE(host);
    // Kept so the last step can put back the two fields the cases change.
    const auto before = host->logic()->snapshot().application;
    struct Case {
        const char* label;
        bool running, hidden;
        bool reportedRunning, visibleWindow;
    };
    const Case cases[] = {
        {"running with its window on screen", true, false, true, true},
        {"running with its windows off screen", true, true, true, false},
        {"not running", false, false, false, false},
    };
    // One runtime serves every case, so a probe that remembered its first answer would fail on the
    // second or third.
    const auto runtime = liveRuntime();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        host->logic()->mutate([&](simlogic::Model& m) {
            m.application.running = c.running;
            m.application.hidden = c.hidden;
        });
        EXPECT_EQ(runtime.logicProRunning(), c.reportedRunning);
        // A visible window needs a running application: the last case has hidden set to false and
        // still reports none.
        EXPECT_EQ(runtime.logicProHasVisibleWindow(), c.visibleWindow);
    }
    // The loop uses only non-fatal expectations, so this step is reached even when a case fails
    // and later tests find the application as it was.
    host->logic()->mutate([&](simlogic::Model& m) {
        m.application.running = before.running;
        m.application.hidden = before.hidden;
    });
}

TEST(DoctorLiveProbes, ABlockingDialogIsReportedAndNoneIsNothing) {
    auto host = liveHost();
    ASSERT_TRUE(host);
    const auto runtime = liveRuntime();
    const auto before = host->logic()->snapshot().dialogs;
    // Dialogs already in the model would hide the answer for none, so the list starts empty.
    host->logic()->mutate([](simlogic::Model& m) { m.dialogs.clear(); });
    EXPECT_FALSE(runtime.blockingDialogInfo().has_value());
    host->logic()->mutate([](simlogic::Model& m) {
        simlogic::Dialog dialog;
        dialog.id = 1;
        dialog.title = "Save changes?";
        dialog.buttons = {"Save", "Don't Save", "Cancel"};
        dialog.defaultButton = "Save";
        m.dialogs.push_back(dialog);
    });
    auto info = runtime.blockingDialogInfo();
    // The dialogs are put back before the fatal assertion below. That assertion leaves the test
    // when it fails, and the dialog would otherwise stay open for later tests.
    host->logic()->mutate([&](simlogic::Model& m) { m.dialogs = before; });
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->buttonTitles, (std::vector<std::string>{"Save", "Don't Save", "Cancel"}));
}

// The registrations and the staged preset are read from the home directory of the moment of the call.
TEST(DoctorLiveProbes, HomeFilesAreReadAtEachCall) {
    TemporaryHome home;
    // Made before the files exist and used again after they are written, so an answer cached at
    // construction would be caught.
    const auto runtime = liveRuntime();
    // A missing file is told apart from a readable one without the server: the kind is
    // configUnavailable and the reason says why.
    EXPECT_EQ(runtime.readClaudeRegistration().kind, ClaudeRegistration::Kind::configUnavailable);
    EXPECT_EQ(runtime.readClaudeRegistration().reason, "config_absent");
    EXPECT_EQ(runtime.readClaudeDesktopRegistration().kind, ClaudeRegistration::Kind::configUnavailable);
    EXPECT_FALSE(runtime.keyCommandsPresetStaged());

    home.tree.write(".claude.json", R"({"mcpServers": {"corvane": {"command": "/opt/bin/Corvane"}}})");
    // The command fits but the server's name does not, so the result is commandOnly with the name
    // that was found. The entry under the name corvane in the other file counts as registered.
    home.tree.write("Library/Application Support/Claude/claude_desktop_config.json",
                    R"({"mcpServers": {"other": {"command": "/opt/bin/Corvane"}}})");
    home.tree.write("Music/Audio Music Apps/Key Commands/Corvane-KeyCommands.plist", "<plist/>");
    const auto code = runtime.readClaudeRegistration();
    EXPECT_EQ(code.kind, ClaudeRegistration::Kind::registered);
    EXPECT_EQ(code.command, "/opt/bin/Corvane");
    const auto desktop = runtime.readClaudeDesktopRegistration();
    EXPECT_EQ(desktop.kind, ClaudeRegistration::Kind::commandOnly) << "its own file, not the other client's";
    EXPECT_EQ(desktop.name, "other");
    EXPECT_TRUE(runtime.keyCommandsPresetStaged());
}

TEST(DoctorLiveProbes, ClocksAndTheSystemVersion) {
    const auto runtime = liveRuntime();
    const auto before =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // The probe has to fall between two readings of the steady clock in milliseconds, which holds
    // only if it uses the same clock and unit.
    const double probed = runtime.monotonicNowMs();
    const auto after =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    EXPECT_GE(probed, before);
    EXPECT_LE(probed, after);
    EXPECT_TRUE(runtime.macOSVersion().has_value()) << "never nil";
    // The live runtime brings no release lookup of its own, and a run without one leaves
    // updates.latest_release out.
    EXPECT_FALSE(runtime.latestReleaseLookup.has_value());
}

// With sqlite3 at its path the privacy probe queries; without it, it answers skipped with its reason
// (this machine has it: the probe must not claim it is missing).
TEST(DoctorLiveProbes, ThePrivacyProbeQueriesWhenSqliteIsThere) {
    TemporaryHome home;
    const auto runtime = liveRuntime();
    const auto probe = runtime.tccCrossContextProbe();
    if (::access("/usr/bin/sqlite3", X_OK) == 0) {
        // Only this one pair is ruled out. Any other answer passes, even a skip for a different
        // reason, because it depends on the machine.
        EXPECT_FALSE(probe.kind == TCCCrossContextProbe::Kind::skipped &&
                     probe.reason == DoctorSkipReason::tccQueryUnavailable);
    } else {
        EXPECT_EQ(probe.kind, TCCCrossContextProbe::Kind::skipped);
        EXPECT_EQ(probe.reason, DoctorSkipReason::tccQueryUnavailable);
    }
}

} // namespace
} // namespace corvane::SetupDoctor
