#pragma once

// The values a saga step hands down to the routing engine for the length of one dispatch: the send
// control its preview captured, the guard its held strip must pass, the pair it holds, the source
// renewal its step was taken through, the track bindings of a send output step and the before-state
// a send removal requires. The saga layer binds them; the Mixer tool and the routing code below it
// only read them, so they are declared here. Nothing bound means outside a saga.

#include <functional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociationValues.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Core/Tracing/TaskLocal.hpp"

namespace corvane {

namespace AXTrackBinding {
class Binding;
}

namespace SagaExecution {

struct PreviewedSendControlTag;
using sagaSendCapturedControl = TaskLocal<PreviewedSendControlTag, AXLogicProElements::AssignedSendMenuControl>;

using HeldStripGuard = std::function<bool(const AXMixerStripBinding::Binding&)>;
struct HeldStripGuardTag;
using sagaSendStripCheck = TaskLocal<HeldStripGuardTag, HeldStripGuard>;

// The track-to-strip association the step holds; the send output command uses it instead of the
// retained one.
struct HeldSelectionPairTag;
using sagaSendHeldPair = TaskLocal<HeldSelectionPairTag, HeldSelectionAssociation::Pair>;

// The renewal of a retired source the step runs through; its association is passed on to the write.
struct OriginalHeaderSourceRenewalTag;
using sagaSendSourceRenewal = TaskLocal<OriginalHeaderSourceRenewalTag, AccessibilityChannel::OriginalHeaderSourceRenewal>;

struct SendOutputTrackBindingsTag;
using sagaSendPeerHeaders = TaskLocal<SendOutputTrackBindingsTag, std::vector<AXTrackBinding::Binding>>;

// The footprint and checked titles the removed send must still show in the pop-up about to decide.
struct SendRequiredBeforeState {
    std::vector<SendSlotObservation> footprint;
    std::vector<std::string> nonRoutingChecks;
};
struct RequiredBeforeStateTag;
using sagaSendRequiredBeforeState = TaskLocal<RequiredBeforeStateTag, SendRequiredBeforeState>;

} // namespace SagaExecution

} // namespace corvane
