/*
 * Pins the byte-level rules of the control surface protocol, with no channel or cache involved.
 * One half encodes buttons, faders and V-Pot turns into three-byte messages, the other decodes
 * buttons, display text and rings from received bytes. Encoders pull out-of-range arguments into
 * range, whereas decoders answer a message they don't recognise with no value. Every function is
 * called on its own, so no test depends on an earlier call.
 */
#include "Corvane/Channels/Mackie/MCUProtocol.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace corvane;
using namespace corvane::MCUProtocol;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Copies the fixed-size message into a vector so that it can be compared with, and printed like,
// the expected bytes.
Bytes v(std::array<std::uint8_t, 3> a) {
    return Bytes(a.begin(), a.end());
}

// A strip button's note is its base plus the strip, held to 0 to 7: mute on strip 12 gives 0x10 +
// 7 = 0x17, and recArm on strip -3 gives 0x00. Buttons that belong to no strip ignore the
// argument, so play on strip 6 is still 0x5E.
TEST(MCUProtocol, ButtonNotesFollowTheTableAndClampStrips) {
    struct Case {
        ButtonFunction function;
        int strip;
        std::uint8_t note;
    } cases[] = {
        {ButtonFunction::mute, 5, 0x15},       {ButtonFunction::mute, 12, 0x17},
        {ButtonFunction::recArm, -3, 0x00},    {ButtonFunction::select, 7, 0x1F},
        {ButtonFunction::solo, 3, 0x0B},       {ButtonFunction::play, 6, 0x5E},
        {ButtonFunction::bankLeft, 0, 0x2E},   {ButtonFunction::bankRight, 4, 0x2F},
        {ButtonFunction::cycle, 0, 0x56},      {ButtonFunction::automationLatch, 2, 0x4E},
        {ButtonFunction::soloGlobal, 0, 0x5A},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buttonNote(c.function, c.strip), c.note) << caseName(c.function) << c.strip;
    // Every fixed note maps back to its function; strip notes 1 to 7 and unknown notes map to nothing.
    for (auto f : allButtonFunctions)
        EXPECT_EQ(buttonFunctionForNote(static_cast<std::uint8_t>(f)), f);
    for (std::uint8_t note : {0x01, 0x0F, 0x20, 0x27, 0x32, 0x7F})
        EXPECT_FALSE(buttonFunctionForNote(note)) << int(note);
    struct T {
        TransportCommand command;
        ButtonFunction function;
    } transports[] = {{TransportCommand::play, ButtonFunction::play},
                      {TransportCommand::stop, ButtonFunction::stop},
                      {TransportCommand::record, ButtonFunction::record},
                      {TransportCommand::cycle, ButtonFunction::cycle},
                      {TransportCommand::click, ButtonFunction::click},
                      {TransportCommand::soloGlobal, ButtonFunction::soloGlobal}};
    for (const auto& t : transports)
        EXPECT_EQ(buttonFunction(t.command), t.function);
}

// The level is held to 0 to 1, multiplied by 16383 and cut down, not rounded: 0.25 gives 4095.75,
// sent as 4095, or 0x7F then 0x1F with the low seven bits first. Fader 8 is the master, and higher
// numbers are held to it. Infinity counts as full travel.
TEST(MCUProtocol, FaderAndVPotMessages) {
    EXPECT_EQ(v(faderMessage(3, 1.0)), (Bytes{0xE3, 0x7F, 0x7F}));
    EXPECT_EQ(v(faderMessage(8, 0.25)), (Bytes{0xE8, 0x7F, 0x1F}));
    EXPECT_EQ(v(faderMessage(12, 0.25)), (Bytes{0xE8, 0x7F, 0x1F}));
    EXPECT_EQ(v(faderMessage(-1, -0.5)), (Bytes{0xE0, 0x00, 0x00}));
    EXPECT_EQ(v(faderMessage(2, 0.5)), (Bytes{0xE2, 0x7F, 0x3F}));
    EXPECT_EQ(v(faderMessage(0, 1.0 / 0.0)), (Bytes{0xE0, 0x7F, 0x7F}));
    // A turn is at least 1 and at most 15 ticks, so 0 becomes 1 and 20 becomes 15. The flag adds
    // 0x40, which marks the counter-clockwise direction. Strips are held to 0 to 7, here giving
    // controller 0x17.
    EXPECT_EQ(v(vpotMessage(9, true, 0)), (Bytes{0xB0, 0x17, 0x41}));
    EXPECT_EQ(v(vpotMessage(2, false, 20)), (Bytes{0xB0, 0x12, 0x0F}));
    EXPECT_EQ(v(vpotMessage(-4, true, 7)), (Bytes{0xB0, 0x10, 0x47}));
}

