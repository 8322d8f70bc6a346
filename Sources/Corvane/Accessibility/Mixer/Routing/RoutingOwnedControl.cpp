// Two proofs a routing request runs on what it owns: that the pressed slot is still the control it
// pressed, under the label it read, on the strip and in the window and document it held, with Logic
// Pro in front and stopped; and that the native pop-up it holds is still the one it found, showing
// what the label announced, with the passive Mixer focus held around it. Neither presses or logs.

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/NativePopupMenus.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;

bool ownedControlPidIs(const std::function<std::optional<std::int32_t>()>& read, std::int32_t pid) {
    return read && read() == std::optional(pid);
}

} // namespace

bool AccessibilityChannel::ownedRoutingControlStillHeld(const RoutingSourceSubject& s, const E::Runtime& runtime,
                                                        std::int32_t pid, bool labelledSlot, bool sendSlot) {
    using SessionPopulationObservation::checkAcquisitionCheckpoint;
    // A send's destination button carries no label to compare: only a labelled slot is proved here.
    if (!labelledSlot || sendSlot) return false;
    const auto& ax = runtime.ax;
    if (checkAcquisitionCheckpoint()) return false;
    if (!ownedControlPidIs(runtime.logicProPID, pid) || !ownedControlPidIs(runtime.focusedApplicationPID, pid)) return false;
    if (!s.app || AXHelpers::readBoolAttribute(*s.app, "AXFrontmost", ax) != std::optional(true)) return false;
    if (!s.binding.revalidate(runtime)) return false; // the Mixer area found, the strip in it
    auto children = AXHelpers::readChildrenResult(s.binding.strip, ax);
    if (!children || std::count(children->begin(), children->end(), s.originalControl) != 1) return false;
    if (AXHelpers::readStringAttribute(s.originalControl, "AXRole", ax) != std::optional<std::string>("AXButton"))
        return false;
    auto label = AXHelpers::readStringAttributeResult(s.originalControl, "AXDescription", ax);
    if (!label || !*label || **label != s.expectedLabel) return false;
    if (!routingTransportStopped(s.transport, runtime)) return false;
    if (E::censusReasonBlocks(E::blockingWindowCensus(runtime))) return false;
    if (SessionPopulationObservation::isCurrentTaskCancelled()) return false;
    if (!ownedControlPidIs(runtime.logicProPID, pid)) return false;
    if (s.association) {
        if (!s.association->revalidateStripBinding(s.binding)) return false;
    } else {
        auto main = E::findMainWindowWithStatus(runtime);
        const auto* window = std::get_if<AXElement>(&main);
        if (!s.binding.revalidate(runtime) || !window || !(*window == s.binding.window)) return false;
    }
    if (E::documentText(E::readWindowDocument(s.binding.window, runtime)) != std::optional(s.binding.document))
        return false;
    return !checkAcquisitionCheckpoint();
}

bool AccessibilityChannel::proveHeldNativePopupFocus(const NativePopupFocusSubject& s) {
    if (SessionPopulationObservation::checkAcquisitionCheckpoint() || !s.runtime || !s.mixerFocus) return false;
    const auto& runtime = *s.runtime;
    // The pop-up found again is the held one: same menu, same pop-up button, same window entry.
    auto sameAsHeld = [&s, &runtime]() -> std::optional<NativeOutputReadPopup> {
        auto located = locateOpenPopupMenu(s.binding.window, s.binding.mixer, s.app, s.pid, runtime);
        if (!located || !(located->root == s.held.root) || !(located->wrapper == s.held.wrapper) ||
            !(located->window == s.held.window))
            return std::nullopt;
        return located;
    };
    auto located = sameAsHeld();
    if (!located) return false;
    if (!menuShowsRequestedDestination(located->root, s.isInput, s.busOnlyInput, runtime, s.originalLabel)) return false;
    // An input pop-up shown natively is the held input pop-up of the Mixer focus: the pressed slot,
    // open while the same native pop-up is found again. An output pop-up has no input slot to hold.
    std::optional<HeldInputPopup> popup;
    if (s.isInput && s.inputSlot)
        popup = HeldInputPopup{*s.inputSlot, [sameAsHeld] { return sameAsHeld().has_value(); }};
    return s.mixerFocus->proveHeld(popup);
}

} // namespace corvane
