/*
 * Runs mixer, track and transport commands through the channel against a simulated Logic Pro, then
 * checks the JSON answer, the bytes sent and the simulated model. A write ends in state A when an
 * echo or a read-back confirms it and in state B when it was sent but not confirmed, while a
 * refusal is a failed result with nothing sent. The simulated peer supplies the echoes and can be
 * silenced, delayed or removed, which forces the other paths. Peer settings must therefore be made
 * before the command they are meant to affect.
 */
#include "MackieRig.hpp"

using namespace mackietest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Searches everything sent since the rig was built, so it shows that a message went out at some
// time, not when or how often. Tests that must prove nothing was sent compare the size of the list
// instead.
bool sentMessage(const Rig& rig, const Bytes& message) {
    return std::find(rig.transport->sent.begin(), rig.transport->sent.end(), message) !=
           rig.transport->sent.end();
}

// Read-backs answered from the simulated Logic Pro's model, as its track headers show it.
MCUChannel::AXReadback modelReadback(std::shared_ptr<std::shared_ptr<simlogic::SimulatedHost>> host) {
    // Takes a new snapshot at each call, so a read after a press sees the new state. An index
    // outside the tracks gives no value.
    auto track = [host](std::int64_t i) -> std::optional<simlogic::Track> {
        auto tracks = (*host)->logic()->snapshot().tracks;
        if (i < 0 || i >= static_cast<std::int64_t>(tracks.size()))
            return std::nullopt;
        return tracks[static_cast<std::size_t>(i)];
    };
    MCUChannel::AXReadback r;
    r.readMuted = [track](std::int64_t i) -> std::optional<bool> {
        if (auto t = track(i))
            return t->mute;
        return std::nullopt;
    };
    r.readSoloed = [track](std::int64_t i) -> std::optional<bool> {
        if (auto t = track(i))
            return t->solo;
        return std::nullopt;
    };
    // Answers only when exactly one track is selected. With none or several there is no value, so
    // an ambiguous selection can't pass as proof.
    r.readSelectedTrack = [host]() -> std::optional<std::int64_t> {
        auto tracks = (*host)->logic()->snapshot().tracks;
        std::optional<std::int64_t> selected;
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].selected) {
                if (selected)
                    return std::nullopt;
                selected = static_cast<std::int64_t>(i);
            }
        return selected;
    };
    r.readAutomationMode = [track](std::int64_t i) -> std::optional<MCUAutomationMode> {
        auto t = track(i);
        if (!t)
            return std::nullopt;
        static const std::map<std::string, MCUAutomationMode> modes{
            {"Off", MCUAutomationMode::off},     {"Read", MCUAutomationMode::read},
            {"Trim", MCUAutomationMode::trim},   {"Touch", MCUAutomationMode::touch},
            {"Latch", MCUAutomationMode::latch}, {"Write", MCUAutomationMode::write}};
        // A label outside the table gives no value rather than a default mode.
        auto it = modes.find(t->automation);
        if (it == modes.end())
            return std::nullopt;
        return it->second;
    };
    // No reader is set for record arm or volume. The toggle test relies on the first gap to get a
    // refusal.
    return r;
}

// 0.5 can't be sent exactly: 8191.5 is cut to 8191, and the echo returns 8191/16383. The check
// must therefore accept a value close to the request.
TEST(MCUFaderWrites, VolumeInTheWindowIsVerifiedByItsEcho) {
    Rig rig(8);
    auto j = body(rig.run("mixer.set_volume", {{"index", "2"}, {"volume", "0.5"}}));
    EXPECT_TRUE(sentMessage(rig, {0xE2, 0x7F, 0x3F}));
    EXPECT_EQ(j["state"], "A");
    EXPECT_EQ(j["verify_source"], "mcu_echo");
    EXPECT_NEAR(j["observed"].get<double>(), 8191.0 / 16383.0, 1e-12);
    EXPECT_TRUE(j["observed_ax"].is_null());
    EXPECT_EQ(j["mcu_connected"], true);
    EXPECT_EQ(j["mcu_registered"], true);
    // Track 2 lies in the first bank, so no bank button had to be pressed.
    EXPECT_FALSE(j.contains("bank_presses_sent"));
    auto ends = body(rig.run("mixer.set_volume", {{"index", "2"}, {"volume", "1"}}));
    EXPECT_TRUE(sentMessage(rig, {0xE2, 0x7F, 0x7F}));
    EXPECT_EQ(ends["state"], "A");
}

