/*
 * Runs `readMixerSelectionState` against a simulated Logic Pro and compares three things: the
 * optional answer, the steps recorded in `effects`, and the selection, focus and menus left in the
 * model. A test builds a scene, puts it in a simulator, acquires a navigation and then runs the
 * read. In its full course the read opens the Edit menu, selects all strips, takes the answer and
 * puts the original selection back, so every change it makes must be undone or reported. Faults
 * are arranged before the navigation is acquired; a user's change is planted after it, because its
 * place is counted from there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MixerNavigation/MixerNavigationFixture.hpp"

namespace corvane::mixernavtest {
namespace {

// The Mixer shown as a labelled area with its view controls, every type shown, the hidden tracks
// shown, and keyboard focus on the strip of `focused` (an index among the tracks); `selected` are
// the selected tracks.
simlogic::Model selectionScene(std::size_t focused, std::vector<std::size_t> selected) {
    auto m = simlogic::demoScene();
    // Ids are assigned first because `focusedStrip` below stores a track's id, while the
    // parameters are indexes.
    m.assignIds();
    m.windows.mixer = true;
    m.mixer.area = simlogic::MixerAreaForm::labelled;
    m.mixer.presentation.shown = true;
    m.ui.hiddenTracksShown = true;
    // Clearing every flag makes `selected` the whole selection, whatever the demo scene had
    // selected. An index out of range throws from `at`.
    for (auto& t : m.tracks) t.selected = false;
    for (auto i : selected) m.tracks.at(i).selected = true;
    m.mixer.focusedStrip = m.tracks.at(focused).id;
    return m;
}

struct SelectionSim : MixerSim {
    explicit SelectionSim(simlogic::Model m) : MixerSim(std::move(m)) {
        // The scenes place focus through `mixer.focusedStrip`, so the focused key of the track
        // stacks is cleared.
        mutate([](simlogic::Model& model) { model.trackStacks.focusedKey.reset(); });
    }
    // Takes a track index but builds the key from that track's id, so a key still names the same
    // track if the order changes.
    std::string stripKey(std::size_t track) { return "mixer/strip/" + std::to_string(model().tracks.at(track).id); }
    // Lists the keys of the selected strips in track order, so two results can be compared
    // directly. A track without a strip element is left out even when it is selected.
    std::vector<std::string> selectedStrips() {
        std::vector<std::string> keys;
        auto m = model();
        // This refers into the local copy `m`, which has to live as long as the loop uses it.
        const auto& own = m.mixerNavigation.stripSelection;
        for (const auto& t : m.tracks) {
            if (!sim.app().element("mixer/strip/" + std::to_string(t.id))) continue;
            // Once the strips have a selection of their own, it alone decides: a track flagged as
            // selected but absent from it does not count, and an empty one means no strip is
            // selected. The track flags count only while there is none.
            const bool on = own ? std::find(own->begin(), own->end(), t.id) != own->end() : t.selected;
            if (on) keys.push_back("mixer/strip/" + std::to_string(t.id));
        }
        return keys;
    }
};

TEST(MixerSelectionRead, SelectsEveryStripAndPutsSelectionAndFocusBack) {
    struct Case {
        const char* name;
        std::size_t focused;
        std::vector<std::size_t> selected;
        bool focusReturned;
    };
    // In the first case the read records no separate focus step; in the second, with strips 1 and
    // 2 selected and focus on 2, it must also record putting the focus back.
    const std::vector<Case> cases = {
        {"focus on the one selected strip", 1, {1}, false},
        {"focus on the second of two selected strips", 2, {1, 2}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionSim s(selectionScene(c.focused, c.selected));
        // Both baselines are taken before the navigation exists, so a change made by acquiring it
        // would show up as well.
        const auto before = s.selectedStrips();
        const auto focusBefore = s.model().mixer.focusedStrip;
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        ASSERT_EQ(nav->focus, s.element(s.stripKey(c.focused)));
        auto scope = std::make_shared<ReadFocusScope>();
        auto strips = nav->readMixerSelectionState(scope, {}, {});
        ASSERT_TRUE(strips) << nav->effects.reason.value_or("no reason");
        auto m = s.model();
        // The expected size is counted from the strip elements that exist, not from the number of
        // tracks, since a track may have no strip.
        std::size_t shown = 0;
        for (const auto& t : m.tracks)
            if (s.sim.app().element("mixer/strip/" + std::to_string(t.id))) ++shown;
        EXPECT_EQ(strips->size(), shown);
        for (const auto& b : *strips) {
            EXPECT_EQ(b.window, s.window());
            EXPECT_EQ(b.document, nav->document);
        }
        EXPECT_EQ(nav->effects.restoration, "restored");
        EXPECT_FALSE(nav->effects.reason);
        EXPECT_FALSE(nav->mixerSelectionRestorationPending);
        // The lists are compared in order. With focus returned, `attempted` is edit_menu,
        // mixer_select_all, mixer_selection_restoration, mixer_focus_restoration, while `changed`
        // is edit_menu, mixer_selection, mixer_focus_restoration, mixer_selection_restoration. The
        // selection is thus attempted before the focus but recorded as changed after it, which is
        // why its entry is appended last.
        Strings attempted{"edit_menu", "mixer_select_all", "mixer_selection_restoration"};
        Strings changed{"edit_menu", "mixer_selection"};
        if (c.focusReturned) {
            attempted.push_back("mixer_focus_restoration");
            changed.push_back("mixer_focus_restoration");
        }
        changed.push_back("mixer_selection_restoration");
        EXPECT_EQ(nav->effects.attempted, attempted);
        EXPECT_EQ(nav->effects.changed, changed);
        EXPECT_EQ(s.selectedStrips(), before);
        EXPECT_EQ(m.mixer.focusedStrip, focusBefore);
        EXPECT_EQ(m.menus.openMenu, "");
        EXPECT_FALSE(scope->snapshotOwners().mixerInverseFocus) << "the read removed its own owner";
        // Its restoration has nothing left to do.
        EXPECT_EQ(nav->restore({}).restoration, "restored");
    }
}

TEST(MixerSelectionRead, EachStageEndsWithItsReason) {
    // Builds an arrangement that makes one call on one attribute of one element fail. The element
    // is looked up only when the arrangement runs, in that case's own simulator. The captured
    // pointers outlive this lambda because the arguments are string literals.
    auto force = [](const char* key, const char* attribute, platform::AXCall call = platform::AXCall::copyAttributeValue) {
        return [=](SelectionSim& s) {
            s.sim.host->tree()->forceStatus(
                platform::AXForcedStatus{call, s.element(key), attribute, platform::AXError::cannotComplete, std::nullopt});
        };
    };
    // `pressedEdit` divides the cases. The first four stop before the Edit menu is pressed and
    // expect no reason and "not_applicable"; the last four stop after it and expect a reason and
    // "not_restored".
    struct Case {
        const char* name;
        std::function<void(SelectionSim&)> arrange;
        std::optional<std::string> reason;
        bool pressedEdit;
        std::string restoration;
    };
    const std::vector<Case> cases = {
        {"playback running: nothing pressed",
         [](SelectionSim& s) { s.mutate([](simlogic::Model& m) { m.transport.playing = true; }); }, std::nullopt, false,
         "not_applicable"},
        {"the Edit menu already open",
         [](SelectionSim& s) { s.mutate([](simlogic::Model& m) { m.menus.openMenu = "Edit"; }); }, std::nullopt, false,
         "not_applicable"},
        {"a malformed selection array",
         [](SelectionSim& s) {
             // The first item is a real strip and the second a plain string, so the array is only
             // partly usable. The read must stop rather than work with the valid part.
             platform::AXValue::Array items{platform::AXValue(s.element(s.stripKey(1))), platform::AXValue("strip")};
             s.sim.host->tree()->setAttribute(s.element("mixer"), "AXSelectedChildren", platform::AXValue(items));
         },
         std::nullopt, false, "not_applicable"},
        {"the Mixer in tracks mode",
         [](SelectionSim& s) { s.mutate([](simlogic::Model& m) { m.mixer.presentation.mode = "tracks"; }); },
         std::nullopt, false, "not_applicable"},
        {"Select All cannot be read as enabled", force("menubar/Edit/menu/Select All", "AXEnabled"),
         "mixer_select_all_refused", true, "not_restored"},
        {"no item identified as Select All",
         [](SelectionSim& s) {
             // Here the identifier is reported as having no value, which is a completed read, so
             // the item just does not count as Select All and the result is a refusal. In the next
             // case the read of another item's identifier fails, and the whole menu counts as
             // unread.
             s.sim.host->tree()->forceStatus(platform::AXForcedStatus{platform::AXCall::copyAttributeValue,
                                                                      s.element("menubar/Edit/menu/Select All"),
                                                                      "AXIdentifier", platform::AXError::noValue,
                                                                      std::nullopt});
         },
         "mixer_select_all_refused", true, "not_restored"},
        {"an item's identifier unreadable", force("menubar/Edit/menu/Undo", "AXIdentifier"),
         "mixer_select_all_menu_unread", true, "not_restored"},
        {"the selection cannot be written back",
         force("mixer", "AXSelectedChildren", platform::AXCall::setAttributeValue),
         "mixer_selection_restoration_unverified", true, "not_restored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionSim s(selectionScene(1, {1}));
        // The fault is in place before the navigation is acquired. Acquiring must still succeed,
        // so the missing answer comes from the read itself.
        c.arrange(s);
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        testing::LogCapture log;
        EXPECT_FALSE(nav->readMixerSelectionState(nullptr, {}, {}));
        EXPECT_EQ(nav->effects.reason, c.reason);
        EXPECT_EQ(nav->effects.restoration, c.restoration);
        // Comparing the two truth values also fails a case that presses Edit when it should not.
        EXPECT_EQ(s.actions("menubar/Edit", "AXPress") > 0, c.pressedEdit);
        // Only the scene that began with the Edit menu open may end with it open, as the read does
        // not close a menu it did not open. That case is picked out by its name, so both strings
        // must change together.
        EXPECT_EQ(s.model().menus.openMenu == "Edit", std::string(c.name) == "the Edit menu already open")
            << "every end closes the Edit menu it opened";
        if (c.reason == std::optional<std::string>("mixer_selection_restoration_unverified")) {
            EXPECT_TRUE(log.contains("Mixer selection inverse refused: final original focus, selection or viewport"));
        }
    }
}

TEST(MixerSelectionRead, ASelectionThatLagsPastTheWaitIsRestoredButAnswersNothing) {
    SelectionSim s(selectionScene(1, {1}));
    s.mutate([](simlogic::Model& m) { m.mixerNavigation.selectAllLag = 100000; });
    const auto before = s.selectedStrips();
    auto nav = s.acquireMixer();
    ASSERT_TRUE(nav);
    // Three results belong together here: no answer, no reason, and a completed restoration.
    // Running out of time is not recorded as a failure.
    EXPECT_FALSE(nav->readMixerSelectionState(nullptr, {}, {}));
    EXPECT_EQ(nav->effects.restoration, "restored");
    EXPECT_FALSE(nav->effects.reason);
    EXPECT_EQ(s.selectedStrips(), before);
    // The limit leaves room for two pauses, 0.2 seconds, but not for a third, which would make
    // 0.3.
    EXPECT_LE(s.seconds(), 0.25) << "at most two pauses of 100 ms";
}

// How often the Mixer's selection is read from the last reset of the recorded calls up to the
// write that puts the original selection back: the last of those reads is the gate's second
// read-back, the one before it the first.
std::size_t selectionReadsBeforeTheInverse(SelectionSim& s) {
    // Walks the recorded calls in order and stops at the first write of the selection. A batched
    // read counts once, however many attributes it asks for.
    const auto mixer = s.element("mixer");
    std::size_t reads = 0;
    for (const auto& c : s.sim.host->tree()->calls()) {
        if (!(c.element == mixer)) continue;
        if (c.call == platform::AXCall::setAttributeValue && c.name == "AXSelectedChildren") return reads;
        const bool single = c.call == platform::AXCall::copyAttributeValue && c.name == "AXSelectedChildren";
        const bool batched = c.call == platform::AXCall::copyMultipleAttributeValues &&
                             c.name.find("AXSelectedChildren") != std::string::npos;
        if (single || batched) ++reads;
    }
    // This failure does not end the test by itself. The zero returned then fails the caller's
    // check for at least two reads.
    ADD_FAILURE() << "the undisturbed read never wrote the selection back";
    return 0;
}

TEST(MixerSelectionRead, TheGateRefusesASelectionTheUserMovesBetweenItsReadBacks) {
    struct Case {
        const char* name;
        bool pressRefused;
        std::size_t readsBeforeTheInverse; // 1: the change lands at the second read-back, 2: at the first
        bool allButTheLast;                // the user's selection: every strip but the last, else every strip
        std::optional<std::string> reason;
        bool restored;
    };
    // In the second case the user's selection is exactly what Select All would have produced. It
    // is still a conflict, because it appears only between the two read-backs.
    const std::vector<Case> cases = {
        {"a strip deselected between the read-backs", false, 1, true, "mixer_selection_restoration_conflict", false},
        {"every strip selected by the user after an undelivered Select All", true, 1, false,
         "mixer_selection_restoration_conflict", false},
        // Read the same twice, the selection is stable: it is put back, but it was not every strip.
        {"a strip deselected before the first read-back", false, 2, true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto arrange = [&](SelectionSim& s) {
            if (c.pressRefused)
                s.sim.app().refuseAction("menubar/Edit/menu/Select All", "AXPress", platform::AXError::cannotComplete);
        };
        // An undisturbed run finds where the read-backs fall.
        std::size_t reads = 0;
        {
            SelectionSim clean(selectionScene(0, {0}));
            arrange(clean);
            auto nav = clean.acquireMixer();
            ASSERT_TRUE(nav);
            // Counting starts after the navigation is acquired, the same point at which the change
            // is planted in the second run. Moving either one would shift the reads against each
            // other.
            clean.sim.host->tree()->resetCalls();
            nav->readMixerSelectionState(nullptr, {}, {});
            reads = selectionReadsBeforeTheInverse(clean);
            // With two reads or more, the computed position is at least 1, even for the case that
            // goes back two reads.
            ASSERT_GE(reads, 2u);
        }
        SelectionSim s(selectionScene(0, {0}));
        arrange(s);
        const auto before = s.selectedStrips();
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        ASSERT_EQ(nav->focus, s.element(s.stripKey(0)));
        std::vector<std::uint64_t> users;
        std::vector<std::string> usersKeys;
        for (const auto& t : s.model().tracks)
            if (s.sim.app().element("mixer/strip/" + std::to_string(t.id))) users.push_back(t.id);
        // With three strips, dropping the last still leaves two selected, which cannot be mistaken
        // for the original selection of one.
        ASSERT_GE(users.size(), 3u);
        if (c.allButTheLast) users.pop_back();
        for (auto id : users) usersKeys.push_back("mixer/strip/" + std::to_string(id));
        // Positions count from 1. If the clean run made 5 reads, a value of 1 gives 5 - 1 + 1 = 5,
        // the last read, and a value of 2 gives 4, the one before it.
        const int at = static_cast<int>(reads - c.readsBeforeTheInverse + 1);
        s.mutate([&](simlogic::Model& m) {
            m.mixerNavigation.userSelectionChange = simlogic::MixerNavigationState::UserSelectionChange{at, users};
        });
        EXPECT_FALSE(nav->readMixerSelectionState(nullptr, {}, {}));
        // The planted change is gone once it has been applied. Without this check a case could
        // pass although the user's change never happened.
        EXPECT_FALSE(s.model().mixerNavigation.userSelectionChange) << "the user's change landed";
        EXPECT_EQ(nav->effects.reason, c.reason);
        EXPECT_EQ(nav->effects.restoration, c.restored ? "restored" : "not_restored");
        EXPECT_EQ(nav->mixerSelectionRestorationPending, !c.restored);
        EXPECT_EQ(s.selectedStrips(), c.restored ? before : usersKeys)
            << "a refused gate writes nothing back; a passed one restores";
        EXPECT_EQ(s.model().menus.openMenu, "");
    }
}

TEST(MixerSelectionRead, RunsOnlyOnANavigationThatChangedNothing) {
    SelectionSim s(selectionScene(1, {1}));
    auto nav = s.acquireMixer();
    ASSERT_TRUE(nav);
    // The flag is set by hand, so the read must refuse because of the record alone, before it
    // presses anything.
    nav->effects.navigationPerformed = true;
    EXPECT_FALSE(nav->readMixerSelectionState(nullptr, {}, {}));
    EXPECT_EQ(s.actions("menubar/Edit", "AXPress"), 0u);
}

} // namespace
} // namespace corvane::mixernavtest
