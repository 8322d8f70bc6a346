// Small pieces the routing pop-up engine and its later stages share: the refused reading and the
// refusal at an acquisition checkpoint, whether the request may go on, whether the open pop-up agrees
// with the label the pressed slot showed, the keyboard in the menu's search field, and the open-menu
// readers (the current selection, the footprint a destination change may leave, the deciding read
// against the request, the send level a mode change must leave alone). Each fact is read once; none
// presses, waits or retries.

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
using AC = AccessibilityChannel;

// Refusals embed their evidence as an object, so a missing cell, or one holding a non-object such
// as null or an array, becomes `{}` here. The value is returned as a copy; the cell itself is left
// as it was.
nlohmann::json popupHelperEvidence(const AC::EvidenceCell& evidence) {
    return evidence && evidence->is_object() ? *evidence : nlohmann::json::object();
}

} // namespace

AC::CheckedOutputReading AccessibilityChannel::makeRefusedCheckedOutputReading(HonestContract::FailureError code,
                                                                               const std::string& message,
                                                                               const EvidenceCell& evidence,
                                                                               const EffectsCell& effects) {
    // The cell is copied while the failure is encoded, so facts a caller wants in the refusal must
    // be in it before this call. Without an effects cell, `renewalEffects` keeps its default.
    CheckedOutputReading reading;
    reading.result = HonestContract::encodeFailure(code, std::nullopt, message, popupHelperEvidence(evidence));
    if (effects) reading.renewalEffects = *effects;
    return reading;
}

AC::CheckedOutputReading AccessibilityChannel::refuseOutputReadingAtCheckpoint(const std::string& checkpoint,
                                                                               bool isInput,
                                                                               const EvidenceCell& evidence,
                                                                               const EffectsCell& effects) {
    // Only an input request with an evidence cell gets the diagnostic keys below. Output requests,
    // and inputs without a cell, go straight to the same refusal message.
    if (isInput && evidence) {
        // Indexing a JSON string, number or array by key throws, so a non-object value is replaced
        // first and whatever it held is dropped.
        if (!evidence->is_object()) *evidence = nlohmann::json::object();
        (*evidence)["acquisition_checkpoint"] = checkpoint;
        auto guard = AXHelpers::currentHelpReadGuard();
        (*evidence)["help_read_guard_stopped"] = guard && guard->refused();
        // The acquisition state is sampled now, while refusing, and not at the moment the failing
        // step ran. It can therefore read "current" even though the request is being refused.
        auto error = SessionPopulationObservation::checkAcquisitionCheckpoint();
        (*evidence)["acquisition_at_refusal"] =
            error ? std::string(SessionPopulationObservation::acquisitionErrorName(*error)) : std::string("current");
    }
    // This comes after the keys are written because the refusal takes its own copy of the cell.
    return makeRefusedCheckedOutputReading(
        HonestContract::FailureError::readbackUnavailable,
        "A unique output slot and absence of existing popups must be observed; nothing was pressed.", evidence, effects);
}

// Cancellation can arrive by two routes: the running task, or the operation's trace context.
// Without a context only the task counts, so work outside an operation is not treated as
// cancelled.
bool AccessibilityChannel::routingCancellationRequested() {
    if (SessionPopulationObservation::isCurrentTaskCancelled()) return true;
    auto context = OperationTraceContext::current();
    return context && context->cancellationRequested();
}

bool AccessibilityChannel::traceContextAllowsContinuation(const OperationTraceContext& context) {
    if (context.cancellationRequested()) return false;
    // The deadline itself is already too late: with a deadline of 10 s, a clock at 9.9 s goes on
    // and one at exactly 10 s stops. A context without a deadline skips this test.
    if (context.deadline() && !(context.now() < *context.deadline())) return false;
    // A context that never took the mutation gate may continue. One that took it must still own
    // it, so work that has lost the gate stops here.
    return !context.mutationGateAcquired() || context.ownsGate();
}

