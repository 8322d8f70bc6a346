/*
 * Maps status codes to their platform names and converts between MIDI 1.0 bytes and Universal MIDI
 * Packet words. Both converters rely on dataLength, so they agree on how many data bytes a status
 * takes. Neither reports errors: stray data bytes, truncated exclusive packets and 64- or 128-bit
 * MIDI 2.0 packets are dropped, and missing data bytes become 0. The byte reader keeps its running
 * status within one call only.
 */
#include "Platform/MIDI/MIDI.hpp"

namespace corvane::platform {

// The views point at string literals and stay valid; a value outside the enumeration gives an
// empty view.
std::string_view midiStatusName(MIDIStatus status) {
    switch (status) {
    case MIDIStatus::noError: return "noErr";
    case MIDIStatus::invalidClient: return "kMIDIInvalidClient";
    case MIDIStatus::invalidPort: return "kMIDIInvalidPort";
    case MIDIStatus::wrongEndpointType: return "kMIDIWrongEndpointType";
    case MIDIStatus::noConnection: return "kMIDINoConnection";
    case MIDIStatus::unknownEndpoint: return "kMIDIUnknownEndpoint";
    case MIDIStatus::unknownProperty: return "kMIDIUnknownProperty";
    case MIDIStatus::wrongPropertyType: return "kMIDIWrongPropertyType";
    case MIDIStatus::noCurrentSetup: return "kMIDINoCurrentSetup";
    case MIDIStatus::messageSendErr: return "kMIDIMessageSendErr";
    case MIDIStatus::serverStartErr: return "kMIDIServerStartErr";
    case MIDIStatus::setupFormatErr: return "kMIDISetupFormatErr";
    case MIDIStatus::wrongThread: return "kMIDIWrongThread";
    case MIDIStatus::objectNotFound: return "kMIDIObjectNotFound";
    case MIDIStatus::idNotUnique: return "kMIDIIDNotUnique";
    case MIDIStatus::notPermitted: return "kMIDINotPermitted";
    case MIDIStatus::unknownError: return "kMIDIUnknownError";
    }
    return "";
}

namespace {
// Data bytes that follow a status byte (MIDI 1.0), -1 for system exclusive.
int dataLength(std::uint8_t status) {
    // Channel messages carry the channel in the low nibble, so 0xC5 is looked up as 0xC0 and takes
    // one byte.
    if (status < 0xF0) {
        switch (status & 0xF0) {
        case 0xC0:
        case 0xD0: return 1;
        default: return 2;
        }
    }
    switch (status) {
    case 0xF0: return -1;
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0; // F6, F8-FF and the undefined ones
    }
}
} // namespace

std::vector<std::uint32_t> umpWordsFromMIDI1Bytes(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint32_t> words;
    std::uint8_t running = 0;
    std::size_t i = 0;
    auto sysex7 = [&](const std::vector<std::uint8_t>& payload) {
        // Type 3 packets of up to 6 bytes: complete (0), start (1), continue (2), end (3).
        std::size_t n = payload.size();
        std::size_t pos = 0;
        bool first = true;
        // The body runs once even for an empty payload, so F0 F7 still yields a complete packet
        // with count 0. Eight bytes give a start packet of 6 and an end packet of 2, whose first
        // words begin 0x3016 and 0x3032.
        do {
            std::size_t chunk = std::min<std::size_t>(6, n - pos);
            bool last = pos + chunk >= n;
            std::uint32_t status = first && last ? 0 : first ? 1 : last ? 3 : 2;
            std::uint8_t b[6] = {0, 0, 0, 0, 0, 0};
            for (std::size_t k = 0; k < chunk; ++k) b[k] = payload[pos + k];
            words.push_back((0x3u << 28) | (status << 20) | (static_cast<std::uint32_t>(chunk) << 16) |
                            (static_cast<std::uint32_t>(b[0]) << 8) | b[1]);
            words.push_back((static_cast<std::uint32_t>(b[2]) << 24) | (static_cast<std::uint32_t>(b[3]) << 16) |
                            (static_cast<std::uint32_t>(b[4]) << 8) | b[5]);
            pos += chunk;
            first = false;
        } while (pos < n);
    };
    while (i < bytes.size()) {
        std::uint8_t b = bytes[i];
        if (b == 0xF0) {
            std::vector<std::uint8_t> payload;
            ++i;
            while (i < bytes.size() && bytes[i] != 0xF7) {
                if (bytes[i] >= 0x80) break; // an interrupted exclusive ends here
                payload.push_back(bytes[i++]);
            }
            // The terminator is consumed only if present; a status byte that cut the exclusive
            // short stays for the next round.
            if (i < bytes.size() && bytes[i] == 0xF7) ++i;
            sysex7(payload);
            running = 0;
            continue;
        }
        std::uint8_t status;
        if (b & 0x80) {
            status = b;
            ++i;
            // Channel statuses set the running status, system common ones clear it, and real-time
            // bytes from F8 leave it alone.
            if (status < 0xF0) running = status;
            else if (status < 0xF8) running = 0;
        } else {
            if (!running) {
                ++i; // a stray data byte
                continue;
            }
            // i stays on the data byte, which is read below as d1. 90 3C 64 3E 64 thus gives
            // 0x20903C64 and 0x20903E64.
            status = running;
        }
        int len = dataLength(status);
        std::uint8_t d1 = 0, d2 = 0;
        // A status byte is not taken as data: a message cut short keeps 0 for the missing values
        // and the status is handled next.
        if (len >= 1 && i < bytes.size() && bytes[i] < 0x80) d1 = bytes[i++];
        if (len >= 2 && i < bytes.size() && bytes[i] < 0x80) d2 = bytes[i++];
        std::uint32_t type = status < 0xF0 ? 0x2u : 0x1u;
        words.push_back((type << 28) | (static_cast<std::uint32_t>(status) << 16) |
                        (static_cast<std::uint32_t>(d1) << 8) | d2);
    }
    return words;
}

std::vector<std::uint8_t> midi1BytesFromUMPWords(std::span<const std::uint32_t> words) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t w = words[i];
        std::uint32_t type = w >> 28;
        if (type == 0x1 || type == 0x2) {
            std::uint8_t status = (w >> 16) & 0xFF;
            out.push_back(status);
            int len = dataLength(status);
            if (len >= 1) out.push_back((w >> 8) & 0x7F);
            if (len >= 2) out.push_back(w & 0x7F);
        } else if (type == 0x3 && i + 1 < words.size()) {
            // Consumes the packet's second word in addition to the loop's own step. A type 3 word
            // at the very end has no partner and falls to the last branch, which drops it.
            std::uint32_t w2 = words[++i];
            std::uint32_t status = (w >> 20) & 0xF;
            std::uint32_t count = (w >> 16) & 0xF;
            std::uint8_t b[6] = {static_cast<std::uint8_t>((w >> 8) & 0x7F), static_cast<std::uint8_t>(w & 0x7F),
                                 static_cast<std::uint8_t>((w2 >> 24) & 0x7F), static_cast<std::uint8_t>((w2 >> 16) & 0x7F),
                                 static_cast<std::uint8_t>((w2 >> 8) & 0x7F), static_cast<std::uint8_t>(w2 & 0x7F)};
            // Only a complete or start packet opens the exclusive and only a complete or end
            // packet closes it, so a start, continue, end chain yields one F0 and one F7.
            if (status == 0 || status == 1) out.push_back(0xF0);
            // count is a 4-bit field and can exceed the 6 bytes a packet holds.
            for (std::uint32_t k = 0; k < count && k < 6; ++k) out.push_back(b[k]);
            if (status == 0 || status == 3) out.push_back(0xF7);
        } else if (type == 0x4 || type == 0x5 || type == 0x3) {
            // 64- and 128-bit packets of MIDI 2.0 are not MIDI 1.0: skip their other words.
            i += type == 0x5 ? 3 : 1;
        }
    }
    return out;
}

} // namespace corvane::platform
