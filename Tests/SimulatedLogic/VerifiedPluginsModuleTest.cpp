// What the verified plug-in operations meet in the simulated application, module by module: a
// header selection that shows late or never, the Mixer's key X and View item, an occupied insert
// labelled like an empty one, and a menu that AXCancel leaves open.

#include "SimFixture.hpp"

namespace simtest {
namespace {

// Tests of a simulated application that drive it through accessibility writes, presses and key
// events, then check what its elements and its model report. A test that needs a particular
// misbehaviour gets it from a JSON scene or a direct change to the model, and then compares what a
// caller is told with what really happened. Where a scene carries the setting, the test also looks
// for it in the dumped snapshot. The header tests count individual attribute reads, so an extra
// read between a selection and its check would shift the expected results.
class HeaderSelectionReadback : public SimHostTest {
  protected:
    // Selects the track through the rail, as a selection write does.
    void selectThroughRail(const std::string& name) {
        ASSERT_EQ(tree().setAttributeValue(el("rail"), "AXSelectedChildren", AXValue::elements({el(trackKey(name))})),
                  AXError::success);
    }
    std::vector<bool> reads(const std::string& name, int count) {
        std::vector<bool> out;
        // One attribute read per pass, since the lag is counted in reads. A missing or non-boolean
        // value counts as not selected.
        for (int i = 0; i < count; ++i) out.push_back(attr(trackKey(name), "AXSelected").boolean().value_or(false));
        return out;
    }
};

TEST_F(HeaderSelectionReadback, ShowsAfterTheGivenReadsOrNever) {
    struct Case {
        int lag;
        std::vector<bool> seen;
    };
    // The lag is the number of reads after a selection that still answer false: with 2, reads one
    // and two are false and three and four true. With -1 none of the four turns true.
    for (const Case& c : {Case{0, {true, true, true, true}}, Case{2, {false, false, true, true}},
                          Case{-1, {false, false, false, false}}}) {
        SCOPED_TRACE(c.lag);
        // A fresh scene for each case, so that neither the selection nor the lag of the previous
        // case carries over.
        start(demoScene());
        logic().mutate([&](Model& m) { m.ui.headerSelectionReadLag = c.lag; });
        selectThroughRail("Keys");
        EXPECT_EQ(reads("Keys", 4), c.seen);
        EXPECT_EQ(reads("Bass", 1), std::vector<bool>{false}) << "an unselected header never reads selected";
    }
}

TEST_F(HeaderSelectionReadback, ASelectionMadeAgainCountsAfresh) {
    logic().mutate([](Model& m) { m.ui.headerSelectionReadLag = 1; });
    selectThroughRail("Keys");
    EXPECT_EQ(reads("Keys", 2), (std::vector<bool>{false, true}));
    // Moving to Bass is what resets Keys. If its used-up lag carried over, the first read after
    // the next selection would already be true.
    selectThroughRail("Bass");
    EXPECT_EQ(reads("Keys", 1), std::vector<bool>{false});
    selectThroughRail("Keys");
    EXPECT_EQ(reads("Keys", 2), (std::vector<bool>{false, true})) << "the selection lags again once it moved away";
}

// The key X and the View menu's item with each Mixer state; the key can be made to do nothing.
TEST_F(SimHostTest, KeyXTogglesTheMixerUnlessIgnored) {
    KeyboardEvent x;
    // 7 is the macOS virtual key code of X.
    x.virtualKey = 7;
    const std::string item = "menubar/View/menu/Show Mixer";
    EXPECT_TRUE(logic().element(item)) << "a hidden Mixer is offered as Show Mixer";
    logic().deliverEvent(x);
    EXPECT_TRUE(logic().snapshot().windows.mixer);
    EXPECT_TRUE(logic().element("menubar/View/menu/Hide Mixer")) << "a shown Mixer is offered as Hide Mixer";
    EXPECT_FALSE(logic().element(item));
    logic().deliverEvent(x);
    EXPECT_FALSE(logic().snapshot().windows.mixer);

    auto scene = loadScene(R"({"mixer": {"navigation": {"keyX": "ignored"}}})");
    ASSERT_TRUE(scene) << scene.error().message;
    start(*scene);
    logic().deliverEvent(x);
    EXPECT_FALSE(logic().snapshot().windows.mixer) << "the ignored key leaves the Mixer hidden";
    EXPECT_NE(dumpScene(logic().snapshot()).find("\"keyX\": \"ignored\""), std::string::npos);
    // An unknown value fails the load instead of falling back to a default.
    EXPECT_FALSE(loadScene(R"({"mixer": {"navigation": {"keyX": "sometimes"}}})"));
}

TEST_F(SimHostTest, OccupiedInsertCanShowTheEmptySlotLabel) {
    auto scene = loadScene(R"({"windows": {"mixer": true},
        "mixer": {"strips": [{"track": "Bass", "inserts": [{"name": "Compressor"},
                                                          {"name": "Gain", "genericLabel": true}]}]}})");
    ASSERT_TRUE(scene) << scene.error().message;
    start(*scene);
    // The strip's key reuses what follows the first six characters of the track's key, so changing
    // that prefix breaks these lookups.
    const std::string strip = "mixer/strip/" + trackKey("Bass").substr(6);
    EXPECT_EQ(text(strip + "/insert/0", "AXDescription"), "Compressor");
    // The flag belongs to one insert: slot 0 of the same strip still shows its own name.
    EXPECT_EQ(text(strip + "/insert/1", "AXDescription"), "audio plug-in");
    EXPECT_EQ(text(strip + "/insert/1", "AXRole"), "AXGroup") << "still an occupied slot with its buttons";
    EXPECT_EQ(childKeys(strip + "/insert/1").size(), 3u);
    EXPECT_NE(dumpScene(logic().snapshot()).find("\"genericLabel\": true"), std::string::npos);
    // The flag must be a JSON boolean; the number 1 is not converted.
    EXPECT_FALSE(loadScene(R"({"mixer": {"strips": [{"track": "Bass", "inserts": [{"name": "Gain", "genericLabel": 1}]}]}})"));
}

TEST_F(SimHostTest, MenuThatAXCancelLeavesOpenClosesOnEscape) {
    auto scene = loadScene(R"({"menus": {"cancelLeavesOpen": true}})");
    ASSERT_TRUE(scene) << scene.error().message;
    start(*scene);
    ASSERT_EQ(press("menubar/View"), AXError::success);
    EXPECT_EQ(logic().snapshot().menus.openMenu, "View");
    // The action's result is the same whether or not the menu closes, so only the model's open
    // menu tells the two cases apart.
    EXPECT_EQ(press("menubar/View", "AXCancel"), AXError::success);
    EXPECT_EQ(logic().snapshot().menus.openMenu, "View") << "AXCancel answered success and left the menu open";
    KeyboardEvent escape;
    escape.virtualKey = keycode::escape;
    logic().deliverEvent(escape);
    EXPECT_EQ(logic().snapshot().menus.openMenu, "");
    EXPECT_NE(dumpScene(logic().snapshot()).find("\"cancelLeavesOpen\": true"), std::string::npos);

    start(demoScene());
    ASSERT_EQ(press("menubar/View"), AXError::success);
    EXPECT_EQ(press("menubar/View", "AXCancel"), AXError::success);
    EXPECT_EQ(logic().snapshot().menus.openMenu, "") << "by default AXCancel closes the menu";
}

} // namespace
} // namespace simtest
