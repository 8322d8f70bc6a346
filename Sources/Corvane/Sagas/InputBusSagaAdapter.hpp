#pragma once

// The saga's custody of one track input change from one Mixer Bus to another
// ("mixer.set_input_bus_verified"). Here are its two static rules: which plans it accepts and how a
// step's Bus parameter reads.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "Corvane/Sagas/SagaPlan.hpp"

namespace corvane {

class InputBusSagaAdapter {
  public:
    /// Exactly one input-bus step with its target, only the keys "destination", "expected_current",
    /// "replace_existing" and "project_ref", two different Bus values, "replace_existing" the Boolean
    /// true, its own operation with "destination" as the inverse and an acceptable project reference.
    static bool recognizePlan(const SagaPlan& plan);
    /// The number of {"kind": "bus", "number": n} with exactly those keys and n a JSON integer in 1...256.
    static std::optional<std::int64_t> parseBusValue(const std::optional<nlohmann::json>& value);
};

} // namespace corvane
