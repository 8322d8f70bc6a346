/*
 * Runs undo, redo and the Step Input toggle straight through AccessibilityChannel against a
 * simulated Logic Pro, and compares the answer with the state the application really ends in. Each
 * rig arranges a model before the host takes it over, and a test may then plant a fault, such as a
 * press that is accepted but ignored. The channel reads and presses through the rig's runtime,
 * which leads back to that same application. Because waits are recorded and Escapes counted, tests
 * can also check how long the channel would wait and whether it closes what it opened.
 */
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Host/HostPlatform.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace corvane;
using nlohmann::json;

namespace {

// The simulated Logic Pro read through the production lookups: pauses are recorded instead of
// slept, and the Escape key reaches the simulated application.
struct MenuRig {
    std::shared_ptr<simlogic::SimulatedHost> host;
    AXLogicProElements::Runtime logic;
    std::vector<double> pauses;
    int escapes = 0;

    // The arrangement edits the model before it is moved into the host. Later changes have to go
    // through host->logic(), because the local model is then spent.
    explicit MenuRig(const std::function<void(simlogic::Model&)>& arrange) {
        auto model = simlogic::demoScene();
        arrange(model);
        host = std::make_shared<simlogic::SimulatedHost>(std::move(model));
        auto app = host->logic();
        logic = AXLogicProElements::Runtime::make([app]() -> std::optional<std::int32_t> { return app->pid(); },
                                                  AXHelpers::Runtime::live(host->accessibility()));
        // This callback and the Escape one below hold a pointer to the rig, so a rig must stay
        // where it was built and outlive any use of its runtime.
        logic.sleep = [this](double seconds) { pauses.push_back(seconds); };
        logic.onScreenWindowList = HostPlatform::fromPlatformHost(host).onScreenWindowList;
        logic.postPopupMenuEscape = [this] {
            ++escapes;
            auto events = host->events();
            for (bool down : {true, false})
                if (auto e = events->createKeyboardEvent(nullptr, 53, down))
                    events->post(platform::EventTapLocation::hid, *e);
        };
    }
    // Returns a snapshot by value, so it must be taken after the action under test; an earlier one
    // would not show the change.
    simlogic::Model model() const { return host->logic()->snapshot(); }
};

json body(const ChannelResult& r) { return json::parse(r.text); }

} // namespace

// ---- Undo and Redo through the Edit menu ----

TEST(EditMenuEntries, UndoAndRedoAnswerWithWhatTheMenuShowsAfterThePress) {
    struct Case {
        const char* name;
        bool redo;
        // Runs before the host exists and so can only shape the model. The fault below runs
        // afterwards, because it needs the live application to tell it which presses to ignore.
        std::function<void(simlogic::Model&)> arrange;
        std::function<void(MenuRig&)> fault;
        json expected; // the keys checked, beside "state"
        std::vector<std::string> undoAfter, redoAfter;
    };
    auto none = [](MenuRig&) {};
    // The entry's title is the evidence that something happened. Undo Move Region becoming Undo
    // Create Marker proves the change and gives A. Two equal redo titles and a press without
    // effect both leave the title as it was, so both give B, although the stacks moved in the
    // first and not in the second. C covers the cases where no entry could be pressed, and there
    // write_attempted stays false.
    const std::vector<Case> cases = {
        {"undo_moves_the_stack", false,
         [](simlogic::Model& m) { m.menus.undo = {"Create Marker", "Move Region"}; }, none,
         {{"state", "A"}, {"entry_before", "Undo Move Region"}, {"entry_after", "Undo Create Marker"},
          {"press_reported", true}, {"write_attempted", true}, {"operation", "edit.undo"},
          {"verify_source", "ax_edit_menu_entry"}},
         {"Create Marker"}, {"Move Region"}},
        {"redo_with_the_same_title", true,
         [](simlogic::Model& m) { m.menus.redo = {"Move Region", "Move Region"}; }, none,
         {{"state", "B"}, {"reason", "noop_unobservable"}, {"entry_before", "Redo Move Region"},
          {"entry_after", "Redo Move Region"}, {"operation", "edit.redo"}},
         {"Move Region"}, {"Move Region"}},
        {"nothing_to_undo", false, [](simlogic::Model&) {}, none,
         {{"state", "C"}, {"error", "element_not_found"},
          {"hint", "there is nothing to undo: Logic's Edit menu entry is disabled"}, {"entry_before", "Undo"},
          {"write_attempted", false}},
         {}, {}},
        {"undo_without_effect", false, [](simlogic::Model& m) { m.menus.undo = {"Create Marker"}; },
         [](MenuRig& r) { r.host->logic()->ignoreAction("menubar/Edit/menu/Undo", "AXPress"); },
         {{"state", "B"}, {"reason", "noop_unobservable"}, {"entry_before", "Undo Create Marker"},
          {"entry_after", "Undo Create Marker"}, {"press_reported", true}},
         {"Create Marker"}, {}},
        {"menu_opening_on_the_second_press", false,
         [](simlogic::Model& m) {
             // The entries can be read only while the menu is open, and the first press does not
             // open it, so the channel has to press again before it finds anything.
             m.menus.undo = {"Create Marker", "Move Region"};
             m.menus.listedOnlyWhenOpen = true;
             m.menus.opensOnPress = 2;
         },
         none, {{"state", "A"}, {"entry_before", "Undo Move Region"}, {"entry_after", "Undo Create Marker"}},
         {"Create Marker"}, {"Move Region"}},
        {"menu_that_never_opens", false,
         [](simlogic::Model& m) {
             // With the press on Edit ignored, the entries never become readable. The undo stack
             // must then survive untouched.
             m.menus.undo = {"Create Marker"};
             m.menus.listedOnlyWhenOpen = true;
         },
         [](MenuRig& r) { r.host->logic()->ignoreAction("menubar/Edit", "AXPress"); },
         {{"state", "C"}, {"error", "element_not_found"},
          {"hint", "Logic's Edit menu did not offer a readable Undo entry"}, {"write_attempted", false}},
         {"Create Marker"}, {}},
    };
    for (const auto& c : cases) {
        MenuRig rig(c.arrange);
        // The fault has to be in place before the call, since it changes how the application takes
        // the presses.
        c.fault(rig);
        auto result = AccessibilityChannel::undoRedoThroughEditMenu(c.redo, rig.logic);
        auto j = body(result);
        // The parsed answer is not const, so a missing key reads as null and fails the comparison
        // instead of ending the test.
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(j[key], value) << c.name << " " << key;
        // B counts as success too: the press was made, though its effect could not be shown. C
        // alone is a failure.
        EXPECT_EQ(result.isSuccess(), c.expected["state"] != "C") << c.name;
        const auto m = rig.model();
        EXPECT_EQ(m.menus.undo, c.undoAfter) << c.name;
        EXPECT_EQ(m.menus.redo, c.redoAfter) << c.name;
        // Holds for refusals as well as successes: whatever the channel opened in order to read
        // must be closed again.
        EXPECT_TRUE(m.menus.openMenu.empty()) << c.name << ": the Edit menu was left open";
    }
}

