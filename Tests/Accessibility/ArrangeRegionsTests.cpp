// Arrange regions against the simulated Logic Pro: the listing and how much of the arrangement it
// covers, the bar patterns of the interface languages, selecting the last region and moving the
// selected region to the playhead, each proven (or not) by read-back.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Regions/ArrangeRegions.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

using namespace corvane;
using json = nlohmann::json;
using Ch = AccessibilityChannel;

namespace {

json parsed(const ChannelResult& r) {
    auto j = json::parse(r.text, nullptr, false);
    return j.is_discarded() ? json(r.text) : j;
}

// Bass, Keys and Drums; a region on each (Beat without the bar form) and one automation point.
json baseScene() {
    return json::parse(R"({
      "tracks": [{"name": "Bass", "type": "audio"}, {"name": "Keys", "type": "software_instrument"},
                 {"name": "Drums", "type": "drummer"}],
      "regions": {"items": [{"track": "Bass", "name": "Bass Riff", "kind": "audio", "start": 1, "end": 5},
                            {"track": "Keys", "name": "Chords", "kind": "midi", "start": 5, "end": 9},
                            {"track": "Drums", "name": "Beat", "kind": "drummer", "start": 3, "end": 7, "barForm": false}],
                  "nonRegionItems": 1}
    })");
}

struct RegionRig {
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::shared_ptr<AXLogicProElements::Runtime> runtime;
    std::vector<std::string> scripts;

    explicit RegionRig(const json& scene) {
        auto model = simlogic::loadScene(scene.dump());
        if (!model) throw std::runtime_error(model.error().message);
        simlogic::SimulatedLogicOptions options;
        options.translator = AXLocalePolicy::labelTranslator();
        host = std::make_shared<simlogic::SimulatedHost>(std::move(*model), options);
        auto runner = ChannelsLive::processRunner(host->scriptInterpreter(), host->workspace());
        auto logic = host->logic();
        runtime = std::make_shared<AXLogicProElements::Runtime>(AXLogicProElements::Runtime::make(
            [logic]() -> std::optional<std::int32_t> { return logic->pid(); },
            AXHelpers::Runtime::live(host->accessibility()),
            [runner](const std::string& script, double limit) {
                return AppleScriptChannel::runOsascript(runner, script, limit);
            }));
    }
    json regions() { return parsed(Ch::getRegions(*runtime)); }
    Ch::RegionScriptRunner runner() {
        return [this](const std::string& script) {
            scripts.push_back(script);
            return runtime->executeAppleScriptWithTimeout(script, 5.0);
        };
    }
    json move() { return parsed(Ch::moveSelectedRegionToPlayhead(*runtime, runner(), [] {})); }
    json selectLast() { return parsed(Ch::selectLastRegion(*runtime, {}, {}, [] {})); }
    const simlogic::Region& region(const std::string& name) {
        static simlogic::Region none;
        snapshot = host->logic()->snapshot();
        for (const auto& r : snapshot.regions.items)
            if (r.name == name) return r;
        return none;
    }
    simlogic::Model snapshot;
};

json withRegions(json scene, const json& items) {
    scene["regions"]["items"] = items;
    return scene;
}

