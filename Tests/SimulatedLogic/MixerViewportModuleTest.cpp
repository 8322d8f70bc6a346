// The simulated Mixer's viewport on its own: the owner group with the View menu button and the
// scroll bars, rigid scrolling of the strips, Scroll To and its faults, the open menu in the window
// list, scrolling to the selected strip, and the scene member.

#include "SimFixture.hpp"

#include <nlohmann/json.hpp>

namespace simtest {
namespace {

// Starts a simulated host with the Mixer's viewport switched on and drives it through the
// accessibility tree: elements are looked up by string key, pressed or written to, and the outcome
// is read back from attributes, the window list or a model snapshot. The viewport tests choose
// their faults by restarting the host through startWith. The input pop-up tests change the running
// model with mutate instead, so their state carries over from one step to the next and has to be
// restored or closed by hand. Several tests also dump the scene and load it back.
class MixerViewportModule : public SimHostTest {
  protected:
    // The empty braces make an empty std::function, which startWith tests for before calling, so
    // the plain defaults apply.
    void SetUp() override { startWith({}); }
    // Each call builds a new demo scene, so nothing set by an earlier call survives. The change
    // runs after the defaults and can override them. Tests that expect 0.25 or 0.5 after a restart
    // rely on the positions set here.
    void startWith(const std::function<void(MixerViewportState&)>& change) {
        auto m = demoScene();
        m.windows.mixer = true;
        m.mixer.viewport.enabled = true;
        m.mixer.viewport.horizontal = 0.25;
        m.mixer.viewport.vertical = 0.5;
        if (change) change(m.mixer.viewport);
        start(m);
    }
    // The strip key reuses the track key without its first six characters, so both end in the same
    // part. A change to the length of that prefix must be matched here.
    std::string strip(const std::string& name) { return "mixer/strip/" + trackKey(name).substr(6); }
    // A missing or mistyped frame becomes an empty rectangle, so the calling test fails on its own
    // comparison.
    AXRect frame(const std::string& key) { return attr(key, "AXFrame").rect().value_or(AXRect{}); }
    // Bar positions run from 0 to 1, so -1 for a missing or non-numeric value cannot be mistaken
    // for a real position.
    double value(const std::string& key) { return attr(key, "AXValue").number().value_or(-1); }
    // Both the owner and the layer have to match, so a pop-up menu of another process does not
    // count. A window list that cannot be read also gives false.
    bool menuListedAtPopUpLevel() {
        auto list = host->windowList()->copyWindowInfo(WindowListOption::onScreenOnly);
        if (!list) return false;
        for (const auto& w : *list)
            if (w.ownerPid == logic().pid() && w.layer == windowlevel::popUpMenu) return true;
        return false;
    }
    // The key spells out the menu path: the View menu, its Scroll To entry, that entry's submenu
    // and then the leaf.
    std::string leaf(const std::string& title) { return "mixer/viewmenu/Scroll To/menu/" + title; }
};

TEST_F(MixerViewportModule, OwnerGroupHoldsTheAreaTheViewButtonAndTheBars) {
    // The comparison covers order as well as membership. The View button is absent because it sits
    // one level down, in the toolbar.
    EXPECT_EQ(childKeys("mixer/owner"),
              (std::vector<std::string>{"mixer", "mixer/toolbar", "mixer/vscroll", "mixer/hscroll"}));
    EXPECT_EQ(text("mixer/owner", "AXRole"), "AXGroup");
    EXPECT_EQ(text("mixer/view", "AXRole"), "AXMenuButton");
    EXPECT_EQ(text("mixer/view", "AXTitle"), "View");
    EXPECT_EQ(text("mixer/vscroll", "AXOrientation"), "AXVerticalOrientation");
    EXPECT_EQ(text("mixer/hscroll", "AXOrientation"), "AXHorizontalOrientation");
    EXPECT_EQ(value("mixer/hscroll"), 0.25);
    EXPECT_EQ(value("mixer/vscroll"), 0.5);
    EXPECT_EQ(tree().isAttributeSettable(el("mixer/vscroll"), "AXValue"), true);

    // Hit tests just inside the visible right and bottom edges land on the bars.
    const AXRect area = frame("mixer");
    // Each probe lies 7 points inside one edge and halfway along the other axis, so it meets one
    // bar and stays clear of the corner where the two edges join.
    const double maxX = area.origin.x + area.size.width, maxY = area.origin.y + area.size.height;
    auto hit = tree().copyElementAtPosition(el("app"), static_cast<float>(maxX - 7),
                                            static_cast<float>(area.origin.y + area.size.height / 2));
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, el("mixer/vscroll"));
    hit = tree().copyElementAtPosition(el("app"), static_cast<float>(area.origin.x + area.size.width / 2),
                                       static_cast<float>(maxY - 7));
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, el("mixer/hscroll"));
}

