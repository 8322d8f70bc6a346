#pragma once

// Note sequences as one line of text: "pitch,offsetMs,durMs[,vel[,ch]];..." with channels 1..16 in
// the text and 0..15 in the notes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::NoteSequenceParser {

struct ParsedNote {
    std::uint8_t pitch = 0;
    std::int64_t offsetMs = 0;
    std::int64_t durationMs = 0;
    std::uint8_t velocity = 100;
    std::uint8_t channel = 0;
    bool operator==(const ParsedNote&) const = default;
};

struct ParseError {
    enum class Kind { channelOutOfRange, invalidPitch, invalidTiming, malformedSegment };
    Kind kind = Kind::malformedSegment;
    std::string segment;
    std::int64_t channel = 0;
    std::string description() const;
    bool operator==(const ParseError&) const = default;
};

std::expected<std::vector<ParsedNote>, ParseError> parse(std::string_view text);
std::optional<std::string> checkRealtimeCaps(const std::vector<ParsedNote>& notes);
std::optional<std::string> checkSMFCap(const std::vector<ParsedNote>& notes);

/// An optional "+" or "-" and one or more ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimal(std::string_view text);

} // namespace corvane::NoteSequenceParser
