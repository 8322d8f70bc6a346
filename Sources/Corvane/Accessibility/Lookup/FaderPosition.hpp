#pragma once
// A fader's 0...1 position as the volume writes place it: the value over the fader's own range, with
// the volume taper on a range from 0 above 2. Nothing without a usable range: a range-less value is
// no position, never a clamped guess.
#include "Corvane/Accessibility/AXHelpers.hpp"

#include <optional>
#include <utility>

namespace corvane::AXLogicProElements {

std::optional<double> faderPositionOfValue(double value, const std::optional<std::pair<double, double>>& range);
std::optional<double> readFaderPosition(const AXElement& fader, const AXHelpers::Runtime& ax);

}  // namespace corvane::AXLogicProElements