TEST_F(MixerViewportModule, TheLabelledAreasContainerOwnsTheControls) {
    // The scene is built by hand because startWith only exposes the viewport, while the area form
    // belongs to the mixer itself. This start replaces the host from SetUp.
    auto m = demoScene();
    m.windows.mixer = true;
    m.mixer.area = MixerAreaForm::labelled;
    m.mixer.viewport.enabled = true;
    start(m);
    EXPECT_FALSE(logic().element("mixer/owner"));
    EXPECT_EQ(attr("mixer", "AXParent").element(), el("mixer/container"));
    const auto children = childKeys("mixer/container");
    // Stepping back three from the end is undefined on a shorter list, so the test must stop here
    // if there are fewer children.
    ASSERT_GE(children.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(children.end() - 3, children.end()),
              (std::vector<std::string>{"mixer/toolbar", "mixer/vscroll", "mixer/hscroll"}));
    const AXRect area = frame("mixer");
    auto hit = tree().copyElementAtPosition(el("app"), static_cast<float>(area.origin.x + area.size.width - 7),
                                            static_cast<float>(area.origin.y + area.size.height / 2));
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, el("mixer/vscroll"));
}

TEST_F(MixerViewportModule, ScrollingMovesEveryStripByTheSameOffset) {
    // Taken at the starting positions, 0.25 across and 0.5 down, before either bar moves. The
    // offsets below are measured from these frames.
    const AXRect bass = frame(strip("Bass")), keys = frame(strip("Keys"));
    ASSERT_TRUE(tree().setAttributeValue(el("mixer/hscroll"), "AXValue", AXValue(0.5)) == AXError::success);
    ASSERT_TRUE(tree().setAttributeValue(el("mixer/vscroll"), "AXValue", AXValue(0.0)) == AXError::success);
    // 0.25 more of a 400-point range to the left, 0.5 of a 100-point range back down.
    for (const auto& [before, key] : {std::pair{bass, strip("Bass")}, std::pair{keys, strip("Keys")}}) {
        const AXRect after = frame(key);
        EXPECT_EQ(after.size, before.size);
        EXPECT_EQ(after.origin.x - before.origin.x, -100);
        EXPECT_EQ(after.origin.y - before.origin.y, 50);
    }
    // A number above 1 and a value of the wrong type are both refused, and the 0.5 written earlier
    // stays in place.
    EXPECT_EQ(tree().setAttributeValue(el("mixer/hscroll"), "AXValue", AXValue(1.5)), AXError::illegalArgument);
    EXPECT_EQ(tree().setAttributeValue(el("mixer/hscroll"), "AXValue", AXValue("x")), AXError::illegalArgument);
    EXPECT_EQ(value("mixer/hscroll"), 0.5);

    // The restart returns the bar to 0.25, so that is the value an ignored write must leave, not
    // the 0.5 from above.
    startWith([](MixerViewportState& v) { v.barsIgnoreWrites = true; });
    EXPECT_EQ(tree().setAttributeValue(el("mixer/hscroll"), "AXValue", AXValue(0.75)), AXError::success);
    EXPECT_EQ(value("mixer/hscroll"), 0.25) << "an ignored write answers success and changes nothing";
}

