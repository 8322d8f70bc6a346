#include "Corvane/Accessibility/Tracks/TrackSort.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {
thread_local const Repair* bound = nullptr;
}

const Repair* current() { return bound; }

const OutputFootprintCheck* outputFootprintCheck() { return nullptr; }

bool approvesOutputChange(const Repair& repair, const OutputAssignment&, const OutputAssignment&,
                          const HeldSelectionAssociation::Pair&) {
    // Only the repair bound to this request, running with its footprint check, may approve.
    if (current() != &repair || !outputFootprintCheck()) return false;
    return false; // and it would have to hold an output task, which no repair goal of this build has

}

Binding::Binding(const Repair& repair) : previous_(bound) { bound = &repair; }
Binding::~Binding() { bound = previous_; }

} // namespace corvane::ApprovedSessionRepair
