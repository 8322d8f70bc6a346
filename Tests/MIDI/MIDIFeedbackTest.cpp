/*
 * Table-driven tests pin three decoding paths: a MIDI 1.0 byte stream into typed events, Universal
 * MIDI Packet words into MIDI 1.0 bytes, and the transport decoder that offers both steps. The
 * packet path also counts the words it could not convert, and the expected values include that
 * count. Running status matters throughout the byte path, since a message may omit its status byte
 * and take the previous one.
 */
#include "Corvane/Channels/MIDI/MIDIFeedback.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace MIDIFeedback;
using Bytes = std::vector<std::uint8_t>;

struct StreamCase {
    const char* name;
    Bytes input;
    std::vector<Event> expected;
};

TEST(MIDIFeedbackTest, ByteStreamsSplitIntoEvents) {
    // Channels are zero-based, so status 0xE8 is channel 8 although its case name says 9. Pitch
    // bend joins two seven-bit halves, low half first: 00 40 gives 0x40 * 128 = 8192. A 0xF8 in a
    // data position is cut to seven bits, giving 0x78. An unterminated SysEx still yields an event
    // with the bytes it has, while an incomplete pitch bend yields none.
    const std::vector<StreamCase> cases = {
        {"running status", {0x90, 0x3C, 0x64, 0x3E, 0x64}, {NoteOn{0, 0x3C, 0x64}, NoteOn{0, 0x3E, 0x64}}},
        {"velocity zero is a note off", {0x90, 0x3C, 0x00}, {NoteOff{0, 0x3C, 0}}},
        {"real-time between messages keeps the running status",
         {0xB0, 0x30, 0x05, 0xFE, 0x31, 0x06},
         {ControlChange{0, 0x30, 5}, ControlChange{0, 0x31, 6}}},
        {"real-time inside a message is its data byte", {0x90, 0x3C, 0xF8, 0x40}, {NoteOn{0, 0x3C, 0x78}}},
        {"song position skipped, then no running status", {0xF2, 0x10, 0x20, 0x40}, {}},
        {"sysex then pitch bend",
         {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 0x41, 0xF7, 0xE0, 0x00, 0x40},
         {SysEx{{0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 0x41, 0xF7}}, PitchBend{0, 8192}}},
        {"unterminated sysex", {0xF0, 0x01, 0x02}, {SysEx{{0xF0, 0x01, 0x02}}}},
        {"pitch bend at the top on channel 9", {0xE8, 0x7F, 0x7F}, {PitchBend{8, 16383}}},
        {"incomplete pitch bend dropped", {0xE0, 0x7F}, {}},
        {"empty", {}, {}},
        {"one-byte messages and poly pressure",
         {0xC3, 0x05, 0xD1, 0x40, 0xA2, 0x3C, 0x22, 0x85, 0x3C, 0x10},
         {ProgramChange{3, 5}, Aftertouch{1, 0x40}, PolyAftertouch{2, 0x3C, 0x22}, NoteOff{5, 0x3C, 0x10}}},
        {"data without status skipped", {0x3C, 0x40, 0xB0, 0x07, 0x64}, {ControlChange{0, 7, 100}}},
        {"sysex ends the running status", {0x90, 0x3C, 0x64, 0xF0, 0x01, 0xF7, 0x3E, 0x64}, {NoteOn{0, 0x3C, 0x64}, SysEx{{0xF0, 0x01, 0xF7}}}},
    };
    // `EXPECT_EQ` lets the remaining rows run after a mismatch, and the case name tells which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(decodeEvents(c.input), c.expected) << c.name;
}

// Packs the first argument into the top byte, so `word(0x20, 0x90, 0x3C, 0x64)` is 0x20903C64. The
// casts come before the shifts because a `uint8_t` would otherwise promote to signed `int`, where
// a large byte shifted by 24 does not fit.
std::uint32_t word(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | d;
}

struct PacketCase {
    const char* name;
    std::vector<std::uint32_t> words;
    UniversalPacketBytes expected;
};

