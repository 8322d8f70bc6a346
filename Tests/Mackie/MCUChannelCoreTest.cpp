/*
 * Covers the channel outside of bank moves: the handshake at start, the health texts, limits on
 * incoming feedback, refused operations, and the parsing of settings and parameters. By default a
 * Rig starts the channel itself, so tests that need a silent, slow or absent peer construct it
 * unstarted, set the peer up and then call start. Time is virtual, and settleFeedback has to run
 * before state that depends on feedback is read. Health depends on whether feedback has arrived
 * and whether any was lost on the way.
 */
#include "MackieRig.hpp"

using namespace mackietest;

namespace {

TEST(MCUChannelCore, StartSendsTheHandshakeAndFeedbackConnects) {
    Rig rig(8);
    ASSERT_FALSE(rig.transport->sent.empty());
    EXPECT_EQ(rig.transport->sent.front(),
              (std::vector<std::uint8_t>{0xF0, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7}));
    auto health = rig.channel->healthCheck();
    EXPECT_TRUE(health.available);
    EXPECT_EQ(health.detail, "MCU device registration confirmed");
    EXPECT_EQ(health.verificationStatus, ChannelVerificationStatus::runtimeReady);
    // No latency is claimed: the field stays empty and is not set to zero.
    EXPECT_FALSE(health.latencyMs);
    // The dump drew the window's names into the upper row.
    auto row = rig.cache->isolated([](StateCache::Isolated& s) { return s.mcuDisplay.upperRow; });
    EXPECT_EQ(row.substr(0, 14), "Trk 1  Trk 2  ");
}

TEST(MCUChannelCore, StartWaitsForTheHandshakeReplyWithinItsTimeout) {
    struct Case {
        const char* label;
        double replyDelaySeconds; // negative: Logic Pro never answers
        bool connected;
    };
    // The two delays lie on either side of handshakeTimeout. start succeeds in all four cases, so
    // a missing answer shows only in the health check.
    for (auto c : {Case{"prompt answer", 0.0, true}, Case{"late answer within the timeout", 0.4, true},
                   Case{"answer after the timeout", 1.5, false}, Case{"no answer", -1.0, false}}) {
        SCOPED_TRACE(c.label);
        Rig rig(8, std::nullopt, false);
        if (c.replyDelaySeconds < 0)
            rig.peer().setSilent(true);
        else
            rig.peer().setReplyDelay(c.replyDelaySeconds);
        // The clock is read after the peer is set up and just before the start, so the difference
        // covers nothing but the wait for the handshake.
        const double before = rig.seconds->load();
        ASSERT_TRUE(rig.channel->start().has_value());
        // Right after the start, with no further wait, the health check sees what the start waited for.
        EXPECT_EQ(rig.channel->healthCheck().available, c.connected);
        const double waited = rig.seconds->load() - before;
        // The small margins leave room for the last pause of the wait. A reply after 0.4 s must
        // end the wait by about 0.411 s, so sitting out the full timeout would fail, while an
        // unanswered start has to use all of it.
        EXPECT_LE(waited, std::chrono::duration<double>(MCUChannel::handshakeTimeout).count() + 0.011);
        if (c.connected)
            EXPECT_LT(waited, c.replyDelaySeconds + 0.011);
        else
            EXPECT_GE(waited, std::chrono::duration<double>(MCUChannel::handshakeTimeout).count() - 0.001);
    }
}

TEST(MCUChannelCore, HealthBeforeAnyFeedbackNamesTheCensus) {
    struct Case {
        VirtualMIDIEndpointCensus census;
        std::string detail;
    } cases[] = {
        {VirtualMIDIEndpointCensus::observed(1, false),
         "MCU feedback not detected: no feedback has been received on 'Corvane-MCU-Internal' (1 endpoint(s) "
         "visible, "
         "all owned by this server). Check the Logic Pro > Control Surfaces > Setup binding."},
        {VirtualMIDIEndpointCensus{VirtualMIDIEndpointCensusState::unknown, std::nullopt, std::nullopt,
                                   std::nullopt},
         "MCU feedback not detected: CoreMIDI endpoint census for 'Corvane-MCU-Internal' is unknown; this "
         "server "
         "refused to infer port ownership or publish a duplicate (no reason supplied)."},
        {VirtualMIDIEndpointCensus::observed(2, true),
         "MCU feedback not detected: 2 endpoint(s) named 'Corvane-MCU-Internal' include one this server did "
         "not "
         "create. Another server instance or a stale endpoint owns this name; this server did not publish a "
         "duplicate."},
    };
    for (const auto& c : cases) {
        // With the surface not installed no feedback comes in, and the census decides which
        // explanation is given: only this server's own endpoint, an unknown state, or an endpoint
        // that another process owns.
        Rig rig(8, std::nullopt, false);
        rig.peer().setInstalled(false);
        rig.transport->censusAnswer = c.census;
        ASSERT_TRUE(rig.channel->start().has_value());
        rig.channel->settleFeedback();
        auto health = rig.channel->healthCheck();
        EXPECT_FALSE(health.available);
        EXPECT_EQ(health.verificationStatus, ChannelVerificationStatus::unavailable);
        EXPECT_EQ(health.detail, c.detail);
        auto evidence = rig.channel->connectionEvidence(rig.cache->now());
        EXPECT_EQ(evidence["mcu_connected"], false);
        // The age is null and not 0, which would read as feedback that has just arrived.
        EXPECT_TRUE(evidence["mcu_last_feedback_age_ms"].is_null());
    }
}

TEST(MCUChannelCore, IngressOverflowEndsTheFlowWithTheHealthTexts) {
    Rig rig(8);
    // 64 packets of 64 ring messages in one event list: far more than the 256 the ingress keeps.
    rig.peer().burst(64, 64);
    rig.channel->settleFeedback();
    auto health = rig.channel->healthCheck();
    EXPECT_FALSE(health.available);
    EXPECT_EQ(health.verificationStatus, ChannelVerificationStatus::unavailable);
    // Only the start and the end of the text are checked, so the number of dropped events between
    // them is left open.
    EXPECT_TRUE(health.detail.starts_with("MCU feedback overflow: dropped ")) << health.detail;
    EXPECT_TRUE(health.detail.ends_with(" event(s); MCU is unavailable until the server restarts"))
        << health.detail;
    // Later feedback is dropped: the flow does not come back by itself.
    const auto before =
        rig.cache->isolated([](StateCache::Isolated& s) { return s.mcuUpperRowWriteSequence; });
    // A well-formed write of one character to the start of the upper row. It would normally
    // advance the write sequence, so an unchanged number shows that it was dropped.
    rig.peer().sendFeedback({0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 'X', 0xF7});
    rig.channel->settleFeedback();
    EXPECT_EQ(rig.cache->isolated([](StateCache::Isolated& s) { return s.mcuUpperRowWriteSequence; }),
              before);
    // A new start builds a new ingress.
    ASSERT_TRUE(rig.channel->start().has_value());
    rig.channel->settleFeedback();
    EXPECT_TRUE(rig.channel->healthCheck().available);
}

TEST(MCUChannelCore, CallbackBudgetDropsAreTheHealthSuffix) {
    Rig rig(8);
    rig.peer().burst(70, 1); // 70 packets in one event list: 64 handled, 6 over the budget
    rig.channel->settleFeedback();
    auto health = rig.channel->healthCheck();
    // Going over the callback budget loses events but leaves the channel available, unlike the
    // ingress overflow. The loss appears only as a suffix to the usual text.
    EXPECT_TRUE(health.available);
    EXPECT_EQ(health.detail, "MCU device registration confirmed; callback work budget dropped 6 event(s)");
}

TEST(MCUChannelCore, RefusedAndUnknownOperationsSendNothing) {
    Rig rig(8);
    const auto sentBefore = rig.transport->sent.size();
    struct Case {
        std::string op;
        std::string text;
    } cases[] = {
        {"Mixer.set_volume", "Unknown MCU operation: Mixer.set_volume"},
        {"mixer.set_send", "MCU send targeting is not deterministic enough for the production MCP contract"},
        {"mixer.set_plugin_param",
         "Use plugin.set_param via the Scripter channel for deterministic plugin parameter control"},
    };
    // The first case differs from a known operation only in its capital letter, so names are
    // matched with regard to case. The other two are known names that are refused with a reason of
    // their own.
    for (const auto& c : cases) {
        auto result = rig.run(c.op, {{"index", "1"}});
        EXPECT_FALSE(result.isSuccess());
        EXPECT_EQ(result.text, c.text);
    }
    EXPECT_EQ(rig.transport->sent.size(), sentBefore);
}

TEST(MCUChannelCore, EchoTimeoutSetting) {
    Rig rig(8);
    struct Case {
        std::optional<std::string> value;
        int ms;
    } cases[] = {{std::nullopt, 500}, {"", 500},    {"750", 500},  {"abc", 500},
                 {" 250", 500},       {"250", 250}, {"+250", 250}, {"1000", 1000}};
    // The environment changes while the channel stays the same, so the setting has to be read at
    // each call. A number is not enough to be accepted: 750 falls back to 500. A leading space is
    // also turned down, although a plus sign is allowed.
    for (const auto& c : cases) {
        rig.environment.clear();
        if (c.value)
            rig.environment["MCU_ECHO_TIMEOUT_MS"] = *c.value;
        EXPECT_EQ(rig.channel->echoTimeoutMs(), c.ms) << c.value.value_or("<unset>");
    }
}

TEST(MCUChannelCore, ParameterParsersAndTheirHints) {
    const std::string indexHint = "mixer.set_volume requires 'index' as an integer in 0...255";
    // Surrounding blanks and a plus sign are accepted here, unlike in the echo timeout setting. A
    // fraction, an index over the limit, an empty text and a missing value share one hint.
    auto integer = [](std::optional<std::string> v) {
        return MCUChannel::requireInteger(v, "index", 0, 255, "mixer.set_volume", "0...255");
    };
    EXPECT_EQ(integer(" 7 "), 7);
    EXPECT_EQ(integer("+7"), 7);
    for (auto bad : {std::optional<std::string>("7.0"), std::optional<std::string>("256"),
                     std::optional<std::string>(""), std::optional<std::string>()}) {
        try {
            integer(bad);
            // Reached only if the call did not throw; without it a bad value that was accepted
            // would pass unnoticed.
            ADD_FAILURE() << bad.value_or("<missing>");
        } catch (const MCUChannel::ValidationFailure& f) {
            EXPECT_EQ(f.hint, indexHint);
        }
    }
    // Negative zero compares equal to 0.0, so it counts as inside the range. NaN needs a rejection
    // of its own kind, since a plain test for below 0 or above 1 is false for it.
    EXPECT_EQ(MCUChannel::requireUnitInterval("-0", "volume", "op"), 0.0);
    EXPECT_EQ(MCUChannel::requireUnitInterval("1e0", "volume", "op"), 1.0);
    for (auto bad : {"-0.1", "1.0001", "nan", "inf"})
        EXPECT_THROW(MCUChannel::requireUnitInterval(bad, "volume", "op"), MCUChannel::ValidationFailure)
            << bad;
    EXPECT_TRUE(MCUChannel::requireBool("TRUE", "enabled", "op"));
    EXPECT_TRUE(MCUChannel::requireBool(" 1 ", "enabled", "op"));
    EXPECT_THROW(MCUChannel::requireBool("yes", "enabled", "op"), MCUChannel::ValidationFailure);
    // A missing or blank count means 1, but "0" is an error and does not fall back to the default.
    EXPECT_EQ(MCUChannel::optionalCount(std::nullopt, "mixer.bank"), 1);
    EXPECT_EQ(MCUChannel::optionalCount("  ", "mixer.bank"), 1);
    EXPECT_EQ(MCUChannel::optionalCount(" 3 ", "mixer.bank"), 3);
    for (auto bad : {"0", "32", "two"}) {
        try {
            MCUChannel::optionalCount(bad, "mixer.bank");
            ADD_FAILURE() << bad;
        } catch (const MCUChannel::ValidationFailure& f) {
            EXPECT_EQ(f.hint, "mixer.bank requires 'count' as an integer in 1...31");
        }
    }
    // The trailing newline is trimmed but the case is kept, so "Left" is refused, whereas
    // requireBool takes "TRUE".
    EXPECT_EQ(MCUChannel::requireDirection("right\n", "mixer.bank"), "right");
    EXPECT_THROW(MCUChannel::requireDirection("Left", "mixer.bank"), MCUChannel::ValidationFailure);
}

} // namespace
