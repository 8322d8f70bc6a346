/*
 * Keeps, per thread, the repair and the footprint check in force. Scoped bindings set each slot
 * and put the previous value back, so nested scopes must end in reverse order. The slots hold
 * plain pointers, so what is bound must outlive its binding.
 */
#include "Corvane/Accessibility/Tracks/TrackSort.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {
thread_local const Repair* bound = nullptr;
thread_local const OutputFootprintCheck* boundFootprint = nullptr;
} // namespace

const Repair* current() { return bound; }

const OutputFootprintCheck* outputFootprintCheck() { return boundFootprint; }

FootprintCheckBinding::FootprintCheckBinding(const OutputFootprintCheck& check) : previous_(boundFootprint) {
    boundFootprint = &check;
}
FootprintCheckBinding::~FootprintCheckBinding() { boundFootprint = previous_; }

// Repairs are compared by address, so an equal copy of the bound one is refused.
bool approvesOutputChange(const Repair& repair, const OutputAssignment& current, const OutputAssignment& destination,
                          const HeldSelectionAssociation::Pair& pair) {
    // Only the repair bound to this request, running with its footprint check, may approve.
    if (ApprovedSessionRepair::current() != &repair || !outputFootprintCheck()) return false;
    return repair.authorizesNoOutputChange && repair.authorizesNoOutputChange(current, destination, pair);
}

Binding::Binding(const Repair& repair) : previous_(bound) { bound = &repair; }
Binding::~Binding() { bound = previous_; }

} // namespace corvane::ApprovedSessionRepair
