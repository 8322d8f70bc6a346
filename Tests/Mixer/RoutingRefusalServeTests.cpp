// What a client meets when the verified routing pop-up refuses, served with the full tool set
// against the simulated Logic Pro: a checked entry the pop-up cannot prove (an unreadable or foreign
// mark, a slot label that changes as the pop-up opens, a current output the menu does not offer)
// refuses as an unreadable check, not as a stale reference; a running transport, a blocking dialog
// and an empty send slot refuse before anything is pressed; and a send write says in the server's
// log which source fact or focus proof failed.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

namespace corvane::test::routingrefusals {
namespace {

namespace fs = std::filesystem;

class RefusalServe : public SceneServe {
  public:
    RefusalServe(const fs::path& home, const json& scene) : SceneServe(home, scene), home_(home) {}

    // The reference a census gave the strip of `track`; the census navigates (retaining the pairs a
    // send write needs) but reads no routing, so it opens no pop-up of its own.
    std::string reference(const std::string& track) {
        auto census = tool("logic_project", "inspect_session",
                           {{"allow_ui_navigation", true}, {"domains", {"tracks", "strips", "associations"}}});
        EXPECT_FALSE(census.isError) << census.text;
        for (const auto& row : census.body.value("strips", json::object()).value("rows", json::array()))
            if (row.value("name", "") == track && row.contains("mixer_strip_ref"))
                return row["mixer_strip_ref"].get<std::string>();
        ADD_FAILURE() << "no reference for " << track << ": " << census.text;
        return "";
    }
    // What the server logged; complete once the session has finished.
    std::string log() const { return slurp(home_ / "stderr.log"); }

  private:
    fs::path home_;
};

// Src on Stereo Output with one send to Bus 2, Aux A reading Bus 2, Lead on Bus 3 (which no strip
// reads), in a saved project with a labelled Mixer on show; `popups` is the routing pop-up member.
json refusalScene(const fs::path& home, const json& popups = json::object()) {
    const fs::path data = home / "Song.logicx" / "Alternatives" / "000";
    fs::create_directories(data);
    std::ofstream(data / "MetaData.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                           << "<key>NumberOfTracks</key><integer>3</integer>\n</dict>\n</plist>\n";
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks",
             {{{"name", "Src"}, {"type", "audio"}, {"selected", true}},
              {{"name", "Aux A"}, {"type", "aux"}},
              {{"name", "Lead"}, {"type", "audio"}}}},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}, {"mode", "all"}}},
              {"strips",
               {{{"track", "Src"},
                 {"output", "Stereo Output"},
                 {"sends", {{{"destination", "Bus 2"}, {"level", 90}, {"levelText", "-3.0 dB"}}}}},
                {{"track", "Aux A"}, {"input", "Bus 2"}},
                {{"track", "Lead"}, {"output", "Bus 3"}}}},
              {"navigation", {{"focus", "strip:Src"}}},
              {"routingPopups", popups}}}};
}

std::string dumpedOutput(const json& state, const std::string& track) {
    for (const auto& strip : state.value("mixer", json::object()).value("strips", json::array()))
        if (strip.value("track", "") == track) return strip.value("output", "");
    return "<no " + track + ">";
}

const char* const kUnprovable = "The checked output was unreadable, contradictory, or lost its original source/menu "
                                "custody; no destination was selected.";

