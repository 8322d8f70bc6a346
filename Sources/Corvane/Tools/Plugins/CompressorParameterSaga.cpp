/*
 * Runs verified plugin commands on behalf of a saga and reads a compressor parameter's value as
 * evidence before a step. The readBeforeState function resolves the step's target, sends the read
 * through invokeVerifiedPluginTool and accepts the answer only if its identity, unit and project
 * all agree. The nested call races a deadline and may outlive its caller, so it carries copies of
 * the caller's trace, lease and expectations and binds them again where it runs. A shared flag
 * tells the caller whether that work has ended, and an unfinished one closes the lease.
 */
#include "Corvane/Tools/Plugins/CompressorParameterSaga.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Core/Verified/PluginSagaExpectedBefore.hpp"
#include "Corvane/Core/Verified/VerifiedOpGate.hpp"
#include "Corvane/Sagas/Engine/SagaAbandonFlag.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane::CompressorParameterSaga {

using nlohmann::json;

namespace {

// The one parameter read as a boolean; readBeforeState expects a number for every other.
const char* const compressorSagaLimiter = "limiter_on";

// Gives nullopt both for a missing key and for a value that is not text, so callers need a single
// test.
std::optional<std::string> compressorSagaText(const SagaParams& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || !it->second.is_string()) return std::nullopt;
    return it->second.get<std::string>();
}

MonotonicInstant compressorSagaSecondsAfter(MonotonicInstant from, double seconds) {
    return from + std::chrono::duration_cast<MonotonicInstant::duration>(std::chrono::duration<double>(seconds));
}

// Reports that no write was attempted, so it fits only paths on which the operation has not been
// started.
ToolResult compressorSagaCancelledResult() {
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::cancelled, std::nullopt,
                                                        std::nullopt, json{{"write_attempted", false}}),
                          true);
}

// Ends one nested call's work exactly once: the lease's worker goes first, then the flag tells the
// caller that the work is over. A work the race dropped without running ends when it is destroyed.
class CompressorSagaWorkEnd {
  public:
    CompressorSagaWorkEnd(std::shared_ptr<VerifiedPluginSagaLease> lease, std::shared_ptr<SagaAbandonFlag> flag)
        : lease_(std::move(lease)), flag_(std::move(flag)) {}
    // Covers work that is destroyed without running; after a normal run finish has already been
    // called and this does nothing.
    ~CompressorSagaWorkEnd() { finish(); }
    CompressorSagaWorkEnd(const CompressorSagaWorkEnd&) = delete;
    CompressorSagaWorkEnd& operator=(const CompressorSagaWorkEnd&) = delete;

    // May be called from the scope guard, the destructor and the early exit of the caller,
    // possibly on different threads, so call_once lets the worker be ended a single time.
    void finish() {
        std::call_once(once_, [this] {
            if (lease_) lease_->endWorker();
            flag_->set();
        });
    }

  private:
    std::shared_ptr<VerifiedPluginSagaLease> lease_;
    std::shared_ptr<SagaAbandonFlag> flag_;
    std::once_flag once_;
};

// Finishes the work when the body leaves, on every way out.
struct CompressorSagaWorkScope {
    // Shares ownership, so the end object stays alive until the guard has finished it.
    std::shared_ptr<CompressorSagaWorkEnd> end;
    ~CompressorSagaWorkScope() { end->finish(); }
};

} // namespace

std::optional<BoundInsert> resolveTargetBinding(const SagaStep& step, const TargetRegistry& registry) {
    return resolveSagaInsertBinding(step, registry, pluginID);
}

// With a saga trace, that trace decides. Without one, only the two reading commands named here are
// let through.
bool nestedCallOwnsGate(const std::shared_ptr<OperationTraceContext>& sagaTrace, std::string_view command) {
    if (sagaTrace) return sagaTrace->ownsGate();
    return command == "get_param_verified" || command == "get_channel_eq_state_verified";
}

