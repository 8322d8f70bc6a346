#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"

namespace corvane::CommandTraces {

/// Opens the trace of a mutating command of the tool while tracing is on; nothing otherwise.
std::optional<TraceID> start(ToolID tool, const std::string& command);
/// Records the outcome the result reports, completes the trace and, unless `stampTraceID` is false,
/// writes "trace_id" into a result that is not a failure.
ToolResult finish(ToolResult result, const std::optional<TraceID>& id, bool stampTraceID = true);
/// The State C answer to a command the tool's switch does not know.
ToolResult unknownCommand(ToolID tool, const std::string& word, const std::string& command);

} // namespace corvane::CommandTraces
