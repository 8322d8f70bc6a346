// The tracks tool's entry and command switch: what each parameter check refuses before anything is
// routed, what it routes otherwise, and where the blocking-dialog gate applies.

#include "TrackTool/TrackToolFixture.hpp"

namespace corvane::tracktool {
namespace {

// Pins the published tool surface. The description is matched only at its start and end, so the
// command list in between may change freely, while the exact count of 20 mapped commands fails as
// soon as one is added or removed. A deliberate addition therefore means editing this test too.
TEST(TrackToolDefinition, NameDescriptionAndCommandSets) {
    const auto& definition = TrackDispatcher::toolDefinition();
    EXPECT_EQ(definition.name, "logic_tracks");
    EXPECT_TRUE(definition.description.starts_with("Track actions in Logic Pro. Commands: select, create_audio,"));
    EXPECT_TRUE(definition.description.ends_with("omit target_ref to use the explicit index path."));
    EXPECT_EQ((*definition.inputSchema)["properties"]["command"]["description"], "Track command to execute");
    EXPECT_EQ(TrackDispatcher::mappedCommands().size(), 20u);
    EXPECT_FALSE(TrackDispatcher::mappedCommands().contains("set_color"));
    EXPECT_EQ(TrackDispatcher::unmappedCommands(), (std::set<std::string>{"set_color"}));
}

// Runs the table against one fixture, so routed calls pile up from case to case. Each case is
// judged by how far calls() grew, not by its absolute size.
TEST_F(TrackToolTest, SelectParameterChecks) {
    setTracks({"Bass", "Synth Bass", "Drums", "Keys"});
    struct Case {
        json params;
        std::string hint;          // empty: routed
        std::string routedIndex;
    };
    // Shared by three different causes: a fraction, a word, and giving 'index' and 'track'
    // together. A negative integer has its own message because it parses correctly and fails only
    // on range.
    const std::string nonInteger = "select 'index' must be a non-negative integer (non-numeric or missing value rejected)";
    // Numbers and numeric strings both reach the channel as strings. An explicit index wins over a
    // name: index 1 with "Drums", which sits at 2, routes "1". Index 12 is routed although only
    // four tracks are cached, so this check does not compare the index with the track count.
    const std::vector<Case> cases = {
        {json{{"index", "3"}}, "", "3"},
        {json{{"track", 2}}, "", "2"},
        {json{{"index", 1}, {"name", "Drums"}}, "", "1"},
        {json{{"index", 12}}, "", "12"},
        {json{{"index", 2.5}}, nonInteger, ""},
        {json{{"index", "two"}}, nonInteger, ""},
        {json{{"index", 1}, {"track", 2}}, nonInteger, ""},
        {json{{"index", -1}}, "select 'index' must be \u2265 0 (got -1) \u2014 Logic doesn't have negative track indices", ""},
        {json::object(), "select requires 'index' or 'name' param", ""},
        {json{{"name", ""}}, "select requires 'index' or 'name' param", ""},
    };
    for (const auto& c : cases) {
        std::size_t before = calls().size();
        auto r = call("select", c.params);
        auto b = body(r);
        if (c.hint.empty()) {
            // ASSERT rather than EXPECT, because the lines below read calls().back(), which is
            // undefined on an empty container if the first case routes nothing.
            ASSERT_EQ(calls().size(), before + 1) << c.params;
            EXPECT_EQ(calls().back().first, "track.select");
            EXPECT_EQ(calls().back().second.at("index"), c.routedIndex) << c.params;
            EXPECT_FALSE(r.isError) << r.text;
        } else {
            EXPECT_EQ(calls().size(), before) << c.params;
            EXPECT_TRUE(r.isError);
            EXPECT_EQ(b["hint"], c.hint) << c.params;
            EXPECT_EQ(b["error"], "invalid_params");
            EXPECT_EQ(b["operation"], "track.select");
        }
    }
    // A "target_ref" holding null goes to the resolver, not to the name path.
    auto r = call("select", json{{"target_ref", nullptr}, {"name", "Drums"}});
    // "Drums" is a cached name, so treating the null reference as absent would have selected it
    // successfully. The error is what shows that the name was not used as a fallback.
    EXPECT_TRUE(r.isError);
    EXPECT_NE(body(r)["hint"], "select requires 'index' or 'name' param");
}

TEST_F(TrackToolTest, SelectByNameUsesTheCacheAndRefusesAmbiguity) {
    setTracks({"Bass", "Synth Bass", "Drums"});
    // Matching ignores case and accepts part of a name, so "bass" hits "Bass" at 0 and "Synth
    // Bass" at 1. Covering the whole of track 0's name earns it no priority.
    auto ambiguous = body(call("select", {{"name", "bass"}}));
    EXPECT_EQ(ambiguous["error"], "ambiguous_target_name");
    EXPECT_EQ(ambiguous["ambiguous_track_indices"], json::array({0, 1}));
    EXPECT_EQ(ambiguous["write_attempted"], false);
    auto missing = body(call("select", {{"name", "Horns"}}));
    EXPECT_EQ(missing["error"], "element_not_found");
    EXPECT_EQ(missing["requested_name"], "Horns");
    // Checked before the successful select, so that calls()[0] below can only be that select.
    EXPECT_TRUE(calls().empty());
    // "rum" occurs only inside "Drums", the third track, hence the routed index "2".
    auto one = call("select", {{"name", "rum"}});
    EXPECT_FALSE(one.isError);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].second.at("index"), "2");
}

