/*
 * Drives the simulated application through its accessibility tree and checks that the tree and the
 * model behind it agree. Tests press or write elements by key, then read the result from the tree,
 * from logic().snapshot(), or from both. They cover the transport, track headers, menus, windows
 * and dialogs, translated labels, injected faults and the state dump. Keys stay the same in each
 * language, while an element's identity can change when a fault replaces it.
 */
#include "SimFixture.hpp"

#include <algorithm>
#include <map>

using namespace simtest;

namespace {
bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}
} // namespace

TEST_F(SimHostTest, ApplicationShowsMenuBarWindowsAndFocus) {
    AXElement app = tree().createApplication(logic().pid());
    EXPECT_EQ(app, logic().applicationElement());
    EXPECT_EQ(tree().copyAttributeValue(app, "AXRole")->string(), "AXApplication");
    auto windows = tree().copyAttributeValue(app, "AXWindows")->elementArray();
    ASSERT_TRUE(windows);
    // The demo scene opens with the main window alone. The marker list and dialog tests rely on
    // this when they expect a second window.
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ(windows->front(), el("main"));
    EXPECT_EQ(tree().copyAttributeValue(app, "AXMainWindow")->element(), el("main"));
    EXPECT_EQ(tree().copyAttributeValue(app, "AXFocusedWindow")->element(), el("main"));
    EXPECT_EQ(text("main", "AXTitle"), "Demo - Tracks");
    EXPECT_EQ(text("main", "AXDocument"), "file://" + demoProjectPath() + "/");
    EXPECT_EQ(attr("main", "AXCloseButton").element(), el("main/close"));

    std::vector<std::string> titles;
    // Titles are collected and searched instead of compared as a whole, so further menus or
    // another order do not break the test.
    for (const auto& item : children(el("menubar"))) titles.push_back(*tree().copyAttributeValue(item, "AXTitle")->string());
    for (const char* t : {"Logic Pro", "File", "Edit", "Track", "Navigate", "View", "Window"})
        EXPECT_TRUE(contains(titles, t)) << t;
    // Menu-bar item > untitled menu > items, with marks and identifiers.
    EXPECT_EQ(childKeys("menubar/Edit"), std::vector<std::string>{"menubar/Edit/menu"});
    EXPECT_EQ(text("menubar/Edit/menu/Deselect All", "AXIdentifier"), "deselectAll:");
    // noValue means the item supports the mark but has none at present, which differs from the
    // attributeUnsupported expected of the name field in the rail test.
    EXPECT_EQ(tree().copyAttributeValue(el("menubar/Edit/menu/Undo"), "AXMenuItemMarkChar").error(), AXError::noValue);
}

TEST_F(SimHostTest, PlayStartsTheTransportAndThePlayheadAdvances) {
    EXPECT_EQ(attr("controlbar/play", "AXValue").integer(), 0);
    EXPECT_EQ(press("controlbar/play"), AXError::success);
    EXPECT_EQ(attr("controlbar/play", "AXValue").integer(), 1);
    EXPECT_TRUE(logic().snapshot().transport.playing);
    // 120 BPM in 4/4: two seconds are one bar.
    clock.advance(2.0);
    // Advancing the clock only changes a number and notifies nobody, so the position has to be
    // worked out when it is read. Bars count from one, so one full bar after the start reads 2.
    EXPECT_EQ(attr("controlbar/position/bar", "AXValue").number(), 2.0);
    EXPECT_EQ(text("controlbar/time", "AXValue"), "00:00:02.000");
    EXPECT_EQ(logic().snapshot().transport.position, "2.1.1.1");
}

TEST_F(SimHostTest, ThePlayheadWrapsInsideTheCycle) {
    logic().mutate([](Model& m) {
        m.transport.cycle = true;
        m.transport.cycleStart = "1.1.1.1";
        m.transport.cycleEnd = "3.1.1.1";
    });
    press("controlbar/play");
    clock.advance(5.0); // two and a half bars at 120 BPM: half a bar past the cycle end
    EXPECT_EQ(logic().snapshot().transport.position, "1.3.1.1");
    // Changing the time signature during playback must not stop the transport.
    logic().mutate([](Model& m) { m.project.signature = "3/4"; });
    EXPECT_TRUE(logic().snapshot().transport.playing);
}

