#pragma once

// The core of the verified parameter operations, run once the acquisition holds exactly one editor
// window of the requested insert: it picks the route (a typed Controls-view read, the Channel EQ
// state, a Controls-view checkbox, or a slider), proves the held target where the route needs it,
// and ends in one of three ways: a refusal before any closing step (the acquisition cleans up), a
// verified result through the closing tail (view restored, opened editor closed with proof), or, for
// the Controls-view and Channel EQ reads, a not-confirmed result after the same closing steps.

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Plugins/VerifiedOperationDriver.hpp"

namespace corvane::VerifiedPluginChecks {

// Everything one route is handed: the window, the acquisition's request with its held target, the
// request's cells, the driver's inputs, and the two closing tails over an evidence payload.
struct AccessRouteCall {
    const AXElement& window;
    const PluginWindowAcquisition& request;
    VerifiedRequestCells& cells;
    const AccessCoreInputs& inputs;
    // Tail A: restore the view, close what was opened, answer State A.
    std::function<std::string(nlohmann::json payload)> closeVerified;
    // Tail B: the same closing steps, answering State B "readback_unavailable".
    std::function<std::string(nlohmann::json payload)> closeUnconfirmed;
    // Tail B's closing steps alone, on a payload the route then answers itself.
    std::function<void(nlohmann::json& payload)> closeInPlace;
    // The checkbox pre-press proof, for the checkbox writer.
    std::function<bool(const AXElement& checkbox, bool expected)> prePressProof;
};

using AccessRoute = std::function<std::pair<std::string, bool>(const AccessRouteCall&)>;

// The parameter routes: reads and writes of one value. Absent routes refuse.
struct VerifiedParameterRoutes {
    AccessRoute typedControlsViewRead;
    AccessRoute booleanControlsViewRead;
    AccessRoute checkboxWrite;
    AccessRoute sliderRead;
    AccessRoute sliderWrite;
    // The Channel EQ's eight bands in the held window; absent: the Controls-view reader under the
    // access's context test.
    std::function<nlohmann::json(const AXElement& window, const PluginWindowAcquisition& request)> channelEQState;
};

enum class AccessRouteKind { typedControlsViewRead, channelEQState, controlsViewCheckbox, slider };
// The routing rules in order, the first that applies winning.
AccessRouteKind chooseAccessRoute(VerifiedParameterAccess::Kind access, const AccessCoreInputs& inputs);

std::pair<std::string, bool> runVerifiedParameterAccess(const AXElement& window, const PluginWindowAcquisition& request,
                                                        VerifiedRequestCells& cells, const AccessCoreInputs& inputs,
                                                        const VerifiedParameterRoutes& routes);

// The pre-press proof of a Controls-view checkbox: the saga's approved before-state (when one is
// bound), the request may still write, the target slot, the window, and the row's one checkbox still
// `checkbox` in the `expected` state.
bool recheckAcquiredEditorHeader(const AXElement& checkbox, bool expected, const PluginWindowAcquisition& request,
                                 const AccessCoreInputs& inputs, const AXElement& window);

} // namespace corvane::VerifiedPluginChecks
