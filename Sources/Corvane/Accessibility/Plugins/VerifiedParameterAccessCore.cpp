/*
 * Takes an editor window that is already acquired and runs one access route over it, giving a JSON
 * text and a flag that is true for the refusals built here. runVerifiedParameterAccess packs the
 * window, the request, the shared request cells and a set of callbacks into one AccessRouteCall,
 * then branches on chooseAccessRoute. Most work is left to the injected routes; only the Channel
 * EQ state is read, closed and encoded in place. The checkbox branch proves slot and header before
 * it calls its route, and the route receives recheckAcquiredEditorHeader as a last proof to run
 * directly before a press.
 */
#include "Corvane/Accessibility/Plugins/VerifiedParameterAccessCore.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/ControlsView/ChannelEQControlsStateReader.hpp"
#include "Corvane/Accessibility/ControlsView/ControlsTableRows.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedPluginPayloads.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Verified/PluginSagaExpectedBefore.hpp"

namespace corvane::VerifiedPluginChecks {

namespace E = AXLogicProElements;
using nlohmann::json;
using HonestContract::FailureError;
using CoreAnswer = std::pair<std::string, bool>;

namespace {

CoreAnswer coreWindowRefusal(const PluginWindowAcquisition& request, const std::string& observed) {
    return {VerifiedPluginPayloads::windowRefusal(request.operationName, request.targetIdentity, observed,
                                                  json::object()),
            true};
}

// Answers for a route that was left unset. No route has run at this point, so write_attempted is
// false, and the parameter key is reported to show which control could not be reached.
CoreAnswer missingRouteRefusal(const PluginWindowAcquisition& request) {
    return {HonestContract::encodeFailureV2(FailureError::unsupportedParamReadback,
                                            json{{"operation", request.operationName},
                                                 {"target_identity", request.targetIdentity},
                                                 {"param", request.paramKey},
                                                 {"what_was_attempted", "reach the parameter's control in the acquired editor"},
                                                 {"what_was_observed", "this build has no access for that control"},
                                                 {"safe_to_retry", false},
                                                 {"write_attempted", false}}),
            true};
}

// Calling an empty std::function would throw std::bad_function_call, so an unbound route is turned
// into an ordinary refusal here.
CoreAnswer runAccessRoute(const AccessRoute& route, const AccessRouteCall& call) {
    if (!route) return missingRouteRefusal(call.request);
    return route(call);
}

// The closing steps of the Channel EQ and not-confirmed routes, in place on the payload.
void closeInPlace(json& payload, const PluginWindowAcquisition& request, VerifiedRequestCells& cells) {
    // A route that restored nothing reports nothing about the view.
    if (cells.deferredViewAction) recordViewRestoration(cells.deferredViewAction(), payload);
    // Comes after the view restoration because a view can only be put back while its editor window
    // is still open.
    closeAcquiredEditorInPlace(payload, request.access, cells, request.held, request.trackIndex, request.runtime);
}

// Ties the band read to the held editor: the proof is built from the access's project-context
// test, the held target and this very window, and goes to the reader together with the window.
json defaultChannelEQState(const AXElement& window, const PluginWindowAcquisition& request) {
    auto proof = ChannelEQControlsStateReader::heldEditorProof(request.access.contextIsCurrent, request.held, window,
                                                               request.runtime);
    return ChannelEQControlsStateReader::read(window, request.runtime.ax, proof);
}

} // namespace

// A read with both a kind and a row label is typed even if the checkbox input is set too. A write
// skips that rule, so with a label and the checkbox input it becomes controlsViewCheckbox, and
// with a label alone it becomes slider.
AccessRouteKind chooseAccessRoute(VerifiedParameterAccess::Kind access, const AccessCoreInputs& inputs) {
    using Kind = VerifiedParameterAccess::Kind;
    if (access == Kind::read && inputs.controlsViewKind && inputs.controlsViewRowLabel)
        return AccessRouteKind::typedControlsViewRead;
    if (access == Kind::readEQState) return AccessRouteKind::channelEQState;
    // Reads and writes both pass here; the caller later picks the read or the write route from the
    // access kind.
    if (inputs.controlsViewRowLabel && inputs.controlsViewCheckbox) return AccessRouteKind::controlsViewCheckbox;
    return AccessRouteKind::slider;
}

// Narrows step by step from the saga and the permission to write, through slot, window and row, to
// the checkbox itself. A lookup that fails or is ambiguous gives false, the same as a proven
// difference, so the caller learns only that it must not press.
bool recheckAcquiredEditorHeader(const AXElement& checkbox, bool expected, const PluginWindowAcquisition& request,
                                 const AccessCoreInputs& inputs, const AXElement& window) {
    // Without a saga's approved before-state there is nothing to compare, but a request that lost
    // its gate or passed its deadline still must not press.
    if (!PluginSagaExpectedBefore::current()) return operationMayContinueWriting();
    // A checkbox write's before value is the state it expects to press from; the row read below
    // proves the checkbox still shows it.
    const SagaWriteTarget target{request.trackIndex, request.held.insertIndex, request.held.pluginID, inputs.paramName,
                                 &inputs.params};
    if (!matchesSagaExpectedBefore(target, [expected] { return std::optional<json>(json(expected)); }) ||
        !operationMayContinueWriting())
        return false;
    if (!recheckTargetInsertSlot(request.held, request.runtime)) return false;
    // Looks the window up afresh. Several windows may share the title and plug-in id; it is enough
    // that the held one is still among them.
    auto listed = E::findPluginWindowByName(request.held.windowTitle, request.held.pluginID, request.runtime);
    if (!listed || std::find(listed->begin(), listed->end(), window) == listed->end()) return false;
    if (!inputs.controlsViewRowLabel) return false;
    // A matching label is not sufficient: the row's control must be a checkbox and compare equal
    // to the element about to be pressed.
    auto row = ControlsViewBooleanParameterWriter::uniqueRowCheckbox(*inputs.controlsViewRowLabel, window,
                                                                     request.runtime.ax);
    if (!row || row->kind != ControlsViewBooleanParameterWriter::RowControl::Kind::checkBox || !row->checkBox ||
        !(*row->checkBox == checkbox))
        return false;
    auto state = E::readCheckboxState(checkbox, request.runtime.ax);
    // The read may fail outright or succeed without a state, and neither counts as proof of
    // `expected`.
    if (!state || !state->has_value() || **state != expected) return false;
    // Asked once more because the accessibility reads above take time, in which the permission can
    // end.
    return operationMayContinueWriting();
}

// The callbacks built here capture the arguments by reference, so a route must use them before it
// returns and must not keep a copy of the call for later.
CoreAnswer runVerifiedParameterAccess(const AXElement& window, const PluginWindowAcquisition& request,
                                      VerifiedRequestCells& cells, const AccessCoreInputs& inputs,
                                      const VerifiedParameterRoutes& routes) {
    using Kind = VerifiedParameterAccess::Kind;
    AccessRouteCall call{window, request, cells, inputs, {}, {}, {}, {}};
    call.closeVerified = [&request, &cells](json payload) {
        return closeAcquiredEditor(std::move(payload), request.access, cells, request.held, request.trackIndex,
                                   request.runtime);
    };
    call.closeUnconfirmed = [&request, &cells](json payload) {
        // Both in-place tails collect their evidence as keys of an object, so any other JSON value
        // is replaced by an empty one first.
        if (!payload.is_object()) payload = json::object();
        closeInPlace(payload, request, cells);
        return HonestContract::encodeUnverifiedV2(HonestContract::UnverifiedReason::Case::readbackUnavailable, payload);
    };
    call.closeInPlace = [&request, &cells](json& payload) { closeInPlace(payload, request, cells); };
    call.prePressProof = [&request, &inputs, &window](const AXElement& checkbox, bool expected) {
        return recheckAcquiredEditorHeader(checkbox, expected, request, inputs, window);
    };

    switch (chooseAccessRoute(request.access.kind, inputs)) {
    case AccessRouteKind::typedControlsViewRead:
        return runAccessRoute(routes.typedControlsViewRead, call);
    case AccessRouteKind::channelEQState: {
        json payload = routes.channelEQState ? routes.channelEQState(window, request)
                                             : defaultChannelEQState(window, request);
        // Setting a key on a JSON array, string or number throws, so whatever else the reader
        // returned is dropped before the four keys below are written.
        if (!payload.is_object()) payload = json::object();
        payload["operation"] = request.operationName;
        payload["target_identity"] = request.targetIdentity;
        payload["verify_source"] = "ax_plugin_window";
        payload["write_attempted"] = false;
        // Closing comes before the verdict, so `complete` is judged on the payload as the closing
        // steps left it, and their evidence is in the answer either way.
        closeInPlace(payload, request, cells);
        const auto complete = payload.find("complete");
        // The type test guards get<bool>, which throws on other types. A missing `complete`, or
        // one holding 1 or "true", gives the unverified answer, still with the flag false because
        // the read itself is not a refusal.
        if (complete != payload.end() && complete->is_boolean() && complete->get<bool>())
            return {HonestContract::encodeVerifiedV2(payload), false};
        return {HonestContract::encodeUnverifiedV2(HonestContract::UnverifiedReason::Case::readbackUnavailable, payload),
                false};
    }
    case AccessRouteKind::controlsViewCheckbox: {
        // Slot and header are proven for checkbox reads as well as writes, and a failure returns
        // before the route has touched the control.
        if (!recheckTargetInsertSlot(request.held, request.runtime))
            return coreWindowRefusal(request, "the target plugin slot identity was not stable immediately before "
                                              "Controls-view checkbox actuation");
        if (auto refusal = recheckControlsViewHeader(request.held, window, request.operationName,
                                                     request.targetIdentity, request.runtime))
            return {*refusal, true};
        return runAccessRoute(request.access.kind == Kind::write ? routes.checkboxWrite : routes.booleanControlsViewRead,
                              call);
    }
    // Leaves the switch so that the slider dispatch below is also the function's final return.
    case AccessRouteKind::slider:
        break;
    }
    return runAccessRoute(request.access.kind == Kind::write ? routes.sliderWrite : routes.sliderRead, call);
}

} // namespace corvane::VerifiedPluginChecks
