#pragma once

// Stop predicates that owned interface reads hand to the Mixer-area lookups: the acquisition
// checkpoint followed by a caller's "must stop" answer, and the keyboard-focus probe (a text
// field being edited, or a focus that cannot be established, stops the read).

#include <functional>
#include <optional>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

// The checkpoint's error, else `textEditing` when `stop` answers true, else nothing.
std::optional<SessionPopulationObservation::AcquisitionError>
checkAcquisitionCheckpointThenStop(const std::function<bool()>& stop);

namespace ApprovedSessionRepair {

// What the focus probe reads from: the application element of the repair, when it has one.
struct KeyboardFocusState {
    std::optional<AXElement> application;
};

// True (stop) when the checkpoint fails, no application element is held, the focused element
// cannot be read, or the focused element is being edited as text.
bool readKeyboardFocus(const KeyboardFocusState& state, const AXLogicProElements::Runtime& runtime);

} // namespace ApprovedSessionRepair

} // namespace corvane
