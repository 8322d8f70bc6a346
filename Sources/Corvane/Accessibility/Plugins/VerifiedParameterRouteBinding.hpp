#pragma once

// The access core's parameter routes bound to the value steps that work in the acquired editor: the
// typed and Boolean Controls-view reads, the slider read, the slider write (one AXValue or the
// increment walk, with its rollback) and the Controls-view checkbox write. Every route is set, so a
// parameter the catalogue can reach is never answered "no access in this build".

#include "Corvane/Accessibility/Plugins/VerifiedParameterAccessCore.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedValueRoute.hpp"

namespace corvane::VerifiedPluginChecks {

// What the value steps hold, taken from one route call: the held target, the window, the names the
// payloads carry and the request's project path.
ParameterRoute parameterRouteOf(const AccessRouteCall& call);

VerifiedParameterRoutes liveVerifiedParameterRoutes();

} // namespace corvane::VerifiedPluginChecks
