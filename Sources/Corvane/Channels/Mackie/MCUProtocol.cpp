/*
 * Translates between Mackie Control bytes and typed values in both directions. Each ButtonFunction
 * value is itself a note number; for the four per-strip functions it is the first of eight
 * consecutive notes, one per strip. The builders clamp their input so that a message always stays
 * within its own range, whereas the parsers return none for bytes they do not recognise. Button
 * parsing goes from parseButtonMessage through decodeButtonNote, which falls back to a search of
 * allButtonFunctions for notes outside the strip ranges.
 */
#include "Corvane/Channels/Mackie/MCUProtocol.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvane::MCUProtocol {

// buttonFunctionForNote searches this list, so a new global function has to be added here, and the
// array size raised, before its note can be decoded.
const std::array<ButtonFunction, 29> allButtonFunctions{ButtonFunction::recArm,
                                                        ButtonFunction::solo,
                                                        ButtonFunction::mute,
                                                        ButtonFunction::select,
                                                        ButtonFunction::bankLeft,
                                                        ButtonFunction::bankRight,
                                                        ButtonFunction::channelLeft,
                                                        ButtonFunction::channelRight,
                                                        ButtonFunction::assignTrack,
                                                        ButtonFunction::assignSend,
                                                        ButtonFunction::assignPan,
                                                        ButtonFunction::assignPlugin,
                                                        ButtonFunction::assignEQ,
                                                        ButtonFunction::assignInstrument,
                                                        ButtonFunction::automationRead,
                                                        ButtonFunction::automationWrite,
                                                        ButtonFunction::automationTrim,
                                                        ButtonFunction::automationTouch,
                                                        ButtonFunction::automationLatch,
                                                        ButtonFunction::rewind,
                                                        ButtonFunction::fastForward,
                                                        ButtonFunction::stop,
                                                        ButtonFunction::play,
                                                        ButtonFunction::record,
                                                        ButtonFunction::cycle,
                                                        ButtonFunction::drop,
                                                        ButtonFunction::replace,
                                                        ButtonFunction::click,
                                                        ButtonFunction::soloGlobal};

std::string_view caseName(ButtonFunction function) {
    switch (function) {
    case ButtonFunction::recArm:
        return "recArm";
    case ButtonFunction::solo:
        return "solo";
    case ButtonFunction::mute:
        return "mute";
    case ButtonFunction::select:
        return "select";
    case ButtonFunction::bankLeft:
        return "bankLeft";
    case ButtonFunction::bankRight:
        return "bankRight";
    case ButtonFunction::channelLeft:
        return "channelLeft";
    case ButtonFunction::channelRight:
        return "channelRight";
    case ButtonFunction::assignTrack:
        return "assignTrack";
    case ButtonFunction::assignSend:
        return "assignSend";
    case ButtonFunction::assignPan:
        return "assignPan";
    case ButtonFunction::assignPlugin:
        return "assignPlugin";
    case ButtonFunction::assignEQ:
        return "assignEQ";
    case ButtonFunction::assignInstrument:
        return "assignInstrument";
    case ButtonFunction::automationRead:
        return "automationRead";
    case ButtonFunction::automationWrite:
        return "automationWrite";
    case ButtonFunction::automationTrim:
        return "automationTrim";
    case ButtonFunction::automationTouch:
        return "automationTouch";
    case ButtonFunction::automationLatch:
        return "automationLatch";
    case ButtonFunction::rewind:
        return "rewind";
    case ButtonFunction::fastForward:
        return "fastForward";
    case ButtonFunction::stop:
        return "stop";
    case ButtonFunction::play:
        return "play";
    case ButtonFunction::record:
        return "record";
    case ButtonFunction::cycle:
        return "cycle";
    case ButtonFunction::drop:
        return "drop";
    case ButtonFunction::replace:
        return "replace";
    case ButtonFunction::click:
        return "click";
    case ButtonFunction::soloGlobal:
        return "soloGlobal";
    }
    // Reached only by a value that matches no enumerator.
    return "";
}

