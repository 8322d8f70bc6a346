// The verified send bypass write served with the full tool set against the simulated Logic Pro, by the
// strip reference a navigating inspect_session issued: one press and an independent read-back, or a
// refusal that presses nothing; and a Logic Pro whose check box ignores the press, answers an error
// while toggling, or offers no press at all. The dumped scene counts the presses the box received.
// Every send command takes the census ordinal only as a JSON integer.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

namespace corvane::test::bypassserve {
namespace {

namespace fs = std::filesystem;

using BypassServe = SceneServe;

// Src (selected, keyboard focus on its strip) sends to Bus 2 through a check box showing `bypassed`
// and failing as `fault` says ("" for none); Aux A reads Bus 2; the project is saved with both tracks.
json bypassScene(const fs::path& home, bool bypassed, const std::string& fault) {
    const fs::path data = home / "Song.logicx" / "Alternatives" / "000";
    fs::create_directories(data);
    std::ofstream(data / "MetaData.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                           << "<key>NumberOfTracks</key><integer>2</integer>\n</dict>\n</plist>\n";
    json send = {{"destination", "Bus 2"}, {"level", 90}, {"levelText", "-3.0 dB"}, {"bypassed", bypassed}};
    if (!fault.empty()) send["bypassFault"] = fault;
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks", {{{"name", "Src"}, {"type", "audio"}, {"selected", true}}, {{"name", "Aux A"}, {"type", "aux"}}}},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}, {"mode", "all"}}},
              {"strips", {{{"track", "Src"}, {"output", "Stereo Output"}, {"sends", {send}}}, {{"track", "Aux A"}, {"input", "Bus 2"}}}},
              {"navigation", {{"focus", "strip:Src"}}}}}};
}

std::string bypassStripReference(const json& report) {
    for (const auto& row : report.value("strips", json::object()).value("rows", json::array()))
        if (row.value("name", "") == "Src" && row.contains("mixer_strip_ref")) return row["mixer_strip_ref"].get<std::string>();
    return "";
}

// Src's send as the application holds it at the end.
json dumpedBypassSend(const json& state) {
    for (const auto& strip : state["mixer"]["strips"])
        if (strip.value("track", "") == "Src" && strip.contains("sends") && !strip["sends"].empty()) return strip["sends"][0];
    return json();
}

