// The display-mode lease: switching the control bar's pop-up to beats and putting it back, on a
// pop-up whose menu exists only while open; waits run on a virtual clock.
#include "LookupFixture.hpp"

#include "Corvane/Accessibility/Lookup/ControlBarDisplayMode.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {
using namespace ControlBarDisplayMode;
using platform::AXError;
using testing::LookupFixture;

// A small model of the pop-up. The chosen title is the real mode and decides which menu item
// carries the check mark, while the pop-up's AXValue is a separate copy, so a test can make the
// two disagree. Opening the menu attaches it under the pop-up; a press or a cancel takes it away.
struct DisplayModeFixture : LookupFixture {
    AXElement window, bar, popup;
    std::vector<std::string> titles{"Bars", "Beats & Project", "Time"};
    std::string chosen = "Bars";
    std::optional<AXElement> menu;
    std::vector<AXElement> items;
    // When false, the menu stays attached after a press, and the code under test has to cancel it
    // itself.
    bool closesItselfAfterPress = true;
    bool valueLags = false;  // the pop-up value changes only after a press, later than the wait
    std::optional<std::string> ignoredPress;  // Logic takes no notice of a press on this item
    bool ignoredPressShowsInValue = false;    // ...though the pop-up's value still follows it
    int cancels = 0;
    int presses = 0;
    int menusShown = 0;
    double clock = 0;
    int sleeps = 0;

    // The clock moves only when the code sleeps, by exactly the time asked for, so a wait runs to
    // its deadline without real delay. Both functions hold a pointer to the fixture and must not
    // outlive it.
    Timing timing() {
        return {[this] { return clock; },
                [this](double s) {
                    ++sleeps;
                    clock += s;
                }};
    }

    // Items are built anew from titles and chosen on each opening. Changes a test makes to these
    // two fields therefore show up only in the next menu, and elements kept from an earlier one
    // are out of date.
    void openMenu() {
        items.clear();
        for (const auto& t : titles) {
            // The mark goes to the item whose title equals chosen. If chosen matches no title, as
            // with "none" in RefusalsCloseTheMenu, no item is marked.
            AXElement item = node("AXMenuItem", {{"AXTitle", t}, {"AXEnabled", true},
                                                 {"AXMenuItemMarkChar", t == chosen ? "\u2713" : ""}});
            tree->setActions(item, {"AXPress"});
            // The title is captured by value because the handler runs long after the loop variable
            // is gone.
            tree->setActionHandler(item, "AXPress", [this, t] {
                ++presses;
                // An empty ignoredPress compares unequal to any title, so by default each press
                // takes effect.
                if (ignoredPress != t) chosen = t;
                // With ignoredPress set to Bars and ignoredPressShowsInValue on, a press on Bars
                // while Beats is chosen sets the value to Bars but leaves chosen at Beats.
                if (!valueLags && (ignoredPress != t || ignoredPressShowsInValue)) set(popup, "AXValue", AXValue(t));
                if (closesItselfAfterPress) closeMenuNow();
                return AXError::success;
            });
            items.push_back(item);
        }
        menu = node("AXMenu", {}, items);
        tree->setActions(*menu, {"AXCancel"});
        tree->setActionHandler(*menu, "AXCancel", [this] {
            ++cancels;
            closeMenuNow();
            return AXError::success;
        });
        tree->setChildren(popup, {*menu});
    }
    // The emptied optional is what the tests read as a closed menu. The items vector is kept until
    // the next opening.
    void closeMenuNow() {
        tree->setChildren(popup, {});
        menu.reset();
    }

    DisplayModeFixture() {
        // The value is copied from chosen once, here. A test that later assigns chosen leaves
        // AXValue at its old text, so only the menu's mark shows the new mode.
        popup = node("AXPopUpButton", {{"AXDescription", "Display Mode"}, {"AXValue", chosen}});
        tree->setActions(popup, {"AXShowMenu"});
        tree->setActionHandler(popup, "AXShowMenu", [this] {
            ++menusShown;
            openMenu();
            return AXError::success;
        });
        bar = node("AXGroup", {{"AXDescription", "Control Bar"}}, {node("AXCheckBox", {{"AXDescription", "Play"}}), popup});
        window = node("AXWindow", {{"AXTitle", "Song - Tracks"}, {"AXDocument", "file:///Users/me/Song.logicx"}}, {bar});
        windows({window});
    }
    // The runtime is captured by value, and each call searches for the window and the pop-up
    // again. Tests that pass empty braces run without this step.
    Relocation relocation() {
        auto rt = runtime();
        return [rt] { return locateWindowAndPopup(rt); };
    }
};