TEST_F(MixerViewportModule, ScrollToLeavesScrollAndCloseEveryMenu) {
    EXPECT_FALSE(logic().element("mixer/viewmenu"));
    EXPECT_FALSE(menuListedAtPopUpLevel());
    ASSERT_EQ(press("mixer/view"), AXError::success);
    // The open menu is a child of the button that opened it, and it also shows up separately as a
    // window at pop-up level. Closing must remove both.
    EXPECT_EQ(childKeys("mixer/view"), std::vector<std::string>{"mixer/viewmenu"});
    EXPECT_EQ(text("mixer/viewmenu/Scroll To", "AXTitle"), "Scroll To");
    EXPECT_TRUE(menuListedAtPopUpLevel());
    ASSERT_EQ(press(leaf("Outputs")), AXError::success);
    EXPECT_FALSE(logic().element("mixer/viewmenu"));
    EXPECT_FALSE(menuListedAtPopUpLevel());
    // The start was 0.25 and 0.5, so this leaf moves both bars: fully to the right, and to 0.0 on
    // the vertical one.
    EXPECT_EQ(value("mixer/hscroll"), 1.0);
    EXPECT_EQ(value("mixer/vscroll"), 0.0);
    press("mixer/view");
    // Outputs left the bar at 1.0, so reaching 0.0 takes a real scroll in the other direction.
    press(leaf("Audio"));
    EXPECT_EQ(value("mixer/hscroll"), 0.0);

    // AXCancel and Escape close without scrolling.
    press("mixer/view");
    EXPECT_EQ(press("mixer/viewmenu", "AXCancel"), AXError::success);
    EXPECT_FALSE(logic().element("mixer/viewmenu"));
    press("mixer/view");
    KeyboardEvent escape;
    escape.virtualKey = keycode::escape;
    logic().deliverEvent(escape);
    EXPECT_FALSE(logic().element("mixer/viewmenu"));
}

TEST_F(MixerViewportModule, ScrollToFaults) {
    // One row per fault: what the press answers, whether the menu appears, whether the leaf closes
    // it and where the horizontal bar ends. A final 1.0 means the leaf scrolled, and 0.25 means
    // the bar never left its start.
    struct Case {
        ScrollToFault fault;
        AXError pressAnswer;
        bool opens;
        bool closesAfterLeaf;
        double horizontalAfterLeaf;
    };
    // The answer and the effect are independent. With opensThoughRefused the press reports
    // cannotComplete although the menu opens, and with leafIgnored the leaf reports success
    // although nothing scrolls.
    const Case cases[] = {
        {ScrollToFault::neverOpens, AXError::success, false, true, 0.25},
        {ScrollToFault::opensThoughRefused, AXError::cannotComplete, true, true, 1.0},
        {ScrollToFault::neverCloses, AXError::success, true, false, 1.0},
        {ScrollToFault::leafIgnored, AXError::success, true, true, 0.25},
    };
    for (const auto& c : cases) {
        // A restart per row clears the previous fault, any menu left open and the scroll position.
        startWith([&](MixerViewportState& v) { v.fault = c.fault; });
        EXPECT_EQ(press("mixer/view"), c.pressAnswer);
        EXPECT_EQ(logic().element("mixer/viewmenu").has_value(), c.opens);
        // Without a menu there is no leaf to press, so the last two columns of the neverOpens row
        // are not read.
        if (!c.opens) continue;
        EXPECT_EQ(press(leaf("Outputs")), AXError::success);
        EXPECT_EQ(!logic().element("mixer/viewmenu").has_value(), c.closesAfterLeaf);
        EXPECT_EQ(value("mixer/hscroll"), c.horizontalAfterLeaf);
    }
}