// Any one source is enough to cancel: the task, the saga's trace or the race's trace. A missing
// trace counts as not cancelled, and without a supplied task test the current task is asked.
bool nestedCallCancellationRequested(const std::shared_ptr<OperationTraceContext>& sagaTrace,
                                     const std::shared_ptr<OperationTraceContext>& raceTrace,
                                     const std::function<bool()>& isTaskCancelled) {
    bool taskCancelled = isTaskCancelled ? isTaskCancelled() : SessionPopulationObservation::isCurrentTaskCancelled();
    return taskCancelled || (sagaTrace && sagaTrace->cancellationRequested()) ||
           (raceTrace && raceTrace->cancellationRequested());
}

ToolResult invokeVerifiedPluginTool(const std::string& command, const std::function<ToolResult()>& operation,
                                    const NestedCallServices& services) {
    // These four are picked up on the caller's side because the work may run in another context;
    // they are bound again just before the operation.
    auto trace = OperationTraceContext::current();
    auto lease = VerifiedPluginSagaLease::current();
    auto expected = PluginSagaExpectedBefore::current();
    auto hook = OperationTraceWriteBoundaryArm::writeBoundaryObserver();

    // An admitted worker must be ended exactly once. From here the end object takes care of that
    // on every path, while a refused one has nothing to end.
    if (lease && !lease->admitWorker()) return compressorSagaCancelledResult();
    auto flag = std::make_shared<SagaAbandonFlag>();
    auto end = std::make_shared<CompressorSagaWorkEnd>(lease, flag);
    if (!services.runWithDeadline || !services.now) {
        // Without the server's race nothing may run unbounded.
        end->finish();
        return compressorSagaCancelledResult();
    }

    const auto now = services.now();
    // The cap limits the call even when the saga has no deadline. If both exist the earlier one
    // wins, so a saga with 2 seconds left gives the call no more than that, whatever the cap.
    const auto cap = compressorSagaSecondsAfter(now, nestedCallSeconds);
    auto deadline = trace && trace->deadline() ? *trace->deadline() : cap;
    deadline = std::min(deadline, cap);

    // Captures by value throughout, since the work may go on after this function has returned.
    auto work = [command, operation, trace, lease, expected, hook, end, deadline, clock = services.now,
                 taskCancelled = services.isTaskCancelled]() -> ToolResult {
        // Declared first so that it is destroyed last: the bindings below are undone before the
        // lease's worker is ended and the flag is set.
        CompressorSagaWorkScope scope{end};
        auto raceTrace = OperationTraceContext::current();
        OperationTraceContext::Fields fields;
        if (trace) {
            fields.parentTraceID = trace->currentTraceID();
            fields.mutationGateAcquired = trace->mutationGateAcquired();
        }
        fields.ownsGate = [trace, command] { return nestedCallOwnsGate(trace, command); };
        fields.deadline = deadline;
        fields.clock = clock;
        fields.cancellationRequested = [trace, raceTrace, taskCancelled] {
            return nestedCallCancellationRequested(trace, raceTrace, taskCancelled);
        };
        // The child uses an existing write latch, the race's if there is one and otherwise the
        // saga's, so that it does not keep a separate record of writes.
        auto child = OperationTraceContext::make(
            std::move(fields), raceTrace ? raceTrace->writeLatch() : (trace ? trace->writeLatch() : nullptr));
        // Checked again here because time may have passed before the work began. A deadline equal
        // to the present moment already counts as missed.
        if (!nestedCallOwnsGate(trace, command) || child->cancellationRequested() || !(deadline > clock()))
            return compressorSagaCancelledResult();
        VerifiedPluginSagaLease::Binding leaseScope(lease);
        PluginSagaExpectedBefore::Binding expectedScope(expected);
        OperationTraceWriteBoundaryArm::ObserverBinding hookScope(hook);
        OperationTraceContext::Binding traceScope(child);
        return operation();
    };

    NestedCall call{"logic_plugins", command, nestedCallSeconds, deadline, true};
    // Drops the caller's share so that the work holds the only one. If the race discards the work
    // unrun, its destruction then sets the flag; with a share kept here the flag would stay unset
    // and the lease would be closed for no reason.
    end.reset();
    auto result = services.runWithDeadline(call, std::move(work));
    // A work still running after the race answered was abandoned at its deadline: the saga may not go on,
    // and the gate is given back when that work ends.
    if (!flag->isSet() && lease) lease->close();
    return result;
}

