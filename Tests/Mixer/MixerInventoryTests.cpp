// "mixer.get_state" and "mixer.get_channel_strip" through the Accessibility channel on a simulated
// Logic Pro: one record per strip matching the scene, the index refusals, "unknown, not absent"
// for an unreadable strip role, the cannot-locate text for a hidden Mixer, no press and no write,
// and each element's help read at most once per strip.

#include "MixerSlotsFixture.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane::mixertest {
namespace {

namespace E = AXLogicProElements;

constexpr const char* kUnknown =
    "The mixer's channel strips could not be read, so they are unknown, not absent. Retry the read.";
constexpr const char* kCannotLocate = "Cannot locate mixer — is it visible?";

// The operations as the server reaches them: through the channel router.
struct Routed : SimMixer {
    std::shared_ptr<AccessibilityChannel> ax;
    ChannelRouter router;
    explicit Routed(simlogic::Model m) : SimMixer(std::move(m)), ax(channel()) { router.registerChannel(ax); }
    ChannelResult route(const std::string& op, const ChannelParams& params = {}) { return router.route(op, params); }
    // The channel's own refusal text, as the router hands it on once every channel has refused.
    std::string refusal(const std::string& op, const ChannelParams& params = {}) {
        auto r = route(op, params);
        EXPECT_FALSE(r.isSuccess()) << r.text;
        return body(r).value("last_error", "(not a refusal: " + r.text + ")");
    }
};

TEST(MixerInventory, GetStateAnswersOneRecordPerStripAsTheSceneHasIt) {
    Routed sim(slotsScene());
    auto result = sim.route("mixer.get_state");
    ASSERT_TRUE(result.isSuccess()) << result.text;
    auto strips = body(result);
    ASSERT_EQ(strips.size(), 4u) << result.text;
    const auto model = sim.app().snapshot();
    EXPECT_LT(strips[0]["volume"].get<double>(), strips[1]["volume"].get<double>()) << "-6 dB against 0 dB";
    EXPECT_GT(strips[1]["pan"].get<double>(), 0) << "panned right";
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const auto& s = strips[i];
        EXPECT_EQ(s["trackIndex"], i);
        EXPECT_EQ(s["name"], model.tracks[i].name);
        // The strip's own fader and pan knob, not the send level knob beside them.
        const std::string key = "mixer/strip/" + std::to_string(model.tracks[i].id);
        EXPECT_EQ(s["volume"].get<double>(), E::readNumericValue(sim.el(key + "/volume"), sim.logic->ax)) << s.dump();
        EXPECT_EQ(s["pan"].get<double>(), E::readSliderValue(sim.el(key + "/pan"), sim.logic->ax)) << s.dump();
        EXPECT_EQ(s["output"], "Stereo Output");
        EXPECT_EQ(s["plugins_source"], "ax");
        EXPECT_FALSE(s.contains("physicalBinding")) << "the operation binds no strip";
    }
    EXPECT_EQ(strips[0]["input"], "Input 1");
    EXPECT_EQ(strips[0]["plugins"], json::parse(R"([{"index":0,"isBypassed":false,"name":"Channel EQ"},
                                                   {"index":1,"isBypassed":true,"name":"Compressor"}])"));
    EXPECT_EQ(strips[1]["plugins"], json::parse(R"([{"index":0,"isBypassed":false,"name":"Gain"}])"))
        << "the instrument is not an insert";
    EXPECT_EQ(strips[2]["plugins"], json::array());
    EXPECT_EQ(strips[3]["plugins"], json::array());
    // Sends: the send slot, then the assigned send with its level, bypass and destination.
    ASSERT_EQ(strips[0]["send_slots"].size(), 2u) << strips[0].dump();
    EXPECT_EQ(strips[0]["send_slots"][0]["state"], "observed_empty");
    const auto& send = strips[0]["send_slots"][1];
    EXPECT_EQ(send["ordinal"], 1);
    EXPECT_EQ(send["state"], "occupied_unknown_destination");
    EXPECT_EQ(send["level_raw"], 90);
    EXPECT_EQ(send["level_description"], "-3.0 dB");
    EXPECT_EQ(send["bypassed"], false);
    EXPECT_EQ(send["destination_display"], "Bus 1");
    EXPECT_EQ(strips[1]["send_slots"], json::parse(R"([{"ordinal":0,"state":"observed_empty"}])"));
    EXPECT_EQ(strips[2]["send_slots"], json::array());
    EXPECT_EQ(strips[1]["input_observation"]["state"], "no_slot") << strips[1].dump();
    EXPECT_EQ(sim.presses(), 0u) << "a read presses and writes nothing";
}

