// The simulated Mixer on its own: its rendering (area forms, strips, slots), fader detents and
// value writes, the name editor, its scene members and its faults.

#include "SimFixture.hpp"

#include <nlohmann/json.hpp>

namespace simtest {
namespace {

// Starts the demo scene with the Mixer on show. Tests change the running model through mutate and
// then read the result through accessibility attributes, as a client would.
class MixerModule : public SimHostTest {
  protected:
    void SetUp() override {
        auto m = demoScene();
        m.windows.mixer = true;
        start(m);
    }
    // A strip shares the tail of its track's key: the first six characters are cut off and the
    // rest is put behind the Mixer's prefix. Changing the form of track keys breaks this.
    std::string strip(const std::string& name) { return "mixer/strip/" + trackKey(name).substr(6); }
    // A missing or non-numeric value becomes -1e9, far outside the ranges tested, so the
    // comparison fails with a readable number instead of throwing.
    double number(const std::string& key, std::string_view attribute) {
        return attr(key, attribute).number().value_or(-1e9);
    }
};

TEST_F(MixerModule, RendersOneStripPerTrackInTheMainWindow) {
    EXPECT_EQ(text("mixer", "AXIdentifier"), "Mixer");
    EXPECT_EQ(text("mixer", "AXRole"), "AXGroup");
    // The Mixer comes last among the main window's children, so adding another area after it would
    // break this check.
    EXPECT_EQ(childKeys("main").back(), "mixer");
    EXPECT_EQ(childKeys("mixer").size(), logic().snapshot().tracks.size());
    const std::string bass = strip("Bass");
    // Compares the order as well as the set of children. An audio strip has six; the instrument
    // strip checked below lacks the input slot.
    EXPECT_EQ(childKeys(bass), (std::vector<std::string>{bass + "/nametext", bass + "/name", bass + "/input",
                                                         bass + "/output", bass + "/pan", bass + "/volume"}));
    EXPECT_EQ(text(bass + "/nametext", "AXValue"), "Bass");
    EXPECT_EQ(text(bass + "/name", "AXDescription"), "Name");
    EXPECT_EQ(text(bass + "/input", "AXDescription"), "Input 1");
    EXPECT_EQ(text(bass + "/output", "AXDescription"), "Stereo Output");
    EXPECT_EQ(number(bass + "/volume", "AXMaxValue"), 233);
    // The fader's value is a raw position up to 233, not decibels, so 0 dB is converted before it
    // is compared.
    EXPECT_EQ(number(bass + "/volume", "AXValue"), faderRaw(0.0));
    EXPECT_EQ(number(bass + "/pan", "AXMinValue"), -64);
    EXPECT_FALSE(logic().element(strip("Keys") + "/input")) << "an instrument strip has no input slot";

    // Hiding the Mixer takes its element out of the tree altogether.
    logic().mutate([](Model& m) { m.windows.mixer = false; });
    EXPECT_FALSE(logic().element("mixer"));
}

TEST_F(MixerModule, AreaFormsAndItsOwnWindow) {
    // In this form the area sits in an extra group and carries no identifier. The key "mixer"
    // still means the area itself, so lookups work alike in every form tested.
    logic().mutate([](Model& m) { m.mixer.area = MixerAreaForm::labelled; });
    EXPECT_EQ(text("mixer/container", "AXRole"), "AXGroup");
    EXPECT_EQ(text("mixer", "AXRole"), "AXLayoutArea");
    EXPECT_EQ(text("mixer", "AXIdentifier"), "<none>");
    EXPECT_EQ(childKeys("mixer/container"), std::vector<std::string>{"mixer"});
    logic().mutate([](Model& m) { m.mixer.area = MixerAreaForm::identifiedScrollArea; });
    EXPECT_EQ(text("mixer", "AXRole"), "AXScrollArea");
    // The area form set just before stays in force; only the parent changes, from the main window
    // to a window titled after the project.
    logic().mutate([](Model& m) { m.mixer.ownWindow = true; });
    EXPECT_EQ(text("mixerwindow", "AXTitle"), "Demo - Mixer");
    EXPECT_EQ(childKeys("mixerwindow"), std::vector<std::string>{"mixer"});
    // A failed read becomes an empty list, which then fails the count of two: the main window and
    // the Mixer's own.
    auto windows = attr("app", "AXWindows").elementArray().value_or(std::vector<AXElement>{});
    EXPECT_EQ(windows.size(), 2u);
}

TEST_F(MixerModule, DetentsAndValueWriteModes) {
    const std::string fader = strip("Bass") + "/volume", pan = strip("Bass") + "/pan";
    const double start = number(fader, "AXValue");
    EXPECT_EQ(press(fader, "AXDecrement"), AXError::success);
    // A decrement goes to the next multiple of ten below. From 173 that is ceil(17.3) * 10 - 10 =
    // 170; from 170, already on a detent, it is 160.
    EXPECT_EQ(number(fader, "AXValue"), std::ceil(start / 10) * 10 - 10);
    EXPECT_EQ(press(pan, "AXIncrement"), AXError::success);
    EXPECT_EQ(number(pan, "AXValue"), 10);
    EXPECT_EQ(press(pan, "AXIncrement"), AXError::success);
    EXPECT_EQ(number(pan, "AXValue"), 20);

    struct Case {
        FaderWriteMode mode;
        double written, expected;
    };
    // Every case starts at raw 100. A unit write moves one step towards the value, so 95 gives 99,
    // and 100 stays put; exact takes the value as a whole number, 95.4 giving 95; none ignores the
    // write; away steps the wrong way, to 101.
    const Case cases[] = {{FaderWriteMode::unit, 95, 99},
                          {FaderWriteMode::unit, 100, 100},
                          {FaderWriteMode::exact, 95.4, 95},
                          {FaderWriteMode::none, 95, 100},
                          {FaderWriteMode::away, 95, 101}};
    for (const auto& c : cases) {
        logic().mutate([&](Model& m) {
            m.mixer.faderWrites = c.mode;
            // The track keeps its volume in decibels, so raw 100 is converted first. Without this
            // reset each case would start where the last one ended.
            m.tracks[0].volume = faderDecibels(100);
        });
        // All modes answer success, even the one that changes nothing, so a client has to read the
        // value back to learn what happened.
        EXPECT_EQ(tree().setAttributeValue(el(fader), "AXValue", AXValue(c.written)), AXError::success);
        EXPECT_EQ(number(fader, "AXValue"), c.expected) << static_cast<int>(c.mode);
    }
    // Text is refused outright, in contrast to numbers, which are accepted in every write mode.
    EXPECT_EQ(tree().setAttributeValue(el(fader), "AXValue", AXValue("loud")), AXError::illegalArgument);
    // The header and the strip show the same volume.
    EXPECT_NEAR(number(trackKey("Bass") + "/volume", "AXValue"),
                faderDecibels(static_cast<int>(number(fader, "AXValue"))), 1e-9);
}

TEST_F(MixerModule, NameEditorOpensOnADoubleClickAndCommitsExactBytes) {
    const std::string bass = strip("Bass");
    auto frame = attr(bass + "/name", "AXFrame").rect().value();
    // Aims at the middle of the name field. The point is worked out once and used again after the
    // rename, so the field has to stay in place.
    const double x = frame.origin.x + frame.size.width / 2, y = frame.origin.y + frame.size.height / 2;
    // The click count travels in the event itself: a double click is one press and release with
    // count 2, with no timing involved.
    auto click = [&](std::int64_t count) {
        logic().deliverEvent(MouseEvent{MouseEventType::leftDown, x, y, MouseButton::left, count});
        logic().deliverEvent(MouseEvent{MouseEventType::leftUp, x, y, MouseButton::left, count});
    };
    click(1);
    EXPECT_EQ(attr("app", "AXFocusedUIElement").element(), el(bass)) << "a single click focuses the strip";
    EXPECT_FALSE(logic().element(bass + "/editor"));
    // Keeps a handle on the field before editing, to show later that the field under the same key
    // is a different element after the commit.
    auto field = el(bass + "/name");
    click(2);
    ASSERT_TRUE(logic().element(bass + "/editor"));
    // The editor takes the place of the name field, so the two are never found together in this
    // test.
    EXPECT_FALSE(logic().element(bass + "/name"));
    EXPECT_EQ(attr("app", "AXFocusedUIElement").element(), el(bass + "/editor"));
    EXPECT_EQ(tree().isAttributeSettable(el(bass + "/editor"), "AXValue"), true);
    // The spaces at both ends are deliberate: the commit must not trim them.
    EXPECT_EQ(tree().setAttributeValue(el(bass + "/editor"), "AXValue", AXValue(" Low End ")),
              AXError::success);
    KeyboardEvent returnKey;
    returnKey.virtualKey = keycode::returnKey;
    // Writing the value only fills the editor; Return is what commits it to the track.
    logic().deliverEvent(returnKey);
    EXPECT_EQ(logic().snapshot().tracks[0].name, " Low End ");
    EXPECT_FALSE(el(bass + "/name") == field) << "the committed field is a new element";
    EXPECT_EQ(attr("app", "AXFocusedUIElement").element(), el(bass));

    // The editor can be opened again on the new field, and this time it is left with Escape.
    click(2);
    KeyboardEvent escape;
    escape.virtualKey = keycode::escape;
    logic().deliverEvent(escape);
    EXPECT_EQ(logic().snapshot().tracks[0].name, " Low End ") << "Escape abandons the edit";
}

TEST_F(MixerModule, SceneMembersLoadDumpAndRefuseUnknownNames) {
    // Uses a fault tied to a track and one without a track, so both forms pass through loading and
    // dumping.
    auto loaded = loadScene(R"({"windows": {"mixer": true},
        "mixer": {"area": "labelled", "window": "own", "faderWrites": "exact",
                  "strips": [{"track": "Keys", "input": "Bus 3", "output": "Bus 4"}],
                  "faults": [{"kind": "no_min_value", "track": "Drums"}, {"kind": "editor_ignores_return"}]}})");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->mixer.area, MixerAreaForm::labelled);
    EXPECT_TRUE(loaded->mixer.ownWindow);
    auto dumped = nlohmann::json::parse(dumpScene(*loaded));
    EXPECT_EQ(dumped["mixer"]["strips"],
              nlohmann::json::parse(R"([{"track": "Keys", "input": "Bus 3", "output": "Bus 4"}])"));
    EXPECT_EQ(dumped["mixer"]["faults"].size(), 2u);
    auto again = loadScene(dumpScene(*loaded));
    ASSERT_TRUE(again);
    // Compares the dumped texts, so any member that is written but not read back the same shows up
    // without being listed here.
    EXPECT_EQ(dumpScene(*again), dumpScene(*loaded)) << "the dump loads back to the same state";

