// The Standard MIDI File writer's refusals and the bytes of its tempo, signature, lead-in, channel and
// event order forms.

#include "Corvane/Core/Host/SMFWriter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;
using Note = SMFWriter::NoteEvent;

namespace {

// The track data between the chunk header and the end of track.
Bytes trackData(const Bytes& file) {
    // 26 bytes is the smallest file with a track: 14 for the header chunk, 8 for the track chunk's
    // identifier and length, 4 for the end of track. EXPECT_GE only records a failure and carries
    // on, so the test below it must return before the iterators pass the ends of a short file.
    EXPECT_GE(file.size(), 26u);
    if (file.size() < 26)
        return {};
    return Bytes(file.begin() + 22, file.end() - 4);
}

// Matches at any position, so an expected part has to pin its own place, for example by starting
// with the last bytes of the event before it.
bool holds(const Bytes& data, const Bytes& part) {
    return std::search(data.begin(), data.end(), part.begin(), part.end()) != data.end();
}

} // namespace

TEST(SMFWriter, RefusesEmptyListsAndValuesAbove127InListOrder) {
    // A note lists pitch, start tick, length in ticks, velocity and channel, in that order.
    struct Case {
        const char* what;
        std::vector<Note> notes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no notes", {}, "emptyEvents"},
        {"second pitch 130, third velocity 200",
         {{60, 0, 1, 100, 0}, {130, 0, 1, 100, 0}, {60, 0, 1, 200, 0}},
         "invalidPitch(130)"},
        {"third velocity 200 alone",
         {{60, 0, 1, 100, 0}, {61, 0, 1, 100, 0}, {60, 0, 1, 200, 0}},
         "invalidVelocity(200)"},
        {"pitch tested before velocity", {{128, 0, 1, 128, 0}}, "invalidPitch(128)"},
    };
    for (const auto& c : cases) {
        auto written = SMFWriter::encode(c.notes, 1, 4, 4, 480, 120);
        ASSERT_FALSE(written) << c.what;
        // Both the kind of refusal and the offending value are compared. Pitch 130 in the second
        // note is reported ahead of velocity 200 in the third because the first bad note in the
        // list wins.
        EXPECT_EQ(written.error().text(), c.error) << c.what;
    }
}

