// Proving track and strip names after an approved repair renamed tracks or put them back: the live
// evidence of one name goal, the restored-name presentation refresh's single refusal, and the strip
// reads that refresh asks. Nothing here writes to Logic Pro; the input-Bus read opens and cancels the
// strip's own input pop-up through the checked routing executor. Names compare as exact bytes.

#include <algorithm>
#include <chrono>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameApprovedFlows.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

// The read can fail, or succeed without yielding a name; both come back empty.
std::optional<std::string> headerName(const AXTrackBinding::Binding& binding) {
    const auto read = AXLogicProElements::readTrackHeaderName(binding.header, binding.runtime.ax);
    if (!read || !*read) return std::nullopt;
    return **read;
}

// The sample time is taken when the evidence is built, which is after the header was read.
SagaReadEvidence trackNameEvidence(const TargetReference& project, int index, const std::string& name) {
    SagaReadEvidence evidence;
    evidence.readSource = SagaReadSource::axTrackName;
    evidence.provenance = SagaProvenance::liveIndependent;
    evidence.trackIndex = index;
    evidence.projectReference = project.rawValue;
    evidence.field = "name";
    evidence.observed = name;
    evidence.sampledAt = formatISO8601Fractional(std::chrono::system_clock::now());
    return evidence;
}

} // namespace

// Proves one name in layers: the registry entry, the live header, then, where a rename is involved
// or the goal has a Mixer strip, the exact-name flow. The flag picks which name must be found, the
// approved one or the one from before.
std::optional<SagaReadEvidence> ApprovedRepair::readTrackNameEvidence(const NameGoal& goal,
                                                                     bool expectsApprovedName) const {
    const std::string& expected = expectsApprovedName ? goal.name : goal.before;
    if (!registry || !checkProjectCustody(false)) return std::nullopt;
    const auto bound = registry->resolveBinding(goal.reference.rawValue);
    // The reference must still resolve to the goal's own physical track, and the registry's
    // recorded name must already be the expected one; a matching header alone is not enough.
    if (!bound || bound->kind != TargetKind::track || !bound->physicalTrack ||
        !bound->physicalTrack->equals(goal.binding) || bound->descriptor.trackName != expected)
        return std::nullopt;
    const auto index = goal.binding.stableHeaderIndex();
    if (!index) return std::nullopt;
    const auto shown = headerName(goal.binding);
    if (!shown || *shown != expected) return std::nullopt;
    // The index is read on both sides of the name. If the header stood at 3 before and at 4 after,
    // the name cannot be tied to one position and the proof is refused.
    if (const auto again = goal.binding.stableHeaderIndex(); !again || *again != *index) return std::nullopt;
    const auto rebound = registry->resolveBinding(goal.reference.rawValue);
    if (!rebound || !rebound->physicalTrack || !rebound->physicalTrack->equals(goal.binding)) return std::nullopt;
    if (!checkProjectCustody(false) || !selectionOriginHolds()) return std::nullopt;
    // The observed value is always the header's own reading, whatever proof follows.
    const auto evidence = [&] { return trackNameEvidence(projectRef, *index, *shown); };
    // Without a rename capture there is nothing to prove beyond the header, so its reading is the
    // answer.
    if (!renameCapture) return evidence();
    const auto changing = changingNameGoals();
    const bool renamed = std::any_of(changing.begin(), changing.end(),
                                     [&](const NameGoal& other) { return other.reference == goal.reference; });
    // A goal with no Mixer strip and no rename of its own also rests on the header alone.
    if (!goal.mixerRef && !renamed) return evidence();

    const auto record = nameExecutions.find(goal.reference.rawValue);
    std::optional<std::string> proved;
    // An executed rename is proved through the inverse it left. Otherwise, including whenever the
    // earlier name is expected, the approved flow is run with the coupled read captured for this
    // track, if there is one.
    if (expectsApprovedName && record != nameExecutions.end() && record->second.inverse) {
        const auto& inverse = *record->second.inverse;
        // A coupled strip must have kept exactly the name the rename retained for it.
        if (goal.mixerRef && (!inverse.mirror || inverse.mirror->retainedStripName != std::optional(expected)))
            return std::nullopt;
        proved = ExactTrackNameAdapter::verifyOwnedName(inverse, false, executedNameInverses());
    } else {
        const ExactTrackNameAdapter::Action action{projectRef, goal.reference, goal.before, goal.name};
        std::optional<ExactTrackNameAdapter::CapturedCoupledRead> captured;
        if (record != nameExecutions.end()) captured = record->second.capturedRead;
        // The executed inverses are handed over only when the approved name is expected; for the
        // earlier name the list is empty.
        proved = ExactTrackNameAdapter::runApprovedNameFlow(
            action, *renameCapture, registry, false, captured,
            expectsApprovedName ? executedNameInverses() : std::vector<ExactTrackNameAdapter::OwnedInverse>{});
    }
    // An empty proof also differs from the expected name, so a flow that proved nothing ends here.
    if (proved != std::optional(expected)) return std::nullopt;
    if (!checkProjectCustody(false)) return std::nullopt;
    return evidence();
}

