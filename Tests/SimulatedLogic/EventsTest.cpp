/*
 * Posts synthetic keyboard and mouse events and checks what they do to the simulated application.
 * A key goes to the frontmost application, where an open menu, a sheet or a focused field can take
 * it before it counts as a key command, while a click goes to whatever lies under its coordinates.
 * Effects are read back from accessibility attributes, from a snapshot of the model or from the
 * desktop's log of posted events. Each test starts from the fixture's host and builds on its own
 * earlier steps.
 */
#include "SimFixture.hpp"

using namespace simtest;

namespace {

// Holds only a reference to the event system, so it must not outlive the host that owns it.
struct Keyboard {
    EventSystem& events;
    // Sends a full stroke, down and then up, with the same flags on both. The flags are set on the
    // event after creation, so they hold no matter what the source reports.
    void key(std::uint16_t code, std::uint64_t flags = 0) {
        auto source = events.createSource(EventSourceState::hidSystem);
        ASSERT_TRUE(source);
        for (bool down : {true, false}) {
            auto e = events.createKeyboardEvent(&*source, code, down);
            ASSERT_TRUE(e);
            e->flags = flags;
            events.post(EventTapLocation::hid, *e);
        }
    }
    // Sends the whole text as a single key-down event: the key code is 0 and the characters travel
    // in unicodeText, with no key-up to follow.
    void type(const std::u16string& text) {
        auto e = events.createKeyboardEvent(nullptr, 0, true);
        ASSERT_TRUE(e);
        e->unicodeText = text;
        events.post(EventTapLocation::hid, *e);
    }
};

} // namespace

TEST_F(SimHostTest, EscapeClosesAnOpenMenu) {
    Keyboard kb{*host->events()};
    press("controlbar/displaymode", "AXShowMenu");
    // The menu shows up as children of the control, so an empty child list means that it is
    // closed.
    ASSERT_FALSE(childKeys("controlbar/displaymode").empty());
    kb.key(keycode::escape);
    EXPECT_TRUE(childKeys("controlbar/displaymode").empty());
    EXPECT_EQ(text("controlbar/displaymode", "AXValue"), "Beats & Project");
}

TEST_F(SimHostTest, ReturnPressesTheDefaultButtonOfASheet) {
    Keyboard kb{*host->events()};
    Dialog sheet;
    sheet.title = "Save changes?";
    sheet.buttons = {"Don't Save", "Cancel", "Save"};
    sheet.defaultButton = "Save";
    sheet.sheet = true;
    logic().showDialog(sheet);
    // A sheet hangs on the main window, not in the window list.
    auto kids = childKeys("main");
    // The rest of the key is not known here, so the sheet is found by prefix: rfind with position
    // 0 matches only at the start of the string.
    auto sheetKey = std::find_if(kids.begin(), kids.end(), [](const std::string& k) { return k.rfind("dialog/", 0) == 0; });
    ASSERT_NE(sheetKey, kids.end());
    EXPECT_EQ(text(*sheetKey, "AXRole"), "AXSheet");
    EXPECT_EQ(attr("app", "AXWindows").elementArray()->size(), 1u);
    // Space is a key command, but the sheet takes every key first.
    kb.key(keycode::space);
    EXPECT_FALSE(logic().snapshot().transport.playing);
    kb.key(keycode::returnKey);
    EXPECT_TRUE(logic().snapshot().dialogs.empty());
    // Each log entry is the title, a colon and the button, so this also proves that the sheet was
    // closed by Save and not merely dismissed.
    EXPECT_EQ(logic().dialogButtonLog(), std::vector<std::string>{"Save changes?: Save"});
    // Escape presses Cancel of a dialog that has one.
    Dialog d;
    d.title = "Really?";
    d.buttons = {"OK", "Cancel"};
    logic().showDialog(d);
    kb.key(keycode::escape);
    EXPECT_TRUE(logic().snapshot().dialogs.empty());
    EXPECT_EQ(logic().dialogButtonLog().back(), "Really?: Cancel");
}

TEST_F(SimHostTest, TypedTextLandsInTheFocusedField) {
    Keyboard kb{*host->events()};
    const std::string name = trackKey("Bass") + "/name";
    EXPECT_EQ(tree().setAttributeValue(el(name), "AXFocused", AXValue(true)), AXError::success);
    EXPECT_EQ(attr("app", "AXFocusedUIElement").element(), el(name));
    kb.type(u"Low End");
    kb.key(keycode::space);
    kb.key(keycode::one, eventflags::shift);
    // Typed text and single keys go into the same edit: "Low End", a space, then shift with 1 for
    // the exclamation mark. The two deletes below remove the last two characters and leave "Low
    // End".
    EXPECT_EQ(text(name, "AXValue"), "Low End !");
    kb.key(keycode::deleteKey);
    kb.key(keycode::deleteKey);
    // Until Return the edit lives in the field alone, and the model keeps the old name. Return
    // copies it to the track and gives up the focus.
    EXPECT_EQ(logic().snapshot().tracks[0].name, "Bass"); // not committed yet
    kb.key(keycode::returnKey);
    EXPECT_EQ(logic().snapshot().tracks[0].name, "Low End");
    EXPECT_EQ(attr(name, "AXFocused").boolean(), false);
    // Escape abandons an edit.
    tree().setAttributeValue(el(name), "AXFocused", AXValue(true));
    kb.type(u"Oops");
    kb.key(keycode::escape);
    EXPECT_EQ(logic().snapshot().tracks[0].name, "Low End");
}

