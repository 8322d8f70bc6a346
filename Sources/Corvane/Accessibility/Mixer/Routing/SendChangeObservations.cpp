// Whether the evidence of a send destination change, a removal or a restoration still describes
// Logic Pro's Mixer: the renewal proved first and last, the strip's send slots and the Mixer's strips
// read afresh, and for the changed and restored sends every AXHelp read under a guard of their own
// that stops once the renewal's association (or its custody of a held pop-up) is lost. Also the
// carry-over of a change to a later renewal, and the hand-off of each to its bound observer.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendChangeObservers.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendSlotReaders.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
using AC = AccessibilityChannel;
using Control = E::AssignedSendMenuControl;

// The Mixer's strips read whole are exactly the recorded ones, in order.
bool sendChangePopulationHolds(const AXMixerStripBinding::Binding& strip, const std::vector<AXElement>& population,
                               const AXHelpers::Runtime& ax) {
    auto strips = readCompleteMixerStrips(strip.mixer, ax);
    return strips && *strips == population;
}

// Runs `predicate` with a new help-read guard bound, the outer one back afterwards. The guard stops
// help reads once the outer guard stops or forbids them, or once the association is no longer held
// (or, given a pop-up, no longer has its custody). Its own proofs read under the outer guard.
template <class Predicate>
bool underSendObservationGuard(const std::shared_ptr<AC::HeldSelectionAssociation>& association,
                               const std::optional<AXElement>& popup, Predicate&& predicate) {
    auto outer = AXHelpers::currentHelpReadGuard();
    auto stop = [outer, association, popup] {
        AXHelpers::HelpReadGuardBinding proofs(outer);
        if (outer && (outer->refused() || outer->stopRequested() || !outer->allowsHelpReads())) return true;
        if (!association) return true;
        if (popup) return !association->provePopupCustody(*popup, std::nullopt);
        return !association->isStillHeld();
    };
    AXHelpers::HelpReadGuardBinding bound(std::make_shared<AXHelpers::HelpReadGuard>(std::move(stop), true));
    return predicate();
}

// The send at `ordinal` of a census taken with every assigned control collected: the slot at that
// position carries that ordinal and an assigned send of unknown destination, exactly one collected
// control has the ordinal and no other control shares its destination button.
std::optional<Control> sendChangeSoleControlAt(const std::vector<SendSlotObservation>& census,
                                               const std::vector<Control>& collected, std::int64_t ordinal) {
    if (ordinal < 0 || ordinal >= static_cast<std::int64_t>(census.size())) return std::nullopt;
    const auto& record = census[static_cast<std::size_t>(ordinal)];
    if (record.ordinal != ordinal || record.state != SendSlotState::occupiedUnknownDestination) return std::nullopt;
    std::optional<Control> found;
    for (const auto& c : collected) {
        if (c.ordinal != ordinal) continue;
        if (found) return std::nullopt;
        found = c;
    }
    if (!found) return std::nullopt;
    if (std::ranges::count_if(collected, [&](const Control& c) { return c.list == found->list; }) != 1)
        return std::nullopt;
    return found;
}

} // namespace

bool AccessibilityChannel::ChangedSendObservation::isCurrent(const AXLogicProElements::Runtime& runtime,
                                                             const std::optional<AXElement>& popup) const {
    return underSendObservationGuard(source.observation, popup, [&] {
        const auto& ax = runtime.ax;
        const auto& strip = source.pair.strip;
        if (!source.isCurrent(runtime, popup, false)) return false;
        std::vector<Control> collected;
        auto census = E::sendSlotCensus(strip.strip, ax, [&](const Control& c) { collected.push_back(c); });
        if (!census) return false;
        auto found = sendChangeSoleControlAt(*census, collected, control.ordinal);
        if (!found || !Control::equals(*found, control)) return false;
        if (SendSlotReaders::maskSendSlotCensusControl(*census, control.ordinal) !=
            SendSlotReaders::maskSendSlotCensusControl(footprint, control.ordinal))
            return false;
        if (!sendChangePopulationHolds(strip, population, ax)) return false;
        return source.isCurrent(runtime, popup, false);
    });
}

bool AccessibilityChannel::RestoredSendObservation::isCurrent(const AXLogicProElements::Runtime& runtime) const {
    return underSendObservationGuard(source.observation, std::nullopt, [&] {
        const auto& strip = source.pair.strip;
        if (!source.isCurrent(runtime, std::nullopt, false)) return false;
        auto found = E::assignedSendControl(strip.strip, control.ordinal, runtime.ax);
        if (!found || !Control::equals(*found, control)) return false;
        if (!sendChangePopulationHolds(strip, population, runtime.ax)) return false;
        return source.isCurrent(runtime, std::nullopt, false);
    });
}

bool AccessibilityChannel::RemovedSendObservation::isCurrent(const AXLogicProElements::Runtime& runtime) const {
    const auto& strip = source.pair.strip;
    if (!source.isCurrent(runtime, std::nullopt, false)) return false;
    auto sole = AccessibilityChannel::classifySendSlotOccupancy(strip.strip, runtime.ax);
    if (!sole || !(sole->control == empty.control) || sole->sourcePath != empty.sourcePath) return false;
    if (!sendChangePopulationHolds(strip, population, runtime.ax)) return false;
    return source.isCurrent(runtime, std::nullopt, false);
}

std::optional<AccessibilityChannel::ChangedSendObservation> AccessibilityChannel::ChangedSendObservation::verifySendSlotsRestored(
    const OriginalHeaderSourceRenewal& renewal, const AXLogicProElements::AssignedSendMenuControl& renewedControl,
    const std::vector<SendSlotObservation>& census, const AXLogicProElements::Runtime& runtime) const {
    using Kind = OutputAssignment::Kind;
    // Only a change away from a bus, to another bus or to the Stereo Output, is carried over.
    if (checkedBefore.kind != Kind::bus) return std::nullopt;
    const bool toOtherBus = checkedAfter.kind == Kind::bus && checkedAfter.bus != checkedBefore.bus;
    if (!toOtherBus && checkedAfter.kind != Kind::stereoOutput) return std::nullopt;
    if (!(source.pair.strip == renewal.original) || !source.pair.track.equals(renewal.originalTrack)) return std::nullopt;
    if (!renewal.observation || renewal.observation->effects.restoration != "restored") return std::nullopt;
    if (!renewal.isCurrent(runtime, std::nullopt, false)) return std::nullopt;
    if (renewedControl.ordinal != control.ordinal || !SendSlotReaders::isSingletonFootprint(census)) return std::nullopt;
    if (SendSlotReaders::maskSendSlotCensusControl(census, control.ordinal) !=
        SendSlotReaders::maskSendSlotCensusControl(footprint, control.ordinal))
        return std::nullopt;
    ChangedSendObservation carried{renewal,       renewedControl,   census, checkedBefore,
                                   checkedAfter,  nonRoutingChecks, renewal.observation->strips};
    if (!carried.isCurrent(runtime, std::nullopt)) return std::nullopt;
    return carried;
}

namespace SendChangeObservers {

bool publishRemovedSend(const AC::RemovedSendObservation& observation, const AXLogicProElements::Runtime& runtime) {
    return publishProven<RemovedSendObserverTaskLocal>(observation, [&] { return observation.isCurrent(runtime); });
}

bool publishChangedSend(const AC::ChangedSendObservation& observation, const AXLogicProElements::Runtime& runtime) {
    return publishProven<ChangedSendObserverTaskLocal>(
        observation, [&] { return observation.isCurrent(runtime, std::nullopt); });
}

} // namespace SendChangeObservers

} // namespace corvane
