#pragma once

// The export commands of the project tool: `export_plan` answers a dry plan and writes nothing;
// `export_run` and `export_resume` hand a confirmed plan to the export executor and reset the project
// state after a run that opened a project.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Export/ProjectExportPlan.hpp"

namespace corvane {
class StateCache;
}

namespace corvane::ProjectDispatcher {

struct Services;

/// Whether the single project of a stem request was scanned freshly and coherently enough: one visit
/// to the cache, the checks on the copy, each fetch at most 10 s before `now`.
StemPlanningReadiness stemPlanningReadiness(const nlohmann::json& params, StateCache& cache, Date now);
/// The plan's texts read under their aliases.
ProjectExportPlanTexts exportPlanTexts(const nlohmann::json& params);

ToolResult exportPlan(const nlohmann::json& params, const Services& services);
/// `export_run` and `export_resume` (the resume flag is the command's).
ToolResult exportRun(const std::string& command, const nlohmann::json& params, const Services& services,
                     const std::optional<TraceID>& trace);

}  // namespace corvane::ProjectDispatcher