TEST_F(MixerViewportModule, ViewButtonLabelFaults) {
    // The label moves from the title to the description, so a lookup by title alone finds nothing
    // on this button.
    startWith([](MixerViewportState& v) { v.viewButtonDescribed = true; });
    EXPECT_FALSE(attr("mixer/view", "AXTitle").string());
    EXPECT_EQ(text("mixer/view", "AXDescription"), "View");
    EXPECT_FALSE(logic().element("mixer/view2"));

    // This is a new host, so the described label from the first half is gone and the two faults
    // are not combined.
    startWith([](MixerViewportState& v) { v.secondViewButton = true; });
    EXPECT_EQ(childKeys("mixer/toolbar"), (std::vector<std::string>{"mixer/view", "mixer/view2"}));
    EXPECT_EQ(text("mixer/view2", "AXRole"), "AXMenuButton");
    // The second title differs from the first only in letter case and surrounding spaces, so a
    // lookup that trims and ignores case matches both buttons.
    EXPECT_EQ(text("mixer/view2", "AXTitle"), " VIEW ");
    auto reloaded = loadScene(nlohmann::json::parse(dumpScene(logic().snapshot())).dump());
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    EXPECT_TRUE(reloaded->mixer.viewport.secondViewButton);
    EXPECT_FALSE(reloaded->mixer.viewport.viewButtonDescribed);
    EXPECT_FALSE(loadScene(R"({"mixer": {"viewport": {"secondViewButton": 2}}})"));
}

TEST_F(MixerViewportModule, SelectingAHeaderScrollsToItsStrip) {
    startWith([](MixerViewportState& v) { v.followSelection = true; });
    // The selection is written as a list of elements, even for a single header.
    std::vector<AXElement> second = {el(trackKey("Keys"))};
    ASSERT_EQ(tree().setAttributeValue(el("rail"), "AXSelectedChildren", AXValue::elements(second)), AXError::success);
    EXPECT_EQ(value("mixer/hscroll"), 0.25) << "the second strip sits a quarter step in";
    // The first strip sits at 0.0, which differs from both the starting position and the second
    // strip's place, so the bar has to move here.
    std::vector<AXElement> first = {el(trackKey("Bass"))};
    tree().setAttributeValue(el("rail"), "AXSelectedChildren", AXValue::elements(first));
    EXPECT_EQ(value("mixer/hscroll"), 0.0);
}

TEST_F(MixerViewportModule, ValueIndicatorsAndSceneMember) {
    // Two independent switches: indicators add a thumb inside the remaining bar, and turning the
    // horizontal bar off removes its element entirely.
    startWith([](MixerViewportState& v) {
        v.valueIndicators = true;
        v.horizontalBar = false;
    });
    EXPECT_FALSE(logic().element("mixer/hscroll"));
    EXPECT_EQ(text("mixer/vscroll/thumb", "AXRole"), "AXValueIndicator");
    const AXRect area = frame("mixer");
    // The probe uses the same 7 point inset as the bar tests but lies 20 points below the top.
    // With indicators on, the hit returns the thumb and not the bar that holds it.
    auto hit = tree().copyElementAtPosition(el("app"), static_cast<float>(area.origin.x + area.size.width - 7),
                                            static_cast<float>(area.origin.y + 20));
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, el("mixer/vscroll/thumb"));

    auto dumped = nlohmann::json::parse(dumpScene(logic().snapshot()));
    EXPECT_EQ(dumped["mixer"]["viewport"]["horizontalBar"], false);
    auto reloaded = loadScene(dumped.dump());
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    EXPECT_TRUE(reloaded->mixer.viewport.enabled);
    EXPECT_TRUE(reloaded->mixer.viewport.valueIndicators);
    // The 0.5 comes from startWith, so the scroll position travels with the dumped scene.
    EXPECT_EQ(reloaded->mixer.viewport.vertical, 0.5);

    // A position beyond 1, an unknown fault name and an unknown member. All three errors must name
    // the viewport.
    for (const char* bad : {R"({"mixer": {"viewport": {"horizontal": 1.5}}})",
                            R"({"mixer": {"viewport": {"fault": "sometimes"}}})",
                            R"({"mixer": {"viewport": {"scroll": 1}}})"}) {
        auto refused = loadScene(bad);
        EXPECT_FALSE(refused) << bad;
        // EXPECT_FALSE does not end the test, so the error is read only when there is one. A scene
        // that loads by mistake is reported and the loop goes on.
        if (!refused) {
            EXPECT_NE(refused.error().message.find("mixer.viewport"), std::string::npos) << bad;
        }
    }
    // The viewport is off by default, and in that state it is left out of the dump.
    auto plain = loadScene(R"({"mixer": {}})");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->mixer.viewport.enabled);
    EXPECT_FALSE(nlohmann::json::parse(dumpScene(*plain))["mixer"].contains("viewport"));
}

