#include "Corvane/Export/ProjectExportRunBudget.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane::ProjectExportExecutor {

namespace {

// Seconds left before the call's deadline on the request's own clock; none outside a request or
// without a deadline.
std::optional<double> runBudgetSecondsLeft(const OperationTraceContext& context) {
    if (!context.deadline()) return std::nullopt;
    return std::chrono::duration<double>(*context.deadline() - context.now()).count();
}

}  // namespace

std::optional<std::string> runStopReason() {
    const auto context = OperationTraceContext::current();
    if (!context) return std::nullopt;
    const std::optional<double> left = runBudgetSecondsLeft(*context);
    // The deadline answers the call and cancels it too: named first, since that is what the caller saw.
    if (left && *left <= 0) return std::string("run_cancelled: the call's deadline passed before this artifact was attempted");
    if (context->cancellationRequested()) {
        return std::string("run_cancelled: the request was cancelled before this artifact was attempted");
    }
    if (context->mutationGateAcquired() && !context->ownsGate()) {
        return std::string("run_cancelled: the call no longer holds the mutation gate; this artifact was not attempted");
    }
    if (left && *left <= deadlineReserveSeconds) {
        return "run_cancelled: " + std::to_string(static_cast<long long>(std::floor(*left))) +
               " s of the call's deadline remained, within the " +
               std::to_string(static_cast<long long>(deadlineReserveSeconds)) +
               " s kept to report the run; this artifact was not attempted";
    }
    return std::nullopt;
}

double helperTimeLimit() {
    const auto context = OperationTraceContext::current();
    const std::optional<double> left = context ? runBudgetSecondsLeft(*context) : std::nullopt;
    if (!left) return helperTimeLimitSeconds;
    return std::clamp(*left - deadlineReserveSeconds, 0.0, helperTimeLimitSeconds);
}

}  // namespace corvane::ProjectExportExecutor
