/*
 * Reads notes written as text, with segments separated by semicolons and fields by commas, into a
 * list of ParsedNote. parse() cuts the text and hands each non-blank piece to parseSegment(),
 * which trims, converts and range-checks the fields; the first bad segment ends the run with an
 * error. Upper limits on time are not part of parsing, except for the duration of a note. The
 * caller applies checkRealtimeCaps() or checkSMFCap() to the finished list, depending on how the
 * notes will be used.
 */
#include "Corvane/Channels/MIDI/NoteSequenceParser.hpp"

#include "Corvane/Channels/UnicodeText.hpp"

#include <charconv>

namespace corvane::NoteSequenceParser {

std::string ParseError::description() const {
    switch (kind) {
    case Kind::channelOutOfRange:
        return "channel " + std::to_string(channel) + " out of range (must be 1..16) in segment '" + segment + "'";
    case Kind::invalidPitch: return "invalid pitch (must be 0..127) in segment '" + segment + "'";
    case Kind::invalidTiming: return "invalid timing (offset >= 0, duration 1..30000) in segment '" + segment + "'";
    case Kind::malformedSegment:
        return "malformed segment '" + segment + "' (expected 'pitch,offsetMs,durMs[,vel[,ch]]')";
    }
    return {};
}

// Takes one optional sign followed by ASCII digits, and nothing else: "+5" gives 5, while "", "-",
// "--5", "5.0" and " 5" give no value. The sign is split off first because std::from_chars does
// not accept a plus.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Parsed with the sign so that the most negative value still fits.
    std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // A number too large for 64 bits ends here as no value, not as a clamped one.
    if (ec != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

namespace {

// White space and line breaks (line feed, vertical tab, form feed, carriage return, U+0085) at both ends.
std::string trimField(std::string_view field) {
    // Works on code points, so a white space character of several bytes is removed whole.
    auto cps = unicode::decode(field);
    auto strip = [](char32_t c) {
        return unicode::isWhitespaceOrNewline(c) || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85;
    };
    std::size_t b = 0, e = cps.size();
    while (b < e && strip(cps[b])) ++b;
    while (e > b && strip(cps[e - 1])) --e;
    return unicode::encode(std::vector<char32_t>(cps.begin() + b, cps.begin() + e));
}

bool isBlankPiece(std::string_view piece) {
    for (char32_t c : unicode::decode(piece))
        if (!unicode::isInlineWhitespace(c)) return false;
    return true;
}

// Keeps empty pieces, so "60,,500" gives three fields with an empty one in the middle. The views
// point into the given text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

std::expected<ParsedNote, ParseError> parseSegment(std::string_view segment) {
    // The error quotes the segment as it was written, before trimming.
    auto refuse = [&](ParseError::Kind kind, std::int64_t channel = 0) {
        return std::unexpected(ParseError{kind, std::string(segment), channel});
    };
    std::vector<std::string> fields;
    for (auto field : split(segment, ',')) fields.push_back(trimField(field));
    if (fields.size() < 3 || fields.size() > 5) return refuse(ParseError::Kind::malformedSegment);
    // Optional fields can be left off at the end but not skipped: "60,0,500,,2" is refused,
    // because a channel needs a velocity before it.
    for (const auto& f : fields)
        if (f.empty()) return refuse(ParseError::Kind::malformedSegment);
    // Velocity and channel keep the defaults of ParsedNote when their fields are absent.
    ParsedNote note;
    auto pitch = parseDecimal(fields[0]);
    if (!pitch) return refuse(ParseError::Kind::malformedSegment);
    if (*pitch < 0 || *pitch > 127) return refuse(ParseError::Kind::invalidPitch);
    note.pitch = static_cast<std::uint8_t>(*pitch);
    auto offset = parseDecimal(fields[1]);
    if (!offset) return refuse(ParseError::Kind::malformedSegment);
    if (*offset < 0) return refuse(ParseError::Kind::invalidTiming);
    note.offsetMs = *offset;
    auto duration = parseDecimal(fields[2]);
    if (!duration) return refuse(ParseError::Kind::malformedSegment);
    if (*duration < 1 || *duration > 30000) return refuse(ParseError::Kind::invalidTiming);
    note.durationMs = *duration;
    if (fields.size() >= 4) {
        auto velocity = parseDecimal(fields[3]);
        // A velocity out of range is reported as a malformed segment; there is no separate kind
        // for it.
        if (!velocity || *velocity < 0 || *velocity > 127) return refuse(ParseError::Kind::malformedSegment);
        note.velocity = static_cast<std::uint8_t>(*velocity);
    }
    if (fields.size() == 5) {
        auto channel = parseDecimal(fields[4]);
        if (!channel) return refuse(ParseError::Kind::malformedSegment);
        if (*channel < 1 || *channel > 16) return refuse(ParseError::Kind::channelOutOfRange, *channel);
        // Written as 1 to 16 and stored as 0 to 15, so "2" becomes 1.
        note.channel = static_cast<std::uint8_t>(*channel - 1);
    }
    return note;
}

} // namespace

// For example, "60,0,500;64,500,500,90,2" gives two notes, the second with velocity 90 on stored
// channel 1. Empty text gives an empty list, not an error. Notes keep the order of the text and
// are not sorted by offset.
std::expected<std::vector<ParsedNote>, ParseError> parse(std::string_view text) {
    std::vector<ParsedNote> notes;
    if (text.empty()) return notes;
    for (auto piece : split(text, ';')) {
        // Lets a trailing or doubled semicolon pass.
        if (piece.empty() || isBlankPiece(piece)) continue;
        auto note = parseSegment(piece);
        // Notes already read are discarded, so a caller never gets part of a sequence.
        if (!note) return std::unexpected(note.error());
        notes.push_back(*note);
    }
    return notes;
}

// Returns the message for the first note over a limit, or nothing if the list may be played. The
// offset is tested before the sum is formed, which keeps a huge offset from overflowing the
// addition.
std::optional<std::string> checkRealtimeCaps(const std::vector<ParsedNote>& notes) {
    for (const auto& note : notes) {
        if (note.offsetMs > 30000)
            return "offset " + std::to_string(note.offsetMs) +
                   "ms exceeds realtime play_sequence 30s per-event cap; use record_sequence for longer SMF import";
        const auto end = note.offsetMs + note.durationMs;
        if (end > 60000)
            return "sequence end " + std::to_string(end) +
                   "ms exceeds realtime play_sequence 60s cap; use record_sequence for longer SMF import";
    }
    return std::nullopt;
}

// The duration is subtracted from the limit instead of added to the offset, since a parsed offset
// can be close to the 64-bit maximum. With a duration of 500 the latest offset allowed is 3599500.
std::optional<std::string> checkSMFCap(const std::vector<ParsedNote>& notes) {
    for (const auto& note : notes)
        if (note.offsetMs > 3600000 - note.durationMs)
            return std::string("sequence end exceeds record_sequence SMF safety cap 3600000ms");
    return std::nullopt;
}

} // namespace corvane::NoteSequenceParser
