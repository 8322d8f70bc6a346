// The Accessibility channel's transport reads and control-bar presses against the simulated Logic Pro.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Transport/TransportControls.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

using namespace corvane;
using json = nlohmann::json;

namespace {

// Drives an AccessibilityChannel wired to a simulated Logic Pro and checks its transport answers
// against the simulated application's own state. The fixture hands the host's accessibility,
// events and window list to the channel as live inputs, so only the application behind the channel
// is simulated. Tests change the application directly or through an operation, then compare the
// parsed answer with a snapshot of the model. Sleeps do nothing, so waits cost no time.
struct TransportChannel : ::testing::Test {
    std::shared_ptr<simlogic::SimulatedHost> host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
    std::optional<AccessibilityChannel> channel;

    TransportChannel() {
        auto h = host;
        auto logic = std::make_shared<AXLogicProElements::Runtime>(AXLogicProElements::Runtime::make(
            [h]() -> std::optional<std::int32_t> {
                if (!h->logic()->running()) return std::nullopt;
                return h->logic()->pid();
            },
            AXHelpers::Runtime::live(host->accessibility())));
        AccessibilityChannel::Runtime::LiveInputs in;
        in.accessibility = host->accessibility();
        in.events = host->events();
        in.windowList = host->windowList();
        in.logicRuntime = logic;
        in.sleepMicros = [](std::uint32_t) {};
        channel.emplace(AccessibilityChannel::Runtime::live(in));
    }
    json run(const std::string& operation) {
        auto answer = channel->execute(operation, {});
        // Malformed text is marked as discarded instead of raising a parse error, and run returns
        // it as a JSON string; reading a field of that string by name then throws and fails the
        // test.
        auto parsed = json::parse(answer.text, nullptr, false);
        return parsed.is_discarded() ? json(answer.text) : parsed;
    }
    simlogic::Model model() { return host->logic()->snapshot(); }
};

TEST_F(TransportChannel, ReadsFollowTheApplication) {
    auto idle = run("transport.get_state");
    EXPECT_EQ(idle["isPlaying"], false) << idle;
    EXPECT_EQ(idle["isMetronomeEnabled"], model().transport.metronome);
    // The read-back names the leading components the control bar showed, and their text is the
    // application's position cut to them.
    const auto& components = idle["positionReadback"]["observedComponents"];
    // An empty list would let the loop below compare nothing and leave expected empty, so it stops
    // the test here.
    ASSERT_TRUE(components.is_array() && !components.empty()) << idle;
    const std::vector<std::string> order = {"bar", "beat", "subdivision", "tick"};
    std::string expected;
    std::string position = model().transport.position;
    for (std::size_t i = 0; i < components.size(); ++i) {
        EXPECT_EQ(components[i], order.at(i)) << idle;
        auto dot = position.find('.');
        expected += (i ? "." : "") + position.substr(0, dot);
        position = dot == std::string::npos ? "" : position.substr(dot + 1);
    }
    EXPECT_EQ(idle["positionReadback"]["value"], expected) << idle;
    auto tempo = run("transport.get_tempo");
    ASSERT_TRUE(tempo["tempo"].is_number()) << tempo;
    EXPECT_DOUBLE_EQ(tempo["tempo"].get<double>(), model().project.tempo);

    // The application starts playing without the channel's involvement, so the next answer has to
    // come from a new read, not from remembered state.
    host->logic()->transportCommand("play");
    EXPECT_EQ(run("transport.get_state")["isPlaying"], true);
}

// A text from the interface that is not UTF-8 cannot be written: the read fails with the channel's
// encoding failure instead of throwing out of the channel.
TEST_F(TransportChannel, AReadingThatCannotBeEncodedIsAFailedRead) {
    // Byte C3 opens a two-byte UTF-8 sequence and byte 28 cannot continue it, so the key signature
    // is invalid inside otherwise plain text.
    host->logic()->mutate([](simlogic::Model& m) { m.project.keySignature = "C\xC3\x28 major"; });
    ChannelResult answer = ChannelResult::success("");
    ASSERT_NO_THROW(answer = channel->execute("transport.get_state", {}));
    EXPECT_FALSE(answer.isSuccess()) << answer.text;
    EXPECT_TRUE(answer.text.starts_with("JSON encoding failed: ")) << answer.text;

    AXLogicProElements::TransportState state;
    state.position = "\xFF";
    auto encoded = TransportControls::encodeTransportState(state);
    EXPECT_FALSE(encoded.isSuccess());
    EXPECT_TRUE(encoded.text.starts_with("JSON encoding failed: ")) << encoded.text;
    // The same state with only its position replaced encodes, which ties the failure to the FF
    // byte.
    state.position = "1.1.1.1";
    encoded = TransportControls::encodeTransportState(state);
    ASSERT_TRUE(encoded.isSuccess()) << encoded.text;
    EXPECT_EQ(json::parse(encoded.text)["position"], "1.1.1.1");
}

TEST_F(TransportChannel, MetronomeFlipIsReadBackAndAnIgnoredPressIsNotRepeated) {
    const bool initial = model().transport.metronome;
    auto flip = run("transport.toggle_metronome");
    EXPECT_EQ(model().transport.metronome, !initial) << flip;
    EXPECT_EQ(run("transport.get_state")["isMetronomeEnabled"], !initial);

    // One press lands nowhere: the channel reports it and does not press a second time.
    host->logic()->ignoreAction("controlbar/metronome", "", 1);
    auto ignored = run("transport.toggle_metronome");
    EXPECT_NE(ignored["state"], "A") << ignored;
    EXPECT_EQ(ignored["write_attempted"], true) << ignored;
    // The flag still holds the value from the first flip. A repeated press would land, since only
    // one is ignored, and return it to initial.
    EXPECT_EQ(model().transport.metronome, !initial) << ignored;
}

} // namespace
