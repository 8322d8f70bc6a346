#pragma once

// What Logic Pro sends back to the emulated control surface, decoded without state between calls:
// Universal MIDI Packet words to MIDI 1.0 bytes, and MIDI 1.0 bytes to typed events. Both run on the
// MIDI receive thread and may run on any thread at once.

#include "Corvane/Core/Host/ProductionMIDITransports.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace corvane::MIDIFeedback {

struct NoteOn {
    std::uint8_t channel, note, velocity;
    bool operator==(const NoteOn&) const = default;
};
struct NoteOff {
    std::uint8_t channel, note, velocity;
    bool operator==(const NoteOff&) const = default;
};
struct ControlChange {
    std::uint8_t channel, controller, value;
    bool operator==(const ControlChange&) const = default;
};
struct ProgramChange {
    std::uint8_t channel, program;
    bool operator==(const ProgramChange&) const = default;
};
struct PitchBend {
    std::uint8_t channel;
    std::uint16_t value; // 0..16383
    bool operator==(const PitchBend&) const = default;
};
struct Aftertouch {
    std::uint8_t channel, pressure;
    bool operator==(const Aftertouch&) const = default;
};
struct PolyAftertouch {
    std::uint8_t channel, note, pressure;
    bool operator==(const PolyAftertouch&) const = default;
};
struct SysEx {
    std::vector<std::uint8_t> bytes; // from F0 to F7 inclusive (no F7 when the input ended first)
    bool operator==(const SysEx&) const = default;
};
/// Never produced by `decodeEvents`; consumers ignore it.
struct Unknown {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Unknown&) const = default;
};

using Event = std::variant<NoteOn, NoteOff, ControlChange, ProgramChange, PitchBend, Aftertouch, PolyAftertouch, SysEx,
                           Unknown>;

/// Splits a MIDI 1.0 byte stream into events, in message order. Never fails; the running status does
/// not carry over from one call to the next.
std::vector<Event> decodeEvents(std::span<const std::uint8_t> bytes);

struct UniversalPacketBytes {
    std::vector<std::uint8_t> bytes;
    int unreadWords = 0;
    bool operator==(const UniversalPacketBytes&) const = default;
};

/// The MIDI 1.0 bytes of one packet's words and the number of words that gave none. Never fails.
UniversalPacketBytes decodeUniversalPacket(std::span<const std::uint32_t> words);


/// The message bytes of an event, one complete message with its own status byte (a note-on of
/// velocity 0 arrives as the note-off it means). Empty for `Unknown`.
std::vector<std::uint8_t> encode(const Event& event);

/// The Mackie Control transport's decoder built on the two functions above.
MIDIFeedbackDecoder transportDecoder();

} // namespace corvane::MIDIFeedback
