// Whether a send's bypass snapshot still describes the live interface: same process in front, the
// strip binding and its Mixer population, the send's control at its ordinal, the strip's census, the
// bypass state and the focus. After the one bypass press only the send's own bypass may differ.

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingEvidence.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;

} // namespace

bool AccessibilityChannel::sendBypassSnapshotStillCurrent(const SendBypassSnapshot& snapshot,
                                                          const E::Runtime& runtime, bool afterWrite) {
    using SessionPopulationObservation::checkAcquisitionCheckpoint;
    const auto& ax = runtime.ax;
    if (checkAcquisitionCheckpoint()) return false;
    if (!runtime.logicProPID || !runtime.focusedApplicationPID || !ax.axApp) return false;
    auto pid = runtime.logicProPID();
    if (!pid || runtime.focusedApplicationPID() != pid || !runtime.logicProPID()) return false;
    const AXElement app = ax.axApp(*pid);
    if (!snapshot.physical.revalidate(runtime)) return false;
    auto focused = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
    // The bypass press itself may have moved the focus onto the checkbox.
    if (!focused || !(*focused == snapshot.focus || *focused == snapshot.control.bypass)) return false;
    auto control = E::assignedSendControl(snapshot.physical.strip, snapshot.control.ordinal, ax);
    if (!control || !E::AssignedSendMenuControl::equals(*control, snapshot.control)) return false;
    auto census = E::sendSlotCensus(snapshot.physical.strip, ax);
    if (!census) return false;
    auto population = readCompleteMixerStrips(snapshot.physical.mixer, ax);
    if (!population || *population != snapshot.population) return false;
    if (afterWrite) {
        if (!RoutingEvidence::sendCensusesEqualBesidesBypass(*census, snapshot.slots, snapshot.control.ordinal))
            return false;
    } else {
        if (!RoutingEvidence::sendCensusesEqual(*census, snapshot.slots)) return false;
        auto bypass = E::readSendBypassState(snapshot.control.group, snapshot.control.bypass, ax);
        if (bypass != std::optional(snapshot.value)) return false;
    }
    return !checkAcquisitionCheckpoint();
}

} // namespace corvane