// With the echo silenced, the accessibility value is compared with the requested 0.5: 0.52 is near
// enough, 0.6 is a mismatch. A reader that returns nothing leaves the echo timeout as the reason.
TEST(MCUFaderWrites, WithoutAnEchoTheAccessibilityFaderDecides) {
    struct Case {
        std::optional<double> ax;
        std::string state;
        std::string reason;
    } cases[] = {{0.52, "A", ""}, {0.6, "B", "readback_mismatch"}, {std::nullopt, "B", "echo_timeout_500ms"}};
    for (const auto& c : cases) {
        MCUChannel::AXReadback readback;
        readback.readVolume = [c](std::int64_t) { return c.ax; };
        Rig rig(8, readback);
        rig.peer().setSilent(true);
        auto j = body(rig.run("mixer.set_volume", {{"index", "1"}, {"volume", "0.5"}}));
        EXPECT_EQ(j["state"], c.state);
        EXPECT_TRUE(j["observed_mcu"].is_null());
        if (c.ax) {
            EXPECT_EQ(j["verify_source"], "ax_readback");
            EXPECT_EQ(j["observed"], *c.ax);
            EXPECT_EQ(j["observed_ax"], *c.ax);
        } else {
            EXPECT_FALSE(j.contains("verify_source"));
        }
        if (!c.reason.empty()) {
            EXPECT_EQ(j["reason"], c.reason);
        }
    }
}

// The master has no second source to fall back on, so a missing echo leaves the write unconfirmed.
TEST(MCUFaderWrites, MasterWithoutAnEchoIsStateBWithItsReason) {
    Rig rig(8);
    rig.environment["MCU_ECHO_TIMEOUT_MS"] = "1000";
    rig.peer().setSilent(true);
    // Starting the rig may already have slept, so the count is reset to cover this write alone.
    rig.sleeps = 0;
    auto result = rig.run("mixer.set_master_volume", {{"volume", "0.75"}});
    // An unconfirmed write still counts as a success, since the message was sent. Only the state
    // and the reason tell it apart.
    ASSERT_TRUE(result.isSuccess());
    auto j = body(result);
    EXPECT_TRUE(sentMessage(rig, {0xE8, 0x7F, 0x5F}));
    EXPECT_EQ(j["state"], "B");
    EXPECT_EQ(j["reason"], "echo_timeout_1000ms");
    EXPECT_EQ(j["track"], "master");
    EXPECT_EQ(j["readback_source"], "mcu_echo");
    EXPECT_TRUE(j["observed"].is_null());
    EXPECT_EQ(j["surface_limitation"], "master fader has no AX track-header equivalent; MCU echo is the only "
                                       "readback and is non-deterministic");
    // 40 waits within the 1000 ms timeout set above come to 25 ms each.
    EXPECT_EQ(rig.sleeps, 40);
}

// The master is fader 8 on the wire and track 9 is index 8 in the cache. The timestamp at that
// index must not move when the master is echoed.
TEST(MCUFaderWrites, MasterEchoHasItsOwnSlotNotTrackNines) {
    Rig rig(24);
    const auto track9Before =
        rig.cache->isolated([](StateCache::Isolated& s) { return s.faderUpdatedAtIndex(8); });
    auto j = body(rig.run("mixer.set_master_volume", {{"volume", "0.25"}}));
    EXPECT_EQ(j["state"], "A");
    EXPECT_NEAR(j["observed"].get<double>(), 4095.0 / 16383.0, 1e-12);
    EXPECT_EQ(j["readback_source"], "mcu_echo");
    EXPECT_FALSE(j.contains("surface_limitation"));
    EXPECT_NEAR(rig.peer().masterLevel(), 4095.0 / 16383.0, 1e-12);
    EXPECT_EQ(rig.cache->isolated([](StateCache::Isolated& s) { return s.faderUpdatedAtIndex(8); }),
              track9Before);
    // A stale master echo does not verify a later write whose echo never comes.
    rig.peer().setSilent(true);
    // The same 0.25 is requested again, so the cached value already matches. Only an echo that
    // arrives after this write may confirm it.
    auto stale = body(rig.run("mixer.set_master_volume", {{"volume", "0.25"}}));
    EXPECT_EQ(stale["state"], "B");
}