TEST(DisplayModeLease, SwitchesToBeatsAndRestores) {
    DisplayModeFixture f;
    auto ax = f.ax();
    ASSERT_EQ(findDisplayModePopup(f.window, ax), f.popup);
    // Set before the menu is first opened, so the switch sees an item titled exactly Beats in
    // place of Beats & Project.
    f.titles = {"Bars", "Beats", "Time"};
    auto result = switchToBeats(f.popup, f.window, ax, f.relocation(), f.timing());
    ASSERT_EQ(result.kind, Switch::Kind::switched) << result.reason;
    ASSERT_TRUE(result.lease);
    EXPECT_EQ(result.lease->original, "Bars");
    EXPECT_EQ(f.chosen, "Beats");
    EXPECT_FALSE(f.menu);
    EXPECT_EQ(f.cancels, 0);  // Logic closed the menu itself after the press

    // An empty result means the original mode is back; otherwise the result is the reason it is
    // not.
    auto restored = restoreOriginal(*result.lease, f.window, f.popup, ax, f.relocation(), f.timing());
    EXPECT_EQ(restored, std::nullopt);
    EXPECT_EQ(f.chosen, "Bars");
    EXPECT_FALSE(f.menu);
}

TEST(DisplayModeLease, RefusesWhenTheMenuIsAlreadyOpen) {
    DisplayModeFixture f;
    f.titles = {"Bars", "Beats"};
    // The menu is opened directly and not through AXShowMenu, as if by someone else. Nothing has
    // been changed at that point, so the refusal carries no lease.
    f.openMenu();
    auto result = switchToBeats(f.popup, f.window, f.ax(), {}, f.timing());
    EXPECT_EQ(result, (Switch{Switch::Kind::unsettled, std::nullopt, "display_mode_menu_already_open"}));
    EXPECT_EQ(f.presses, 0);
    EXPECT_EQ(f.cancels, 0);
    EXPECT_TRUE(f.menu);  // left as something else opened it
}

TEST(DisplayModeLease, RefusalsCloseTheMenu) {
    struct Case {
        std::vector<std::string> titles;
        std::string chosen;
        const char* reason;
    };
    // In the first case the pop-up's value still says Bars, so the refusal must come from the mark
    // in the menu. In the second, Beats and beats both match once case is ignored, and with two
    // candidates neither is pressed.
    const Case cases[] = {
        {{"Bars", "Beats"}, "Beats", "display_mode_already_beats"},
        {{"Bars", "Beats", "beats"}, "Bars", "display_mode_beats_item_not_pressed"},
        {{"Bars", "Beats"}, "none", "display_mode_beats_item_not_pressed"},  // no checked item
    };
    for (const auto& c : cases) {
        DisplayModeFixture f;
        f.titles = c.titles;
        f.chosen = c.chosen;
        auto result = switchToBeats(f.popup, f.window, f.ax(), {}, f.timing());
        EXPECT_EQ(result.kind, Switch::Kind::unavailable) << c.reason;
        EXPECT_EQ(result.reason, c.reason);
        // Here the switch opened the menu itself, so it must close it even when it refuses, unlike
        // a menu that was open beforehand.
        EXPECT_FALSE(f.menu);
        EXPECT_EQ(f.presses, 0);
    }
}

TEST(DisplayModeLease, UnconfirmedChangeStillRestores) {
    DisplayModeFixture f;
    f.titles = {"Bars", "Beats"};
    // The press does take effect and chosen becomes Beats, but the value stays at Bars until the
    // wait runs out.
    f.valueLags = true;
    auto result = switchToBeats(f.popup, f.window, f.ax(), {}, f.timing());
    EXPECT_EQ(result.kind, Switch::Kind::unsettled);
    EXPECT_EQ(result.reason, "display_mode_change_unverified");
    // An unsettled switch may still have changed the mode, so it hands out the lease; without it
    // the caller could not put the original back.
    ASSERT_TRUE(result.lease);
    EXPECT_GE(f.clock, 0.75);  // the wait ran on the virtual clock
    // The late value arrives now, and later presses update it again, so the restore starts from a
    // consistent pop-up.
    f.set(f.popup, "AXValue", AXValue("Beats"));
    f.valueLags = false;
    EXPECT_EQ(restoreOriginal(*result.lease, f.window, f.popup, f.ax(), {}, f.timing()), std::nullopt);
    EXPECT_EQ(f.chosen, "Bars");
}