TEST(SendBypassServed, OnePressAtMostAndTheReadBackDecides) {
    struct Case {
        const char* name;
        bool bypassed;       // the send as the scene starts
        std::string fault;   // the check box's fault
        bool playing;        // Logic Pro plays from before the request
        bool desired, expected;
        std::string state;   // "A", "B" or "C"
        std::string code;    // State B's reason or State C's error
        int presses;         // presses the check box received
        bool shownAfter;     // the send's bypass in the dumped scene
    };
    const std::vector<Case> cases = {
        {"off to on", false, "", false, true, false, "A", "", 1, true},
        {"on to off", true, "", false, false, true, "A", "", 1, false},
        {"a disagreeing expected_current", false, "", false, true, true, "C", "stale_snapshot", 0, false},
        {"already in the wanted state", true, "", false, true, true, "A", "", 0, true},
        {"a check box offering no AXPress", false, "no_press", false, true, false, "C", "stale_snapshot", 0, false},
        {"the press ignored", false, "press_ignored", false, true, false, "B", "readback_mismatch", 1, false},
        {"an error answered while the box toggles", false, "press_error_toggles", false, true, false, "A", "", 1, true},
        // The send's own pop-up is never opened while Logic Pro plays, so no snapshot is taken at all.
        {"playing", false, "", true, true, false, "C", "readback_unavailable", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        BypassServe serve(home.path(), bypassScene(home.path(), c.bypassed, c.fault));
        ASSERT_TRUE(serve.settled());
        auto census = serve.tool("logic_project", "inspect_session", {{"allow_ui_navigation", true}});
        ASSERT_FALSE(census.isError) << census.text;
        const auto src = bypassStripReference(census.body);
        ASSERT_EQ(src.rfind("mix_", 0), 0u) << census.text;
        if (c.playing) {
            auto play = serve.transport("play");
            ASSERT_TRUE(play && !play->isError) << (play ? play->text : "(no answer)");
        }
        // A census reads an occupied send as its slot button followed by the occupied slot.
        auto answer = serve.tool("logic_mixer", "set_send_bypass_verified",
                                 {{"target_ref", src}, {"ordinal", 1}, {"bypassed", c.desired}, {"expected_current", c.expected}});
        json body = answer.body; // a copy: a member a faulty answer left out reads as null
        EXPECT_EQ(body["state"], c.state) << answer.text;
        EXPECT_EQ(answer.isError, c.state == "C") << answer.text;
        EXPECT_EQ(body["operation"], "mixer.set_send_bypass_verified") << answer.text;
        EXPECT_EQ(body["write_attempted"], c.presses == 1) << answer.text;
        if (c.state == "C") {
            EXPECT_EQ(body["error"], c.code) << answer.text;
        } else {
            EXPECT_EQ(body["before"], c.bypassed) << answer.text;
            EXPECT_EQ(body["checked_destination"], json({{"kind", "bus"}, {"number", 2}})) << answer.text;
            EXPECT_FALSE(body["protected_nonrouting_titles"].empty()) << answer.text;
        }
        if (c.state == "A") {
            EXPECT_EQ(body["changed"], c.presses == 1) << answer.text;
            EXPECT_EQ(body["bypassed"], c.desired) << answer.text;
            EXPECT_EQ(body["verify_source"], "ax_owned_send_checkbox") << answer.text;
        }
        if (c.state == "B") {
            EXPECT_EQ(body["reason"], c.code) << answer.text;
            EXPECT_EQ(body["bypassed"], c.bypassed) << "the read-back shows the old state: " << answer.text;
        }
        if (c.fault == "press_error_toggles") {
            EXPECT_EQ(body["press_succeeded"], false) << answer.text;
            EXPECT_EQ(body["press_error"], "ax_-25204") << answer.text;
            EXPECT_EQ(body["press_status"], -25204) << answer.text;
        } else if (c.presses == 1) {
            EXPECT_EQ(body["press_succeeded"], true) << answer.text;
            EXPECT_EQ(body["press_status"], 0) << answer.text;
        } else {
            EXPECT_FALSE(body.contains("press_succeeded")) << answer.text;
        }
        const json send = dumpedBypassSend(serve.finish());
        EXPECT_EQ(send.value("bypassPresses", 0), c.presses) << send.dump();
        EXPECT_EQ(send.value("bypassed", !c.shownAfter), c.shownAfter) << send.dump();
    }
}

// The send commands take the census ordinal only as a JSON integer: a text (even a clean "1") or a
// number with a fraction part is refused by the tool itself, before anything is resolved, read or
// pressed, although the tool could rewrite each into the channel's clean form. The census's own
// integer is answered, so the reference and the send are fine.
TEST(SendBypassServed, TheSendCommandsTakeTheOrdinalOnlyAsAnInteger) {
    const std::string level = "An exact physical Mixer target_ref, occupied census ordinal and qualified text levels "
                              "(-95, -6, -\u221e, optionally .0) are required";
    const std::string bypass = "An exact physical Mixer target_ref and occupied source-census ordinal are required";
    const std::string mode = "set_send_mode_verified requires an exact physical Mixer target_ref, source-census ordinal "
                             "and explicit post_pan/post_fader/pre_fader mode and expected_current";
    const std::string output = "set_send_output_verified requires an exact physical Mixer target_ref and source-census "
                               "ordinal: occupied physical/stereo/existing-bus replacement requires "
                               "replace_existing:true; fresh sole-empty Stereo creation requires "
                               "expected_current:no_send and replace_existing:false";
    const std::string destination = "get_send_destination_verified requires a nonnegative integer ordinal from send_slots";
    struct Command {
        const char* name;
        json params; // beside target_ref and ordinal
        std::string hint;
    };
    const std::vector<Command> commands = {
        {"set_send_level_verified", {{"level_db", "-95"}, {"expected_current", "-6"}}, level},
        {"get_send_bypass_verified", json::object(), bypass},
        {"set_send_bypass_verified", {{"bypassed", true}, {"expected_current", false}}, bypass},
        {"set_send_mode_verified", {{"mode", "pre_fader"}, {"expected_current", "post_fader"}}, mode},
        {"set_send_output_verified",
         {{"destination", {{"kind", "bus"}, {"number", 3}}}, {"expected_current", {{"kind", "bus"}, {"number", 2}}},
          {"replace_existing", true}},
         output},
        {"get_send_destination_verified", json::object(), destination},
    };
    corvane::testing::TempDirectory home;
    BypassServe serve(home.path(), bypassScene(home.path(), false, ""));
    ASSERT_TRUE(serve.initialized());
    auto census = serve.tool("logic_project", "inspect_session", {{"allow_ui_navigation", true}});
    ASSERT_FALSE(census.isError) << census.text;
    const auto src = bypassStripReference(census.body);
    ASSERT_EQ(src.rfind("mix_", 0), 0u) << census.text;
    for (const auto& command : commands) {
        for (const json& ordinal : {json(" 1"), json("1"), json(1.0), json(2.0), json("+1")}) {
            SCOPED_TRACE(std::string(command.name) + " ordinal " + ordinal.dump());
            json params = command.params;
            params["target_ref"] = src;
            params["ordinal"] = ordinal;
            auto answer = serve.tool("logic_mixer", command.name, params);
            json body = answer.body;
            EXPECT_TRUE(answer.isError) << answer.text;
            EXPECT_EQ(body["state"], "C") << answer.text;
            EXPECT_EQ(body["error"], "invalid_params") << answer.text;
            EXPECT_EQ(body["hint"], command.hint) << answer.text;
            EXPECT_NE(body["write_attempted"], true) << answer.text;
        }
    }
    // The census's integer ordinal reads the send.
    auto read = serve.tool("logic_mixer", "get_send_bypass_verified", {{"target_ref", src}, {"ordinal", 1}});
    EXPECT_EQ(read.body["state"], "A") << read.text;
    EXPECT_EQ(read.body["bypassed"], false) << read.text;
    const json send = dumpedBypassSend(serve.finish());
    EXPECT_EQ(send.value("bypassPresses", 0), 0) << send.dump();
    EXPECT_EQ(send.value("bypassed", true), false) << send.dump();
    EXPECT_EQ(send.value("destination", ""), "Bus 2") << send.dump();
}

} // namespace
} // namespace corvane::test::bypassserve