// The V-Pot only turns relative to where it stands, so the channel computes the distance from the
// last echoed pan and sends it as ticks.
TEST(MCUPanWrites, TheTurnIsSizedFromTheEchoedPan) {
    Rig rig(8);
    auto j = body(rig.run("mixer.set_pan", {{"index", "1"}, {"pan", "0.5"}}));
    // From the centre (echoed at start) a half turn is 8 of 15 ticks clockwise.
    EXPECT_TRUE(sentMessage(rig, {0xB0, 0x11, 0x08}));
    EXPECT_EQ(j["state"], "A") << j.dump();
    EXPECT_EQ(j["pan_write_mode"], "relative_vpot");
    // Right of centre the ring shows fifths, so a request for 0.5 comes back as 0.6 and is still
    // accepted.
    EXPECT_NEAR(j["observed"].get<double>(), 0.6, 1e-9);
    EXPECT_GT(rig.track(1).pan, 0);
    // Back to the left: the turn starts from the echoed 0.6, not from the centre.
    auto back = body(rig.run("mixer.set_pan", {{"index", "1"}, {"pan", "-0.3"}}));
    // From 0.6 to -0.3 is 0.9, or about 13.5 of 15 ticks, and 13 are sent with the 0x40 direction
    // bit. Starting from the centre would have given about a third of that.
    EXPECT_TRUE(sentMessage(rig, {0xB0, 0x11, 0x4D})) << back.dump(); // 13 ticks counter-clockwise
    EXPECT_EQ(back["state"], "A");
    EXPECT_NEAR(back["observed"].get<double>(), -1.0 / 3.0, 1e-9);
}

TEST(MCUPanWrites, RefusedWhenNoPanWasEverEchoed) {
    Rig rig(8, std::nullopt, false);
    // The peer is removed before the channel starts, because otherwise the start itself would
    // bring a pan echo and the turn could be computed.
    rig.peer().setInstalled(false);
    ASSERT_TRUE(rig.channel->start().has_value());
    const auto sentBefore = rig.transport->sent.size();
    auto result = rig.run("mixer.set_pan", {{"index", "2"}, {"pan", "0.5"}});
    ASSERT_FALSE(result.isSuccess());
    auto j = body(result);
    EXPECT_EQ(j["error"], "readback_unavailable");
    EXPECT_EQ(j["write_attempted"], false);
    EXPECT_EQ(j["hint"],
              "mixer.set_pan sent nothing: the MCU V-Pot turns the pan relative to where it stands, and no "
              "pan echo for track 2 has been received, so the size of the turn cannot be computed. Another "
              "channel may still set it.");
    EXPECT_EQ(rig.transport->sent.size(), sentBefore);
    // The argument is checked before the echo: -2 gets the range hint although no pan has been
    // echoed here either.
    auto hint = body(rig.run("mixer.set_pan", {{"index", "2"}, {"pan", "-2"}}))["hint"];
    EXPECT_EQ(hint, "mixer.set_pan requires 'pan' as a finite number between -1.0 and 1.0");
}

