// Where an acquisition goes on after its opener answered: a window is recorded (only when this
// request opened it), checked for a pop-up left open, switched to the view the parameter needs and
// handed to the core; no window is explained by two censuses, and nothing more is pressed. Also the
// window refresher, the resolver the view switch re-proves the window with, and the deferred
// view restoration.

#include <algorithm>

#include "Corvane/Accessibility/ControlsView/CheckboxPress.hpp"
#include "Corvane/Accessibility/Plugins/PluginWindowAcquisition.hpp"
#include "Corvane/Accessibility/Plugins/PluginWindowEvidence.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

namespace E = AXLogicProElements;
namespace W = ControlsViewBooleanParameterWriter;
using HonestContract::FailureError;
using Lookup = E::PluginEditorWindowLookup;
using nlohmann::json;

namespace {

constexpr const char* kAcquireAttempt = "acquire the plugin window before writing";
constexpr const char* kResolveAttempt = "resolve one plugin window before writing";

bool contains(const std::vector<AXElement>& list, const AXElement& element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

bool leavesNoPopup(const PopupMenuState& state) {
    return state.kind == PopupMenuState::Kind::noPopupObserved || state.kind == PopupMenuState::Kind::dismissed;
}

PopupMenuState probePopups(const PluginWindowAcquisition& request) {
    return request.popupMenuProbe ? request.popupMenuProbe(request.runtime) : samplePopupMenuState(request.runtime);
}

json resolutionEvidence(const PluginWindowAcquisition& request) {
    return pluginWindowResolutionFailureResult(request.held.windowTitle, request.sliderDescription, request.runtime);
}

std::string popupRefusal(const PluginWindowAcquisition& request, const PopupMenuState& state) {
    json evidence = resolutionEvidence(request);
    evidence.update(popupAcquisitionEvidence(state)); // the pop-up's keys win
    return acquisitionRefusal(FailureError::windowOpenFailed, request, kAcquireAttempt,
                              "a Logic popup menu remained open after plugin-window acquisition", false, evidence);
}

// The closing steps' record of a restoration the writer reports.
ViewRestoration acquisitionRestorationRecord(const W::ViewRestoration& r) {
    return {r.attempted, r.confirmed, r.observedStructure,
            r.entryView == PluginWindowView::controls ? ViewRestoration::View::controls : ViewRestoration::View::editor};
}

std::string viewRefusal(const PluginWindowAcquisition& request, const W::ViewSwitchFailure& failure,
                        const std::optional<W::ViewRestoration>& restoration) {
    json evidence{{"param", request.paramKey}};
    const json published = failure.evidenceMap();
    if (published.is_object()) evidence.update(published); // the failure's keys win
    if (restoration) recordViewRestoration(acquisitionRestorationRecord(*restoration), evidence);
    return acquisitionRefusal(FailureError::pluginViewNotConfirmed, request,
                              "select the plugin-window View menu item and confirm the required " +
                                  W::rawName(request.requiredView()) + " structure before locating its control",
                              failure.message(), false, evidence);
}

// The view routines pause and time their waits on the runtime's monotonic clock.
W::ViewTiming acquisitionViewTiming(const E::Runtime& runtime) { return {runtime.sleep, runtime.monotonicNow}; }

Lookup sliderCensus(const PluginWindowAcquisition& request) {
    return E::uniquePluginEditorWindow(request.held.windowTitle, request.held.pluginID, request.sliderDescription,
                                       request.sliderLookupOption, request.runtime);
}

// The held track and insert still stand, and the window is the one listed under the title.
bool targetStillOwnsWindow(const PluginWindowAcquisition& request, const AXElement& window) {
    const HeldTarget& held = request.held;
    if (!trackStillHeld(held, request.runtime) || !slotStillHeld(held, held.heldSlotElement(), request.runtime))
        return false;
    auto listed = E::findPluginWindowByName(held.windowTitle, held.pluginID, request.runtime);
    return listed && listed->size() == 1 && listed->front() == window;
}

bool readStillOwnsWindow(const PluginWindowAcquisition& request, bool& contextEnded, const AXElement& window) {
    if (contextEnded || !request.access.contextHolds()) return false;
    if (!targetStillOwnsWindow(request, window)) {
        contextEnded = true;
        return false;
    }
    return true;
}

} // namespace

PluginWindowView PluginWindowAcquisition::requiredView() const {
    return controlsViewParameter || access.kind == VerifiedParameterAccess::Kind::readEQState
               ? PluginWindowView::controls
               : PluginWindowView::editor;
}

std::string acquisitionRefusal(FailureError error, const PluginWindowAcquisition& request,
                               const std::string& attempted, const std::string& observed, bool safeToRetry,
                               const json& evidence) {
    json payload{{"operation", request.operationName},
                 {"target_identity", request.targetIdentity},
                 {"what_was_attempted", attempted},
                 {"what_was_observed", observed},
                 {"safe_to_retry", safeToRetry},
                 {"write_attempted", false}};
    addMissingKeys(payload, evidence);
    return HonestContract::encodeFailureV2(error, payload);
}

std::optional<AXElement> refreshPluginWindow(const PluginWindowAcquisition& request) {
    auto listed = E::findPluginWindowByName(request.held.windowTitle, request.held.pluginID, request.runtime);
    if (!listed || listed->size() != 1) return std::nullopt;
    return listed->front();
}

bool pluginWindowHeaderWitness(PluginWindowView required, const PluginWindowAcquisition& request,
                               bool& contextEnded, const AXElement& window) {
    const bool read = request.access.isRead();
    // A write has no context of its own to lose; only the structure can fail it.
    if (read && !readStillOwnsWindow(request, contextEnded, window)) return false;
    if (required == PluginWindowView::controls) {
        if (!request.controlsViewRowLabel) return false;
        const auto& label = *request.controlsViewRowLabel;
        auto rows = request.controlsTableRows ? request.controlsTableRows(label, window, request.runtime.ax)
                                              : W::controlsTableRows(label, window, request.runtime.ax);
        if (!rows || rows->empty()) return false;
    }
    return !read || readStillOwnsWindow(request, contextEnded, window);
}

W::AcquiredTargetContext viewSwitchContext(const PluginWindowAcquisition& request, VerifiedRequestCells& cells,
                                           const AXElement& window) {
    W::AcquiredTargetContext context;
    context.access = request.access;
    // Not owned: the switch and the restoration share the request's own cell, so that a context lost
    // in either stays lost for the core and the closing steps.
    context.contextEnded = std::shared_ptr<bool>(std::shared_ptr<bool>(), &cells.contextEnded);
    context.held = request.held;
    context.heldWindow = window;
    context.elements = request.runtime;
    return context; // no stand-in proof: the view-switch header check runs
}

std::function<std::optional<ViewRestoration>()> restorePluginWindowView(const PluginWindowAcquisition& request,
                                                                        std::shared_ptr<W::ViewSession> session,
                                                                        W::AcquiredTargetContext context) {
    return [restore = request.restoreEntryView, session = std::move(session),
            context = std::move(context)]() -> std::optional<ViewRestoration> {
        if (!session) return std::nullopt;
        return acquisitionRestorationRecord(restore ? restore(*session, context) : W::restore(*session, context));
    };
}

std::pair<std::string, bool> handOverPluginWindow(const PluginWindowAcquisition& request, VerifiedRequestCells& cells,
                                                  const AXElement& window) {
    const auto popups = probePopups(request);
    if (!leavesNoPopup(popups)) return {popupRefusal(request, popups), true};

    const PluginWindowView required = request.requiredView();
    // The refresher and the resolver stay with the view session until the deferred restoration has
    // run, which may be after this request record is gone.
    auto kept = std::make_shared<const PluginWindowAcquisition>(request);
    W::ViewSwitchRequest call;
    call.boundWindow = window;
    call.refresher = [kept] { return refreshPluginWindow(*kept); };
    if (request.access.isRead() && request.controlsViewReader)
        call.witness = [kept, ended = &cells.contextEnded, window](PluginWindowView view) {
            return pluginWindowHeaderWitness(view, *kept, *ended, window);
        };
    call.menuAppearanceTimeout = 2.0;
    call.confirmationTimeout = 3.0;
    call.ax = request.runtime.ax;
    call.timing = acquisitionViewTiming(request.runtime);
    auto context = viewSwitchContext(request, cells, window);
    auto prepared = request.viewSwitch ? request.viewSwitch(required, call, context)
                                       : W::switchToControlsView(required, call, context);
    if (!prepared.ready) {
        // A switch that answers neither a session nor a failure proved no view.
        const auto failure =
            prepared.refused.value_or(W::ViewSwitchFailure::of(W::ViewSwitchFailure::Kind::entryViewNotConfirmed));
        return {viewRefusal(request, failure, prepared.restoration), true};
    }

    cells.deferredViewAction = restorePluginWindowView(request, prepared.ready, std::move(context));
    if (!request.core)
        return {acquisitionRefusal(FailureError::windowIdentityUnresolved, request, kResolveAttempt,
                                   "no parameter access was given for the acquired plugin window", false),
                true};
    return request.core(window, request, cells);
}

std::pair<std::string, bool> finishPluginWindowAcquisition(const PluginWindowAcquisition& request,
                                                           VerifiedRequestCells& cells,
                                                           const std::optional<std::vector<AXElement>>& preOpenCensus,
                                                           const std::optional<AXUIElementSendable>& opened) {
    const HeldTarget& held = request.held;
    if (opened) {
        // Only an editor this request brought up is this request's to close.
        if (preOpenCensus && !contains(*preOpenCensus, opened->element)) cells.openedEditors = {opened->element};
        return handOverPluginWindow(request, cells, opened->element);
    }

    // The opener may have opened the editor and still answered nothing: a read records it for the
    // cleanup. A write does not guess.
    if (request.access.isRead() && cells.openerActionAttempted && preOpenCensus) {
        auto listed = E::findPluginWindowByName(held.windowTitle, held.pluginID, request.runtime);
        if (listed) {
            std::vector<AXElement> fresh;
            for (const auto& window : *listed)
                if (!contains(*preOpenCensus, window)) fresh.push_back(window);
            if (fresh.size() == 1) cells.openedEditors = fresh;
        }
    }

    auto first = sliderCensus(request);
    if (first.kind == Lookup::Kind::noMatchingPlugin)
        return {pluginHeaderMismatchResult(request.operationName, request.targetIdentity, held.pluginID,
                                           first.seenTexts),
                true};
    const auto popups = probePopups(request);
    if (!leavesNoPopup(popups)) return {popupRefusal(request, popups), true};

    // A window this census finds now is not taken over: the opener did not hand it on.
    auto retry = sliderCensus(request);
    switch (retry.kind) {
    case Lookup::Kind::readFailed:
        return {pluginWindowReadFailureResult(request.operationName, request.targetIdentity,
                                              retry.error.value_or(AXHelpers::AXStatusError::malformedAttribute()),
                                              "the plugin-window acquisition retry census"),
                true};
    case Lookup::Kind::noMatchingPlugin:
        return {pluginHeaderMismatchResult(request.operationName, request.targetIdentity, held.pluginID,
                                           retry.seenTexts),
                true};
    case Lookup::Kind::ambiguous: {
        json evidence = resolutionEvidence(request);
        evidence["opener_action_attempted"] = true;
        return {acquisitionRefusal(FailureError::windowIdentityUnresolved, request, kResolveAttempt,
                                   "more than one plugin-editor window exposed the requested track and parameter "
                                   "identity after acquisition",
                                   false, evidence),
                true};
    }
    case Lookup::Kind::found:
    case Lookup::Kind::notFound: break;
    }
    return {acquisitionRefusal(FailureError::windowOpenFailed, request, kAcquireAttempt,
                               "no open plugin window titled '" + held.windowTitle + "' exposes the '" +
                                   request.sliderDescription + "' control, and one could not be opened",
                               true, resolutionEvidence(request)),
            true};
}

} // namespace corvane::VerifiedPluginChecks