// These four own the notes 0x00 to 0x1F, eight each. The answer decides whether buttonNote adds a
// strip and whether feedback is shifted by the bank, so it has to agree with the ranges in
// decodeButtonNote.
bool isPerStrip(ButtonFunction function) {
    return function == ButtonFunction::recArm || function == ButtonFunction::solo ||
           function == ButtonFunction::mute || function == ButtonFunction::select;
}

ButtonFunction buttonFunction(TransportCommand command) {
    switch (command) {
    case TransportCommand::play:
        return ButtonFunction::play;
    case TransportCommand::stop:
        return ButtonFunction::stop;
    case TransportCommand::record:
        return ButtonFunction::record;
    case TransportCommand::rewind:
        return ButtonFunction::rewind;
    case TransportCommand::fastForward:
        return ButtonFunction::fastForward;
    case TransportCommand::cycle:
        return ButtonFunction::cycle;
    case TransportCommand::drop:
        return ButtonFunction::drop;
    case TransportCommand::replace:
        return ButtonFunction::replace;
    case TransportCommand::click:
        return ButtonFunction::click;
    case TransportCommand::soloGlobal:
        return ButtonFunction::soloGlobal;
    }
    return ButtonFunction::play;
}

// Goes through the button function, so a command and its button share one name.
std::string_view caseName(TransportCommand command) {
    return caseName(buttonFunction(command));
}

// Matches exact values only, so of a per-strip function just the first note is found: 0x08 gives
// solo, but 0x0B gives none. decodeButtonNote covers the other strips.
std::optional<ButtonFunction> buttonFunctionForNote(std::uint8_t note) {
    for (auto f : allButtonFunctions)
        if (static_cast<std::uint8_t>(f) == note)
            return f;
    return std::nullopt;
}

// Select on strip 3 is 0x18 + 3 = 0x1B. Without the clamp, strip 8 of solo would become 0x10,
// which is mute on strip 0. Global functions ignore the strip.
std::uint8_t buttonNote(ButtonFunction function, int strip) {
    const auto base = static_cast<std::uint8_t>(function);
    if (!isPerStrip(function))
        return base;
    return static_cast<std::uint8_t>(base + std::clamp(strip, 0, 7));
}

// The strip picks the pitch bend channel: 0 and below use the first strip, 1 to 7 their own, and 8
// and above the master fader.
std::array<std::uint8_t, 3> faderMessage(int strip, double level) {
    const std::uint8_t status = strip <= 0             ? 0xE0
                                : strip >= masterStrip ? 0xE8
                                                       : static_cast<std::uint8_t>(0xE0 + strip);
    // A level that is not a number moves the fader nowhere rather than to an arbitrary end.
    double x = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
    // Scales to 14 bits and cuts off the fraction, then sends the low seven bits first: level 0.5
    // becomes 8191, sent as 0x7F 0x3F.
    const auto v = static_cast<std::uint32_t>(x * 16383.0);
    return {status, static_cast<std::uint8_t>(v & 0x7F), static_cast<std::uint8_t>((v >> 7) & 0x7F)};
}

// Builds a relative turn on controllers 0x10 to 0x17, with bit 0x40 marking counterclockwise.
// Three ticks counterclockwise on strip 2 give B0 12 43.
std::array<std::uint8_t, 3> vpotMessage(int strip, bool counterClockwise, std::uint8_t ticks) {
    // Zero ticks still turn by one, and the limit of 15 keeps the count in the low four bits,
    // clear of the direction bit.
    const std::uint8_t n = ticks == 0 ? 1 : std::min<std::uint8_t>(ticks, 15);
    return {0xB0, static_cast<std::uint8_t>(0x10 + std::clamp(strip, 0, 7)),
            static_cast<std::uint8_t>(n + (counterClockwise ? 0x40 : 0))};
}

