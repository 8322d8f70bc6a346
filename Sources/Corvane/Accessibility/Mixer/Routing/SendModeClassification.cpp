// The last word before a send menu's leaf is pressed: the open menu must still show exactly what the
// request recorded. A send-mode change is judged by its mode and its destination reads; every other
// send write by the evidence it carries (a fresh or restored slot must show "No Send", an inverse must
// find its send still as it left it) and by the agreement of the destination reads.

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"

namespace corvane {

namespace {

using Control = AXLogicProElements::AssignedSendMenuControl;
using Decision = AccessibilityChannel::SendModeDecision;

bool sendModeHeldControlIs(const Decision& d, const Control& recorded) {
    return d.sendControl && Control::equals(*d.sendControl, recorded);
}

// The fresh read of the checked destination, against `wanted`; nothing wanted means nothing (or, in
// the bus-only form, no bus) may be read.
bool sendModeFreshReadAgrees(const Decision& d, const std::optional<OutputAssignment>& wanted) {
    if (d.checkedRead) {
        auto input = AccessibilityChannel::readCheckedInputAssignment(d.menu, d.runtime.ax);
        if (input && input->isBus()) {
            const auto number = std::get<InputAssignment::Bus>(input->value()).number;
            return wanted && wanted->kind == OutputAssignment::Kind::bus && wanted->bus == number;
        }
        return !wanted;
    }
    auto read = AccessibilityChannel::readCheckedOutputMenuChoice(d.menu, d.runtime.ax);
    return read ? wanted && *read == *wanted : !wanted;
}

bool sendModeDestinationChange(const Decision& d, bool recordedSendCurrent) {
    const auto& r = d.replacement;
    if (r.creation) return AccessibilityChannel::proveNoSendChecked(d.menu, {}, d.runtime.ax);
    if (r.restoration) return AccessibilityChannel::proveNoSendChecked(d.menu, r.restoration->nonRoutingChecks, d.runtime.ax);
    if (const auto& inverse = r.occupiedInverse) {
        if (!(inverse->source.pair.strip == d.binding)) return false;
        if (!d.sendControl || !recordedSendCurrent) return false;
        if (!sendModeHeldControlIs(d, inverse->control)) return false;
        if (d.checkedTitles != std::optional(inverse->nonRoutingChecks)) return false;
    }
    if (const auto& created = r.createdRemoval) {
        if (!(created->source.pair.strip == d.binding)) return false;
        if (!d.sendControl || !recordedSendCurrent) return false;
        if (!sendModeHeldControlIs(d, created->control)) return false;
        if (d.checkedTitles != std::optional(created->nonRoutingChecks)) return false;
        if (d.observedMode != std::optional(created->mode)) return false;
        if (AccessibilityChannel::readSendModeFromMenu(d.menu, d.runtime.ax) != std::optional(created->mode)) return false;
    }
    if (!d.firstRead) {
        if (d.secondRead || r.expected) return false;
    } else if (!r.expected || !(*r.expected == *d.firstRead) || !d.secondRead || !(*d.secondRead == *d.firstRead)) {
        return false;
    }
    return !d.freshRead || sendModeFreshReadAgrees(d, r.expected);
}

bool sendModeModeChange(const Decision& d) {
    const auto& change = *d.replacement.modeChange;
    if (!d.observedMode || rawValue(d.observedMode->mode) != rawValue(change.expected)) return false;
    // No Output is no send destination.
    if (!d.firstRead || d.firstRead->kind == OutputAssignment::Kind::noOutput || !d.secondRead) return false;
    if (!(*d.secondRead == *d.firstRead)) return false;
    if (d.freshRead) {
        if (d.checkedRead) {
            auto input = AccessibilityChannel::readCheckedInputAssignment(d.menu, d.runtime.ax);
            if (!input || !input->isBus() || d.firstRead->kind != OutputAssignment::Kind::bus ||
                d.firstRead->bus != std::get<InputAssignment::Bus>(input->value()).number)
                return false;
        } else if (AccessibilityChannel::readCheckedOutputMenuChoice(d.menu, d.runtime.ax) != d.firstRead) {
            return false;
        }
    }
    return AccessibilityChannel::readSendModeFromMenu(d.menu, d.runtime.ax) == d.observedMode;
}

} // namespace

bool AccessibilityChannel::classifySendModeChange(const SendModeDecision& decision) {
    if (decision.replacement.modeChange) return sendModeModeChange(decision);
    // The recorded change or creation proves itself with the menu the request holds open.
    const std::optional<AXElement> menu(decision.menu);
    bool current = true;
    if (const auto& inverse = decision.replacement.occupiedInverse)
        current = current && inverse->isCurrent(decision.runtime, menu);
    if (const auto& created = decision.replacement.createdRemoval)
        current = current && created->isCurrent(decision.runtime, menu);
    return SendWriteDecision::destinationWriteAgrees(decision, current);
}

namespace SendWriteDecision {

bool destinationWriteAgrees(const AccessibilityChannel::SendModeDecision& decision, bool recordedSendCurrent) {
    return sendModeDestinationChange(decision, recordedSendCurrent);
}

} // namespace SendWriteDecision

} // namespace corvane
