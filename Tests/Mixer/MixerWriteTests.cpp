// "mixer.set_volume" and "mixer.set_pan" through the channel router on a simulated host: a held
// strip and a track header reach State A through both phases, the state dump shows it, a held
// strip that moved refuses with nothing pressed, and a control that does not move is no State A.

#include "MixerFixture.hpp"

#include "Corvane/Channels/ChannelRouter.hpp"
#include "SimulatedLogic/Scene.hpp"

namespace corvane::mixertest {
namespace {

namespace E = AXLogicProElements;

// Drives fader and pan writes through a ChannelRouter into an accessibility channel built over the
// simulated mixer, then checks the JSON answer, the count of presses and the simulator's own
// model. A test binds a strip by name, or leaves the binding out to address a track header by
// index, and hands it to route(). That opens a binding scope around the one call, keeps the raw
// result in last and returns the parsed body. A change to the scene or a reset of the call counter
// has to come before the route it is meant to affect.
struct WriteRouted : SimMixer {
    using SimMixer::SimMixer;
    // Initialised after the SimMixer base and before the constructor body, so the pointer is set
    // when the body registers it with the router. One test also calls it directly to see an answer
    // the router has not wrapped.
    std::shared_ptr<AccessibilityChannel> ax = channel();
    ChannelRouter router;
    WriteRouted(simlogic::Model m = mixerScene()) : SimMixer(std::move(m)) { router.registerChannel(ax); }

