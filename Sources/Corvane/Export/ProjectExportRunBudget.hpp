#pragma once

// What an export run may still do for the request it runs for. A run is one long tool call: once the
// call was cancelled, answered at its deadline or lost the mutation gate, its caller has been told it
// was abandoned and may already drive Logic Pro again, so the run opens, bounces and exports nothing
// more. And it starts nothing that could outlast the deadline: the time a step may take is bounded so
// that its outcome still reaches the caller in the run document.

#include <optional>
#include <string>

namespace corvane::ProjectExportExecutor {

/// The longest one bounce helper run may take, well inside the long deadline class (300 s): a helper
/// that hangs ends as "bounce_helper_timed_out" in the run document, with a minute left for the open
/// and read-back before it and the analysis and answer after it.
inline constexpr double helperTimeLimitSeconds = 240;
/// What a run keeps of its call's time for the steps after the one it starts (the analysis of the file,
/// the front document's read-back, the answer): no step starts with less than this left.
inline constexpr double deadlineReserveSeconds = 30;

/// The error of every record a run ends with when it must not take its next step: the request was
/// cancelled, passed its deadline or no longer holds the mutation gate, or what is left of its deadline
/// is within the reserve. Nothing while the run may go on, and always nothing outside a request.
std::optional<std::string> runStopReason();

/// The time limit of the next helper run: the fixed limit, or less when the call's deadline is nearer
/// than the fixed limit and the reserve together.
double helperTimeLimit();

}  // namespace corvane::ProjectExportExecutor
