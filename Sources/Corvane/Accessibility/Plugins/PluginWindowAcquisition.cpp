// The acquisition of the one editor window a verified operation may touch: exclusive opening first
// when the plug-in sits in several inserts; then the window held or found is used, or the editor is
// opened (the slot opener, a write's opener or a read's own opener) and the continuation takes over.

#include "Corvane/Accessibility/Plugins/PluginWindowAcquisition.hpp"
#include "Corvane/Accessibility/Plugins/PluginWindowEvidence.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

namespace E = AXLogicProElements;
using HonestContract::FailureError;
using Lookup = E::PluginEditorWindowLookup;
using nlohmann::json;
using Result = std::pair<std::string, bool>;

namespace {

// The same wording stands as what_was_attempted in pluginWindowReadFailureResult, so refusals
// built here and read failures name one attempt; change both together.
constexpr const char* kAcquisitionResolveAttempt = "resolve one plugin window before writing";

// The evidence is layered, and the order matters: the census comes first, the pop-up keys are
// merged over it, and the opener flag is set last so that neither can override it. The pop-up
// state is sampled because a menu left open would need its own recovery hint in the same refusal.
Result ambiguousWindows(const PluginWindowAcquisition& request) {
    json evidence = pluginWindowResolutionFailureResult(request.held.windowTitle, request.sliderDescription,
                                                        request.runtime);
    const auto popups =
        request.popupMenuProbe ? request.popupMenuProbe(request.runtime) : samplePopupMenuState(request.runtime);
    evidence.update(popupAcquisitionEvidence(popups)); // the pop-up's keys win
    // Nothing was opened for this answer, whatever the census evidence says.
    evidence["opener_action_attempted"] = false;
    return {acquisitionRefusal(FailureError::windowIdentityUnresolved, request, kAcquisitionResolveAttempt,
                               "more than one plugin-editor window exposes the requested track and parameter "
                               "identity",
                               false, evidence),
            true};
}

// Both callbacks capture the request and cells by reference, so they are valid only while those
// two live. Nothing is returned when the opener yields no window; the caller passes that on
// instead of refusing here.
std::optional<AXUIElementSendable> openBySlot(const PluginWindowAcquisition& request, VerifiedRequestCells& cells) {
    const HeldTarget& held = request.held;
    EditorOpenerRequest opener;
    opener.slot = held.heldSlotElement();
    opener.pluginID = held.pluginID;
    opener.windowTitle = held.windowTitle;
    opener.sliderDescription = request.openerSliderDescription.value_or("");
    opener.sliderRequired = false;
    // This gate receives the openerActionAttempted cell, while the waiting check below does not:
    // waiting can end the context but cannot record a press.
    opener.pressGate = [&request, &cells] {
        return readTargetSlotPressGate(request.access, cells.contextEnded, cells.openerActionAttempted,
                                       request.held, request.runtime);
    };
    opener.keepWaiting = [&request, &cells] {
        return readTargetSlotStillProven(request.access, cells.contextEnded, request.held, request.runtime);
    };
    opener.wallNow = request.wallNow;
    return openPluginEditorFromSlot(opener, request.runtime);
}

} // namespace

// The order is exclusive opening, lookup, held window, found window, then opening. Each earlier
// step can finish the request, so an opener below runs only when no usable window is there yet.
// Both the refusals and the hand-overs return a finished result.
Result acquirePluginWindow(const PluginWindowAcquisition& request, VerifiedRequestCells& cells) {
    const HeldTarget& held = request.held;
    if (request.exclusiveOpen)
        if (auto refusal = openEditorExclusively(request, cells)) return *refusal;

    // The lookup runs even when exclusive opening has just set heldWindow. A failed read, a header
    // mismatch or an ambiguity therefore still refuses before the held window is used.
    auto lookup = E::uniquePluginEditorWindow(held.windowTitle, held.pluginID, request.sliderDescription,
                                              request.sliderLookupOption, request.runtime);
    switch (lookup.kind) {
    case Lookup::Kind::readFailed:
        return {pluginWindowReadFailureResult(request.operationName, request.targetIdentity,
                                              lookup.error.value_or(AXHelpers::AXStatusError::malformedAttribute()),
                                              "the plugin-window acquisition census"),
                true};
    case Lookup::Kind::noMatchingPlugin:
        return {pluginHeaderMismatchResult(request.operationName, request.targetIdentity, held.pluginID,
                                           lookup.seenTexts),
                true};
    case Lookup::Kind::ambiguous: return ambiguousWindows(request);
    case Lookup::Kind::found:
    case Lookup::Kind::notFound: break;
    }

    // A held window always wins: exclusive opening never leads to a second editor.
    if (cells.heldWindow) return handOverPluginWindow(request, cells, cells.heldWindow->element);
    if (lookup.kind == Lookup::Kind::found && lookup.window) return handOverPluginWindow(request, cells, *lookup.window);

    // The windows must be listed before an opener runs, because finishPluginWindowAcquisition
    // takes this list as the state before opening. A list that cannot be read ends the request
    // here, before any press.
    auto census = E::pluginWindows(request.runtime);
    if (!census)
        return {pluginWindowReadFailureResult(request.operationName, request.targetIdentity, census.error(),
                                              "the complete editor census before normal target-slot acquisition"),
                true};

    const AXUIElementSendable slot{held.heldSlotElement()};
    std::optional<AXUIElementSendable> opened;
    const auto& access = request.access;
    // A Controls-view parameter goes through the slot opener for reads and writes alike, even when
    // request.opener or access.openerOverride is set. Otherwise a read without an override uses
    // the slot, a write uses its own opener, and a read with an override uses that.
    if (request.controlsViewParameter || (access.isRead() && !access.openerOverride)) {
        opened = openBySlot(request, cells);
    } else if (!access.isRead()) {
        // Set before the call, so the attempt stays on record even when the opener returns no
        // window.
        cells.openerActionAttempted = true;
        if (request.opener)
            opened = request.opener(slot, held.pluginID, held.windowTitle, request.sliderDescription, request.runtime);
    } else {
        // The slot opener gets its proof through pressGate; an override has no such gate, so the
        // proof runs here. It comes before the flag is set, so this refusal does not itself mark
        // an opener action as attempted.
        if (!readTargetSlotStillProven(access, cells.contextEnded, held, request.runtime))
            return {acquisitionRefusal(FailureError::windowIdentityUnresolved, request, kAcquisitionResolveAttempt,
                                       "the read's acquired context ended before its editor opener", false),
                    true};
        cells.openerActionAttempted = true;
        opened = access.openerOverride(slot, held.pluginID, held.windowTitle, request.sliderDescription,
                                       request.runtime);
    }
    // An empty `opened` is not refused here; the continuation explains it by a census.
    return finishPluginWindowAcquisition(request, cells, *census, opened);
}

} // namespace corvane::VerifiedPluginChecks
