/*
 * Proves again that the track, insert slot, editor window and control acquired earlier are still
 * the same ones. Small predicates each read one link of that chain afresh and compare it with the
 * held element, and the combined gates join them with short-circuiting, so the first failure stops
 * further reads. Gates for writing also ask whether the operation may still write, while gates
 * after a read or for the Controls view ask a context callback. The functions that return an
 * optional string give nothing when the proof holds and a finished refusal result otherwise.
 */
#include "Corvane/Accessibility/Plugins/AcquiredEditorRechecks.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/ControlsView/ControlsTableRows.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Plugins/PluginWindowEvidence.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedPluginPayloads.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Verified/PluginSagaExpectedBefore.hpp"

namespace corvane::VerifiedPluginChecks {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using nlohmann::json;

// Throws std::out_of_range when the index lies outside the inventory; a negative index becomes a
// huge unsigned value and throws too.
const AXElement& HeldTarget::heldSlotElement() const { return inventory.at(static_cast<std::size_t>(insertIndex)).element; }

namespace {

// The strip's children; no value and an unsupported attribute read as none, other failures fail.
std::optional<std::vector<AXElement>> stripChildren(const AXElement& strip, const H::Runtime& ax) {
    auto children = H::readChildrenResult(strip, ax);
    if (children) return *children;
    const auto& e = children.error();
    if (e.source == H::AXStatusError::Source::axStatus && e.isNothingThere()) return std::vector<AXElement>{};
    return std::nullopt;
}

} // namespace

bool trackStillHeld(const HeldTarget& held, const E::Runtime& runtime) {
    return held.binding.isStillCurrent(runtime);
}

// The slot list is read anew from the held strip, and three things must agree at the held index: a
// readable occupied slot, a name that maps to the held plug-in ID, and the same element. Comparing
// IDs lets different aliases of one plug-in pass.
bool slotStillHeld(const HeldTarget& held, const AXElement& slotElement, const E::Runtime& runtime) {
    auto children = stripChildren(held.binding.strip, runtime.ax);
    if (!children) return false;
    auto slots = E::readPluginInsertSlots(*children, runtime.ax);
    if (held.insertIndex < 0 || static_cast<std::size_t>(held.insertIndex) >= slots.size()) return false;
    const auto& slot = slots[static_cast<std::size_t>(held.insertIndex)];
    if (slot.readStatus != E::SlotReadStatus::occupiedReadable || !slot.name) return false;
    if (stockPluginIDForAlias(*slot.name) != std::optional<std::string>(held.pluginID)) return false;
    return slot.element == slotElement;
}

// Finding a match is not enough: the lookup could settle on another editor window, so the result
// must equal the acquired one.
bool windowStillUnique(const HeldTarget& held, const AcquiredSlider& acquired, const E::Runtime& runtime) {
    auto lookup = E::uniquePluginEditorWindow(held.windowTitle, held.pluginID, acquired.sliderDescription, true,
                                              runtime);
    return lookup.kind == E::PluginEditorWindowLookup::Kind::found && lookup.window == acquired.window;
}

// Weaker than windowStillUnique: other matching windows may be listed too, as long as the acquired
// one is among them. A failed listing counts as not listed.
bool windowStillListed(const HeldTarget& held, const AXElement& window, const E::Runtime& runtime) {
    auto listed = E::findPluginWindowByName(held.windowTitle, held.pluginID, runtime);
    return listed && std::find(listed->begin(), listed->end(), window) != listed->end();
}

bool sliderStillHeld(const AcquiredSlider& acquired, const H::Runtime& ax) {
    auto found = E::findSliderByDescription(acquired.window, acquired.sliderDescription, ax);
    return found && found->kind == E::PluginSliderLookup::Kind::found && found->slider == acquired.slider;
}

// The comparison is exact on purpose of detecting any movement: 0.5 expected and 0.5001 read
// fails. The finite test also rejects an infinity that would equal an infinite expectation.
bool valueUnmoved(const AcquiredSlider& acquired, double expected, const H::Runtime& ax) {
    auto value = E::readDoubleValue(acquired.slider, ax);
    return value && std::isfinite(*value) && *value == expected;
}

bool checkboxStillHeld(const AcquiredCheckbox& acquired, const H::Runtime& ax) {
    auto bound = ControlsViewBooleanParameterWriter::uniqueRowCheckbox(acquired.rowLabel, acquired.window, ax);
    using Kind = ControlsViewBooleanParameterWriter::RowControl::Kind;
    return bound && bound->kind == Kind::checkBox && bound->checkBox && *bound->checkBox == acquired.checkbox;
}

bool matchesSagaExpectedBefore(const SagaWriteTarget& target, const SagaBeforeObservation& observeBefore) {
    const auto saga = PluginSagaExpectedBefore::current();
    // Outside a saga there is no approved value to compare with, so the check passes.
    if (!saga) return true;
    std::string projectPath;
    if (target.requestParams) {
        const auto path = target.requestParams->find("project_expected_path");
        if (path != target.requestParams->end()) projectPath = path->second;
    }
    // The target is compared before the control is observed, so a mismatch costs no read. A
    // request without a project path is compared as an empty one.
    if (saga->track != target.trackIndex || saga->insert != target.insertIndex || saga->pluginID != target.pluginID ||
        saga->param != target.param || saga->projectPath != projectPath)
        return false;
    // Observed now: the step approved what the control shows at the write, not what was read before.
    auto observed = observeBefore ? observeBefore() : std::nullopt;
    // A missing observer or a failed observation refuses the write, since nothing then shows that
    // the approved value still stands.
    return observed && saga->observedMatches(*observed);
}

// The track comes first because the slot check reads its children from the binding's strip, which
// the track check has just confirmed.
bool recheckTargetInsertSlot(const HeldTarget& held, const E::Runtime& runtime) {
    return trackStillHeld(held, runtime) && slotStillHeld(held, held.heldSlotElement(), runtime);
}

namespace {

// Works from the outside in: track, slot, window, slider. Each step relies on elements that the
// step before it has confirmed or narrowed down.
bool editorHolds(const HeldTarget& held, const AcquiredSlider& acquired, const E::Runtime& runtime) {
    return recheckTargetInsertSlot(held, runtime) && windowStillUnique(held, acquired, runtime) &&
           sliderStillHeld(acquired, runtime.ax);
}

} // namespace

// Permission is asked on both sides of the reads because they take time, during which the
// operation may lose its right to write.
bool acquiredEditorStillProven(const HeldTarget& held, const AcquiredSlider& acquired, const E::Runtime& runtime) {
    return operationMayContinueWriting() && editorHolds(held, acquired, runtime) && operationMayContinueWriting();
}

// An empty context callback refuses, so a caller that forgets to pass one gets false rather than
// an unchecked pass.
bool recheckEditorAfterRead(const HeldTarget& held, const AcquiredSlider& acquired,
                            const std::function<bool()>& contextIsCurrent, const E::Runtime& runtime) {
    return contextIsCurrent && contextIsCurrent() && editorHolds(held, acquired, runtime);
}

// The slider is read twice after the identity checks: once against the value the caller expects,
// once for the saga comparison. If 0.5 was expected and it now shows 0.6, the saga is never
// consulted. The last permission check comes after all reads, as close to the write as this gate
// can place it.
bool recheckBeforeSliderWrite(const HeldTarget& held, const AcquiredSlider& acquired,
                              const SliderWriteExpectation& expected, const E::Runtime& runtime) {
    return operationMayContinueWriting() && editorHolds(held, acquired, runtime) && operationMayContinueWriting() &&
           valueUnmoved(acquired, expected.before, runtime.ax) &&
           matchesSagaExpectedBefore({expected.trackIndex, held.insertIndex, held.pluginID, expected.paramKey,
                                      &expected.requestParams},
                                     [&]() -> std::optional<json> {
                                         auto value = E::readDoubleValue(acquired.slider, runtime.ax);
                                         if (!value) return std::nullopt;
                                         return json(*value);
                                     }) &&
           operationMayContinueWriting();
}

// The window is only required to be listed, since a checkbox row offers no slider description for
// the unique lookup.
bool recheckControlsViewEditor(const HeldTarget& held, const AcquiredCheckbox& acquired,
                               const std::function<bool()>& contextIsCurrent, const E::Runtime& runtime) {
    return contextIsCurrent && contextIsCurrent() && recheckTargetInsertSlot(held, runtime) &&
           windowStillListed(held, acquired.window, runtime) && checkboxStillHeld(acquired, runtime.ax);
}

std::optional<std::string> recheckAcquiredWindowUnique(const HeldTarget& held, const AcquiredSlider& acquired,
                                                       const std::string& operation, const json& targetIdentity,
                                                       const std::string& observed, const E::Runtime& runtime) {
    using Kind = E::PluginEditorWindowLookup::Kind;
    auto lookup = E::uniquePluginEditorWindow(held.windowTitle, held.pluginID, acquired.sliderDescription, true,
                                              runtime);
    // A found window that is not the acquired one falls through to the general refusal at the end,
    // as does a failed read that carries no error.
    if (lookup.kind == Kind::found && lookup.window == acquired.window) return std::nullopt;
    if (lookup.kind == Kind::readFailed && lookup.error)
        return pluginWindowReadFailureResult(operation, targetIdentity, *lookup.error,
                                             "the acquired plugin-window identity recheck");
    if (lookup.kind == Kind::noMatchingPlugin)
        return pluginHeaderMismatchResult(operation, targetIdentity, held.pluginID, lookup.seenTexts);
    return VerifiedPluginPayloads::windowRefusal(
        operation, targetIdentity, observed,
        pluginWindowResolutionFailureResult(held.windowTitle, acquired.sliderDescription, runtime));
}

std::optional<std::string> recheckControlsViewHeader(const HeldTarget& held, const AXElement& window,
                                                     const std::string& operation, const json& targetIdentity,
                                                     const E::Runtime& runtime) {
    auto listed = E::findPluginWindowByName(held.windowTitle, held.pluginID, runtime);
    // A failed listing is reported as a read failure, apart from a listing that worked but no
    // longer contains the window.
    if (!listed)
        return pluginWindowReadFailureResult(operation, targetIdentity, listed.error(),
                                             "the Controls-view acquired-editor header recheck");
    if (std::find(listed->begin(), listed->end(), window) != listed->end()) return std::nullopt;
    return VerifiedPluginPayloads::windowRefusal(
        operation, targetIdentity,
        "the target-slot editor no longer proved the requested track and plugin header identity before Controls "
        "view selection",
        pluginWindowResolutionFailureResult(held.windowTitle, "not required for Controls-view header binding",
                                            runtime));
}

// Writes pass straight through, as this check concerns reads only. For a read, contextEnded
// latches: after one failure later calls answer false without reading again, even if the slot has
// come back.
bool readTargetSlotStillProven(const VerifiedParameterAccess& access, bool& contextEnded, const HeldTarget& held,
                               const E::Runtime& runtime) {
    if (!access.isRead()) return true;
    if (contextEnded) return false;
    if (!access.contextHolds() || !recheckTargetInsertSlot(held, runtime)) {
        contextEnded = true;
        return false;
    }
    return true;
}

bool readTargetSlotPressGate(const VerifiedParameterAccess& access, bool& contextEnded, bool& openerActionAttempted,
                             const HeldTarget& held, const E::Runtime& runtime) {
    // A write presses only while the request may still write: one abandoned at its deadline, or whose
    // gate another call took over, must leave the slot alone.
    const bool may = access.isRead() ? readTargetSlotStillProven(access, contextEnded, held, runtime)
                                     : operationMayContinueWriting();
    // Records that a press was allowed, not that it succeeded. It is not cleared here, so it stays
    // true when a later call refuses.
    if (may) openerActionAttempted = true;
    return may;
}

} // namespace corvane::VerifiedPluginChecks