    struct Case {
        const char* scene;
        const char* error;
    };
    // Errors are matched as fragments, which leaves the list of allowed words after "must be" free
    // to grow. The path before it, index included, has to name the exact member.
    const Case cases[] = {
        {R"({"mixer": {"faders": "exact"}})", "mixer.faders: unknown member \"faders\""},
        {R"({"mixer": {"strips": [{"track": "Keys", "inputs": "x"}]}})",
         "mixer.strips[0].inputs: unknown member"},
        {R"({"mixer": {"strips": [{"track": "Nobody"}]}})", "names no track \"Nobody\""},
        {R"({"mixer": {"faults": [{"kind": "gremlins"}]}})", "mixer.faults[0].kind: must be"},
        {R"({"mixer": {"area": "floating"}})", "mixer.area: must be"},
    };
    for (const auto& c : cases) {
        auto bad = loadScene(c.scene);
        ASSERT_FALSE(bad) << c.scene;
        EXPECT_NE(bad.error().message.find(c.error), std::string::npos) << bad.error().message;
    }
    // Old scenes keep working: the Mixer keeps its defaults.
    auto old = loadScene(R"({"windows": {"mixer": true}})");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->mixer.area, MixerAreaForm::identifiedGroup);
}

TEST_F(MixerModule, Faults) {
    logic().mutate([](Model& m) {
        // Each fault pairs a kind with a track's id, so the three strips fail in different ways at
        // once without affecting one another's checks.
        m.mixer.faults = {{MixerFaultKind::roleUnreadable, m.tracks[0].id},
                          {MixerFaultKind::childrenMalformed, m.tracks[1].id},
                          {MixerFaultKind::noMinValue, m.tracks[2].id}};
    });
    EXPECT_EQ(tree().copyAttributeValue(el(strip("Bass")), "AXRole").error(), AXError::cannotComplete);
    auto kids = tree().copyAttributeValue(el(strip("Keys")), "AXChildren");
    // The read itself succeeds; only the type of the value is wrong. A client that checks the
    // error code alone would miss it.
    ASSERT_TRUE(kids);
    EXPECT_FALSE(kids->elementArray()) << "a value that is no list of elements";
    EXPECT_EQ(tree().copyAttributeValue(el(strip("Drums") + "/volume"), "AXMinValue").error(),
              AXError::attributeUnsupported);
    // The fault is limited to the minimum: the same fader still answers for its maximum.
    EXPECT_TRUE(tree().copyAttributeValue(el(strip("Drums") + "/volume"), "AXMaxValue"));
}

