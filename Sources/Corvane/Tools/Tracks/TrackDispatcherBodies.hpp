#pragma once

// The command bodies of the `logic_tracks` switch. Each answers one tool result and never throws;
// a body that writes opens its command trace (where the switch has not), runs its first routed write
// inside the write-boundary arm and closes the trace with its final answer.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Tools/Tracks/TrackDispatcher.hpp"

namespace corvane::TrackDispatcher::Bodies {

/// Asks the dialog probe of the tool form; the internal form never refuses.
bool dialogShown(const Dependencies& d);
ToolResult dialogRefusal(const Dependencies& d, const std::string& operation);

ToolResult selectByReference(const std::string& command, const Dependencies& d,
                             const TargetRefResolver::Outcome& outcome);
ToolResult selectByIndex(const std::string& command, const Dependencies& d, std::int64_t index, TraceIDOpt trace);
ToolResult selectByName(const std::string& command, const Dependencies& d, const std::string& name);
ToolResult create(const std::string& command, const Dependencies& d, TraceIDOpt trace);
ToolResult deleteOrDuplicate(const std::string& command, const nlohmann::json& params, const Dependencies& d,
                             const TargetRefResolver::Outcome& outcome);
ToolResult toggle(const std::string& command, const std::string& operation, const nlohmann::json& params,
                  const Dependencies& d);
ToolResult armOnly(const std::string& command, const nlohmann::json& params, const Dependencies& d,
                   const TargetRefResolver::Outcome& outcome);
ToolResult recordSequence(const std::string& command, const nlohmann::json& params, const Dependencies& d,
                          TraceIDOpt trace);
ToolResult rename(const std::string& command, const nlohmann::json& params, const Dependencies& d,
                  const TargetRefResolver::Outcome& outcome);
ToolResult sortVerified(const std::string& command, const nlohmann::json& params, const Dependencies& d,
                        TrackSortCriterion criterion, const std::vector<std::string>& requestedOrder,
                        const ExpectedOrderResolution& resolution);
ToolResult setAutomation(const std::string& command, const nlohmann::json& params, const Dependencies& d,
                         const TargetRefResolver::Outcome& outcome);
ToolResult setInstrument(const std::string& command, const nlohmann::json& params, const Dependencies& d,
                         const TargetRefResolver::Outcome& outcome);

} // namespace corvane::TrackDispatcher::Bodies
