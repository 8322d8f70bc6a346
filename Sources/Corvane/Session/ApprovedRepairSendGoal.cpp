// The send goal capture: one observed send of one track, read post-fader at level 0 and not bypassed
// beside exactly one empty slot, whose change to another destination the capture can admit, with the
// held pair and send control the later steps re-prove.

#include <algorithm>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Session/ApprovedRepairTargetStrip.hpp"

namespace corvane::ApprovedSessionRepair {

namespace SPO = SessionPopulationObservation;
using ProjectSessionAudit::IntentSend;

namespace {

// An empty result stands for removal, so callers have to treat nullopt as a request and not as a
// failure.
std::optional<OutputAssignment> sendDesired(const IntentSend::Destination& destination) {
    switch (destination.kind) {
    case IntentSend::Destination::Kind::bus:
        return OutputAssignment::busNumber(destination.bus);
    case IntentSend::Destination::Kind::physical:
        return OutputAssignment::physicalPair(destination.left, destination.right);
    case IntentSend::Destination::Kind::stereoOutput:
        return OutputAssignment::stereoOutput();
    case IntentSend::Destination::Kind::remove:
        break;
    }
    return std::nullopt;
}

bool sendBusInRange(std::int64_t bus) { return bus >= 1 && bus <= ProjectSessionAudit::kMaxPolicyBus; }

// Decides the change in two parts: k first records whether a move away from a bus is backed by
// proven receivers, then the switch combines it with the moves that need no proof. An approved
// name narrows the bus cases to a real change from one bus to another.
bool sendChangeAdmitted(const OutputAssignment& before, const std::optional<OutputAssignment>& desired,
                        const IntentPolicy& policy, bool named, const Capture& capture, std::size_t strip) {
    using K = OutputAssignment::Kind;
    auto classified = [&](std::int64_t bus) { return sendBusInRange(bus) && hasProvenBusReceiver(bus, capture, strip); };
    bool k = false;
    // With an input in the policy k stays false. With a name, only a different bus qualifies, so
    // bus 3 to stereo output leaves k false.
    if (policy.inputs.empty() && before.kind == K::bus && sendBusInRange(before.bus) && desired &&
        (!named || (desired->kind == K::bus && desired->bus != before.bus))) {
        // Bus 3 to bus 5 needs receivers proven for both; bus 3 to stereo output needs one for bus
        // 3 only. Bus to physical sets nothing and is refused below.
        if (desired->kind == K::bus && desired->bus != before.bus && sendBusInRange(desired->bus))
            k = classified(before.bus) && classified(desired->bus);
        else if (desired->kind == K::stereoOutput)
            k = classified(before.bus);
    }
    // Removal is admitted only for a send that currently goes to the stereo output.
    if (!desired) return before.kind == K::stereoOutput;
    switch (desired->kind) {
    case K::bus:
        // Bus 4 to bus 4 passes without proof if no name is involved. Stereo output to bus 4
        // fails: it is a change, and k is set only when the send starts on a bus.
        return policy.inputs.empty() && (!named || (before.kind == K::bus && before.bus != desired->bus)) &&
               (before == *desired || k);
    case K::physical:
        return before == *desired || before.kind == K::stereoOutput;
    case K::stereoOutput:
        return before.kind == K::stereoOutput || before.kind == K::physical || k;
    case K::noOutput:
        break;
    }
    return false;
}

// The list must hold exactly one title, equal to the English or the Korean wording. Unread titles,
// or a second title beside the right one, fail.
bool postFaderTitles(const std::optional<std::vector<std::string>>& titles) {
    return titles && (*titles == std::vector<std::string>{"Post Fader"} ||
                      *titles == std::vector<std::string>{"포스트 페이더"});
}

// Two slots, one empty and one occupied of unknown destination at ordinal n, level exactly 0, not bypassed.
bool footprintHoldsOneQuietSend(const std::optional<std::vector<SendSlotObservation>>& slots, std::int64_t ordinal) {
    if (!slots || slots->size() != 2) return false;
    const auto empties = std::count_if(slots->begin(), slots->end(), [](const SendSlotObservation& slot) {
        return slot.state == SendSlotState::observedEmpty;
    });
    if (empties != 1) return false;
    // One of the two slots is empty, but the other may be in some third state. The choice falls to
    // slot 1 whenever slot 0 is not occupied, so the state is tested again below: empty plus
    // unreadable picks slot 1 and fails there.
    const auto& occupied =
        (*slots)[0].state == SendSlotState::occupiedUnknownDestination ? (*slots)[0] : (*slots)[1];
    // Level and bypass must have been read: an unset level or bypass state fails like a wrong one.
    return occupied.state == SendSlotState::occupiedUnknownDestination && occupied.ordinal == ordinal &&
           occupied.levelRaw && *occupied.levelRaw == 0.0 && occupied.bypassed == std::optional<bool>(false);
}

} // namespace

// Unlike findSelectedTargetStrip, this finds the row by its issued index and asks nothing about
// selection. The steps go from policy to capture, then track, pair, strip and checked read, and
// the first failed one ends the capture with nullopt.
std::optional<SendTask> captureSendTask(const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                                        const Capture& capture, const Request& request,
                                        const UniqueCapturedTrackForName& renameCheck) {
    // 1 to 6: the feature, the policy's one send by observed ordinal, and the request.
    if (!isMutationSagaEnabled() || approvedNames.size() > 1) return std::nullopt;
    // The sizes are tested ahead of the front() calls in this condition and below. Inputs are not
    // refused here; sendChangeAdmitted takes them into account for bus destinations.
    if (policy.targets.size() != 1 || policy.sends.size() != 1 || !policy.roles.empty() || !policy.outputs.empty() ||
        !policy.receivers.empty() || !policy.protectedPaths.empty() || policy.trackSort || policy.mixerVisible ||
        policy.targets.front().mixerRef)
        return std::nullopt;
    const auto& target = policy.targets.front();
    const auto& send = policy.sends.front();
    if (!TextRules::canonicallyEqual(send.target, target.handle)) return std::nullopt;
    // Ordinals start at 0, so only negative numbers are refused, and the send must be chosen by
    // its observed ordinal.
    if (send.selector.kind != IntentSend::Selector::Kind::observedOrdinal || send.selector.number < 0) return std::nullopt;
    const std::int64_t ordinal = send.selector.number;
    if (!requestReadsRouting(request)) return std::nullopt;
    // 7 to 10: a steady, issued, freshly restored capture of the policy's project.
    if (!captureIsSteadyAndIssued(policy, capture)) return std::nullopt;
    const auto& fresh = capture.freshPopulation;
    if (!fresh || !fresh->stable || fresh->uiEffects.restoration != "restored") return std::nullopt;
    // 11 to 13: the target's one track row, its header and its held pair.
    if (!capture.issued) return std::nullopt;
    const auto index = uniqueTrackIndex(capture, target.trackRef);
    if (!index) return std::nullopt;
    const TrackState* row = nullptr;
    for (const auto& track : capture.tracks) {
        // A second row with the same id ends the search, as either could be the target.
        if (track.id != *index) continue;
        if (row) return std::nullopt;
        row = &track;
    }
    if (!row || !row->physicalBinding || !exposureLive(*row->physicalBinding) ||
        !headerShowsTheProject(*row->physicalBinding, capture))
        return std::nullopt;
    const auto& header = *row->physicalBinding;
    auto pair = uniquePairOfHeader(*fresh, header);
    if (!pair) return std::nullopt;
    // 14 to 16: the pair's one strip and the send's one checked read.
    std::vector<std::size_t> strips;
    for (std::size_t i = 0; i < capture.channelStrips.size(); ++i)
        if (stripIndexHoldsPairStrip(i, capture, *pair)) strips.push_back(i);
    std::vector<const SPO::HeldCheckedOutput*> reads;
    // The ordinal comparison also drops the strip's main output, whose read carries no ordinal and
    // so equals no number.
    for (const auto& checked : fresh->checkedOutputs)
        if (checked.source.equals(pair->strip) && checked.sendOrdinal == std::optional<std::int64_t>(ordinal))
            reads.push_back(&checked);
    const auto desired = sendDesired(send.destination);
    // Exactly one strip and one read are required: none means the send was not observed, two mean
    // it cannot be told which one to change.
    if (strips.size() != 1) return std::nullopt;
    auto mixerRef = capture.stableMixerReference(strips.front());
    if (!mixerRef || reads.size() != 1) return std::nullopt;
    const auto& read = *reads.front();
    const auto before = read.assignment;
    // 17 to 20: the change admitted, the send post-fader, its control, its slot footprint.
    const bool named = !approvedNames.empty();
    if (!sendChangeAdmitted(before, desired, policy, named, capture, strips.front())) return std::nullopt;
    if (!postFaderTitles(read.sendNonRoutingChecks)) return std::nullopt;
    // The control must report the ordinal asked for, since the task hands it on as the handle to
    // this send.
    if (!read.sendControl || read.sendControl->ordinal != ordinal) return std::nullopt;
    const auto& slots = capture.channelStrips[strips.front()].sendSlots;
    if (!footprintHoldsOneQuietSend(slots, ordinal)) return std::nullopt;
    // 21: an approved name travels with a real change of the send, and the rename is possible.
    if (named) {
        const auto& approved = approvedNames.front();
        // A name may not come with a removal or with a send that stays where it is.
        if (!TextRules::canonicallyEqual(approved.target, target.handle) || !desired || *desired == before)
            return std::nullopt;
        const auto current = std::find_if(capture.tracks.begin(), capture.tracks.end(), [&](const TrackState& t) {
            return t.physicalBinding && t.physicalBinding->equals(header);
        });
        // Here an approved name equal to the current one is refused, whereas captureInputTask
        // accepts it as nothing to rename.
        if (current == capture.tracks.end() || approved.name == current->name) return std::nullopt;
        const auto* project = projectIssuedBy(capture);
        // An empty check function or a missing issued project refuses the rename, because nothing
        // could then confirm it.
        if (!renameCheck || !project ||
            !renameCheck(ProjectSessionAudit::NamingRenameProbe{*project, target.trackRef, current->name, approved.name},
                         capture))
            return std::nullopt;
    }
    // The step key uses the send's own spelling of the target, for example
    // "send.target.Vox.ordinal.1", while the last field holds the target's handle. The two match
    // canonically but may differ in bytes. An empty desired value here means removal.
    return SendTask{target.trackRef,
                    *mixerRef,
                    *pair,
                    *read.sendControl,
                    ordinal,
                    before,
                    desired,
                    *slots,
                    capture,
                    "send.target." + send.target + ".ordinal." + std::to_string(ordinal),
                    target.handle};
}

} // namespace corvane::ApprovedSessionRepair
