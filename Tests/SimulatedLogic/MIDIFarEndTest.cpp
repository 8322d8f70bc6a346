/*
 * Drives the simulated application through the host's MIDI bus in both directions. Messages handed
 * in at a published source reach the application, whose transport state and received bytes are
 * then read back; messages it sends come out of its own named source into a connected input port.
 * Delivery is finished when the call returns, so the checks follow without waiting. The client has
 * to exist before its sources and ports, and the application must be started before the source is
 * published.
 */
#include "SimFixture.hpp"

using namespace simtest;

TEST_F(SimHostTest, TheSimulatedApplicationSitsAtTheFarEndOfTheBus) {
    auto& midi = *host->midi();
    auto client = midi.clientCreate("Corvane", {});
    ASSERT_TRUE(client);
    // A source published after Logic Pro started is connected by it, as Logic Pro does.
    auto source = midi.sourceCreate(*client, "Corvane-MIDI-Internal");
    ASSERT_TRUE(source);
    const std::vector<std::uint8_t> mmcPlay{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7};
    MIDIPacket packet{0, mmcPlay};
    ASSERT_EQ(midi.received(*source, std::span<const MIDIPacket>(&packet, 1)), MIDIStatus::noError);
    auto got = logic().receivedMIDI();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, mmcPlay);
    EXPECT_EQ(got[0].sourceName, "Corvane-MIDI-Internal");
    EXPECT_TRUE(logic().snapshot().transport.playing);
    EXPECT_EQ(attr("controlbar/play", "AXValue").integer(), 1);
    // Differs from the play message only in its fifth byte, 0x01 for 0x02, and stops the
    // transport.
    packet.data = {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};
    midi.received(*source, std::span<const MIDIPacket>(&packet, 1));
    EXPECT_FALSE(logic().snapshot().transport.playing);

    // The other way: the application's own source, enumerated by name, heard by our input port.
    MIDIEndpointRef logicOut = 0;
    // Zero means not found, which the assertion after the loop catches before anything is
    // connected.
    for (std::size_t i = 0; i < midi.numberOfSources(); ++i)
        if (midi.stringProperty(midi.source(i), midiproperty::name) == "Logic Pro Virtual Out") logicOut = midi.source(i);
    ASSERT_NE(logicOut, 0u);
    // The port's callback appends to this by reference, so it has to outlive every delivery.
    std::vector<std::vector<std::uint8_t>> heard;
    auto in = midi.inputPortCreate(*client, "Feedback", MIDIProtocol::midi1,
                                   [&](const MIDIEventList& list, MIDIEndpointRef) {
                                       // The port hands over packet words, so they are turned back
                                       // into MIDI 1.0 bytes before the comparison.
                                       for (const auto& p : list.packets) heard.push_back(midi1BytesFromUMPWords(p.words));
                                   });
    ASSERT_EQ(midi.portConnectSource(*in, logicOut), MIDIStatus::noError);
    EXPECT_EQ(logic().sendMIDI({0xB0, 0x10, 0x41}), MIDIStatus::noError);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (std::vector<std::uint8_t>{0xB0, 0x10, 0x41}));
}

TEST_F(SimHostTest, MachineControlLocateMovesThePlayheadByTimeCode) {
    auto& midi = *host->midi();
    auto client = midi.clientCreate("Corvane", {});
    ASSERT_TRUE(client);
    auto source = midi.sourceCreate(*client, "Corvane-MIDI-Internal");
    ASSERT_TRUE(source);
    struct Case {
        std::vector<std::uint8_t> time; // hh mm ss ff
        std::string position;           // at the demo's 120 bpm in 4/4, 25 frames per second
    };
    // At 120 bpm a beat lasts 0.5 s and a 4/4 bar 2 s, so 2 s is the start of bar 2 and 4 s that
    // of bar 3. Time zero comes second, so the playhead also has to move back.
    const std::vector<Case> cases = {{{0, 0, 2, 0}, "2.1.1.1"}, {{0, 0, 0, 0}, "1.1.1.1"}, {{0, 0, 4, 0}, "3.1.1.1"}};
    // The expected positions hold only at this tempo; a changed demo scene fails here rather than
    // in the table.
    ASSERT_EQ(logic().snapshot().project.tempo, 120.0);
    for (const auto& c : cases) {
        MIDIPacket packet{0, {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, c.time[0], c.time[1], c.time[2], c.time[3], 0x00, 0xF7}};
        ASSERT_EQ(midi.received(*source, std::span<const MIDIPacket>(&packet, 1)), MIDIStatus::noError);
        EXPECT_EQ(logic().snapshot().transport.position, c.position);
    }
}
