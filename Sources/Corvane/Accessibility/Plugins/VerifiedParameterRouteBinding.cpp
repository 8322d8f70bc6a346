/*
 * Connects the access core's route slots to the functions that read or write a parameter. Each
 * adapter unpacks one AccessRouteCall into a ParameterRoute, the inputs its function needs and the
 * closing callbacks, then returns that function's result unchanged. The adapters do not check that
 * the inputs fit the route, so the core has to pick the route first. The typed read alone also
 * reports back through the call's shared cells.
 */
#include "Corvane/Accessibility/Plugins/VerifiedParameterRouteBinding.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/ControlsViewCheckboxWrite.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterReads.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterWrite.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

using nlohmann::json;

namespace {

using RouteBindingAnswer = TextResult;

// The Boolean and slider reads use only the verified tail; the typed read also uses the in-place
// one, when its value could not be confirmed.
ClosingTails routeBindingTails(const AccessRouteCall& call) {
    return ClosingTails{call.closeVerified, call.closeInPlace};
}

RouteBindingAnswer routeBindingTypedRead(const AccessRouteCall& call) {
    // The core routes here only with both a kind and a row label.
    bool contextEnded = false;
    // The reader only ever raises the flag, so it has to start as false; the shared cell is
    // likewise set but never cleared here.
    auto result = readTypedControlsViewParameter(
        parameterRouteOf(call), *call.inputs.controlsViewKind, *call.inputs.controlsViewRowLabel,
        call.request.access.contextIsCurrent, call.inputs.values.readUnit, contextEnded,
        routeBindingTails(call));
    // The completion turns an ended context into its own failure, whatever the route answered.
    if (contextEnded)
        call.cells.contextEnded = true;
    return result;
}

// Needs a row label, which is dereferenced untested, but no kind. An ended context shows only in
// the refusal text, since this route has no flag to raise.
RouteBindingAnswer routeBindingBooleanRead(const AccessRouteCall& call) {
    return readControlsViewBooleanParameter(parameterRouteOf(call), *call.inputs.controlsViewRowLabel,
                                            call.request.access.contextIsCurrent, call.inputs.values.readUnit,
                                            routeBindingTails(call));
}

RouteBindingAnswer routeBindingSliderRead(const AccessRouteCall& call) {
    return readSliderParameter(parameterRouteOf(call), call.inputs.sliderDescription,
                               call.request.access.contextIsCurrent, call.inputs.values.readUnit,
                               routeBindingTails(call));
}

RouteBindingAnswer routeBindingSliderWrite(const AccessRouteCall& call) {
    const auto& inputs = call.inputs;
    SliderWriteRequest request;
    // What to write, its units and its budget come from the resolved values; how to find and drive
    // the control comes from the inputs themselves.
    request.requested = inputs.values.requested;
    request.walkTarget = inputs.values.walkTarget;
    request.displayUnit = inputs.values.displayUnit;
    request.budget = inputs.values.budget;
    request.sliderDescription = inputs.sliderDescription;
    request.writeMethod = inputs.writeMethod;
    request.tolerance = inputs.tolerance;
    return writeSliderParameter(parameterRouteOf(call), request, routeBindingTails(call));
}

RouteBindingAnswer routeBindingCheckboxWrite(const AccessRouteCall& call) {
    auto encodeFailure = [](HonestContract::FailureError error, const json& payload) {
        return HonestContract::encodeFailureV2(error, payload);
    };
    // Takes loose arguments in place of a ParameterRoute: only the AX part of the runtime, the
    // failure encoder above and the proof to run before the press.
    return writeControlsViewCheckbox(call.request.operationName, call.request.targetIdentity,
                                     call.inputs.paramKey, *call.inputs.controlsViewRowLabel,
                                     call.inputs.values.requested, call.window, call.request.runtime.ax,
                                     call.closeVerified, encodeFailure, call.prePressProof);
}

} // namespace

// Builds a new route for each call. The window comes from the call, while the held target, runtime
// and identity come from its request.
ParameterRoute parameterRouteOf(const AccessRouteCall& call) {
    ParameterRoute route;
    route.held = call.request.held;
    route.window = call.window;
    route.runtime = call.request.runtime;
    route.operation = call.request.operationName;
    route.targetIdentity = call.request.targetIdentity;
    route.param = call.inputs.paramKey;
    route.trackIndex = call.request.trackIndex;
    // The path is optional: without that parameter the route's field keeps its default, and find()
    // avoids adding an entry or throwing.
    if (auto path = call.inputs.params.find("project_expected_path"); path != call.inputs.params.end())
        route.projectExpectedPath = path->second;
    return route;
}

// The slots hold plain functions without captured state, so one table can serve many calls, each
// bringing its own data.
VerifiedParameterRoutes liveVerifiedParameterRoutes() {
    VerifiedParameterRoutes routes;
    routes.typedControlsViewRead = routeBindingTypedRead;
    routes.booleanControlsViewRead = routeBindingBooleanRead;
    routes.checkboxWrite = routeBindingCheckboxWrite;
    routes.sliderRead = routeBindingSliderRead;
    routes.sliderWrite = routeBindingSliderWrite;
    // The Channel EQ state stays the core's own reader under the access's context test.
    return routes;
}

} // namespace corvane::VerifiedPluginChecks
