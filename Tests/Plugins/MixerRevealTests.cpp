// The inventory's Mixer reveal through the menu bar, on the simulated host and virtual time: the
// View item first, then the key X, then the item once more, each followed by a bounded wait; the
// Hide direction is never pressed and a blocking dialog stops everything.

#include "Plugins/InventoryFixture.hpp"

namespace corvane::pluginstest {
namespace {

using platform::AXCall;
using Strings = std::vector<std::string>;

// Consent is given as text, since channel parameters are strings. Track 0 is the strip the
// inventory reports as Bass.
const ChannelParams kReveal{{"track", "0"}, {"reveal_mixer", "true"}};
// Both paths lead to the same View entry, whose title follows the Mixer's state. A path stops
// resolving once the title flips, so the tests hold the element or count presses by path,
// depending on which title they expect.
const std::string kShowItem = "menubar/View/menu/Show Mixer";
const std::string kHideItem = "menubar/View/menu/Hide Mixer";

// Reads the window flag from the simulator's own state, so whether the Mixer is shown is judged
// apart from what the inventory says about it.
bool dumpedMixerShown(InventorySim& s) {
    auto state = json::parse(s.app().dumpState());
    return state["windows"]["mixer"] == true;
}

TEST(MixerReveal, HiddenMixerIsNotRevealedWithoutConsent) {
    for (const char* consent : {"", "false"}) {
        SCOPED_TRACE(consent);
        InventorySim s(insertsScene(false));
        ChannelParams params{{"track", "0"}};
        if (*consent) params["reveal_mixer"] = consent;
        auto r = s.inventory(params);
        EXPECT_EQ(r["state"], "B");
        EXPECT_EQ(r["plugins_unknown_reason"], "mixer_not_visible");
        EXPECT_EQ(r["mixer_reveal_attempted"], false);
        EXPECT_EQ(r["what_was_attempted"], "read insert chain inventory for track 0");
        EXPECT_EQ(r["what_was_observed"], "mixer area was not locatable in the AX tree");
        EXPECT_EQ(r["recovery_hint"], "Open View > Show Mixer in Logic Pro and retry the inventory read.");
        // Without consent the read stays passive: no accessibility action and no key, and the hint
        // leaves opening the Mixer to the user.
        EXPECT_EQ(s.calls(AXCall::performAction), 0u);
        EXPECT_TRUE(s.keysReceived().empty());
        EXPECT_FALSE(dumpedMixerShown(s));
    }
}

TEST(MixerReveal, ViewItemPressedOnceShowsTheMixerAndTheInventoryReads) {
    InventorySim s(insertsScene(false));
    // Fetched while the Mixer is still hidden, because the entry no longer has this title after
    // the press. The count below goes by this element, not by its path.
    auto item = s.app().element(kShowItem);
    ASSERT_TRUE(item);
    auto r = s.inventory(kReveal);
    EXPECT_EQ(r["state"], "A");
    EXPECT_EQ(s.host->tree()->callCount(AXCall::performAction, *item, "AXPress"), 1u);
    EXPECT_EQ(r["mixer_reveal_attempted"], true);
    EXPECT_EQ(r["mixer_reveal_strategies"], (Strings{"ax_menu_view_show_mixer"}));
    EXPECT_EQ(r["track_name"], "Bass");
    // The same call that revealed the Mixer goes on to read the strip, so no second request is
    // needed.
    EXPECT_EQ(r["plugins"].size(), 4u);
    EXPECT_TRUE(dumpedMixerShown(s)) << "the revealed Mixer stays shown";
    EXPECT_EQ(s.presses("menubar/View"), 1u);
    EXPECT_EQ(s.presses(kHideItem), 0u);
    EXPECT_TRUE(s.keysReceived().empty()) << "no key X once the item worked";
    EXPECT_EQ(*s.activations, 2) << "once before the reveal, once at the press's attempt";
}

// Each strategy in its turn: a Mixer that shows only after the given delay is found by the wait of
// the strategy that was running then; one that never shows leaves every strategy tried.
TEST(MixerReveal, StrategiesInOrderWhileTheMixerStaysHiddenOrShowsLate) {
    struct Case {
        const char* name;
        const char* navigation;
        Strings strategies;
        bool found;
        bool keySent;
        std::size_t itemPresses;
    };
    // A delay of 1.5 s ends inside the first 2.5 s wait, so no second strategy starts. Where the
    // item has no effect, X is tried and the item stays at one press. Where X is ignored as well,
    // the retry presses the item again, which makes two presses and a third entry in the list.
    const std::vector<Case> cases{
        {"shows within the first wait", R"({"visibility": "delayed", "delay": 1.5})", {"ax_menu_view_show_mixer"},
         true, false, 1},
        {"the item is ignored and X works", R"({"visibility": "never"})",
         {"ax_menu_view_show_mixer", "cgevent_x"}, true, true, 1},
        {"item and X both ignored", R"({"visibility": "never", "keyX": "ignored"})",
         {"ax_menu_view_show_mixer", "cgevent_x", "ax_menu_view_show_mixer_retry"}, false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = insertsScene(false);
        // The case text is only the navigation object. The strings around it complete the
        // document, giving {"mixer": {"navigation": {...}}}.
        auto scene = simlogic::loadScene(std::string(R"({"mixer": {"navigation": )") + c.navigation + "}}");
        ASSERT_TRUE(scene) << scene.error().message;
        // Only the navigation behaviour is taken from the parsed scene. The tracks and plug-ins
        // stay those of the shared fixture, so the successful cases have a strip to read.
        m.mixerNavigation = scene->mixerNavigation;
        InventorySim s(m);
        const double start = s.seconds();
        // The item is held before the read: once the Mixer shows it is re-rendered as Hide Mixer.
        auto item = s.app().element(kShowItem);
        ASSERT_TRUE(item);
        auto r = s.inventory(kReveal);
        EXPECT_EQ(r["mixer_reveal_strategies"], c.strategies);
        EXPECT_EQ(r["mixer_reveal_attempted"], true);
        EXPECT_EQ(s.host->tree()->callCount(AXCall::performAction, *item, "AXPress"), c.itemPresses);
        // X is the only key expected in this table, so an empty key list means the item alone did
        // the work.
        EXPECT_EQ(s.keysReceived().empty(), !c.keySent);
        if (c.found) {
            EXPECT_EQ(r["state"], "A");
            EXPECT_TRUE(dumpedMixerShown(s));
        } else {
            EXPECT_EQ(r["state"], "B");
            EXPECT_EQ(r["plugins_unknown_reason"], "mixer_not_visible");
            EXPECT_EQ(r["mixer_reveal_menu_item_found"], true);
            EXPECT_EQ(r["mixer_reveal_menu_clicked"], true);
            EXPECT_EQ(r["mixer_reveal_key_sent"], true);
            EXPECT_EQ(r["what_was_attempted"], "reveal the mixer, then read insert chain inventory for track 0");
            EXPECT_EQ(r["what_was_observed"],
                      "the mixer remained hidden after the reveal attempt, so the insert subtree could not be read");
            EXPECT_FALSE(dumpedMixerShown(s)) << "never a visible Mixer";
            // A lower bound rather than an exact time, since the steps between the waits may move
            // the clock as well.
            EXPECT_GE(s.seconds() - start, 7.5) << "three full waits of 2.5 s on the virtual clock";
        }
    }
}

// A View menu that offers Hide Mixer means the Mixer is shown where the search did not find it:
// pressing that item, or the key X, would hide it.
TEST(MixerReveal, NeverPressesTheHideForm) {
    auto m = insertsScene(true);
    m.mixer.ownWindow = true; // shown, but not below the main window where the search looks
    InventorySim s(m);
    auto r = s.inventory(kReveal);
    EXPECT_EQ(r["state"], "B");
    EXPECT_EQ(r["plugins_unknown_reason"], "mixer_not_visible");
    EXPECT_EQ(r["mixer_reveal_attempted"], true);
    EXPECT_EQ(r["mixer_reveal_menu_item_found"], true);
    // The entry counts as found, because the menu was opened and read, but its Hide title rules
    // out the click. The key is held back for the same reason: X toggles the Mixer.
    EXPECT_EQ(r["mixer_reveal_menu_clicked"], false);
    EXPECT_EQ(r["mixer_reveal_key_sent"], false);
    EXPECT_EQ(r["mixer_reveal_hide_offered"], true);
    // The attempt is reported, yet the list stays empty: opening the menu to look is not a
    // strategy until something is pressed.
    EXPECT_EQ(r["mixer_reveal_strategies"], json::array());
    EXPECT_EQ(s.presses(kHideItem), 0u);
    EXPECT_TRUE(dumpedMixerShown(s)) << "the shown Mixer stays shown";
    EXPECT_EQ(s.keysReceived(), (Strings{"key 53 down", "key 53 up"})) << "only Escape, closing the View menu";
    EXPECT_EQ(s.escapeTargets(), (Strings{"logic"})) << "Escape to Logic Pro's process, never at the tap";
    EXPECT_EQ(s.app().snapshot().menus.openMenu, "");
}

TEST(MixerReveal, BlockingDialogStopsTheRevealBeforeAnyPress) {
    InventorySim s(insertsScene(false));
    simlogic::Dialog dialog;
    dialog.title = "Save changes?";
    dialog.buttons = {"Save", "Cancel"};
    dialog.defaultButton = "Save";
    // The dialog is up before the request starts, so the reveal has to notice it by itself despite
    // the consent in the parameters.
    s.app().showDialog(dialog);
    s.forget();
    auto r = s.inventory(kReveal);
    EXPECT_EQ(r["state"], "B");
    // A reason of its own keeps a blocking dialog apart from a Mixer that is merely hidden.
    EXPECT_EQ(r["plugins_unknown_reason"], "logic_window_unavailable");
    EXPECT_EQ(r["mixer_reveal_attempted"], false);
    EXPECT_EQ(r["what_was_observed"],
              "Logic's window or modal state could not be observed safely; no Mixer reveal was attempted");
    EXPECT_EQ(s.calls(AXCall::performAction), 0u);
    EXPECT_TRUE(s.keysReceived().empty());
    // The window check comes even before Logic Pro is activated. A reveal that goes ahead
    // activates it twice, as the successful case above shows.
    EXPECT_EQ(*s.activations, 0);
    EXPECT_FALSE(dumpedMixerShown(s));
}

// The press routine on its own: no attempt calls nothing; a menu without the item is closed with
// Escape, posted to Logic Pro's process, after each of its attempts.
TEST(MixerReveal, MenuBarPressAttemptsAndEscapes) {
    InventorySim s(insertsScene(false));
    int activations = 0, raises = 0;
    std::vector<std::pair<std::uint16_t, std::int32_t>> keys; // key code, process
    AccessibilityChannel::MixerRevealHooks hooks;
    // Counts the call and reports success in one expression, because the incremented counter is
    // above zero from the first call on. The raise hook below works the same way.
    hooks.activateLogic = [&] { return ++activations > 0; };
    // Records the target process with each key, so the test can tell an Escape sent to Logic Pro
    // from one sent elsewhere. The flags argument is ignored.
    hooks.postKeyEvent = [&](std::uint16_t key, std::uint64_t, std::int32_t pid) {
        keys.emplace_back(key, pid);
        return true;
    };
    hooks.raiseTrackWindow = [&] { return ++raises > 0; };
    // Zero attempts must return before the first hook runs, so neither activation nor a raised
    // window may happen as a side effect.
    auto none = AccessibilityChannel::pressMenuBarPath({AXLocalePolicy::mixerActionMenuPath()}, *s.logic, 0, true,
                                                       hooks, std::nullopt);
    EXPECT_EQ(none, (AccessibilityChannel::MenuBarPress{false, false, false}));
    EXPECT_EQ(activations + raises, 0);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(s.calls(AXCall::performAction), 0u);

    // Pairs the real View menu with a title that menu does not hold. The menu opens, the search
    // for the item fails, and the routine has to clean up after itself.
    const AXLocalePolicy::MenuPath missing{AXLocalePolicy::viewMenuTitle(), AXLocalePolicy::allPluginWindowsMenuItem(),
                                           AXLocalePolicy::MatchMode::exact};
    const double start = s.seconds();
    auto press = AccessibilityChannel::pressMenuBarPath({missing}, *s.logic, 2, true, hooks, std::nullopt);
    EXPECT_EQ(press, (AccessibilityChannel::MenuBarPress{false, false, false}));
    EXPECT_EQ(activations, 2);
    const std::pair<std::uint16_t, std::int32_t> escape{53, s.app().pid()};
    // One Escape for each attempt, both addressed to Logic Pro's process. A single Escape at the
    // very end would leave the menu open while the second attempt starts.
    EXPECT_EQ(keys, (std::vector<std::pair<std::uint16_t, std::int32_t>>{escape, escape}));
    EXPECT_EQ(raises, 2);
    // Two attempts with pauses of 0.12 s and 0.25 s each make 0.74 s. The clock is virtual, so the
    // tolerance can be tiny and an added or dropped pause fails the test.
    EXPECT_NEAR(s.seconds() - start, 2 * (0.12 + 0.25), 1e-6);
    EXPECT_EQ(s.presses("menubar/View"), 2u);
}

TEST(MixerReveal, PopupMenuCensusOverTheWindowList) {
    InventorySim s(insertsScene(false));
    using K = AccessibilityChannel::PopupMenuCensus::Kind;
    auto census = [&] { return AccessibilityChannel::popupMenuWindowCensus(*s.logic); };
    EXPECT_EQ(census(), (AccessibilityChannel::PopupMenuCensus{K::none, 0}));
    ASSERT_EQ(s.app().element("menubar/View").has_value(), true);
    // Opens the View menu directly, not through the press routine, which would close it again
    // before it could be counted.
    ASSERT_EQ(s.host->tree()->performAction(*s.app().element("menubar/View"), "AXPress"), platform::AXError::success);
    EXPECT_EQ(census(), (AccessibilityChannel::PopupMenuCensus{K::count, 1}));

    auto noList = *s.logic;
    // A window list that cannot be read must give unknown, not none. The View menu is still open
    // here, so answering none would be plainly wrong.
    noList.onScreenWindowList = [] { return std::optional<WindowList>(); };
    EXPECT_EQ(AccessibilityChannel::popupMenuWindowCensus(noList).kind, K::unknown);
    // Copied afresh from the working runtime, not from noList, so the missing process id is the
    // only thing that can cause the unknown answer.
    auto noProcess = *s.logic;
    noProcess.logicProPID = [] { return std::optional<std::int32_t>(); };
    EXPECT_EQ(AccessibilityChannel::popupMenuWindowCensus(noProcess).kind, K::unknown);
}

} // namespace
} // namespace corvane::pluginstest
