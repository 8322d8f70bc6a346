// logic_mixer set_output_verified served with the full tool set against the simulated Logic Pro:
// the strip's output in the dumped scene, the refusals that press nothing, and a Logic Pro that
// ignores the pick, adds or removes a strip, or rebuilds the strip it was picked on; and the Escape
// that closes a pop-up whose cancel is ignored, sent to Logic Pro's process.

#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Src (audio, Stereo Output) and Aux A (reads Bus 2), with the pop-up faults and transport given.
// `transport`: "playing", "recording" or "" (stopped); `hidden`: the Mixer is not shown; `menuOpen`:
// another pop-up menu of Logic Pro (the quantize value menu) is open.
std::filesystem::path outputWriteScene(const std::filesystem::path& home, const json& faults,
                                       const std::string& transport, bool hidden = false, bool menuOpen = false,
                                       int labelLag = 0, const std::string& srcInput = "",
                                       const json& mixerFaults = json::array()) {
    // Any transport text that is not empty counts as playing, so recording sets both flags. A
    // caller with markers of its own has to turn them into an empty string first.
    json scene = {{"tracks", {{{"name", "Src"}, {"type", "audio"}}, {{"name", "Aux A"}, {"type", "aux"}}}},
                  {"transport", {{"playing", !transport.empty()}, {"recording", transport == "recording"}}},
                  {"windows", {{"mixer", !hidden}}},
                  {"mixer",
                   {{"strips", {{{"track", "Src"}, {"output", "Stereo Output"}}, {{"track", "Aux A"}, {"input", "Bus 2"}}}},
                    {"routingPopups", {{"faults", faults}}}}}};
    // The optional members are written only when asked for, so otherwise the simulator's own
    // defaults apply.
    if (menuOpen) scene["regions"] = {{"quantizeMenuOpen", true}};
    if (labelLag > 0) scene["mixer"]["routingPopups"]["labelLag"] = labelLag;
    // Strip 0 is Src by the order of the strips list above.
    if (!srcInput.empty()) scene["mixer"]["strips"][0]["input"] = srcInput;
    if (!mixerFaults.empty()) scene["mixer"]["faults"] = mixerFaults;
    auto path = home / "scene.json";
    // The temporary stream closes at the end of this statement, so the scene is complete on disk
    // before a server is started with its path.
    std::ofstream(path) << scene.dump();
    return path;
}

const json kStereo = {{"kind", "stereo_output"}};
json bus(int n) { return {{"kind", "bus"}, {"number", n}}; }