TEST_F(TrackToolTest, UnknownAndNotExposedCommands) {
    // Command names are compared exactly: case and a leading space both count. The loop variable
    // is a std::string because the literals are plain character pointers, which could not be
    // joined with + in the expected hint.
    for (const std::string command : {"Select", " select", "ARM", "set_colour"}) {
        auto b = body(call(command));
        EXPECT_EQ(b["error"], "unhandled_registered_command") << command;
        auto hint = b["hint"].get<std::string>();
        EXPECT_TRUE(hint.starts_with("Unknown track command: " + command + ". Available: select, create_audio"));
        // The hint echoes the rejected command, but "set_colour" does not contain "set_color" (a
        // "u" comes before the "r"), so a match here could only come from the list of available
        // commands.
        EXPECT_EQ(hint.find("set_color"), std::string::npos);
        EXPECT_EQ(b["tool"], "logic_tracks");
    }
    auto color = body(call("set_color"));
    EXPECT_EQ(color["error"], "command_not_exposed");
    EXPECT_EQ(color["operation"], "track.set_color");
    EXPECT_EQ(color["not_exposed"], true);
    // The project reference is checked before the not-exposed refusal.
    auto stale = body(call("set_color", {{"project_ref", "prj_nothing"}}));
    EXPECT_NE(stale["error"], "command_not_exposed");
    EXPECT_TRUE(calls().empty());
}

TEST_F(TrackToolTest, LibraryCommandsRouteTheirParameters) {
    struct Case {
        std::string command;
        json params;
        std::string operation; // empty: refused
        // Compared as a whole map, so an extra parameter slipped into the routed call fails just
        // as a missing one does.
        ChannelParams routed;
        std::string hint;
    };
    const std::string delayHint = "scan_plugin_presets 'submenuOpenDelayMs' must be an integer in 0..5000";
    // An empty mode counts as absent and no "mode" key is forwarded, while "DISK" is lowercased
    // first. A path is forwarded as given, even when it is only blanks; leaving it out is what
    // gets refused. The delay defaults to 250 when absent, accepts both ends of 0..5000, and
    // treats null as a wrong type rather than as absent.
    const std::vector<Case> cases = {
        {"list_library", json::object(), "library.list", {}, ""},
        {"library", json::object(), "library.list", {}, ""},
        {"scan_library", {{"mode", "DISK"}}, "library.scan_all", {{"mode", "disk"}}, ""},
        {"scan_library", {{"mode", ""}}, "library.scan_all", {}, ""},
        {"scan_library", json::object(), "library.scan_all", {}, ""},
        {"scan_library", {{"mode", "cloud"}}, "", {}, "scan_library 'mode' must be one of: ax, disk, both"},
        {"resolve_path", {{"path", "  "}}, "library.resolve_path", {{"path", "  "}}, ""},
        {"resolve_path", {{"path", "../../etc"}}, "library.resolve_path", {{"path", "../../etc"}}, ""},
        {"resolve_path", json::object(), "", {}, "Missing 'path' parameter; resolve_path requires 'path' parameter"},
        {"scan_plugin_presets", json::object(), "plugin.scan_presets", {{"submenuOpenDelayMs", "250"}}, ""},
        {"scan_plugin_presets", {{"submenuOpenDelayMs", 0}}, "plugin.scan_presets", {{"submenuOpenDelayMs", "0"}}, ""},
        {"scan_plugin_presets", {{"submenuOpenDelayMs", 5000}}, "plugin.scan_presets", {{"submenuOpenDelayMs", "5000"}}, ""},
        {"scan_plugin_presets", {{"submenuOpenDelayMs", 5001}}, "", {}, delayHint},
        {"scan_plugin_presets", {{"submenuOpenDelayMs", -1}}, "", {}, delayHint},
        {"scan_plugin_presets", {{"submenuOpenDelayMs", "soon"}}, "", {}, delayHint},
        {"scan_plugin_presets", {{"submenuOpenDelayMs", nullptr}}, "", {}, delayHint},
    };
    for (const auto& c : cases) {
        std::size_t before = calls().size();
        auto r = call(c.command, c.params);
        if (c.operation.empty()) {
            EXPECT_EQ(calls().size(), before) << c.command << " " << c.params;
            EXPECT_EQ(body(r)["hint"], c.hint);
            EXPECT_TRUE(r.isError);
        } else {
            ASSERT_EQ(calls().size(), before + 1) << c.command << " " << c.params;
            EXPECT_EQ(calls().back().first, c.operation);
            EXPECT_EQ(calls().back().second, c.routed) << c.command << " " << c.params;
        }
    }
    // The four refused delays add nothing to this total, so parameters are checked before the
    // dialog question is asked. Changing the table's routed cases may change this number.
    EXPECT_EQ(dialogAsks, 5); // list_library, library, the disk scans are not gated, scan_plugin_presets x3
}