TEST_F(SimHostTest, StopClearsPlayAndRecordAndASecondStopReturnsToTheStart) {
    // Recording includes playing, so one press of record turns both buttons on, and one stop has
    // to clear both.
    EXPECT_EQ(press("controlbar/record"), AXError::success);
    EXPECT_EQ(attr("controlbar/record", "AXValue").integer(), 1);
    EXPECT_EQ(attr("controlbar/play", "AXValue").integer(), 1);
    clock.advance(1.0);
    EXPECT_EQ(press("controlbar/stop"), AXError::success);
    EXPECT_EQ(attr("controlbar/play", "AXValue").integer(), 0);
    EXPECT_EQ(attr("controlbar/record", "AXValue").integer(), 0);
    auto t = logic().snapshot().transport;
    EXPECT_FALSE(t.playing);
    EXPECT_FALSE(t.recording);
    // One second at 120 BPM is two beats, so the playhead stands on the third beat of bar 1. The
    // first stop leaves it there.
    EXPECT_EQ(t.position, "1.3.1.1");
    clock.advance(5.0);
    EXPECT_EQ(logic().snapshot().transport.position, "1.3.1.1"); // stopped: no advance
    // Stopping while already stopped is what moves the playhead back to the start.
    press("controlbar/stop");
    EXPECT_EQ(logic().snapshot().transport.position, "1.1.1.1");
}

TEST_F(SimHostTest, ControlBarTogglesAndTempo) {
    // Each button is paired with the model field it should change, so the loop can check a press
    // in the model and in the button's own value.
    const std::map<std::string, std::function<bool(const Model&)>> toggles = {
        {"controlbar/cycle", [](const Model& m) { return m.transport.cycle; }},
        {"controlbar/metronome", [](const Model& m) { return m.transport.metronome; }},
        {"controlbar/countin", [](const Model& m) { return m.transport.countIn; }},
        {"controlbar/autopunch", [](const Model& m) { return m.transport.autopunch; }},
        {"controlbar/mixer", [](const Model& m) { return m.windows.mixer; }},
    };
    for (const auto& [key, read] : toggles) {
        // All of these must be off in the demo scene, since a single press flips a toggle and
        // would otherwise turn it off.
        EXPECT_FALSE(read(logic().snapshot())) << key;
        press(key);
        EXPECT_TRUE(read(logic().snapshot())) << key;
        EXPECT_EQ(attr(key, "AXValue").integer(), 1) << key;
    }
    EXPECT_EQ(text("controlbar", "AXDescription"), "Control Bar");
    EXPECT_EQ(tree().isAttributeSettable(el("controlbar/tempo"), "AXValue"), true);
    EXPECT_EQ(tree().setAttributeValue(el("controlbar/tempo"), "AXValue", AXValue(140.0)), AXError::success);
    EXPECT_EQ(press("controlbar/tempo", "AXIncrement"), AXError::success); // Logic Pro's ten-BPM step
    EXPECT_EQ(attr("controlbar/tempo", "AXValue").number(), 150.0);
    // A number outside the accepted range and a value of the wrong type get the same status.
    EXPECT_EQ(tree().setAttributeValue(el("controlbar/tempo"), "AXValue", AXValue(2.0)), AXError::illegalArgument);
    EXPECT_EQ(tree().setAttributeValue(el("controlbar/tempo"), "AXValue", AXValue("fast")), AXError::illegalArgument);
    // Neither refused write left a trace: the tempo is still the 140 written earlier plus the step
    // of ten.
    EXPECT_EQ(logic().snapshot().project.tempo, 150.0);
    EXPECT_EQ(text("controlbar/keysignature", "AXValue"), "C major");
}

