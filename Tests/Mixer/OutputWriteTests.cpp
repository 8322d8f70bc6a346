// The verified output write on a held physical source: the bounded No Output change in both
// directions (the way back through the native pop-up of a No Output strip), the No Output rule's
// refusals, and a held index that follows the bound strip.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"
#include "Mixer/PopupSimFixture.hpp"

namespace corvane::mixertest {
namespace {

// Runs the output write against the simulated mixer and judges it from two sides: the JSON reply
// and the output the application itself then holds. Each test builds a PopupSim, which already has
// Src bound, and sends its parameters through writeOutput, with or without that binding held. The
// simulation's action counter shows whether anything was pressed, and how often. These timings are
// shared by all the writes.
const std::vector<int> kOutputTimings{1500, 1000, 2000, 80};

// Returns the reply body for the caller to inspect. It also checks that the result's own success
// flag agrees with the "success" field of the body, where a missing field counts as false.
json writeOutput(PopupSim& f, const ChannelParams& params, bool holdSource = true) {
    std::optional<AXMixerStripBinding::Binding> held;
    if (holdSource) held = f.source;
    // The scope has to be open before the write starts and stay open until it returns. Without
    // holdSource it gets an empty optional, so the write runs with no held source.
    AXMixerStripBinding::HeldBindingScope scope(held);
    auto result = AC::setOutputVerified(params, *f.s.logic, kOutputTimings, VerifiedPluginChecks::samplePopupMenuState);
    auto body = json::parse(result.text, nullptr, false);
    EXPECT_EQ(result.isSuccess(), body.value("success", false)) << result.text;
    return body;
}

TEST(OutputWrite, NoOutputAndBackOnAHeldSource) {
    PopupSim f;
    auto off = writeOutput(f, {{"index", "0"}, {"destination", "no_output"}, {"expected_current", "stereo_output"}});
    EXPECT_EQ(off["state"], "A") << off.dump();
    EXPECT_EQ(off["menu_path"], json({"No Output"}));
    EXPECT_EQ(off["after"], json({{"kind", "no_output"}}));
    EXPECT_EQ(off["mixer_strip_index"], 0);
    EXPECT_EQ(f.dumpedOutput(), "No Output");

    // Counted after the first write, so the difference below covers only the way back.
    const auto before = f.actions();
    // Builds on the first write: the strip now reads No Output, which is what expected_current
    // states.
    auto back = writeOutput(f, {{"index", "0"}, {"destination", "stereo_output"}, {"expected_current", "no_output"}});
    EXPECT_EQ(back["state"], "A") << back.dump();
    EXPECT_EQ(back["menu_path"], json({"Output", "Stereo Output"})) << "chosen in the native pop-up";
    EXPECT_EQ(back["popup_menu_state"], "closed");
    EXPECT_EQ(f.dumpedOutput(), "Stereo Output");
    // A third action would mean that the pop-up had to be cancelled or that something was pressed
    // twice.
    EXPECT_EQ(f.actions() - before, 2u) << "the slot and the one entry";
}

TEST(OutputWrite, NoOutputRuleRefusesWithNothingPressed) {
    // The output is both the strip's starting point and its expected end, since a refusal must
    // leave it as it was.
    struct Case {
        const char* name;
        std::string output;
        ChannelParams params;
        bool holdSource;
        std::string error;
        std::string hint;
    };
    const std::string rule = "No Output changes require the current physical source, explicit matching expected_current "
                             "and an owned Stereo Output/No Output change; nothing was pressed.";
    // Four rows reach the rule and give unsupported_state; the other four fail earlier as
    // invalid_params. Without a held source the direction matters: asking for No Output is an
    // invalid parameter, while leaving No Output is refused by the rule.
    const std::vector<Case> cases = {
        {"No Output to No Output", "No Output",
         {{"index", "0"}, {"destination", "no_output"}, {"expected_current", "no_output"}}, true, "unsupported_state", rule},
        {"without expected_current", "Stereo Output", {{"index", "0"}, {"destination", "no_output"}}, true,
         "unsupported_state", rule},
        {"a bus to No Output", "Bus 2", {{"index", "0"}, {"destination", "no_output"}, {"expected_current", "bus:2"}}, true,
         "unsupported_state", rule},
        {"away from No Output by index", "No Output",
         {{"index", "0"}, {"destination", "stereo_output"}, {"expected_current", "no_output"}}, false, "unsupported_state",
         rule},
        {"No Output by index", "Stereo Output", {{"index", "0"}, {"destination", "no_output"}}, false, "invalid_params",
         "mixer.set_output_verified requires a current held physical source for No Output; legacy selectors cannot grant "
         "recovery authority."},
        {"an index with a space", "Stereo Output", {{"index", "0 "}, {"destination", "bus:2"}}, true, "invalid_params",
         "mixer.set_output_verified requires 'index' (Int >= 0)"},
        {"bus 257", "Stereo Output", {{"index", "0"}, {"destination", "bus:257"}}, true, "invalid_params",
         "mixer.set_output_verified requires a valid 'destination'"},
        {"ports descending", "Stereo Output", {{"index", "0"}, {"destination", "stereo_output"}, {"expected_current", "physical:4-3"}},
         true, "invalid_params", "mixer.set_output_verified 'expected_current' is not a valid destination"},
    };
    for (const auto& c : cases) {
        PopupSim f({c.output});
        const auto before = f.actions();
        auto body = writeOutput(f, c.params, c.holdSource);
        EXPECT_EQ(body["state"], "C") << c.name << ": " << body.dump();
        EXPECT_EQ(body["error"], c.error) << c.name;
        EXPECT_EQ(body["hint"], c.hint) << c.name;
        // Stricter than comparing outputs: opening the pop-up and cancelling it would leave the
        // output unchanged but raise this count.
        EXPECT_EQ(f.actions(), before) << c.name << ": nothing pressed";
        EXPECT_EQ(f.dumpedOutput(), c.output) << c.name;
    }
}

TEST(OutputWrite, AHeldIndexFollowsTheBoundStrip) {
    // The fixture binds Src while it is still the first strip, so the binding is older than the
    // track added below.
    PopupSim f;
    // A new track in front moves the bound strip to index 1; the request's index 0 still means it.
    f.s.app().mutate([](auto& m) {
        simlogic::Track t;
        t.name = "Front";
        t.type = simlogic::TrackType::audio;
        m.tracks.insert(m.tracks.begin(), t);
        m.assignIds();
    });
    auto body = writeOutput(f, {{"index", "0"}, {"destination", "bus:2"}});
    EXPECT_EQ(body["state"], "A") << body.dump();
    // The reply gives the strip's present position, not the index that was sent.
    EXPECT_EQ(body["mixer_strip_index"], 1);
    EXPECT_EQ(body["bus_receivers"], json({2}));
    EXPECT_EQ(f.dumpedOutput(), "Bus 2");
}

} // namespace
} // namespace corvane::mixertest
