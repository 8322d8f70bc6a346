#pragma once

// The saga's custody of one send destination change ("mixer.set_send_output_verified"): removing an
// occupied Stereo Output send, replacing an occupied send's bus or physical destination, or creating
// a Stereo Output send in the sole empty slot. Here is the recognition of those shapes, pure.

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Mixer/OutputAssignment.hpp"
#include "Corvane/Sagas/SagaPlan.hpp"

namespace corvane {

class SendRemovalSagaAdapter {
  public:
    /// Exactly one send-output step of a supported shape, with its target, the five known parameter
    /// keys, a non-negative integer ordinal, its own operation with "destination" as the inverse and an
    /// acceptable project reference.
    static bool recognizePlan(const SagaPlan& plan);
    /// Ordinal 0, Stereo Output into a slot that holds no send, "replace_existing" false.
    static bool isCreationStep(const SagaStep& step);
    /// (expected current, destination) of a replacement: physical and Stereo Output either way, Stereo
    /// Output to a bus, one bus to another, a bus to Stereo Output; bus numbers given as JSON integers.
    static std::optional<std::pair<OutputAssignment, OutputAssignment>> replacementPair(const SagaStep& step);
    /// Stereo Output for a removal, else the expected side of the replacement pair.
    static std::optional<OutputAssignment> expectedBeforeDestination(const SagaStep& step);
    /// The text the send must read back as: "stereo_output" after a creation, "no_send" after a removal,
    /// the destination's canonical text after a replacement.
    static std::optional<nlohmann::json> desiredDestinationValue(const SagaStep& step);
};

} // namespace corvane
