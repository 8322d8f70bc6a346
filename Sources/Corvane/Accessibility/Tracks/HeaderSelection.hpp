#pragma once

// How a track header's selection reads: "AXSelected" as a number, exactly 1 selected, exactly 0 not,
// anything else (no value, text, another number) unknown. The track keys and the rename's rail
// custody read it the same way.

#include <optional>

#include "Corvane/Accessibility/AXHelpers.hpp"

namespace corvane::HeaderSelection {

inline std::optional<bool> readSelectedTriState(const AXElement& element, const AXHelpers::Runtime& runtime) {
    auto value = AXHelpers::readAttribute(element, "AXSelected", runtime);
    if (!value) return std::nullopt;
    auto number = value->number();
    if (!number) return std::nullopt;
    if (*number == 1.0) return true;
    if (*number == 0.0) return false;
    return std::nullopt;
}

} // namespace corvane::HeaderSelection