TEST_F(MixerViewportModule, InputPopupBusLeafSetsTheInputAndItsFaults) {
    const std::string slot = strip("Bass") + "/input";
    // Works on a local copy of the model, so indexing the routing here cannot alter the running
    // one. The placeholder text tells a track with no input set apart from any bus name. The track
    // has to exist, as the lookup is dereferenced.
    auto input = [&](const std::string& track) {
        auto m = logic().snapshot();
        return m.mixer.routing[m.trackByName(track)->id].input.value_or("<default>");
    };
    // Four buses are enough for the leaves pressed below, and they put the end of the list between
    // Bus 4 and Bus 5.
    logic().mutate([](Model& m) { m.mixer.inputPopup.buses = 4; });
    ASSERT_EQ(press(slot), AXError::success);
    EXPECT_TRUE(logic().element("mixer/inputmenu/Bus/menu/Bus 4"));
    EXPECT_FALSE(logic().element("mixer/inputmenu/Bus/menu/Bus 5")) << "the scene's bus count";
    ASSERT_EQ(press("mixer/inputmenu/Bus/menu/Bus 3"), AXError::success);
    EXPECT_EQ(input("Bass"), "Bus 3");
    EXPECT_FALSE(logic().element("mixer/inputmenu")) << "the leaf closes the pop-up";
    EXPECT_EQ(text(slot, "AXDescription"), "Bus 3");

    // Pressing a submenu entry or a physical input chooses nothing and leaves the pop-up open.
    press(slot);
    press("mixer/inputmenu/Bus");
    press("mixer/inputmenu/Input 1");
    EXPECT_EQ(input("Bass"), "Bus 3");
    EXPECT_TRUE(logic().element("mixer/inputmenu"));
    // Closes the pop-up that the two presses left open, so the table below starts with none
    // showing.
    press("mixer/inputmenu", "AXCancel");

    struct Case {
        InputPopupFaultKind fault;
        std::string input;   // Bass's input after choosing Bus 2
        bool open;           // the pop-up still open after the leaf
        std::size_t tracks;  // tracks after
        bool playing;        // after opening
    };
    // Kept as the baseline for every row: two of the faults change the track list, and new strips
    // are recognised by comparing ids with this copy.
    const auto original = logic().snapshot().tracks;
    const std::size_t n = original.size();
    const Case cases[] = {
        {InputPopupFaultKind::leafIgnored, "Bus 3", false, n, false},
        {InputPopupFaultKind::leftOpen, "Bus 2", true, n, false},
        {InputPopupFaultKind::stripAdded, "Bus 2", false, n + 1, false},
        {InputPopupFaultKind::stripSwapped, "Bus 2", false, n, false},
        {InputPopupFaultKind::playOnOpen, "Bus 2", false, n, true},
    };
    for (const auto& c : cases) {
        // The host is not restarted between rows, so everything a fault may have changed is put
        // back here. The tracks come first because the Bass lookup must run on the original list.
        // Resetting the input to Bus 3 lets a successful choice of Bus 2 be told from an ignored
        // one.
        logic().mutate([&](Model& model) {
            model.tracks = original;
            model.mixer.routing[model.trackByName("Bass")->id].input = "Bus 3";
            model.mixer.inputPopup.faults = {c.fault};
            model.transport.playing = false;
        });
        press(slot);
        // Checked before the leaf is pressed, so playback can only have been started by opening
        // the pop-up.
        EXPECT_EQ(logic().snapshot().transport.playing, c.playing);
        press("mixer/inputmenu/Bus/menu/Bus 2");
        EXPECT_EQ(input("Bass"), c.input);
        EXPECT_EQ(static_cast<bool>(logic().element("mixer/inputmenu")), c.open);
        EXPECT_EQ(logic().snapshot().tracks.size(), c.tracks);
        // Counts the tracks whose id is not in the baseline. A swap keeps the total at n, so the
        // size check alone would miss it.
        int fresh = 0;
        for (const auto& t : logic().snapshot().tracks)
            fresh += std::none_of(original.begin(), original.end(), [&](const Track& o) { return o.id == t.id; });
        // The conditional binds more loosely than the or, so either condition gives 1. An added
        // strip makes n + 1 tracks with one new id, a swapped strip makes n tracks with one new
        // id, and the other rows have none.
        EXPECT_EQ(fresh, c.tracks > n || c.fault == InputPopupFaultKind::stripSwapped ? 1 : 0) << "strips new to the Mixer";
        // Only leftOpen gets here. Its pop-up must be gone before the next row presses the slot.
        if (c.open) press("mixer/inputmenu", "AXCancel");
    }

    // The scene member round-trips; unknown faults are refused.
    auto loaded = loadScene(R"({"mixer": {"inputPopup": {"buses": 6, "faults": ["strip_swapped", "leaf_ignored"]}}})");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->mixer.inputPopup.buses, 6);
    ASSERT_EQ(loaded->mixer.inputPopup.faults.size(), 2u);
    auto dumped = nlohmann::json::parse(dumpScene(*loaded));
    // The faults come back in the order they were given, not sorted.
    EXPECT_EQ(dumped["mixer"]["inputPopup"]["faults"], nlohmann::json({"strip_swapped", "leaf_ignored"}));
    EXPECT_EQ(dumped["mixer"]["inputPopup"]["buses"], 6);
    for (const char* bad : {R"({"mixer": {"inputPopup": {"faults": ["sometimes"]}}})",
                            R"({"mixer": {"inputPopup": {"buses": 0}}})"})
        EXPECT_FALSE(loadScene(bad)) << bad;
}