TEST_F(MixerModule, ANudgedNameFieldMovesAQuarterPointRight) {
    // Records a failure and returns -1e9 when the position is not a point, so an empty optional is
    // never dereferenced.
    auto x = [&](const std::string& name) {
        auto p = attr(strip(name) + "/name", "AXPosition").point();
        EXPECT_TRUE(p.has_value()) << name;
        return p ? p->x : -1e9;
    };
    const double bass = x("Bass"), keys = x("Keys");
    logic().mutate([](Model& m) { m.mixer.faults = {{MixerFaultKind::nameFieldNudged, m.tracks[0].id}}; });
    // Exact equality is meant: 0.25 has an exact binary form, so no tolerance is needed.
    EXPECT_EQ(x("Bass"), bass + 0.25);
    EXPECT_EQ(x("Keys"), keys) << "armed for one strip only";
    // The same fault as a scene names it; the word has to survive the dump as well.
    auto loaded = loadScene(R"({"mixer": {"faults": [{"kind": "name_field_nudged", "track": "Bass"}]}})");
    ASSERT_TRUE(loaded) << loaded.error().message;
    ASSERT_EQ(loaded->mixer.faults.size(), 1u);
    EXPECT_EQ(loaded->mixer.faults[0].kind, MixerFaultKind::nameFieldNudged);
    EXPECT_NE(dumpScene(*loaded).find("name_field_nudged"), std::string::npos);
}

