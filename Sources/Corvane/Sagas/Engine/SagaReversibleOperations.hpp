#pragma once

// The operations a saga can undo by running them again with the before-value: each with its tool
// command, the parameter that carries the value and the tolerance by which its read-back is judged.
// One static table, built once; the preflight, the execution and the value comparison read it.

#include <span>
#include <string_view>

#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Sagas/Engine/SagaComparator.hpp"

namespace corvane {

struct SagaReversibleDefinition {
    OperationID operation{};
    std::string_view tool;
    std::string_view command;
    std::string_view valueParameter;
    SagaTolerance tolerance;
};

/// tracks.rename, mixer.set_volume (abs_eps 0.01), mixer.set_pan (abs_eps 0.05), tracks.mute,
/// tracks.solo and tracks.arm, in this order.
std::span<const SagaReversibleDefinition> sagaReversibleDefinitions();
/// The operation's row, or nothing for an operation a saga cannot undo.
const SagaReversibleDefinition* sagaReversibleDefinition(OperationID operation);

} // namespace corvane
