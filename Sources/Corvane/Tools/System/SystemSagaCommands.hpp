#pragma once

// The logic_system saga reads and the cancellation request: "saga_preflight" validates a plan, reads
// every step's before-state and answers its plan hash, writing nothing; "saga_status" reads the session
// journal for one idempotency key; "saga_cancel" asks a running saga to stop, or tells how a finished
// one ended. The journal lives in memory only.

#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace corvane {
class ChannelRouter;
}

namespace corvane::CompressorParameterSaga {
struct NestedCallServices;
}

namespace corvane::SystemDispatcher {

struct Dependencies;

/// The replay issue of a plan's key: none, or {"code": ...} (with "terminal_kind" for an evicted body).
std::optional<nlohmann::json> replayIssue(SagaJournal::ReplayLookup lookup);
/// The "record" of a status answer.
nlohmann::json statusRecord(const SagaJournal::KeyStatus& status);

ToolResult sagaPreflight(const Dependencies& dependencies);
ToolResult sagaStatus(const nlohmann::json& params, SagaJournal& journal);
ToolResult sagaCancel(const nlohmann::json& params, SagaJournal& journal);
/// Admits a plan (adapters, confirmed hash, journal claim, mutation gate), races its run against the
/// lifecycle deadline and answers; every answer ends `trace`. The gate stays held only when the
/// deadline abandoned the run.
ToolResult sagaExecute(const Dependencies& dependencies, const std::optional<TraceID>& trace);

/// The handler's services as the saga executor's routes take them.
HandlerDependencies sagaHandlerView(const Dependencies& dependencies);

/// Every saga the system tool builds asks this whether the Accessibility route is there.
bool accessibilityRouteAvailable(ChannelRouter* router);

} // namespace corvane::SystemDispatcher
