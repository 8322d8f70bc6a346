#pragma once

// Reads the Standard MIDI Files Logic Pro writes when it exports MIDI tracks: format 0 or 1 with a
// ticks-per-quarter division, nothing else. Strict: a file it does not fully understand is refused with
// a typed error, never read in part. `extractTrack` cuts one named track (and a format 1 file's
// conductor track) out of such a file without re-encoding anything. Pure: no files, no shared state.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::SMFReader {

struct TickNote {
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0; // of the note-on, 1 to 127
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    std::int64_t channel = 1; // counted from 1
    bool operator==(const TickNote&) const = default;
};

struct TempoChange {
    std::int64_t tick = 0;
    std::int64_t microsecondsPerQuarter = 0;
    bool operator==(const TempoChange&) const = default;
};

struct TimeSignature {
    std::int64_t numerator = 4;
    std::int64_t denominator = 4; // the note value itself: 1, 2, 4 ... 128
    bool operator==(const TimeSignature&) const = default;
};

struct TimeSignatureChange {
    std::int64_t tick = 0;
    TimeSignature signature;
    bool operator==(const TimeSignatureChange&) const = default;
};

/// The raw text of an instrument-name meta event (type 04) and where it stands.
struct InstrumentName {
    std::int64_t tick = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const InstrumentName&) const = default;
};

/// One track chunk as the file holds it, with what extraction needs to know about its events.
struct FileTrack {
    std::vector<std::uint8_t> originalChunk; // from "MTrk" to the last data byte
    std::vector<InstrumentName> instrumentNames;
    bool hasNonMetaEvents = false; // a channel or system-exclusive event
    bool hasUnownedEvents = false; // such an event before the first instrument name
    bool operator==(const FileTrack&) const = default;
};

struct Document {
    std::int64_t format = 1;
    std::int64_t trackCount = 0; // as the header declares
    std::int64_t ticksPerQuarter = 480;
    std::vector<TickNote> notes;                     // stably sorted by start tick, pitch, channel
    std::vector<TempoChange> tempoChanges;           // in file order
    std::vector<TimeSignatureChange> timeSignatures; // in file order
    std::vector<std::uint8_t> originalHeader;        // the header chunk, extra header bytes included
    std::vector<FileTrack> fileTracks;
};

/// Why a file was refused. The case is the identity; the payload says which value was refused.
struct ReaderError {
    enum class Case {
        unsupportedFormat,   // `value`: the format word
        unsupportedDivision, // `value`: the division word
        unmatchedNoteOff,    // `pitch`, `channel`
        malformedHeader,
        invalidTrackLength,
        malformedVLQ,
        malformedEvent,
        missingEndOfTrack,
        badEndOfTrackLength,
        eventAfterEndOfTrack,
        truncatedEvent,
        danglingNotes,
    };
    Case kind = Case::malformedHeader;
    std::int64_t value = 0;
    std::uint8_t pitch = 0;
    std::int64_t channel = 0;

    static ReaderError of(Case kind) { return ReaderError{kind, 0, 0, 0}; }
    /// The case name, with its payload in parentheses: "unmatchedNoteOff(60, 1)", "malformedHeader".
    std::string description() const;
    bool operator==(const ReaderError&) const = default;
};

struct TrackExtractionError {
    enum class Case { unsupportedFileLayout, instrumentNotFound };
    Case kind = Case::unsupportedFileLayout;
    std::string description() const;
    bool operator==(const TrackExtractionError&) const = default;
};

using ExtractionFailure = std::variant<ReaderError, TrackExtractionError>;

std::expected<Document, ReaderError> parse(std::span<const std::uint8_t> data);

/// A file holding only the tracks named `name` byte for byte (plus a format 1 file's conductor track),
/// its header's track count rewritten; a format 0 file that carries the name is answered unchanged.
std::expected<std::vector<std::uint8_t>, ExtractionFailure> extractTrack(std::string_view name,
                                                                         std::span<const std::uint8_t> data);

} // namespace corvane::SMFReader
