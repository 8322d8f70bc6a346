// The verified send bypass write served with the full tool set against the simulated Logic Pro, by the
// strip reference a navigating inspect_session issued: one press and an independent read-back, or a
// refusal that presses nothing; and a Logic Pro whose check box ignores the press, answers an error
// while toggling, or offers no press at all. The dumped scene counts the presses the box received.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

namespace corvane::test::bypassserve {
namespace {

namespace fs = std::filesystem;

class BypassServe : public Serve {
  public:
    BypassServe(const fs::path& home, const json& scene) : Serve(home, {}, writeScene(home, scene), runtimeDirectory(home)) {}

    Answer tool(const std::string& tool, const std::string& command, const json& params = json::object()) {
        auto answer = call(tool, command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }

  private:
    static fs::path writeScene(const fs::path& home, const json& scene) {
        const fs::path path = home / "scene.json";
        std::ofstream(path) << scene.dump();
        return path;
    }
    static std::vector<std::string> runtimeDirectory(const fs::path& home) {
        auto run = home / "run";
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        return {"XDG_RUNTIME_DIR=" + run.string()};
    }
};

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

} // namespace
} // namespace corvane::test::bypassserve
