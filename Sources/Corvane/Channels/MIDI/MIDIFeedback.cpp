/*
 * Turns incoming MIDI, as Universal MIDI Packet words or MIDI 1.0 bytes, into complete single
 * messages. decodeUniversalPacket flattens words into a byte stream and counts words it could not
 * use; decodeEvents splits such a stream into typed events, and encode turns an event back into
 * bytes. transportDecoder wraps the three in the two callbacks that the transport's decoder holds.
 * All working state is local to a call, so a message cut off at the end of one call is not resumed
 * in the next.
 */
#include "Corvane/Channels/MIDI/MIDIFeedback.hpp"

namespace corvane::MIDIFeedback {

// Walks the stream with one index and picks a branch by the byte found there. A data byte in
// status position reuses the last channel status: 90 3C 64 3C 00 gives a note-on for note 60 and
// then, from the last two bytes, its note-off.
std::vector<Event> decodeEvents(std::span<const std::uint8_t> in) {
    std::vector<Event> events;
    std::optional<std::uint8_t> running;
    std::size_t i = 0;
    const std::size_t n = in.size();

    // Decodes one channel message of status s whose data starts at d; answers where to go on, or n
    // when the message is incomplete (it is dropped and the stream ends).
    auto channelMessage = [&](std::uint8_t s, std::size_t d) -> std::size_t {
        const std::uint8_t c = s & 0x0F, kind = s & 0xF0;
        if (kind == 0xC0 || kind == 0xD0) {
            if (d >= n) return n;
            const std::uint8_t d1 = in[d] & 0x7F;
            if (kind == 0xC0) events.emplace_back(ProgramChange{c, d1});
            else events.emplace_back(Aftertouch{c, d1});
            return d + 1;
        }
        if (d + 2 > n) return n;
        const std::uint8_t d1 = in[d] & 0x7F, d2 = in[d + 1] & 0x7F;
        switch (kind) {
        case 0x80: events.emplace_back(NoteOff{c, d1, d2}); break;
        case 0x90:
            // By MIDI convention a note-on of velocity 0 is a note-off; folding it here spares
            // consumers the check.
            if (d2 == 0) events.emplace_back(NoteOff{c, d1, 0});
            else events.emplace_back(NoteOn{c, d1, d2});
            break;
        case 0xA0: events.emplace_back(PolyAftertouch{c, d1, d2}); break;
        case 0xB0: events.emplace_back(ControlChange{c, d1, d2}); break;
        // Only 0xE0 gets here, as both callers pass a status from 0x80 to 0xEF. The low seven bits
        // come first: data 00 40 gives 0 + 128 * 64 = 8192, the centre.
        default: events.emplace_back(PitchBend{c, static_cast<std::uint16_t>(d1 + 128 * d2)}); break;
        }
        return d + 2;
    };

    while (i < n) {
        const std::uint8_t b = in[i];
        if (b == 0xF0) {
            std::size_t j = i + 1;
            while (j < n && in[j] != 0xF7) ++j;
            if (j == n) {
                // Without an F7 the rest of the input is kept as one event and decoding ends.
                events.emplace_back(SysEx{{in.begin() + static_cast<std::ptrdiff_t>(i), in.end()}});
                break;
            }
            events.emplace_back(
                SysEx{{in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(j + 1)}});
            running.reset();
            i = j + 1;
        } else if (b >= 0xF8) {
            // Real-time bytes may fall between the messages of a running-status series, so they
            // leave the running status alone.
            ++i;
        } else if (b >= 0xF1) {
            // System common: skipped by its nominal length without reading what it skips.
            i += b == 0xF1 || b == 0xF3 ? 2 : b == 0xF2 ? 3 : 1;
            // System common cancels running status, as SysEx does above. The index may now lie
            // past n, which the loop condition handles.
            running.reset();
        } else if (b >= 0x80) {
            running = b;
            i = channelMessage(b, i + 1);
        } else if (running) {
            i = channelMessage(*running, i);
        } else {
            ++i;
        }
    }
    return events;
}

namespace {

// Gives the packet size in 32-bit words that the UMP format fixes for each message type, so that
// even a type not decoded here is stepped over whole and the next packet is read from its first
// word.
std::size_t wordsOf(std::uint32_t type) {
    switch (type) {
    case 0x0: case 0x1: case 0x2: case 0x6: case 0x7: return 1;
    case 0x3: case 0x4: case 0x8: case 0x9: case 0xA: return 2;
    case 0xB: case 0xC: return 3;
    default: return 4;
    }
}

// Counts the status byte too: 2 means status plus one data byte.
int midi1Length(std::uint8_t s) {
    if ((s >= 0xC0 && s <= 0xDF) || s == 0xF1 || s == 0xF3) return 2;
    if (s == 0xF2) return 3;
    if (s >= 0xF0) return 1;
    return 3;
}

} // namespace

UniversalPacketBytes decodeUniversalPacket(std::span<const std::uint32_t> words) {
    UniversalPacketBytes out;
    std::vector<std::uint8_t> pending;
    // True between a SysEx start packet and its end; pending then holds the payload without F0 and
    // F7.
    bool open = false;
    std::size_t at = 0;
    while (at < words.size()) {
        const std::uint32_t w = words[at];
        const std::uint32_t type = w >> 28;
        const std::size_t size = wordsOf(type);
        // A packet cut off by the end of the input cannot be decoded; this check also keeps the
        // later read of words[at + 1] inside the span.
        if (at + size > words.size()) {
            out.unreadWords += static_cast<int>(words.size() - at);
            break;
        }
        const auto s = static_cast<std::uint8_t>((w >> 16) & 0xFF), d1 = static_cast<std::uint8_t>((w >> 8) & 0xFF),
                   d2 = static_cast<std::uint8_t>(w & 0xFF);
        // Utility messages carry no MIDI 1.0 bytes; they are passed over and not counted as
        // unread.
        if (type == 0x0) {
        } else if (type == 0x1 || type == 0x2) {
            if (type == 0x1 && (s == 0xF0 || s == 0xF7)) {
                ++out.unreadWords;
            } else if (int length = midi1Length(s); length == 3) {
                // A data byte with its top bit set would read as a status byte in the flattened
                // stream, so the whole message is left out.
                if ((d1 | d2) & 0x80) ++out.unreadWords;
                else out.bytes.insert(out.bytes.end(), {s, d1, d2});
            } else if (length == 2) {
                if (d1 & 0x80) ++out.unreadWords;
                else out.bytes.insert(out.bytes.end(), {s, d1});
            } else {
                out.bytes.push_back(s);
            }
        } else if (type == 0x3) {
            // The form is 0 for a complete SysEx, 1 for a start, 2 for a continuation and 3 for an
            // end; count is the number of payload bytes in use. The words 30037E7F 06000000 give
            // F0 7E 7F 06 F7.
            const std::uint32_t form = (w >> 20) & 0xF, count = (w >> 16) & 0xF, second = words[at + 1];
            const std::uint8_t payload[6] = {d1, d2, static_cast<std::uint8_t>(second >> 24),
                                             static_cast<std::uint8_t>(second >> 16), static_cast<std::uint8_t>(second >> 8),
                                             static_cast<std::uint8_t>(second)};
            auto bytes = std::span<const std::uint8_t>(payload, count <= 6 ? count : 0);
            if (count > 6) {
                // Two words hold at most six payload bytes, so a larger count is malformed. The
                // message being collected goes too, since it would have a gap.
                pending.clear();
                open = false;
                out.unreadWords += 2;
            } else if (form == 0) {
                out.bytes.push_back(0xF0);
                out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
                out.bytes.push_back(0xF7);
                pending.clear();
                open = false;
            } else if (form == 1) {
                pending.assign(bytes.begin(), bytes.end());
                open = true;
            } else if (form == 2) {
                if (open) pending.insert(pending.end(), bytes.begin(), bytes.end());
                else out.unreadWords += 2;
            } else if (form == 3) {
                if (open) {
                    out.bytes.push_back(0xF0);
                    out.bytes.insert(out.bytes.end(), pending.begin(), pending.end());
                    out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
                    out.bytes.push_back(0xF7);
                } else {
                    out.unreadWords += 2;
                }
                pending.clear();
                open = false;
            } else {
                out.unreadWords += 2;
            }
        } else {
            out.unreadWords += static_cast<int>(size);
        }
        at += size;
    }
    // A SysEx that never ended yields no bytes. Its words are worked out from the payload as if
    // packets were full: 8 bytes give (8 + 5) / 6 = 2 packets, or 4 words.
    if (open) out.unreadWords += static_cast<int>(2 * ((pending.size() + 5) / 6));
    return out;
}

} // namespace corvane::MIDIFeedback