TEST_F(MixerViewportModule, AnInputSetByHandAndAPopupThatIgnoresCancel) {
    const std::string slot = strip("Bass") + "/input";
    auto input = [&] {
        auto m = logic().snapshot();
        return m.mixer.routing[m.trackByName("Bass")->id].input.value_or("<default>");
    };
    // The user picks Bus 7 by hand: the slot shows it as after a pick in the pop-up.
    using HandEdit = SimulatedLogicPro::HandEdit;
    ASSERT_TRUE(logic().armHandEdit({HandEdit::Kind::setInput, "Bass", "Bus 7", 0, "", 1, 0}));
    // The result tells whether the edit was accepted. This refused one leaves the input of Bass as
    // the first edit set it.
    EXPECT_FALSE(logic().armHandEdit({HandEdit::Kind::setInput, "Nobody", "Bus 7", 0, "", 1, 0}));
    EXPECT_EQ(input(), "Bus 7");
    EXPECT_EQ(text(slot, "AXDescription"), "Bus 7");

    // Replaces the whole fault list, so cancelIgnored is the only one in force.
    logic().mutate([](Model& m) { m.mixer.inputPopup.faults = {InputPopupFaultKind::cancelIgnored}; });
    ASSERT_EQ(press(slot), AXError::success);
    // The answer alone does not show that the pop-up closed. That takes a check that its element
    // is gone.
    EXPECT_EQ(press("mixer/inputmenu", "AXCancel"), AXError::success);
    EXPECT_TRUE(logic().element("mixer/inputmenu")) << "the cancel answered success and changed nothing";
    ASSERT_EQ(press("mixer/inputmenu/Bus/menu/Bus 2"), AXError::success);
    EXPECT_EQ(input(), "Bus 2");
    EXPECT_FALSE(logic().element("mixer/inputmenu")) << "a leaf still closes it";
    auto dumped = nlohmann::json::parse(dumpScene(logic().snapshot()));
    EXPECT_EQ(dumped["mixer"]["inputPopup"]["faults"], nlohmann::json({"cancel_ignored"}));
    auto reloaded = loadScene(dumped.dump());
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    EXPECT_TRUE(reloaded->mixer.inputPopup.hasFault(InputPopupFaultKind::cancelIgnored));
}

