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
    m.assignIds();
    m.windows.mixer = true;
    m.mixer.area = simlogic::MixerAreaForm::labelled;
    m.mixer.presentation.shown = true;
    m.ui.hiddenTracksShown = true;
    for (auto& t : m.tracks) t.selected = false;
    for (auto i : selected) m.tracks.at(i).selected = true;
    m.mixer.focusedStrip = m.tracks.at(focused).id;
    return m;
}

struct SelectionSim : MixerSim {
    explicit SelectionSim(simlogic::Model m) : MixerSim(std::move(m)) {
        mutate([](simlogic::Model& model) { model.trackStacks.focusedKey.reset(); });
    }
    std::string stripKey(std::size_t track) { return "mixer/strip/" + std::to_string(model().tracks.at(track).id); }
    std::vector<std::string> selectedStrips() {
        std::vector<std::string> keys;
        auto m = model();
        const auto& own = m.mixerNavigation.stripSelection;
        for (const auto& t : m.tracks) {
            if (!sim.app().element("mixer/strip/" + std::to_string(t.id))) continue;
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
    const std::vector<Case> cases = {
        {"focus on the one selected strip", 1, {1}, false},
        {"focus on the second of two selected strips", 2, {1, 2}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionSim s(selectionScene(c.focused, c.selected));
        const auto before = s.selectedStrips();
        const auto focusBefore = s.model().mixer.focusedStrip;
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        ASSERT_EQ(nav->focus, s.element(s.stripKey(c.focused)));
        auto scope = std::make_shared<ReadFocusScope>();
        auto strips = nav->readMixerSelectionState(scope, {}, {});
        ASSERT_TRUE(strips) << nav->effects.reason.value_or("no reason");
        auto m = s.model();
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
    auto force = [](const char* key, const char* attribute, platform::AXCall call = platform::AXCall::copyAttributeValue) {
        return [=](SelectionSim& s) {
            s.sim.host->tree()->forceStatus(
                platform::AXForcedStatus{call, s.element(key), attribute, platform::AXError::cannotComplete, std::nullopt});
        };
    };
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
        c.arrange(s);
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        testing::LogCapture log;
        EXPECT_FALSE(nav->readMixerSelectionState(nullptr, {}, {}));
        EXPECT_EQ(nav->effects.reason, c.reason);
        EXPECT_EQ(nav->effects.restoration, c.restoration);
        EXPECT_EQ(s.actions("menubar/Edit", "AXPress") > 0, c.pressedEdit);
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
    EXPECT_FALSE(nav->readMixerSelectionState(nullptr, {}, {}));
    EXPECT_EQ(nav->effects.restoration, "restored");
    EXPECT_FALSE(nav->effects.reason);
    EXPECT_EQ(s.selectedStrips(), before);
    EXPECT_LE(s.seconds(), 0.25) << "at most two pauses of 100 ms";
}

TEST(MixerSelectionRead, RunsOnlyOnANavigationThatChangedNothing) {
    SelectionSim s(selectionScene(1, {1}));
    auto nav = s.acquireMixer();
    ASSERT_TRUE(nav);
    nav->effects.navigationPerformed = true;
    EXPECT_FALSE(nav->readMixerSelectionState(nullptr, {}, {}));
    EXPECT_EQ(s.actions("menubar/Edit", "AXPress"), 0u);
}

} // namespace
} // namespace corvane::mixernavtest
