// The input and output goal captures: one target's track, its held strip pair, the strip's checked
// input and output, and every strip of the capture read cleanly enough that the goal stands on no guess.
// The target and strip lookup is shared with the send goal capture.

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Session/ApprovedRepairPlanners.hpp"
#include "Corvane/Session/ApprovedRepairTargetStrip.hpp"

namespace corvane::ApprovedSessionRepair {

namespace SPO = SessionPopulationObservation;
using ProjectSessionAudit::IntentMainOutput;

// Points into the capture, so the result must not outlive it; null when there is no issuance or
// its outcome is not Issued.
const TargetReference* projectIssuedBy(const Capture& capture) {
    if (!capture.projectIssuance) return nullptr;
    const auto* issued = std::get_if<ProjectIssuance::Issued>(&capture.projectIssuance->outcome);
    return issued ? &issued->reference : nullptr;
}

// Tracks, strips, associations and routing are each needed by the lookups below, and UI navigation
// must be allowed; lacking one of the five, no goal is captured.
bool requestReadsRouting(const Request& request) {
    auto has = [&](SPO::Domain d) { return std::find(request.domains.begin(), request.domains.end(), d) != request.domains.end(); };
    return request.allowUINavigation && has(SPO::Domain::tracks) && has(SPO::Domain::strips) &&
           has(SPO::Domain::associations) && has(SPO::Domain::routing);
}

bool captureIsSteadyAndIssued(const IntentPolicy& policy, const Capture& capture) {
    if (!(capture.before == capture.after) || !capture.referencesEnabled || capture.needsReferenceIssuance()) return false;
    // Only an explicit false counts as a mismatch; an unset match is left to the project reference
    // comparison below.
    if (capture.requestedProjectMatches == std::optional<bool>(false) || capture.before.axOccluded) return false;
    const auto* project = projectIssuedBy(capture);
    return project && policy.projectRef && *policy.projectRef == *project;
}

// A binding that carries no exposure counts as live; only one whose exposure has ended fails.
bool exposureLive(const AXTrackBinding::Binding& binding) {
    return !(binding.exposure && binding.exposure->ended());
}

// Compares the header's document path with the project's file path. When either path is missing
// the answer is false, so a project without a file gets no goal.
bool headerShowsTheProject(const AXTrackBinding::Binding& binding, const Capture& capture) {
    if (!capture.project.filePath) return false;
    const auto path = documentFilePath(binding);
    return path && *path == *capture.project.filePath;
}

// Walks the whole map even after a hit: a reference issued for tracks 4 and 9 gives nothing, not
// 4. Callers test capture.issued first, since it is dereferenced here.
std::optional<std::int64_t> uniqueTrackIndex(const Capture& capture, const TargetReference& reference) {
    std::optional<std::int64_t> found;
    for (const auto& [index, issued] : capture.issued->byTrackIndex) {
        if (!(issued == reference)) continue;
        if (found) return std::nullopt;
        found = index;
    }
    return found;
}

// Demands a one-to-one pair. The header may stand in one pair only, and that pair's strip in no
// other: with (T1, S1) and (T2, S1), asking for T1 finds one pair but counts S1 twice and returns
// nothing.
std::optional<SelectionPair> uniquePairOfHeader(const SPO::FreshPopulation& fresh, const AXTrackBinding::Binding& header) {
    const SelectionPair* found = nullptr;
    for (const auto& pair : fresh.selectionAssociations) {
        if (!pair.track.equals(header)) continue;
        if (found) return std::nullopt;
        found = &pair;
    }
    if (!found) return std::nullopt;
    const auto sharing = std::count_if(fresh.selectionAssociations.begin(), fresh.selectionAssociations.end(),
                                       [&](const SelectionPair& pair) { return pair.strip.equals(found->strip); });
    if (sharing != 1) return std::nullopt;
    // Track and strip must also come from the same window and document, or the pair would join two
    // views.
    if (!(found->track.window == found->strip.window) || found->track.document != found->strip.document)
        return std::nullopt;
    return *found;
}

// Narrows step by step from the selected row to its header, pair, strip row and main output, and
// gives nothing at the first missing or ambiguous link. The policy must have a target, which
// callers check beforehand. The result holds pointers into the policy and the capture, so both
// must outlive it.
std::optional<TargetStrip> findSelectedTargetStrip(const IntentPolicy& policy, const Capture& capture) {
    // B1, B2: steady, issued and freshly restored.
    if (!captureIsSteadyAndIssued(policy, capture)) return std::nullopt;
    const auto& fresh = capture.freshPopulation;
    if (!fresh || !fresh->stable || fresh->uiEffects.restoration != "restored" || !capture.issued) return std::nullopt;
    const auto& target = policy.targets.front();
    // B3: the one selected row is the target's track.
    const auto index = uniqueTrackIndex(capture, target.trackRef);
    if (!index) return std::nullopt;
    const TrackState* selected = nullptr;
    for (const auto& row : capture.tracks) {
        // A row whose selection could not be read fails the lookup, as it might be a second
        // selected row.
        if (!row.selectionReadback) return std::nullopt;
        if (!*row.selectionReadback) continue;
        if (selected) return std::nullopt;
        selected = &row;
    }
    if (!selected) return std::nullopt;
    // Two rows carrying the same id would make the index ambiguous, even when the selected one is
    // among them.
    const auto withIndex = std::count_if(capture.tracks.begin(), capture.tracks.end(),
                                         [&](const TrackState& row) { return row.id == *index; });
    if (withIndex != 1 || selected->id != *index) return std::nullopt;
    if (!selected->physicalBinding || !exposureLive(*selected->physicalBinding) ||
        !headerShowsTheProject(*selected->physicalBinding, capture))
        return std::nullopt;
    // B4: the held pair of that header.
    auto pair = uniquePairOfHeader(*fresh, *selected->physicalBinding);
    if (!pair) return std::nullopt;
    // B5: its one strip row, with a stable Mixer reference.
    std::optional<std::size_t> strip;
    // The scan runs to the end so that a second strip row for the same pair is noticed.
    for (std::size_t i = 0; i < capture.channelStrips.size(); ++i) {
        if (!stripIndexHoldsPairStrip(i, capture, *pair)) continue;
        if (strip) return std::nullopt;
        strip = i;
    }
    if (!strip) return std::nullopt;
    auto mixerRef = capture.stableMixerReference(*strip);
    if (!mixerRef) return std::nullopt;
    // B6: its one checked main output.
    const SPO::HeldCheckedOutput* output = nullptr;
    for (const auto& checked : fresh->checkedOutputs) {
        // Reads with a send ordinal belong to sends and are passed over. The test is for presence,
        // so the send at ordinal 0 is skipped as well.
        if (!checked.source.equals(pair->strip) || checked.sendOrdinal) continue;
        if (output) return std::nullopt;
        output = &checked;
    }
    if (!output) return std::nullopt;
    return TargetStrip{&target, selected, *pair, *strip, *mixerRef, output};
}

// The index is bounds-checked by at(), and a strip without a physical binding matches no pair.
bool stripIndexHoldsPairStrip(std::size_t index, const Capture& capture, const SelectionPair& pair) {
    const auto& binding = capture.channelStrips.at(index).physicalBinding;
    return binding && binding->equals(pair.strip);
}

// With no approved names this is true: the row keeps its name because no rename was asked for.
bool namesKeepRowName(const std::vector<ApprovedName>& approvedNames, const TrackState& row) {
    return allApprovedNamesEqual(approvedNames, row.name);
}

// An empty slot passes in either mode. An occupied one passes only where the caller allows it and
// its destination, level, level description and bypass state could all be read.
bool sendSlotAllowsInputGoal(const SendSlotObservation& slot, bool occupiedAllowed) {
    if (slot.state == SendSlotState::observedEmpty) return true;
    if (!occupiedAllowed || slot.state != SendSlotState::occupiedUnknownDestination) return false;
    // The bypass test asks whether a reading exists, not what it says: a send read as not bypassed
    // passes, an unread one fails.
    return slot.destinationDisplay && !TextRules::isBlank(*slot.destinationDisplay) && slot.levelRaw &&
           std::isfinite(*slot.levelRaw) && slot.levelDescription && !slot.levelDescription->empty() && slot.bypassed;
}

// Asked of each strip in the capture, not just the target's, so one unreadable strip anywhere
// refuses the goal.
bool stripAllowsInputGoal(const ChannelStripState& strip, std::int64_t before, std::int64_t desired,
                          const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                          const TrackState& selectedRow, const SelectionPair& pair, const Capture& capture) {
    if (!strip.physicalBinding || !strip.name || strip.nameReadError || !strip.volumeReadback || !strip.panReadback)
        return false;
    // Plug-ins must come from the accessibility read, without error and fully observed; an unset
    // value fails like a false one.
    if (strip.pluginsSource != std::optional<std::string>("ax") || strip.pluginsReadError ||
        strip.pluginsFullyObserved != std::optional<bool>(true))
        return false;
    if (!strip.inputObservation || strip.inputObservation->state == InputSlotObservation::State::unreadable ||
        !strip.sendSlots)
        return false;
    // Occupied sends are tolerated only on strips other than the target's, and only when input,
    // outputs and name all stay. For bus 5 to 5 another strip may carry a readable send; for bus 5
    // to 7 one occupied slot on any strip refuses.
    const bool occupiedAllowed = before == desired && policy.outputs.empty() &&
                                 namesKeepRowName(approvedNames, selectedRow) &&
                                 !strip.physicalBinding->equals(pair.strip);
    for (const auto& slot : *strip.sendSlots)
        if (!sendSlotAllowsInputGoal(slot, occupiedAllowed)) return false;
    // The strip itself is part of the count, so 1 means no other row shares its binding.
    return std::count_if(capture.channelStrips.begin(), capture.channelStrips.end(), [&](const ChannelStripState& s) {
               return s.physicalBinding && s.physicalBinding->equals(*strip.physicalBinding);
           }) == 1;
}

namespace {

// Leaves inputs and outputs alone: the two captures below count those themselves. The size test
// comes before front(), which needs a target.
bool routingPolicyShape(const IntentPolicy& policy) {
    return isMutationSagaEnabled() && policy.targets.size() == 1 && !policy.targets.front().mixerRef &&
           policy.roles.empty() && policy.sends.empty() && policy.receivers.empty() && policy.protectedPaths.empty() &&
           !policy.trackSort && !policy.mixerVisible;
}

OutputAssignment assignmentOf(const IntentMainOutput& output) {
    switch (output.kind) {
    case IntentMainOutput::Kind::bus:
        return OutputAssignment::busNumber(output.bus);
    case IntentMainOutput::Kind::physical:
        return OutputAssignment::physicalPair(output.left, output.right);
    case IntentMainOutput::Kind::stereoOutput:
        return OutputAssignment::stereoOutput();
    case IntentMainOutput::Kind::noOutput:
        break;
    }
    // Reached by the noOutput case, and by a kind outside the enum.
    return OutputAssignment::noOutput();
}

bool busInRange(std::int64_t bus) { return bus >= 1 && bus <= ProjectSessionAudit::kMaxPolicyBus; }

// The before -> desired table of an output change.
bool outputChangeAdmitted(const OutputAssignment& before, const OutputAssignment& desired, bool plain,
                          const Capture& capture, std::size_t strip) {
    using K = OutputAssignment::Kind;
    // The range is tested first, so the receiver proof is asked only for bus numbers a policy may
    // name.
    auto classified = [&](std::int64_t bus) { return busInRange(bus) && hasProvenBusReceiver(bus, capture, strip); };
    switch (before.kind) {
    case K::bus:
        switch (desired.kind) {
        case K::bus:
            // Bus 3 to bus 5 needs a proven receiver for both numbers; bus 3 to bus 3 is no change
            // and is refused.
            return plain && desired.bus != before.bus && classified(before.bus) && classified(desired.bus);
        case K::physical:
        case K::stereoOutput:
            // Leaving a bus needs proof for the old bus only, as the new destination has no
            // receiver strip to prove.
            return plain && classified(before.bus);
        case K::noOutput:
            return false;
        }
        return false;
    case K::physical:
        // Changes among physical and stereo outputs need neither a plain request nor a bus proof;
        // silencing a physical output is not admitted.
        return desired.kind == K::physical || desired.kind == K::stereoOutput ||
               (desired.kind == K::bus && plain && classified(desired.bus));
    case K::stereoOutput:
        switch (desired.kind) {
        case K::bus:
            return plain && classified(desired.bus);
        case K::physical:
        case K::stereoOutput:
            return true;
        case K::noOutput:
            // Stereo output is the one starting point from which no output can be reached.
            return plain;
        }
        return false;
    case K::noOutput:
        // From no output the only way is to the stereo output, again for a plain request.
        return desired.kind == K::stereoOutput && plain;
    }
    return false;
}

} // namespace

// Checks the policy's shape, then finds the selected target's strip, then admits the change, and
// last demands clean readings. captureInputTask calls this too, so a policy with an input can
// arrive here.
std::optional<OutputTask> captureOutputTask(const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                                            const Capture& capture, const Request& request) {
    if (!routingPolicyShape(policy) || policy.outputs.size() != 1 || approvedNames.size() > 1) return std::nullopt;
    const auto& target = policy.targets.front();
    if (!allApprovedTargetsEqual(approvedNames, target.handle)) return std::nullopt;
    const auto& output = policy.outputs.front();
    // Handles are compared canonically here, while the approved names above must match the handle
    // byte for byte.
    if (output.subject.kind != ProjectSessionAudit::IntentSubject::Kind::target ||
        !TextRules::canonicallyEqual(output.subject.name, target.handle))
        return std::nullopt;
    if (!requestReadsRouting(request)) return std::nullopt;
    auto found = findSelectedTargetStrip(policy, capture);
    if (!found) return std::nullopt;
    const auto before = found->output->assignment;
    const auto desired = assignmentOf(output.destination);
    // Plain means the output is the sole change asked for. An input in the policy clears it even
    // if that input stays the same.
    const bool plain = approvedNames.empty() && policy.inputs.empty();
    if (!outputChangeAdmitted(before, desired, plain, capture, found->stripIndex)) return std::nullopt;
    // Looks at all strips of the capture; a single unclean one refuses the task.
    for (const auto& strip : capture.channelStrips)
        if (!stripCleanlyObserved(strip, found->pair, capture)) return std::nullopt;
    return OutputTask{target.trackRef, found->mixerRef, found->pair, before, desired, capture, target.handle};
}

// Covers three cases: an input change alone, the same with an approved rename, and an unchanged
// input beside an output change. In the last case the result describes the input, and the output
// task is captured only as a check.
std::optional<InputTask> captureInputTask(const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                                          const Capture& capture, const Request& request,
                                          const UniqueCapturedTrackForName& renameCheck) {
    if (!routingPolicyShape(policy) || policy.inputs.size() != 1 || policy.outputs.size() > 1 ||
        approvedNames.size() > 1)
        return std::nullopt;
    const auto& target = policy.targets.front();
    const auto& input = policy.inputs.front();
    if (!allApprovedTargetsEqual(approvedNames, target.handle) || !TextRules::canonicallyEqual(input.target, target.handle) ||
        !busInRange(input.bus))
        return std::nullopt;
    if (!requestReadsRouting(request)) return std::nullopt;
    auto found = findSelectedTargetStrip(policy, capture);
    if (!found) return std::nullopt;
    const auto& fresh = *capture.freshPopulation;
    // C1: the one checked input of the strip, a bus.
    const SPO::HeldCheckedInput* checked = nullptr;
    // A second checked input on the same strip makes the starting bus ambiguous and ends the
    // capture.
    for (const auto& held : fresh.checkedInputs) {
        if (!held.receiver.equals(found->pair.strip)) continue;
        if (checked) return std::nullopt;
        checked = &held;
    }
    if (!checked) return std::nullopt;
    const auto* bus = std::get_if<InputAssignment::Bus>(&checked->assignment.value());
    // Both ends of the change are range-checked: the requested bus above, the current one here.
    if (!bus || !busInRange(bus->number)) return std::nullopt;
    // C2, C3: the strip's own input slot, and a sink that is no bus.
    const auto& strip = capture.channelStrips[found->stripIndex];
    // The slot must belong to the pair's strip, because the task carries it as the place where the
    // input is set.
    if (!strip.inputSlotBinding || !strip.inputSlotBinding->owner.equals(found->pair.strip)) return std::nullopt;
    const auto sink = found->output->assignment;
    // A strip feeding a bus, or with no output, gets no input goal.
    if (sink.kind != OutputAssignment::Kind::physical && sink.kind != OutputAssignment::Kind::stereoOutput)
        return std::nullopt;
    // C4: every strip read well enough.
    for (const auto& each : capture.channelStrips)
        if (!stripAllowsInputGoal(each, bus->number, input.bus, policy, approvedNames, *found->row, found->pair, capture))
            return std::nullopt;
    InputTask task{target.trackRef, found->mixerRef, found->pair, *strip.inputSlotBinding, bus->number, input.bus,
                   sink, capture, target.handle};
    // C5: by the outputs and names.
    if (policy.outputs.empty()) {
        // No approved name, or one equal to the current name, needs no rename check.
        if (approvedNames.empty() || approvedNames.front().name == found->row->name) return task;
        const auto* project = projectIssuedBy(capture);
        // The check may be an empty function, so it is tested before the call. A real rename
        // without a check or an issued project is refused.
        if (renameCheck && project &&
            renameCheck(ProjectSessionAudit::NamingRenameProbe{*project, target.trackRef, found->row->name,
                                                               approvedNames.front().name},
                        capture))
            return task;
        return std::nullopt;
    }
    // An output change may accompany only an input that stays, such as bus 5 to 5, and no approved
    // name.
    if (!approvedNames.empty() || task.before != task.desired) return std::nullopt;
    // The policy's input makes this request not plain, so stereo output to a physical pair can be
    // admitted here while stereo output to a bus cannot.
    auto output = captureOutputTask(policy, approvedNames, capture, request);
    // Both captures must agree on track, strip and current output, and the output must really
    // change.
    if (!output || output->before == output->desired || !(output->before == sink) ||
        !(output->reference == task.reference) || !(output->mixerRef == task.mixerRef) ||
        !output->pair.track.equals(task.pair.track) || !output->pair.strip.equals(task.pair.strip))
        return std::nullopt;
    return task;
}

} // namespace corvane::ApprovedSessionRepair
