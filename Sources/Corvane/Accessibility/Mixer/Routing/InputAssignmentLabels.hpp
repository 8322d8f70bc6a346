#pragma once

// Reading a channel strip's input assignment from the text Logic Pro shows for it (the input slot, or
// an entry of the input pop-up), in any of its interface languages. Pure functions: no state, no
// platform, never fail.

#include "Corvane/Core/Registry/InputAssignment.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

/// A bus from 1 to 256 (read with the leftwards arrow, "Bus 3 (Bus 3)" agreeing with itself), no
/// input, one physical input or an ascending pair (each 1 to 999999), or nothing when the text is not
/// a recognised input reading.
std::optional<InputAssignment> parseBusNumberFromLabel(std::string_view label);

/// The output destination bus that names the same bus as an input assignment: `bus` n gives n
/// unchanged (no range check); physical inputs and no input give nothing.
std::optional<std::int64_t> inputAssignmentAsOutputBus(const InputAssignment& assignment);

} // namespace corvane
