// The receiver-keep capture: for a policy that only says of its buses that their receivers stay, the
// exact Aux strip receiving each kept bus (reference, input slot, type label, presentation and, where
// one is held, its track pair), so that the repair can read the same strip back afterwards. Strict: a
// moved, occluded or incomplete capture, or a receiver it cannot pin down, answers nothing at all.

#include <algorithm>

#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Session/ApprovedRepairGoals.hpp"

namespace corvane::ApprovedSessionRepair {

namespace SPO = SessionPopulationObservation;
using ProjectSessionAudit::IntentPolicy;
using ProjectSessionAudit::IntentReceiver;

namespace {

// One intent other than keep rejects the policy as a whole: with bus 1 on keep and bus 2 on
// something else, bus 1 is not captured either. An empty receiver map is rejected too, so a
// successful capture has at least one bus to answer for.
bool receiverOnlyPolicy(const IntentPolicy& policy, bool allowUINavigation) {
    if (policy.receivers.empty()) return false;
    for (const auto& [bus, intent] : policy.receivers)
        if (intent != IntentReceiver::keep) return false;
    return policy.targets.empty() && policy.roles.empty() && policy.outputs.empty() && policy.sends.empty() &&
           policy.protectedPaths.empty() && !policy.mixerVisible && !policy.trackSort && allowUINavigation;
}

bool hasDomain(const std::vector<SPO::Domain>& domains, SPO::Domain domain) {
    return std::find(domains.begin(), domains.end(), domain) != domains.end();
}

// The result points into the capture and is valid only as long as the capture is. Null covers both
// no issuance and an issuance whose outcome is something other than Issued.
const TargetReference* issuedProjectReference(const SPO::Capture& capture) {
    if (!capture.projectIssuance) return nullptr;
    const auto* issued = std::get_if<ProjectIssuance::Issued>(&capture.projectIssuance->outcome);
    return issued ? &issued->reference : nullptr;
}

// The capture is steady, fully issued, of the requested project and of the policy's project.
bool captureVouches(const IntentPolicy& policy, const SPO::Capture& capture) {
    if (!(capture.before == capture.after)) return false;
    if (!capture.referencesEnabled || capture.needsReferenceIssuance()) return false;
    // The project match has three states: an explicit false refuses, while an unset value passes
    // here and leaves the decision to the reference comparison below.
    if (capture.requestedProjectMatches == std::optional<bool>(false) || capture.before.axOccluded) return false;
    const auto* project = issuedProjectReference(capture);
    // A reference absent on either side fails just as a different one does.
    return project && policy.projectRef && *policy.projectRef == *project;
}

// Ties the fresh population to the project by file: the path taken from the presentation's
// document URL has to equal the project's own path. A project without a file path is therefore
// refused.
bool freshPopulationVouches(const SPO::Capture& capture) {
    const auto& fresh = capture.freshPopulation;
    // The presentation binding is tested here because the path comparison below, and later
    // keepStrip, dereference it unchecked.
    if (!fresh || !fresh->stable || fresh->uiEffects.restoration != "restored" || !fresh->presentationBinding)
        return false;
    if (!capture.project.filePath) return false;
    const auto path = documentURLPath(fresh->presentationBinding->document);
    return path && *path == *capture.project.filePath;
}

// An assignment holding something other than a bus yields a null pointer and so matches no bus
// number.
bool assignsBus(const InputAssignment& assignment, std::int64_t bus) {
    const auto* value = std::get_if<InputAssignment::Bus>(&assignment.value());
    return value && value->number == bus;
}

// The one pair of the strip whose track no other pair shares.
std::optional<SelectionPair> keepPair(const SPO::FreshPopulation& fresh, const AXMixerStripBinding::Binding& strip) {
    const SelectionPair* found = nullptr;
    for (const auto& pair : fresh.selectionAssociations) {
        // The scan goes on after a match, because a second pair for the same strip makes the
        // answer ambiguous.
        if (!pair.strip.equals(strip)) continue;
        if (found) return std::nullopt;
        found = &pair;
    }
    if (!found) return std::nullopt;
    const auto sharing = std::count_if(fresh.selectionAssociations.begin(), fresh.selectionAssociations.end(),
                                       [&](const SelectionPair& pair) { return pair.track.equals(found->track); });
    // With pairs (T1, S1) and (T1, S2), asking for S1 finds one pair but counts T1 twice, so
    // nothing is returned. That does not refuse the strip: its keep is stored without a pair.
    if (sharing != 1) return std::nullopt;
    return *found;
}

// After skipped the list is untouched and the scan moves on; kept means exactly one entry was
// appended, which lets the caller detect a bus without a receiver by comparing sizes.
enum class StripOutcome { skipped, kept, refused };

// One captured strip against one kept bus; `refused` makes the whole capture answer nothing.
StripOutcome keepStrip(std::int64_t bus, std::size_t index, const SPO::Capture& capture,
                       std::vector<ReceiverKeep>& keeps) {
    // Precondition: the caller has seen this strip's physical binding and freshPopulationVouches
    // has passed. The three dereferences below rest on that.
    const auto& strip = capture.channelStrips[index];
    const auto& binding = *strip.physicalBinding;
    const auto& fresh = *capture.freshPopulation;
    const auto& presentation = *fresh.presentationBinding;

    std::vector<const SPO::HeldCheckedInput*> held;
    for (const auto& input : fresh.checkedInputs)
        if (input.receiver.equals(binding)) held.push_back(&input);
    // One matching input is enough to go on. A strip held with inputs bus 3 and bus 5 passes this
    // test for bus 3 and is then refused by the size check below, not skipped.
    if (std::none_of(held.begin(), held.end(), [&](const auto* input) { return assignsBus(input->assignment, bus); }))
        return StripOutcome::skipped;
    const auto label = capture.stableTypeLabel(strip);
    // A strip without a stable label, or with one that is not an Aux bus name, is left out without
    // spoiling the capture.
    if (!label || !isAuxBusName(label->label)) return StripOutcome::skipped;

    // From here the strip is known to be an Aux receiving the bus, so a gap can no longer be
    // skipped: leaving it out would report the bus's receivers incompletely.
    if (held.size() != 1 || !strip.typeLabelBinding || !strip.inputSlotBinding) return StripOutcome::refused;
    const auto& slot = *strip.inputSlotBinding;
    if (!slot.owner.equals(binding)) return StripOutcome::refused;
    const auto& observation = strip.inputObservation;
    // The slot was read in two ways, as an observation and as a binding; both have to name the
    // same source.
    if (!observation || observation->state != InputSlotObservation::State::observedSource || !observation->source ||
        *observation->source != slot.source)
        return StripOutcome::refused;
    // The presentation must show the very mixer, window and document the strip was bound in,
    // because it is stored in the keep beside that strip.
    if (!presentation.mixer || !(presentation.window == binding.window) || !(*presentation.mixer == binding.mixer) ||
        presentation.document != binding.document)
        return StripOutcome::refused;
    if (!fresh.strips) return StripOutcome::refused;
    // The fresh population has to hold the same strip with the same input slot exactly once; zero
    // means it moved or changed, two means it cannot be told apart.
    const auto freshMatches = std::count_if(fresh.strips->begin(), fresh.strips->end(), [&](const ChannelStripState& s) {
        return s.physicalBinding && s.physicalBinding->equals(binding) && s.inputSlotBinding &&
               s.inputSlotBinding->equals(slot);
    });
    if (freshMatches != 1) return StripOutcome::refused;
    const auto reference = capture.stableMixerReference(index);
    if (!reference) return StripOutcome::refused;
    // The list is shared by all buses, so this also catches a strip or reference already kept for
    // an earlier bus.
    for (const auto& keep : keeps)
        if (keep.reference == *reference || keep.input.owner.equals(binding)) return StripOutcome::refused;
    keeps.push_back(ReceiverKeep{bus, *reference, slot, *strip.typeLabelBinding, presentation, keepPair(fresh, binding)});
    return StripOutcome::kept;
}

} // namespace

// All or nothing: the gates run first, then each bus is matched against the strips of the capture,
// and one refusal drops what was collected so far.
std::optional<std::vector<ReceiverKeep>> captureReceiverKeeps(const IntentPolicy& policy, const SPO::Capture& capture,
                                                              const std::vector<SPO::Domain>& domains,
                                                              bool allowUINavigation) {
    if (!isMutationSagaEnabled()) return std::nullopt;
    if (!receiverOnlyPolicy(policy, allowUINavigation)) return std::nullopt;
    if (!hasDomain(domains, SPO::Domain::strips) || !hasDomain(domains, SPO::Domain::routing)) return std::nullopt;
    if (!captureVouches(policy, capture) || !freshPopulationVouches(capture)) return std::nullopt;

    std::vector<ReceiverKeep> keeps;
    for (const auto& [bus, intent] : policy.receivers) { // ascending bus order
        if (bus < 1 || bus > ProjectSessionAudit::kMaxPolicyBus) return std::nullopt;
        const auto before = keeps.size();
        for (std::size_t index = 0; index < capture.channelStrips.size(); ++index) {
            // Strips without a physical binding cannot be matched and are passed over; keepStrip
            // dereferences the binding without asking again.
            if (!capture.channelStrips[index].physicalBinding) continue;
            if (keepStrip(bus, index, capture, keeps) == StripOutcome::refused) return std::nullopt;
        }
        // A bus that gained no entry fails the capture. With buses 1 and 3 approved and a receiver
        // found only for 1, the answer is nothing, not a list for bus 1.
        if (keeps.size() == before) return std::nullopt;
    }
    // The buses already ascend, so what this settles is the order within one bus: by raw reference
    // value instead of by position in the mixer.
    std::stable_sort(keeps.begin(), keeps.end(), [](const ReceiverKeep& a, const ReceiverKeep& b) {
        if (a.bus != b.bus) return a.bus < b.bus;
        return a.reference.rawValue < b.reference.rawValue;
    });
    return keeps;
}

std::optional<std::vector<nlohmann::json>> receiverKeepEvidence(const IntentPolicy& policy,
                                                                 const SPO::Capture& capture,
                                                                 const std::vector<SPO::Domain>& domains,
                                                                 bool allowUINavigation) {
    auto keeps = captureReceiverKeeps(policy, capture, domains, allowUINavigation);
    if (!keeps) return std::nullopt;
    std::vector<nlohmann::json> rows;
    // One row for each bus of the policy, in its order, even where a bus has several receivers;
    // the full list of keeps goes into each call.
    for (const auto& [bus, intent] : policy.receivers) rows.push_back(receiverObservation(bus, *keeps));
    return rows;
}

} // namespace corvane::ApprovedSessionRepair