// Any doubt gives nullopt, whether in the target, the answer or the project, so a returned state
// has passed every check below. The sample time comes from the caller and is not taken at the
// moment of the read.
std::optional<ObservedState> readBeforeState(const SagaStep& step, ChannelRouter& router,
                                             const PluginsDispatcher::Runtime& tool, WallClockInstant sampledAt,
                                             const NestedCallServices& services) {
    if (!tool.registry) return std::nullopt;
    auto& registry = *tool.registry;
    auto bound = resolveTargetBinding(step, registry);
    if (!bound) return std::nullopt;
    auto parameter = compressorSagaText(step.params, "param");
    auto unit = compressorSagaText(step.params, "unit");
    if (!parameter || !unit) return std::nullopt;
    const std::string reference = bound->binding.reference.rawValue;

    const json request{{"target_ref", reference}, {"param", *parameter}, {"unit", *unit}};
    // The operation may outlive this call when its deadline passes, so it holds its own copies of the
    // request and the tool's services (the router is the server's, which outlives every call).
    auto operation = [&router, tool, request] {
        return PluginsDispatcher::runVerifiedCommand("get_param_verified", request, router, tool);
    };
    auto result = invokeVerifiedPluginTool("get_param_verified", operation, services);

    auto document = parseJSONObject(result.text);
    if (!document) return std::nullopt;
    const auto& answer = *document;
    auto textIs = [&](const char* key, const std::string& expected) {
        auto it = answer.find(key);
        return it != answer.end() && it->is_string() && it->get<std::string>() == expected;
    };
    // The answer must be in state A and repeat the requested unit and parameter, so a value in
    // another unit is not mistaken for this one.
    if (!textIs("state", "A") || !textIs("raw_unit", *unit) || !textIs("param", *parameter)) return std::nullopt;
    auto identity = answer.find("target_identity");
    if (identity == answer.end() || !identity->is_object()) return std::nullopt;
    auto integerIs = [&](const char* key, std::int64_t expected) {
        auto it = identity->find(key);
        return it != identity->end() && it->is_number_integer() && it->get<std::int64_t>() == expected;
    };
    auto plugin = identity->find("plugin_id");
    // Track, insert slot and plugin must all match the binding, or the value could belong to
    // another plugin.
    if (!integerIs("track_index", bound->binding.descriptor.trackIndex) ||
        !integerIs("insert", *bound->binding.pluginInsertIndex) || plugin == identity->end() ||
        !plugin->is_string() || plugin->get<std::string>() != pluginID)
        return std::nullopt;
    // A flag that is absent or false is accepted; only an explicit true rejects the reading.
    for (const char* flag : {"editor_cleanup_unobserved", "plugin_view_left_changed"})
        if (auto it = answer.find(flag); it != answer.end() && it->is_boolean() && it->get<bool>()) return std::nullopt;

    // The project must be the one the step was bound in on both sides of the read.
    if (!registry.resolveBinding(reference)) return std::nullopt;
    if (registry.currentProjectDescriptor() != std::optional<TargetDescriptor>(bound->project)) return std::nullopt;

    auto raw = answer.find("observed_raw");
    if (raw == answer.end()) return std::nullopt;
    json value;
    if (*parameter == compressorSagaLimiter) {
        if (!raw->is_boolean()) return std::nullopt;
        value = raw->get<bool>();
    } else {
        // Integers count as numbers, so 40 is stored as 40.0. The range includes both ends: 0 and
        // 100 pass, 100.5 does not.
        if (!raw->is_number()) return std::nullopt;
        double number = raw->get<double>();
        if (!std::isfinite(number) || number < 0 || number > 100) return std::nullopt;
        value = number;
    }

    // The locator is taken from this record at the end, so its fields must be filled in first.
    SagaReadEvidence read;
    read.readSource = SagaReadSource::axPluginParameter;
    read.provenance = SagaProvenance::liveIndependent;
    read.trackIndex = bound->binding.descriptor.trackIndex;
    read.field = *parameter;
    read.observed = value;
    read.sampledAt = formatRecordDate(sampledAt);
    return ObservedState{value, read.locator(), read};
}

} // namespace corvane::CompressorParameterSaga
