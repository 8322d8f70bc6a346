/*
 * Turns a list of notes into the bytes of a one-track MIDI file. `encode` refuses bad input first,
 * then builds the track body in its own buffer, because the chunk header in front of it states its
 * length. Notes become on and off events at absolute ticks, are sorted, and are then written as
 * distances from the event before.
 */
#include "Corvane/Core/Host/SMFWriter.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::SMFWriter {

namespace {

struct TimedMIDIEvent {
    std::int64_t tick = 0;
    std::uint8_t bytes[3] = {0, 0, 0};
    // Serves the sort alone; in the file a note-off shows only as velocity 0.
    bool isNoteOff = false;
};

// Cuts the value into groups of seven bits, lowest first, then writes them highest first with the
// top bit set on all but the last: 480 becomes 0x83 0x60. A value below 1 becomes a single zero
// byte.
void appendVariableLength(std::vector<std::uint8_t>& out, std::int64_t value) {
    if (value < 1) {
        out.push_back(0);
        return;
    }
    auto v = static_cast<std::uint64_t>(value);
    std::uint8_t groups[10];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

// The time signature event stores the exponent of two, not the note value, so 8 gives 3; 4 takes
// the default, 2.
std::uint8_t denominatorPower(std::int64_t denominator) {
    switch (denominator) {
    case 1: return 0;
    case 2: return 1;
    case 8: return 3;
    case 16: return 4;
    default: return 2;
    }
}

} // namespace

std::string SMFWriterError::text() const {
    switch (kind) {
    case Kind::invalidPitch: return "invalidPitch(" + std::to_string(value) + ")";
    case Kind::invalidVelocity: return "invalidVelocity(" + std::to_string(value) + ")";
    case Kind::emptyEvents: return "emptyEvents";
    }
    return "emptyEvents";
}

std::expected<std::vector<std::uint8_t>, SMFWriterError> encode(const std::vector<NoteEvent>& notes,
                                                                std::int64_t startBar, std::int64_t numerator,
                                                                std::int64_t denominator, std::int64_t ticksPerQuarter,
                                                                double bpm) {
    if (notes.empty()) return std::unexpected(SMFWriterError{SMFWriterError::Kind::emptyEvents, 0});
    // A MIDI data byte has seven bits, so 128 and up cannot be written. The first bad note in list
    // order is reported, its pitch before its velocity.
    for (const auto& note : notes) {
        if (note.pitch > 127) return std::unexpected(SMFWriterError{SMFWriterError::Kind::invalidPitch, note.pitch});
        if (note.velocity > 127)
            return std::unexpected(SMFWriterError{SMFWriterError::Kind::invalidVelocity, note.velocity});
    }
    // One beat of the signature in ticks: 480 per quarter in 6/8 gives 240, so a start at bar 3
    // shifts the notes by 2 * 6 * 240 = 2880. A denominator below 1 counts as 4, which also keeps
    // the division from zero.
    const std::int64_t ticksPerBeat = (ticksPerQuarter * 4) / (denominator >= 1 ? denominator : 4);
    const std::int64_t leadIn = (startBar - 1) * numerator * ticksPerBeat;

    std::vector<std::uint8_t> track;
    // 120 bpm stands in when `bpm` is not finite or not positive. The fraction is cut off: 140 bpm
    // gives 428571.
    std::uint64_t microseconds = 500000;
    if (std::isfinite(bpm) && bpm > 0) microseconds = static_cast<std::uint64_t>(60000000.0 / bpm);
    track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03});
    appendBigEndian(track, microseconds & 0xFFFFFF, 3);
    track.insert(track.end(), {0x00, 0xFF, 0x58, 0x04, static_cast<std::uint8_t>(std::clamp<std::int64_t>(numerator, 0, 255)),
                               denominatorPower(denominator), 0x18, 0x08});
    if (leadIn > 0) {
        // The earliest note (smallest offset, then smallest channel, then first listed) names the channel.
        const NoteEvent* earliest = &notes.front();
        for (const auto& note : notes)
            if (note.offsetTicks < earliest->offsetTicks ||
                (note.offsetTicks == earliest->offsetTicks && note.channel < earliest->channel))
                earliest = &note;
        track.insert(track.end(), {0x00, static_cast<std::uint8_t>(0xB0 | (earliest->channel & 0x0F)), 0x6E, 0x00});
    }

    std::vector<TimedMIDIEvent> events;
    events.reserve(notes.size() * 2);
    for (const auto& note : notes) {
        const auto status = static_cast<std::uint8_t>(0x90 | (note.channel & 0x0F));
        events.push_back({leadIn + note.offsetTicks, {status, note.pitch, note.velocity}, false});
        events.push_back({leadIn + note.offsetTicks + note.durationTicks, {status, note.pitch, 0}, true});
    }
    // At equal ticks offs go before ons, so a note repeated without a gap ends before its
    // successor starts. Remaining ties keep the input order.
    std::stable_sort(events.begin(), events.end(), [](const TimedMIDIEvent& a, const TimedMIDIEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        return a.isNoteOff && !b.isNoteOff;
    });
    std::int64_t previous = 0;
    for (const auto& event : events) {
        appendVariableLength(track, event.tick - previous);
        previous = event.tick;
        track.insert(track.end(), std::begin(event.bytes), std::end(event.bytes));
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    appendBigEndian(file, static_cast<std::uint64_t>(ticksPerQuarter) & 0xFFFF, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    appendBigEndian(file, track.size(), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

} // namespace corvane::SMFWriter
