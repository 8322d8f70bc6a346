#pragma once

// The logic_system saga reads and the cancellation request: "saga_preflight" validates a plan, reads
// every step's before-state and answers its plan hash, writing nothing; "saga_status" reads the session
// journal for one idempotency key; "saga_cancel" asks a running saga to stop, or tells how a finished
// one ended. The journal lives in memory only.

#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Sagas/SagaJournal.hpp"
#include "Corvane/Sagas/SagaPlan.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace corvane {
class ChannelRouter;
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

/// Every saga the system tool builds asks this whether the Accessibility route is there.
bool accessibilityRouteAvailable(ChannelRouter* router);

} // namespace corvane::SystemDispatcher
