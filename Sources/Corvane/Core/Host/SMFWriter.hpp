#pragma once

// The one Standard MIDI File the server composes from notes: format 0, one track holding the tempo,
// the time signature, an optional lead-in marker and the notes as note-on pairs. Pure: no files, no
// shared state.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace corvane::SMFWriter {

struct NoteEvent {
    std::uint8_t pitch = 60;
    std::int64_t offsetTicks = 0;
    std::int64_t durationTicks = 1;
    std::uint8_t velocity = 100;
    std::uint8_t channel = 0; // from 0; only the low four bits are written
    bool operator==(const NoteEvent&) const = default;
};

struct SMFWriterError {
    enum class Kind { invalidPitch, invalidVelocity, emptyEvents };
    Kind kind = Kind::emptyEvents;
    std::uint8_t value = 0;
    /// "invalidPitch(130)", "invalidVelocity(200)" or "emptyEvents".
    std::string text() const;
    bool operator==(const SMFWriterError&) const = default;
};

/// The file's bytes. The notes start at the first beat of `startBar`: every note is shifted by the
/// bars before it, and a shifted file opens with controller 110 at tick 0 so an import starts at bar 1.
std::expected<std::vector<std::uint8_t>, SMFWriterError> encode(const std::vector<NoteEvent>& notes,
                                                                std::int64_t startBar, std::int64_t numerator,
                                                                std::int64_t denominator, std::int64_t ticksPerQuarter,
                                                                double bpm);

} // namespace corvane::SMFWriter