TEST_F(MixerModule, AUsersSelectionChangeLandsAtItsRead) {
    logic().mutate([](Model& m) {
        m.mixer.area = MixerAreaForm::labelled;
        // Leaves Bass as the only selected track, whatever the demo scene selects.
        for (auto& t : m.tracks) t.selected = t.name == "Bass";
    });
    // Each call is one read of AXSelectedChildren and moves the pending change one read closer, so
    // calls cannot be added or dropped freely. An element without a key appears as "?" and fails
    // the comparison.
    auto selected = [&] {
        std::vector<std::string> keys;
        for (const auto& e : attr("mixer", "AXSelectedChildren").elementArray().value_or(std::vector<AXElement>{}))
            keys.push_back(logic().keyOf(e).value_or("?"));
        return keys;
    };
    const std::vector<std::string> before{strip("Bass")}, users{strip("Keys"), strip("Drums")};
    logic().mutate([](Model& m) {
        // The 3 is the read at which the change lands: reads one and two still give Bass, the
        // third gives Keys and Drums. Both tracks must exist in the demo scene, as the lookups are
        // dereferenced unchecked.
        m.mixerNavigation.userSelectionChange =
            MixerNavigationState::UserSelectionChange{3, {m.trackByName("Keys")->id, m.trackByName("Drums")->id}};
    });
    EXPECT_EQ(selected(), before);
    EXPECT_EQ(selected(), before);
    EXPECT_EQ(selected(), users) << "the third read sees the change";
    // The pending change is cleared once it has landed, so it cannot override the selection
    // written afterwards.
    EXPECT_FALSE(logic().snapshot().mixerNavigation.userSelectionChange);
    EXPECT_EQ(selected(), users) << "and every later one";
    // A written selection still takes after the change has landed.
    ASSERT_EQ(tree().setAttributeValue(el("mixer"), "AXSelectedChildren", AXValue::elements({el(strip("Bass"))})),
              AXError::success);
    EXPECT_EQ(selected(), before);
}

} // namespace
} // namespace simtest