TEST(MIDIFeedbackTest, UniversalPacketsBecomeMIDI1Bytes) {
    // The top four bits of a word give the message type and so its length: types 3 and 4 take two
    // words here. In a SysEx packet the second byte holds a status and a byte count: 0x16 starts
    // with six bytes and 0x32 ends with two, which makes the eight between F0 and F7. A refused
    // two-word message adds 2 to the count, a truncated one adds 1, and utility words add nothing.
    const std::vector<PacketCase> cases = {
        {"note on", {word(0x20, 0x90, 0x3C, 0x64)}, {{0x90, 0x3C, 0x64}, 0}},
        {"channel pressure is two bytes", {word(0x20, 0xD0, 0x50, 0x00)}, {{0xD0, 0x50}, 0}},
        {"system real-time", {word(0x10, 0xF8, 0x00, 0x00)}, {{0xF8}, 0}},
        {"data byte with its top bit", {word(0x20, 0x90, 0xBC, 0x64)}, {{}, 1}},
        {"system sysex status unread", {word(0x10, 0xF0, 0x00, 0x00)}, {{}, 1}},
        {"utility skipped silently", {word(0x00, 0x10, 0x00, 0x00), word(0x20, 0xB0, 0x07, 0x64)}, {{0xB0, 0x07, 0x64}, 0}},
        {"sysex start and end",
         {word(0x30, 0x16, 0x01, 0x02), word(0x03, 0x04, 0x05, 0x06), word(0x30, 0x32, 0x07, 0x08), word(0, 0, 0, 0)},
         {{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7}, 0}},
        {"sysex complete in one", {word(0x30, 0x02, 0x7E, 0x7F), word(0, 0, 0, 0)}, {{0xF0, 0x7E, 0x7F, 0xF7}, 0}},
        {"sysex start without end", {word(0x30, 0x16, 1, 2), word(3, 4, 5, 6)}, {{}, 2}},
        {"sysex continue while closed", {word(0x30, 0x22, 1, 2), word(0, 0, 0, 0)}, {{}, 2}},
        {"sysex count above six", {word(0x30, 0x07, 1, 2), word(3, 4, 5, 6)}, {{}, 2}},
        {"two-word MIDI 2.0 message", {word(0x40, 0x90, 0x3C, 0x00), word(0xFF, 0xFF, 0, 0)}, {{}, 2}},
        {"truncated two-word message", {word(0x40, 0x90, 0x3C, 0x00)}, {{}, 1}},
        {"empty", {}, {{}, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeUniversalPacket(c.words), c.expected) << c.name;
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST(MIDIFeedbackTest, TheTransportDecoderHandsOnWholeMessages) {
    auto decoder = MIDIFeedback::transportDecoder();
    // The third word opens a two-word MIDI 2.0 message and the fourth is its second half, hence
    // two unconverted words after two converted messages.
    const std::vector<std::uint32_t> words = {0x20903C64u, 0x20D05000u, 0x40903C00u, 0xFFFF0000u};
    auto converted = decoder.bytesFromEventWords(words);
    EXPECT_EQ(converted.bytes, (std::vector<std::uint8_t>{0x90, 0x3C, 0x64, 0xD0, 0x50}));
    EXPECT_EQ(converted.unconvertedWords, 2u);

    // Running status and a zero-velocity note-on come out as complete messages of their own.
    const std::vector<std::uint8_t> stream = {0x90, 0x3C, 0x64, 0x3E, 0x00, 0xF0, 0x7E, 0xF7, 0xE1, 0x00, 0x40};
    std::vector<std::vector<std::uint8_t>> messages;
    for (const auto& event : decoder.parse(stream)) messages.push_back(event.bytes);
    // The pair 3E 00 borrows status 0x90, and its zero velocity turns it into a note-off, so it
    // comes out as 80 3E 00 with the status written in.
    EXPECT_EQ(messages, (std::vector<std::vector<std::uint8_t>>{
                            {0x90, 0x3C, 0x64}, {0x80, 0x3E, 0x00}, {0xF0, 0x7E, 0xF7}, {0xE1, 0x00, 0x40}}));
}

} // namespace
} // namespace corvane