// Checks the framing and that everything between is a 7-bit data byte; the content is not looked
// at. The size test comes first because front and back need a byte to read, and F0 F7 with nothing
// between passes.
bool isValidSysEx(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes.front() != 0xF0 || bytes.back() != 0xF7)
        return false;
    return std::all_of(bytes.begin() + 1, bytes.end() - 1, [](std::uint8_t b) { return b < 0x80; });
}

// The strip is the distance from the start of its range: 0x1B is select on strip 3. Notes from
// 0x20 up are looked up exactly and report strip 0, so 0x5E is play; an unassigned note has no
// function.
DecodedNote decodeButtonNote(std::uint8_t note) {
    if (note <= 0x07)
        return {ButtonFunction::recArm, note};
    if (note <= 0x0F)
        return {ButtonFunction::solo, note - 8};
    if (note <= 0x17)
        return {ButtonFunction::mute, note - 16};
    if (note <= 0x1F)
        return {ButtonFunction::select, note - 24};
    return {buttonFunctionForNote(note), 0};
}

// Takes status 0x90 exactly, so callers with another channel or a note-off rewrite the status
// first. Velocity 0 means off, and any other velocity means on.
std::optional<ButtonMessage> parseButtonMessage(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 3 || bytes[0] != 0x90)
        return std::nullopt;
    auto decoded = decodeButtonNote(bytes[1]);
    if (!decoded.function)
        return std::nullopt;
    return ButtonMessage{*decoded.function, decoded.strip, bytes[2] != 0};
}

std::optional<LCDMessage> parseLCDMessage(std::span<const std::uint8_t> bytes) {
    // The shortest accepted message has eight bytes: five of header, the 0x12 command, the offset
    // and the closing F7, which yields empty text. The size is tested first because the later
    // tests read at fixed positions.
    if (bytes.size() < 8 || !std::equal(sysExHeader.begin(), sysExHeader.end(), bytes.begin()) ||
        bytes[5] != 0x12 || bytes.back() != 0xF7)
        return std::nullopt;
    LCDMessage out;
    out.offset = bytes[6];
    // Text starts after the offset byte and stops short of the closing F7.
    for (std::size_t i = 7; i + 1 < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            out.text += static_cast<char>(b);
        } else { // U+0080 to U+00FF in UTF-8
            // The top two bits go into the lead byte and the low six into the second: 0xE9 becomes
            // C3 A9.
            out.text += static_cast<char>(0xC0 | (b >> 6));
            out.text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    // The upper row holds cells 0 to 55, so 56 is the first of the lower one. Only the starting
    // cell decides the row, and the offset keeps counting from the start of the display, not of
    // the row.
    out.lowerRow = out.offset > 55;
    return out;
}

// Controllers 0x30 to 0x37 are strips 0 to 7. The value packs position in the low four bits, mode
// in the next two and the centre flag in bit 0x40: 0x5B is position 11, mode 1, centre set.
std::optional<VPotRing> decodeVPotRing(std::uint8_t controller, std::uint8_t value) {
    if (controller < 0x30 || controller > 0x37)
        return std::nullopt;
    VPotRing ring;
    ring.strip = controller - 0x30;
    // Four bits can hold up to 15, so 12 to 15 are capped to the last position, 11.
    ring.position = std::min(value & 0x0F, 11);
    ring.mode = (value >> 4) & 0x03;
    ring.centre = (value & 0x40) != 0;
    return ring;
}

bool isTraceEnabled() {
    // A function-local static is initialised once even when threads race here, and later changes
    // to the environment have no effect. Only the exact value 1 switches tracing on.
    static const bool enabled = [] {
        const char* value = std::getenv("MCU_TRACE");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return enabled;
}

// Each byte becomes a space and two lowercase hex digits, as in "MCU RX: 90 5e 7f"; with no bytes
// only the prefix remains.
std::string formatTraceLine(TraceDirection direction, std::span<const std::uint8_t> bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string line = direction == TraceDirection::received ? "MCU RX:" : "MCU TX:";
    for (std::uint8_t b : bytes) {
        line += ' ';
        line += hex[b >> 4];
        line += hex[b & 0xF];
    }
    return line;
}

} // namespace corvane::MCUProtocol