TEST(EditMenuEntries, AMenuOpeningOnlyOnTheSecondPressIsReadAfterBothWaits) {
    MenuRig rig([](simlogic::Model& m) {
        m.menus.undo = {"Create Marker"};
        m.menus.listedOnlyWhenOpen = true;
        m.menus.opensOnPress = 2;
    });
    // The last argument chooses redo, so false reads the undo entry here, and the second rig below
    // passes true.
    auto reading = AccessibilityChannel::readUndoRedoEntry(rig.logic, AXLocalePolicy::editMenuTitle(), false);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(*reading, (AccessibilityChannel::UndoRedoEntryReading{"Undo Create Marker", true}));
    // The list is compared whole, so an extra, missing or reordered pause fails. The first two
    // values are the waits for the two presses.
    EXPECT_EQ(rig.pauses, (std::vector<double>{0.2, 0.45, 0.12}));
    // One Escape is enough to close the menu that the second press opened.
    EXPECT_EQ(rig.escapes, 1);
    EXPECT_TRUE(rig.model().menus.openMenu.empty());

    // A menu that opens on neither press gets no Escape.
    MenuRig never([](simlogic::Model& m) { m.menus.listedOnlyWhenOpen = true; });
    never.host->logic()->ignoreAction("menubar/Edit", "AXPress");
    EXPECT_FALSE(AccessibilityChannel::readUndoRedoEntry(never.logic, AXLocalePolicy::editMenuTitle(), true));
    EXPECT_EQ(never.escapes, 0);
}

// The lookup is given a redo flag and no title, so stack entries named just A and B must not
// confuse it. The menu is never opened here, because this model does not hide its entries while
// closed.
TEST(EditMenuEntries, EntriesAreFoundByTheirShortcutNotTheirTitle) {
    MenuRig rig([](simlogic::Model& m) {
        m.menus.undo = {"A"};
        m.menus.redo = {"B"};
    });
    auto app = rig.logic.ax.axApp(rig.host->logic()->pid());
    auto bar = AXHelpers::readElementAttribute(app, "AXMenuBar", rig.logic.ax);
    // Each step of the walk from application to menu bar to Edit menu is asserted, because the
    // next one dereferences its result.
    ASSERT_TRUE(bar);
    auto edit = AXLocalePolicy::findChildTitled(*bar, AXLocalePolicy::editMenuTitle(), rig.logic.ax);
    ASSERT_TRUE(edit);
    for (const bool redo : {false, true}) {
        auto entry = AccessibilityChannel::findUndoRedoEntry(*edit, redo, rig.logic);
        ASSERT_TRUE(entry) << redo;
        EXPECT_EQ(AXHelpers::readStringAttribute(*entry, "AXTitle", rig.logic.ax), redo ? "Redo B" : "Undo A");
    }
}

// ---- Window > Step Input Keyboard ----