// The stage goes only to the log; the answer is the same for every stage.
ToolResult ApprovedRepair::restoredNamePresentationRefusal(const std::string& stage, const TargetReference& goal) {
    // try_emplace creates a record only when the goal has none, so an existing one keeps its other
    // fields while the two restored ones are cleared.
    Log::info("Restored-name presentation refused at " + stage, "saga");
    // Nothing the refresh retained for the goal survives; what ran and what it owns stay.
    nameExecutions.try_emplace(goal.rawValue, emptyNameExecution()).first->second.restored.reset();
    nameExecutions.try_emplace(goal.rawValue, emptyNameExecution()).first->second.restoredInputControl.reset();
    // The answer reports an attempted write, since the refresh follows a name being put back, and
    // it is flagged as an error although it is encoded as unverified.
    const auto text = HonestContract::encodeUnverified(
        HonestContract::UnverifiedReason::Case::readbackUnavailable,
        nlohmann::json{{"hint", "The restored name's original input presentation could not be independently refreshed."},
                       {"write_attempted", true}});
    return makeToolResultWithStructuredContent(text, decodeStructuredContent(text), true);
}

// Missing, non-string and unreadable attributes are skipped, so a text's position does not tell
// which attribute it came from. Without an attribute reader the list is empty.
std::vector<std::string> ApprovedRepair::readStripTexts(const Pair& pair, const AXLogicProElements::Runtime& runtime) {
    std::vector<std::string> texts;
    const auto& read = runtime.ax.attributeValue;
    if (!read) return texts;
    for (const char* attribute : {"AXTitle", "AXDescription", "AXValue"}) {
        const auto value = read(pair.strip.strip, attribute);
        if (!value || !value->isString()) continue;
        if (auto text = value->string()) texts.push_back(std::move(*text));
    }
    return texts;
}

// Reads the input Bus through the checked pop-up, starting from the control already observed, with
// the pair held for the duration.
AccessibilityChannel::CheckedOutputReading
ApprovedRepair::readHeldRestoredInputBus(const Pair& pair, const AXLogicProElements::Runtime& runtime,
                                         const AccessibilityChannel::ChangedInputObservation& observation) {
    AccessibilityChannel::RoutingPopupRead read;
    read.operation = "mixer.get_input_bus_verified";
    read.sendOrdinal = 0;
    read.isInput = true;
    read.notASend = true;
    read.inputReadOption = false;
    read.readSendMode = false;
    read.requiresSendModeCensus = true;
    read.secondOption = false;
    read.previewedInputControl = observation.control;
    // The request owns a copy of the runtime, so it does not depend on the caller's reference.
    read.runtime = std::make_shared<const AXLogicProElements::Runtime>(runtime);
    // Both callbacks are the ignoring ones, so this read passes no focus or renewed association on
    // to the repair.
    read.registerRoutingPopupFocus = AccessibilityChannel::ignoreRoutingPopupFocus;
    read.registerAssociation = AccessibilityChannel::ignoreRenewedAssociation;
    // The pair is held for this one read only, whatever it answers.
    AXMixerStripBinding::HeldSelectionPairScope held(pair);
    return AccessibilityChannel::runCheckedRoutingPopup(read);
}

// The control must match together with its window, Mixer, strip, document and source; an equal
// control under another strip is not the same input.
bool ApprovedRepair::sameInputControl(const AXMixerInputSlotBinding& first, const AXMixerInputSlotBinding& second) {
    return first.owner.window == second.owner.window && first.owner.mixer == second.owner.mixer &&
           first.owner.strip == second.owner.strip && first.owner.document == second.owner.document &&
           first.control == second.control && first.source == second.source;
}

} // namespace corvane::ApprovedSessionRepair
