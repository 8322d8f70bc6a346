#pragma once

// The values a send write carries from one step to the next: what it replaces (a destination, a
// fresh send in an empty slot, the inverse of an earlier change, a new send mode), the state of a
// send whose bypass is read or changed, and the transport controls the routing pop-up engine holds
// for one request. All are plain values: their elements are retained and compared by CFEqual, and a
// copy is independent of its original.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXMixerBindings.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/OutputAssignment.hpp"
#include "Corvane/Accessibility/Mixer/SagaSendValues.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"

namespace corvane {

struct AccessibilityChannel::SendModeChange {
    SendMode expected = SendMode::postFader; // the mode the send must show before the change
    SendMode desired = SendMode::postFader;  // the mode the request selects
};

// The strip's sole empty send slot a request fills with a fresh send, with the Mixer population and
// one census per strip as they were when it was captured.
struct AccessibilityChannel::FreshSendCreation {
    AXLogicProElements::EmptySendMenuControl empty;
    std::vector<AXElement> population;
    std::vector<std::vector<SendSlotObservation>> peerSlots;
};

// The evidence an earlier send write left behind, as far as the checks of the routing engine read
// it. The writes that record them own their currentness proofs and hand them over with the value;
// an observation without one never proves current.
struct AccessibilityChannel::RemovedSendObservation {
    AXLogicProElements::EmptySendMenuControl empty; // the slot the removal left empty
    std::vector<std::string> nonRoutingChecks;
    // What a send saga's compensation reads: the source the removal was proved through, the
    // destination the send showed before it, and whether the empty slot is still the one left.
    std::shared_ptr<const OriginalHeaderSourceRenewal> source{};
    std::optional<OutputAssignment> checkedDestination{};
    std::function<bool(const AXLogicProElements::Runtime&)> isCurrent{};
};
// A send a saga step put back, as that step proved it. (Not nested in the channel: its header
// reaches nearly every unit, and nothing but the send sagas' re-reads names this record.)
struct RestoredSendObservation {
    std::shared_ptr<const AccessibilityChannel::OriginalHeaderSourceRenewal> source{};
    AXLogicProElements::AssignedSendMenuControl control;
    std::vector<AXElement> population{};
    std::function<bool(const AXLogicProElements::Runtime&)> isCurrent{};
};
struct AccessibilityChannel::ChangedSendObservation {
    AXMixerStripBinding::Binding original; // the strip binding the change was made on
    AXLogicProElements::AssignedSendMenuControl control;
    std::vector<std::string> nonRoutingChecks;
    // The changed send still shows its new destination, given the menu the caller holds open.
    std::function<bool(const AXLogicProElements::Runtime&, const std::optional<AXElement>& menu)> isCurrent;
    // What a send saga reads and compensates by: the source the change was proved through, the
    // Mixer's strips and the checked destination before and after the change.
    std::shared_ptr<const OriginalHeaderSourceRenewal> source{};
    std::vector<AXElement> population{};
    std::optional<OutputAssignment> checkedBefore{};
    std::optional<OutputAssignment> checkedAfter{};
};
struct AccessibilityChannel::CreatedSendObservation {
    AXMixerStripBinding::Binding original;
    AXLogicProElements::AssignedSendMenuControl control;
    std::vector<std::string> nonRoutingChecks;
    SendModeState mode;
    // The created send still reads as recorded (destination, level, peers).
    std::function<bool(const AXLogicProElements::Runtime&, const std::optional<AXElement>& menu)>
        readSendSlotDestinationAndLevel;
    std::shared_ptr<const OriginalHeaderSourceRenewal> source{}; // the source the creation was proved through
};

// What one send write (or the inverse of one) replaces. Absent on a request that writes no send;
// present, it also turns on the refusal lines of the source and focus checks.
struct AccessibilityChannel::SendReplacement {
    std::optional<OutputAssignment> expected;    // the send's destination before the write
    std::optional<OutputAssignment> destination; // the destination the write selects
    std::optional<RemovedSendObservation> restoration;
    std::optional<ChangedSendObservation> occupiedInverse;
    std::optional<CreatedSendObservation> createdRemoval;
    std::optional<FreshSendCreation> creation;
    std::optional<SendModeChange> modeChange; // turns the peer-census proofs on
};

// The control bar and its Play and Record controls held for one request (captured only while
// neither plays nor records), with the ancestor path of each control up to the held window.
struct AccessibilityChannel::HeldRoutingReadTransport {
    AXLogicProElements::ObservedTransportActivity activity;
    AXElement window;
    std::vector<std::vector<AXElement>> paths; // Play's, then Record's
};

// One occupied send as it stood before its bypass was read or changed.
struct AccessibilityChannel::SendBypassSnapshot {
    AXMixerStripBinding::Binding physical;
    AXLogicProElements::AssignedSendMenuControl control;
    std::vector<SendSlotObservation> slots;
    std::vector<AXElement> population;
    AXElement focus;
    bool value = false; // bypassed
    OutputAssignment assignment;
    std::vector<std::string> checks;
};

// The strip's single occupied send: its full census and its one assigned control.
struct AccessibilityChannel::SingleOccupiedSend {
    SendCensus census;
    AXLogicProElements::AssignedSendMenuControl control;
};

// What the source-fact checkpoints prove a routing request still works on: the held strip, the
// control it addresses and its label before any press, the transport it holds, and for the full
// checkpoint around an open menu the focus it found.
struct AccessibilityChannel::RoutingSourceSubject {
    std::optional<SendReplacement> replacement; // present: refusals are logged
    AXMixerStripBinding::Binding binding;
    bool isInput = false; // the strip's input slot is addressed
    std::optional<AXLogicProElements::AssignedSendMenuControl> sendControl;
    std::int64_t ordinal = 0;
    bool notASend = true;
    AXElement originalControl;
    std::string expectedLabel;
    std::optional<HeldRoutingReadTransport> transport;
    std::shared_ptr<HeldSelectionAssociation> association;
    std::optional<AXElement> app;
    std::optional<AXElement> originalFocus;
    std::optional<PassiveRoutingReadFocus> routingFocus;
    std::optional<PassiveMixerReadFocus> mixerFocus;
};

// The inputs of the decision whether an open send menu still agrees with the request: the two
// check-mark reads (the second after a checkpoint), the mode read twice and kept only when both
// agreed, and the held strip and send control.
struct AccessibilityChannel::SendModeDecision {
    bool freshRead = false;   // read the checked destination once more
    bool checkedRead = false; // an input pop-up: its checked input is read directly
    SendReplacement replacement;
    std::optional<SendModeState> observedMode;
    std::optional<OutputAssignment> firstRead;
    std::optional<OutputAssignment> secondRead;
    AXElement menu;
    AXLogicProElements::Runtime runtime;
    AXMixerStripBinding::Binding binding;
    std::optional<AXLogicProElements::AssignedSendMenuControl> sendControl;
    std::optional<std::vector<std::string>> checkedTitles;
};

// The Mixer area's strips in order, read whole: nothing when its children or any child's role cannot
// be read, so a population the routing proofs compare is never a guess.
inline std::optional<std::vector<AXElement>> readCompleteMixerStrips(const AXElement& mixer,
                                                                     const AXHelpers::Runtime& ax) {
    auto children = AXLogicProElements::readChildren(mixer, ax);
    if (!children) return std::nullopt;
    auto strips = AXLogicProElements::filterLayoutItems(*children, ax);
    if (strips.unreadableRoles > 0) return std::nullopt;
    return std::move(strips.items);
}

} // namespace corvane