TEST(MCUButtonWrites, TogglesReadBeforeAndAfter) {
    // The read-backs must be passed to the rig's constructor, but the host they read exists only
    // afterwards. The outer pointer bridges this: it is filled in after construction and followed
    // only when a reader is called.
    auto hostRef = std::make_shared<std::shared_ptr<simlogic::SimulatedHost>>();
    Rig rig(8, modelReadback(hostRef));
    *hostRef = rig.host;
    // The flag is accepted with spaces around it and in any letter case.
    auto j = body(rig.run("track.set_mute", {{"index", "3"}, {"enabled", " TRUE "}}));
    EXPECT_EQ(j["state"], "A");
    EXPECT_EQ(j["write_attempted"], true);
    EXPECT_EQ(j["observed"], true);
    EXPECT_EQ(j["verification_source"], "ax_value");
    EXPECT_TRUE(rig.track(3).mute);
    // A button write is a press followed by a release, both on note 0x10 + 3.
    EXPECT_TRUE(sentMessage(rig, {0x90, 0x13, 0x7F}));
    EXPECT_TRUE(sentMessage(rig, {0x90, 0x13, 0x00}));
    // Already on: nothing is pressed.
    const auto sentBefore = rig.transport->sent.size();
    // The button toggles, so a press here would turn mute off. Reading first lets the channel
    // confirm the state without sending.
    auto again = body(rig.run("track.set_mute", {{"index", "3"}, {"enabled", "1"}}));
    EXPECT_EQ(again["state"], "A");
    EXPECT_EQ(again["write_attempted"], false);
    EXPECT_EQ(rig.transport->sent.size(), sentBefore);
    // Solo has a reader; record arm has none here, so it refuses without pressing.
    auto arm = rig.run("track.set_arm", {{"index", "2"}, {"enabled", "true"}});
    ASSERT_FALSE(arm.isSuccess());
    auto refusal = body(arm);
    EXPECT_EQ(refusal["error"], "track_state_unreadable");
    EXPECT_TRUE(refusal["observed"].is_null());
    EXPECT_EQ(refusal["hint"],
              "track.set_arm sent nothing: the MCU recArm button toggles, and track 2's recArm state "
              "could not be read from its track header, so one press could set it or clear it. "
              "Another channel may still set it.");
    EXPECT_EQ(rig.transport->sent.size(), sentBefore);
    EXPECT_EQ(body(rig.run("track.set_mute", {{"index", "3"}, {"enabled", "yes"}}))["hint"],
              "track.set_mute requires 'enabled' as true/false or 1/0");
}

// Uses the rig's own header read-back in place of the model shortcut above. Track 9 lies outside
// the first eight strips, so solo must also reach the right track in the second bank.
TEST(MCUButtonWrites, TogglesAndAutomationProvedThroughTheTrackHeaders) {
    Rig rig(16, Rig::HeaderReadback{});
    struct Case {
        std::string op;
        int index;
        std::function<bool(const simlogic::Track&)> state;
    } cases[] = {{"track.set_mute", 2, [](const simlogic::Track& t) { return t.mute; }},
                 {"track.set_solo", 9, [](const simlogic::Track& t) { return t.solo; }},
                 {"track.set_arm", 4, [](const simlogic::Track& t) { return t.arm; }}};
    for (const auto& c : cases) {
        auto j = body(rig.run(c.op, {{"index", std::to_string(c.index)}, {"enabled", "true"}}));
        EXPECT_EQ(j["state"], "A") << c.op << j.dump();
        EXPECT_EQ(j["write_attempted"], true) << c.op;
        // Checks the simulated track itself, so that the answer isn't taken as its own proof.
        EXPECT_TRUE(c.state(rig.track(c.index))) << c.op;
    }
    auto automation = body(rig.run("track.set_automation", {{"index", "3"}, {"mode", "touch"}}));
    EXPECT_EQ(automation["state"], "A") << automation.dump();
    EXPECT_EQ(automation["observed_mode"], "touch");
}

TEST(MCUButtonWrites, ATogglesHeaderThatNeverChangesEndsAfterTenReads) {
    MCUChannel::AXReadback readback;
    // The reader keeps a reference to this counter. Declared before the rig, it is destroyed after
    // it and stays valid for every read.
    int reads = 0;
    readback.readSoloed = [&reads](std::int64_t) {
        ++reads;
        return std::optional<bool>(false);
    };
    Rig rig(8, readback);
    rig.sleeps = 0;
    auto j = body(rig.run("track.set_solo", {{"index", "4"}, {"enabled", "true"}}));
    EXPECT_EQ(j["state"], "B");
    EXPECT_EQ(j["reason"], "readback_mismatch");
    EXPECT_EQ(j["observed"], false);
    EXPECT_EQ(j["write_attempted"], true);
    EXPECT_EQ(reads, 11); // one before, ten after
    // Ten reads have nine gaps between them, and there is no wait after the last.
    EXPECT_EQ(rig.sleeps, 9);
}

