// The Standard MIDI File reader: what it accepts, every refusal, the note pairing, and the extraction of
// one named track byte for byte.

#include "Corvane/Core/Host/SMFReader.hpp"
#include "Corvane/Core/Host/SMFWriter.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;
using RCase = SMFReader::ReaderError::Case;
using XCase = SMFReader::TrackExtractionError::Case;

namespace {

// Builds an MThd chunk with big-endian fields. Nothing is validated, so tests can pass formats,
// counts and divisions that the reader must refuse.
Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division = 480, Bytes extra = {}) {
    // The declared length covers the six standard bytes plus `extra`, so a reader that honours it
    // lands exactly on the first track. Two extra bytes give a length of 8 and a chunk of 16
    // bytes.
    const auto length = static_cast<std::uint32_t>(6 + extra.size());
    Bytes out = {'M',
                 'T',
                 'h',
                 'd',
                 static_cast<std::uint8_t>(length >> 24),
                 static_cast<std::uint8_t>(length >> 16),
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length),
                 static_cast<std::uint8_t>(format >> 8),
                 static_cast<std::uint8_t>(format),
                 static_cast<std::uint8_t>(tracks >> 8),
                 static_cast<std::uint8_t>(tracks),
                 static_cast<std::uint8_t>(division >> 8),
                 static_cast<std::uint8_t>(division)};
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// A track chunk holding `events` followed by the end of track, its length `lengthDelta` off the truth.
Bytes chunk(Bytes events, bool endOfTrack = true, int lengthDelta = 0) {
    // Pass false to leave the end of track out, or when `events` already contains a hand-made one;
    // otherwise the track would end twice.
    if (endOfTrack)
        events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
    // The sum is done in signed arithmetic so that a negative delta can shorten the declared
    // length. Only the length field changes: the event bytes written below stay complete.
    const auto length = static_cast<std::uint32_t>(static_cast<int>(events.size()) + lengthDelta);
    Bytes out = {'M',
                 'T',
                 'r',
                 'k',
                 static_cast<std::uint8_t>(length >> 24),
                 static_cast<std::uint8_t>(length >> 16),
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length)};
    out.insert(out.end(), events.begin(), events.end());
    return out;
}

// Puts chunks one after another with nothing between them, as they lie in a file.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A complete one-track file at 480 ticks per quarter. The end of track is added here, so `events`
// must not carry its own.
Bytes format0(Bytes events) {
    return join({header(0, 1), chunk(std::move(events))});
}