TEST_F(TrackToolTest, LibraryAnswerIsPassedThroughUnchanged) {
    // Two answers are queued for the same operation and used up in order: the first call gets the
    // success, the second the error.
    answer("library.list", ChannelResult::success(R"({"categories":["Bass"]})"));
    answer("library.list", ChannelResult::error("Library panel not found"));
    auto ok = call("list_library");
    // Compares raw text, not parsed JSON, so reformatting or wrapping the channel's answer would
    // fail. An error does get an envelope, with the channel's message as its hint.
    EXPECT_EQ(ok.text, R"({"categories":["Bass"]})");
    EXPECT_FALSE(ok.isError);
    auto failed = call("list_library");
    EXPECT_EQ(body(failed)["hint"], "Library panel not found");
    EXPECT_TRUE(failed.isError);
}

TEST_F(TrackToolTest, BlockingDialogGate) {
    setTracks({"Bass", "Drums"});
    dialog = true;
    struct Case {
        std::string command;
        json params;
        std::string refusedFor; // empty: routed
    };
    // For scan_library the mode decides: "ax" and "Both" are refused while "disk" is routed,
    // though all three belong to library.scan_all. The gate therefore cannot be keyed on the
    // operation name alone.
    const std::vector<Case> cases = {
        {"mute", {{"index", 0}}, "track.set_mute"},
        {"create_audio", json::object(), "track.create_audio"},
        {"select", {{"index", 1}}, "track.select"},
        {"list_library", json::object(), "library.list"},
        {"scan_library", {{"mode", "Both"}}, "library.scan_all"},
        {"scan_library", {{"mode", "ax"}}, "library.scan_all"},
        {"scan_library", {{"mode", "disk"}}, ""},
        {"scan_plugin_presets", json::object(), "plugin.scan_presets"},
        {"resolve_path", {{"path", "Bass"}}, ""},
    };
    for (const auto& c : cases) {
        // Reset for each case so that the limit below applies to one command rather than to the
        // running total.
        dialogAsks = 0;
        std::size_t before = calls().size();
        auto r = call(c.command, c.params);
        if (c.refusedFor.empty()) {
            EXPECT_EQ(calls().size(), before + 1) << c.command;
        } else {
            EXPECT_EQ(calls().size(), before) << c.command;
            EXPECT_EQ(body(r)["operation"], c.refusedFor) << c.command;
            EXPECT_TRUE(r.isError);
        }
        // An upper bound, since ungated commands need not ask at all. A second query within one
        // command would fail.
        EXPECT_LE(dialogAsks, 1) << c.command;
    }
    // The internal form has no gate.
    auto internal = TrackDispatcher::handle("list_library", json::object(), deps().internal());
    EXPECT_FALSE(internal.isError) << internal.text;
    ASSERT_FALSE(calls().empty());
    // The last call routed by the loop was library.resolve_path, so finding library.list here
    // shows that this request got through with the dialog still showing.
    EXPECT_EQ(calls().back().first, "library.list");
}

} // namespace
} // namespace corvane::tracktool
