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
    packet.data = {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};
    midi.received(*source, std::span<const MIDIPacket>(&packet, 1));
    EXPECT_FALSE(logic().snapshot().transport.playing);

    // The other way: the application's own source, enumerated by name, heard by our input port.
    MIDIEndpointRef logicOut = 0;
    for (std::size_t i = 0; i < midi.numberOfSources(); ++i)
        if (midi.stringProperty(midi.source(i), midiproperty::name) == "Logic Pro Virtual Out") logicOut = midi.source(i);
    ASSERT_NE(logicOut, 0u);
    std::vector<std::vector<std::uint8_t>> heard;
    auto in = midi.inputPortCreate(*client, "Feedback", MIDIProtocol::midi1,
                                   [&](const MIDIEventList& list, MIDIEndpointRef) {
                                       for (const auto& p : list.packets) heard.push_back(midi1BytesFromUMPWords(p.words));
                                   });
    ASSERT_EQ(midi.portConnectSource(*in, logicOut), MIDIStatus::noError);
    EXPECT_EQ(logic().sendMIDI({0xB0, 0x10, 0x41}), MIDIStatus::noError);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (std::vector<std::uint8_t>{0xB0, 0x10, 0x41}));
}
