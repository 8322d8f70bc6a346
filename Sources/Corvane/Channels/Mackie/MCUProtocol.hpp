#pragma once

// Every Mackie Control message the server builds or reads: button notes, transport commands, fader,
// V-Pot and handshake messages towards Logic Pro, and the LED, fader, ring and display messages it
// sends back. Pure functions and constants, except the trace switch, read once per process.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::MCUProtocol {

enum class ButtonFunction : std::uint8_t {
    recArm = 0x00,
    solo = 0x08,
    mute = 0x10,
    select = 0x18,
    bankLeft = 0x2E,
    bankRight = 0x2F,
    channelLeft = 0x30,
    channelRight = 0x31,
    assignTrack = 0x28,
    assignSend = 0x29,
    assignPan = 0x2A,
    assignPlugin = 0x2B,
    assignEQ = 0x2C,
    assignInstrument = 0x2D,
    automationRead = 0x4A,
    automationWrite = 0x4B,
    automationTrim = 0x4C,
    automationTouch = 0x4D,
    automationLatch = 0x4E,
    rewind = 0x5B,
    fastForward = 0x5C,
    stop = 0x5D,
    play = 0x5E,
    record = 0x5F,
    cycle = 0x56,
    drop = 0x57,
    replace = 0x58,
    click = 0x59,
    soloGlobal = 0x5A,
};

/// Every function in its declared order.
extern const std::array<ButtonFunction, 29> allButtonFunctions;
std::string_view caseName(ButtonFunction function);
bool isPerStrip(ButtonFunction function);

enum class TransportCommand {
    play,
    stop,
    record,
    rewind,
    fastForward,
    cycle,
    drop,
    replace,
    click,
    soloGlobal
};
ButtonFunction buttonFunction(TransportCommand command);
std::string_view caseName(TransportCommand command);

inline constexpr std::array<std::uint8_t, 5> sysExHeader{0xF0, 0x00, 0x00, 0x66, 0x14};
inline constexpr std::array<std::uint8_t, 7> handshakeQuery{0xF0, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7};
inline constexpr int displayRowWidth = 56;
inline constexpr int masterStrip = 8;

std::optional<ButtonFunction> buttonFunctionForNote(std::uint8_t note);
std::uint8_t buttonNote(ButtonFunction function, int strip);
std::array<std::uint8_t, 3> faderMessage(int strip, double level);
std::array<std::uint8_t, 3> vpotMessage(int strip, bool counterClockwise, std::uint8_t ticks);
bool isValidSysEx(std::span<const std::uint8_t> bytes);

struct DecodedNote {
    std::optional<ButtonFunction> function;
    int strip = 0;
};
DecodedNote decodeButtonNote(std::uint8_t note);

struct ButtonMessage {
    ButtonFunction function;
    int strip = 0;
    bool on = false;
};
std::optional<ButtonMessage> parseButtonMessage(std::span<const std::uint8_t> bytes);

struct LCDMessage {
    int offset = 0;
    std::string text; // UTF-8; each byte became the code point of its value
    bool lowerRow = false;
};
std::optional<LCDMessage> parseLCDMessage(std::span<const std::uint8_t> bytes);

struct VPotRing {
    int strip = 0;
    int position = 0; // 0 (no LED lit) to 11
    bool centre = false;
    int mode = 0;
};
std::optional<VPotRing> decodeVPotRing(std::uint8_t controller, std::uint8_t value);

bool isTraceEnabled();
enum class TraceDirection { received, sent };
std::string formatTraceLine(TraceDirection direction, std::span<const std::uint8_t> bytes);

} // namespace corvane::MCUProtocol
