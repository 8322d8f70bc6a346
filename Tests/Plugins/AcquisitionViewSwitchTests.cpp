// The acquisition with the Controls-view writer's own view switch, restoration and row lookup, as
// production runs it, on a simulated Logic Pro on virtual time: a Controls-view parameter's editor is
// switched to the Controls view before the core and given back in its entry view by the deferred
// action; the switch re-proves a read's target before each View-menu action and a target lost after
// the switcher press stops it before the pick; the switch's own refusals reach the result; the
// resolver counts the real Controls-table rows.

#include <gtest/gtest.h>

#include "ControlsView/ControlsViewFixture.hpp"
#include "Plugins/AcquisitionFixture.hpp"

namespace corvane::openertest {
namespace {

using namespace VerifiedPluginChecks;
using controlsviewtest::ControlsSim;
using nlohmann::json;

// Outcomes are judged from the simulator's side: which view an insert shows, how many picks and
// presses it logged, and how much virtual time went by. The rig's realViewSwitch has to be set
// before its request is built, because that is when the recording switch and restoration are put
// in or left out. Faults and model changes are then placed at the exact moment a test needs them,
// and the result, the cells and the simulator must agree. The helper asks the simulator directly,
// so it does not rely on the view detection being tested.
bool showsControls(ControlsSim& sim, int insert) { return sim.showsControls(insert); }

TEST(AcquisitionWithTheWritersViewSwitch, SwitchesBeforeTheCoreAndTheDeferredActionRestores) {
    struct Case {
        const char* name;
        VerifiedParameterAccess access;
    };
    const std::vector<Case> cases = {
        {"a Controls-view write", VerifiedParameterAccess::write()},
        {"a Controls-view read", liveRead()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlsSim sim(controlsviewtest::controlsScene());
        AcquisitionRig rig(sim);
        rig.realViewSwitch = true;
        auto request = rig.request(1, c.access);
        // Makes the Controls view the required one; without it the request would ask for the
        // editor view and there would be nothing to switch.
        request.controlsViewParameter = true;
        request.controlsViewRowLabel = "Limiter On";
        // Noted inside the core, since only there can the test tell that the switch came first and
        // not merely that it happened at some point.
        bool controlsDuringCore = false;
        // Takes the place of the rig's core, so it has to record the window itself for the count
        // checked below.
        request.core = [&](const AXElement& window, const PluginWindowAcquisition&, VerifiedRequestCells&) {
            rig.coreWindows.push_back(window);
            controlsDuringCore = showsControls(sim, 1);
            return std::pair<std::string, bool>{R"({"state":"A"})", false};
        };
        VerifiedRequestCells cells;
        // Runs the whole acquisition, where the tests further down begin at the hand-over of an
        // editor that is already open.
        auto result = acquirePluginWindow(request, cells);
        EXPECT_EQ(result.first, R"({"state":"A"})");
        ASSERT_EQ(rig.coreWindows.size(), 1u);
        EXPECT_TRUE(controlsDuringCore) << "the core works in the Controls view";
        // One pick for the switch. The deferred action adds the second, so the count of 2 below
        // shows that the restoration also goes through the View menu and happens once.
        EXPECT_EQ(sim.count(" AXPick"), 1u);
        ASSERT_TRUE(cells.deferredViewAction);
        EXPECT_TRUE(showsControls(sim, 1)) << "the restoration waits for the closing steps";

        auto restored = cells.deferredViewAction();
        ASSERT_TRUE(restored.has_value());
        EXPECT_TRUE(restored->attempted);
        EXPECT_TRUE(restored->confirmed);
        // The structure is what was seen in the window after the restoration, and the entry view
        // is what the session remembered; both have to say editor.
        EXPECT_EQ(restored->observedStructure, std::optional<std::string>("editor"));
        EXPECT_EQ(restored->entryView, ViewRestoration::View::editor);
        EXPECT_FALSE(showsControls(sim, 1));
        EXPECT_EQ(sim.count(" AXPick"), 2u);
        // Neither the switch nor the restoration may report a lost target when nothing about the
        // slot changed.
        EXPECT_FALSE(cells.contextEnded);
    }
}

TEST(AcquisitionWithTheWritersViewSwitch, AReadsTargetLostAfterTheSwitcherPressStopsBeforeThePick) {
    ControlsSim sim(controlsviewtest::controlsScene());
    const std::string key = sim.openEditor(1);
    AcquisitionRig rig(sim);
    rig.realViewSwitch = true;
    auto request = rig.request(1, liveRead());
    request.controlsViewParameter = true;
    // The slot is replaced right after the switcher was pressed, before the item is picked.
    auto perform = sim.logic.ax.performActionResult;
    // The wrapper below calls this copy, so an empty one must stop the test here.
    ASSERT_TRUE(perform);
    // Only the request's runtime gets the wrapper. It calls the copy taken above, not the member
    // it replaces, so it cannot call itself.
    request.runtime.ax.performActionResult = [&sim, perform, key](const AXElement& e, std::string_view action) {
        auto answer = perform(e, action);
        // Limited to the press on this editor's View switcher, so the slot is still intact for
        // every check made up to that press.
        if (sim.keyOf(e) == key + "/view" && action == "AXPress")
            sim.app().mutate([t = sim.trackId()](simlogic::Model& m) { m.mixer.slots[t].inserts[1].name = "Gain"; });
        // The press reports its real outcome, so the switch carries on as after a normal press and
        // meets the changed slot at its next proof.
        return answer;
    };
    VerifiedRequestCells cells;
    auto result = handOverPluginWindow(request, cells, sim.el(key));
    EXPECT_TRUE(result.second);
    auto body = parsed(result);
    EXPECT_EQ(body["error"], "plugin_view_not_confirmed");
    // The error is the same as for other failed switches; the phase is what tells a lost target
    // from a menu or structure that did not come.
    EXPECT_EQ(body["plugin_view_switch_phase"], "context_ended");
    EXPECT_EQ(body["param"], "ratio");
    // Shows that the slot change really was triggered, and that the switcher was not pressed a
    // second time.
    EXPECT_EQ(sim.count(key + "/view AXPress"), 1u);
    EXPECT_EQ(sim.count(" AXPick"), 0u) << "nothing is picked for a target that no longer holds";
    EXPECT_TRUE(cells.contextEnded) << "the request's own cell records the lost context";
    EXPECT_TRUE(rig.coreWindows.empty());
    EXPECT_FALSE(cells.deferredViewAction);
    // Without a pick the editor is still in the view it had at the start.
    EXPECT_FALSE(showsControls(sim, 1));
}

TEST(AcquisitionWithTheWritersViewSwitch, TheSwitchsOwnRefusalsReachTheResult) {
    struct Case {
        const char* name;
        std::function<void(simlogic::ControlsViewFaults&)> fault;
        const char* phase;
        // True only where a pick was performed. With no switcher or no menu nothing was picked, so
        // the result carries no restoration keys.
        bool restorationKeys;
        double waited; // virtual seconds at least: the menu's 2.0 s, the structure's 3.0 s
    };
    const std::vector<Case> cases = {
        {"no View switcher", [](auto& f) { f.switchers = 0; }, "switcher_not_found", false, 0.0},
        {"the menu never appears", [](auto& f) { f.menu = simlogic::ControlsViewFaults::Menu::absent; },
         "menu_never_appeared", false, 2.0},
        {"the pick never switches: restored", [](auto& f) { f.switchNever = true; },
         "pick_performed_structure_never_confirmed", true, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlsSim sim(controlsviewtest::controlsScene());
        const std::string key = sim.openEditor(1);
        // The faults come after the editor is open, so they affect the view switch and not the
        // opening.
        sim.faults(c.fault);
        AcquisitionRig rig(sim);
        rig.realViewSwitch = true;
        auto request = rig.request(1, VerifiedParameterAccess::write());
        request.controlsViewParameter = true;
        VerifiedRequestCells cells;
        // Read just before the hand-over, so time spent on opening the editor does not count.
        const double start = sim.seconds();
        auto result = handOverPluginWindow(request, cells, sim.el(key));
        // The waits pause through the runtime's sleep and are timed on its clock.
        EXPECT_GE(sim.seconds() - start, c.waited);
        // Leaves less than a second beyond the expected wait. In the last case the menu does
        // appear, so only the 3.0 s for the structure may pass; adding the menu's full 2.0 s would
        // give 5.0 s and break the 4.0 s limit.
        EXPECT_LT(sim.seconds() - start, c.waited + 1.0);
        EXPECT_TRUE(result.second);
        auto body = parsed(result);
        EXPECT_EQ(body["error"], "plugin_view_not_confirmed");
        EXPECT_EQ(body["what_was_attempted"], "select the plugin-window View menu item and confirm the required "
                                              "controls structure before locating its control");
        EXPECT_EQ(body["plugin_view_switch_phase"], c.phase);
        // The wording belongs to the switch, so only its presence is required.
        EXPECT_NE(body["what_was_observed"], "") << body.dump();
        EXPECT_EQ(body.contains("plugin_view_restore_attempted"), c.restorationKeys) << body.dump();
        EXPECT_TRUE(rig.coreWindows.empty());
        EXPECT_FALSE(cells.deferredViewAction);
        EXPECT_FALSE(showsControls(sim, 1));
    }
}

TEST(AcquisitionWithTheWritersViewSwitch, TheResolverCountsTheRealControlsRows) {
    struct Case {
        const char* name;
        // Chooses the starting view. The last case uses a label that does exist, so its refusal is
        // due to the view and not to the label.
        bool controlsShown;
        const char* label;
        bool answer;
    };
    const std::vector<Case> cases = {
        {"a row with the label", true, "Limiter On", true},
        {"no row with the label", true, "Knee", false},
        {"the editor view: no table", false, "Limiter On", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlsSim sim(controlsviewtest::controlsScene());
        const std::string key = sim.openEditor(1);
        // The view is set in the model and not through the View menu, which keeps the action log
        // empty for the check at the end.
        if (c.controlsShown)
            sim.app().mutate([t = sim.trackId()](simlogic::Model& m) { m.mixer.controlsView.controls.insert({t, 1}); });
        AcquisitionRig rig(sim);
        // The rig's request leaves the row lookup unset, so the rows are found by the real one in
        // the simulated table.
        rig.realViewSwitch = true;
        auto request = rig.request(1, liveRead());
        request.controlsViewRowLabel = c.label;
        bool ended = false;
        // The view is passed in directly, so controlsViewParameter does not need to be set on this
        // request.
        EXPECT_EQ(pluginWindowHeaderWitness(PluginWindowView::controls, request, ended, sim.el(key)), c.answer);
        EXPECT_FALSE(ended) << "a structure that does not hold is not a lost context";
        EXPECT_TRUE(sim.actions->empty());
    }
}

} // namespace
} // namespace corvane::openertest