TEST(ArrangeRegionListing, CompleteArrangementListsEveryRegion) {
    RegionRig rig(baseScene());
    auto answer = rig.regions();
    EXPECT_EQ(answer["complete"], true) << answer;
    EXPECT_EQ(answer["scope"], "whole_arrangement");
    EXPECT_FALSE(answer.contains("reason"));
    EXPECT_EQ(answer["returned_count"], 3);
    EXPECT_EQ(answer["_debug"], json({{"layoutItems", 4}, {"nonRegion", 1}, {"track_headers", 3},
                                      {"track_headers_in_viewport", 3}}));
    struct Expected {
        std::string name, kind;
        int track, start, end;
    } expected[] = {{"Bass Riff", "audio", 0, 1, 5}, {"Chords", "midi", 1, 5, 9}, {"Beat", "drummer", 2, -1, -1}};
    ASSERT_EQ(answer["regions"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& r = answer["regions"][i];
        EXPECT_EQ(r["name"], expected[i].name);
        EXPECT_EQ(r["kind"], expected[i].kind);
        EXPECT_EQ(r["trackIndex"], expected[i].track) << r;
        EXPECT_EQ(r["startBar"], expected[i].start) << r;
        EXPECT_EQ(r["endBar"], expected[i].end) << r;
        EXPECT_TRUE(r["rawHelp"].is_string());
    }
}

TEST(ArrangeRegionListing, ViewportLimitedReadsSayWhatTheyCover) {
    struct Case {
        std::string what;
        json scene;
        std::size_t listed;
        int headersInView;
    };
    json manyTracks = baseScene();
    for (int i = 0; i < 15; ++i) manyTracks["tracks"].push_back({{"name", "Extra " + std::to_string(i)}, {"type", "audio"}});
    json stacked = baseScene();
    stacked["tracks"].push_back({{"name", "Strings"}, {"type", "stack"}});
    stacked["tracks"].push_back({{"name", "Violins"}, {"type", "audio"}, {"stack", "Strings"}});
    json farRight = withRegions(baseScene(), json::parse(R"([
        {"track": "Bass", "name": "Early", "kind": "audio", "start": 1, "end": 5},
        {"track": "Keys", "name": "Coda", "kind": "midi", "start": 40, "end": 44}])"));
    json noTracks = json::parse(R"({"tracks": []})");
    const Case cases[] = {
        {"track headers scrolled out of the window", manyTracks, 3, 16},
        {"a collapsed track stack", stacked, 3, 4},
        {"a region beyond the window's right edge", farRight, 1, 3},
        {"no track headers at all", noTracks, 0, 0},
    };
    for (const auto& c : cases) {
        RegionRig rig(c.scene);
        auto answer = rig.regions();
        EXPECT_EQ(answer["complete"], false) << c.what << answer;
        EXPECT_EQ(answer["scope"], "visible_arrange_area") << c.what;
        EXPECT_EQ(answer["reason"], "logic_ax_viewport_only") << c.what;
        EXPECT_EQ(answer["returned_count"], c.listed) << c.what;
        EXPECT_EQ(answer["_debug"]["track_headers_in_viewport"], c.headersInView) << c.what << answer;
    }
}

TEST(ArrangeRegionListing, FailuresAreTheirOwnTexts) {
    json closed = baseScene();
    closed["project"] = {{"name", "Demo"}};
    RegionRig rig(closed);
    rig.host->logic()->mutate([](simlogic::Model& m) { m.project.open = false; });
    auto answer = Ch::getRegions(*rig.runtime);
    EXPECT_FALSE(answer.isSuccess());
    EXPECT_EQ(answer.text, "Cannot locate Logic Pro main window");
}

TEST(ArrangeRegionListing, InterfaceLanguagesKeepTheirBars) {
    for (const char* locale : {"de", "ko"}) {
        json scene = baseScene();
        scene["application"] = {{"locale", locale}};
        RegionRig rig(scene);
        auto answer = rig.regions();
        ASSERT_TRUE(answer.is_object()) << locale << answer;
        EXPECT_EQ(answer["complete"], true) << locale << answer;
        ASSERT_EQ(answer["regions"].size(), 3u) << locale << answer;
        EXPECT_EQ(answer["regions"][1]["startBar"], 5) << locale << answer["regions"][1];
        EXPECT_EQ(answer["regions"][1]["endBar"], 9) << locale;
    }
}

TEST(RegionBars, PatternsOfTheLabelTable) {
    struct Case {
        std::string help;
        std::pair<std::int64_t, std::int64_t> bars;
    } cases[] = {
        {"MIDI Region. Region starts at 5 1 1 1 and ends at 9 1 1 1", {5, 9}},
        {"region STARTS at bar 12 and\nends at bar 16", {12, 16}},
        {"Audio Region. Region beginnt bei 3 1 1 1 und endet bei 7 1 1 1", {3, 7}},
        {"리전은 2 1 1 1에서 시작하여 4 1 1 1에서 끝납니다.", {2, 4}},
        {"MIDI Region", {-1, -1}},
        {"Region starts at x and ends at y", {-1, -1}},
        {"", {-1, -1}},
    };
    for (const auto& c : cases) EXPECT_EQ(Ch::parseRegionBars(c.help), c.bars) << c.help;
}

TEST(RegionBars, LandmarksShowTheirScalars) {
    EXPECT_EQ(Ch::describeLandmark("Tracks"), "'Tracks'(6=U+0054,U+0072,U+0061,U+0063,U+006B,U+0073)");
    EXPECT_EQ(Ch::describeLandmark("a\u00a0"), "'a\u00a0'(2=U+0061,U+00A0)");
    EXPECT_EQ(Ch::unicodeScalarCodes("\U0001F3B5"), std::vector<std::string>{"U+1F3B5"});
}

TEST(RegionSelectLast, SelectsTheLastRegionAndProvesIt) {
    RegionRig rig(withRegions(baseScene(), json::parse(R"([
        {"track": "Bass", "name": "A", "kind": "audio", "start": 5, "end": 9, "selected": true},
        {"track": "Keys", "name": "B", "kind": "midi", "start": 5, "end": 9},
        {"track": "Drums", "name": "C", "kind": "drummer", "start": 1, "end": 3}])")));
    auto answer = rig.selectLast();
    EXPECT_EQ(answer["state"], "A") << answer;
    EXPECT_EQ(answer["expected_name"], "B"); // same start bar: the higher track index is last
    EXPECT_EQ(answer["selected_count"], 1);
    EXPECT_EQ(answer["scope"], "whole_arrangement");
    EXPECT_TRUE(rig.region("B").selected);
    EXPECT_FALSE(rig.region("A").selected);
}

TEST(RegionSelectLast, WritesThatDoNotLandAreNotVerified) {
    struct Case {
        std::string what;
        json faults;
        std::string writeFault; // "ignore" or "refuse" the target's AXSelected write
        bool ignoreDeselect;
        std::string state, reason;
    } cases[] = {
        {"write ignored", json::object(), "ignore", false, "B", "readback_mismatch"},
        {"write refused", json::object(), "refuse", false, "C", ""},
        {"write reports failure yet selects", {{"selectReportsFailure", true}}, "", false, "A", ""},
        {"Deselect All ignored", json::object(), "", true, "B", "noop_unobservable"},
    };
    for (const auto& c : cases) {
        json scene = withRegions(baseScene(), json::parse(R"([
            {"track": "Bass", "name": "A", "kind": "audio", "start": 1, "end": 3, "selected": true},
            {"track": "Keys", "name": "B", "kind": "midi", "start": 5, "end": 9}])"));
        scene["regions"]["faults"] = c.faults;
        RegionRig rig(scene);
        auto logic = rig.host->logic();
        const std::string target = "region/" + std::to_string(logic->snapshot().regions.items[1].id);
        if (c.writeFault == "ignore") logic->ignoreAction(target, "set:AXSelected");
        if (c.writeFault == "refuse") logic->refuseAction(target, "set:AXSelected", platform::AXError::cannotComplete);
        if (c.ignoreDeselect) logic->ignoreAction("menubar/Edit/menu/Deselect All", "AXPress");
        auto answer = rig.selectLast();
        EXPECT_EQ(answer.value("state", ""), c.state) << c.what << answer;
        if (!c.reason.empty()) {
            EXPECT_EQ(answer["reason"], c.reason) << c.what;
        }
        if (c.state == "C") {
            EXPECT_EQ(answer["error"], "ax_write_failed") << c.what;
        }
        if (c.ignoreDeselect) {
            EXPECT_EQ(answer["deselect_reported"], true) << c.what;
            EXPECT_FALSE(rig.region("B").selected) << c.what; // nothing written
        }
    }
}

TEST(RegionSelectLast, AToggleOntoAnEmptySelectionIsStillProven) {
    // With the selection emptied first, a toggling write selects the target and is verified.
    json scene = baseScene();
    scene["regions"]["faults"] = {{"selectToggles", true}};
    RegionRig rig(scene);
    auto answer = rig.selectLast();
    EXPECT_EQ(answer["state"], "A") << answer;
    EXPECT_EQ(answer["selected_name"], "Chords");
}

json moveScene(int playheadBar, const json& items) {
    json scene = withRegions(baseScene(), items);
    scene["transport"] = {{"position", std::to_string(playheadBar) + ".1.1.1"}};
    return scene;
}

TEST(RegionMoveToPlayhead, MovesTheSelectedRegionAndReadsItBack) {
    RegionRig rig(moveScene(9, json::parse(R"([{"track": "Keys", "name": "Chords", "kind": "midi", "start": 4, "end": 6,
                                                 "selected": true}])")));
    rig.host->setTestRecording(true);
    auto answer = rig.move();
    EXPECT_EQ(answer["state"], "A") << answer;
    EXPECT_EQ(answer["requested"], 9);
    EXPECT_EQ(answer["observed"], 9);
    EXPECT_EQ(answer["pre_start_bar"], 4);
    EXPECT_EQ(rig.region("Chords").startBar, 9);
    EXPECT_EQ(rig.region("Chords").endBar, 11);
    ASSERT_EQ(rig.scripts.size(), 1u);
    EXPECT_NE(rig.scripts[0].find("TO_PLAYHEAD_MENU_ITEM_NOT_FOUND"), std::string::npos);
}

TEST(RegionMoveToPlayhead, UnprovenMovesAreNotVerified) {
    struct Case {
        std::string what;
        int playhead;
        json items;
        bool ignored;
        std::string reason;
        std::string note;
        std::size_t scripts;
    } cases[] = {
        {"ignored command", 9, json::parse(R"([{"track": "Keys", "name": "R", "start": 4, "end": 6, "selected": true}])"),
         true, "readback_mismatch", "no position change", 1},
        {"already beside the playhead and not moved", 9,
         json::parse(R"([{"track": "Keys", "name": "R", "start": 10, "end": 12, "selected": true}])"), true,
         "readback_mismatch", "no position change", 1},
        {"nothing selected", 9, json::parse(R"([{"track": "Keys", "name": "R", "start": 4, "end": 6}])"), false,
         "readback_unavailable", "no selected region pre-state", 1},
        {"two selected", 9,
         json::parse(R"([{"track": "Keys", "name": "R", "start": 4, "end": 6, "selected": true},
                         {"track": "Bass", "name": "S", "kind": "audio", "start": 2, "end": 3, "selected": true}])"),
         false, "readback_unavailable", "", 0},
    };
    for (const auto& c : cases) {
        json scene = moveScene(c.playhead, c.items);
        if (c.ignored) scene["regions"]["faults"] = {{"moveIgnored", true}};
        RegionRig rig(scene);
        auto answer = rig.move();
        EXPECT_EQ(answer["state"], "B") << c.what << answer;
        EXPECT_EQ(answer["reason"], c.reason) << c.what;
        if (!c.note.empty()) {
            EXPECT_EQ(answer["note"], c.note) << c.what;
        }
        EXPECT_EQ(rig.scripts.size(), c.scripts) << c.what;
        if (c.scripts == 0) {
            EXPECT_EQ(answer["selected_names"], json({"S", "R"})) << c.what; // enumeration order
        }
    }
}

TEST(RegionMoveToPlayhead, MenuErrorsAreFailures) {
    RegionRig rig(moveScene(9, json::parse(R"([{"track": "Keys", "name": "R", "start": 4, "end": 6, "selected": true}])")));
    auto failed = [&](ChannelResult scripted) {
        return parsed(Ch::moveSelectedRegionToPlayhead(*rig.runtime, [&](const std::string&) { return scripted; }, [] {}));
    };
    auto menu = failed(ChannelResult::success(R"({"result":"MENU_ERROR: TO_PLAYHEAD_MENU_ITEM_NOT_FOUND"})"));
    EXPECT_EQ(menu["error"], "ax_write_failed");
    EXPECT_EQ(menu["hint"], "region.move_to_playhead menu click failed: MENU_ERROR: TO_PLAYHEAD_MENU_ITEM_NOT_FOUND");
    auto script = failed(ChannelResult::error("timed out"));
    EXPECT_EQ(script["hint"], "region.move_to_playhead failed: timed out");
    EXPECT_EQ(rig.region("R").startBar, 4);
}

TEST(RegionMoveToPlayhead, ScriptLinesAreExact) {
    auto script = Ch::moveToPlayheadScript("tell application id \"com.apple.logic10\" to activate", "process \"Logic Pro\"");
    std::vector<std::string> lines;
    std::stringstream in(script);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[0], "tell application id \"com.apple.logic10\" to activate");
    EXPECT_EQ(lines[1], "delay 0.1");
    EXPECT_EQ(lines[3], "    tell process \"Logic Pro\"");
    EXPECT_EQ(lines[5], "            set editBarName to missing value");
    EXPECT_EQ(lines.back(), "return \"OK\"");
    EXPECT_EQ(lines[lines.size() - 2], "end tell");
    EXPECT_NE(script.find("\n            click menu item toPlayheadItemName of menu 1 of menu item moveItemName of menu 1 "
                          "of menu bar item editBarName of menu bar 1\n"),
              std::string::npos);
    EXPECT_NE(script.back(), '\n');
}

} // namespace
