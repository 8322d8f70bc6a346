// The note-sequence parser and the sequence player on virtual time.

#include "MIDI/MIDITestSupport.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using NoteSequenceParser::ParsedNote;
using Kind = NoteSequenceParser::ParseError::Kind;

namespace {

TEST(NoteSequenceParserTest, AcceptedTexts) {
    struct Case {
        std::string text;
        std::vector<ParsedNote> notes;
    };
    // Fields are pitch, offset, duration, velocity and channel. Velocity defaults to 100. Channels
    // are written 1 to 16 but stored from zero, so 10 becomes 9 and an omitted channel is 0. Text
    // with nothing but separators and spaces is a valid empty sequence.
    const std::vector<Case> cases = {
        {"60,0,500", {{60, 0, 500, 100, 0}}},
        {"60,0,500,90,10; 64,250,250", {{60, 0, 500, 90, 9}, {64, 250, 250, 100, 0}}},
        {"", {}},
        {";", {}},
        {" ; ;", {}},
        {"60,0,500\n", {{60, 0, 500, 100, 0}}},
        {"+60,+0,+500", {{60, 0, 500, 100, 0}}},
    };
    for (const auto& c : cases) {
        auto parsed = NoteSequenceParser::parse(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().description();
        EXPECT_EQ(*parsed, c.notes) << c.text;
    }
}

TEST(NoteSequenceParserTest, RefusedTexts) {
    struct Case {
        std::string text;
        Kind kind;
        std::string description;
    };
    // An empty description means that only the kind is compared. The row 'abc,-5,0' shows that
    // unreadable numbers are reported ahead of bad ranges. One bad segment refuses the whole text,
    // even after a good one.
    const std::vector<Case> cases = {
        {" 60,0,0", Kind::invalidTiming, "invalid timing (offset >= 0, duration 1..30000) in segment ' 60,0,0'"},
        {"128,0,500", Kind::invalidPitch, "invalid pitch (must be 0..127) in segment '128,0,500'"},
        {"-1,0,500", Kind::invalidPitch, ""},
        {"60,-5,500", Kind::invalidTiming, ""},
        {"60,0,30001", Kind::invalidTiming, ""},
        {"60,0,500,128", Kind::malformedSegment, ""},
        {"60,0,500,100,17", Kind::channelOutOfRange,
         "channel 17 out of range (must be 1..16) in segment '60,0,500,100,17'"},
        {"60,0,500.0", Kind::malformedSegment,
         "malformed segment '60,0,500.0' (expected 'pitch,offsetMs,durMs[,vel[,ch]]')"},
        {"0x3C,0,500", Kind::malformedSegment, ""},
        {"60,,500", Kind::malformedSegment, ""},
        {"60,0,500,100,1,1", Kind::malformedSegment, ""},
        {"abc,-5,0", Kind::malformedSegment, ""},
        {"60,0,500;\n", Kind::malformedSegment, ""},
        {"60,0,500;61,0,0", Kind::invalidTiming, ""},
    };
    for (const auto& c : cases) {
        auto parsed = NoteSequenceParser::parse(c.text);
        // Must stop the test here, because reading `error()` from a result that holds a value is
        // undefined.
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().kind, c.kind) << c.text;
        if (!c.description.empty()) {
            EXPECT_EQ(parsed.error().description(), c.description);
        }
    }
}

TEST(NoteSequenceParserTest, RealtimeAndFileCaps) {
    // The result is empty when the sequence fits. Limits are inclusive: offset 30000 plus duration
    // 30000 ends at exactly 60000 and passes.
    EXPECT_FALSE(NoteSequenceParser::checkRealtimeCaps({{60, 30000, 30000, 100, 0}}));
    EXPECT_EQ(NoteSequenceParser::checkRealtimeCaps({{60, 30001, 1, 100, 0}}),
              "offset 30001ms exceeds realtime play_sequence 30s per-event cap; use record_sequence for longer SMF import");
    EXPECT_EQ(NoteSequenceParser::checkRealtimeCaps({{60, 30000, 30001, 100, 0}}),
              "sequence end 60001ms exceeds realtime play_sequence 60s cap; use record_sequence for longer SMF import");
    // Both notes break a cap, the first by its offset and the second by ending at 70000, and the
    // first one is reported.
    EXPECT_EQ(NoteSequenceParser::checkRealtimeCaps({{60, 40000, 1, 100, 0}, {60, 0, 70000, 100, 0}}),
              "offset 40000ms exceeds realtime play_sequence 30s per-event cap; use record_sequence for longer SMF import");
    // 3570000 + 30000 is exactly 3600000 and passes; one millisecond more is refused.
    EXPECT_FALSE(NoteSequenceParser::checkSMFCap({{60, 3570000, 30000, 100, 0}}));
    EXPECT_EQ(NoteSequenceParser::checkSMFCap({{60, 3570001, 30000, 100, 0}}),
              "sequence end exceeds record_sequence SMF safety cap 3600000ms");
}

// Each send is stamped with the virtual time, in milliseconds from the start.
struct Recorder {
    miditest::VirtualClock time;
    // Initialized from `time`, so it has to be declared after it.
    std::uint64_t start = time.now;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> sends;
    // Index of the send to refuse, counted in sends recorded so far.
    std::optional<std::size_t> failAt;
    std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)> sender() {
        return [this](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
            if (failAt && sends.size() == *failAt) {
                // Cleared so that just one send fails. A refused send is not recorded, so the size
                // would stay equal to `failAt` and the later note-offs would be refused as well.
                failAt.reset();
                return std::unexpected(std::string("refused"));
            }
            // The bytes are copied because a span does not own what it views.
            sends.emplace_back((time.read() - start) / nanosPerMilli, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            return {};
        };
    }
};

TEST(SequencePlayerTest, NotesGoOutByOffsetNotTextOrderWithTheirNoteOffsOnTime) {
    Recorder r;
    auto notes = NoteSequenceParser::parse("64,500,100;60,0,100;62,0,50,90,2").value();
    auto outcome = playNoteSequence<std::string>(notes, r.sender(), r.time.clock(), [] { return false; });
    EXPECT_EQ(outcome.noteOnsSent, 3u);
    EXPECT_FALSE(outcome.noteOnFailure);
    using S = std::pair<std::uint64_t, std::vector<std::uint8_t>>;
    // Notes 60 and 62 share offset 0 and keep their text order. Channel 2 in the text gives status
    // 0x91 for the note-on and 0x81 for the note-off. Each note-off falls at offset plus duration,
    // so note 62 ends at 50 and note 64 at 500 + 100 = 600.
    EXPECT_EQ(r.sends, (std::vector<S>{{0, {0x90, 60, 100}},
                                       {0, {0x91, 62, 90}},
                                       {50, {0x81, 62, 0}},
                                       {100, {0x80, 60, 0}},
                                       {500, {0x90, 64, 100}},
                                       {600, {0x80, 64, 0}}}));
    // The player returns only once the last note-off is out, so the clock stands at 600.
    EXPECT_EQ((r.time.read() - r.start) / nanosPerMilli, 600u);
}

TEST(SequencePlayerTest, AFailedNoteOnStillReleasesEverySoundedNote) {
    Recorder r;
    r.failAt = 1; // the second note-on
    auto notes = NoteSequenceParser::parse("60,0,100;64,50,100;67,60,100").value();
    auto outcome = playNoteSequence<std::string>(notes, r.sender(), r.time.clock(), [] { return false; });
    EXPECT_EQ(outcome.noteOnFailure, "refused");
    // Note 64 is refused at 50 ms and note 67 is never tried, which leaves the note-on and
    // note-off of 60. That note-off keeps its planned time of 100 ms and is not pulled forward to
    // the failure.
    ASSERT_EQ(r.sends.size(), 2u);
    EXPECT_EQ(r.sends[1].second, (std::vector<std::uint8_t>{0x80, 60, 0}));
    EXPECT_EQ(r.sends[1].first, 100u);
}

TEST(SequencePlayerTest, AnInterruptionFlushesThePendingNoteOffsAtOnce) {
    Recorder r;
    auto notes = NoteSequenceParser::parse("60,0,5000;64,1000,5000").value();
    // With the interruption true from the start, each wait returns without moving the clock. Both
    // note-ons still go out, the second without its 1000 ms delay, followed by both note-offs, all
    // stamped 0.
    auto outcome = playNoteSequence<std::string>(notes, r.sender(), r.time.clock(), [] { return true; });
    EXPECT_EQ(outcome.noteOnsSent, 2u);
    ASSERT_EQ(r.sends.size(), 4u);
    for (const auto& [at, bytes] : r.sends) EXPECT_EQ(at, 0u);
    EXPECT_EQ(r.sends[2].second[0], 0x80);
    EXPECT_EQ(r.sends[3].second[0], 0x80);
}

} // namespace