// The menu is judged against `originalLabel`, the text the slot showed, and not against the
// destination a request wants to select. The output branch decides from that label alone and never
// reads the menu.
bool AccessibilityChannel::menuShowsRequestedDestination(const AXElement& menu, bool isInput, bool busOnlyInput,
                                                         const E::Runtime& runtime, const std::string& originalLabel) {
    const auto& ax = runtime.ax;
    if (!isInput) {
        // An output or send slot labelled No Output shows no checked destination worth reading.
        auto label = OutputAssignment::parseDisplayLabel(originalLabel);
        return label && label->kind == OutputAssignment::Kind::noOutput;
    }
    if (busOnlyInput) {
        auto checked = readCheckedInputAssignment(menu, ax);
        if (!checked) return false;
        // A checked source other than No Input is enough by itself. No Input must also be proved
        // the only checked entry, so a second check mark elsewhere in the menu refuses.
        return checked->isNoInput() ? proveOnlyNoInputChecked(menu, ax) : true;
    }
    if (parseBusNumberFromLabel(originalLabel)) {
        // A bus label asks only for some bus to be checked: with the label at bus 3, a check on
        // bus 7 passes and a check on No Input fails. Callers that need the number must compare it
        // themselves.
        auto checked = readCheckedInputAssignment(menu, ax);
        return checked && checked->isBus(); // numbers are not compared here
    }
    if (AXLocalePolicy::inputPopupLabel().matches(originalLabel, AXLocalePolicy::MatchMode::exact))
        return proveOnlyNoInputChecked(menu, ax);
    // Input labels that are neither a bus nor the exact localized input label are refused without
    // reading the menu.
    return false;
}

// Accepts a text field in two places only: directly under the menu, or one level down inside a
// group or menu item. The link is checked both ways, the child's parent attribute and the parent's
// child list, so a stale element that still names the menu as its parent does not pass.
bool AccessibilityChannel::focusIsMenuTextField(const AXElement& focused, const AXElement& menu,
                                                const AXHelpers::Runtime& ax) {
    if (AXHelpers::readStringAttribute(focused, "AXRole", ax) != std::optional<std::string>("AXTextField")) return false;
    auto items = AXHelpers::readChildrenResult(menu, ax);
    auto parent = AXHelpers::readElementAttribute(focused, "AXParent", ax);
    if (!items || !parent) return false;
    // Exactly one occurrence is required; a field missing from the child list or listed twice is
    // refused.
    if (*parent == menu) return std::ranges::count(*items, focused) == 1;
    if (std::ranges::count(*items, *parent) != 1) return false;
    auto role = AXHelpers::readStringAttribute(*parent, "AXRole", ax);
    if (role != std::optional<std::string>("AXGroup") && role != std::optional<std::string>("AXMenuItem")) return false;
    // The container was found among the menu's children, and it must also name this menu as its
    // own parent.
    if (AXHelpers::readElementAttribute(*parent, "AXParent", ax) != std::optional(menu)) return false;
    auto siblings = AXHelpers::readChildrenResult(*parent, ax);
    return siblings && std::ranges::count(*siblings, focused) == 1;
}

// Works from the outside in: process, front application, main window, strip, menu, focus,
// document. The acquisition checkpoint is tested at both ends, so a change it detects while these
// reads run also gives false.
bool AccessibilityChannel::proveMenuTextFocus(const E::Runtime& runtime, std::int32_t pid,
                                              const AXMixerStripBinding::Binding& binding, const AXElement& menu) {
    using SessionPopulationObservation::checkAcquisitionCheckpoint;
    const auto& ax = runtime.ax;
    if (checkAcquisitionCheckpoint()) return false;
    // These hooks are optional and calling an empty `std::function` throws, so they are tested
    // before the first call.
    if (!runtime.logicProPID || !runtime.focusedApplicationPID || !ax.axApp) return false;
    if (runtime.logicProPID() != std::optional(pid) || runtime.focusedApplicationPID() != std::optional(pid))
        return false;
    auto again = runtime.logicProPID();
    if (!again) return false;
    const AXElement app = ax.axApp(*again);
    if (AXHelpers::readBoolAttribute(app, "AXFrontmost", ax) != std::optional(true)) return false;
    if (AXHelpers::readElementAttribute(app, "AXMainWindow", ax) != std::optional(binding.window)) return false;
    auto strips = readCompleteMixerStrips(binding.mixer, ax);
    if (!strips || std::ranges::count(*strips, binding.strip) != 1) return false;
    auto menus = readChildMenu(binding.mixer, ax);
    // The Mixer area must show this menu and no other; with a second menu open, the focus could
    // not be tied to the held one.
    if (!menus || menus->size() != 1 || !(menus->front() == menu)) return false;
    auto focused = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
    if (!focused || !focusIsMenuTextField(*focused, menu, ax)) return false;
    // The focus is read again after its position in the menu was checked. If it moved during those
    // reads, the two values differ and the proof fails.
    if (AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax) != focused) return false;
    if (E::documentText(E::readWindowDocument(binding.window, runtime)) != std::optional(binding.document)) return false;
    return !checkAcquisitionCheckpoint();
}