    json route(const std::string& op, const ChannelParams& params,
               std::optional<AXMixerStripBinding::Binding> held = {}) {
        // Opened before the router runs, since the binding is no argument of its route(). It ends
        // with this method, so each call brings its own strip; without a held strip the scope is
        // opened around an empty optional.
        AXMixerStripBinding::HeldBindingScope scope(std::move(held));
        auto result = router.route(op, params);
        last = result;
        return body(result);
    }
    ChannelResult last;
};

TEST(MixerWrites, HeldStripReachesStateAThroughBothPhases) {
    WriteRouted s;
    auto bass = s.bind("Bass");
    auto volume = s.route("mixer.set_volume", {{"index", "0"}, {"volume", "0.5"}}, bass);
    ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
    EXPECT_EQ(volume["state"], "A") << volume.dump();
    EXPECT_EQ(volume["mixer_strip_index"], 0);
    EXPECT_EQ(volume["target_identity"], json({{"mixer_strip_index", 0}, {"control", "volume"}}));
    EXPECT_EQ(volume["target_raw"], 98.0);
    // Both counts have to be above zero, because reaching 98 alone would not show that the coarse
    // presses and the fine writes each took part.
    EXPECT_GT(volume["nudge_steps"].get<int>(), 0);
    EXPECT_GT(volume["fine_steps"].get<int>(), 0);
    EXPECT_EQ(volume["observed_raw"], 98.0);
    EXPECT_EQ(volume["reached_exact"], true);
    EXPECT_NEAR(volume["observed"].get<double>(), 0.5, 1e-9);
    EXPECT_EQ(volume["detent_raw_step"], 10);
    // A fixed count, so a key added to the answer or dropped from it fails here even when no line
    // above names it.
    EXPECT_EQ(volume.size(), 22u) << "19 evidence keys and the envelope's success, verified and state";

    // The same binding serves a second write, so moving the fader must not make it stale.
    auto pan = s.route("mixer.set_pan", {{"index", "0"}, {"value", "0.5"}}, bass);
    EXPECT_EQ(pan["state"], "A") << pan.dump();
    EXPECT_EQ(pan["target_raw"], 31.5);
    EXPECT_GT(pan["nudge_steps"].get<int>(), 0);
    EXPECT_GT(pan["fine_steps"].get<int>(), 0);
    // This is half a position away from the target of 31.5 and still State A, so a pan write is
    // not judged by equality with its target.
    EXPECT_EQ(pan["observed_raw"], 32.0);

    // The dumped scene shows both writes on the Bass track.
    auto dumped = json::parse(simlogic::dumpScene(s.app().snapshot()));
    EXPECT_EQ(dumped["tracks"][0]["name"], "Bass");
    EXPECT_EQ(dumped["tracks"][0]["pan"], 32);
    // The scene holds decibels while the answer holds raw slider units, so raw 98 goes through the
    // simulator's own conversion before the comparison.
    EXPECT_NEAR(dumped["tracks"][0]["volume"].get<double>(), simlogic::faderDecibels(98), 1e-9);
}

TEST(MixerWrites, TrackHeaderReachesStateA) {
    // The start level is fixed because the exact step counts below depend on where the fader
    // begins.
    WriteRouted s(mixerScene([](simlogic::Model& m) { m.tracks[0].volume = -3.3; }));
    auto volume = s.route("mixer.set_volume", {{"index", "0"}, {"value", "0.494117647"}});
    EXPECT_EQ(volume["state"], "A") << volume.dump();
    EXPECT_EQ(volume["track"], 0);
    // Without a held strip the target is named by track_index, where the held write above is named
    // by mixer_strip_index.
    EXPECT_EQ(volume["target_identity"], json({{"track_index", 0}, {"control", "volume"}}));
    EXPECT_EQ(volume["nudge_steps"], 42);
    EXPECT_EQ(volume["fine_steps"], 1);
    EXPECT_NEAR(s.app().snapshot().tracks[0].volume, -45.6, 1e-6);

    // A leading plus sign is accepted, so "+1" is track 1; a leading space, as in the bad input
    // cases below, is not.
    auto pan = s.route("mixer.set_pan", {{"index", "+1"}, {"pan", "0.3"}});
    EXPECT_EQ(pan["state"], "A") << pan.dump();
    EXPECT_EQ(pan["observed_raw"], 19.0);
    EXPECT_EQ(s.app().snapshot().tracks[1].pan, 19);
}

TEST(MixerWrites, MovedOrReplacedHeldStripRefusesWithNothingPressed) {
    struct Case {
        const char* name;
        std::function<void(WriteRouted&)> change;
    };
    // None of these changes takes Bass out of the scene. They break the element, the window or the
    // document the binding was taken in, and index 0 in the request must not serve as a second way
    // to find the strip.
    const Case cases[] = {
        {"replaced", [](WriteRouted& s) { s.app().replace(s.strip("Bass")); }},
        {"moved to another window",
         [](WriteRouted& s) { s.app().mutate([](auto& m) { m.mixer.ownWindow = true; }); }},
        {"another document",
         [](WriteRouted& s) { s.app().mutate([](auto& m) { m.project.path = "/tmp/B.logicx"; }); }},
    };
    for (const auto& c : cases) {
        WriteRouted s;
        auto bass = s.bind("Bass");
        c.change(s);
        // Reset after the binding and the change, so that the zero below speaks of the write
        // alone.
        s.tree().resetCalls();
        auto r = s.route("mixer.set_volume", {{"index", "0"}, {"value", "0.5"}}, bass);
        EXPECT_EQ(r["state"], "C") << c.name;
        EXPECT_EQ(r["error"], "stale_target_reference") << c.name;
        EXPECT_EQ(r["hint"],
                  "The referenced physical Mixer strip is no longer in its observed project/window.");
        EXPECT_EQ(r["write_attempted"], false);
        EXPECT_EQ(s.presses(), 0u) << c.name;
    }
}

TEST(MixerWrites, ControlsThatDoNotMoveAreNotStateA) {
    WriteRouted s;
    auto bass = s.bind("Bass");
    const std::string fader = s.strip("Bass") + "/volume";
    // The target lies below the starting level, so the nudges are decrements, and these have no
    // effect. The direct value write fails with an error as well, which leaves neither phase a way
    // to move the fader.
    s.app().ignoreAction(fader, "AXDecrement");
    s.app().refuseAction(fader, "set:AXValue", platform::AXError::cannotComplete);
    auto r = s.route("mixer.set_volume", {{"index", "0"}, {"value", "0.5"}}, bass);
    EXPECT_NE(r["state"], "A") << r.dump();
    EXPECT_EQ(r["reason"], "readback_mismatch");
    EXPECT_EQ(r["nudge_steps"], 2) << "a press without effect is tried once more, then the phase stops";
    EXPECT_EQ(r["fine_steps"], 0);
    EXPECT_EQ(r["reached_target"], false);

    // Writes that move the fader away: State B with the reason detail, left where it was.
    WriteRouted away(mixerScene([](auto& m) { m.mixer.faderWrites = simlogic::FaderWriteMode::away; }));
    auto moved = away.route("mixer.set_volume", {{"index", "0"}, {"value", "0.5"}}, away.bind("Bass"));
    EXPECT_EQ(moved["state"], "B") << moved.dump();
    EXPECT_EQ(moved["reason"], "readback_mismatch");
    EXPECT_EQ(moved["fine_steps"], 1);
    // The fader is 3 raw units off the target of 98, and the count of 1 above shows that the phase
    // gives up after the first write that goes the wrong way.
    EXPECT_EQ(moved["observed_raw"], 101.0);
    EXPECT_TRUE(moved.contains("reason_detail"));

    // Exact writes need one fine step after the detents.
    WriteRouted exact(mixerScene([](auto& m) { m.mixer.faderWrites = simlogic::FaderWriteMode::exact; }));
    auto once = exact.route("mixer.set_volume", {{"index", "0"}, {"value", "0.5"}}, exact.bind("Bass"));
    EXPECT_EQ(once["state"], "A");
    EXPECT_EQ(once["fine_steps"], 1);
}

TEST(MixerWrites, BadInputIsAPlainErrorAndPressesNothing) {
    struct Case {
        ChannelParams params;
        std::string error;
    };
    const std::string noIndex = "Missing 'index' parameter",
                      noValue = "Missing 'value' or 'volume' parameter";
    // The index has to be a whole decimal number with no space in front, and twenty nines overflow
    // 64 bits. The value has to be finite: "nan" and "inf" are refused, and "1e999" is past the
    // range of a double. The key of the other control, here pan, does not count as a volume.
    const Case cases[] = {
        {{{"index", " 0"}, {"value", "0.5"}}, noIndex},
        {{{"index", "0.0"}, {"value", "0.5"}}, noIndex},
        {{{"index", ""}, {"value", "0.5"}}, noIndex},
        {{{"index", "99999999999999999999"}, {"value", "0.5"}}, noIndex},
        {{{"value", "0.5"}}, noIndex},
        {{{"index", "0"}, {"value", " 0.5"}}, noValue},
        {{{"index", "0"}, {"value", "0.5dB"}}, noValue},
        {{{"index", "0"}, {"value", "nan"}}, noValue},
        {{{"index", "0"}, {"value", "inf"}}, noValue},
        {{{"index", "0"}, {"volume", "-Infinity"}}, noValue},
        {{{"index", "0"}, {"value", "1e999"}}, noValue},
        {{{"index", "0"}, {"pan", "0.5"}}, noValue},
        {{{"index", "0"}}, noValue},
    };
    // Run with and without a held strip, because a binding that already names the strip must not
    // excuse a missing or malformed index.
    for (bool heldStrip : {false, true}) {
        for (const auto& c : cases) {
            WriteRouted s;
            std::optional<AXMixerStripBinding::Binding> held;
            if (heldStrip)
                held = s.bind("Bass");
            s.tree().resetCalls();
            // Opened by hand because both calls below go past the fixture's route(), which would
            // open a scope of its own. It covers the direct call and the routed one.
            AXMixerStripBinding::HeldBindingScope scope(held);
            auto direct = s.ax->execute("mixer.set_volume", c.params);
            EXPECT_FALSE(direct.isSuccess());
            EXPECT_EQ(direct.text, c.error) << c.params.size() << " held " << heldStrip;
            // Through the router the same words come back as the refusal's hint.
            auto routed = body(s.router.route("mixer.set_volume", c.params));
            EXPECT_EQ(routed["hint"], c.error);
            EXPECT_EQ(s.presses(), 0u);
        }
    }
}

TEST(MixerWrites, RefusalsBeforeAnythingIsPressed) {
    WriteRouted s(mixerScene([](simlogic::Model& m) {
        m.mixer.faults.push_back({simlogic::MixerFaultKind::noMinValue, std::nullopt});
    }));
    auto bass = s.bind("Bass");
    // Index 4 disagrees with the binding on purpose: the hint below names strip 0, so the held
    // strip decides and the index does not.
    auto noRange = s.route("mixer.set_volume", {{"index", "4"}, {"value", "0.5"}}, bass);
    EXPECT_EQ(noRange["error"], "readback_unavailable");
    EXPECT_EQ(noRange["hint"], "volume slider for Mixer strip 0 exposes no AX range");
    EXPECT_EQ(noRange["verify_source"], "ax_slider");

    WriteRouted h;
    // Counted from the simulated host before the request, so header_count is compared with the
    // scene's real number of rows and not with a constant.
    const auto rows = E::layoutItemsOfContainer(*h.logic).size();
    auto missing = h.route("mixer.set_pan", {{"index", "7"}, {"value", "0"}});
    EXPECT_EQ(missing["error"], "element_not_found");
    EXPECT_EQ(missing["hint"], "Cannot locate pan control for track 7 \u2014 no_header_at_index");
    EXPECT_EQ(missing["control_lookup"],
              json({{"failed_step", "no_header_at_index"}, {"requested_index", 7}, {"header_count", rows}}));
    EXPECT_EQ(missing["recovery_hint"], "Ensure track 7 exists and the Tracks area is shown.");

    // A held strip without the control: a second fader makes the strict lookup refuse.
    WriteRouted twin;
    // The fault sits on tracks[1], while the held strip is Bass, tracks[0]. One strip whose role
    // cannot be read is enough to refuse a write to another.
    twin.app().mutate([](simlogic::Model& m) {
        m.mixer.faults.push_back({simlogic::MixerFaultKind::roleUnreadable, m.tracks[1].id});
    });
    auto keys = twin.bind("Bass");
    auto stale = twin.route("mixer.set_pan", {{"index", "0"}, {"value", "0"}}, keys);
    EXPECT_EQ(stale["error"], "stale_target_reference") << "an unreadable strip role fails the revalidation";
}

TEST(MixerWrites, ValuePhasesOnTheInjectedClock) {
    WriteRouted s;
    auto bass = s.bind("Bass");
    *s.slept = 0;
    auto r = s.route("mixer.set_volume", {{"index", "0"}, {"value", "0.5"}}, bass);
    ASSERT_EQ(r["state"], "A");
    // The reversal pauses once but is in neither count, hence the added one: 40 steps would have
    // to sleep 41 times 0.025, which is 1.025 seconds.
    const int steps = r["nudge_steps"].get<int>() + r["fine_steps"].get<int>();
    // 25 ms after every press (and the one reversal) and every write; nothing waited for real.
    EXPECT_NEAR(*s.slept, 0.025 * (steps + 1), 1e-9);
}

} // namespace
} // namespace corvane::mixertest
