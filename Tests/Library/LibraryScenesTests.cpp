// The scene members of the plug-in preset windows, MIDI imports and the Tempo List: read and dumped
// in the same shape, unknown or mistyped members refused by name.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SimulatedLogic/Scene.hpp"

using namespace corvane;
using json = nlohmann::json;

TEST(LibraryScenes, MembersRoundTripAndMistakesAreNamed) {
    const json members = json::parse(R"({
      "pluginPresets": {"windows": [{"title": "Keys", "plugin": "Alchemy", "value": "Default Preset",
                                     "items": ["Init", "-", {"name": "Pads", "items": ["Warm"]}]}],
                        "menuOpen": false, "faults": {"ignoreShowMenu": true}},
      "midiImport": {"trackName": "Take", "trackType": "external_midi", "tempoAlert": true,
                     "regions": [{"track": "Take", "name": "Take", "startBar": 1, "endBar": 3, "kind": "midi"}],
                     "imported": ["/tmp/a.mid"], "faults": {"failAt": "panel", "preflight": "timeout"}},
      "tempoList": {"open": true, "events": [{"position": "1 1 1 1", "tempo": "120", "smpte": "01:00:00:00.00"}],
                    "faults": {"itemCount": "2", "addEventAfterCountReads": 2, "secondWindow": true, "extraCellRow": 0}}
    })");
    // The three members are laid over a dump of the demo scene, so the loader gets a complete
    // scene and a refusal can only come from them. Assigning root[k] replaces a member whole and
    // does not merge it.
    json root = json::parse(simlogic::dumpScene(simlogic::demoScene()));
    for (const auto& [k, v] : members.items()) root[k] = v;
    auto model = simlogic::loadScene(root.dump());
    ASSERT_TRUE(model) << model.error().message;
    auto dumped = json::parse(simlogic::dumpScene(*model));
    // Strict equality works both ways: a field lost in loading fails, and so does a default that
    // the dump adds, such as a fault left out of the input. The JSON above must therefore list
    // just what the dump writes.
    for (const auto& [k, v] : members.items()) EXPECT_EQ(dumped[k], v) << k;

    // A demo scene dumps none of them.
    auto plain = json::parse(simlogic::dumpScene(simlogic::demoScene()));
    for (const char* k : {"pluginPresets", "midiImport", "tempoList"}) EXPECT_FALSE(plain.contains(k)) << k;

    // Each entry pairs scene members with the full refusal text. In these braces a list of key and
    // value pairs becomes an object, and one more level makes an array: the events value is
    // [{"tempo": 120}], so its message names events[].tempo, without an index.
    const std::pair<json, std::string> mistakes[] = {
        {{{"tempoList", {{"opened", true}}}}, "scene tempoList.opened: unknown member \"opened\""},
        {{{"tempoList", {{"events", {{{"tempo", 120}}}}}}}, "scene tempoList.events[].tempo: wrong type"},
        {{{"midiImport", {{"faults", {{"failAt", "nowhere"}}}}}},
         "scene midiImport.faults.failAt: unknown stage \"nowhere\""},
        {{{"midiImport", {{"trackType", "piano"}}}}, "scene midiImport.trackType: unknown track type"},
        {{{"pluginPresets", {{"menuOpen", true}}}}, "scene pluginPresets.menuOpen: no window to open it in"},
        {{{"pluginPresets", {{"windows", {{{"items", {{{"name", "Pads"}}}}}}}}}},
         "scene pluginPresets.windows[].items[].items: a submenu needs items"},
    };
    // A fresh demo scene for each case keeps one mistake from hiding the next.
    for (const auto& [member, message] : mistakes) {
        json bad = json::parse(simlogic::dumpScene(simlogic::demoScene()));
        for (const auto& [k, v] : member.items()) bad[k] = v;
        auto refused = simlogic::loadScene(bad.dump());
        ASSERT_FALSE(refused) << member;
        EXPECT_EQ(refused.error().message, message);
    }
}
