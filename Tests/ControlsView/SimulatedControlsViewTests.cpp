// The simulated View menu and Controls view on their own: the switcher and its scoped menu, the
// table's row shapes, presses on rows, the scene member loaded and dumped, and refused members.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ControlsView/ControlsViewFixture.hpp"
#include "SimulatedLogic/Scene.hpp"

namespace corvane::controlsviewtest {
namespace {

using nlohmann::json;

// Gives nothing both when the attribute has no value and when the value is not text, so a
// comparison with a string fails in either case.
std::optional<std::string> attribute(ControlsSim& sim, const std::string& key, const char* name) {
    auto v = sim.logic.ax.attributeValue(sim.el(key), name);
    return v ? v->string() : std::nullopt;
}

TEST(SimulatedControlsView, SwitcherMenuAndPick) {
    ControlsSim sim;
    const auto window = sim.openEditor(gain);
    EXPECT_EQ(attribute(sim, window + "/view", "AXDescription"), std::optional<std::string>("View"));
    EXPECT_EQ(attribute(sim, window + "/view", "AXTitle"), std::optional<std::string>("Editor"));
    // The menu's elements exist only while it is open. They are missing here, present after the
    // press and gone again after the pick.
    EXPECT_FALSE(sim.app().element(window + "/view/menu"));
    ASSERT_TRUE(sim.logic.ax.performAction(sim.el(window + "/view"), "AXPress"));
    EXPECT_EQ(attribute(sim, window + "/view/menu/controls", "AXTitle"), std::optional<std::string>("Controls"));
    // The pick does three things at once, checked in turn below: it closes the menu, shows the
    // table and changes the switcher's title from "Editor" to "Controls".
    ASSERT_TRUE(sim.logic.ax.performAction(sim.el(window + "/view/menu/controls"), "AXPick"));
    EXPECT_FALSE(sim.app().element(window + "/view/menu"));
    EXPECT_TRUE(sim.showsControls(gain));
    EXPECT_EQ(attribute(sim, window + "/view", "AXTitle"), std::optional<std::string>("Controls"));
    // The editor's own sliders give way to the table.
    EXPECT_FALSE(sim.app().element(window + "/parameter/0"));
}

TEST(SimulatedControlsView, RowShapesAndPresses) {
    ControlsSim sim;
    const auto window = sim.openEditor(compressor);
    // Sets the view directly in the model, so the row checks do not depend on the switcher and its
    // menu.
    sim.app().mutate([&](simlogic::Model& m) { m.mixer.controlsView.controls.insert({m.tracks[0].id, compressor}); });
    const std::string base = "mixer/strip/" + std::to_string(sim.trackId()) + "/controlsview/1/row/";
    // Threshold: a slider with a value indicator inside and a raw slider nested in a group.
    EXPECT_EQ(attribute(sim, base + "0/label", "AXValue"), std::optional<std::string>("Threshold"));
    // Counts direct children only. The indicator does not add to the three, because it is the one
    // child of the control at position 1.
    auto threshold = sim.logic.ax.children(sim.el(base + "0/cell"));
    ASSERT_EQ(threshold.size(), 3u);
    EXPECT_EQ(sim.keyOf(threshold[1]), base + "0/control");
    EXPECT_EQ(sim.logic.ax.children(threshold[1]).size(), 1u);
    // Limiter On: a checkbox that flips on a press and is stored as the row's value.
    EXPECT_EQ(sim.logic.ax.attributeValue(sim.el(base + "1/control"), "AXValue"), std::optional<AXValue>(AXValue(0)));
    ASSERT_TRUE(sim.logic.ax.performAction(sim.el(base + "1/control"), "AXPress"));
    EXPECT_EQ(sim.logic.ax.attributeValue(sim.el(base + "1/control"), "AXValue"), std::optional<AXValue>(AXValue(1)));
    // Reads the state back from the dump, which shows that the press changed the model and not
    // just the element's value.
    auto state = json::parse(sim.app().dumpState());
    EXPECT_EQ(state["mixer"]["controlsView"]["inserts"][0]["values"]["Limiter On"], 1.0);
    EXPECT_EQ(state["mixer"]["controlsView"]["inserts"][0]["view"], "controls");
}

TEST(SimulatedControlsView, SceneMemberLoadsDumpsAndRefusesUnknowns) {
    // The scene names two faults and leaves the others out, so the comparison below can also show
    // what the dump fills in.
    auto scene = json::parse(R"({
      "tracks": [{"name": "Vocal", "type": "audio"}],
      "mixer": {"strips": [{"track": "Vocal", "inserts": [{"name": "Compressor"}]}],
                "controlsView": {"inserts": [{"track": "Vocal", "insert": 0, "view": "controls",
                                              "values": {"Limiter On": 1}}],
                                 "faults": {"menu": "doubled", "missingRows": ["Ratio"]}}}})");
    auto model = simlogic::loadScene(scene.dump());
    ASSERT_TRUE(model.has_value()) << model.error().message;
    const auto& cv = model->mixer.controlsView;
    // One insert with the view "controls" gives one entry in the set of inserts that show the
    // table.
    EXPECT_EQ(cv.controls.size(), 1u);
    EXPECT_EQ(cv.faults.menu, simlogic::ControlsViewFaults::Menu::doubled);
    // The dump writes out every fault listed here, including those the scene left at their
    // defaults, such as one switcher and no delay. A fault added to the dump has to be added to
    // this text as well. The 1 and 1.0 of "Limiter On" make no difference, as the JSON library
    // compares integers and floats by value.
    auto dumped = json::parse(simlogic::dumpScene(*model));
    EXPECT_EQ(dumped["mixer"]["controlsView"], json::parse(R"({"inserts": [{"track": "Vocal", "insert": 0,
                                                      "view": "controls", "values": {"Limiter On": 1.0}}],
                                                      "faults": {"switchers": 1, "foreignSwitcher": false,
                                                      "menu": "doubled", "itemsDisabled": false, "switchLate": 0.0,
                                                      "switchNever": false, "twoTables": false,
                                                      "missingRows": ["Ratio"], "duplicateRows": [],
                                                      "pressIgnored": false, "readMixed": false, "movingRows": []}})"));
    // Four ways to be refused: an unknown key beside the inserts, an unknown fault name, a track
    // the scene does not have, and a switcher count of 3.
    for (const char* bad : {R"({"inserts": [], "colour": 1})", R"({"faults": {"menus": "absent"}})",
                            R"({"inserts": [{"track": "Nobody", "insert": 0}]})", R"({"faults": {"switchers": 3}})"}) {
        // Each bad member goes into a fresh copy of the scene that loaded above, so the refusal
        // can come only from that member.
        auto s = scene;
        s["mixer"]["controlsView"] = json::parse(bad);
        EXPECT_FALSE(simlogic::loadScene(s.dump()).has_value()) << bad;
    }
}

} // namespace
} // namespace corvane::controlsviewtest