TEST_F(SimHostTest, KeyCommandsReachOnlyTheFrontmostApplication) {
    Keyboard kb{*host->events()};
    kb.key(keycode::space);
    EXPECT_TRUE(logic().snapshot().transport.playing);
    kb.key(keycode::space);
    EXPECT_FALSE(logic().snapshot().transport.playing);
    host->desktop()->setFrontmost(101); // Finder
    kb.key(keycode::space);
    EXPECT_FALSE(logic().snapshot().transport.playing);
    auto posted = host->desktop()->postedEvents();
    // An event that no application took is still logged, with deliveredTo left empty.
    EXPECT_FALSE(posted.back().deliveredTo);
    // Posting to the process reaches it anyway.
    auto down = host->events()->createKeyboardEvent(nullptr, keycode::space, true);
    // Finder is still in front here, so delivery by pid does not depend on which application is
    // frontmost.
    host->events()->postToPid(logic().pid(), *down);
    EXPECT_TRUE(logic().snapshot().transport.playing);
    EXPECT_EQ(host->desktop()->postedEvents().back().deliveredTo, logic().pid());
}

TEST_F(SimHostTest, ClicksHitTestFrames) {
    auto& events = *host->events();
    // The Play check box sits at 100,62 (28 x 28).
    auto click = events.createMouseEvent(nullptr, MouseEventType::leftDown, 110, 70, MouseButton::left);
    ASSERT_TRUE(click);
    events.post(EventTapLocation::hid, *click);
    EXPECT_TRUE(logic().snapshot().transport.playing);
    // A click on the Keys row selects it.
    auto row = events.createMouseEvent(nullptr, MouseEventType::leftDown, 250, 140 + 50 + 45, MouseButton::left);
    events.post(EventTapLocation::hid, *row);
    EXPECT_TRUE(logic().snapshot().tracks[1].selected);
    // A plain click replaces the selection, so the first track loses it when the second gains it.
    EXPECT_FALSE(logic().snapshot().tracks[0].selected);
}

TEST_F(SimHostTest, EventCreationFailuresAndPostAccess) {
    auto& desktop = *host->desktop();
    EXPECT_TRUE(desktop.preflightPostEventAccess());
    desktop.setPostEventAccess(false);
    EXPECT_FALSE(desktop.preflightPostEventAccess());
    // The argument is the number of creations to fail: one is refused and the next succeeds.
    desktop.failSourceCreation(1);
    EXPECT_EQ(desktop.createSource(EventSourceState::hidSystem).error(), EventError::sourceUnavailable);
    EXPECT_TRUE(desktop.createSource(EventSourceState::hidSystem));
    // Keyboard and mouse events draw on the same count, so one of each uses up the two failures
    // and the third creation works.
    desktop.failEventCreation(2);
    EXPECT_FALSE(desktop.createKeyboardEvent(nullptr, keycode::escape, true));
    EXPECT_FALSE(desktop.createMouseEvent(nullptr, MouseEventType::leftDown, 0, 0, MouseButton::left));
    EXPECT_TRUE(desktop.createKeyboardEvent(nullptr, keycode::escape, true));
}

TEST_F(SimHostTest, KeyCommandsActOnTheModel) {
    Keyboard kb{*host->events()};
    struct Case {
        std::uint16_t key;
        std::uint64_t flags;
        std::function<bool(const Model&)> effect;
    };
    // The rows share one running model and build on each other, so their order matters: the second
    // stops what the first started, and the pause in the last row acts on the playback that the
    // recording row began.
    const Case cases[] = {
        {76, eventflags::numericPad, [](const Model& m) { return m.transport.playing; }},
        {82, eventflags::numericPad, [](const Model& m) { return !m.transport.playing; }},
        {keycode::c, 0, [](const Model& m) { return m.transport.cycle; }},
        {keycode::k, 0, [](const Model& m) { return m.transport.metronome; }},
        {keycode::x, 0, [](const Model& m) { return m.windows.mixer; }},
        {keycode::k, eventflags::command | eventflags::option, [](const Model& m) { return m.windows.markerList; }},
        {keycode::quote, eventflags::option, [](const Model& m) { return m.markers.size() == 3; }},
        {keycode::a, eventflags::command | eventflags::option, [](const Model& m) { return m.tracks.size() == 8; }},
        {keycode::period, 0, [](const Model& m) { return m.transport.position == "2.1.1.1"; }},
        {keycode::r, 0, [](const Model& m) { return m.transport.recording && m.transport.playing; }},
        // Paused: Play stays lit while the playhead stands still.
        {65, eventflags::numericPad, [](const Model& m) { return m.transport.paused && m.transport.playing; }},
    };
    for (const auto& c : cases) {
        kb.key(c.key, c.flags);
        EXPECT_TRUE(c.effect(logic().snapshot())) << "key " << c.key << " flags " << c.flags;
    }
    // A modifier that no command uses does nothing.
    auto before = logic().dumpState();
    kb.key(keycode::c, eventflags::control);
    // Comparing the full state dump shows that nothing at all changed, not just that the cycle
    // flag stayed as it was.
    EXPECT_EQ(logic().dumpState(), before);
    // Kept for the end because it leaves no document open, and the commands above need one to act
    // on.
    kb.key(13, eventflags::command | eventflags::option);
    EXPECT_EQ(logic().documentCount(), 0u);
}
