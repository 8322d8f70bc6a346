#include "Corvane/Server/ToolCallDeadlines.hpp"

#include "Corvane/Core/DeadlineRace.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Tools/Plugins/CompressorParameterSaga.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <future>

namespace corvane {

using json = nlohmann::json;
using HonestContract::FailureError;

DeadlineRuntime DeadlineRuntime::onPool(const std::shared_ptr<WorkerPool>& pool) {
    std::weak_ptr<WorkerPool> weak = pool;
    DeadlineRuntime runtime;
    runtime.now = [] { return std::chrono::steady_clock::now(); };
    runtime.schedule = [weak](MonotonicInstant due, std::function<void()> fire) -> std::function<void()> {
        if (auto workers = weak.lock())
            return workers->schedule(due, std::move(fire));
        return [] {};
    };
    runtime.spawn = [weak](std::function<void()> work, std::string label) {
        auto workers = weak.lock();
        return workers && workers->submit(std::move(work), std::move(label));
    };
    return runtime;
}

namespace ToolCallDeadlines {

namespace {

const std::string recoveryHint =
    "Logic Pro may be busy, occluded, or showing a modal dialog. Dismiss any dialog and retry; check logic_system.health.";

// The audio tool reads files on this machine and never drives Logic Pro: a dialog is not why it ran late.
const std::string audioRecoveryHint =
    "The audio analysis ran past the call's deadline; nothing was written and Logic Pro was not involved. Analyse a "
    "shorter excerpt of the file and retry.";

// Whole seconds as "25s"; a deadline with a fraction (an override in milliseconds) as "1ms" or "1500ms",
// since its truncated seconds ("0s") would misstate it.
std::string deadlineText(double seconds) {
    if (!std::isfinite(seconds) || seconds == std::trunc(seconds) || std::fabs(seconds) >= 9.0e12)
        return std::to_string(static_cast<long long>(std::isfinite(seconds) ? std::trunc(seconds) : 0)) + "s";
    return std::to_string(static_cast<long long>(std::llround(seconds * 1000.0))) + "ms";
}

ToolResult cancelledResult() {
    return makeToolResult(HonestContract::encodeFailure(FailureError::cancelled, std::nullopt,
                                                        json{{"write_attempted", false}, {"navigation_performed", false}}),
                          true);
}

bool isSagaCommand(std::string_view tool, std::string_view command) {
    return tool == "logic_system" && (command == "saga_preflight" || command == "saga_execute" ||
                                      command == "saga_status" || command == "saga_cancel");
}

bool isPopulationRead(std::string_view tool, std::string_view command, const json& params) {
    return tool == "logic_project" && command == "inspect_session" &&
           !(params.is_object() && params.contains("snapshot_id"));
}

// The call's cancellation as the work sees it: the request's (for the navigating reads) or the deadline's.
struct CancellationState {
    std::mutex mutex;
    bool cancelled = false;
    void cancel() {
        std::lock_guard guard(mutex);
        cancelled = true;
    }
    bool isCancelled() {
        std::lock_guard guard(mutex);
        return cancelled;
    }
};

struct TimeoutHandle {
    std::mutex mutex;
    std::function<void()> canceller;
    bool cancelled = false;
    void install(std::function<void()> cancel) {
        {
            std::lock_guard guard(mutex);
            if (!cancelled) {
                canceller = std::move(cancel);
                return;
            }
        }
        cancel();
    }
    void cancel() {
        std::function<void()> item;
        {
            std::lock_guard guard(mutex);
            cancelled = true;
            item.swap(canceller);
        }
        if (item)
            item();
    }
};

} // namespace

std::string operationLabel(std::string_view tool, std::string_view command) {
    if (command.empty())
        return std::string(tool);
    return std::string(tool) + "." + std::string(command);
}

double deadlineSeconds(std::string_view tool, std::string_view command) {
    const auto* spec = OperationRegistry::findSpec(tool, command);
    if (!spec)
        return unspecifiedSeconds;
    switch (spec->deadline) {
    case DeadlineClass::short_: return shortSeconds;
    case DeadlineClass::medium: return mediumSeconds;
    case DeadlineClass::long_: return longSeconds;
    }
    return unspecifiedSeconds;
}

MonotonicInstant saturatingAdd(MonotonicInstant from, double seconds) {
    if (std::isnan(seconds) || seconds <= 0)
        return from;
    using Duration = MonotonicInstant::duration;
    double room = std::chrono::duration<double>(MonotonicInstant::max() - from).count();
    if (seconds >= room)
        return MonotonicInstant::max();
    return from + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

bool isUINavigatingRead(std::string_view tool, std::string_view command, const json& params) {
    if (isPopulationRead(tool, command, params)) return true;
    // The verified routing reads open the strip's pop-ups to read their checkmarks.
    if (tool == "logic_mixer")
        return command == "get_input_bus_verified" || command == "get_send_bypass_verified" ||
               command == "get_output_verified" || command == "get_send_destination_verified";
    if (tool != "logic_plugins") return false;
    // The verified plug-in reads open an editor and switch its views; the inventory moves the interface
    // only when the caller allowed the Mixer to be revealed.
    if (command == "get_param_verified" || command == "get_channel_eq_state_verified" ||
        command == "plan_parameter_changes")
        return true;
    if (command != "get_inventory" || !params.is_object()) return false;
    auto reveal = params.find("reveal_mixer");
    return reveal != params.end() && reveal->is_boolean() && reveal->get<bool>();
}

ToolResult mutationInProgressResult(std::string_view tool, std::string_view command,
                                    const std::optional<std::string>& activeOperation) {
    auto label = operationLabel(tool, command);
    json extra = {{"operation", label},
                  {"active_operation", activeOperation ? json(*activeOperation) : json(nullptr)},
                  {"safe_to_retry", true},
                  {"write_attempted", false}};
    return makeFailureToolResult(FailureError::mutatingOperationInProgress,
                                 label + " refused because a previous mutating Logic operation has not finished yet.",
                                 extra);
}

ToolResult deadlineExceededResult(std::string_view tool, std::string_view command, bool mutating, bool reclaimable,
                                  double seconds, bool navigationFree, std::optional<bool> writeAttempted) {
    auto label = operationLabel(tool, command);
    json extra = {{"operation", label},
                  {"timeout_sec", seconds},
                  {"recovery_hint", tool == "logic_audio" ? audioRecoveryHint : recoveryHint}};
    if (isSagaCommand(tool, command)) {
        extra["journal_scope"] = "session";
        extra["journal_persistence"] = "cleared_on_server_session_end";
        extra["journal_survives_process_restart"] = false;
    }
    if (mutating) {
        extra["safe_to_retry"] = false;
        extra["underlying_operation_stopped"] = false;
        if (reclaimable) {
            extra["mutation_gate"] = "reclaimable_after_grace";
            extra["gate_reclaim_after_sec"] = LogicMutationGate::defaultTimedOutReclaimGrace;
        } else {
            extra["mutation_gate"] = "held_until_saga_unwinds";
        }
    }
    // Whether the call wrote before its deadline stopped it: a call stopped first never will, and one
    // that wrote goes on to finish and prove that write.
    if (writeAttempted)
        extra["write_attempted"] = *writeAttempted;
    if (navigationFree) {
        extra["write_attempted"] = false;
        extra["navigation_performed"] = false;
        extra["safe_to_retry"] = true;
    }
    return makeFailureToolResult(FailureError::operationTimeout,
                                 label + " exceeded the " + deadlineText(seconds) +
                                     " server-side deadline and was abandoned so the stdio loop stays responsive.",
                                 extra);
}

ToolResult abandonedAtShutdownResult(std::string_view tool, std::string_view command, bool writeCommitted) {
    auto label = operationLabel(tool, command);
    json extra = {{"operation", label},
                  {"hint", label + " was still running when the server shut down; its outcome was not read back. "
                                   "Read Logic Pro's state before repeating it."},
                  {"server_shutting_down", true},
                  {"underlying_operation_stopped", false},
                  {"safe_to_retry", false}};
    if (writeCommitted)
        extra["write_attempted"] = true;
    return makeToolResult(HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable,
                                                           extra),
                          true);
}

ToolResult unexpectedFailureResult(std::string_view tool, std::string_view command) {
    auto label = operationLabel(tool, command);
    return makeFailureToolResult(FailureError::internalInconsistency,
                                 label + " failed unexpectedly; the server logged the details.",
                                 json{{"operation", label}, {"safe_to_retry", false}});
}

ToolResult notStartedResult(std::string_view tool, std::string_view command) {
    auto label = operationLabel(tool, command);
    return makeFailureToolResult(FailureError::internalInconsistency,
                                 label + " could not start: the server has no worker free for it. Nothing was sent "
                                         "to Logic Pro.",
                                 json{{"operation", label}, {"safe_to_retry", true}, {"write_attempted", false}});
}

bool startWithDeadline(const DeadlineRuntime& runtime, const Call& call, std::function<ToolResult()> work,
                       std::function<void(ToolResult)> answer) {
    static const json emptyObject = json::object();
    const json& params = call.params ? *call.params : emptyObject;
    double seconds = call.deadlineOverride ? *call.deadlineOverride : deadlineSeconds(call.tool, call.command);
    MonotonicInstant deadline = call.outerDeadline ? *call.outerDeadline : saturatingAdd(runtime.now(), seconds);
    auto label = operationLabel(call.tool, call.command);

    bool navigating = isUINavigatingRead(call.tool, call.command, params);
    bool takesGate;
    if (navigating) {
        if (call.cancellation && call.cancellation->isCancelled()) {
            answer(cancelledResult());
            return true;
        }
        takesGate = true;
    } else {
        const auto* spec = OperationRegistry::findSpec(call.tool, call.command);
        takesGate = spec && spec->mutability == Mutability::mutating;
    }
    // A call that may change Logic Pro is answered even when its request is cancelled.
    bool mayWrite = takesGate && !navigating;
    if (mayWrite && call.cancellation)
        call.cancellation->requireAnswer();

    std::optional<MutationGateLease> lease;
    if (takesGate && call.gate) {
        lease = call.gate->tryAcquire(label, runtime.now(), LogicMutationGate::ReclaimPolicy::automatic);
        if (!lease) {
            answer(mutationInProgressResult(call.tool, call.command, call.gate->activeOperation()));
            return true;
        }
    }

    // The request's cancellation reaches the reads at any time, as their deadline does, and the
    // mutating calls until their first write; the operations that run their own saga take theirs
    // through saga_cancel. The deadline cancels every work. The latch settles which came first, a stop
    // or the first write: a stop before it leaves Logic Pro untouched, so the answer can say nothing
    // was written.
    auto requestCancelled = std::make_shared<CancellationState>();
    // A call started by another call's work (a saga's nested step) writes for that call too.
    auto outer = OperationTraceContext::current();
    auto latch = std::make_shared<RequestWriteLatch>(outer ? outer->writeLatch() : nullptr);
    auto deadlineCancelled = std::make_shared<CancellationState>();
    if (call.cancellation) {
        if (navigating || (!takesGate && !call.externallyManagedMutation))
            call.cancellation->onCancel([requestCancelled, latch] {
                latch->stop();
                requestCancelled->cancel();
            });
        else if (mayWrite && !call.externallyManagedMutation)
            call.cancellation->onCancel([latch] { latch->stop(); });
    }

    auto race = std::make_shared<DeadlineRace>();
    auto timeout = std::make_shared<TimeoutHandle>();

    OperationTraceContext::Fields fields;
    fields.mutationGateAcquired = lease.has_value();
    auto gate = call.gate;
    if (lease) {
        auto epoch = lease->epoch;
        fields.ownsGate = [gate, epoch] { return gate->isHolder(epoch); };
    } else {
        fields.ownsGate = [] { return true; };
    }
    fields.deadline = deadline;
    // The deadline is judged on the clock that set it.
    fields.clock = runtime.now;
    fields.cancellationRequested = [requestCancelled, latch, deadlineCancelled, mayWrite] {
        return requestCancelled->isCancelled() || (mayWrite && latch->isStopped()) || deadlineCancelled->isCancelled();
    };
    auto context = OperationTraceContext::make(std::move(fields), latch);

    auto leaseEpoch = lease ? std::optional<std::uint64_t>(lease->epoch) : std::nullopt;
    auto task = [work = std::move(work), answer, context, race, timeout, gate, leaseEpoch, requestCancelled,
                 latch, mayWrite, externallyManaged = call.externallyManagedMutation, tool = call.tool,
                 command = call.command] {
        // A call whose deadline answered while it still waited for a worker never starts.
        bool runs = !race->isClaimed();
        ToolResult result;
        if (runs && (requestCancelled->isCancelled() || (mayWrite && latch->isStopped()))) {
            result = cancelledResult();
        } else if (runs) {
            OperationTraceContext::Binding scope(context);
            try {
                result = work();
            } catch (const std::exception& error) {
                // A handler never throws; one that did has a fault the log must show, but its text
                // (a library's "stod") tells the client nothing and is not answered.
                Log::error(operationLabel(tool, command) + " failed with an unexpected exception: " + error.what(),
                           Log::Subsystem::server);
                result = unexpectedFailureResult(tool, command);
            }
            // Cancelled before its first write: the walk stopped with Logic Pro untouched (the latch
            // refused every write since), whatever refusal it stopped with.
            if (mayWrite && !externallyManaged && latch->isStopped())
                result = cancelledResult();
        }
        // The gate is free before the answer leaves, so the next request already finds it free.
        if (leaseEpoch)
            gate->release(*leaseEpoch);
        if (runs && race->claim()) {
            timeout->cancel();
            answer(std::move(result));
        }
    };
    auto requestLabel = call.cancellation && !call.cancellation->requestID().empty() ? call.cancellation->requestID()
                                                                                      : label;
    if (!runtime.spawn(std::move(task), requestLabel)) {
        // Nothing ran: the gate goes back at once and the caller answers the overload.
        if (leaseEpoch)
            gate->release(*leaseEpoch);
        return false;
    }

    // A call that may write is answered even when the server ends before its work does.
    if (mayWrite && call.cancellation)
        call.cancellation->onAbandon([race, timeout, latch, answer, tool = call.tool, command = call.command] {
            if (!race->claim())
                return;
            timeout->cancel();
            answer(abandonedAtShutdownResult(tool, command, latch->isCommitted()));
        });

    bool mutating = call.externallyManagedMutation || lease.has_value();
    bool reclaimable = !call.externallyManagedMutation;
    bool navigationFree = false;
    if (isPopulationRead(call.tool, call.command, params)) {
        auto allow = params.is_object() ? params.find("allow_ui_navigation") : params.end();
        navigationFree = !(params.is_object() && allow != params.end() && allow->is_boolean() && allow->get<bool>());
    }
    timeout->install(runtime.schedule(
        deadline, [race, deadlineCancelled, latch, gate, leaseEpoch, now = runtime.now, tool = call.tool,
                   command = call.command, mutating, reclaimable, seconds, navigationFree, answer] {
            if (!race->claim())
                return;
            // Settled before the answer is built: a write not yet made never will be.
            const bool nothingWritten = latch->stop();
            deadlineCancelled->cancel();
            if (leaseEpoch)
                gate->markTimedOut(*leaseEpoch, now(), true);
            // A saga's own steps answer for what it wrote; its outer deadline claims nothing.
            auto written = mutating && reclaimable ? std::optional<bool>(!nothingWritten) : std::nullopt;
            answer(deadlineExceededResult(tool, command, mutating, reclaimable, seconds, navigationFree, written));
        }));
    return true;
}

ToolResult runWithDeadline(const DeadlineRuntime& runtime, const Call& call, std::function<ToolResult()> work) {
    auto answered = std::make_shared<std::promise<ToolResult>>();
    auto answer = answered->get_future();
    if (!startWithDeadline(runtime, call, std::move(work),
                           [answered](ToolResult result) { answered->set_value(std::move(result)); }))
        return notStartedResult(call.tool, call.command);
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return notStartedResult(call.tool, call.command); // the queued work was dropped unrun
    }
}

CompressorParameterSaga::NestedCallServices nestedPluginCallServices(const DeadlineRuntime& runtime) {
    CompressorParameterSaga::NestedCallServices services;
    services.now = runtime.now;
    services.runWithDeadline = [runtime](const CompressorParameterSaga::NestedCall& nested,
                                         std::function<ToolResult()> work) {
        Call call;
        call.tool = nested.tool;
        call.command = nested.command;
        call.deadlineOverride = nested.deadlineOverrideSeconds;
        call.outerDeadline = nested.outerDeadline;
        call.externallyManagedMutation = nested.externallyManagedMutation;
        return runWithDeadline(runtime, call, std::move(work));
    };
    return services;
}

} // namespace ToolCallDeadlines
} // namespace corvane