// An instrument name event, meta type 04, at delta 0. The length is written as a single byte,
// which is a valid variable-length number only up to 127, so keep names shorter than 128 bytes.
Bytes named(const std::string& name) {
    Bytes out = {0x00, 0xFF, 0x04, static_cast<std::uint8_t>(name.size())};
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

// Takes the first operand by value and returns the grown copy, so shared constants such as oneNote
// can be reused in many cases.
Bytes plus(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pitch 60 with velocity 100 on channel 1, held for one quarter at the default division. The delta
// 0x83 0x60 decodes to 3 * 128 + 96 = 480 ticks, and the final 0x40 is the release velocity.
const Bytes oneNote = {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40};

} // namespace

// Table of broken files, each paired with the exact error expected. An event that stops partway
// through its fixed bytes is a malformedEvent, whereas a meta or system exclusive event whose
// declared length exceeds what is left of the track is a truncatedEvent.
TEST(SMFReader, EveryMalformedFileAnswersItsError) {
    struct Case {
        const char* what;
        Bytes file;
        SMFReader::ReaderError expected;
    };
    auto error = [](RCase kind) { return SMFReader::ReaderError::of(kind); };
    // Format and division errors also report the offending number, so the expected error needs it
    // filled in.
    auto withValue = [](RCase kind, std::int64_t value) {
        auto e = SMFReader::ReaderError::of(kind);
        e.value = value;
        return e;
    };
    // Status 0x80 has channel bits 0, and the error reports channel 1 because channels are
    // numbered from 1.
    auto unmatched = SMFReader::ReaderError::of(RCase::unmatchedNoteOff);
    unmatched.pitch = 60;
    unmatched.channel = 1;
    // Some numbers behind the cases: division 0xE250 has its top bit set and is reported as 226 *
    // 256 + 80 = 57936. A delta may take at most four bytes, so a fifth is refused even though its
    // value is small. Meta and system exclusive events cancel running status, so a data byte after
    // them has no status to reuse. The time signature power is an exponent of two, so 2 means
    // quarters, and 8 would mean a denominator of 256.
    const std::vector<Case> cases = {
        {"three bytes", {'M', 'T', 'h'}, error(RCase::truncatedEvent)},
        {"empty", {}, error(RCase::truncatedEvent)},
        {"not MThd", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0}, error(RCase::malformedHeader)},
        {"header length 5", {'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 1}, error(RCase::malformedHeader)},
        {"header cut off", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0}, error(RCase::truncatedEvent)},
        {"header length beyond the file",
         {'M', 'T', 'h', 'd', 0, 0, 0, 9, 0, 0, 0, 1, 1, 0xE0},
         error(RCase::truncatedEvent)},
        {"format 2", join({header(2, 1), chunk({})}), withValue(RCase::unsupportedFormat, 2)},
        {"format 0 with two tracks", join({header(0, 2), chunk({}), chunk({})}),
         error(RCase::malformedHeader)},
        {"SMPTE division", join({header(1, 1, 0xE250), chunk({})}),
         withValue(RCase::unsupportedDivision, 57936)},
        {"division 0", join({header(1, 1, 0), chunk({})}), withValue(RCase::unsupportedDivision, 0)},
        {"foreign chunk where a track is due", join({header(0, 1), Bytes{'X', 'F', 'I', 'H', 0, 0, 0, 0}}),
         error(RCase::malformedHeader)},
        {"track chunk missing", header(0, 1), error(RCase::truncatedEvent)},
        {"track length one too long", join({header(0, 1), chunk({}, true, 1)}),
         error(RCase::invalidTrackLength)},
        {"a byte after the last track", plus(format0({}), {0x00}), error(RCase::invalidTrackLength)},
        {"empty track", join({header(0, 1), chunk({}, false)}), error(RCase::missingEndOfTrack)},
        {"no end of track", join({header(0, 1), chunk(oneNote, false)}), error(RCase::missingEndOfTrack)},
        {"end of track with length 1", join({header(0, 1), chunk({0x00, 0xFF, 0x2F, 0x01, 0x00}, false)}),
         error(RCase::badEndOfTrackLength)},
        {"bytes after end of track", join({header(0, 1), chunk({0x00, 0xFF, 0x2F, 0x00, 0x00}, false)}),
         error(RCase::eventAfterEndOfTrack)},
        {"five-byte delta", format0({0x81, 0x80, 0x80, 0x80, 0x00, 0xFF, 0x01, 0x00}),
         error(RCase::malformedVLQ)},
        {"delta cut off", join({header(0, 1), chunk({0x81}, false)}), error(RCase::malformedEvent)},
        {"no byte after the delta", join({header(0, 1), chunk({0x00}, false)}), error(RCase::malformedEvent)},
        {"lone note off", format0({0x00, 0x80, 0x3C, 0x40}), unmatched},
        {"note off on another channel",
         format0({0x00, 0x90, 0x3C, 0x64, 0x10, 0x81, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40}),
         [] {
             // Built in place by a lambda called at once. The note is open on channel 1 and the
             // first note off names channel 2, so the reader must stop there and not reach the
             // matching note off that follows.
             auto e = SMFReader::ReaderError::of(RCase::unmatchedNoteOff);
             e.pitch = 60;
             e.channel = 2;
             return e;
         }()},
        {"dangling note", format0({0x00, 0x90, 0x3C, 0x64}), error(RCase::danglingNotes)},
        {"data byte without status", format0({0x00, 0x3C, 0x64}), error(RCase::malformedEvent)},
        {"data byte after a meta event",
         format0({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x00}),
         error(RCase::malformedEvent)},
        {"data byte after a system exclusive",
         format0({0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3C, 0x00}),
         error(RCase::malformedEvent)},
        {"system message F2", format0({0x00, 0xF2, 0x00, 0x00}), error(RCase::malformedEvent)},
        {"data byte with its top bit", format0({0x00, 0x90, 0x3C, 0x80}), error(RCase::malformedEvent)},
        {"program change cut off", join({header(0, 1), chunk({0x00, 0xC0}, false)}),
         error(RCase::malformedEvent)},
        {"meta without type", join({header(0, 1), chunk({0x00, 0xFF}, false)}), error(RCase::malformedEvent)},
        {"tempo of length 4", format0({0x00, 0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x00}),
         error(RCase::malformedEvent)},
        {"tempo 0", format0({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}), error(RCase::malformedEvent)},
        {"time signature numerator 0", format0({0x00, 0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08}),
         error(RCase::malformedEvent)},
        {"time signature power 8", format0({0x00, 0xFF, 0x58, 0x04, 0x04, 0x08, 0x18, 0x08}),
         error(RCase::malformedEvent)},
        {"text meta past the track", join({header(0, 1), chunk({0x00, 0xFF, 0x01, 0x05, 'a'}, false)}),
         error(RCase::truncatedEvent)},
        {"sequencer meta past the track", join({header(0, 1), chunk({0x00, 0xFF, 0x7F, 0x7F, 0x00}, false)}),
         error(RCase::truncatedEvent)},
        // A declared length far beyond the data is refused before anything is skipped or allocated.
        {"system exclusive past the track",
         join({header(0, 1), chunk({0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F}, false)}),
         error(RCase::truncatedEvent)},
        {"track length near 4 GiB", join({header(0, 1), Bytes{'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF}}),
         error(RCase::invalidTrackLength)},
        {"note begun in one track and ended in the next",
         join({header(1, 2), chunk({0x00, 0x90, 0x3C, 0x64}), chunk({0x10, 0x80, 0x3C, 0x40})}),
         error(RCase::danglingNotes)},
    };
    for (const auto& c : cases) {
        auto parsed = SMFReader::parse(c.file);
        // Fatal on purpose: an accepted file has no error to read on the next line.
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_EQ(parsed.error(), c.expected) << c.what << ": " << parsed.error().description();
    }
}

TEST(SMFReader, HeaderValuesAndTheOriginalChunks) {
    // Two extra header bytes are skipped and kept in the original header.
    const Bytes track = chunk(oneNote);
    // The division differs from the helper's default of 480, so a reader that ignored the field
    // would be caught.
    const Bytes file = join({header(0, 1, 96, {0xAB, 0xCD}), track});
    auto document = SMFReader::parse(file);
    ASSERT_TRUE(document) << document.error().description();
    EXPECT_EQ(document->format, 0);
    EXPECT_EQ(document->trackCount, 1);
    EXPECT_EQ(document->ticksPerQuarter, 96);
    // 8 bytes of chunk tag and length, 6 standard bytes and the 2 extra ones make 16.
    EXPECT_EQ(document->originalHeader, Bytes(file.begin(), file.begin() + 16));
    ASSERT_EQ(document->fileTracks.size(), 1u);
    // The kept chunk includes its MTrk tag and length field, not just the events, so it can be
    // copied into another file unchanged.
    EXPECT_EQ(document->fileTracks[0].originalChunk, track);
    EXPECT_TRUE(document->fileTracks[0].hasNonMetaEvents);
    // The track holds a note but no instrument name ahead of it.
    EXPECT_TRUE(document->fileTracks[0].hasUnownedEvents);
    // The fields are pitch, velocity, start tick, end tick and channel. The end is an absolute
    // tick, not a duration.
    EXPECT_EQ(document->notes, (std::vector<SMFReader::TickNote>{{60, 100, 0, 480, 1}}));

    // Format 1 with no tracks and nothing after the header.
    auto empty = SMFReader::parse(header(1, 0));
    // Zero tracks are a valid, empty document here and not an error.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->notes.empty());
    EXPECT_TRUE(empty->fileTracks.empty());
}

// Each case is a list of events for a single track, and the expected notes are in the reader's
// output order, which need not be the order of the events.
TEST(SMFReader, NotePairingStatusAndOrder) {
    struct Case {
        const char* what;
        Bytes events;
        std::vector<SMFReader::TickNote> notes;
    };
    // In the first case the notes start at ticks 0 and 10 and the note offs come at 20 and 30.
    // First in, first out gives 0 to 20 and 10 to 30; pairing the newest first would give 10 to 20
    // and 0 to 30. In the controller case, program change and channel pressure carry one data byte
    // and the others two, so a wrong count would misread the note that follows. In the sorting
    // case, channel decides only between the two notes at pitch 64.
    const std::vector<Case> cases = {
        {"overlapping notes pair first in, first out",
         {0x00, 0x90, 0x3C, 0x64, 0x0A, 0x90, 0x3C, 0x50, 0x0A, 0x80, 0x3C, 0x40, 0x0A, 0x80, 0x3C, 0x40},
         {{60, 100, 0, 20, 1}, {60, 80, 10, 30, 1}}},
        {"a note-on of velocity 0 ends the note",
         {0x00, 0x90, 0x3C, 0x64, 0x05, 0x90, 0x3C, 0x00},
         {{60, 100, 0, 5, 1}}},
        {"status 95 is channel 6", {0x00, 0x95, 0x3C, 0x64, 0x05, 0x85, 0x3C, 0x00}, {{60, 100, 0, 5, 6}}},
        {"running status carries a second note-on",
         {0x00, 0x90, 0x3C, 0x64, 0x00, 0x3E, 0x64, 0x10, 0x3C, 0x00, 0x00, 0x3E, 0x00},
         {{60, 100, 0, 16, 1}, {62, 100, 0, 16, 1}}},
        {"controllers, programs, pressure and bends are read and ignored",
         {0x00, 0xB0, 0x07, 0x64, 0x00, 0xC0, 0x05, 0x00, 0xD0, 0x10, 0x00, 0xE0, 0x00,
          0x40, 0x00, 0xA0, 0x3C, 0x10, 0x00, 0x90, 0x40, 0x70, 0x02, 0x80, 0x40, 0x00},
         {{64, 112, 0, 2, 1}}},
        {"sorted by start, then pitch, then channel",
         {0x00, 0x91, 0x40, 0x64, 0x00, 0x90, 0x40, 0x64, 0x00, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x30, 0x64,
          0x05, 0x80, 0x30, 0x00, 0x01, 0x81, 0x40, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0x80, 0x3C, 0x00},
         {{48, 100, 0, 5, 1}, {60, 100, 0, 6, 1}, {64, 100, 0, 6, 1}, {64, 100, 0, 6, 2}}},
        {"meta types 01, 03 and 7F are ignored",
         {0x00, 0xFF, 0x01, 0x01, 'a', 0x00, 0xFF, 0x03, 0x00, 0x00, 0xFF, 0x7F, 0x02, 0x00, 0x01},
         {}},
    };
    for (const auto& c : cases) {
        auto document = SMFReader::parse(format0(c.events));
        // The case name is printed because the loop shares one source line among all the cases.
        ASSERT_TRUE(document) << c.what << ": " << document.error().description();
        EXPECT_EQ(document->notes, c.notes) << c.what;
    }
    // The order compares the start before the pitch: a later low note comes after an earlier high one.
    auto sorted = SMFReader::parse(format0(
        {0x00, 0x90, 0x50, 0x64, 0x01, 0x90, 0x30, 0x64, 0x01, 0x80, 0x50, 0x00, 0x00, 0x80, 0x30, 0x00}));
    // Sorting by pitch first would put 48 ahead of 80; the start ticks 0 and 1 must decide.
    ASSERT_TRUE(sorted);
    EXPECT_EQ(sorted->notes, (std::vector<SMFReader::TickNote>{{80, 100, 0, 2, 1}, {48, 100, 1, 2, 1}}));
}

TEST(SMFReader, TempoAndTimeSignaturesInFileOrder) {
    // Tempo is three big-endian bytes of microseconds per quarter: 07 A1 20 is 500000 and 0F 42 40
    // is 1000000. The time signature bytes 06 03 mean 6 over 2^3, so 6/8. The delta 83 60 moves
    // the second tempo to tick 480.
    const Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x06,
                             0x03, 0x18, 0x08, 0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
    // Ticks start again from 0 in each track, so these events fall at tick 16. A tempo of 1 is the
    // smallest value accepted, as 0 is refused.
    const Bytes second = {0x10, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,
                          0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01};
    auto document = SMFReader::parse(join({header(1, 2), chunk(conductor), chunk(second)}));
    ASSERT_TRUE(document) << document.error().description();
    // The lists follow the tracks through the file and are not merged by time, which is why tick
    // 16 from the second track comes after tick 480 from the first. Code that needs time order
    // must sort them itself.
    EXPECT_EQ(document->tempoChanges,
              (std::vector<SMFReader::TempoChange>{{0, 500000}, {480, 1000000}, {16, 1}}));
    EXPECT_EQ(document->timeSignatures,
              (std::vector<SMFReader::TimeSignatureChange>{{0, {6, 8}}, {16, {3, 4}}}));
    EXPECT_EQ(document->trackCount, 2);
    EXPECT_EQ(document->fileTracks.size(), 2u);
}

TEST(SMFReader, ReadsWhatTheWriterWrites) {
    // The writer's notes are pitch, start, duration, velocity and a channel counted from 0, which
    // differs from the reader's TickNote in field order, in end versus duration and in channel
    // numbering.
    auto written = SMFWriter::encode({{60, 0, 480, 100, 0}, {64, 240, 480, 90, 3}}, 3, 4, 4, 480, 120.0);
    ASSERT_TRUE(written);
    auto document = SMFReader::parse(*written);
    ASSERT_TRUE(document) << document.error().description();
    // The notes are moved by 3840 ticks, two bars of 4 * 480, as the argument 3 places them in the
    // third bar. The second note thus starts at 240 + 3840 = 4080 and ends 480 later at 4560, and
    // channel 3 is read back as 4.
    EXPECT_EQ(document->notes,
              (std::vector<SMFReader::TickNote>{{60, 100, 3840, 4320, 1}, {64, 90, 4080, 4560, 4}}));
    // 120 beats per minute is 60,000,000 / 120 = 500000 microseconds per quarter.
    EXPECT_EQ(document->tempoChanges, (std::vector<SMFReader::TempoChange>{{0, 500000}}));
    EXPECT_EQ(document->timeSignatures, (std::vector<SMFReader::TimeSignatureChange>{{0, {4, 4}}}));
}

TEST(SMFReaderExtraction, CutsOneNamedTrackByteForByte) {
    // The chunks are built once and used for both the input and the expected output, so an
    // extraction that re-encoded events, even with the same meaning, would fail the comparison.
    const Bytes conductor = chunk({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    const Bytes bass = chunk(plus(named("Bass"), oneNote));
    const Bytes keys = chunk(plus(named("Keys"), {0x00, 0x90, 0x40, 0x64, 0x10, 0x80, 0x40, 0x00}));
    const Bytes file = join({header(1, 3), conductor, bass, keys});

    auto extracted = SMFReader::extractTrack("Keys", file);
    ASSERT_TRUE(extracted);
    // The first track is kept along with the match because it holds the tempo; the header count
    // drops from 3 to 2 to fit.
    EXPECT_EQ(*extracted, join({header(1, 2), conductor, keys}));

    // Several tracks with the name are all kept, and the count says so.
    const Bytes twice = join({header(1, 3), conductor, keys, keys});
    auto both = SMFReader::extractTrack("Keys", twice);
    ASSERT_TRUE(both);
    // All tracks of the input are kept here, so the result equals the input, count included.
    EXPECT_EQ(*both, join({header(1, 3), conductor, keys, keys}));

    // Extra header bytes stay; only the count at offsets 10 and 11 changes.
    const Bytes longHeader = join({header(1, 3, 480, {0x01, 0x02}), conductor, bass, keys});
    auto kept = SMFReader::extractTrack("Bass", longHeader);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, join({header(1, 2, 480, {0x01, 0x02}), conductor, bass}));

    // Format 0: the file itself when its one track carries the name.
    const Bytes single = format0(plus(named("Bass"), oneNote));
    auto same = SMFReader::extractTrack("Bass", single);
    ASSERT_TRUE(same);
    // Format 0 has no separate conductor to keep, so there is nothing to cut.
    EXPECT_EQ(*same, single);
}

// Separates two refusals: the name is missing from a file with a usable layout, or the layout
// itself does not tell clearly which track belongs to which instrument.
TEST(SMFReaderExtraction, RefusalsOfLayoutAndName) {
    const Bytes conductor = chunk({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    const Bytes bass = chunk(plus(named("Bass"), oneNote));
    // The smallest layout that extraction accepts in format 1: a conductor without notes or name,
    // then one named track.
    const Bytes normal = join({header(1, 2), conductor, bass});
    struct Case {
        const char* what;
        std::string name;
        Bytes file;
        XCase expected;
    };
    // The layout is judged over the whole file, so an unnamed, empty-named or badly encoded track
    // causes a refusal even when the requested Bass track is itself in order. A name counts only
    // if it comes before the track's first note and appears once. In the encoding case, C3 opens a
    // two-byte UTF-8 sequence but 28 is not a continuation byte. Names are matched exactly, with
    // no trimming or case folding.
    const std::vector<Case> cases = {
        {"empty name", "", normal, XCase::unsupportedFileLayout},
        {"empty name in format 0", "", format0(plus(named("Bass"), oneNote)), XCase::unsupportedFileLayout},
        {"absent name", "Keys", normal, XCase::instrumentNotFound},
        {"letter case differs", "bass", normal, XCase::instrumentNotFound},
        {"trailing space", "Bass ", normal, XCase::instrumentNotFound},
        {"format 0 with another name", "Keys", format0(plus(named("Bass"), oneNote)),
         XCase::instrumentNotFound},
        {"format 0 without a name", "Bass", format0(oneNote), XCase::unsupportedFileLayout},
        {"format 0 with the name after the note", "Bass", format0(plus(oneNote, named("Bass"))),
         XCase::unsupportedFileLayout},
        {"format 1 with one track", "Bass", join({header(1, 1), bass}), XCase::unsupportedFileLayout},
        {"conductor holding a note", "Bass", join({header(1, 2), chunk(oneNote), bass}),
         XCase::unsupportedFileLayout},
        {"conductor carrying a name", "Bass", join({header(1, 2), chunk(named("Song")), bass}),
         XCase::unsupportedFileLayout},
        {"instrument name after the first note", "Bass",
         join({header(1, 2), conductor, chunk(plus(oneNote, named("Bass")))}), XCase::unsupportedFileLayout},
        {"two instrument names", "Bass",
         join({header(1, 2), conductor, chunk(plus(plus(named("Bass"), named("Bass")), oneNote))}),
         XCase::unsupportedFileLayout},
        {"notes without a name", "Bass", join({header(1, 3), conductor, bass, chunk(oneNote)}),
         XCase::unsupportedFileLayout},
        {"an empty name on another track", "Bass",
         join({header(1, 3), conductor, bass, chunk(plus(named(""), oneNote))}),
         XCase::unsupportedFileLayout},
        {"a name that is not UTF-8", "Bass",
         join({header(1, 3), conductor, bass,
               chunk(plus(Bytes{0x00, 0xFF, 0x04, 0x02, 0xC3, 0x28}, oneNote))}),
         XCase::unsupportedFileLayout},
    };
    for (const auto& c : cases) {
        auto extracted = SMFReader::extractTrack(c.name, c.file);
        ASSERT_FALSE(extracted) << c.what;
        // The error is a variant of reader and extraction errors. get_if returns null for the
        // other alternative, so the check below reports the case by name where std::get would
        // throw.
        const auto* error = std::get_if<SMFReader::TrackExtractionError>(&extracted.error());
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(error->kind, c.expected) << c.what;
    }

    // A file the reader refuses passes its error through.
    auto unreadable = SMFReader::extractTrack("Bass", Bytes{'M', 'T'});
    ASSERT_FALSE(unreadable);
    // The two bytes end inside the chunk tag, so the parse fails before any layout or name is
    // looked at.
    EXPECT_EQ(std::get<SMFReader::ReaderError>(unreadable.error()).kind, RCase::truncatedEvent);

    // Names compare byte for byte: a composed "é" does not match a decomposed one.
    const Bytes composed = join({header(1, 2), conductor, chunk(plus(named("Caf\xC3\xA9"), oneNote))});
    // Finding the composed form first proves that the layout is acceptable, so the next refusal
    // can only be about the name.
    EXPECT_TRUE(SMFReader::extractTrack("Caf\xC3\xA9", composed));
    // Here the accent is a plain e followed by the combining mark U+0301, bytes CC 81, where the
    // file has the single character U+00E9, bytes C3 A9. They look alike on screen, but no
    // normalization is applied.
    auto decomposed = SMFReader::extractTrack("Cafe\xCC\x81", composed);
    ASSERT_FALSE(decomposed);
    EXPECT_EQ(std::get<SMFReader::TrackExtractionError>(decomposed.error()).kind, XCase::instrumentNotFound);
}