// The read holds no mutation gate: outside every request, inside a read's request that took no gate,
// and in the poller's pass, it answers every strip and reads each element's help once.
TEST(MixerInventory, EachHelpIsReadAtMostOncePerStrip) {
    enum class Bound { nothing, gatelessRequest, pollerPass };
    for (Bound bound : {Bound::nothing, Bound::gatelessRequest, Bound::pollerPass}) {
        SCOPED_TRACE(static_cast<int>(bound));
        SimMixer sim(slotsScene());
        auto channel = sim.channel();
        std::optional<OperationTraceContext::Binding> request;
        std::optional<SessionPopulationObservation::CancellationOnlyScope> pass;
        if (bound == Bound::gatelessRequest) {
            OperationTraceContext::Fields fields;
            fields.mutationGateAcquired = false;
            fields.ownsGate = [] { return true; };
            fields.cancellationRequested = [] { return false; };
            request.emplace(OperationTraceContext::make(fields));
        }
        if (bound == Bound::pollerPass) pass.emplace([] { return false; });
        sim.tree().resetCalls();
        auto result = channel->execute("mixer.get_state", {});
        ASSERT_TRUE(result.isSuccess()) << result.text;
        EXPECT_EQ(body(result).size(), 4u) << result.text;
        const std::string vocal = sim.strip("Vocal");
        for (const std::string& key :
             std::vector<std::string>{vocal + "/send/0", vocal + "/send/0/level", vocal + "/insert/empty", vocal + "/output",
                                      vocal + "/input", vocal + "/pan", vocal + "/volume", sim.strip("Synth") + "/midifx"}) {
            auto element = sim.el(key);
            EXPECT_EQ(sim.tree().callCount(platform::AXCall::copyAttributeValue, element, "AXHelp"), 1u) << key;
        }
    }
}

TEST(MixerInventory, ChannelStripIndexRefusalsAndReads) {
    Routed sim(slotsScene());
    struct Case {
        std::optional<std::string> index;
        std::string error; // empty: success
    };
    const Case cases[] = {
        {std::nullopt, "Missing or invalid 'index' parameter"},
        {"", "Missing or invalid 'index' parameter"},
        {"one", "Missing or invalid 'index' parameter"},
        {" 1", "Missing or invalid 'index' parameter"},
        {"1.5", "Missing or invalid 'index' parameter"},
        {"99999999999999999999", "Missing or invalid 'index' parameter"},
        {"-1", "Channel strip index -1 out of range"},
        {"4", "Channel strip index 4 out of range"},
        {"+1", ""},
        {"3", ""},
    };
    for (const auto& c : cases) {
        ChannelParams params;
        if (c.index)
            params["index"] = *c.index;
        auto r = sim.route("mixer.get_channel_strip", params);
        if (!c.error.empty()) {
            EXPECT_EQ(sim.refusal("mixer.get_channel_strip", params), c.error) << c.index.value_or("(none)");
            EXPECT_EQ(sim.ax->execute("mixer.get_channel_strip", params), ChannelResult::error(c.error));
            continue;
        }
        ASSERT_TRUE(r.isSuccess()) << r.text;
        auto one = body(r);
        EXPECT_EQ(one["trackIndex"], AccessibilityChannel::parseInteger(*c.index).value());
        EXPECT_FALSE(one.contains("volumeReadback")) << "the one-strip read has no read-backs";
    }
    auto synth = body(sim.route("mixer.get_channel_strip", {{"index", "1"}}));
    EXPECT_EQ(synth["name"], "Synth");
    EXPECT_EQ(synth["pan"], E::readSliderValue(sim.el(sim.strip("Synth") + "/pan"), sim.logic->ax));
    EXPECT_EQ(synth["plugins"][0]["name"], "Gain");
    // A bad index is refused before Logic Pro is read, even with no Mixer shown.
    sim.app().mutate([](simlogic::Model& m) { m.windows.mixer = false; });
    EXPECT_EQ(sim.refusal("mixer.get_channel_strip", {{"index", "x"}}), "Missing or invalid 'index' parameter");
    EXPECT_EQ(sim.presses(), 0u);
}