namespace corvane::MIDIFeedback {

// Visits the variant with one overload per alternative, so a new event type needs one here to
// compile. Channels must be 0 to 15, as decodeEvents delivers them, or they would spill into the
// status nibble.
std::vector<std::uint8_t> encode(const Event& event) {
    struct Encode {
        using Bytes = std::vector<std::uint8_t>;
        Bytes operator()(const NoteOn& e) const { return {std::uint8_t(0x90 | e.channel), e.note, e.velocity}; }
        Bytes operator()(const NoteOff& e) const { return {std::uint8_t(0x80 | e.channel), e.note, e.velocity}; }
        Bytes operator()(const ControlChange& e) const { return {std::uint8_t(0xB0 | e.channel), e.controller, e.value}; }
        Bytes operator()(const ProgramChange& e) const { return {std::uint8_t(0xC0 | e.channel), e.program}; }
        Bytes operator()(const PitchBend& e) const {
            return {std::uint8_t(0xE0 | e.channel), std::uint8_t(e.value & 0x7F), std::uint8_t((e.value >> 7) & 0x7F)};
        }
        Bytes operator()(const Aftertouch& e) const { return {std::uint8_t(0xD0 | e.channel), e.pressure}; }
        Bytes operator()(const PolyAftertouch& e) const { return {std::uint8_t(0xA0 | e.channel), e.note, e.pressure}; }
        Bytes operator()(const SysEx& e) const { return e.bytes; }
        Bytes operator()(const Unknown&) const { return {}; }
    };
    return std::visit(Encode{}, event);
}

MIDIFeedbackDecoder transportDecoder() {
    MIDIFeedbackDecoder decoder;
    decoder.bytesFromEventWords = [](std::span<const std::uint32_t> words) {
        auto decoded = decodeUniversalPacket(words);
        return MIDIFeedbackDecoder::Converted{std::move(decoded.bytes), static_cast<std::size_t>(decoded.unreadWords)};
    };
    decoder.parse = [](std::span<const std::uint8_t> bytes) {
        std::vector<MIDIFeedbackEvent> events;
        // Decoding and encoding again gives each message its own status byte: 90 3C 64 3E 64
        // becomes 90 3C 64 and 90 3E 64. Events that encode to nothing are dropped.
        for (const auto& event : decodeEvents(bytes))
            if (auto encoded = encode(event); !encoded.empty()) events.push_back({std::move(encoded)});
        return events;
    };
    return decoder;
}

} // namespace corvane::MIDIFeedback
