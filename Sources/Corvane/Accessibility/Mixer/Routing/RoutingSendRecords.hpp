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

#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SagaSendValues.hpp"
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

// The evidence an earlier send write left behind on a strip it renewed through its original track
// header. Each is a plain value; whoever holds one proves it again with its own currentness check
// right before relying on it (Mixer/Routing/SendChangeObservations.cpp,
// Mixer/Routing/CreatedSendObservation.cpp).
// The checks only read, never throw, never log and answer only yes or no.

// A send whose destination was replaced.
struct AccessibilityChannel::ChangedSendObservation {
    OriginalHeaderSourceRenewal source;                  // the renewed strip and its association
    AXLogicProElements::AssignedSendMenuControl control; // the changed send on the renewed strip
    std::vector<SendSlotObservation> footprint;          // the strip's census after the change
    OutputAssignment checkedBefore;                      // checked destination before the change
    OutputAssignment checkedAfter;                       // checked destination after the change
    std::vector<std::string> nonRoutingChecks;           // checked non-routing titles read with it
    std::vector<AXElement> population;                   // the Mixer's strips after the change

    // The renewal holds, the send is still alone at its ordinal with the same control, every slot but
    // the changed slot's destination text is as recorded, and the Mixer's strips are the same. Help
    // reads run under a fresh guard: given `popup`, it proves custody of that pop-up, otherwise that
    // the renewal's association is still held.
    bool isCurrent(const AXLogicProElements::Runtime& runtime, const std::optional<AXElement>& popup = std::nullopt) const;
    // Carries this change over to a later renewal of the same source after its association restored
    // what it changed: a change away from a bus, the same original strip and header, the send alone in
    // its slot with nothing but its destination text differing, and the carried-over value current.
    std::optional<ChangedSendObservation> verifySendSlotsRestored(const OriginalHeaderSourceRenewal& renewal,
                                                                  const AXLogicProElements::AssignedSendMenuControl& control,
                                                                  const std::vector<SendSlotObservation>& census,
                                                                  const AXLogicProElements::Runtime& runtime) const;
};

// A send that was removed, leaving its strip's one empty slot.
struct AccessibilityChannel::RemovedSendObservation {
    OriginalHeaderSourceRenewal source;
    AXLogicProElements::EmptySendMenuControl empty; // the slot the removal left empty
    SendSlotObservation before;                     // the send's census record before the removal
    OutputAssignment checkedDestination;            // its checked destination before the removal
    std::vector<std::string> nonRoutingChecks;      // its checked non-routing titles before the removal
    std::vector<AXElement> population;              // the Mixer's strips after the removal

    // The renewal holds, the strip still shows exactly its one empty slot (same control and path) and
    // the Mixer's strips are the same. Binds no guard of its own.
    bool isCurrent(const AXLogicProElements::Runtime& runtime) const;
};

// A removed send that the explicit inverse put back.
struct AccessibilityChannel::RestoredSendObservation {
    OriginalHeaderSourceRenewal source;
    AXLogicProElements::AssignedSendMenuControl control;
    std::vector<AXElement> population;

    // The renewal holds, the send at the control's ordinal is still exactly `control`, and the Mixer's
    // strips are the same; help reads under a fresh guard over the renewal's association.
    bool isCurrent(const AXLogicProElements::Runtime& runtime) const;
};

// A send created in a slot that had none: Stereo Output, post-fader with nothing else checked, level
// zero, not bypassed.
struct AccessibilityChannel::CreatedSendObservation {
    OriginalHeaderSourceRenewal source;
    AXLogicProElements::AssignedSendMenuControl control;
    std::vector<SendSlotObservation> footprint; // the strip's census after the creation
    std::vector<std::string> nonRoutingChecks;
    SendModeState mode;
    std::vector<AXElement> population;                       // the strips expected after the creation
    std::vector<std::vector<SendSlotObservation>> beforePeers; // every strip's census before, same positions
    std::vector<std::vector<SendSlotObservation>> afterPeers;  // every strip's census after, same positions

    // The renewal holds, the mode is the fresh default, the send is still `control` with the recorded
    // census at level zero and not bypassed, the Mixer's strips are `population` and every strip still
    // shows its census from right after the creation.
    bool isCurrent(const AXLogicProElements::Runtime& runtime, const std::optional<AXElement>& popup = std::nullopt) const;
    // A removal undid exactly this creation: renewed from the created strip and header, a Stereo Output
    // send with the same checked titles and census record, the removal current, the strips the same
    // (the removal's strip in the created strip's place) and every other strip back to its census
    // from before the creation.
    bool isUndoneByRemoval(const RemovedSendObservation& removed, const AXLogicProElements::Runtime& runtime) const;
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

namespace SendWriteDecision {
// The decision on an open menu for a send write that changes no mode, with the currentness of the
// recorded change or creation it carries already proved (`AccessibilityChannel::classifySendModeChange`
// proves it with the held menu and answers this).
bool destinationWriteAgrees(const AccessibilityChannel::SendModeDecision& decision, bool recordedSendCurrent);
} // namespace SendWriteDecision

} // namespace corvane
