/*
 * Checks how the Logic Pro process is found, activated and observed, from parsed ps lines up to
 * the evidence of who owns the keyboard. The lookup tests follow its sources in order: the window
 * list, then the workspace's applications, then ps and pgrep, with a short-lived cache over the
 * process runs. Each test fills a FakeDesktop, passes its runtime() to the function under test and
 * reads the recorded calls to see what was run. The later tests cover keyboard ownership, process
 * metrics and the version read from a running edition's bundle.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../Tracing/LogCapture.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "FakeDesktop.hpp"

namespace corvane {
namespace {

using testing::FakeDesktop;
namespace PU = ProcessUtils;
using Reason = PU::KeyboardOwnershipObservation::Reason;
using FocusRead = PU::KeyboardOwnershipObservation::FocusRead;

TEST(ProcessList, AcceptsOnlyCommandsThatAreLogicPro) {
    struct Case {
        std::string line;
        std::optional<PU::PID> pid;
    };
    // The command's last path component must equal an edition's name in full, so "Logic Pro
    // Helper" fails. A path outside any application bundle passes, as does a leading plus sign on
    // the number. A zero or unreadable number, a missing command, and a program nested in an
    // .appex bundle are refused.
    const std::vector<Case> cases = {
        {"   123 /Applications/Logic Pro.app/Contents/MacOS/Logic Pro", 123},
        {"124 Logic Pro", 124},
        {"+125 Logic Pro", 125},
        {"126 /Applications/Logic Pro .app/Contents/MacOS/Logic Pro", std::nullopt}, // folder ends with a space
        {"0 Logic Pro", std::nullopt},
        {"abc Logic Pro", std::nullopt},
        {"127", std::nullopt},
        {"128 /Applications/Tool.app/Contents/PlugIns/X.appex/Contents/MacOS/Logic Pro", std::nullopt},
        {"129 /opt/logic/bin/Logic Pro", 129},
        {"130 /Applications/Logic Pro Creator Studio.app/Contents/MacOS/Logic Pro Creator Studio", 130},
        {"131 /usr/bin/Logic Pro Helper", std::nullopt},
    };
    for (const auto& c : cases) {
        FakeDesktop desktop;
        // No applications are listed, so there is nothing to hold the process number against and
        // the command alone decides. The next test shows that a known application with a foreign
        // identifier rules a candidate out.
        EXPECT_EQ(PU::logicProPIDFromProcessList(c.line + "\n", desktop.runtime()), c.pid) << c.line;
    }
}

TEST(ProcessList, CandidateMatchingTheTargetWinsOverTheFrontmostOne) {
    FakeDesktop desktop;
    desktop.apps = {FakeDesktop::app(200, "com.apple.mobilelogic"), FakeDesktop::app(300, "com.apple.logic10")};
    desktop.frontmostPID = 200;
    // Makes desktop the target, so 300 wins although 200 comes first in the list and is frontmost.
    desktop.environment = "com.apple.logic10";
    auto runtime = desktop.runtime();
    EXPECT_EQ(PU::logicProPIDFromProcessList("200 Logic Pro Creator Studio\n300 Logic Pro\n", runtime), 300);

    // Without a target match the frontmost candidate wins when it is a supported edition, and a
    // candidate whose application is something else is never chosen.
    FakeDesktop other;
    other.apps = {FakeDesktop::app(10, "com.example.impostor"), FakeDesktop::app(11, "com.apple.mobilelogic")};
    other.frontmostPID = 10;
    // 10 is frontmost but belongs to another application, so 11 is chosen without being frontmost.
    // With 10 as the sole candidate the answer is none, not the least bad one.
    EXPECT_EQ(PU::chooseLogicProPID({10, 11}, other.runtime()), 11);
    EXPECT_EQ(PU::chooseLogicProPID({10}, other.runtime()), std::nullopt);
    EXPECT_EQ(PU::chooseLogicProPID({}, other.runtime()), std::nullopt);
}

TEST(ProcessList, LookupRunsPsThenPgrepAndCachesForHalfASecond) {
    testing::LogCapture log;
    FakeDesktop desktop;
    // A process list without Logic Pro sends the lookup on to pgrep.
    desktop.answers["/bin/ps"] = FakeDesktop::completed("1 launchd\n");
    desktop.answerFor = [](const FakeDesktop::Call& call) -> std::optional<BoundedProcessRunner::Result> {
        if (call.executable == "/usr/bin/pgrep" && call.arguments.back() == "Logic Pro Creator Studio")
            return BoundedProcessRunner::Output{0, "77 Logic Pro Creator Studio\n", "", true, false};
        return std::nullopt;
    };
    auto runtime = desktop.runtime();
    EXPECT_EQ(PU::logicProPID(runtime), 77);
    // One ps run, then one pgrep for each edition name: "Logic Pro" finds nothing and "Logic Pro
    // Creator Studio" answers.
    ASSERT_EQ(desktop.calls.size(), 3u);
    EXPECT_EQ(desktop.calls[0].arguments, (std::vector<std::string>{"-axo", "pid=,comm="}));
    EXPECT_EQ(desktop.calls[1].arguments, (std::vector<std::string>{"-fl", "Logic Pro"}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "WARN process: Process output truncated at 8388608 bytes for /usr/bin/pgrep; "
                               "downstream parsing (e.g. PID lookup) may be incomplete"});
    // The age is measured on the monotonic clock. At 499 ms the stored number is returned and
    // nothing more is run.
    desktop.monotonic += std::chrono::milliseconds(499);
    EXPECT_EQ(PU::logicProPID(runtime), 77);
    EXPECT_EQ(desktop.calls.size(), 3u);

    // A cached "none" is answered too.
    FakeDesktop empty;
    auto emptyRuntime = empty.runtime();
    EXPECT_EQ(PU::logicProPID(emptyRuntime), std::nullopt);
    // The count is kept and not spelled out, because what matters is whether it grows. It stays
    // put for the cached answer and rises once 500 ms have passed.
    const auto callsAfterFirst = empty.calls.size();
    EXPECT_EQ(PU::logicProPID(emptyRuntime), std::nullopt);
    EXPECT_EQ(empty.calls.size(), callsAfterFirst);
    empty.monotonic += std::chrono::milliseconds(500);
    // The result is again none and is ignored; the point is that programs were run to get it.
    PU::logicProPID(emptyRuntime);
    EXPECT_GT(empty.calls.size(), callsAfterFirst);
}

TEST(WindowListProbe, ChoosesSizedLogicProWindows) {
    FakeDesktop desktop;
    // One zero side is enough to drop a window, so 40 is passed over despite its owner's name. A
    // window with no bounds at all is kept, and 42 is accepted although no application is listed
    // for it.
    WindowList list = {
        FakeDesktop::window(std::int32_t{40}, "Logic Pro", 0, std::pair{0.0, 600.0}), // zero width: no candidate
        FakeDesktop::window(std::int32_t{41}, "Finder", 0),
        FakeDesktop::window(std::int32_t{42}, "Logic Pro", 0, std::nullopt), // no bounds: candidate
    };
    EXPECT_EQ(PU::logicProPIDFromWindowList(list, desktop.runtime()), 42);
    EXPECT_EQ(PU::windowInfoPID(nullptr), std::nullopt);
    // Window values may hold the number as an object or as a plain 32-bit integer, and both must
    // be read.
    WindowInfoValue number(WindowInfoValue::NumberObject{43});
    EXPECT_EQ(PU::windowInfoPID(&number), 43);
}

TEST(ResolveProbe, WindowListThenWorkspaceBeforeAnyProcessRun) {
    struct Case {
        const char* name;
        std::vector<FakeDesktop::App> apps;
        std::optional<WindowList> windows;
        std::optional<PU::PID> pid;
        bool processRun;
    };
    // In the first row two desktop editions run and the window's owner, 61, is taken over 60,
    // which is listed first. The next two rows show the workspace answering when there is no
    // window list or no Logic Pro window in it. The last leaves both sources empty, so programs
    // have to be run.
    const std::vector<Case> cases = {
        {"window owner", {FakeDesktop::app(60, "com.apple.logic10"), FakeDesktop::app(61, "com.apple.logic10")},
         WindowList{FakeDesktop::window(std::int32_t{61}, "Logic Pro", 0)}, 61, false},
        {"workspace, no window list", {FakeDesktop::app(60, "com.apple.logic10")}, std::nullopt, 60, false},
        {"workspace, no Logic window", {FakeDesktop::app(60, "com.apple.logic10")},
         WindowList{FakeDesktop::window(std::int32_t{62}, "Finder", 0)}, 60, false},
        {"neither: the process list is asked", {}, std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        FakeDesktop desktop;
        desktop.apps = c.apps;
        desktop.windows = c.windows;
        EXPECT_EQ(PU::resolveLogicProPID(desktop.runtime()), c.pid) << c.name;
        // Starting programs is the slow way, so an answer from the first two sources must come
        // without a single recorded call.
        EXPECT_EQ(!desktop.calls.empty(), c.processRun) << c.name;
    }
}

TEST(SystemEventsProbe, ParsesTheUnixIdAndChecksTheApplication) {
    struct Case {
        std::string output;
        std::optional<PU::PID> pid;
    };
    // 513 parses as well as 512 but belongs to another application, so it is refused. The blank
    // line is what the script prints when its `on error` branch returns empty text.
    for (const auto& c : std::vector<Case>{{"512\n", 512}, {"\n", std::nullopt}, {"abc", std::nullopt},
                                           {"513\n", std::nullopt}}) {
        FakeDesktop desktop;
        desktop.apps = {FakeDesktop::app(512, "com.apple.logic10"), FakeDesktop::app(513, "com.example.other")};
        desktop.answers["/usr/bin/osascript"] = FakeDesktop::completed(c.output);
        EXPECT_EQ(PU::logicProPIDViaSystemEvents(desktop.runtime()), c.pid) << c.output;
        ASSERT_FALSE(desktop.calls.empty());
        // The `try` block turns a missing process into empty output, so a failed lookup does not
        // show up as a failed script.
        EXPECT_EQ(desktop.calls[0].arguments,
                  (std::vector<std::string>{"-e", "tell application \"System Events\"", "-e", "try", "-e",
                                            "return unix id of first application process whose name is \"Logic Pro\"",
                                            "-e", "on error", "-e", "return \"\"", "-e", "end try", "-e",
                                            "end tell"}));
    }
}

TEST(Activation, ScriptAloneWithoutRunningLogicProAndBothOtherwise) {
    FakeDesktop desktop;
    desktop.answers["/usr/bin/osascript"] = FakeDesktop::completed("ok\n");
    // With nothing running there is no process to activate directly, and the script's success
    // decides alone.
    EXPECT_TRUE(PU::activateLogicPro(desktop.runtime()));
    EXPECT_TRUE(desktop.activations.empty());
    ASSERT_EQ(desktop.calls.size(), 1u);
    EXPECT_EQ(desktop.calls[0].arguments[1], "tell application id \"com.apple.logic10\" to activate");

    FakeDesktop running;
    running.apps = {FakeDesktop::app(9, "com.apple.logic10")};
    // The script fails here, so the true result must come from the direct activation. Both ways
    // are still tried, as the one activation and the one call show.
    running.answers["/usr/bin/osascript"] = FakeDesktop::completed("", 1);
    EXPECT_TRUE(PU::activateLogicPro(running.runtime())); // the direct activation was accepted
    EXPECT_EQ(running.activations, std::vector<std::int32_t>{9});
    EXPECT_EQ(running.calls.size(), 1u);
}

TEST(VisibleWindow, NeedsAPositiveSizedWindowOfTheFoundProcess) {
    FakeDesktop desktop;
    desktop.apps = {FakeDesktop::app(5, "com.apple.logic10")};
    // The owner matches but the window has no area, so it does not count as visible. The same
    // window with the default bounds does.
    desktop.windows = WindowList{FakeDesktop::window(std::int32_t{5}, "Logic Pro", 0, std::pair{0.0, 0.0})};
    EXPECT_FALSE(PU::hasVisibleLogicProWindow(desktop.runtime()));
    desktop.windows->push_back(FakeDesktop::window(std::int32_t{5}, "Logic Pro", 0));
    EXPECT_TRUE(PU::hasVisibleLogicProWindow(desktop.runtime()));
    // Without a window list, visibility cannot be shown and the answer is no, even though the
    // process is still found.
    desktop.windows.reset();
    EXPECT_FALSE(PU::hasVisibleLogicProWindow(desktop.runtime()));
}

// Provides three known applications: Logic Pro, an ordinary other one, and one whose bundle
// identifier is malformed because it has an empty part between two dots.
class KeyboardOwnershipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        desktop.apps = {FakeDesktop::app(100, "com.apple.logic10"), FakeDesktop::app(200, "com.apple.finder"),
                        FakeDesktop::app(300, "com.example.bad..id")};
    }
    // The windows and the focused process are passed in directly. The fake desktop's own `windows`
    // and `focusedPID` are not set here; it serves to look up the owner's application.
    PU::KeyboardOwnershipObservation observe(const WindowList& list, std::optional<PU::PID> focused) {
        return PU::readKeyboardOwnership(list, focused, desktop.runtime());
    }
    FakeDesktop desktop;
};

TEST_F(KeyboardOwnershipTest, ReasonsInOrder) {
    const WindowList logicFront = {FakeDesktop::window(std::int32_t{100}, "Logic Pro", 0)};
    EXPECT_EQ(observe(logicFront, 100).reason, Reason::logicOwnsKeyboard);
    EXPECT_EQ(observe(logicFront, 100).focusRead, FocusRead::read);
    // The window list names Logic Pro but the focus names Finder, and a contradiction is not
    // settled in favour of either.
    EXPECT_EQ(observe(logicFront, 200).reason, Reason::focusedApplicationMismatch);
    // An unreadable focus is no contradiction. The window alone still gives Logic Pro the
    // keyboard, and focusRead records that the second source was missing.
    auto unread = observe(logicFront, std::nullopt);
    EXPECT_EQ(unread.reason, Reason::logicOwnsKeyboard);
    EXPECT_EQ(unread.focusRead, FocusRead::unavailable);

    // A floating palette above Logic Pro's document window is not the keyboard window; a modal panel is.
    const WindowList palette = {FakeDesktop::window(std::int32_t{200}, "Finder", 3),
                                FakeDesktop::window(std::int32_t{100}, "Logic Pro", 0)};
    EXPECT_EQ(observe(palette, 100).reason, Reason::logicOwnsKeyboard);
    const WindowList modal = {FakeDesktop::window(std::int32_t{200}, "Finder", 8),
                              FakeDesktop::window(std::int32_t{100}, "Logic Pro", 0)};
    auto modalObservation = observe(modal, 100);
    EXPECT_EQ(modalObservation.reason, Reason::keyboardOwnerNotLogic);
    EXPECT_EQ(modalObservation.keyboardWindowLayer, 8);

    // Layer 25, like the palette's layer 3, does not qualify as a keyboard window, so none is left
    // to judge, even though Logic Pro owns it.
    EXPECT_EQ(observe({FakeDesktop::window(std::int32_t{100}, "Logic Pro", 25)}, 100).reason,
              Reason::keyboardWindowAbsent);
    // A window does qualify here, but its owner's number is text and cannot be read. In the next
    // check the number is readable but 999 has no application behind it. The two failures get
    // different reasons.
    EXPECT_EQ(observe({FakeDesktop::window(WindowInfoValue("x"), "Logic Pro", 0)}, 100).reason,
              Reason::keyboardOwnerUnavailable);
    EXPECT_EQ(observe({FakeDesktop::window(std::int32_t{999}, "Ghost", 0)}, 100).reason,
              Reason::keyboardBundleUnavailable);
}

TEST_F(KeyboardOwnershipTest, EvidenceCarriesOnlyReadAndReportableFields) {
    auto notLogic = observe({FakeDesktop::window(std::int32_t{200}, "Finder", 0)}, 200);
    EXPECT_EQ(notLogic.evidenceFields(),
              (nlohmann::json{{"reason", "keyboard_owner_not_logic"}, {"focus_read", "read"},
                              {"keyboard_owner_pid", 200}, {"focused_application_pid", 200},
                              {"keyboard_window_layer", 0}, {"keyboard_owner_bundle_id", "com.apple.finder"}}));
    // The malformed identifier is left out of the evidence while the process number stays, so the
    // owner can still be traced.
    auto malformed = observe({FakeDesktop::window(std::int32_t{300}, "Bad", 0)}, std::nullopt);
    EXPECT_FALSE(malformed.evidenceFields().contains("keyboard_owner_bundle_id"));
    EXPECT_EQ(malformed.evidenceFields()["keyboard_owner_pid"], 300);

    // A default observation stands for "no window list". Fields that were not read are absent from
    // the evidence, not null.
    PU::KeyboardOwnershipObservation unavailable;
    EXPECT_EQ(unavailable.evidenceFields(),
              (nlohmann::json{{"reason", "window_list_unavailable"}, {"focus_read", "not_attempted"}}));

    // A reportable identifier needs at least one dot, no empty part at either end or in the
    // middle, and no spaces or letters outside ASCII. The long entry is 250 + 6 = 256 characters
    // and is refused. So are identifiers with a part that starts with "sk-" or "ghp_".
    for (auto [id, ok] : std::vector<std::pair<std::string, bool>>{
             {"com.apple.logic10", true}, {"com..apple", false}, {"nodots", false}, {"com.apple logic", false},
             {".com.apple", false}, {"com.apple.", false}, {std::string(250, 'a') + ".bcdef", false},
             {"com.sk-abc.app", false}, {"com.ghp_token.app", false}, {"com.caf\u00e9.app", false}})
        EXPECT_EQ(PU::reportableBundleIdentifier(id), ok) << id;
    // The result is the zero-based position of the offending character: the space follows the five
    // characters "com.a".
    EXPECT_EQ(PU::containsDisallowedIdentifierCharacter("com.a b"), 5u);
}

TEST_F(KeyboardOwnershipTest, LiveObservationLogsWhenLogicDoesNotOwnTheKeyboard) {
    testing::LogCapture log;
    // This first call writes the one log line. The second finds Logic Pro in both the window list
    // and the focus and logs nothing, which is why exactly one line is expected at the end.
    EXPECT_FALSE(PU::logicOwnsKeyboard(desktop.runtime())); // no window list
    desktop.windows = WindowList{FakeDesktop::window(std::int32_t{100}, "Logic Pro", 0)};
    desktop.focusedPID = 100;
    EXPECT_TRUE(PU::logicOwnsKeyboard(desktop.runtime()));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("INFO process: Logic keyboard ownership unavailable: ")) << lines[0];
    EXPECT_NE(lines[0].find("window_list_unavailable"), std::string::npos);
}

TEST(ProcessMetrics, WarmingUpSampledAndRounding) {
    // After 0.4 s an average would mean little, so the CPU figures stay at zero and the status
    // says so. Memory needs no such wait: 3 × 1048576 bytes are reported as 3.0 MB.
    auto early = PU::ProcessMetrics::compute(0.4, 0.1, 1048576.0 * 3);
    EXPECT_EQ(early.cpuPercentStatus, "warming_up");
    EXPECT_EQ(early.cpuPercent, 0);
    EXPECT_EQ(early.cpuSampleWindowSec, 0);
    EXPECT_EQ(early.uptimeSec, 0);
    EXPECT_EQ(early.memoryMB, 3.0);
    // 2.5 s of CPU time over 10 s of uptime is 25 percent, averaged over the whole life of the
    // process.
    auto later = PU::ProcessMetrics::compute(10, 2.5, 0);
    EXPECT_EQ(later.cpuPercentStatus, "sampled");
    EXPECT_DOUBLE_EQ(later.cpuPercent, 25);
    EXPECT_EQ(later.cpuSampleWindowSec, 10);
    EXPECT_EQ(later.cpuPercentUnits, "single_core_lifetime_average");
    // Halves round up: 2.5 becomes 3, where rounding to even would give 2.
    EXPECT_EQ(PU::ProcessMetrics::compute(2.5, 0, 0).uptimeSec, 3);
    EXPECT_EQ(PU::ProcessMetrics::compute(2.4, 0, 0).uptimeSec, 2);
    // A CPU time that is not a number is treated like a sample that is not ready yet, although the
    // uptime of 5 s would be long enough.
    EXPECT_EQ(PU::ProcessMetrics::compute(5, std::nan(""), 0).cpuPercentStatus, "warming_up");
    EXPECT_GT(PU::ProcessMetrics::current().memoryMB, 0);
}

TEST(LogicProVersion, OnlyForAVerifiedRunningEdition) {
    FakeDesktop desktop;
    // 7 is sound. 8 agrees with its bundle but is no Logic Pro edition. 9 runs under an edition's
    // identifier, while the bundle at its location carries a different one.
    desktop.apps = {FakeDesktop::app(7, "com.apple.logic10", "/Applications/Logic Pro.app"),
                    FakeDesktop::app(8, "com.example.other", "/Applications/Other.app"),
                    FakeDesktop::app(9, "com.apple.mobilelogic", "/Applications/Swapped.app")};
    desktop.bundles["/Applications/Logic Pro.app"] = {"com.apple.logic10", "Logic Pro", "Logic Pro", "11.1", {}};
    desktop.bundles["/Applications/Other.app"] = {"com.example.other", {}, {}, "1.0", "1"};
    desktop.bundles["/Applications/Swapped.app"] = {"com.example.swapped", {}, {}, "1.0", "1"};
    auto runtime = desktop.runtime();
    auto observation = PU::readLogicProVersion(7, runtime);
    ASSERT_TRUE(observation);
    // The build is missing from the bundle and appears as null, so the key is present whether or
    // not a build was found.
    EXPECT_EQ(observation->toJSON(), (nlohmann::json{{"logic_version", "11.1"}, {"logic_build", nullptr}}));
    EXPECT_FALSE(PU::readLogicProVersion(8, runtime));
    EXPECT_FALSE(PU::readLogicProVersion(9, runtime));
    // No application has the number 10, so there is no bundle to read.
    EXPECT_FALSE(PU::readLogicProVersion(10, runtime));
}

} // namespace
} // namespace corvane