TEST(RoutingRefusalServed, EachRefusalAnswersItsOwnCodeAndText) {
    struct Case {
        const char* name;
        std::function<void(json&)> scene; // applied to the refusal scene
        std::string track;
        std::string command;
        json params; // target_ref added
        const char* error;
        const char* hint;
        bool pressed;           // the pop-up was opened, then put back
        const char* leadOutput; // Lead's output in the dump: nothing selected
    };
    auto faults = [](json list) { return [list](json& scene) { scene["mixer"]["routingPopups"]["faults"] = list; }; };
    const std::vector<Case> cases = {
        {"an unreadable mark (-25204)", faults({{{"kind", "mark_unreadable"}, {"title", "Bus 3"}, {"status", -25204}}}),
         "Lead", "get_output_verified", json::object(), "readback_unavailable", kUnprovable, true, "Bus 3"},
        {"a foreign mark", faults({{{"kind", "foreign_mark"}, {"title", "Bus 3"}}}), "Lead", "get_output_verified",
         json::object(), "readback_unavailable", kUnprovable, true, "Bus 3"},
        // Logic Pro draws the label in capitals once the menu is open, and keeps it so: the pop-up is
        // not the pressed slot's once acquired.
        {"the slot's label changing as the pop-up opens", faults({{{"kind", "label_case_on_open"}}}), "Lead",
         "get_output_verified", json::object(), "readback_unavailable",
         "The acquired popup lost original source custody; no unowned cleanup was attempted.", true, "BUS 3"},
        {"the current output not offered by the menu",
         [](json& scene) { scene["mixer"]["routingPopups"]["buses"] = 2; }, "Lead", "get_output_verified",
         json::object(), "readback_unavailable", kUnprovable, true, "Bus 3"},
        {"the transport playing", [](json& scene) { scene["transport"] = {{"playing", true}}; }, "Lead",
         "get_output_verified", json::object(), "unsupported_state", "Output-menu acquisition requires stopped transport.",
         false, "Bus 3"},
        {"a blocking dialog",
         [](json& scene) {
             scene["dialogs"] = {{{"title", "Alert"}, {"blocking", true}, {"buttons", {"OK"}}, {"default", "OK"}}};
         },
         "Lead", "get_output_verified", json::object(), "readback_unavailable",
         "Cannot acquire an output menu while focus or modal state is unsafe or unreadable.", false, "Bus 3"},
        {"an empty send slot", [](json&) {}, "Aux A", "get_send_destination_verified", {{"ordinal", 1}},
         "readback_unavailable",
         "The requested ordinal has no uniquely qualified assigned-send list control; nothing was pressed.", false,
         "Bus 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        json scene = refusalScene(home.path());
        c.scene(scene);
        RefusalServe serve(home.path(), scene);
        ASSERT_TRUE(serve.initialized());
        json params = c.params;
        params["target_ref"] = serve.reference(c.track);
        auto answer = serve.tool("logic_mixer", c.command, params);
        json body = answer.body; // a copy: a member left out reads as null
        EXPECT_TRUE(answer.isError) << answer.text;
        EXPECT_EQ(body["state"], "C") << answer.text;
        EXPECT_EQ(body["error"], c.error) << answer.text;
        EXPECT_EQ(body["hint"], c.hint) << answer.text;
        EXPECT_EQ(body["write_attempted"], false) << answer.text;
        EXPECT_EQ(body["navigation_attempted"], c.pressed) << answer.text;
        EXPECT_EQ(body["popup_menu_state"], c.pressed ? "closed" : "not_opened") << answer.text;
        EXPECT_FALSE(body.contains("current_output") || body.contains("current_destination")) << answer.text;
        EXPECT_EQ(dumpedOutput(serve.finish(), "Lead"), c.leadOutput) << "nothing selected";
    }
}

// A send write logs the source fact or the focus proof that failed, as a labelled slot's write does:
// an alert that Logic Pro puts up as the send's pop-up opens fails the modal state at the deciding
// pop-up; the keyboard focus landing in the strip's name editor after the leaf press fails the focus
// proof of what follows the press.
TEST(RoutingRefusalServed, ASendWriteLogsTheFactThatFailed) {
    struct Case {
        const char* name;
        const char* fault;
        std::string command;
        json params; // target_ref added
        const char* state;  // refused before the leaf (C), or pressed and not proven (B)
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"an alert as the pop-up opens", "dialog_on_open", "set_send_mode_verified",
         {{"ordinal", 1}, {"mode", "pre_fader"}, {"expected_current", "post_fader"}}, "C",
         "Routing source facts refused: modal state"},
        {"the focus in the name editor after the pick", "focus_after_pick", "set_send_output_verified",
         {{"ordinal", 1},
          {"destination", {{"kind", "stereo_output"}}},
          {"expected_current", {{"kind", "bus"}, {"number", 2}}},
          {"replace_existing", true}},
         "B", "Routing focus refused: keyboard observation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        RefusalServe serve(home.path(), refusalScene(home.path(), {{"faults", {{{"kind", c.fault}}}}}));
        ASSERT_TRUE(serve.initialized());
        json params = c.params;
        params["target_ref"] = serve.reference("Src");
        auto answer = serve.tool("logic_mixer", c.command, params);
        EXPECT_EQ(answer.body.value("state", ""), c.state) << answer.text;
        serve.finish();
        EXPECT_NE(serve.log().find(c.logged), std::string::npos) << serve.log();
    }
}

} // namespace
} // namespace corvane::test::routingrefusals
