#include "Corvane/Sagas/Engine/SagaReversibleOperations.hpp"

#include <array>

namespace corvane {

namespace {

const std::array<SagaReversibleDefinition, 6>& sagaReversibleRows() {
    static const std::array<SagaReversibleDefinition, 6> rows{{
        {OperationID::tracksRename, "logic_tracks", "rename", "name", SagaTolerance::exact()},
        {OperationID::mixerSetVolume, "logic_mixer", "set_volume", "value", SagaTolerance::absoluteEpsilon(0.01)},
        {OperationID::mixerSetPan, "logic_mixer", "set_pan", "value", SagaTolerance::absoluteEpsilon(0.05)},
        {OperationID::tracksMute, "logic_tracks", "mute", "enabled", SagaTolerance::exact()},
        {OperationID::tracksSolo, "logic_tracks", "solo", "enabled", SagaTolerance::exact()},
        {OperationID::tracksArm, "logic_tracks", "arm", "enabled", SagaTolerance::exact()},
    }};
    return rows;
}

} // namespace

std::span<const SagaReversibleDefinition> sagaReversibleDefinitions() { return sagaReversibleRows(); }

const SagaReversibleDefinition* sagaReversibleDefinition(OperationID operation) {
    for (const auto& row : sagaReversibleRows())
        if (row.operation == operation) return &row;
    return nullptr;
}

// Declared with the comparator, whose tolerances these rows are; defined beside the rows so the
// comparator never needs the table, which is built on its types.
SagaTolerance SagaTolerance::forOperation(OperationID operation) {
    const auto* row = sagaReversibleDefinition(operation);
    return row ? row->tolerance : exact();
}

} // namespace corvane
