// The simulated selection follow on its own: a header selection written through the rail lands at
// once or after a few reads of the focused element, takes focus resting on a strip and the Mixer
// selection with it, scrolls the arrange view and the Mixer when asked, and its faults (ignored or
// refused rail writes, ignored focus and viewport writes, a user click on another header, another
// hand deleting a track); the "mixer.selectionFollow" and "arrange" scene members.

#include "SimFixture.hpp"

#include <nlohmann/json.hpp>

namespace simtest {
namespace {

// Each test begins with the Mixer open, the follow switched on and the focus on the Bass strip.
// Reading the focus is a step of the simulation here, not a passive look: focusKey() is the read
// that lets a pending selection land or a pending user click happen. selectedNames() and value()
// move nothing on, so the order of the checks matters.
class SelectionFollowModule : public SimHostTest {
  protected:
    void SetUp() override { startWith({}); }
    // The change runs after the defaults are set, so a test can override any of them, and an empty
    // function is skipped. Every call builds a new host through start(), so counters and armed
    // faults from an earlier call are gone.
    void startWith(const std::function<void(Model&)>& change) {
        auto m = demoScene();
        m.windows.mixer = true;
        m.mixer.viewport.enabled = true;
        m.mixer.viewport.followSelection = true;
        m.mixer.selectionFollow.enabled = true;
        // Bass is also the track the demo scene has selected, so focus and selection agree before
        // a test writes anything.
        m.mixer.focusedStrip = m.trackByName("Bass")->id;
        if (change) change(m);
        start(m);
    }
    // Dropping the six characters of "track/" leaves the id, so "track/7" becomes "mixer/strip/7".
    // The name must belong to a track of the scene, since trackKey() gives an empty string
    // otherwise and substr(6) throws on that.
    std::string strip(const std::string& name) { return "mixer/strip/" + trackKey(name).substr(6); }
    // Replaces the whole rail selection with this one row. The returned status only tells how the
    // write was answered; whether the selection landed has to be read back.
    AXError selectRail(const std::string& name) {
        std::vector<AXElement> only = {el(trackKey(name))};
        return tree().setAttributeValue(el("rail"), "AXSelectedChildren", AXValue::elements(only));
    }
    // Every call counts as one read of the focus. Adding or removing a call, even just to check
    // something, shifts when a lagging selection or an armed click lands.
    std::optional<std::string> focusKey() {
        auto v = tree().copyAttributeValue(logic().applicationElement(), "AXFocusedUIElement");
        if (!v || !v->element()) return std::nullopt;
        return logic().keyOf(*v->element());
    }
    // Reads the model snapshot instead of the focused element, so it can be called between focus
    // reads without using one up. Names come in track order.
    std::vector<std::string> selectedNames() {
        std::vector<std::string> out;
        for (const auto& t : logic().snapshot().tracks)
            if (t.selected) out.push_back(t.name);
        return out;
    }
    // The scroll and zoom values compared in these tests lie between 0 and 1, so -1 makes a
    // missing or non-numeric value fail instead of passing for a real position.
    double value(const std::string& key) { return attr(key, "AXValue").number().value_or(-1); }
};

TEST_F(SelectionFollowModule, WrittenSelectionLandsAfterTheSceneSetReadsOfTheFocus) {
    // Runs from an immediate landing up to the longest lag used here; SceneMembers shows that a
    // scene asking for 4 is refused.
    for (int lag = 0; lag <= 3; ++lag) {
        startWith([lag](Model& m) {
            m.mixer.selectionFollow.lag = lag;
            m.mixer.selectionFollow.arrangeScrolls = true;
        });
        ASSERT_EQ(selectRail("Drums"), AXError::success) << lag;
        // With lag 2 the first two reads still answer Bass and the third answers Drums. With lag 0
        // this loop is skipped and the first read already sees Drums.
        for (int read = 1; read <= lag; ++read) {
            // The header is checked before focusKey(), because the focus read is what brings the
            // landing closer.
            EXPECT_EQ(attr(trackKey("Drums"), "AXSelected").boolean(), false) << "lag " << lag << " read " << read;
            EXPECT_EQ(focusKey(), strip("Bass")) << "lag " << lag << " read " << read;
        }
        EXPECT_EQ(focusKey(), strip("Drums")) << "lag " << lag << ": the read after the lag sees the new focus";
        EXPECT_EQ(selectedNames(), std::vector<std::string>{"Drums"}) << lag;
        EXPECT_EQ(attr(trackKey("Drums"), "AXSelected").boolean(), true) << lag;
        EXPECT_EQ(value("mixer/hscroll"), 0.5) << "the Mixer scrolls to the third strip";
        // Drums is the third of four shown rows (the stack is closed, the guide vocal hidden).
        EXPECT_EQ(value("tracks/vscroll"), 2.0 / 3.0) << lag;
    }
}

TEST_F(SelectionFollowModule, FocusMovesOnlyWhenItRestsOnAStrip) {
    // The selection moves to Keys in each case; the cases differ in where the focus is afterwards.
    // focusIsStrip tells whether focusAfter is a track name, turned into a strip key once the
    // case's host is running, or a key to compare as it stands.
    struct Case {
        std::string name;
        std::function<void(Model&)> change;
        std::optional<std::string> focusAfter; // a strip name, or a view key
        bool focusIsStrip;
    };
    const std::vector<Case> cases = {
        {"focus on a strip follows", {}, "Keys", true},
        {"focus on the tracks area stays",
         [](Model& m) {
             // The focus can be held by a Mixer strip or by a key of the tracks area. The strip is
             // cleared first so that the tracks area is what holds it.
             m.mixer.focusedStrip.reset();
             m.trackStacks.focusedKey = "tracks/contents";
         },
         "tracks/contents", false},
        {"focusFollows off keeps the strip", [](Model& m) { m.mixer.selectionFollow.focusFollows = false; }, "Bass",
         true},
    };
    for (const auto& c : cases) {
        startWith(c.change);
        // A Mixer selection of its own gives way to the headers' once the selection lands.
        logic().mutate([](Model& m) { m.mixerNavigation.stripSelection = std::vector<std::uint64_t>{}; });
        ASSERT_EQ(selectRail("Keys"), AXError::success) << c.name;
        EXPECT_EQ(focusKey(), c.focusIsStrip ? strip(*c.focusAfter) : *c.focusAfter) << c.name;
        // An optional holding an empty list would still count as true, so this passes only if the
        // landing reset the optional itself.
        EXPECT_FALSE(logic().snapshot().mixerNavigation.stripSelection) << c.name;
        EXPECT_EQ(value("tracks/vscroll"), 0.0) << c.name << ": the arrange view scrolls only when asked";
    }
}

TEST_F(SelectionFollowModule, FaultsOnTheRailFocusAndViewportWrites) {
    // Keeps what the caller is told apart from what the model ends up with. "ignored" needs both:
    // the write answers success, yet Bass stays selected.
    struct Case {
        std::string name;
        std::function<void(SelectionFollowState&)> arm;
        AXError railAnswer;
        std::vector<std::string> selectedAfter;
    };
    const std::vector<Case> cases = {
        {"ignored", [](auto& f) { f.railFault = RailSelectionFault::ignored; }, AXError::success, {"Bass"}},
        {"refused", [](auto& f) { f.railFault = RailSelectionFault::refused; }, AXError::cannotComplete, {"Bass"}},
        {"none", [](auto&) {}, AXError::success, {"Keys"}},
    };
    for (const auto& c : cases) {
        startWith([&](Model& m) { c.arm(m.mixer.selectionFollow); });
        EXPECT_EQ(selectRail("Keys"), c.railAnswer) << c.name;
        EXPECT_EQ(focusKey(), strip(c.selectedAfter.front())) << c.name;
        EXPECT_EQ(selectedNames(), c.selectedAfter) << c.name;
        // The counter includes writes that were ignored or refused. It is 1 in each round because
        // startWith() has just built a new host.
        EXPECT_EQ(logic().snapshot().mixer.selectionFollow.writesReceived, 1) << c.name;
    }
    // A write naming something that is no header row is refused, as without the module.
    std::vector<AXElement> notARow = {el("mixer/hscroll")};
    // The host is still that of the last case, which armed no fault, so illegalArgument comes from
    // the element not being a row, unlike the cannotComplete of an armed refusal.
    EXPECT_EQ(tree().setAttributeValue(el("rail"), "AXSelectedChildren", AXValue::elements(notARow)),
              AXError::illegalArgument);

    startWith([](Model& m) {
        m.mixer.selectionFollow.focusWritesIgnored = true;
        m.mixer.selectionFollow.viewportWritesIgnored = true;
    });
    // An ignored write still answers success, so only reading the focus back shows that nothing
    // moved.
    EXPECT_EQ(tree().setAttributeValue(el(strip("Keys")), "AXFocused", AXValue(true)), AXError::success);
    EXPECT_EQ(focusKey(), strip("Bass")) << "the ignored focus write changed nothing";
    for (const char* key : {"tracks/vscroll", "tracks/hzoom", "tracks/vzoom"}) {
        // The old value is read for each control instead of being written into the test. The check
        // says something only while no control starts at 0.75.
        const double before = value(key);
        EXPECT_EQ(tree().setAttributeValue(el(key), "AXValue", AXValue(0.75)), AXError::success) << key;
        EXPECT_EQ(value(key), before) << key;
    }
    // The same focus and scroll writes without the faults, which shows that the faults were what
    // held them back.
    startWith({});
    EXPECT_EQ(tree().setAttributeValue(el(strip("Keys")), "AXFocused", AXValue(true)), AXError::success);
    EXPECT_EQ(focusKey(), strip("Keys"));
    EXPECT_EQ(tree().setAttributeValue(el("tracks/vscroll"), "AXValue", AXValue(0.75)), AXError::success);
    EXPECT_EQ(value("tracks/vscroll"), 0.75);
}

TEST_F(SelectionFollowModule, AUserClickOnAnotherHeaderLandsAfterTheArmedWrite) {
    startWith([](Model& m) {
        // Armed for the second selection write and then one read of the focus: the write of Keys
        // does not set it off, the write of Drums does.
        m.mixer.selectionFollow.userClick = UserHeaderClick{m.trackByName("Strings")->id, 2, 1};
    });
    ASSERT_EQ(selectRail("Keys"), AXError::success);
    ASSERT_EQ(selectRail("Drums"), AXError::success);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Drums"}) << "the click waits for one read of the focus";
    // This is the one read the click waits for. It still answers Drums, and the click on Strings
    // shows from the next look at the model, so this line has to stay between the two checks of
    // the selection.
    EXPECT_EQ(focusKey(), strip("Drums"));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Strings"});
    EXPECT_EQ(focusKey(), strip("Strings")) << "the Mixer follows the user's click too";
    EXPECT_EQ(logic().snapshot().mixer.selectionFollow.userClickedAfter, std::optional<int>(2));
    ASSERT_EQ(selectRail("Keys"), AXError::success);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Keys"}) << "the click lands once only";
}

TEST_F(SelectionFollowModule, ATrackIsDeletedOnceTheArmedWriteHasLanded) {
    startWith([](Model& m) {
        m.mixer.selectionFollow.userDeletion = UserTrackDeletion{m.trackByName("Drums")->id, 2};
    });
    // The key is taken while the track exists, since trackKey() fails the test for a name that is
    // no longer in the model.
    const std::string drums = trackKey("Drums");
    ASSERT_EQ(selectRail("Keys"), AXError::success);
    EXPECT_TRUE(logic().element(drums)) << "one landed write is not yet the armed one";
    ASSERT_EQ(selectRail("Drums"), AXError::success);
    EXPECT_EQ(logic().snapshot().trackByName("Drums"), nullptr);
    EXPECT_FALSE(logic().element(drums)) << "the header row left the rail with the track";
    EXPECT_TRUE(selectedNames().empty()) << "the selected track was the one deleted";
    auto dumped = nlohmann::json::parse(logic().dumpState());
    // The lookup also passes if the whole "faults" object is absent, because indexing a missing
    // member yields null and null contains nothing.
    EXPECT_FALSE(dumped["mixer"]["selectionFollow"]["faults"].contains("userDeletion")) << "it landed once";
    ASSERT_EQ(selectRail("Keys"), AXError::success);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Keys"});
}

TEST_F(SelectionFollowModule, SceneMembers) {
    auto scene = loadScene(R"({"mixer": {"selectionFollow": {"lag": 2, "focusFollows": false, "arrangeScrolls": true,
        "faults": {"railSelection": "refused", "focusWritesIgnored": true, "viewportWritesIgnored": true,
                   "userClick": {"track": "Keys", "afterSelectionWrites": 3},
                   "userDeletion": {"track": "Bass", "afterSelectionWrites": 2}}}},
        "arrange": {"verticalScroll": 0.25, "horizontalZoom": 0.75}})");
    ASSERT_TRUE(scene) << scene.error().message;
    const auto& f = scene->mixer.selectionFollow;
    // The JSON never mentions "enabled": giving the "selectionFollow" member is what switches the
    // follow on.
    EXPECT_TRUE(f.enabled);
    EXPECT_EQ(f.lag, 2);
    EXPECT_FALSE(f.focusFollows);
    EXPECT_TRUE(f.arrangeScrolls);
    EXPECT_EQ(f.railFault, RailSelectionFault::refused);
    EXPECT_TRUE(f.focusWritesIgnored && f.viewportWritesIgnored);
    ASSERT_TRUE(f.userClick);
    // The scene names tracks by name while the model keeps ids, so the names are resolved during
    // loading. One that matches no track makes the load fail, as the "Nobody" cases below show.
    EXPECT_EQ(f.userClick->track, scene->trackByName("Keys")->id);
    EXPECT_EQ(f.userClick->afterSelectionWrites, 3);
    // Left out of the JSON, so the click would not wait for any read of the focus.
    EXPECT_EQ(f.userClick->afterFocusReads, 0);
    ASSERT_TRUE(f.userDeletion);
    EXPECT_EQ(f.userDeletion->track, scene->trackByName("Bass")->id);
    EXPECT_EQ(f.userDeletion->afterSelectionWrites, 2);
    // The "arrange" member is split in the model: the scroll goes to trackStacks and the zooms to
    // ui. The vertical zoom is not given and keeps its default of 0.5.
    EXPECT_EQ(scene->trackStacks.verticalScroll, 0.25);
    EXPECT_EQ(scene->ui.horizontalZoom, 0.75);
    EXPECT_EQ(scene->ui.verticalZoom, 0.5);

    auto dumped = nlohmann::json::parse(dumpScene(*scene));
    auto again = loadScene(dumped.dump());
    ASSERT_TRUE(again) << again.error().message;
    // Parsed JSON is compared, so formatting and member order do not matter.
    EXPECT_EQ(nlohmann::json::parse(dumpScene(*again)), dumped) << "the dump loads back to itself";
    // The round trip alone would still pass if dumpScene() dropped this member, because both dumps
    // would then lack it.
    EXPECT_EQ(dumped["arrange"]["verticalScroll"], 0.25);

    auto plain = nlohmann::json::parse(dumpScene(demoScene()));
    EXPECT_FALSE(plain.contains("arrange")) << "default values are not dumped";
    EXPECT_FALSE(plain["mixer"].contains("selectionFollow"));

    // Covers a lag that is too large or not whole, unknown members and fault words, unknown
    // tracks, a write count of 0, a focus-read count on a deletion, which takes none, and a scroll
    // above 1.
    for (const char* bad : {R"({"mixer": {"selectionFollow": {"lag": 4}}})",
                            R"({"mixer": {"selectionFollow": {"lag": 1.5}}})",
                            R"({"mixer": {"selectionFollow": {"follow": true}}})",
                            R"({"mixer": {"selectionFollow": {"faults": {"railSelection": "slow"}}}})",
                            R"({"mixer": {"selectionFollow": {"faults": {"userClick": {"track": "Nobody"}}}}})",
                            R"({"mixer": {"selectionFollow": {"faults": {"userClick": {"track": "Keys", "afterSelectionWrites": 0}}}}})",
                            R"({"mixer": {"selectionFollow": {"faults": {"userDeletion": {"track": "Nobody"}}}}})",
                            R"({"mixer": {"selectionFollow": {"faults": {"userDeletion": {"track": "Keys", "afterFocusReads": 1}}}}})",
                            R"({"arrange": {"verticalScroll": 1.5}})", R"({"arrange": {"scroll": 0}})"}) {
        auto refused = loadScene(bad);
        EXPECT_FALSE(refused) << bad;
        // The error may be read only when the load failed; after an unexpected success there is
        // none to look at.
        if (!refused) {
            const auto& message = refused.error().message;
            EXPECT_TRUE(message.find("mixer.selectionFollow") != std::string::npos ||
                        message.find("arrange") != std::string::npos)
                << message;
        }
    }
}

} // namespace
} // namespace simtest
