// The scripts the host utilities send, taken from the host code itself, answered by the platform's
// osascript substitute over the simulated Logic Pro.

#include "Corvane/Core/Host/HostPlatform.hpp"
#include "Corvane/Core/Host/PermissionChecker.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// GoogleTest builds a new fixture for each test, so a denied permission or a quit Logic Pro in one
// test does not carry over to the next. Within a test, scripts and outcomes keep growing until the
// test clears them.
struct HostScripts : ::testing::Test {
    std::shared_ptr<simlogic::SimulatedHost> host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
    std::vector<std::string> scripts; // the "-e" lines of each osascript run, joined
    std::vector<platform::ScriptOutcome> outcomes;

    // Each call returns new caches over the same host. A change made to the host between two calls
    // is therefore seen by the second, not hidden behind a PID or lookup cached by the first. The
    // run lambda captures this, so a returned runtime must not outlive the fixture.
    ProcessUtils::Runtime runtime() {
        HostPlatform platform = HostPlatform::fromPlatformHost(host);
        // The operations are matched by position, so their order must follow the members of the
        // struct. The second lambda holds its own copy of platform because the local is gone once
        // runtime() returns.
        LogicProTarget::Operations operations{
            [] { return std::optional<std::string>{}; },
            [platform]() -> std::optional<std::string> {
                auto app = platform.frontmostApplication();
                return app ? app->bundleID : std::nullopt;
            },
            platform.runningApplicationsWithBundleID,
            platform.applicationLocation,
            platform.bundleInfo,
            [](const std::string&) { return false; },
            [] { return std::chrono::system_clock::now(); },
            std::make_shared<const LogicProVariantTable>(LogicProVariantPolicy::embeddedRecords()),
            std::make_shared<LogicProTarget::TimedCache>(),
        };
        auto run = [this](const std::string& executable, const std::vector<std::string>& arguments, std::int64_t cap,
                          double) -> BoundedProcessRunner::Result {
            // Only osascript is answered: the process-list tools do not exist here.
            if (executable != platform::osascriptPath) return BoundedProcessRunner::SpawnFailed{"no such tool"};
            // An osascript call whose arguments hold no script is recorded as an empty string,
            // which keeps scripts and outcomes the same length. Other executables have already
            // returned and leave no entry in either.
            scripts.push_back(platform::scriptFromOsascriptArguments(arguments).value_or(""));
            // The caller's own last argument is unnamed and ignored; five seconds is passed
            // whatever the caller asks for.
            outcomes.push_back(host->scriptInterpreter()->run(arguments, std::nullopt, std::chrono::seconds(5)));
            const auto& o = outcomes.back();
            // The cap is applied to the returned result, while outcomes keeps the text as the
            // interpreter gave it.
            return BoundedProcessRunner::cappedOutput(o.exitStatus, o.standardOutput, o.standardError, cap);
        };
        return ProcessUtils::Runtime{platform, operations, run, [] { return std::chrono::steady_clock::now(); },
                                     std::make_shared<ProcessUtils::PIDCache>()};
    }
};

TEST_F(HostScripts, PermissionProbesAreAnsweredAsGranted) {
    auto status = PermissionChecker::check(runtime());
    EXPECT_EQ(status.automationState, PermissionChecker::CheckState::granted);
    EXPECT_EQ(status.systemEventsAutomationState, PermissionChecker::CheckState::granted);
    // Two probes are expected, Logic Pro first and System Events second. The size is asserted
    // because the next lines index into the vector.
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].standardOutput, "Logic Pro\n");
    EXPECT_EQ(outcomes[1].standardOutput, "System Events\n");

    // The denial is set on the shared host, so the runtime built for the next check meets it.
    // Outcomes still holds the two granted runs, which is why the refused one is read from the
    // back.
    host->osascript()->setSystemEventsDenied(true);
    status = PermissionChecker::check(runtime());
    EXPECT_EQ(status.systemEventsAutomationState, PermissionChecker::CheckState::notGranted);
    EXPECT_EQ(outcomes.back().exitStatus, 1);
    EXPECT_EQ(outcomes.back().standardError,
              "0:0: execution error: Not authorized to send Apple events to System Events. (-1743)\n");
}

