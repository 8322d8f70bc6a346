#pragma once

// The one rule by which a dispatched tool answer becomes a saga step's result: the honest-contract
// envelope is read strictly, and an answer that cannot be read counts as one that may have written.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Sagas/Engine/StepResult.hpp"

namespace corvane::SagaExecution {

/// State A or B: boundary crossed, "<operation>: verified=true|false|unknown"; State C: the boundary
/// as the answer shows it, "<operation>: error=<code or unknown>"; anything malformed: State C, boundary
/// crossed, "<operation>: error=malformed_hc_response".
StepResult stepResultFromDispatchResponse(const ToolResult& result, OperationID operation);

/// "success" a Boolean, and the claimed state's own members: A verified; B unverified with a reason;
/// C unsuccessful with an error code, never verified, "write_attempted" a Boolean when present.
bool envelopeShapeHolds(const nlohmann::json& object, StepResultState claimed);

/// A Boolean "write_attempted" decides; else no code, or a code other than invalid_params,
/// stale_target_reference and command_not_exposed, counts as crossed.
bool inferWriteBoundaryCrossed(const std::optional<std::string>& errorCode, const nlohmann::json& object);

} // namespace corvane::SagaExecution