// Each case writes its own scene, starts a server on it, sends one set_output_verified call and
// then compares both the answer and Src's output in the final state. The second check backs up a
// refusal: the answer may say that nothing was written, but the dump shows whether the slot kept
// its output. State A means the output reads as requested, B that the pick was not confirmed by
// the readback, and C a refusal or an unexpected side effect.
TEST(OutputWriteServe, WritesRefusalsAndIgnoredPicks) {
    struct Case {
        const char* name;
        json faults;
        // "", "playing" or "recording"; "hidden": stopped with the Mixer not shown; "menu": stopped with
        // another pop-up menu open.
        std::string transport;
        json params;
        std::string state; // "A", "B" or "C"
        std::string error; // State C's code, or B's reason
        std::string output; // Src's output in the dumped scene
        // Left empty when the state, the code and the dumped output say enough about a case.
        std::function<void(const json&)> more = {};
        // The case with a lag of 6 still expects State A, so the slot has to be read again until
        // its label changes; a single read would see Stereo Output and take the pick for ignored.
        int labelLag = 0;      // reads the slot still shows the old output after the pick
        std::string srcInput = ""; // Src's input, when not its default
        json mixerFaults = json::array(); // the Mixer's own faults (scene member mixer.faults)
    };
    const std::vector<Case> cases = {
        {"Stereo Output to a received bus", json::array(), "",
         {{"track", 0}, {"destination", bus(2)}, {"expected_current", kStereo}}, "A", "", "Bus 2",
         [](const json& b) {
             EXPECT_EQ(b["before"], kStereo);
             EXPECT_EQ(b["after"], bus(2));
             // The entry's title names its receiver: Aux A reads Bus 2, so the path ends in "Bus 2
             // → Aux A". The receiver list below holds that strip's index, 1.
             EXPECT_EQ(b["menu_path"], json({"Bus", "Bus 2 \u2192 Aux A"}));
             EXPECT_EQ(b["bus_receivers"], json({1}));
             EXPECT_EQ(b["popup_menu_state"], "closed");
             // The strips are counted before and after the pick because a pick may add or remove
             // one, as two later cases do; equal counts belong to a plain success.
             EXPECT_EQ(b["strip_count_before"], b["strip_count_after"]);
             EXPECT_EQ(b["write_attempted"], true);
         }},
        {"the current output, even while playing", json::array(), "playing", {{"track", 0}, {"destination", kStereo}}, "A",
         "", "Stereo Output",
         [](const json& b) {
             // The output already is the requested one, so no menu is used, and the playing
             // transport that refuses a real change in a later case does not matter.
             EXPECT_EQ(b["changed"], false);
             EXPECT_EQ(b["write_attempted"], false);
             EXPECT_FALSE(b.contains("menu_path"));
         }},
        {"a bus nobody receives", json::array(), "", {{"track", 0}, {"destination", bus(5)}}, "C",
         "bus_has_no_receiver", "Stereo Output"},
        {"a stale expected_current", json::array(), "",
         {{"track", 0}, {"destination", bus(2)}, {"expected_current", bus(3)}}, "C", "stale_snapshot", "Stereo Output"},
        {"playing", json::array(), "playing", {{"track", 0}, {"destination", bus(2)}}, "C", "unsupported_state",
         "Stereo Output", [](const json& b) { EXPECT_EQ(b["transport"], "playing"); }},
        {"a pair not offered", json::array(), "",
         {{"track", 0}, {"destination", {{"kind", "physical"}, {"ports", {5, 6}}}}}, "C", "element_not_found",
         "Stereo Output",
         [](const json& b) {
             // Which pairs exist is read from the open menu, so a refusal at this point must also
             // close the pop-up again.
             EXPECT_EQ(b["menu_failure"], "destination_not_offered");
             EXPECT_EQ(b["offered"], json({"physical:1-2", "physical:3-4"}));
             EXPECT_EQ(b["popup_menu_state"], "dismissed");
         }},
        {"a disabled entry", json::array({{{"kind", "disabled_entry"}, {"title", "Output 3-4"}}}), "",
         {{"track", 0}, {"destination", {{"kind", "physical"}, {"ports", {3, 4}}}}}, "C", "element_not_found",
         "Stereo Output", [](const json& b) { EXPECT_EQ(b["menu_failure"], "destination_entry_not_enabled"); }},
        {"the pick ignored", json::array({{{"kind", "leaf_ignored"}}}), "", {{"track", 0}, {"destination", bus(2)}},
         "B", "readback_mismatch", "Stereo Output",
         [](const json& b) {
             EXPECT_EQ(b["observed_label"], "Stereo Output");
             EXPECT_EQ(b["write_attempted"], true);
             // This follows the output as read back and not the pick: an entry was chosen, so
             // write_attempted is true, but the label is still the old one.
             EXPECT_EQ(b["changed"], false);
         }},
        {"a strip added by the pick", json::array({{{"kind", "strip_added"}}}), "",
         {{"track", 0}, {"destination", bus(2)}}, "C", "unexpected_side_effect", "Bus 2",
         [](const json& b) {
             // The pick itself took effect, as the dump shows Bus 2, yet the answer is State C: a
             // strip that appears outweighs the right output. The count goes from 2 to 3.
             EXPECT_EQ(b["unexpected_side_effect"], "strip_created");
             EXPECT_EQ(b["write_attempted"], true);
             EXPECT_EQ(b["strip_count_after"], 3);
         }},
        {"a strip removed by the pick", json::array({{{"kind", "strip_removed"}}}), "",
         {{"track", 0}, {"destination", bus(2)}}, "C", "unexpected_side_effect", "Bus 2",
         [](const json& b) {
             EXPECT_EQ(b["unexpected_side_effect"], "strip_removed");
             EXPECT_EQ(b["strip_count_after"], 1);
             // With a strip gone the answer claims no output, so this is null although the dump
             // still finds Bus 2 on Src.
             EXPECT_EQ(b["after"], nullptr);
         }},
        {"a strip rebuilt by the pick, by index", json::array({{{"kind", "strip_rebuilt"}}}), "",
         {{"track", 0}, {"destination", bus(2)}}, "A", "", "Bus 2",
         [](const json& b) {
             EXPECT_EQ(b["after"], bus(2));
             EXPECT_FALSE(b.contains("ui_effects")) << "an index-addressed request never renews";
             EXPECT_FALSE(b.contains("source_renewal"));
         }},
        {"the slot opens nothing", json::array({{{"kind", "slot_opens_nothing"}}}), "",
         {{"track", 0}, {"destination", bus(2)}}, "C", "element_not_found", "Stereo Output",
         [](const json& b) {
             EXPECT_EQ(b["menu_failure"], "popup_not_opened");
             // Pressing the slot to open its menu does not count as a write; the flag stands for
             // the choice of an entry.
             EXPECT_EQ(b["write_attempted"], false);
         }},
        {"recording", json::array(), "recording", {{"track", 0}, {"destination", bus(2)}}, "C", "unsupported_state",
         "Stereo Output", [](const json& b) { EXPECT_EQ(b["transport"], "recording"); }},
        {"a hidden Mixer", json::array(), "hidden", {{"track", 0}, {"destination", bus(2)}}, "C", "element_not_found",
         "Stereo Output", [](const json& b) { EXPECT_EQ(b["write_attempted"], false); }},
        {"another pop-up open", json::array(), "menu", {{"track", 0}, {"destination", bus(2)}}, "C", "unsupported_state",
         "Stereo Output", [](const json& b) { EXPECT_EQ(b["open_popup_menu_windows"], 1); }},
        {"a slot label that lags the pick", json::array(), "", {{"track", 0}, {"destination", bus(2)}}, "A", "", "Bus 2",
         [](const json& b) { EXPECT_EQ(b["after"], bus(2)); }, 6},
        {"this strip reads the requested bus", json::array(), "", {{"track", 0}, {"destination", bus(2)}}, "C",
         "routing_cycle", "Stereo Output", [](const json& b) { EXPECT_EQ(b["input_bus"], 2); }, 0, "Bus 2"},
        {"an unreadable strip role", json::array(), "", {{"track", 0}, {"destination", bus(2)}}, "C",
         "element_not_found", "Stereo Output",
         [](const json& b) {
             // The unreadable role is that of Aux A, not of the strip to be written, and the write
             // is refused all the same.
             EXPECT_EQ(b["unreadable_mixer_children"], 1);
             EXPECT_EQ(b["write_attempted"], false);
         },
         0, "", json::array({{{"kind", "role_unreadable"}, {"track", "Aux A"}}})},
        {"No Output by index", json::array(), "",
         {{"track", 0}, {"destination", {{"kind", "no_output"}}}, {"expected_current", kStereo}}, "C", "invalid_params",
         "Stereo Output"},
    };
    for (const auto& c : cases) {
        corvane::testing::TempDirectory home;
        // These two values are markers of the table and not transport states. They are passed on
        // as an empty string below, since the scene builder would take them for playing.
        const bool hidden = c.transport == "hidden", menu = c.transport == "menu";
        // Declared after home, so it is destroyed first and the directory outlives the server that
        // uses it.
        Serve serve(home.path(), {},
                    outputWriteScene(home.path(), c.faults, hidden || menu ? "" : c.transport, hidden, menu, c.labelLag,
                                     c.srcInput, c.mixerFaults),
                    privateServeRuntime(home.path()));
        ASSERT_TRUE(serve.initialized()) << c.name;
        auto answer = serve.call("logic_mixer", "set_output_verified", c.params);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->body["state"], c.state) << c.name << ": " << answer->text;
        // State B carries its code under reason and State C under error; State A has no code to
        // compare.
        const char* codeKey = c.state == "B" ? "reason" : "error";
        if (c.state != "A") {
            EXPECT_EQ(answer->body[codeKey], c.error) << c.name;
        }
        if (c.more) c.more(answer->body);
        // The final state comes from ending the session, so this has to follow the call under
        // test.
        auto state = serve.finish();
        EXPECT_EQ(dumpedStripOutput(state, "Src"), c.output) << c.name;
    }
}