TEST_F(SimHostTest, TrackHeadersSitInTheRailUnderTheSplitGroups) {
    // The chain the header ancestry proof climbs: rows → rail → scroll area → split → split → the two
    // groups of the Arrange area → window.
    auto rows = childKeys("rail");
    // Stops the test here if the rail is empty, since rows[0] is used from the next line on.
    ASSERT_FALSE(rows.empty());
    AXElement row = el(rows[0]);
    AXElement rail = *attr(rows[0], "AXParent").element();
    EXPECT_EQ(rail, el("rail"));
    EXPECT_EQ(text("rail", "AXDescription"), "Track Headers");
    EXPECT_EQ(text("tracks/headers", "AXRole"), "AXScrollArea");
    EXPECT_EQ(attr("rail", "AXParent").element(), el("tracks/headers"));
    EXPECT_EQ(attr("tracks/headers", "AXParent").element(), el("tracks/inner"));
    EXPECT_EQ(text("tracks/inner", "AXRole"), "AXSplitGroup");
    EXPECT_EQ(attr("tracks/inner", "AXParent").element(), el("tracks/split"));
    EXPECT_EQ(text("tracks/split", "AXRole"), "AXSplitGroup");
    EXPECT_EQ(attr("tracks/split", "AXParent").element(), el("arrange/area"));
    EXPECT_EQ(attr("arrange/area", "AXParent").element(), el("arrange"));
    EXPECT_EQ(attr("arrange", "AXParent").element(), el("main"));
    for (const char* group : {"arrange", "arrange/area", "arrange/zoom"}) EXPECT_EQ(text(group, "AXRole"), "AXGroup");
    // The zoom sliders sit in a group of the Arrange group, reading 0...1.
    for (const char* zoom : {"tracks/hzoom", "tracks/vzoom"}) {
        EXPECT_EQ(attr(zoom, "AXParent").element(), el("arrange/zoom"));
        EXPECT_EQ(attr(zoom, "AXMinValue").number(), 0.0);
        EXPECT_EQ(attr(zoom, "AXMaxValue").number(), 1.0);
    }
    EXPECT_EQ(attr("arrange/zoom", "AXParent").element(), el("arrange"));
    // The Show/Hide Hidden Tracks check box in a sibling split group's group.
    EXPECT_EQ(attr("tracks/hiddentoggle", "AXParent").element(), el("tracks/legend/group"));
    EXPECT_EQ(attr("tracks/legend/group", "AXParent").element(), el("tracks/legend"));
    EXPECT_EQ(text("tracks/hiddentoggle", "AXDescription"), "Show/Hide Hidden Tracks");
    EXPECT_EQ(attr("tracks/hiddentoggle", "AXWindow").element(), el("main"));
    // A row: its description names type and name; the name field; the header controls.
    EXPECT_EQ(text(rows[0], "AXRole"), "AXLayoutItem");
    // The name stands between typographic quotes, U+2018 and U+2019, so code that takes
    // descriptions apart must not look for plain apostrophes.
    EXPECT_EQ(text(rows[0], "AXDescription"), "Audio Track \u2018Bass\u2019");
    EXPECT_EQ(text(rows[0] + "/name", "AXValue"), "Bass");
    // The name field does not offer a description at all, so its text has to be read from AXValue.
    EXPECT_EQ(tree().copyAttributeValue(el(rows[0] + "/name"), "AXDescription").error(), AXError::attributeUnsupported);
    for (const char* control : {"/mute", "/solo", "/arm", "/monitor"})
        EXPECT_EQ(text(rows[0] + control, "AXRole"), "AXCheckBox") << control;
    EXPECT_EQ(text(rows[0] + "/arm", "AXDescription"), "Record Enable");
    EXPECT_EQ(text(rows[0] + "/automation", "AXDescription"), "Automation: Read");
    EXPECT_EQ(text(rows[0] + "/volume", "AXRole"), "AXSlider");
    // Hit testing depends on the simulated layout: the point must lie within the mute box of the
    // first row, so moving or resizing rows means changing it as well.
    EXPECT_EQ(tree().copyElementAtPosition(logic().applicationElement(), 25, 140 + 30), el(rows[0] + "/mute"));
    (void)row;
}

