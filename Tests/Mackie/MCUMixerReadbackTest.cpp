// The production volume and pan read-backs through the simulated Logic Pro's Mixer, and the fader
// write they decide when Logic Pro's echo never comes.

#include "MackieRig.hpp"

#include "SimulatedLogic/Mixer/MixerModel.hpp"

#include <functional>

using namespace mackietest;

namespace {

constexpr int kTrack = 3;                      // in the surface's first bank: no bank walk
constexpr std::uint64_t kTrackId = kTrack + 1; // ids count from 1 in the rig's mixer
constexpr double kRawStep = 1.0 / simlogic::kFaderRawMax;

using Change = std::function<void(simlogic::Model&)>;

void showMixer(Rig& rig, const Change& also = {}) {
    rig.host->logic()->mutate([&](simlogic::Model& m) {
        m.windows.mixer = true;
        if (also)
            also(m);
    });
}

Change fault(simlogic::MixerFaultKind kind) {
    return [kind](simlogic::Model& m) { m.mixer.faults.push_back({kind, kTrackId}); };
}

// Where the simulated Mixer shows the track's fader, as a fraction of its travel.
double shownTravel(Rig& rig, int index) {
    return simlogic::faderRaw(rig.track(index).volume) * kRawStep;
}

TEST(MCUMixerReadback, ASilencedVolumeEchoIsDecidedByTheMixerFader) {
    // Volumes across every segment of the interface's volume taper: the fader's travel is the
    // surface's scale, so the read must land on the requested position, not on the tapered volume.
    struct Case {
        std::string volume;
        bool logicHears;
        std::string state;
        std::string reason;
    } cases[] = {{"0", true, "A", ""},    {"0.3", true, "A", ""}, {"0.5", true, "A", ""},
                 {"0.77", true, "A", ""}, {"1", true, "A", ""},   {"0.25", false, "B", "readback_mismatch"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume + (c.logicHears ? " moved" : " unmoved"));
        Rig rig(8, Rig::HeaderReadback{});
        showMixer(rig);
        rig.peer().setSilent(true);
        if (!c.logicHears)
            rig.peer().setInstalled(false);
        const double before = rig.track(kTrack).volume;
        auto j = body(rig.run("mixer.set_volume", {{"index", std::to_string(kTrack)}, {"volume", c.volume}}));
        EXPECT_EQ(j["state"], c.state) << j.dump();
        EXPECT_EQ(j["verify_source"], "ax_readback");
        EXPECT_TRUE(j["observed_mcu"].is_null());
        ASSERT_TRUE(j["observed_ax"].is_number()) << j.dump();
        EXPECT_EQ(j["observed"], j["observed_ax"]);
        const double ax = j["observed_ax"].get<double>();
        EXPECT_NEAR(ax, shownTravel(rig, kTrack), 1e-9);
        if (c.logicHears) {
            EXPECT_NEAR(ax, std::stod(c.volume), kRawStep / 2 + 1e-6);
        } else {
            EXPECT_EQ(rig.track(kTrack).volume, before);
            EXPECT_EQ(j["reason"], c.reason);
        }
    }
}

TEST(MCUMixerReadback, AnUnreadableFaderIsNotProof) {
    struct Case {
        const char* name;
        Change change;
    } cases[] = {
        {"Mixer hidden", [](simlogic::Model& m) { m.windows.mixer = false; }},
        {"strip's children unreadable", fault(simlogic::MixerFaultKind::childrenUnreadable)},
        // Its raw step count alone, clamped, would read as full travel.
        {"fader without a range", fault(simlogic::MixerFaultKind::noMinValue)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(8, Rig::HeaderReadback{});
        showMixer(rig, c.change);
        rig.peer().setSilent(true);
        auto j = body(rig.run("mixer.set_volume", {{"index", std::to_string(kTrack)}, {"volume", "1"}}));
        EXPECT_EQ(shownTravel(rig, kTrack), 1.0); // the fader did move; only its read-back is missing
        EXPECT_EQ(j["state"], "B") << j.dump();
        EXPECT_EQ(j["reason"], "echo_timeout_500ms");
        EXPECT_FALSE(j.contains("verify_source"));
        EXPECT_TRUE(j["observed_ax"].is_null());
        EXPECT_TRUE(j["observed"].is_null());
    }
}

TEST(MCUMixerReadback, PanReadsTheStripKnobCentredOnZero) {
    Rig rig(8, std::nullopt, false);
    const int pans[] = {-64, -32, 0, 21, 63};
    const double expected[] = {-1.0, -0.5, 0.0, 1.0 / 3.0, 1.0};
    showMixer(rig, [&](simlogic::Model& m) {
        for (std::size_t i = 0; i < std::size(pans); ++i)
            m.tracks[i].pan = pans[i];
    });
    auto readback = rig.interfaceReadback();
    for (std::size_t i = 0; i < std::size(pans); ++i) {
        auto pan = readback.readPan(static_cast<std::int64_t>(i));
        ASSERT_TRUE(pan.has_value()) << i;
        EXPECT_NEAR(*pan, expected[i], 1e-12) << i;
    }
}

TEST(MCUMixerReadback, UnreadableStripsReadAsNoValue) {
    struct Case {
        const char* name;
        Change change;
        std::int64_t index;
    } cases[] = {
        {"Mixer hidden", [](simlogic::Model& m) { m.windows.mixer = false; }, kTrack},
        {"strip's children unreadable", fault(simlogic::MixerFaultKind::childrenUnreadable), kTrack},
        {"controls without a range", fault(simlogic::MixerFaultKind::noMinValue), kTrack},
        {"index past the strips", {}, 8},
        {"negative index", {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(8, std::nullopt, false);
        showMixer(rig, [](simlogic::Model& m) { m.tracks[kTrack].pan = 30; });
        auto readback = rig.interfaceReadback();
        // The same strip reads before the change, so the change alone makes it unreadable.
        if (c.index == kTrack) {
            EXPECT_TRUE(readback.readVolume(c.index).has_value());
            EXPECT_TRUE(readback.readPan(c.index).has_value());
        }
        if (c.change)
            rig.host->logic()->mutate(c.change);
        EXPECT_EQ(readback.readVolume(c.index), std::nullopt);
        EXPECT_EQ(readback.readPan(c.index), std::nullopt);
    }
}

TEST(MCUMixerReadback, ASilencedPanEchoStaysUnverifiedWhateverTheKnobShows) {
    // The pan write is proved by its echo alone: the knob may be read but does not decide.
    Rig rig(8, Rig::HeaderReadback{});
    showMixer(rig);
    rig.peer().setSilent(true);
    auto j = body(rig.run("mixer.set_pan", {{"index", "1"}, {"pan", "0.5"}}));
    EXPECT_EQ(j["state"], "B") << j.dump();
    EXPECT_EQ(j["reason"], "echo_timeout_500ms");
    EXPECT_FALSE(j.contains("verify_source"));
    EXPECT_TRUE(j["observed"].is_null());
    auto knob = rig.interfaceReadback().readPan(1);
    ASSERT_TRUE(knob.has_value());
    EXPECT_NEAR(*knob, 0.5, MCUChannel::panEchoTolerance); // it did turn
}

} // namespace
