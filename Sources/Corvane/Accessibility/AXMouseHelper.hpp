#pragma once

// Synthetic mouse clicks, key presses, typed characters and modifier chords, for the
// interface steps that Accessibility actions cannot do. Chords leave a marker file while
// modifier flags may be held, so a later start can release modifiers a crash left pressed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Platform/Events/Events.hpp"

namespace corvane::AXMouseHelper {

// A left-button click whose two events already exist.
struct PreparedMouseClick {
    std::function<bool()> postDown;
    std::function<bool()> postUp;
};

struct Runtime {
    std::function<bool(platform::MouseEventType, double x, double y, std::int64_t clickState)> postMouseEvent;
    std::function<std::optional<PreparedMouseClick>(double x, double y, std::int64_t clickState)> prepareMouseClick;
    std::function<bool(std::uint16_t keyCode)> postKeyEvent;
    std::function<bool(std::uint16_t codeUnit)> postUnicodeScalar;
    std::function<void(std::uint32_t micros)> sleepMicros;
    std::function<bool(std::uint16_t keyCode, std::uint64_t flags)> postFlaggedKeyEvent;

    // The production record over an event system. `supportDirectory` is where chord markers
    // go (none: chords are posted without a marker); `pid` names this process in them.
    static Runtime live(std::shared_ptr<platform::EventSystem> events,
                        std::optional<std::filesystem::path> supportDirectory, std::int32_t pid,
                        std::function<void(std::uint32_t)> sleepMicros);
};

// Types a number into the focused field key by key (US layout), pausing 15 ms after each key.
void typeNumericString(std::string_view text, const std::function<bool(std::uint16_t)>& postKey,
                       const std::function<void(std::uint32_t)>& sleepMicros);

// The US-layout key of a character of a number, or nothing.
std::optional<std::uint16_t> numericKeyCode(char c);

// The marker file name of a process: chord-in-flight-<pid>.json.
std::filesystem::path chordMarkerPath(const std::filesystem::path& supportDirectory, std::int32_t pid);

// Current nesting depth of chords between marker write and removal (for tests).
int chordNestingDepth();

} // namespace corvane::AXMouseHelper