TEST(StepInputToggle, VerifiedOnlyWhenTheWindowListShowsTheFlip) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> arrange;
        std::function<void(MenuRig&)> fault;
        json expected;
        // The application's real state, which can differ from observed_open. When the list lags
        // past the polls, the window is open while the answer still says false.
        bool openAfter;
    };
    auto none = [](MenuRig&) {};
    // A needs the window list to show the opposite of its earlier state. A lag of 5 reads still
    // fits within the polls, while 40 does not and ends in readback_mismatch. Retrying is marked
    // unsafe there because the first press did work, and a second would close the window again. If
    // the list cannot be read beforehand, there is no earlier state to compare with, so nothing is
    // pressed.
    const std::vector<Case> cases = {
        {"opens", [](simlogic::Model&) {}, none,
         {{"state", "A"}, {"previous_open", false}, {"observed_open", true}, {"via", "window-menu"}}, true},
        {"closes", [](simlogic::Model& m) { m.menus.stepInputKeyboard = true; }, none,
         {{"state", "A"}, {"previous_open", true}, {"observed_open", false}}, false},
        {"lagging_list_within_the_polls", [](simlogic::Model& m) { m.menus.stepInputLagReads = 5; }, none,
         {{"state", "A"}, {"observed_open", true}}, true},
        {"list_lagging_past_the_polls", [](simlogic::Model& m) { m.menus.stepInputLagReads = 40; }, none,
         {{"state", "C"}, {"error", "readback_mismatch"}, {"previous_open", false}, {"observed_open", false},
          {"write_attempted", true}, {"safe_to_retry", false}, {"fallback_unsafe", true}},
         true},
        {"toggle_without_effect", [](simlogic::Model&) {},
         [](MenuRig& r) { r.host->logic()->ignoreAction("menubar/Window/menu/Step Input Keyboard", "AXPress"); },
         {{"state", "C"}, {"error", "readback_mismatch"}, {"write_attempted", true}}, false},
        {"window_list_unreadable_before_the_press", [](simlogic::Model& m) { m.menus.windowListReadFails = true; },
         none, {{"state", "C"}, {"error", "readback_unavailable"}, {"write_attempted", false}}, false},
        {"disabled_without_a_project", [](simlogic::Model& m) { m.project.open = false; }, none,
         {{"state", "C"}, {"error", "element_not_found"}, {"hint", "Window > Step Input Keyboard is disabled."}},
         false},
    };
    for (const auto& c : cases) {
        MenuRig rig(c.arrange);
        c.fault(rig);
        auto result = AccessibilityChannel::toggleStepInput(rig.logic);
        auto j = body(result);
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(j[key], value) << c.name << " " << key;
        EXPECT_EQ(rig.model().menus.stepInputKeyboard, c.openAfter) << c.name;
        // Caps the number of waits even for a window that never changes, so the polling must end
        // by count.
        EXPECT_LE(rig.pauses.size(), 20u) << c.name;
    }
}

TEST(StepInputToggle, AWindowListThatFailsAfterThePressIsNotReadAsClosed) {
    // The window is open before the press; every read after it fails. Counting a failed read as an
    // empty list would claim the window closed.
    MenuRig rig([](simlogic::Model& m) { m.menus.stepInputKeyboard = true; });
    // Shared by both replaced readers, so the first window read succeeds whichever way it is made,
    // and the later ones fail.
    int windowReads = 0;
    // The originals are saved and captured by value, so each replacement can pass other reads on
    // without calling itself.
    auto read = rig.logic.ax.attributeValueResult;
    auto plain = rig.logic.ax.attributeValue;
    rig.logic.ax.attributeValueResult = [&, read](const AXElement& e, std::string_view attribute) -> AXHelpers::ValueResult {
        // The counter moves only for AXWindows, because the short circuit skips it for other
        // attributes. Menu lookups therefore work as before.
        if (attribute == "AXWindows" && ++windowReads > 1)
            return std::unexpected(AXHelpers::AXStatusError::status(-25204));
        return read(e, attribute);
    };
    rig.logic.ax.attributeValue = [&, plain](const AXElement& e, std::string_view attribute) -> std::optional<AXValue> {
        // This reader has no way to carry an error, so failure shows as an empty result, which
        // must not be mistaken for an empty window list.
        if (attribute == "AXWindows" && ++windowReads > 1) return std::nullopt;
        return plain(e, attribute);
    };
    auto result = AccessibilityChannel::toggleStepInput(rig.logic);
    auto j = body(result);
    // The press went out but its effect could not be read, so the call is neither a failure nor
    // verified, and a retry could undo it.
    EXPECT_TRUE(result.isSuccess());
    EXPECT_EQ(j["state"], "B") << j.dump();
    EXPECT_EQ(j["reason"], "readback_unavailable");
    EXPECT_EQ(j["write_attempted"], true);
    EXPECT_EQ(j["safe_to_retry"], false);
    EXPECT_EQ(j["fallback_unsafe"], true);
    // The toggle did work in the application; the answer stays at B because the channel had no
    // reading to prove it.
    EXPECT_FALSE(rig.model().menus.stepInputKeyboard);
}
