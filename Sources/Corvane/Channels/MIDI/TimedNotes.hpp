#pragma once

// The timing shared by the channels that play notes: an injected monotonic clock with an
// interruptible wait, and the sequence player that releases every note it sounded.

#include "Corvane/Channels/MIDI/NoteSequenceParser.hpp"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <queue>
#include <span>
#include <vector>

namespace corvane {

struct MIDIClock {
    std::function<std::uint64_t()> nowNanos;
    /// Waits until the deadline (at once when it has passed); ends early once `interrupted` answers true.
    std::function<void(std::uint64_t deadline, const std::function<bool()>& interrupted)> sleepUntil;

    /// The monotonic clock, waiting in short slices so that an interruption is seen promptly.
    static MIDIClock live();
};

inline constexpr std::uint64_t nanosPerMilli = 1'000'000;

template <class Error> struct SequenceOutcome {
    std::size_t noteOnsSent = 0;
    std::optional<Error> noteOnFailure;
    std::size_t failedNoteOffs = 0;
    std::optional<Error> firstNoteOffFailure;
};

/// Plays the notes in order of their offsets (equal offsets keep their text order), each note-on at
/// start + offset and its note-off its duration after the note-on actually went out. A failed note-on
/// ends the note-ons, and every note that sounded is still released, on time. An interruption (the
/// request cancelled or the channel stopping) ends every wait: the rest go out at once and nothing is
/// left sounding.
template <class Error>
SequenceOutcome<Error> playNoteSequence(
    const std::vector<NoteSequenceParser::ParsedNote>& notes,
    const std::function<std::expected<void, Error>(std::span<const std::uint8_t>)>& send, const MIDIClock& clock,
    const std::function<bool()>& interrupted) {
    SequenceOutcome<Error> outcome;
    std::vector<std::size_t> order(notes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return notes[a].offsetMs < notes[b].offsetMs; });

    struct PendingOff {
        std::uint64_t due;
        std::uint64_t sequence;
        std::uint8_t channel;
        std::uint8_t pitch;
        bool operator>(const PendingOff& o) const { return due != o.due ? due > o.due : sequence > o.sequence; }
    };
    std::priority_queue<PendingOff, std::vector<PendingOff>, std::greater<>> pending;
    std::uint64_t sequence = 0;
    auto releaseDue = [&](std::optional<std::uint64_t> upTo) {
        while (!pending.empty() && (!upTo || pending.top().due <= *upTo)) {
            auto off = pending.top();
            pending.pop();
            clock.sleepUntil(off.due, interrupted);
            const std::uint8_t bytes[] = {std::uint8_t(0x80 | (off.channel & 0x0F)), std::uint8_t(off.pitch & 0x7F), 0};
            if (auto sent = send(bytes); !sent) {
                ++outcome.failedNoteOffs;
                if (!outcome.firstNoteOffFailure) outcome.firstNoteOffFailure = sent.error();
            }
        }
    };

    const std::uint64_t start = clock.nowNanos();
    std::uint64_t end = start;
    for (const auto& note : notes)
        end = std::max(end, start + static_cast<std::uint64_t>(note.offsetMs + note.durationMs) * nanosPerMilli);
    for (auto index : order) {
        const auto& note = notes[index];
        const std::uint64_t target = start + static_cast<std::uint64_t>(note.offsetMs) * nanosPerMilli;
        releaseDue(target);
        clock.sleepUntil(target, interrupted);
        const std::uint8_t bytes[] = {std::uint8_t(0x90 | (note.channel & 0x0F)), std::uint8_t(note.pitch & 0x7F),
                                      std::uint8_t(note.velocity & 0x7F)};
        if (auto sent = send(bytes); !sent) {
            outcome.noteOnFailure = sent.error();
            releaseDue(std::nullopt);
            return outcome;
        }
        ++outcome.noteOnsSent;
        pending.push({clock.nowNanos() + static_cast<std::uint64_t>(note.durationMs) * nanosPerMilli, sequence++,
                      note.channel, note.pitch});
    }
    releaseDue(std::nullopt);
    clock.sleepUntil(end, interrupted);
    return outcome;
}

} // namespace corvane