// Both branches answer in `OutputAssignment`, so callers compare one type. An input menu with bus
// 5 checked returns `busNumber(5)`; one with No Input checked, or one that cannot be read, returns
// nothing. The observer is used for output and send menus only.
std::optional<OutputAssignment> AccessibilityChannel::readRoutingMenuSelection(
    const std::function<void(const std::vector<int>&)>& observer, bool isInput, const AXElement& menu,
    const E::Runtime& runtime, bool passObserver) {
    if (isInput) {
        // The input reads deal in buses only.
        auto checked = readCheckedInputAssignment(menu, runtime.ax);
        if (!checked || !checked->isBus()) return std::nullopt;
        return OutputAssignment::busNumber(std::get<InputAssignment::Bus>(checked->value()).number);
    }
    return readCheckedOutputMenuChoice(menu, runtime.ax,
                                       passObserver ? observer : std::function<void(const std::vector<int>&)>{});
}

// A destination change is expected to alter the addressed slot's destination text, so that text is
// cleared in a copy and the other fields stay comparable. With slots 0 and 1 and ordinal 1, only
// slot 1 loses its text. A mode change leaves destinations alone, so its census comes back whole.
AC::SendCensus AccessibilityChannel::sendModeCandidates(const SendCensus& footprint, const SendReplacement& replacement,
                                                        std::int64_t ordinal) {
    if (replacement.modeChange) return footprint;
    auto projected = footprint;
    for (auto& slot : projected)
        if (slot.ordinal == ordinal) slot.destinationDisplay.reset();
    return projected;
}

// For a destination write, the non-routing check marks must equal the expected ones. For a mode
// change, the mode itself is meant to differ, so the desired mode, the independent pan flag and
// the remaining checks are compared separately, and a missing reading refuses.
bool AccessibilityChannel::sendModeMatches(const std::optional<std::vector<std::string>>& readChecks,
                                           const std::optional<SendModeState>& readMode,
                                           const SendReplacement& replacement,
                                           const std::optional<std::vector<std::string>>& expectedChecks,
                                           bool expectedIndependentPan,
                                           const std::optional<std::vector<std::string>>& expectedOtherChecks) {
    if (!replacement.modeChange) return readChecks == expectedChecks;
    // The mode must be the desired one; the recorded mode before the change is not compared.
    return expectedOtherChecks && readMode && rawValue(readMode->mode) == rawValue(replacement.modeChange->desired) &&
           readMode->independentPan == expectedIndependentPan && readMode->otherChecks == *expectedOtherChecks;
}

bool AccessibilityChannel::readSendLevelValue(const std::optional<E::AssignedSendMenuControl>& control,
                                              const std::optional<SendCensus>& footprint,
                                              const SendReplacement& replacement, const E::Runtime& runtime) {
    // Only a mode change has a level to protect; other writes pass without a read.
    if (!replacement.modeChange) return true;
    if (!control || !control->level || !footprint || footprint->empty()) return false;
    auto slot = std::ranges::find_if(*footprint, [&](const SendSlotObservation& o) { return o.ordinal == control->ordinal; });
    if (slot == footprint->end()) return false;
    auto value = AXHelpers::readAttributeResult(*control->level, "AXValue", runtime.ax);
    if (!value || !*value) return false;
    auto number = (*value)->number();
    if (!number || !std::isfinite(*number)) return false;
    // The comparison is exact, with no tolerance: a recorded 0.5 against a live 0.501 refuses. NaN
    // and infinities were turned away above, and a slot whose census holds no level also refuses.
    return slot->levelRaw && *slot->levelRaw == *number;
}

// Three answers: nothing when there is no binding to compare, otherwise whether owner, control and
// source text all match. Callers must keep "nothing" apart from false.
std::optional<bool> AccessibilityChannel::inputSlotBindingMatches(const std::optional<AXMixerInputSlotBinding>& binding,
                                                                  const AXMixerStripBinding::Binding& held,
                                                                  const AXElement& control, const std::string& source) {
    if (!binding) return std::nullopt;
    return binding->owner == held && binding->control == control && binding->source == source;
}

} // namespace corvane
