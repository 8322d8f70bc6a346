#pragma once
// Keyboard layouts of the simulated desktop.

#include "Platform/Input/InputSources.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::simlogic {

// The text a key of the U.S. layout types (letters, digits, space and punctuation), or empty.
std::string usLayoutText(std::uint16_t virtualKey, bool shift);

// U.S., ABC, German and the Korean 2-Set input method (not ASCII-capable).
std::vector<platform::KeyboardLayout> knownKeyboardLayouts();

} // namespace corvane::simlogic
