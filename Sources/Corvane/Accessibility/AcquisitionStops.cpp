/*
 * Puts the shared acquisition checkpoint in front of a second reason to stop, either a caller's
 * callback or the current keyboard focus. In both functions a failed checkpoint ends the call
 * before the callback or any accessibility read runs.
 */
#include "Corvane/Accessibility/AcquisitionStops.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane {

std::optional<SessionPopulationObservation::AcquisitionError>
checkAcquisitionCheckpointThenStop(const std::function<bool()>& stop) {
    if (auto e = SessionPopulationObservation::checkAcquisitionCheckpoint())
        return e;
    // An empty callback means there is no extra reason to stop; calling it without this test would
    // throw std::bad_function_call.
    if (stop && stop())
        return SessionPopulationObservation::AcquisitionError::textEditing;
    return std::nullopt;
}

namespace ApprovedSessionRepair {

bool readKeyboardFocus(const KeyboardFocusState& state, const AXLogicProElements::Runtime& runtime) {
    if (SessionPopulationObservation::checkAcquisitionCheckpoint())
        return true;
    if (!state.application)
        return true;
    auto focused = AXHelpers::readElementAttribute(*state.application, "AXFocusedUIElement", runtime.ax);
    if (!focused)
        return true;
    auto focus = AccessibilityChannel::classifyKeyboardFocus(*focused, runtime);
    return focus.kind == AccessibilityChannel::LogicKeyboardFocus::Kind::textEditing;
}

} // namespace ApprovedSessionRepair

} // namespace corvane
