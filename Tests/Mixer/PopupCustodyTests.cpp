// Waiting for, holding and dismissing a strip's output pop-up in the simulated Logic Pro: every
// pop-up state with the presses and Escapes counted, custody in its short and full forms, the
// native pop-up of a No Output strip, and a pop-up that is not ours left alone.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/Routing/DestinationMenuChoice.hpp"
#include "Corvane/Accessibility/Mixer/Routing/PopupMenuCustody.hpp"
#include "Corvane/Accessibility/Tracks/TrackSort.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Mixer/PopupSimFixture.hpp"
#include "UILookup/LookupFixture.hpp"

namespace corvane::mixertest {
namespace {

using AC = AccessibilityChannel;

// Opens the output pop-up in the simulation, records it as a custody value, disturbs one thing and
// checks whether the pop-up may still be closed. Custody has to hold before a cleanup touches
// anything while a source is held; when it is lost the pop-up stays open. Tests therefore compare
// the reported outcome with the number of actions, the Escapes posted and the pop-up windows left.
// The order is fixed: press first, then read the menu, then build the custody, since each needs
// the step before. This callback is the dismissal step passed to the cleanup and samples the
// pop-up state with the runtime it is given.
AC::PopupDismiss escapeDismissal() { return [](const AXLogicProElements::Runtime& r) { return VerifiedPluginChecks::samplePopupMenuState(r); }; }

TEST(PopupCustody, NativePopupOfANoOutputStrip) {
    PopupSim f({"No Output"});
    f.press();
    EXPECT_TRUE(f.mixerMenus().empty()) << "a native pop-up is no AXMenu of the Mixer area";
    // With nothing under the Mixer area, the pop-up has to be located through the application and
    // the window list.
    auto popup = f.native();
    ASSERT_TRUE(popup);
    EXPECT_EQ(f.popupWindows(), 1);
    EXPECT_EQ(AC::readCheckedOutputMenuChoice(popup->root, f.s.logic->ax), OutputAssignment::noOutput());
    EXPECT_TRUE(AC::outputPopupCustodyHolds(f.custody(popup->root, false, popup)));
    EXPECT_TRUE(AC::outputPopupCustodyHolds(f.custody(popup->root, true, popup)));
    // The pop-up is unchanged but the recorded menu is the Mixer area, so menu and pop-up root
    // disagree and even the short form fails.
    EXPECT_FALSE(AC::outputPopupCustodyHolds(f.custody(f.source.mixer, false, popup))) << "a menu that is not the root";

    const auto before = f.actions();
    EXPECT_EQ(AC::cancelNativeOutputPopup(*f.s.logic, f.custody(popup->root, true, popup)), DismissOutcome::dismissed());
    EXPECT_EQ(f.actions(), before + 1) << "one AXCancel";
    EXPECT_EQ(f.popupWindows(), 0);
    EXPECT_EQ(f.dumpedOutput(), "No Output");
    // The same pop-up handle is now stale. A repeated cancel reports that nothing was there, not
    // that it failed.
    EXPECT_EQ(AC::cancelNativeOutputPopup(*f.s.logic, f.custody(popup->root, true, popup)), DismissOutcome::noPopupObserved());
}

// Covers the cancels that were sent but did not provably work, then a cancel that must not be sent
// at all.
TEST(PopupCustody, NativeCancelOutcomes) {
    struct Case {
        const char* name;
        std::vector<RoutingPopupFaultKind> faults;
        bool listDownAfterCancel;
        DismissOutcome expected;
        int cancels;
    };
    // Each row sends exactly one AXCancel; there is no second try. When the window list is gone
    // afterwards, the outcome is windowCountUnavailable, because neither success nor a remaining
    // window can be shown.
    const std::vector<Case> cases = {
        {"AXCancel ignored", {RoutingPopupFaultKind::cancelIgnored}, false, DismissOutcome::couldNotBeDismissed(1, 1), 1},
        {"the window list gone after AXCancel", {}, true, DismissOutcome::windowCountUnavailable(), 1},
        {"a window outliving its menu", {RoutingPopupFaultKind::windowOutlivesMenu}, false,
         DismissOutcome::couldNotBeDismissed(1, 1), 1},
    };
    for (const auto& c : cases) {
        PopupSim f({"No Output", c.faults});
        f.press();
        auto popup = f.native();
        ASSERT_TRUE(popup) << c.name;
        // A copy, so the changed hooks do not reach the fixture's own runtime.
        auto runtime = *f.s.logic;
        if (c.listDownAfterCancel) {
            // The window list stops answering right after the AXCancel.
            auto perform = runtime.ax.performAction;
            // With the result-returning hook cleared, an action has only the wrapped performAction
            // to go through.
            runtime.ax.performActionResult = nullptr;
            runtime.ax.performAction = [perform, down = f.listDown](const AXElement& e, std::string_view action) {
                const bool done = perform(e, action);
                // The cancel is performed while the list still answers, and the flag is raised
                // only afterwards. Raising it earlier would test a list that was down from the
                // start.
                if (action == "AXCancel") *down = true;
                return done;
            };
        }
        auto custody = f.custody(popup->root, false, popup);
        // The custody carries a runtime of its own, which must be the altered one too, or its
        // checks would still use the fixture's hooks.
        custody.runtime = runtime;
        const auto before = f.actions();
        EXPECT_EQ(AC::cancelNativeOutputPopup(runtime, custody), c.expected) << c.name;
        EXPECT_EQ(f.actions() - before, static_cast<std::size_t>(c.cancels)) << c.name;
    }
    // Custody lost: the pop-up is left alone.
    PopupSim f({"No Output"});
    f.press();
    auto popup = f.native();
    ASSERT_TRUE(popup);
    auto custody = f.custody(popup->root, false, popup);
    // Src is strip 0, so index 1 no longer describes the recorded strip.
    custody.stripIndex = 1;
    const auto before = f.actions();
    // The outcome equals that of an ignored AXCancel. Only the action count below tells the two
    // apart.
    EXPECT_EQ(AC::cancelNativeOutputPopup(*f.s.logic, custody), DismissOutcome::couldNotBeDismissed(1, 1));
    EXPECT_EQ(f.actions(), before) << "nothing is cancelled without custody";
}

// The proof that no pop-up is open asks the Mixer area and the window list: a pop-up window that
// outlives its cancelled menu keeps the pop-up open.
TEST(PopupCustody, APopupWindowOutlivingItsMenuIsNotClosed) {
    // Both runs take the same steps, so the lingering window is the only difference that can
    // change the last answer.
    for (const bool lingers : {false, true}) {
        SCOPED_TRACE(lingers ? "the window lingers" : "the window closes with the menu");
        PopupSim f(lingers ? PopupScene{"Stereo Output", {RoutingPopupFaultKind::windowOutlivesMenu}} : PopupScene{});
        const auto pid = f.s.app().pid();
        EXPECT_TRUE(AC::popupMenuClosed(f.source.mixer, *f.s.logic, pid)) << "nothing open yet";
        f.press();
        auto menus = f.mixerMenus();
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_FALSE(AC::popupMenuClosed(f.source.mixer, *f.s.logic, pid)) << "the menu is open";
        EXPECT_TRUE(AXHelpers::performActionResult(menus.front(), "AXCancel", f.s.logic->ax));
        EXPECT_TRUE(f.mixerMenus().empty());
        // An unreadable window list would give -1 here, so 0 means that the list was read and held
        // no pop-up window.
        EXPECT_EQ(f.popupWindows(), lingers ? 1 : 0);
        EXPECT_EQ(AC::popupMenuClosed(f.source.mixer, *f.s.logic, pid), !lingers);
    }
}

TEST(PopupCustody, DismissalStatesWithPressesCounted) {
    // The escapes field counts Escapes posted, whether or not the application reacts, and
    // stillOpen is judged by the windows, not by the menus.
    struct Case {
        const char* name;
        PopupScene scene;
        const char* step;   // "leaf", "open", "broken" (custody lost), "unrecorded" (no menu recorded)
        bool holdsSource;
        bool waitFirst;
        json expected;      // the state evidence
        int escapes;
        bool stillOpen;
    };
    const json dismissed{{"popup_menu_state", "dismissed"}};
    const json closed{{"popup_menu_state", "closed"}};
    const json lost{{"popup_menu_state", "custody_lost"},
                    {"recovery_hint", "Original popup/source/project custody was lost; cleanup was not authorized."}};
    // Evidence objects are compared whole, so a missing or an extra field fails the row, as does
    // any change in the hint's wording.
    const json stayed{{"popup_menu_state", "could_not_be_dismissed"},
                      {"popup_menu_initial_window_count", 1},
                      {"popup_menu_remaining_window_count", 1},
                      {"recovery_hint", "A Logic popup menu stayed open. Dismiss it with Escape before the next call, "
                                        "because an open one blocks Logic's AppleEvent handler."}};
    // A dismissed state with no Escape means AXCancel was enough; with AXCancel ignored, one
    // Escape follows. If both are ignored, the counts stay at 1 of 1 window. In the last row the
    // menu is gone but its window is not, so the wait cannot report closed, and with the menu no
    // longer there custody is lost and nothing is cleaned up.
    const std::vector<Case> cases = {
        {"the leaf press closed it within the wait", {}, "leaf", true, true, closed, 0, false},
        {"held and open: Escape dismisses it", {}, "open", true, false, dismissed, 0, false},
        {"cancel and Escape ignored", {"Stereo Output", {RoutingPopupFaultKind::cancelIgnored, RoutingPopupFaultKind::escapeIgnored}},
         "open", true, false, stayed, 1, true},
        {"AXCancel ignored, Escape closes", {"Stereo Output", {RoutingPopupFaultKind::cancelIgnored}}, "open", true, false,
         dismissed, 1, false},
        {"custody lost: left open", {}, "broken", true, false, lost, 0, true},
        {"a source held and no menu recorded", {}, "unrecorded", true, false, lost, 0, true},
        {"no source and no menu recorded: cleanup runs", {}, "unrecorded", false, false, dismissed, 0, false},
        {"a window outliving its menu after the leaf", {"Stereo Output", {RoutingPopupFaultKind::windowOutlivesMenu}},
         "leaf", true, true, lost, 0, true},
    };
    for (const auto& c : cases) {
        PopupSim f(c.scene);
        f.press();
        auto menus = f.mixerMenus();
        ASSERT_EQ(menus.size(), 1u) << c.name;
        auto custody = f.custody(menus.front(), false);
        // Without a source there is nothing to prove, which is why the unrecorded menu is cleaned
        // up in that row but left open when a source is held.
        if (!c.holdsSource) custody.source.reset();
        const std::string step = c.step;
        // The press on Bus 2 stands for the write's own last step. It comes before the action
        // count is taken, so it is not mistaken for cleanup.
        if (step == "leaf") {
            auto choice = AC::resolveOutputMenuChoice(OutputAssignment::busNumber(2), menus.front(), f.s.logic->ax, "\u2192");
            ASSERT_TRUE(choice.item) << c.name;
            EXPECT_TRUE(AXHelpers::performActionResult(*choice.item, "AXPress", f.s.logic->ax)) << c.name;
        }
        if (step == "broken") custody.stripIndex = 1;
        // The cell always exists; an empty optional inside it means that no menu was recorded. The
        // native cell stays empty in all rows because these strips open a menu under the Mixer
        // area.
        auto menuCell = std::make_shared<std::optional<AXElement>>();
        if (step != "unrecorded") *menuCell = menus.front();
        auto nativeCell = std::make_shared<std::optional<AC::NativeOutputReadPopup>>();
        const auto actionsBefore = f.actions();
        auto evidence = AC::dismissOutputPopupMenu(*f.s.logic, 1000, 80, c.waitFirst, escapeDismissal(), menuCell,
                                                   nativeCell, custody);
        EXPECT_EQ(evidence, c.expected) << c.name;
        // The Escape dismissal cancels the open menus first, then posts one Escape while one stays.
        const bool cleaned = c.expected == dismissed || c.expected == stayed;
        // The counter starts at zero with each new simulation, so it needs no earlier value to
        // subtract.
        EXPECT_EQ(*f.escapes, c.escapes) << c.name;
        // Closed and custody_lost must both come about without a single action from the cleanup.
        if (!cleaned) {
            EXPECT_EQ(f.actions(), actionsBefore) << c.name << ": nothing touched";
        }
        EXPECT_EQ(f.popupWindows() > 0, c.stillOpen) << c.name;
    }
}

TEST(PopupCustody, ShortAndFullForms) {
    // Some rows alter the scene before the pop-up opens, the others alter the custody afterwards
    // through change, which may be empty.
    struct Case {
        const char* name;
        PopupScene scene;
        std::function<void(PopupSim&, AC::OutputPopupCustody&)> change;
        bool shortHolds, fullHolds;
    };
    // After the unchanged row come five that only the full form rejects: a second menu, playback,
    // focus, slot text and checked output. The last three break the identity of strip, slot or
    // document, and both forms reject them.
    const std::vector<Case> cases = {
        {"as recorded", {}, {}, true, true},
        {"a second menu under the Mixer area", {"Stereo Output", {RoutingPopupFaultKind::secondMenu}}, {}, true, false},
        {"the transport playing", {"Stereo Output", {}, true}, {}, true, false},
        {"another focused application",
         {}, [](PopupSim&, AC::OutputPopupCustody& c) { c.runtime.focusedApplicationPID = [] { return std::optional<std::int32_t>(77); }; },
         true, false},
        {"the slot text changed", {}, [](PopupSim&, AC::OutputPopupCustody& c) { c.slotText = "Bus 9"; }, true, false},
        {"the checked output is not the strip's", {},
         [](PopupSim&, AC::OutputPopupCustody& c) { c.current = OutputAssignment::busNumber(2); }, true, false},
        {"the strip at another index", {}, [](PopupSim&, AC::OutputPopupCustody& c) { c.stripIndex = 1; }, false, false},
        {"another output slot", {},
         [](PopupSim& f, AC::OutputPopupCustody& c) { c.outputSlot = f.source.strip; }, false, false},
        {"another document in front", {},
         [](PopupSim&, AC::OutputPopupCustody& c) { c.source->document += "x"; }, false, false},
    };
    for (const auto& c : cases) {
        PopupSim f(c.scene);
        f.press();
        auto menus = f.mixerMenus();
        // Not a check for exactly one menu, because one row deliberately adds a second.
        ASSERT_FALSE(menus.empty()) << c.name;
        for (bool full : {false, true}) {
            // Built anew for each form, so a change made for the short form is not carried into
            // the full one.
            auto custody = f.custody(menus.front(), full);
            // Calling an empty std::function would throw.
            if (c.change) c.change(f, custody);
            EXPECT_EQ(AC::outputPopupCustodyHolds(custody), full ? c.fullHolds : c.shortHolds)
                << c.name << (full ? " (full)" : " (short)");
        }
    }
    PopupSim f;
    f.press();
    auto custody = f.custody(f.mixerMenus().front(), false);
    custody.source.reset();
    EXPECT_TRUE(AC::outputPopupCustodyHolds(custody)) << "nothing held, nothing to prove";
}

TEST(PopupCustody, AwaitNewPopupMenus) {
    PopupSim f;
    f.press();
    auto menus = f.mixerMenus();
    ASSERT_EQ(menus.size(), 1u);
    // The second argument lists menus that were known before. With none known, the open menu
    // counts as new; in the next call it is known already, so nothing new ever appears.
    EXPECT_EQ(AC::awaitNewPopupMenus(f.source.mixer, {}, 1500, 80, *f.s.logic), menus);
    EXPECT_EQ(*f.s.slept, 0) << "an open menu is answered at once";
    EXPECT_TRUE(AC::awaitNewPopupMenus(f.source.mixer, menus, 1500, 80, *f.s.logic).empty());
    // Polls of 80 ms against a 1500 ms deadline: 18 make 1440 ms, too short, and the 19th ends at
    // 1520 ms. The tolerance admits one poll more or less. The seconds are virtual, so the test
    // does not really wait.
    EXPECT_NEAR(*f.s.slept, 1.52, 0.09) << "the wait polls until its deadline";
}

TEST(PopupCustody, RefusalsLogOnlyUnderAnApprovedRepair) {
    corvane::testing::LogCapture log;
    // Both objects carry write_attempted, with opposite values, so the merged reply shows which
    // one wins. The before field is only in the evidence and must survive the merge.
    const json evidence{{"write_attempted", false}, {"before", "bus:1"}};
    const json details{{"write_attempted", true}, {"bus", 3}};
    auto outside = AC::refuseCanonicalOutput(HonestContract::FailureError::busHasNoReceiver, "No receiver", details, evidence);
    EXPECT_FALSE(log.contains("Canonical output refused"));
    // The repair is bound only within the inner block. The first refusal ran before it, and the
    // footprint check at the end runs after it.
    ApprovedSessionRepair::Repair repair;
    std::optional<ChannelResult> inside;
    {
        ApprovedSessionRepair::Binding bound(repair);
        inside = AC::refuseCanonicalOutput(HonestContract::FailureError::busHasNoReceiver, "No receiver", details, evidence);
    }
    EXPECT_TRUE(log.contains("Canonical output refused: No receiver"));
    ASSERT_TRUE(inside);
    // The bound repair adds a log line and leaves the reply itself unchanged.
    EXPECT_EQ(*inside, outside);
    EXPECT_FALSE(outside.isSuccess());
    auto parsed = json::parse(outside.text);
    EXPECT_EQ(parsed["state"], "C");
    EXPECT_EQ(parsed["error"], "bus_has_no_receiver");
    EXPECT_EQ(parsed["hint"], "No receiver");
    EXPECT_EQ(parsed["write_attempted"], true) << "a detail wins over the evidence";
    EXPECT_EQ(parsed["before"], "bus:1");
    EXPECT_FALSE(ApprovedSessionRepair::outputFootprintCheck()) << "no repair binds an output footprint here";
}

} // namespace
} // namespace corvane::mixertest
