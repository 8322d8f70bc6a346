// After the owned inverse put a renamed track's name back, the track's Mixer strip must present the
// restored name with the input the repair restored beside it before the compensation may stand. The
// strip is found again through its original track header and proven; a strip that still shows the
// approved name gets its input pop-up opened and cancelled once to refresh it, and is then proven
// again, strictly. Every refusal is one State B answer: the inverse was written, its presentation
// could not be confirmed. Nothing here undoes the rename or presses anything beyond that refresh.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameSourceCustody.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

using Observation = AccessibilityChannel::ChangedInputObservation;
using Renewal = AccessibilityChannel::OriginalHeaderSourceRenewal;

// The match is on the whole text, so a strip text that merely includes the name inside a longer
// string does not count as showing it.
bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A name read that succeeded with a name equal to `expected`.
bool readsName(const AXHelpers::Result<std::optional<std::string>>& read, const std::string& expected) {
    // Three layers must hold: the read succeeded, it yielded a name, and the name is equal. A
    // failed read and an absent name both come out as false, so callers treat "could not read"
    // like "wrong name".
    return read && *read && **read == expected;
}

// Only the renewal itself is kept from the answer; an empty one is passed on as it is, and
// renewalCustody turns it into a refusal. Both proving methods call this, so the first and the
// second proof renew in the same way.
std::optional<Renewal> renewThroughOriginalHeader(const Observation& observation,
                                                  const AXLogicProElements::Runtime& runtime,
                                                  const std::optional<HeldMixerViewportGeometry>& geometry) {
    return AccessibilityChannel::renewOriginalHeaderSource(observation.current, observation.current.strip, runtime,
                                                           true, true, geometry)
        .renewal;
}

// The renewal names the observed strip and track, is current and carries the owned inverse over.
std::optional<ExactTrackNameAdapter::OwnedInverse> renewalCustody(const std::optional<Renewal>& renewal,
                                                                  const Observation& observation,
                                                                  const AXLogicProElements::Runtime& runtime,
                                                                  const ExactTrackNameAdapter::OwnedInverse& proof) {
    // The null test must stay first because the other conditions dereference the renewal. Strip
    // and track are both compared, so a renewal that found the same strip under another track
    // fails here.
    if (!renewal || !(renewal->pair.strip == observation.current.strip) ||
        !observation.current.track.equals(renewal->originalTrack) || !renewal->isCurrent(runtime))
        return std::nullopt;
    // The answer is a new inverse tied to this renewal, or nothing when custody does not carry
    // over. Callers store it in place of the proof they passed in.
    return ExactTrackNameAdapter::checkOriginalSourceCustody(proof, *renewal);
}

// The observed strip's input slot is still exactly the control the input saga restored.
bool inputSlotIsObservedControl(const Observation& observation, const AXLogicProElements::Runtime& runtime) {
    // The slot is read afresh from the strip instead of trusting the control held in the
    // observation. The control found now is then wrapped in a binding and compared with the held
    // one, so an equal source on a different control still fails.
    const auto [reading, control] = AXLogicProElements::readInputSlot(observation.current.strip.strip, runtime.ax);
    // Any reading that is not a source, or one without a control, counts as a mismatch and not as
    // an empty input.
    if (reading.kind != AXLogicProElements::InputSlotReading::Kind::source || !control) return false;
    return ApprovedRepair::sameInputControl(AXMixerInputSlotBinding{observation.current.strip, *control, reading.source},
                                            observation.control);
}

std::string flag(bool value) { return value ? "true" : "false"; }

// The receipt line names the status by its case, not by the rename's raw wire value.
const char* statusCaseName(ExactTrackNameAdapter::Status status) {
    // There is no default case, so a compiler that checks enum switches can point at a status
    // added later. A value outside the four cases falls through to the empty string below.
    switch (status) {
    case ExactTrackNameAdapter::Status::applied: return "applied";
    case ExactTrackNameAdapter::Status::alreadySatisfied: return "alreadySatisfied";
    case ExactTrackNameAdapter::Status::rejectedBeforeWrite: return "rejectedBeforeWrite";
    case ExactTrackNameAdapter::Status::attemptedUnverified: return "attemptedUnverified";
    }
    return "";
}

} // namespace