TEST(SMFWriter, TempoSignatureAndLeadInForms) {
    struct Case {
        const char* what;
        std::vector<Note> notes;
        std::int64_t startBar, numerator, denominator;
        double bpm;
        Bytes expectedPart;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    const std::vector<Note> one = {{60, 0, 480, 100, 0}};
    // Tempo is stored as microseconds per quarter note in three bytes. 07 A1 20 is 500000, or 120
    // bpm, which stands in for an unusable bpm; 7 bpm gives 60000000 / 7 = 8571428.57, cut to
    // 8571428 (82 CA 24). In the signature the numerator is held to 0..255, and the denominator is
    // written as a power of two: 8 becomes 3, while 5 and 32 fall back to 2, a quarter.
    const std::vector<Case> cases = {
        {"bpm 0", one, 1, 4, 4, 0.0, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
        {"negative bpm", one, 1, 4, 4, -90.0, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
        {"NaN bpm", one, 1, 4, 4, nan, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
        {"infinite bpm", one, 1, 4, 4, inf, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
        {"bpm 7", one, 1, 4, 4, 7.0, {0x00, 0xFF, 0x51, 0x03, 0x82, 0xCA, 0x24}},
        {"numerator 300", one, 1, 300, 4, 120.0, {0x00, 0xFF, 0x58, 0x04, 0xFF, 0x02, 0x18, 0x08}},
        {"numerator 0", one, 1, 0, 4, 120.0, {0x00, 0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08}},
        {"numerator -3", one, 1, -3, 4, 120.0, {0x00, 0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08}},
        {"denominator 1", one, 1, 4, 1, 120.0, {0x00, 0xFF, 0x58, 0x04, 0x04, 0x00, 0x18, 0x08}},
        {"denominator 2", one, 1, 4, 2, 120.0, {0x00, 0xFF, 0x58, 0x04, 0x04, 0x01, 0x18, 0x08}},
        {"denominator 5", one, 1, 4, 5, 120.0, {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}},
        {"denominator 8", one, 1, 6, 8, 120.0, {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}},
        {"denominator 16", one, 1, 4, 16, 120.0, {0x00, 0xFF, 0x58, 0x04, 0x04, 0x04, 0x18, 0x08}},
        {"denominator 32 written as a quarter",
         one,
         1,
         4,
         32,
         120.0,
         {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}},
        // Bar 3 in 4/4 at 480: controller 110 on the earliest note's channel, then the note 3840 + 10 in.
        {"bar 3",
         {{62, 20, 480, 100, 5}, {60, 10, 480, 100, 2}},
         3,
         4,
         4,
         120.0,
         {0x18, 0x08, 0x00, 0xB2, 0x6E, 0x00, 0x9E, 0x0A, 0x92, 0x3C, 0x64}},
        {"equal offsets: the smaller channel names the lead-in",
         {{62, 0, 480, 100, 7}, {60, 0, 480, 100, 3}},
         2,
         4,
         4,
         120.0,
         {0x18, 0x08, 0x00, 0xB3, 0x6E, 0x00}},
        // Bar 2 in 6/8: the beat is an eighth (240 ticks), the bar 1440 ticks.
        {"bar 2 in 6/8", one, 2, 6, 8, 120.0, {0x00, 0xB0, 0x6E, 0x00, 0x8B, 0x20, 0x90, 0x3C, 0x64}},
        {"bar 1: no controller, the note at its offset",
         {{60, 96, 480, 100, 0}},
         1,
         4,
         4,
         120.0,
         {0x18, 0x08, 0x60, 0x90, 0x3C, 0x64}},
    };
    for (const auto& c : cases) {
        auto written = SMFWriter::encode(c.notes, c.startBar, c.numerator, c.denominator, 480, c.bpm);
        ASSERT_TRUE(written) << c.what;
        // Rows beginning with 18 08, the end of the signature, prove that nothing stands between
        // it and the next event. In the bar 3 row the delta 3850 is 30 * 128 + 10, hence 9E 0A.
        EXPECT_TRUE(holds(trackData(*written), c.expectedPart)) << c.what;
    }
    auto bar1 = SMFWriter::encode(one, 1, 4, 4, 480, 120);
    ASSERT_TRUE(bar1);
    // No other event of this one-note file contains the pair 6E 00, so its absence shows that
    // controller 110 was not written.
    EXPECT_FALSE(holds(trackData(*bar1), {0x6E, 0x00})) << "no lead-in controller at bar 1";
}

TEST(SMFWriter, ChannelsEventOrderAndLongDeltas) {
    struct Case {
        const char* what;
        std::vector<Note> notes;
        Bytes events; // after the tempo and signature, up to the end of track
    };
    // A note's end is a note-on with velocity 0. Channel 17 keeps only its low four bits, giving
    // status 91. Deltas carry seven bits a byte with the high bit set on all but the last: 16384
    // is 2^14 and needs three bytes, and 2^28 is one more than four bytes can hold. At an equal
    // tick ends sort before starts, which puts the zero-length note's end first.
    const std::vector<Case> cases = {
        {"channel 17 writes channel byte 1",
         {{60, 0, 1, 100, 17}},
         {0x00, 0x91, 0x3C, 0x64, 0x01, 0x91, 0x3C, 0x00}},
        {"channel 15 writes status 9F",
         {{60, 0, 1, 100, 15}},
         {0x00, 0x9F, 0x3C, 0x64, 0x01, 0x9F, 0x3C, 0x00}},
        {"velocity 0 is written as given",
         {{60, 0, 1, 0, 0}},
         {0x00, 0x90, 0x3C, 0x00, 0x01, 0x90, 0x3C, 0x00}},
        {"a chord keeps its list order",
         {{64, 0, 10, 100, 0}, {60, 0, 10, 101, 0}, {67, 0, 10, 102, 0}},
         {0x00, 0x90, 0x40, 0x64, 0x00, 0x90, 0x3C, 0x65, 0x00, 0x90, 0x43, 0x66,
          0x0A, 0x90, 0x40, 0x00, 0x00, 0x90, 0x3C, 0x00, 0x00, 0x90, 0x43, 0x00}},
        {"a zero-length note ends before it starts",
         {{60, 5, 0, 100, 0}},
         {0x05, 0x90, 0x3C, 0x00, 0x00, 0x90, 0x3C, 0x64}},
        {"a delta of 2^28 takes five bytes",
         {{60, 268435456, 1, 100, 0}},
         {0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x64, 0x01, 0x90, 0x3C, 0x00}},
        {"16384 ticks",
         {{60, 0, 16384, 100, 0}},
         {0x00, 0x90, 0x3C, 0x64, 0x81, 0x80, 0x00, 0x90, 0x3C, 0x00}},
    };
    for (const auto& c : cases) {
        auto written = SMFWriter::encode(c.notes, 1, 4, 4, 480, 120);
        ASSERT_TRUE(written) << c.what;
        auto data = trackData(*written);
        // The tempo event takes 7 bytes and the signature 8, so the notes begin at 15. The
        // assertion keeps the iterator below within the data.
        ASSERT_GE(data.size(), 15u) << c.what;
        EXPECT_EQ(Bytes(data.begin() + 15, data.end()), c.events) << c.what;
        // The chunk's length is the track data's, and the file ends with the end of track.
        const auto length = (static_cast<std::size_t>((*written)[18]) << 24) | ((*written)[19] << 16) |
                            ((*written)[20] << 8) | (*written)[21];
        // The length field is big-endian at bytes 18 to 21, after the 14-byte header chunk and the
        // four-letter track identifier. It counts the end of track too, so only the first 22 bytes
        // are left out.
        EXPECT_EQ(length, written->size() - 22) << c.what;
        EXPECT_EQ(Bytes(written->end() - 4, written->end()), (Bytes{0x00, 0xFF, 0x2F, 0x00})) << c.what;
    }
}
