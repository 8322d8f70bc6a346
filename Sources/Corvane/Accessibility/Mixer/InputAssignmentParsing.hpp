#pragma once

// Reading a channel strip's input assignment from the text Logic Pro shows for it (the input slot, or
// the checked item of the input pop-up), in any of its interface languages. Other subsystems know
// this routine as `parseBusNumberFromLabel`. Pure functions: no state, no platform, never fail.

#include "Corvane/Core/Registry/InputAssignment.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

/// A bus from 1 to 256, one physical input or an ascending pair (each 1 to 999999), no input, or
/// nothing when the text is not a recognised input reading.
std::optional<InputAssignment> parseInputAssignmentFromLabel(std::string_view label);

/// The output destination bus that names the same bus as an input assignment: `bus` n gives n
/// unchanged (no range check); physical inputs and no input give nothing.
std::optional<std::int64_t> inputAssignmentAsOutputBus(const InputAssignment& assignment);

/// The bus number a routing slot's displayed text names, read up to the first `marker`: "Bus 3",
/// or with the leftwards-arrow marker the "Bus 3 (Bus 3)" form whose two halves must agree.
std::optional<std::int64_t> busNumberFromSlotText(std::string_view text, char32_t marker);

} // namespace corvane