// Success on every path is the receipt's own result, returned unchanged; the proof can only
// replace it with a refusal that names the stage reached. The steps run from recorded evidence to
// live reads: scope of the receipt, a first look at the strip texts, renewal through the header,
// footprint, input control, and last the name the strip shows.
ToolResult ApprovedRepair::proveRestoredNamePresentation(const NameGoal& goal, const ExactTrackNameAdapter::Receipt& receipt,
                                                         const std::optional<Observation>& restoredInput) {
    const auto& proof = receipt.inverse;
    Log::info("Restored-name inverse receipt: status=" + std::string(statusCaseName(receipt.status)) +
                  ",proof_present=" + flag(proof.has_value()),
              "saga");
    // An existing record keeps its other fields and has just its restored proof replaced; a
    // missing record is created first. This happens before any early return, so the record
    // reflects the receipt even when the status is not applied, and an empty proof overwrites an
    // older one.
    nameExecutions.try_emplace(goal.reference.rawValue, emptyNameExecution()).first->second.restored = proof;
    // This includes alreadySatisfied: without a write in this receipt there is no fresh
    // presentation to prove.
    if (receipt.status != ExactTrackNameAdapter::Status::applied) return receipt.result;
    // Only the track whose input the repair also changed needs its presentation proven.
    if (!inputTask || !restoredInput || inputTask->reference.rawValue != goal.reference.rawValue) return receipt.result;

    const auto& observation = *restoredInput;
    const auto& runtime = goal.binding.runtime;
    const auto refuse = [&](const char* stage) { return restoredNamePresentationRefusal(stage, goal.reference); };
    // The dereferences that follow rely on this test: the proof, its mirror and the retained strip
    // name must all be present.
    if (!proof || !proof->mirror || !proof->mirror->retainedStripName) return refuse("receipt_scope");
    const auto& mirror = *proof->mirror;
    const std::string retainedStripName = *mirror.retainedStripName;
    // The observation, the inverse and the goal must all speak of one track, and the observation
    // and the inverse of one strip. The input must also be back at its starting value: for a task
    // that moved it from Bus 3 to Bus 5, after has to be 3, and 5 is refused.
    if (!observation.current.track.equals(mirror.pair.track) || !(observation.current.strip == mirror.pair.strip) ||
        !goal.binding.equals(observation.current.track) || observation.after != inputTask->before ||
        !observation.isCurrent() || !checkProjectCustody(true))
        return refuse("receipt_scope");

    // With approved name "Lead Vox" and retained name "Vox", texts holding "Lead Vox" go on to the
    // full proof, while texts without it end here with the receipt's result. When both names are
    // equal the texts cannot tell old from new, so there is nothing to refresh.
    if (goal.name == retainedStripName || !contains(readStripTexts(observation.current, runtime), goal.name))
        return receipt.result;

    // Left empty on purpose of scope: the same value goes to this renewal and to the one after the
    // refresh, so both run without a held geometry.
    const std::optional<HeldMixerViewportGeometry> geometry;
    const auto renewal = renewThroughOriginalHeader(observation, runtime, geometry);
    const auto renewed = renewalCustody(renewal, observation, runtime, *proof);
    if (!renewed) return refuse("initial_header_observation");
    // Stored only once custody has passed, so a refused renewal leaves the receipt's proof in the
    // record.
    nameExecutions[goal.reference.rawValue].restored = renewed;
    adoptOutputRenewal(*renewal);

    // The header is checked against the name before the rename, the strip's name field against the
    // retained strip name. These are separate values and may differ, so one cannot stand in for
    // the other.
    if (!checkProtectedFootprint(renewal->pair, inputTask->sink) ||
        !readsName(AXLogicProElements::readTrackHeaderName(observation.current.track.header, runtime.ax), goal.before) ||
        !readsName(AXPluginInstanceIdentity::readStripNameField(observation.current.strip.strip, runtime.ax),
                   retainedStripName))
        return refuse("initial_header_footprint");

    // The texts are read again because the renewal and the footprint reads came after the first
    // look; the decision below rests on this later list.
    const auto texts = readStripTexts(observation.current, runtime);
    // Currency was already tested in renewalCustody, but more interface reads have happened since,
    // so the renewal and the project are asked again.
    if (!inputSlotIsObservedControl(observation, runtime) || !checkProjectCustody(true) || !renewal->isCurrent(runtime))
        return refuse("initial_header_input_control");

    // This test comes before the one for the retained name, so a strip that lists both names is
    // still refreshed.
    if (contains(texts, goal.name))
        return refreshRestoredNameInput(goal, receipt, observation, *renewed, retainedStripName, geometry);
    // Here the approved name is gone, but its absence alone is not enough: a strip showing neither
    // name is refused.
    if (!contains(texts, retainedStripName)) return refuse("initial_header_alias");
    nameExecutions[goal.reference.rawValue].restoredInputControl = observation.control;
    return receipt.result;
}