// A refusal with the output pop-up open whose AXCancel Logic Pro ignores: the Escape that closes it
// goes to Logic Pro's process, never to the system tap, where it would reach whatever application
// holds the keyboard.
TEST(OutputWriteServe, APopupWhoseCancelIsIgnoredIsClosedByEscapeToLogicProOnly) {
    corvane::testing::TempDirectory home;
    Serve serve(home.path(), {}, outputWriteScene(home.path(), json::array({{{"kind", "cancel_ignored"}}}), ""),
                privateServeRuntime(home.path()), false, true);
    ASSERT_TRUE(serve.initialized());
    // Ports 5 and 6 are not on the menu, so the pop-up opens, nothing is picked and it has to be
    // closed again. That is the path on which the ignored cancel matters.
    auto answer = serve.call("logic_mixer", "set_output_verified",
                             {{"track", 0}, {"destination", {{"kind", "physical"}, {"ports", {5, 6}}}}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body["state"], "C") << answer->text;
    EXPECT_EQ(answer->body["error"], "element_not_found") << answer->text;
    EXPECT_EQ(answer->body["menu_failure"], "destination_not_offered") << answer->text;
    // This is the same word as after a cancel that works, so a pop-up closed by the fallback key
    // counts as fully dismissed.
    EXPECT_EQ(answer->body["popup_menu_state"], "dismissed") << answer->text;
    // Neither the opened menu nor the Escape is a write, so the flag stays false.
    EXPECT_EQ(answer->body["write_attempted"], false) << answer->text;
    auto state = serve.finish();
    EXPECT_EQ(dumpedStripOutput(state, "Src"), "Stereo Output");
    // Other keys posted during the session are left out. A missing posted_keys list is read as
    // empty, so the comparison below fails and prints the events.
    std::vector<std::string> escapes;
    // 53 is the macOS key code of Escape. Searching backwards from position 0 makes this a test of
    // the beginning, and the space keeps a longer number that starts with 53 from matching.
    for (const auto& key : serve.events().value("posted_keys", json::array()))
        if (key.get<std::string>().rfind("53 ", 0) == 0) escapes.push_back(key.get<std::string>());
    // One press and one release, in that order: a second Escape, or one sent to another
    // destination, would also be in the list and break the match.
    EXPECT_EQ(escapes, (std::vector<std::string>{"53 down to logic", "53 up to logic"})) << serve.events().dump();
}

} // namespace
} // namespace corvane::test