TEST(MixerInventory, UnreadableStripsAndHiddenMixerAnswerTheirTexts) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"one strip's role cannot be read",
         [](simlogic::Model& m) { m.mixer.faults.push_back({simlogic::MixerFaultKind::roleUnreadable, m.tracks[2].id}); },
         kUnknown},
        {"the Mixer is hidden", [](simlogic::Model& m) { m.windows.mixer = false; }, kCannotLocate},
    };
    for (const auto& c : cases) {
        Routed sim(slotsScene(c.change));
        EXPECT_EQ(sim.refusal("mixer.get_state"), c.error) << c.name;
        EXPECT_EQ(sim.refusal("mixer.get_channel_strip", {{"index", "0"}}), c.error)
            << c.name;
    }
}

TEST(MixerInventory, SlotDoubtsStayInTheRecord) {
    // The second insert sits off the column: the plug-ins are not observed, and the record says why.
    SimMixer sim(slotsScene([](simlogic::Model& m) {
        m.mixer.faults.push_back({simlogic::MixerFaultKind::slotOffColumn, m.tracks[0].id});
        m.mixer.faults.push_back({simlogic::MixerFaultKind::helpRefused, m.tracks[1].id});
    }));
    auto channel = sim.channel();
    auto [states, yielded] = channel->runtime().mixerStates([] { return false; });
    EXPECT_FALSE(yielded);
    ASSERT_TRUE(states);
    ASSERT_EQ(states->size(), 4u);
    const auto& vocal = (*states)[0];
    EXPECT_TRUE(vocal.plugins.empty());
    EXPECT_FALSE(vocal.pluginsSource);
    EXPECT_EQ(vocal.pluginsFullyObserved, std::optional(false));
    EXPECT_EQ(vocal.pluginsReadError,
              std::optional<std::string>(
                  "the strip's insert slots could not be told apart from its instrument slot or put in screen order"));
    // Refused help reads: the MIDI-effect slot cannot be ruled in or out, and the send census refuses.
    const auto& synth = (*states)[1];
    EXPECT_EQ(synth.pluginsFullyObserved, std::optional(false));
    EXPECT_FALSE(synth.sendSlots);
    EXPECT_EQ((*states)[2].pluginsFullyObserved, std::optional(true)) << "the other strips read as before";
    EXPECT_EQ((*states)[2].pluginsSource, std::optional<std::string>("ax"));
    // The window shows a local project: every strip is bound, with its name label and input slot.
    for (const auto& s : *states)
        ASSERT_TRUE(s.physicalBinding) << s.trackIndex;
    EXPECT_EQ(vocal.physicalBinding->strip, sim.el(sim.strip("Vocal")));
    ASSERT_TRUE(vocal.inputSlotBinding);
    EXPECT_EQ(vocal.inputSlotBinding->source, "Input 1");
    EXPECT_TRUE(vocal.typeLabelObservation);
    EXPECT_EQ(vocal.volumeReadback, ChannelStripState::ScalarReadback::observed(simlogic::faderRaw(-6), 0, 233));
    EXPECT_EQ(sim.presses(), 0u);
}

TEST(MixerInventory, StripStatesStopAndYield) {
    SimMixer sim(slotsScene());
    auto channel = sim.channel();
    sim.tree().resetCalls();
    auto [none, yielded] = channel->runtime().mixerStates([] { return true; });
    EXPECT_FALSE(none);
    EXPECT_TRUE(yielded);
    EXPECT_EQ(sim.tree().totalCalls(), 0u) << "a stop before the read reads nothing";
    int asked = 0;
    auto [partial, late] = channel->runtime().mixerStates([&] { return ++asked > 3; });
    EXPECT_FALSE(partial) << "a stop between strips abandons every record read so far";
    EXPECT_TRUE(late);
    // A document that is not a local file binds no strip.
    SimMixer unsaved(slotsScene([](simlogic::Model& m) { m.project.path.clear(); }));
    auto [states, _] = unsaved.channel()->runtime().mixerStates([] { return false; });
    ASSERT_TRUE(states);
    for (const auto& s : *states) {
        EXPECT_FALSE(s.physicalBinding);
        EXPECT_FALSE(s.inputSlotBinding);
        EXPECT_FALSE(s.typeLabelObservation);
    }
}

} // namespace
} // namespace corvane::mixertest
