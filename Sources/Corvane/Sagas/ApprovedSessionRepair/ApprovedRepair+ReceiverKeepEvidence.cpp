// The evidence that a kept receiver is still the strip the plan approved: its reference, its place in
// the Mixer, its type label and its input source, read between two custody checks and, when the
// receiver was renewed through its original track header, the renewal's agreement with the keep on
// both sides of the second check (each suspension lets the interface change). Reads only.

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

bool keepRenewalAgrees(const ReceiverKeep& keep, const ApprovedRepair::ReceiverRenewal& renewal,
                   const AXLogicProElements::Runtime& runtime) {
    const auto& source = renewal.source;
    const auto& owner = keep.input.owner;
    return keep.pair && owner.equals(keep.pair->strip) && owner.equals(source.original) &&
           source.originalTrack.equals(keep.pair->track) && source.pair.track.equals(keep.pair->track) &&
           renewal.input.owner.equals(source.pair.strip) && renewal.input.owner.equals(renewal.label.owner) &&
           keep.input.source == renewal.input.source && keep.label.label == renewal.label.label &&
           source.isCurrent(runtime);
}

bool keepCheckpointPasses() {
    try {
        return !SessionPopulationObservation::checkAcquisitionCheckpoint();
    } catch (...) {
        return false;
    }
}

} // namespace

bool ApprovedRepair::readReceiverKeepEvidence(const ReceiverKeep& keep, const std::optional<ReceiverRenewal>& renewal,
                                              const AXLogicProElements::Runtime& runtime) const {
    if (!registry || !checkProjectCustody(false)) return false;
    const auto binding = registry->resolveBinding(keep.reference.rawValue);
    if (!binding || binding->kind != TargetKind::mixerStrip || !binding->physicalMixerStrip ||
        !binding->physicalMixerStrip->equals(keep.input.owner))
        return false;
    if (renewal && !keepRenewalAgrees(keep, *renewal, runtime)) return false;
    const auto& input = renewal ? renewal->input : keep.input;
    const auto& label = renewal ? renewal->label : keep.label;
    const auto& strip = input.owner;
    if (!strip.revalidate(runtime)) return false;
    const auto name = AXLogicProElements::readStripName(strip.strip, runtime.ax);
    if (!name || !(name->nameText == label.control) || name->name != label.label) return false;
    const auto [reading, control] = AXLogicProElements::readInputSlot(strip.strip, runtime.ax);
    if (!control || !(*control == input.control) || reading.kind != AXLogicProElements::InputSlotReading::Kind::source ||
        reading.source != input.source)
        return false;
    if (!strip.revalidate(runtime) || !checkProjectCustody(false)) return false;
    if (renewal && !keepRenewalAgrees(keep, *renewal, runtime)) return false;
    return keepCheckpointPasses();
}

} // namespace corvane::ApprovedSessionRepair
