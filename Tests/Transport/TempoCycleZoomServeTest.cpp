// Tempo, cycle range, zoom and the navigate tool's refusals through the built test executable serving
// its full tool set against the simulated Logic Pro; each write is checked in the answer and in the
// application's state written when the server stops, and again with the application ignoring it.

#include "Transport/HarnessServe.hpp"

#include <cmath>

namespace {

using json = nlohmann::json;
using corvane::test::Serve;

// Gives every test its own temporary directory, which googletest creates and destroys with the
// fixture. Each Serve below is started on this directory, so a tempo, locator or zoom level
// written in one test cannot show up in another.
struct ToolServe : ::testing::Test {
    corvane::testing::TempDirectory home;

    // The stream is a temporary that dies at the end of its statement, so the file is flushed and
    // closed before the path is handed on. The file name is fixed: a second call in the same test
    // overwrites the first scene.
    std::filesystem::path scene(const json& content) {
        auto path = home.path() / "scene.json";
        std::ofstream(path) << content.dump();
        return path;
    }
};

// ---- Tempo ----------------------------------------------------------------------------------------

TEST_F(ToolServe, TempoIsTypedIntoTheSliderAndReadBack) {
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    // The value is sent as text under the `bpm` name, but the answer must hold the number 96.5; a
    // JSON string in `requested` would compare unequal.
    auto tempo = serve.transport("set_tempo", {{"bpm", "96.5"}});
    ASSERT_TRUE(tempo);
    EXPECT_FALSE(tempo->isError) << tempo->body;
    EXPECT_EQ(tempo->body["state"], "A") << tempo->body;
    EXPECT_EQ(tempo->body["via"], "slider");
    EXPECT_EQ(tempo->body["requested"], 96.5);
    EXPECT_NEAR(tempo->body["observed"].get<double>(), 96.5, 1e-9);

    // Above the slider's range but within the tool's: the channel refuses and nothing is written.
    auto high = serve.transport("set_tempo", {{"tempo", 995}});
    ASSERT_TRUE(high);
    EXPECT_TRUE(high->isError);
    EXPECT_EQ(high->body["error"], "invalid_params") << high->body;
    // The integer 995 comes back as "995.0", so the hint prints the parsed floating-point value
    // and not the caller's text.
    EXPECT_EQ(high->body["hint"], "tempo 995.0 out of slider range (5.0 .. 990.0)");

    // The state is read after both calls, so 96.5 proves two things at once: the first write
    // landed and the refused 995 did not replace it.
    auto state = serve.finish();
    EXPECT_DOUBLE_EQ(state["project"]["tempo"].get<double>(), 96.5) << state["project"];
}

TEST_F(ToolServe, TempoTheApplicationIgnoresIsNotClaimed) {
    // The second argument names the controls whose writes the simulated application drops. Reads
    // still work, which is why the answer can report the old tempo.
    Serve serve(home.path(), {"controlbar/tempo"});
    ASSERT_TRUE(serve.initialized());
    auto tempo = serve.transport("set_tempo", {{"tempo", 140}});
    ASSERT_TRUE(tempo);
    EXPECT_TRUE(tempo->isError);
    EXPECT_NE(tempo->body["state"], "A") << tempo->body;
    EXPECT_EQ(tempo->body["error"], "readback_mismatch") << tempo->body;
    // An accepted write answers "slider" here. The ignored one must name another route, so the two
    // outcomes differ in `via` as well as in `state`.
    EXPECT_EQ(tempo->body["via"], "slider-value-nudge");
    EXPECT_EQ(tempo->body["write_attempted"], true);
    // Retrying is allowed because the read-back did return a value, the old 120. Compare the
    // locator dialog test below, where nothing can be read and the same field is false.
    EXPECT_EQ(tempo->body["safe_to_retry"], true);
    EXPECT_DOUBLE_EQ(tempo->body["observed"].get<double>(), 120.0);
    auto state = serve.finish();
    EXPECT_DOUBLE_EQ(state["project"]["tempo"].get<double>(), 120.0);
}

// ---- Cycle range ----------------------------------------------------------------------------------

TEST_F(ToolServe, CycleRangeThroughSetLocatorsIsNeverClaimed) {
    // With no scene given there are no locator fields to write, so the range has to go through the
    // dialog; the test after this one turns the fields on.
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto cycle = serve.transport("set_cycle_range", {{"start", 5}, {"end", "9"}});
    ASSERT_TRUE(cycle);
    EXPECT_TRUE(cycle->isError);
    // An error here means unproved, not failed: the saved state at the end shows that the range
    // was in fact set. A caller must not take this answer as a sign that the old locators are
    // still in place.
    EXPECT_EQ(cycle->body["error"], "readback_unavailable") << cycle->body;
    EXPECT_EQ(cycle->body["method"], "osascript_set_locators_dialog");
    EXPECT_EQ(cycle->body["write_attempted"], true);
    EXPECT_EQ(cycle->body["safe_to_retry"], false);
    EXPECT_EQ(cycle->body["requested"], json({{"start", "5.1.1.1"}, {"end", "9.1.1.1"}}));
    // The locators are reported as explicit nulls. Filling in the requested bars instead would
    // make an unread value look like a confirmed one.
    EXPECT_EQ(cycle->body["observed"], json({{"start", nullptr}, {"end", nullptr}}));
    // The bar itself was located, so the missing reading cannot be put down to a failed search for
    // the transport bar.
    EXPECT_EQ(cycle->body["scanned_landmarks"]["transport_bar_found"], true);
    auto state = serve.finish();
    EXPECT_EQ(state["transport"]["cycleStart"], "5.1.1.1") << state["transport"];
    EXPECT_EQ(state["transport"]["cycleEnd"], "9.1.1.1");
}

TEST_F(ToolServe, CycleLocatorFieldsAreWrittenAndReadBack) {
    // This flag is the only difference from the default scene, and it moves the write from the
    // dialog to the text fields, which can be read back. That is why the same command can reach
    // state A here.
    const json variant = {{"transport", {{"locatorFields", true}}}};
    {
        // The inner blocks end the first Serve before the second one starts on the same home
        // directory. The empty list means that no control ignores its writes.
        Serve serve(home.path(), {}, scene(variant));
        ASSERT_TRUE(serve.initialized());
        auto cycle = serve.transport("set_cycle_range", {{"start", 3}, {"end", 7}});
        ASSERT_TRUE(cycle);
        EXPECT_FALSE(cycle->isError) << cycle->body;
        EXPECT_EQ(cycle->body["state"], "A") << cycle->body;
        EXPECT_EQ(cycle->body["method"], "ax_cycle_locator_text_fields");
        EXPECT_EQ(cycle->body["observed"], json({{"start", "3.1.1.1"}, {"end", "7.1.1.1"}}));
        auto state = serve.finish();
        EXPECT_EQ(state["transport"]["cycleStart"], "3.1.1.1") << state["transport"];
        EXPECT_EQ(state["transport"]["cycleEnd"], "7.1.1.1");
    }
    {
        // The start field ignores the write: the read-back shows it, and nothing is claimed.
        Serve serve(home.path(), {"controlbar/cyclestart"}, scene(variant));
        ASSERT_TRUE(serve.initialized());
        auto cycle = serve.transport("set_cycle_range", {{"start", 3}, {"end", 7}});
        ASSERT_TRUE(cycle);
        // Only the start field is blocked, so the end may well have been written. One bound that
        // fails its read-back is enough to deny state A to the whole range.
        EXPECT_NE(cycle->body["state"], "A") << cycle->body;
        EXPECT_EQ(cycle->body["reason"], "readback_mismatch") << cycle->body;
        EXPECT_EQ(cycle->body["observed"]["start"], "1.1.1.1");
        auto state = serve.finish();
        EXPECT_EQ(state["transport"]["cycleStart"], "1.1.1.1");
    }
}

TEST_F(ToolServe, SetLocatorsTheApplicationIgnoresLeavesTheLocators) {
    Serve serve(home.path(), {"menu/navigate/setlocators"});
    ASSERT_TRUE(serve.initialized());
    // Bars 2 and 4 both differ from the starting range of 1 to 5, so the unchanged values checked
    // below cannot be mistaken for a write that landed.
    auto cycle = serve.transport("set_cycle_range", {{"start", 2}, {"end", 4}});
    ASSERT_TRUE(cycle);
    EXPECT_TRUE(cycle->isError);
    EXPECT_NE(cycle->body["state"], "A") << cycle->body;
    auto state = serve.finish();
    EXPECT_EQ(state["transport"]["cycleStart"], "1.1.1.1");
    EXPECT_EQ(state["transport"]["cycleEnd"], "5.1.1.1");
}

// ---- Zoom -----------------------------------------------------------------------------------------

TEST_F(ToolServe, ZoomLevelsAreWrittenToTheArrangeSliders) {
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    // Levels 1 to 10 map to slider values as (level - 1) / 9, so 10 gives 9/9 = 1.0 and "+3" gives
    // 2/9. The words are fixed levels, not steps: "out" is level 2 (1/9) although the slider stood
    // at 1.0 just before, and "in" is level 8 (7/9) although it stood at 2/9. Without an axis the
    // horizontal slider is meant.
    struct Case {
        json params;
        std::string axis;
        double requested;
    } cases[] = {
        {{{"level", 10}}, "horizontal", 1.0},
        {{{"direction", "out"}}, "horizontal", 1.0 / 9},
        {{{"level", "+3"}, {"axis", "vertical"}}, "vertical", 2.0 / 9},
        {{{"level", "in"}, {"axis", "vertical"}}, "vertical", 7.0 / 9},
    };
    for (const auto& c : cases) {
        auto zoom = serve.navigate("set_zoom", c.params);
        ASSERT_TRUE(zoom);
        EXPECT_FALSE(zoom->isError) << c.params << zoom->body;
        EXPECT_EQ(zoom->body["state"], "A") << c.params << zoom->body;
        EXPECT_EQ(zoom->body["axis"], c.axis);
        EXPECT_NEAR(zoom->body["requested"].get<double>(), c.requested, 1e-12) << c.params;
        // The tolerance is wider than for `requested` because this value has been through the
        // application's slider, while the other is plain arithmetic.
        EXPECT_NEAR(zoom->body["observed"].get<double>(), c.requested, 1e-6) << c.params;
    }
    // The vertical slider already there: nothing is written, and the reading still proves it.
    auto again = serve.navigate("set_zoom", {{"level", 8}, {"axis", "vertical"}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body["state"], "A") << again->body;
    EXPECT_EQ(again->body["write_attempted"], false);
    // The field is true even though nothing was sent, so only `write_attempted` tells whether the
    // slider was touched.
    EXPECT_EQ(again->body["write_acknowledged"], true);
}

TEST_F(ToolServe, ZoomTheApplicationIgnoresIsNotClaimed) {
    Serve serve(home.path(), {"tracks/hzoom", "tracks/vzoom"});
    ASSERT_TRUE(serve.initialized());
    // Level 10 asks for 1.0 while both sliders start at 0.5, so an unchanged reading is a clear
    // mismatch on either axis.
    for (const json& params : {json{{"level", 10}}, json{{"level", 10}, {"axis", "vertical"}}}) {
        auto zoom = serve.navigate("set_zoom", params);
        ASSERT_TRUE(zoom);
        EXPECT_TRUE(zoom->isError) << params;
        EXPECT_NE(zoom->body["state"], "A") << params << zoom->body;
        EXPECT_EQ(zoom->body["reason"], "readback_mismatch") << params << zoom->body;
        EXPECT_DOUBLE_EQ(zoom->body["observed"].get<double>(), 0.5) << params;
    }
}

// ---- Navigate refusals ----------------------------------------------------------------------------

TEST_F(ToolServe, NavigateRefusesBadParametersBeforeAnythingIsSent) {
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    // One character past the limit of 250 named in the hint.
    const std::string name251(251, 'a');
    // `operation` is the value the answer must carry, and nullopt means that the key must be
    // absent. The rows also fix the order of checks: text "0" is parsed and then fails the range,
    // 2.5 fails as a non-integer first, and rename_marker without an index complains of the index
    // even though its name is empty too.
    struct Case {
        std::string command;
        json params;
        std::string hint;
        std::optional<std::string> operation;
    } cases[] = {
        {"goto_bar", json::object(), "goto_bar requires explicit 'bar'", std::nullopt},
        {"goto_bar", {{"bar", 2.5}}, "goto_bar 'bar' must be an integer in 1..9999", std::nullopt},
        {"goto_bar", {{"bar", 10000}}, "goto_bar 'bar' must be in 1..9999 (got 10000)", std::nullopt},
        {"goto_bar", {{"bar", "0"}}, "goto_bar 'bar' must be in 1..9999 (got 0)", std::nullopt},
        {"create_marker", {{"name", name251}},
         "create_marker 'name' must be at most 250 characters and contain no control characters", "nav.create_marker"},
        {"create_marker", {{"name", "Verse\t2"}},
         "create_marker 'name' must be at most 250 characters and contain no control characters", "nav.create_marker"},
        {"delete_marker", {{"index", -1}}, "delete_marker requires explicit 'index' (Int \u2265 0)", "nav.delete_marker"},
        {"delete_marker", {{"index", "abc"}}, "delete_marker requires explicit 'index' (Int \u2265 0)", "nav.delete_marker"},
        {"rename_marker", {{"name", ""}}, "rename_marker requires explicit 'index' (Int \u2265 0)", "nav.rename_marker"},
        {"rename_marker", {{"index", 0}}, "rename_marker requires non-empty 'name'", "nav.rename_marker"},
        {"set_zoom", {{"axis", "vertical"}}, "set_zoom requires explicit 'level' or 'direction'", std::nullopt},
        {"set_zoom", {{"level", 5}, {"axis", "Vertical"}}, "set_zoom axis must be horizontal or vertical", std::nullopt},
        {"set_zoom", {{"level", 11}}, "set_zoom 'level' must be one of: in, out, fit, or integer 1..10", std::nullopt},
        {"set_zoom", {{"level", "IN"}}, "set_zoom 'level' must be one of: in, out, fit, or integer 1..10", std::nullopt},
        {"set_zoom", {{"level", "fit"}, {"axis", "vertical"}},
         "Vertical set_zoom supports in, out, or integer 1..10, not fit", std::nullopt},
        // Conflicting or non-text levels are refused, never read as zoom-to-fit.
        {"set_zoom", {{"level", "in"}, {"direction", "out"}},
         "set_zoom 'level' and 'direction' disagree; give one of them", std::nullopt},
        {"set_zoom", {{"level", json::object()}}, "set_zoom 'level' must be one of: in, out, fit, or integer 1..10",
         std::nullopt},
        {"toggle_view", json::object(), "toggle_view requires explicit 'view'", std::nullopt},
        {"toggle_view", {{"view", "Mixer"}},
         "Unknown view: Mixer. Available: mixer, piano_roll, score, step_editor, library, inspector, automation",
         "nav.toggle_view"},
        {"toggle_view", {{"view", "piano_roll"}, {"visible", true}}, "visible is supported only for the Mixer view",
         std::nullopt},
        {"toggle_view", {{"view", "mixer"}, {"visible", "true"}}, "visible must be a JSON boolean", std::nullopt},
        // A view that is not text is refused, never read as the Mixer.
        {"toggle_view", {{"view", 3}},
         "toggle_view 'view' must be a string: mixer, piano_roll, score, step_editor, library, inspector, automation",
         "nav.toggle_view"},
        {"goto_marker", {{"index", -1}, {"name", "Intro"}}, "goto_marker 'index' must be an integer >= 0", std::nullopt},
        {"goto_marker", json::object(), "goto_marker requires 'index' or 'name' param", "nav.goto_marker"},
    };
    // One server takes all the rows, so a refusal that leaked a change would still be visible in
    // the state read at the end.
    for (const auto& c : cases) {
        auto answer = serve.navigate(c.command, c.params);
        ASSERT_TRUE(answer) << c.command << c.params;
        EXPECT_TRUE(answer->isError) << c.command << c.params;
        EXPECT_EQ(answer->body["error"], "invalid_params") << c.command << c.params << answer->body;
        EXPECT_EQ(answer->body["hint"], c.hint) << c.command << c.params;
        if (c.operation) EXPECT_EQ(answer->body["operation"], *c.operation) << c.command << c.params;
        else EXPECT_FALSE(answer->body.contains("operation")) << c.command << c.params;
        EXPECT_FALSE(answer->body.contains("trace_id")) << c.command << c.params;
    }

    // Index 7 is well formed, so it passes the parameter check and fails only at the lookup, with
    // a different error. The index is echoed as text, and only the type of the marker count is
    // checked, not its size.
    auto missing = serve.navigate("goto_marker", {{"index", 7}});
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isError);
    EXPECT_EQ(missing->body["error"], "element_not_found") << missing->body;
    EXPECT_EQ(missing->body["requested_index"], "7");
    EXPECT_TRUE(missing->body["cached_marker_count"].is_number_integer());

    // Bar 3 is valid, so the upper-case name alone causes the refusal: command names are
    // case-sensitive. The search covers the whole answer because the test does not fix which field
    // repeats the name.
    auto unknown = serve.navigate("GOTO_BAR", {{"bar", 3}});
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->isError);
    EXPECT_EQ(unknown->body["error"], "invalid_params") << unknown->body;
    EXPECT_NE(unknown->body.dump().find("GOTO_BAR"), std::string::npos) << unknown->body;

    // Nothing reached the application: the Mixer is still hidden and the playhead still at the start.
    auto state = serve.finish();
    // The rows include a Mixer toggle and several goto_bar calls, so these two values would be the
    // first to change if a refused command were carried out.
    EXPECT_EQ(state["windows"]["mixer"], false);
    EXPECT_EQ(state["transport"]["position"], "1.1.1.1");
}

} // namespace
