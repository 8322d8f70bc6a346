/*
 * Checks how four permission answers are gathered and turned into a state, an overall verdict and
 * the text shown to the user. FakeDesktop supplies the two yes-or-no permissions and the running
 * applications, while answerScripts() stands in for osascript, through which the two Automation
 * permissions are probed. Most tests set up a desktop, run check() on its runtime and compare the
 * report word for word, since its line order is part of what is promised.
 */
#include <gtest/gtest.h>

#include "Corvane/Core/Host/PermissionChecker.hpp"
#include "FakeDesktop.hpp"

namespace corvane {
namespace {

using testing::FakeDesktop;
namespace PC = PermissionChecker;
using State = PC::CheckState;

// Answers osascript as a granting system would: Logic Pro and System Events tell their names.
void answerScripts(FakeDesktop& desktop, std::string logicName = "Logic Pro\n", int logicExit = 0,
                   int systemEventsExit = 0) {
    // Captures by value, because the function is called long after the parameters are gone.
    desktop.answerFor = [=](const FakeDesktop::Call& call) -> std::optional<BoundedProcessRunner::Result> {
        // No answer here leaves other programs to the desktop's own table, which is where the
        // /bin/ps answer in a later test comes from.
        if (call.executable != "/usr/bin/osascript") return std::nullopt;
        // The script is the last argument, after "-e". The one that asks System Events carries
        // that name in its text, which is enough to tell the two probes apart.
        if (call.arguments.back().find("System Events") != std::string::npos)
            return FakeDesktop::completed("System Events\n", systemEventsExit);
        return FakeDesktop::completed(logicName, logicExit);
    };
}

TEST(PermissionChecker, AllGrantedReportsFourLines) {
    FakeDesktop desktop;
    desktop.apps = {FakeDesktop::app(50, "com.apple.logic10")};
    answerScripts(desktop);
    auto status = PC::check(desktop.runtime());
    EXPECT_TRUE(status.allGranted());
    EXPECT_EQ(status.overallState(), State::granted);
    EXPECT_EQ(PC::report(status), "Accessibility: granted\n"
                                  "Automation (Logic Pro): granted\n"
                                  "Automation (System Events): granted\n"
                                  "PostEvent (CGEvent): granted");
    ASSERT_FALSE(desktop.calls.empty());
    // The script addresses the application by bundle identifier and not by name, so it reaches the
    // edition that was resolved.
    EXPECT_EQ(desktop.calls[0].arguments,
              (std::vector<std::string>{"-e", "tell application id \"com.apple.logic10\" to return name"}));
}

TEST(PermissionChecker, LogicProNotRunningIsNotVerifiable) {
    FakeDesktop desktop;
    answerScripts(desktop);
    // With no application listed and a process list without Logic Pro, the lookup finds nothing
    // running and the Automation permission cannot be tried.
    desktop.answers["/bin/ps"] = FakeDesktop::completed("1 launchd\n");
    auto status = PC::check(desktop.runtime());
    EXPECT_EQ(status.automationState, State::notVerifiable);
    // One unverifiable permission is enough to keep the overall state from being granted, even
    // with the other three granted.
    EXPECT_EQ(status.overallState(), State::notVerifiable);
    EXPECT_FALSE(status.allGranted());
    EXPECT_EQ(PC::report(status),
              "Accessibility: granted\n"
              "Automation (Logic Pro): NOT VERIFIABLE (Logic Pro not running)\n"
              "Automation (System Events): granted\n"
              "PostEvent (CGEvent): granted\n"
              "  \u2192 Launch Logic Pro once, then rerun --check-permissions to verify Automation access");
}

TEST(PermissionChecker, ScriptAnswersClassify) {
    struct Case {
        BoundedProcessRunner::Result result;
        State state;
    };
    // The output is trimmed and must then equal the expected name; "Logic Pro X" merely begins
    // with it and proves nothing. A non-zero exit counts as a refusal, whereas a timeout or a
    // failed start says nothing about the permission.
    for (const auto& c : std::vector<Case>{
             {FakeDesktop::completed("Logic Pro\n"), State::granted},
             {FakeDesktop::completed("  Logic Pro  "), State::granted},
             {FakeDesktop::completed("Logic Pro X"), State::notVerifiable},
             {FakeDesktop::completed("", 1), State::notGranted},
             {BoundedProcessRunner::TimedOut{}, State::notVerifiable},
             {BoundedProcessRunner::SpawnFailed{"x"}, State::notVerifiable},
         })
        EXPECT_EQ(PC::compareScriptOutput(c.result, "Logic Pro"), c.state);
}

TEST(PermissionChecker, RefusalsGetTheirRemediationLinesInOrder) {
    FakeDesktop desktop;
    desktop.apps = {FakeDesktop::app(50, "com.apple.logic10")};
    desktop.trusted = false;
    desktop.postEventAllowed = false;
    answerScripts(desktop, "", 1, 1);
    auto status = PC::check(desktop.runtime());
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(status, (PC::PermissionStatus{State::notGranted, State::notGranted, State::notGranted, State::notGranted}));
    EXPECT_EQ(PC::report(status),
              "Accessibility: NOT GRANTED\n"
              "Automation (Logic Pro): NOT GRANTED\n"
              "Automation (System Events): NOT GRANTED\n"
              "PostEvent (CGEvent): NOT GRANTED\n"
              "  \u2192 System Settings > Privacy & Security > Accessibility \u2192 add your terminal app\n"
              "  \u2192 System Settings > Privacy & Security > Automation \u2192 allow control of Logic Pro\n"
              "  \u2192 System Settings > Privacy & Security > Automation \u2192 allow control of System Events\n"
              "  \u2192 System Settings > Privacy & Security > Accessibility \u2192 grant PostEvent access to the host app");
}

TEST(PermissionChecker, RunningUnderAnotherNameIsNotVerifiable) {
    FakeDesktop desktop;
    desktop.apps = {FakeDesktop::app(50, "com.apple.logic10")};
    // The script succeeds but gives another edition's name than the desktop target expects, so the
    // answer confirms nothing.
    answerScripts(desktop, "Logic Pro Creator Studio\n");
    EXPECT_EQ(PC::check(desktop.runtime()).automationState, State::notVerifiable);
    // Raw states are matched exactly in their lower-case form with an underscore; the wording used
    // in the report is not accepted.
    EXPECT_EQ(PC::checkStateFromRaw("not_granted"), State::notGranted);
    EXPECT_EQ(PC::checkStateFromRaw("NOT GRANTED"), std::nullopt);
}

} // namespace
} // namespace corvane
