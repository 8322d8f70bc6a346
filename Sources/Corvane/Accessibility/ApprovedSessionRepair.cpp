/*
 * Tracks the current repair per thread through nested scopes; the pointer is not owned, so a
 * Repair must outlive its Binding.
 */
#include "Corvane/Accessibility/TrackSort.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {
thread_local const Repair* bound = nullptr;
}

const Repair* current() { return bound; }

Binding::Binding(const Repair& repair) : previous_(bound) { bound = &repair; }
Binding::~Binding() { bound = previous_; }

} // namespace corvane::ApprovedSessionRepair
