/*
 * Pins the fixed data behind channel selection: the raw texts of the enums, the flags on results
 * and health, and the routing table that maps an operation name to an ordered chain of channels.
 * The enum tests convert in both directions, so a changed text shows up as a failed round trip.
 * The table is checked first by its overall shape and then by chosen rows, rendered through
 * joinedChain as comma-separated raw texts.
 */
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Channels/RoutingTable.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace corvane;

TEST(ChannelID, RawTextsRoundTripAndAreCaseSensitive) {
    for (ChannelID id : allChannelIDs) EXPECT_EQ(channelIDFromRaw(rawValue(id)), id);
    EXPECT_EQ(channelIDFromRaw("CoreMIDI"), ChannelID::coreMIDI);
    // Lookup is by exact text: a wrong case gives no value, not the nearest channel.
    EXPECT_FALSE(channelIDFromRaw("coremidi"));
    EXPECT_FALSE(channelIDFromRaw(""));
    // Consistent with comparing the raw texts: "Accessibility" precedes "AppleScript" because 'c'
    // sorts before 'p', and "MCU" precedes "MIDIKeyCommands" because 'C' sorts before 'I'.
    EXPECT_TRUE(channelIDRawLessThan(ChannelID::accessibility, ChannelID::appleScript));
    EXPECT_TRUE(channelIDRawLessThan(ChannelID::mcu, ChannelID::midiKeyCommands));
}

TEST(ChannelVerificationStatus, OnlySnakeCaseTexts) {
    EXPECT_EQ(channelVerificationStatusFromRaw("manual_validation_required"),
              ChannelVerificationStatus::manualValidationRequired);
    EXPECT_FALSE(channelVerificationStatusFromRaw("manualValidationRequired"));
    for (auto s : {ChannelVerificationStatus::runtimeReady, ChannelVerificationStatus::manualValidationRequired,
                   ChannelVerificationStatus::unavailable})
        EXPECT_EQ(channelVerificationStatusFromRaw(rawValue(s)), s);
}

TEST(ChannelResultAndHealth, Basics) {
    // Both texts are empty, so success has to come from the kind of result, not from the presence
    // of a message.
    EXPECT_FALSE(ChannelResult::error("").isSuccess());
    EXPECT_TRUE(ChannelResult::success("").isSuccess());
    ChannelHealth h{true, std::nullopt, "x", ChannelVerificationStatus::manualValidationRequired};
    // Being available is not enough: ready() stays false until the status is runtimeReady as well.
    EXPECT_FALSE(h.ready());
    h.verificationStatus = ChannelVerificationStatus::runtimeReady;
    EXPECT_TRUE(h.ready());
}

TEST(RoutingTable, ShapeOfTheTable) {
    const auto& t = routingTable();
    EXPECT_EQ(t.size(), 147u);
    std::set<std::vector<ChannelID>> chains;
    int empty = 0;
    for (const auto& [op, chain] : t) {
        // Vectors compare element by element, so the same channels in another order count as a
        // different chain.
        chains.insert(chain);
        if (chain.empty()) ++empty;
        std::set<ChannelID> unique(chain.begin(), chain.end());
        // A channel listed twice would make the set smaller than its chain; the message names the
        // operation.
        EXPECT_EQ(unique.size(), chain.size()) << op;
    }
    // The three empty chains collapse into one set element, so the 21 are 20 non-empty chains plus
    // the empty one.
    EXPECT_EQ(chains.size(), 21u);
    EXPECT_EQ(empty, 3);
}

TEST(RoutingTable, ChainsOfChosenOperations) {
    const auto& t = routingTable();
    struct Case {
        const char* op;
        const char* chain;
    } cases[] = {
        {"transport.play", "Accessibility,AppleScript,MCU,CoreMIDI,CGEvent"},
        {"transport.stop", "CGEvent,Accessibility,MCU,CoreMIDI,AppleScript"},
        {"transport.record", "Accessibility,MCU,CoreMIDI,CGEvent,AppleScript"},
        {"plugin.set_param_verified", "Accessibility"},
        {"mixer.set_plugin_param", "Scripter"},
        {"plugin.set_param", "Scripter"},
        {"mixer.get_state", "MCU,Accessibility"},
        {"project.save", "AppleScript,MIDIKeyCommands,CGEvent"},
        {"midi.play_sequence.keycmd", "MIDIKeyCommands"},
        {"system.health", ""},
    };
    for (const auto& c : cases) {
        auto it = t.find(c.op);
        // Stops the test before the end iterator would be dereferenced below.
        ASSERT_NE(it, t.end()) << c.op;
        EXPECT_EQ(joinedChain(it->second), c.chain) << c.op;
    }
    // Near misses in prefix, case and leading space must stay absent, since keys are matched as
    // written.
    for (const char* missing : {"plugins.set_param_verified", "Transport.play", " transport.play", "navigate.goto_bar"})
        EXPECT_EQ(t.count(missing), 0u) << missing;
}