TEST(MCUProtocol, ButtonMessagesParse) {
    // Unlike buttonFunctionForNote(), the message parser also resolves the notes of strips 1 to 7:
    // 0x0B is solo, whose base is 0x08, on strip 3.
    auto solo = parseButtonMessage(Bytes{0x90, 0x0B, 0x7F});
    ASSERT_TRUE(solo);
    EXPECT_EQ(solo->function, ButtonFunction::solo);
    EXPECT_EQ(solo->strip, 3);
    EXPECT_TRUE(solo->on);
    // A note-on with velocity 0 is a release, so the message parses but reports off.
    auto play = parseButtonMessage(Bytes{0x90, 0x5E, 0x00});
    ASSERT_TRUE(play);
    EXPECT_EQ(play->function, ButtonFunction::play);
    EXPECT_FALSE(play->on);
    // Refused in turn: another MIDI channel, a note outside the table, and a message cut short.
    EXPECT_FALSE(parseButtonMessage(Bytes{0x91, 0x5E, 0x7F}));
    EXPECT_FALSE(parseButtonMessage(Bytes{0x90, 0x20, 0x7F}));
    EXPECT_FALSE(parseButtonMessage(Bytes{0x90, 0x5E}));
}

TEST(MCUProtocol, DisplayMessagesParse) {
    auto lower = parseLCDMessage(Bytes{0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x38, 0x48, 0x69, 0xF7});
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->offset, 56);
    EXPECT_EQ(lower->text, "Hi");
    EXPECT_TRUE(lower->lowerRow);
    // The row follows from the starting offset alone. At 55 the second letter would fall on 56,
    // yet the message still counts as upper row.
    auto upper = parseLCDMessage(Bytes{0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x37, 0x48, 0x69, 0xF7});
    ASSERT_TRUE(upper);
    EXPECT_FALSE(upper->lowerRow);
    // A display message without characters is valid and gives empty text, which differs from the
    // missing value of a failed parse.
    auto empty = parseLCDMessage(Bytes{0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 0xF7});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
    // Each of these breaks one thing: the command byte, the closing 0xF7, and the model byte.
    EXPECT_FALSE(parseLCDMessage(Bytes{0xF0, 0x00, 0x00, 0x66, 0x14, 0x13, 0x38, 0x48, 0x69, 0xF7}));
    EXPECT_FALSE(parseLCDMessage(Bytes{0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x38, 0x48, 0x69}));
    EXPECT_FALSE(parseLCDMessage(Bytes{0xF0, 0x00, 0x00, 0x66, 0x15, 0x12, 0x38, 0x48, 0x69, 0xF7}));
}

TEST(MCUProtocol, RingsSysExAndTraceLines) {
    // 0x5F splits into the centre bit 0x40, mode 1 in bits 4 and 5, and a low half of 15, which is
    // held to 11, the last ring position.
    auto ring = decodeVPotRing(0x32, 0x5F);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->strip, 2);
    EXPECT_EQ(ring->position, 11);
    EXPECT_EQ(ring->mode, 1);
    EXPECT_TRUE(ring->centre);
    // Rings use controllers 0x30 to 0x37, and these two values lie just outside either end.
    EXPECT_FALSE(decodeVPotRing(0x2F, 0x11));
    EXPECT_FALSE(decodeVPotRing(0x38, 0x11));
    EXPECT_TRUE(isValidSysEx(Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}));
    // The start and end bytes alone are enough. A byte with its top bit set between them is a
    // status byte and makes the message invalid.
    EXPECT_TRUE(isValidSysEx(Bytes{0xF0, 0xF7}));
    EXPECT_FALSE(isValidSysEx(Bytes{0xF0}));
    EXPECT_FALSE(isValidSysEx(Bytes{0xF0, 0x90, 0xF7}));
    EXPECT_EQ(formatTraceLine(TraceDirection::received, Bytes{0x90, 0x5E, 0x7F}), "MCU RX: 90 5e 7f");
    EXPECT_EQ(formatTraceLine(TraceDirection::sent, Bytes{0x90, 0x5E, 0x7F}), "MCU TX: 90 5e 7f");
    // With no bytes to print, the line ends at the colon without a trailing space.
    EXPECT_EQ(formatTraceLine(TraceDirection::received, Bytes{}), "MCU RX:");
}

} // namespace
