// The proof that the interface is back as the request found it once a routing pop-up has been
// dismissed: the same process in front, the same main window, document and Mixer area, and no menu
// left open anywhere, neither under the Mixer area nor as a pop-up window of its own.

#include <variant>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;

bool restoredProcessAndWindowHold(const E::Runtime& runtime, std::int32_t pid, const AXElement& window,
                                  const std::string& document) {
    if (SessionPopulationObservation::checkPopulationAcquisitionCancellation()) return false;
    if (!runtime.logicProPID || runtime.logicProPID() != std::optional(pid)) return false;
    if (!runtime.focusedApplicationPID || runtime.focusedApplicationPID() != std::optional(pid)) return false;
    auto main = E::findMainWindowWithStatus(runtime);
    const auto* found = std::get_if<AXElement>(&main);
    if (!found || !(*found == window)) return false;
    return E::documentText(E::readWindowDocument(window, runtime)) == std::optional(document);
}

} // namespace

bool AccessibilityChannel::focusRestored(const E::Runtime& runtime, std::int32_t pid, const AXElement& window,
                                         const AXElement& mixer, const std::string& document) {
    if (!restoredProcessAndWindowHold(runtime, pid, window, document)) return false;
    auto area = E::mixerAreaCandidates(window, runtime.ax, true);
    if (!area || area->mixer() != std::optional(mixer)) return false;
    // A native pop-up leaves no menu under the area, so its window is asked for too.
    if (!popupMenuClosed(mixer, runtime, pid)) return false;
    return restoredProcessAndWindowHold(runtime, pid, window, document);
}

} // namespace corvane
