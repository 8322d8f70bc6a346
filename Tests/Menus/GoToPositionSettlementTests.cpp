// The Go To Position flow settles what its leaf left on the screen through the post-leaf settlement,
// against the simulated Logic Pro.

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Accessibility/Transport/GoToPositionDialog.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Core/Host/HostPlatform.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "SimulatedLogic/SimulatedOsascript.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane;
using nlohmann::json;

namespace {

// One simulated host with a runtime wired to it. The runtime's Escape callback holds a pointer to
// this object, so a run must not be copied or moved once it is built.
struct SettlingRun {
    corvane::testing::TempDirectory temp;
    std::shared_ptr<simlogic::SimulatedHost> host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
    std::shared_ptr<AXLogicProElements::Runtime> runtime;
    // Counts each request for an Escape, including those that escapeIgnored then swallows.
    int escapes = 0;
    bool escapeIgnored = false;

    SettlingRun() {
        auto runner = ChannelsLive::processRunner(host->scriptInterpreter(), host->workspace());
        auto logic = host->logic();
        runtime = std::make_shared<AXLogicProElements::Runtime>(AXLogicProElements::Runtime::make(
            [logic]() -> std::optional<std::int32_t> { return logic->pid(); },
            AXHelpers::Runtime::live(host->accessibility()),
            [runner](const std::string& script, double limit) {
                return AppleScriptChannel::runOsascript(runner, script, limit);
            }));
        // The window list comes from the same simulated host that runs the script, so the
        // settlement sees exactly the windows and menus the script left there.
        runtime->onScreenWindowList = HostPlatform::fromPlatformHost(host).onScreenWindowList;
        // Reports the simulated Logic as the focused application in each case, so a refusal here
        // cannot come from focus being elsewhere.
        runtime->focusedApplicationPID = [logic]() -> std::optional<std::int32_t> { return logic->pid(); };
        // The count goes up before the ignore check, which is how the ignored case can report
        // three Escapes while its menu stays open. Otherwise a key down and then a key up go to
        // the simulated application.
        runtime->postPopupMenuEscape = [this] {
            ++escapes;
            if (escapeIgnored) return;
            auto events = host->events();
            for (bool down : {true, false})
                if (auto e = events->createKeyboardEvent(nullptr, 53, down))
                    events->post(platform::EventTapLocation::hid, *e);
        };
    }
    json run(const std::string& stage) {
        // Must be armed before gotoPosition, since it applies to the next run of the script.
        host->osascript()->stopNextGoToPositionAt(stage);
        AccessibilityChannel::GoToPositionInputs in;
        in.params = {{"bar", "9"}};
        in.logicRuntime = runtime;
        auto logic = host->logic();
        in.isFrontmost = [logic] { return logic->frontmost(); };
        in.activate = [logic] {
            logic->setFrontmost(true);
            return true;
        };
        // Pauses return at once, so the settlement's polling costs no real time.
        in.sleep = [](std::uint32_t) {};
        // The ledger and the lock both live in this run's own directory, so cases cannot block or
        // influence one another through them.
        in.makeLedger = [this] { return GoToPositionDialog::makeDialogIssuanceLedger(temp.path()); };
        in.lockPath = (temp.path() / "corvane-goto-position-dialog.lock").string();
        auto result = AccessibilityChannel::gotoPosition(in);
        return json::parse(result.text);
    }
};

} // namespace

TEST(GoToPositionSettlement, SettlesOrRefusesWhatTheLeafLeft) {
    struct Case {
        const char* name;
        const char* stage;
        bool escapeIgnored;
        int escapes;
        json settlement; // the keys checked
        bool menuOpenAfter;
    };
    // Follows the screen through three endings: one Escape closes the menu, three ignored Escapes
    // leave it open and unsettled, and two unknown windows get no Escape at all.
    const Case cases[] = {
        {"menu_left_open", "MENU_LEFT_OPEN", false, 1,
         {{"action", "menu_escape_loop"}, {"escapes_sent", 1}, {"escape_targets", {"menu"}}, {"settled", true},
          {"policy", "menu_escape_measured_to_leave_dialog"}},
         false},
        {"ignored_escape", "MENU_LEFT_OPEN", true, 3,
         {{"escapes_sent", 3}, {"settled", false}, {"final_action", "menu_escape_loop"}}, true},
        {"two_unidentified_windows", "TWO_WINDOWS", false, 0,
         {{"action", "refuse_to_act"}, {"refusal_reason", "unidentified_dialog_present"}, {"escapes_sent", 0},
          {"settled", false}},
         false},
    };
    for (const auto& c : cases) {
        SettlingRun run;
        // Can be set after construction because the callback reads the member each time it is
        // called.
        run.escapeIgnored = c.escapeIgnored;
        auto j = run.run(c.stage);
        // Checked first because indexing a missing key on this non-const object would quietly
        // insert a null.
        ASSERT_TRUE(j.contains("post_leaf_settlement")) << c.name << j.dump();
        const auto& s = j["post_leaf_settlement"];
        for (const auto& [key, value] : c.settlement.items()) EXPECT_EQ(s[key], value) << c.name << " " << key;
        EXPECT_EQ(run.escapes, c.escapes) << c.name;
        EXPECT_EQ(!run.host->logic()->snapshot().menus.openMenu.empty(), c.menuOpenAfter) << c.name;
        // Even a screen that settled must not turn the interrupted command into a verified one.
        EXPECT_NE(j["state"], "A") << c.name;
    }
}