TEST_F(SimHostTest, SelectionThroughTheRailAndTheRow) {
    const std::string keys = trackKey("Keys");
    EXPECT_EQ(attr(trackKey("Bass"), "AXSelected").boolean(), true);
    // Writing the rail's list replaces the selection, which is why Bass is no longer selected
    // afterwards.
    EXPECT_EQ(tree().setAttributeValue(el("rail"), "AXSelectedChildren", AXValue::elements({el(keys)})),
              AXError::success);
    EXPECT_EQ(attr(keys, "AXSelected").boolean(), true);
    EXPECT_EQ(attr(trackKey("Bass"), "AXSelected").boolean(), false);
    auto selected = attr("rail", "AXSelectedChildren").elementArray();
    ASSERT_TRUE(selected);
    EXPECT_EQ(*selected, std::vector<AXElement>{el(keys)});
    // Selecting something that is not a row of the rail is refused and changes nothing.
    EXPECT_EQ(tree().setAttributeValue(el("rail"), "AXSelectedChildren", AXValue::elements({el("main")})),
              AXError::illegalArgument);
    EXPECT_EQ(attr(keys, "AXSelected").boolean(), true);
    // Through the row itself.
    const std::string drums = trackKey("Drums");
    // Setting AXSelected on one row also clears the others, so this route selects exclusively,
    // just like the rail's list.
    EXPECT_EQ(tree().setAttributeValue(el(drums), "AXSelected", AXValue(true)), AXError::success);
    EXPECT_EQ(attr(drums, "AXSelected").boolean(), true);
    EXPECT_EQ(attr(keys, "AXSelected").boolean(), false);
    // Pressing a header is a third way to select it. Bass is the first track, hence tracks[0] in
    // the next check.
    EXPECT_EQ(press(trackKey("Bass")), AXError::success);
    EXPECT_EQ(logic().snapshot().tracks[0].selected, true);
}

TEST_F(SimHostTest, HeaderCheckBoxesFlipAndIdentityIsKept) {
    const std::string bass = trackKey("Bass");
    // Taken before the press, so that the lookup afterwards can be compared with it. A client
    // holding the element must be able to go on using it after the state changes.
    AXElement mute = el(bass + "/mute");
    EXPECT_EQ(press(bass + "/mute"), AXError::success);
    EXPECT_EQ(el(bass + "/mute"), mute); // the same element after the re-render
    EXPECT_EQ(tree().copyAttributeValue(mute, "AXValue")->integer(), 1);
    EXPECT_TRUE(logic().snapshot().tracks[0].mute);
    press(bass + "/solo");
    press(bass + "/arm");
    auto t = logic().snapshot().tracks[0];
    EXPECT_TRUE(t.solo);
    EXPECT_TRUE(t.arm);
    EXPECT_EQ(tree().setAttributeValue(el(bass + "/name"), "AXValue", AXValue("Bass DI")), AXError::success);
    EXPECT_EQ(logic().snapshot().tracks[0].name, "Bass DI");
    // A name made only of spaces is refused. The key still finds the row after the rename to "Bass
    // DI" because it holds the track's id, not its name.
    EXPECT_EQ(tree().setAttributeValue(el(bass + "/name"), "AXValue", AXValue("   ")), AXError::illegalArgument);
}

