#pragma once
// Keyboard input sources (the platform's Text Input Sources): the current source, the ASCII-capable
// layout, enabled layouts with their key maps, selection, and key translation.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

struct KeyboardLayout {
    std::string identifier;    // "com.apple.keylayout.US"
    std::string localizedName; // "U.S."
    bool asciiCapable = true;
    bool enabled = true;
    bool selectable = true;
    bool isKeyboardLayout = true; // false for input methods (Korean 2-Set, Japanese Kana...)
    // Virtual key code → text produced without modifiers, and with shift.
    std::map<std::uint16_t, std::string> keys;
    std::map<std::uint16_t, std::string> shiftedKeys;
    friend bool operator==(const KeyboardLayout&, const KeyboardLayout&) = default;
};

class InputSources {
public:
    virtual ~InputSources() = default;
    // TISCopyCurrentKeyboardInputSource.
    virtual std::optional<KeyboardLayout> currentKeyboardSource() = 0;
    // TISCopyCurrentASCIICapableKeyboardLayoutInputSource.
    virtual std::optional<KeyboardLayout> currentASCIICapableLayout() = 0;
    // The enabled keyboard layouts (TISCreateInputSourceList of enabled keyboard layouts).
    virtual std::vector<KeyboardLayout> enabledLayouts() = 0;
    // TISSelectInputSource: a status (0 for success). Success does not promise the source changed;
    // callers read the current source again.
    virtual std::int32_t select(const std::string& identifier) = 0;
    // UCKeyTranslate for one key of a layout; nothing when the layout has no text for the key.
    virtual std::optional<std::string> translate(const std::string& layoutIdentifier, std::uint16_t virtualKey,
                                                 bool shift) = 0;
};

} // namespace corvane::platform