TEST_F(MixerViewportModule, InputPopupOpensUnderTheMixerWithItsSearchField) {
    const std::string slot = strip("Bass") + "/input";
    // Read before any pop-up opens. It is the reference both for focus that stays put and for
    // focus handed back at the end.
    const auto focusBefore = attr("app", "AXFocusedUIElement").element();
    ASSERT_EQ(press(slot), AXError::success);
    // Unlike the View menu, which hangs under its button, this pop-up is added as the last child
    // of the Mixer area and not under the slot.
    EXPECT_EQ(childKeys("mixer").back(), "mixer/inputmenu");
    EXPECT_EQ(text("mixer/inputmenu", "AXRole"), "AXMenu");
    EXPECT_TRUE(menuListedAtPopUpLevel());
    EXPECT_EQ(attr("app", "AXFocusedUIElement").element(), focusBefore) << "without a search field focus stays";
    EXPECT_EQ(press("mixer/inputmenu", "AXCancel"), AXError::success);
    EXPECT_FALSE(logic().element("mixer/inputmenu"));

    // Each row gives the place of the search field, the key it then has and the role of the
    // element that directly holds it.
    struct Case {
        SearchFieldPlace place;
        std::string field;
        std::string holderRole;
    };
    const Case cases[] = {
        {SearchFieldPlace::direct, "mixer/inputmenu/search", "AXMenu"},
        {SearchFieldPlace::group, "mixer/inputmenu/searchgroup/search", "AXGroup"},
        {SearchFieldPlace::menuItem, "mixer/inputmenu/searchitem/search", "AXMenuItem"},
        {SearchFieldPlace::scrollArea, "mixer/inputmenu/searchscroll/search", "AXScrollArea"},
    };
    for (const auto& c : cases) {
        // The settings change while the pop-up is closed, so the next press opens it with the new
        // layout.
        logic().mutate([&](Model& m) {
            m.mixer.inputPopup.searchField = c.place;
            m.mixer.inputPopup.focusSearchField = true;
        });
        press(slot);
        EXPECT_EQ(text(c.field, "AXRole"), "AXTextField");
        // The holder is read from the tree, since the key is only a name and does not prove which
        // element is the parent.
        auto parent = attr(c.field, "AXParent").element();
        ASSERT_TRUE(parent);
        EXPECT_EQ(tree().copyAttributeValue(*parent, "AXRole")->string(), c.holderRole);
        EXPECT_EQ(attr("app", "AXFocusedUIElement").element(), el(c.field)) << "focus moves into the search field";
        // Escape has to close the pop-up even though the search field holds the focus, and the
        // next row needs it closed.
        KeyboardEvent escape;
        escape.virtualKey = keycode::escape;
        logic().deliverEvent(escape);
        EXPECT_FALSE(logic().element("mixer/inputmenu"));
    }
    // An output-style pop-up that leaves the application element itself focused.
    logic().mutate([](Model& m) {
        // focusSearchField is still on from the loop, but with no field to receive it the focus
        // goes to the application element.
        m.mixer.inputPopup.searchField = SearchFieldPlace::none;
        m.mixer.inputPopup.focusApplication = true;
    });
    press(slot);
    EXPECT_EQ(attr("app", "AXFocusedUIElement").element(), el("app"));
    press("mixer/inputmenu", "AXCancel");
    // Focus returns to the element that held it before the first pop-up, not to the application
    // element or a search field that is gone.
    EXPECT_EQ(attr("app", "AXFocusedUIElement").element(), focusBefore) << "closing gives focus back";

    auto reloaded = loadScene(
        R"({"mixer": {"inputPopup": {"searchField": "menu_item", "focusSearchField": true, "focusApplication": true}}})");
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    EXPECT_EQ(reloaded->mixer.inputPopup.searchField, SearchFieldPlace::menuItem);
    EXPECT_TRUE(reloaded->mixer.inputPopup.focusApplication);
    // A string is refused where a boolean is expected, and the next scene is refused for a place
    // that is not known.
    EXPECT_FALSE(loadScene(R"({"mixer": {"inputPopup": {"focusApplication": "yes"}}})"));
    EXPECT_FALSE(loadScene(R"({"mixer": {"inputPopup": {"searchField": "sidebar"}}})"));
}

} // namespace
} // namespace simtest