TEST(MCUButtonWrites, TransportPressesAreUnconfirmed) {
    Rig rig(8);
    auto j = body(rig.run("transport.toggle_cycle"));
    // The whole object is compared, so an added or missing key fails the test as surely as a wrong
    // value.
    EXPECT_EQ(
        j,
        nlohmann::json::parse(
            R"({"command":"cycle","function":"transport","reason":"readback_unavailable","state":"B","success":true,"verified":false})"));
    EXPECT_TRUE(sentMessage(rig, {0x90, 0x56, 0x7F}));
    // The model did change. The answer stays at state B because the channel has no read-back for
    // the transport.
    EXPECT_TRUE(rig.host->logic()->snapshot().transport.cycle);
    rig.run("transport.play");
    EXPECT_TRUE(rig.host->logic()->snapshot().transport.playing);
}

// Automation buttons act on the selected track, so the channel selects track 10 and proves the
// selection before it presses the mode. Track 10 needs a bank change, and the bookkeeping must be
// back at bank 0 afterwards.
TEST(MCUAutomationWrites, SelectsProvesTheSelectionAndReadsTheModeBack) {
    auto hostRef = std::make_shared<std::shared_ptr<simlogic::SimulatedHost>>();
    Rig rig(16, modelReadback(hostRef));
    *hostRef = rig.host;
    auto j = body(rig.run("track.set_automation", {{"index", "10"}, {"mode", " latch\n"}}));
    EXPECT_EQ(j["state"], "A") << j.dump();
    EXPECT_EQ(j["observed_mode"], "latch");
    EXPECT_EQ(j["observed_selected_track"], 10);
    EXPECT_EQ(j["automation_write_attempted"], true);
    EXPECT_EQ(j["bank_bookkeeping_after"], 0);
    EXPECT_EQ(rig.track(10).automation, "Latch");
    // Already shown: nothing pressed.
    const auto sentBefore = rig.transport->sent.size();
    auto same = body(rig.run("track.set_automation", {{"index", "10"}, {"mode", "latch"}}));
    EXPECT_EQ(same["write_attempted"], false);
    EXPECT_EQ(rig.transport->sent.size(), sentBefore);
    // The reader can report "off", but it isn't a mode that can be requested, so the list in the
    // hint leaves it out.
    EXPECT_EQ(body(rig.run("track.set_automation", {{"index", "1"}, {"mode", "off"}}))["hint"],
              "Unknown automation mode: off. track.set_automation requires 'mode' as one of read, write, "
              "touch, latch, "
              "trim");
}

} // namespace

namespace {

// The echo has 500 ms to arrive. A delay of 0.2 s is in time, 0.6 s is too late, and a single
// dropped reply is enough to leave the write unconfirmed.
TEST(MCUFaderWrites, LateAndLostEchoesAreNotProof) {
    struct Case {
        double delay;
        int drops;
        std::string state;
    } cases[] = {{0.2, 0, "A"}, {0.6, 0, "B"}, {0.0, 1, "B"}};
    for (const auto& c : cases) {
        Rig rig(8);
        rig.peer().setReplyDelay(c.delay);
        rig.peer().dropReplies(c.drops);
        auto j = body(rig.run("mixer.set_volume", {{"index", "0"}, {"volume", "0.25"}}));
        EXPECT_EQ(j["state"], c.state) << c.delay << " " << c.drops;
        if (c.state == "B") {
            EXPECT_EQ(j["reason"], "echo_timeout_500ms");
            EXPECT_TRUE(j["observed_mcu"].is_null());
        }
    }
}

} // namespace