// The restore trusts only the menu it opens again afterwards: an ignored press is reported, whether
// Logic closes the menu itself or not, and even when the pop-up's value claims the change.
TEST(DisplayModeLease, IgnoredRestorePressIsReportedNotRestored) {
    struct Case {
        const char* name;
        bool closesItself;
        bool valueFollows;
    };
    const Case cases[] = {
        {"menu closes itself", true, false},
        {"menu stays open", false, false},
        {"value claims the change", true, true},
    };
    for (const auto& c : cases) {
        DisplayModeFixture f;
        f.titles = {"Bars", "Beats", "Time"};
        f.closesItselfAfterPress = c.closesItself;
        auto result = switchToBeats(f.popup, f.window, f.ax(), f.relocation(), f.timing());
        ASSERT_EQ(result.kind, Switch::Kind::switched) << c.name << ": " << result.reason;
        ASSERT_EQ(f.chosen, "Beats") << c.name;
        // Set only after the switch, so that the press on Beats worked and the press on the way
        // back is the one ignored.
        f.ignoredPress = "Bars";
        f.ignoredPressShowsInValue = c.valueFollows;
        // Counted after the switch, so the differences below belong to the restore alone.
        int presses = f.presses;
        int shown = f.menusShown;
        auto restored = restoreOriginal(*result.lease, f.window, f.popup, f.ax(), f.relocation(), f.timing());
        EXPECT_EQ(restored, "display_mode_not_restored") << c.name;
        EXPECT_EQ(f.presses, presses + 1) << c.name;     // the original item was pressed once
        EXPECT_EQ(f.menusShown, shown + 2) << c.name;    // once to press, once to verify
        EXPECT_EQ(f.chosen, "Beats") << c.name;
        EXPECT_FALSE(f.menu) << c.name;                   // the verifying menu was closed again
    }
}

TEST(DisplayModeLease, RestoreProvesTheLeaseFirst) {
    DisplayModeFixture f;
    f.titles = {"Bars", "Beats"};
    auto result = switchToBeats(f.popup, f.window, f.ax(), {}, f.timing());
    ASSERT_EQ(result.kind, Switch::Kind::switched);
    int pressesBefore = f.presses;
    // The window element is the same but shows another document, so the lease no longer applies
    // and nothing is pressed.
    f.set(f.window, "AXDocument", AXValue("file:///Users/me/Other.logicx"));
    EXPECT_EQ(restoreOriginal(*result.lease, f.window, f.popup, f.ax(), {}, f.timing()), "display_mode_project_changed");
    EXPECT_EQ(f.presses, pressesBefore);
    // The document is still the other one, yet the missing pop-up is what gets reported: it takes
    // precedence over the changed project.
    EXPECT_EQ(restoreOriginal(*result.lease, f.window, std::nullopt, f.ax(), {}, f.timing()), "display_mode_popup_changed");

    DisplayModeFixture g;
    g.titles = {"Bars", "Beats", "Time"};
    auto lease = switchToBeats(g.popup, g.window, g.ax(), {}, g.timing()).lease;
    ASSERT_TRUE(lease);
    // Neither the original nor Beats: somebody picked another mode after the switch, and the
    // restore must not overwrite that choice. The value still says Beats, so only the mark gives
    // it away.
    g.chosen = "Time";
    EXPECT_EQ(restoreOriginal(*lease, g.window, g.popup, g.ax(), {}, g.timing()), "display_mode_changed_since_switch");
    EXPECT_FALSE(g.menu);
    // The refused lease can be used again. The original is now checked in the menu, so the restore
    // succeeds without a press.
    g.chosen = "Bars";
    int presses = g.presses;
    EXPECT_EQ(restoreOriginal(*lease, g.window, g.popup, g.ax(), {}, g.timing()), std::nullopt);
    EXPECT_EQ(g.presses, presses);  // already back: nothing pressed
}

TEST(DisplayModeLease, PopupSearch) {
    DisplayModeFixture f;
    auto ax = f.ax();
    // This title matches when case is ignored, which makes two candidates, and the search returns
    // nothing instead of picking one.
    AXElement second = f.node("AXPopUpButton", {{"AXTitle", "display mode"}});
    f.tree->setChildren(f.bar, {f.popup, second});
    EXPECT_EQ(findDisplayModePopup(f.window, ax), std::nullopt);
    // Surrounding spaces are not trimmed, so this pop-up stops matching and the first is the
    // single candidate again.
    f.set(second, "AXTitle", AXValue(" Display Mode "));
    EXPECT_EQ(findDisplayModePopup(f.window, ax), f.popup);
    // A title that cannot be read might be a second match, so the search gives no answer although
    // the first pop-up is still readable.
    f.forceRead(second, "AXTitle", AXError::cannotComplete);
    EXPECT_EQ(findDisplayModePopup(f.window, ax), std::nullopt);
}

TEST(DisplayModeLease, MarkCharacterReads) {
    DisplayModeFixture f;
    f.titles = {"Bars", "Beats"};
    // Replaces the fixture's handler. The marks are overwritten after openMenu because that call
    // rebuilds the items.
    f.tree->setActionHandler(f.popup, "AXShowMenu", [&f] {
        f.openMenu();
        for (const auto& item : f.items) f.set(item, "AXMenuItemMarkChar", AXValue(" "));
        return AXError::success;
    });
    auto result = switchToBeats(f.popup, f.window, f.ax(), {}, f.timing());
    // A space does not count as a check mark, so no item is known to be the original. Without an
    // original there is nothing to put in a lease, and the switch refuses before pressing.
    EXPECT_EQ(result, (Switch{Switch::Kind::unavailable, std::nullopt, "display_mode_beats_item_not_pressed"}));
    EXPECT_FALSE(f.menu);
}

}  // namespace
}  // namespace corvane