// The inputTask is dereferenced below without a test, so a caller must have established it, as
// proveRestoredNamePresentation does. That caller has also ruled out equal approved and retained
// names, which the final check depends on.
ToolResult ApprovedRepair::refreshRestoredNameInput(const NameGoal& goal, const ExactTrackNameAdapter::Receipt& receipt,
                                                    const Observation& observation,
                                                    const ExactTrackNameAdapter::OwnedInverse& firstRenewal,
                                                    const std::string& retainedStripName,
                                                    const std::optional<HeldMixerViewportGeometry>& geometry) {
    const auto& runtime = goal.binding.runtime;
    const auto refuse = [&](const char* stage) { return restoredNamePresentationRefusal(stage, goal.reference); };

    // Declared outside the block so that the reading outlives the held strip binding, which ends
    // with the block.
    std::optional<CheckedOutputReading> reading;
    {
        // The observed strip is the held strip for the refresh alone.
        AXMixerStripBinding::HeldBindingScope held(observation.current.strip);
        // Without the hook the reading stays empty, and the refresh is refused rather than
        // skipped.
        if (refreshRestoredInputPopup) reading = refreshRestoredInputPopup(observation.current, runtime, observation);
    }
    if (!reading) return refuse("input_popup");
    // Parsing is told not to throw. Malformed text yields a discarded value, which is not an
    // object and becomes an empty one, so each later lookup misses and the receipt is refused
    // after it has been logged.
    nlohmann::json receiptObject = nlohmann::json::parse(reading->result, nullptr, false);
    if (!receiptObject.is_object()) receiptObject = nlohmann::json::object();
    // The type is tested before get, which would throw on a number or a null.
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = receiptObject.find(key);
        if (found == receiptObject.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    // Just a JSON true counts; the string "true" or the number 1 reads as false.
    const auto isTrue = [&](const char* key) {
        const auto found = receiptObject.find(key);
        return found != receiptObject.end() && found->is_boolean() && found->get<bool>();
    };
    const bool succeeded = isTrue("success");
    // An input pop-up's reading carries the input it checked as an input assignment.
    const bool assignmentMatches =
        reading->inputAssignment && *reading->inputAssignment == InputAssignment::bus(observation.after);
    // The assignment alone would accept the right bus on another control, so the control is
    // compared too.
    const bool controlMatches = reading->inputSlot && sameInputControl(*reading->inputSlot, observation.control);
    const auto popup = text("popup_menu_state");
    const auto focus = text("focus_restoration");
    // Logged before the verdict, so a refused refresh still leaves its details behind.
    Log::info("Restored-name input popup receipt: success=" + flag(succeeded) + ",assignment_matches=" +
                  flag(assignmentMatches) + ",control_matches=" + flag(controlMatches) +
                  ",popup=" + popup.value_or("unknown") + ",focus=" + focus.value_or("unknown") +
                  ",error=" + text("error").value_or("none"),
              "saga");
    // The press and cancel flags are for the log and do not enter the decision below.
    Log::info("Restored-name input popup detail: pressed=" + flag(isTrue("popup_press_succeeded")) +
                  ",cancelled=" + flag(isTrue("popup_cancel_succeeded")) + ",hint=" + text("hint").value_or("none"),
              "saga");
    // A missing popup or focus state compares unequal to the expected word, so silence refuses
    // just like a wrong state. The Mixer must also still be found after the pop-up has closed.
    if (!succeeded || !assignmentMatches || !controlMatches || receiptObject.empty() || popup != "closed" ||
        focus != "restored" || !AXLogicProElements::findMainWindowMixerArea(runtime).mixer || !checkProjectCustody(true))
        return refuse("input_popup");

    // The earlier renewal predates the pop-up press, so the strip is found through the header once
    // more, and custody continues from the first renewal's proof.
    const auto renewal = renewThroughOriginalHeader(observation, runtime, geometry);
    const auto renewed = renewalCustody(renewal, observation, runtime, firstRenewal);
    if (!renewed) return refuse("original_header_observation");
    nameExecutions[goal.reference.rawValue].restored = renewed;
    adoptOutputRenewal(*renewal);

    // Stricter than the first pass: the retained name must be listed and the approved one absent,
    // each judged on its own read of the strip. Equal names could never satisfy both conditions.
    if (!checkProtectedFootprint(renewal->pair, inputTask->sink) ||
        !readsName(AXLogicProElements::readTrackHeaderName(observation.current.track.header, runtime.ax), goal.before) ||
        !readsName(AXPluginInstanceIdentity::readStripNameField(observation.current.strip.strip, runtime.ax),
                   retainedStripName) ||
        !contains(readStripTexts(observation.current, runtime), retainedStripName) ||
        contains(readStripTexts(observation.current, runtime), goal.name) || !checkProjectCustody(true) ||
        !renewal->isCurrent(runtime))
        return refuse("restored_footprint");

    if (!inputSlotIsObservedControl(observation, runtime) || !checkProjectCustody(true) || !renewal->isCurrent(runtime))
        return refuse("retained_input_control");
    // Recorded last, once every check has passed.
    nameExecutions[goal.reference.rawValue].restoredInputControl = observation.control;
    return receipt.result;
}

} // namespace corvane::ApprovedSessionRepair