TEST_F(SimHostTest, DisclosureAndHiddenTrackToggleChangeTheRows) {
    // Reads the rail anew on each call, so every use shows the rows as they are after the latest
    // press.
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& k : childKeys("rail")) out.push_back(text(k + "/name", "AXValue"));
        return out;
    };
    // Violins and Cellos are missing because their stack is closed, and Guide Vocal because it is
    // hidden.
    EXPECT_EQ(names(), (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings"}));
    const std::string strings = trackKey("Strings");
    AXElement bassRow = el(trackKey("Bass"));
    EXPECT_EQ(text(strings + "/disclosure", "AXRole"), "AXDisclosureTriangle");
    EXPECT_EQ(attr(strings + "/disclosure", "AXValue").integer(), 0);
    EXPECT_EQ(press(strings + "/disclosure"), AXError::success);
    EXPECT_EQ(attr(strings + "/disclosure", "AXValue").integer(), 1);
    // Opening the stack puts its two members directly below it.
    EXPECT_EQ(names(), (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings", "Violins", "Cellos"}));
    // Rows that were already shown keep their element while others come and go.
    EXPECT_EQ(el(trackKey("Bass")), bassRow);
    EXPECT_EQ(attr("tracks/hiddentoggle", "AXValue").integer(), 0);
    press("tracks/hiddentoggle");
    EXPECT_EQ(attr("tracks/hiddentoggle", "AXValue").integer(), 1);
    EXPECT_EQ(names().back(), "Guide Vocal");
    // The disclosure and the hidden-tracks toggle are separate states, so both must be turned back
    // to get the first list again.
    press(strings + "/disclosure");
    press("tracks/hiddentoggle");
    EXPECT_EQ(names(), (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings"}));
    // Plain tracks have no disclosure triangle.
    EXPECT_FALSE(logic().element(trackKey("Bass") + "/disclosure"));
}

TEST_F(SimHostTest, VerticalScrollBarSaysWhetherAllRowsFit) {
    // The four rows of the demo scene fit, so there is nothing to scroll; twenty more tracks then
    // enable the bar.
    EXPECT_EQ(attr("tracks/vscroll", "AXEnabled").boolean(), false);
    logic().mutate([](Model& m) {
        for (int i = 0; i < 20; ++i) {
            Track t;
            t.name = "Extra " + std::to_string(i);
            m.tracks.push_back(t);
        }
    });
    EXPECT_EQ(attr("tracks/vscroll", "AXEnabled").boolean(), true);
    EXPECT_EQ(attr("tracks/workspace", "AXVerticalScrollBar").element(), el("tracks/vscroll"));
}

TEST_F(SimHostTest, DisplayModeMenuOpensPicksAndCancels) {
    EXPECT_EQ(text("controlbar/displaymode", "AXDescription"), "Display Mode");
    // The menu is not in the tree until it is opened, so its items cannot be found by key before
    // AXShowMenu.
    EXPECT_TRUE(childKeys("controlbar/displaymode").empty());
    EXPECT_EQ(childKeys("controlbar/position").size(), 2u); // bar and beat
    EXPECT_EQ(press("controlbar/displaymode", "AXShowMenu"), AXError::success);
    ASSERT_EQ(childKeys("controlbar/displaymode"), std::vector<std::string>{"controlbar/displaymode/menu"});
    // The check mark, U+2713, stands on the mode in force; the other item checked here has no mark
    // value.
    EXPECT_EQ(text("controlbar/displaymode/menu/Beats & Project", "AXMenuItemMarkChar"), "\u2713");
    EXPECT_EQ(tree().copyAttributeValue(el("controlbar/displaymode/menu/Beats"), "AXMenuItemMarkChar").error(),
              AXError::noValue);
    // Picking an item sets the mode and also takes the menu out of the tree, so it must be opened
    // again for the next choice.
    EXPECT_EQ(press("controlbar/displaymode/menu/Beats"), AXError::success);
    EXPECT_TRUE(childKeys("controlbar/displaymode").empty());
    EXPECT_EQ(text("controlbar/displaymode", "AXValue"), "Beats");
    auto sliders = childKeys("controlbar/position");
    // The mode decides how many sliders the position has: two under "Beats & Project", four under
    // "Beats".
    EXPECT_EQ(sliders.size(), 4u);
    EXPECT_EQ(text("controlbar/position/tick", "AXDescription"), "Tick");

    press("controlbar/displaymode", "AXShowMenu");
    // Cancelling closes the menu too but leaves the mode at "Beats".
    EXPECT_EQ(press("controlbar/displaymode/menu", "AXCancel"), AXError::success);
    EXPECT_TRUE(childKeys("controlbar/displaymode").empty());
    EXPECT_EQ(text("controlbar/displaymode", "AXValue"), "Beats");
}

TEST_F(SimHostTest, MarkerListOpensAndListsTheMarkers) {
    // The window's elements exist only while it is open, so its key finds nothing before the menu
    // item is pressed and again after it is closed.
    EXPECT_FALSE(logic().element("markerlist"));
    EXPECT_EQ(press("menubar/Navigate/menu/Open Marker List"), AXError::success);
    auto windows = attr("app", "AXWindows").elementArray();
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 2u);
    EXPECT_EQ((*windows)[1], el("markerlist"));
    EXPECT_EQ(text("markerlist", "AXTitle"), "Demo - Marker List");
    EXPECT_EQ(text("markerlist", "AXDocument"), text("main", "AXDocument"));
    EXPECT_EQ(text("markerlist/count", "AXDescription"), "Number of Items");
    EXPECT_EQ(text("markerlist/count", "AXValue"), "2 Markers");
    auto rows = attr("markerlist/table", "AXRows").elementArray();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    // The table gives the same rows in the same order through AXRows and AXChildren, so a reader
    // may use either.
    EXPECT_EQ(children(el("markerlist/table")), *rows);
    EXPECT_EQ(childKeys("markerlist/row/1"),
              (std::vector<std::string>{"markerlist/row/1/cell/0", "markerlist/row/1/cell/1", "markerlist/row/1/cell/2"}));
    EXPECT_EQ(text("markerlist/row/1/position", "AXValue"), "9 1 1 1");
    EXPECT_EQ(text("markerlist/row/1/name", "AXValue"), "Verse");
    EXPECT_EQ(text("markerlist/edit", "AXRole"), "AXMenuButton");
    // The Marker List lies in front of the main window.
    EXPECT_EQ(tree().copyElementAtPosition(logic().applicationElement(), 500, 500), el("markerlist/table"));

    // Create Marker at the playhead (bar 3).
    logic().mutate([](Model& m) { m.transport.position = "3.2.1.1"; });
    EXPECT_EQ(press("menubar/Navigate/menu/Create Marker"), AXError::success);
    EXPECT_EQ(text("markerlist/count", "AXValue"), "3 Markers");
    EXPECT_EQ(text("markerlist/row/1/position", "AXValue"), "3 1 1 1");
    EXPECT_EQ(text("markerlist/row/1/name", "AXValue"), "Marker 1");
    EXPECT_EQ(press("markerlist/close"), AXError::success);
    EXPECT_FALSE(logic().element("markerlist"));
}

TEST_F(SimHostTest, BlockingDialogAndItsButtons) {
    Dialog d;
    d.title = "Save changes?";
    d.buttons = {"Save", "Don't Save", "Cancel"};
    d.defaultButton = "Save";
    logic().showDialog(d);
    auto windows = attr("app", "AXWindows").elementArray();
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 2u);
    // The host chooses the key of a dialog, so the test finds it from the window, which comes
    // after the main one.
    const std::string key = *logic().keyOf((*windows)[1]);
    EXPECT_EQ(text(key, "AXSubrole"), "AXDialog");
    EXPECT_EQ(attr(key, "AXModal").boolean(), true);
    EXPECT_EQ(text(key, "AXTitle"), "Save changes?");
    EXPECT_EQ(attr("app", "AXFocusedWindow").element(), el(key));
    // Only the default button is named in the Dialog. The host works out by itself that the third
    // button is the cancel button.
    EXPECT_EQ(attr(key, "AXDefaultButton").element(), el(key + "/button/0"));
    EXPECT_EQ(attr(key, "AXCancelButton").element(), el(key + "/button/2"));
    EXPECT_EQ(text(key + "/button/1", "AXTitle"), "Don't Save");
    // Pressing any of the buttons answers the dialog: it leaves the window list and the model, and
    // the log keeps an entry of the form "title: button".
    EXPECT_EQ(press(key + "/button/1"), AXError::success);
    EXPECT_EQ(attr("app", "AXWindows").elementArray()->size(), 1u);
    EXPECT_EQ(logic().dialogButtonLog(), std::vector<std::string>{"Save changes?: Don't Save"});
    EXPECT_TRUE(logic().snapshot().dialogs.empty());

}

TEST_F(SimHostTest, HarmlessLookAlikesOfBlockingDialogs) {
    // A newly shown dialog is the last window in the list. The dialogs of this test stay open and
    // pile up, so the key has to be fetched again after each showDialog().
    auto last = [&] { return *logic().keyOf(attr("app", "AXWindows").elementArray()->back()); };
    // A dialog that is not modal.
    Dialog panel;
    panel.title = "Tip";
    panel.blocking = false;
    panel.buttons = {"OK"};
    logic().showDialog(panel);
    std::string key = last();
    EXPECT_EQ(text(key, "AXSubrole"), "AXDialog");
    EXPECT_EQ(attr(key, "AXModal").boolean(), false);
    // A dialog that does not block leaves the focused window as it was, whereas the system dialog
    // at the end takes it over.
    EXPECT_EQ(attr("app", "AXFocusedWindow").element(), el("main"));
    // The keyboard input-source window: untitled, one button described by a layout identifier.
    Dialog input;
    input.style = DialogStyle::inputSource;
    logic().showDialog(input);
    key = last();
    EXPECT_EQ(text(key, "AXTitle"), "");
    // Must hold before the child at index 0 is read.
    ASSERT_EQ(childKeys(key).size(), 1u);
    EXPECT_EQ(text(childKeys(key)[0], "AXDescription"), "com.apple.keylayout.US");
    // The docked Smart Controls pane.
    Dialog smart;
    smart.style = DialogStyle::smartControls;
    logic().showDialog(smart);
    key = last();
    EXPECT_EQ(text(childKeys(key)[0], "AXDescription"), "Smart Controls");
    // None of them takes the keyboard: Space still plays.
    auto e = host->events()->createKeyboardEvent(nullptr, keycode::space, true);
    // The key goes in as a system-wide event instead of a press on an element, so it reaches the
    // transport only if no open dialog takes the keyboard. Three harmless ones are open at this
    // point.
    host->events()->post(EventTapLocation::hid, *e);
    EXPECT_TRUE(logic().snapshot().transport.playing);
    // A system dialog does block.
    Dialog system;
    system.title = "Disk full";
    system.style = DialogStyle::systemDialog;
    // Set to false on purpose: the system dialog style is modal whatever this flag says.
    system.blocking = false;
    system.buttons = {"OK"};
    logic().showDialog(system);
    key = last();
    EXPECT_EQ(text(key, "AXSubrole"), "AXSystemDialog");
    EXPECT_EQ(attr(key, "AXModal").boolean(), true);
    EXPECT_EQ(attr("app", "AXFocusedWindow").element(), el(key));
}

TEST_F(SimHostTest, KoreanRenderingCarriesTheKoreanLabels) {
    const std::map<std::string, std::string> korean = {
        {"File", "파일"}, {"Edit", "편집"}, {"Track", "트랙"}, {"Play", "재생"},
        {"Control Bar", "컨트롤 막대"}, {"Track Headers", "트랙 헤더"}, {"Marker List", "마커 목록"},
        {"Tracks", "트랙"}, {"Markers", "마커"}, {"Open Marker List", "마커 목록 열기"},
    };
    Model m = demoScene();
    m.application.locale = "ko";
    // Returning nullopt means there is no translation, and the host then shows the English text.
    // The table is captured by copy, so it lives as long as the translator does.
    start(m, [korean](std::string_view english, std::string_view language) -> std::optional<std::string> {
        if (language != "ko") return std::nullopt;
        auto it = korean.find(std::string(english));
        if (it == korean.end()) return std::nullopt;
        return it->second;
    });
    std::vector<std::string> titles;
    for (const auto& item : children(el("menubar"))) titles.push_back(*tree().copyAttributeValue(item, "AXTitle")->string());
    for (const char* t : {"파일", "편집", "트랙"}) EXPECT_TRUE(contains(titles, t)) << t;
    EXPECT_FALSE(contains(titles, "File"));
    EXPECT_EQ(text("controlbar/play", "AXDescription"), "재생");
    EXPECT_EQ(text("controlbar", "AXDescription"), "컨트롤 막대");
    EXPECT_EQ(text("rail", "AXDescription"), "트랙 헤더");
    // Only the window part of the title is translated; the project name is left alone.
    EXPECT_EQ(text("main", "AXTitle"), "Demo - 트랙");
    // Texts without a translation stay English.
    EXPECT_EQ(text("controlbar/cycle", "AXDescription"), "Cycle");
    // Keys stay canonical, so behaviour is the same in every language.
    press("menubar/Navigate/menu/Open Marker List");
    EXPECT_EQ(text("markerlist", "AXTitle"), "Demo - 마커 목록");
    EXPECT_EQ(text("markerlist/count", "AXValue"), "2 마커");
    // Back to English on request.
    logic().setLanguage("en");
    EXPECT_EQ(text("controlbar/play", "AXDescription"), "Play");
    EXPECT_EQ(logic().snapshot().application.locale, "en");
}

TEST_F(SimHostTest, FaultPlan) {
    // A refused action answers its status and changes nothing.
    logic().refuseAction("controlbar/play", "AXPress", AXError::cannotComplete, 1);
    EXPECT_EQ(press("controlbar/play"), AXError::cannotComplete);
    EXPECT_FALSE(logic().snapshot().transport.playing);
    EXPECT_EQ(press("controlbar/play"), AXError::success);
    EXPECT_TRUE(logic().snapshot().transport.playing);
    // An action without effect claims success.
    logic().ignoreAction("controlbar/stop", "AXPress");
    EXPECT_EQ(press("controlbar/stop"), AXError::success);
    // Playback goes on although the stop press answered success, so a client must read the state
    // back instead of relying on the status.
    EXPECT_TRUE(logic().snapshot().transport.playing);
    // A vanished element, then restored with a new identity.
    AXElement cycle = el("controlbar/cycle");
    logic().vanish("controlbar/cycle");
    EXPECT_FALSE(logic().element("controlbar/cycle"));
    EXPECT_EQ(tree().copyAttributeValue(cycle, "AXRole").error(), AXError::invalidUIElement);
    logic().restore("controlbar/cycle");
    EXPECT_NE(el("controlbar/cycle"), cycle);
    // A replaced element keeps working under its new identity.
    AXElement rec = el("controlbar/record");
    auto fresh = logic().replace("controlbar/record");
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, rec);
    // The old reference must not act on the button that took its place. The same press through the
    // new one starts recording.
    EXPECT_EQ(tree().performAction(rec, "AXPress"), AXError::invalidUIElement);
    EXPECT_EQ(tree().performAction(*fresh, "AXPress"), AXError::success);
    EXPECT_TRUE(logic().snapshot().transport.recording);
    // Slow answers beyond the messaging timeout.
    AXElement app = logic().applicationElement();
    // The latency set next, 3 seconds, is longer than this 2.5 second limit, so the read ends in
    // cannotComplete.
    tree().setMessagingTimeout(app, 2.5f);
    logic().setLatency(3.0);
    EXPECT_EQ(tree().copyAttributeValue(app, "AXWindows").error(), AXError::cannotComplete);
    // Without this the later reads of the application would run into the timeout as well, and the
    // checks on quitting would see the wrong error.
    logic().setLatency(0);
    // The application quits: its elements are gone.
    logic().quit();
    EXPECT_FALSE(logic().running());
    EXPECT_EQ(tree().copyAttributeValue(app, "AXWindows").error(), AXError::invalidUIElement);
    // After a relaunch the application reference taken before quitting answers again.
    logic().launch();
    EXPECT_TRUE(tree().copyAttributeValue(app, "AXWindows"));
}

TEST_F(SimHostTest, TrustFlagFollowsTheScene) {
    Model m = demoScene();
    // The flag is set in the model before start(), so the host is without permission from the
    // beginning and the read of the windows answers apiDisabled.
    m.application.trusted = false;
    start(m);
    EXPECT_FALSE(tree().isProcessTrusted());
    EXPECT_EQ(tree().copyAttributeValue(logic().applicationElement(), "AXWindows").error(), AXError::apiDisabled);
}

TEST_F(SimHostTest, TrackMenuCreatesRenamesAndDeletes) {
    press("menubar/Track/menu/New Software Instrument Track");
    auto tracks = logic().snapshot().tracks;
    // The demo scene has seven tracks, counting the two in the closed stack and the hidden one.
    ASSERT_EQ(tracks.size(), 8u);
    // The new track is inserted right after the selected one. Bass at index 0 was selected, so it
    // lands at index 1 and takes over the selection.
    EXPECT_EQ(tracks[1].name, "Inst 1");
    EXPECT_TRUE(tracks[1].selected);
    EXPECT_EQ(text("track/" + std::to_string(tracks[1].id), "AXDescription"),
              "Software Instrument Track \u2018Inst 1\u2019");
    // Deletes the track just created, as it is the selected one. No other track is selected in its
    // place, which is why the item is disabled afterwards.
    press("menubar/Track/menu/Delete Track");
    EXPECT_EQ(logic().snapshot().tracks.size(), 7u);
    // Nothing selected: the item is disabled and pressing it does nothing.
    EXPECT_EQ(attr("menubar/Track/menu/Delete Track", "AXEnabled").boolean(), false);
    EXPECT_EQ(press("menubar/Track/menu/Delete Track"), AXError::cannotComplete);
}

TEST_F(SimHostTest, StateDumpHasTheSceneShape) {
    press("controlbar/cycle");
    press(trackKey("Keys") + "/mute");
    // The dump is read back with the same loader that reads scene files, so a state captured
    // during a run can serve as a starting scene.
    auto back = loadScene(logic().dumpState());
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_TRUE(back->transport.cycle);
    EXPECT_TRUE(back->tracks[1].mute);
    // Tracks are stored flat, with the members of a stack following it: Strings is at index 3 and
    // its first member at 4. A member points to its stack by name.
    EXPECT_EQ(back->tracks[4].stack, "Strings");
}