TEST_F(HostScripts, ProcessLookupThroughSystemEvents) {
    struct Case {
        const char* name;
        bool denied;
        bool running;
        std::optional<std::int32_t> pid;
    };
    // A refusal is caught by the script's own error handler, as osascript runs it: an empty answer.
    const Case cases[] = {{"running", false, true, 4242}, {"quit", false, false, std::nullopt},
                          {"denied", true, true, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->osascript()->setSystemEventsDenied(c.denied);
        if (!c.running) host->logic()->quit();
        // Clearing here makes the count of one below apply to this case alone.
        outcomes.clear();
        EXPECT_EQ(ProcessUtils::logicProPIDViaSystemEvents(runtime()), c.pid);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].exitStatus, 0) << outcomes[0].standardError;
        // All three cases exit with 0, so the output is what tells them apart: PID 4242 gives
        // "4242\n", and no PID gives a bare newline.
        EXPECT_EQ(outcomes[0].standardOutput, c.pid ? std::to_string(*c.pid) + "\n" : "\n");
        if (!c.running) host->logic()->launch();
    }
}

TEST_F(HostScripts, ActivationBringsLogicProToTheFront) {
    // Another application is put in front first, otherwise the last check could pass without any
    // activation.
    host->desktop()->setFrontmost(101); // Finder
    EXPECT_TRUE(ProcessUtils::activateLogicProViaSystemEvents(runtime()));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].standardOutput, "ok\n");
    // The workspace is asked directly, since "ok" from the script does not by itself show that the
    // front application changed.
    EXPECT_EQ(host->workspace()->frontmostApplication()->pid, host->logic()->pid());
}

TEST_F(HostScripts, OtherScriptsAreOsascriptErrors) {
    // The interpreter is called without runtime(), so nothing is recorded in outcomes. The second
    // script is valid AppleScript, yet it gets a syntax error too: the substitute does not
    // evaluate arbitrary scripts. Only the start and end of the message are fixed, leaving the
    // wording between them free.
    for (const std::string script : {"tell application id \"com.example.other\" to return name", "return 1 + 1"}) {
        std::vector<std::string> arguments{"-e", script};
        auto outcome = host->scriptInterpreter()->run(arguments, std::nullopt, std::chrono::seconds(5));
        EXPECT_EQ(outcome.exitStatus, 1) << script;
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_TRUE(outcome.standardError.starts_with("0:0: syntax error: ")) << outcome.standardError;
        EXPECT_TRUE(outcome.standardError.ends_with(" (-2741)\n")) << outcome.standardError;
    }
}

// The simulated workspace describes Logic Pro's bundle from its own record while Logic Pro is not
// running, as an Info.plist on disk would.
TEST_F(HostScripts, BundleInfoWhetherOrNotLogicProRuns) {
    HostPlatform platform = HostPlatform::fromPlatformHost(host);
    // The running pass has to come first, because nothing launches Logic Pro again after the quit.
    for (bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "quit");
        if (!running) host->logic()->quit();
        auto info = platform.bundleInfo("/Applications/Logic Pro.app");
        ASSERT_TRUE(info);
        EXPECT_EQ(info->identifier, "com.apple.logic10");
        EXPECT_EQ(info->executable, "Logic Pro");
        EXPECT_EQ(info->shortVersion, "12.0.1");
        EXPECT_EQ(info->version, "6000");
    }
    // Logic Pro's record must not be handed out for an unrelated path, so this one gives an empty
    // result.
    EXPECT_FALSE(platform.bundleInfo("/Applications/Nothing.app"));
}

} // namespace
} // namespace corvane
