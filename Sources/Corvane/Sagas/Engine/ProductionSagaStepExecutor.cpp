/*
 * Finds the one owner that may read or perform a saga step and turns the outcome into a
 * before-state or a step result. Reading and executing ask the custody adapters first, in the same
 * order, and then go their own ways. An execution binds a trace context, passes the allowlist,
 * builds the tool params, calls a route and reads the tool's answer. Passing the allowlist is not
 * enough: a step whose route is empty or whose case declines it still ends as a State C refusal.
 */
#include "Corvane/Sagas/Engine/ProductionSagaStepExecutor.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/Engine/SagaExecution.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

StepResult stepExecutorRefusal(std::string_view detail) {
    return {StepResultState::stateC, false, std::string(detail)};
}

// The step's own trace context. A standalone live step keeps the saga's gate but neither its deadline
// nor its pending cancellation; every other step derives all four from the saga's context.
std::shared_ptr<OperationTraceContext> stepExecutorContext(bool standalone) {
    // There may be no current context; the fields guarded by this pointer then keep their
    // defaults.
    auto parent = OperationTraceContext::current();
    OperationTraceContext::Fields fields;
    if (parent) {
        fields.parentTraceID = parent->currentTraceID();
        // A parent without a trace ID of its own passes on its parent's, so the step still links
        // to the nearest known trace.
        if (!fields.parentTraceID) fields.parentTraceID = parent->parentTraceID();
        fields.mutationGateAcquired = parent->mutationGateAcquired();
        // The saga's deadline is judged on the saga's clock.
        fields.clock = [parent] { return parent->now(); };
    }
    // The closure holds the parent and asks it at each call, so a later change of gate ownership
    // is seen. Without a parent the gate counts as not owned.
    fields.ownsGate = [parent] { return parent && parent->ownsGate(); };
    if (standalone) {
        fields.cancellationRequested = [] { return false; };
    } else {
        if (parent) fields.deadline = parent->deadline();
        // With no parent, a step that is not standalone reads as cancelled from the start, because
        // there is no saga context to vouch for it.
        fields.cancellationRequested = [parent] { return !parent || parent->cancellationRequested(); };
    }
    return OperationTraceContext::make(std::move(fields), parent ? parent->writeLatch() : nullptr);
}

// An empty ToolResult cannot tell a missing handler from a real answer, so `routed` reports that
// separately and dispatch refuses on it.
ToolResult stepExecutorCall(const ProductionSagaStepExecutor::ToolCommand& route, const std::string& command,
                            const nlohmann::json& params, bool& routed) {
    routed = static_cast<bool>(route);
    return routed ? route(command, params) : ToolResult{};
}

} // namespace

// Serves both the before-state read and the execution allowlist. An operation added here also
// needs a case in dispatch, or it passes the allowlist and is refused afterwards.
const std::set<OperationID>& ProductionSagaStepExecutor::liveReadbackOperations() {
    static const std::set<OperationID> operations{OperationID::tracksRename, OperationID::mixerSetVolume,
                                                  OperationID::mixerSetPan,  OperationID::tracksMute,
                                                  OperationID::tracksSolo,   OperationID::tracksArm};
    return operations;
}

// True implies that the repair pointer is set; callers dereference it on that basis without a
// check of their own.
bool ProductionSagaStepExecutor::admittedByRepair(const SagaStep& step) const {
    return approvedSessionRepair && approvedSessionRepair->admitsStep(step);
}

// The first adapter that handles the step gives the final answer, even an empty one; no later
// owner is tried.
std::optional<ObservedState> ProductionSagaStepExecutor::captureBeforeState(const SagaStep& step) {
    for (const auto* adapter : {&inputBus, &sendLevel, &sendMode, &sendRemoval})
        if (*adapter && (*adapter)->handlesStep(step)) return (*adapter)->captureBeforeState(step);
    // The plug-in reads do not look at the confirmed-plan flags, which gate execution only, so a
    // before-state can be read for a plan not yet confirmed.
    if (step.operationID == OperationID::pluginsSetEQBandVerified) {
        const Date sampledAt = now ? now() : Date{};
        if (!targetRegistry) return std::nullopt;
        return readSelectedEQState(step, *targetRegistry, routes.selectedEQStateRead, sampledAt);
    }
    if (step.operationID == OperationID::pluginsSetParamVerified) {
        const Date sampledAt = now ? now() : Date{};
        if (!routes.compressorBeforeState) return std::nullopt;
        return routes.compressorBeforeState(step, sampledAt);
    }
    // Asked ahead of the track readback, so a rename the repair admits is read as the repair's
    // goal state and not as a plain track name.
    if (admittedByRepair(step)) return approvedSessionRepair->captureStepBeforeState(step);
    if (!liveReadbackOperations().contains(step.operationID) || !step.targetRef || !targetRegistry) return std::nullopt;
    // The reference is resolved anew on each call, so the read follows the registry's present
    // binding.
    return SagaExecution::readLiveTrackBeforeState(liveReadback, now, step.operationID,
                                                   targetRegistry->resolveBinding(step.targetRef->rawValue));
}

StepResult ProductionSagaStepExecutor::executeStep(const SagaStep& step) {
    const bool pluginStep = step.operationID == OperationID::pluginsSetParamVerified ||
                            step.operationID == OperationID::pluginsSetEQBandVerified;
    // Judged mostly from how the executor is set up, not from the step: a rename is not standalone
    // while a send adapter is installed, even if that adapter does not handle it.
    const bool standalone =
        !approvedSessionRepair && !sendRemoval && !sendMode && !sendLevel && !inputBus && !pluginStep;
    // Stays bound until this method returns, so adapters and dispatched tools alike run inside it.
    OperationTraceContext::Binding context(stepExecutorContext(standalone));

    // Adapters come before the allowlist, so an operation they own need not appear in it.
    for (const auto* adapter : {&inputBus, &sendLevel, &sendMode, &sendRemoval})
        if (*adapter && (*adapter)->handlesStep(step)) return (*adapter)->executeStep(step);

    const bool admitted = admittedByRepair(step);
    // A plug-in step the repair admits gets through here without its confirmed flag, but dispatch
    // tests the flag again and refuses it.
    const bool allowed = liveReadbackOperations().contains(step.operationID) || admitted ||
                         (step.operationID == OperationID::pluginsSetParamVerified && confirmedCompressorPlan) ||
                         (step.operationID == OperationID::pluginsSetEQBandVerified && confirmedSelectedEQPlan);
    if (!allowed) return stepExecutorRefusal(notAllowlisted);
    return dispatch(step);
}

StepResult ProductionSagaStepExecutor::dispatch(const SagaStep& step) const {
    const bool admitted = admittedByRepair(step);
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [key, value] : step.params) params[key] = value;
    // The step's own reference wins over any "target_ref" its params carry; a repair's steps go without.
    if (step.targetRef && !admitted) params["target_ref"] = step.targetRef->rawValue;

    // Stays false unless a case really hands the step on; the check after the switch depends on
    // that.
    bool routed = false;
    ToolResult result;
    switch (step.operationID) {
    case OperationID::mixerSetVolume: result = stepExecutorCall(routes.mixer, "set_volume", params, routed); break;
    case OperationID::mixerSetPan: result = stepExecutorCall(routes.mixer, "set_pan", params, routed); break;
    case OperationID::tracksRename:
        if (admitted) {
            result = approvedSessionRepair->executeRenameStep(step);
            routed = true;
        } else {
            result = stepExecutorCall(routes.tracks, "rename", params, routed);
        }
        break;
    case OperationID::tracksMute: result = stepExecutorCall(routes.tracks, "mute", params, routed); break;
    case OperationID::tracksSolo: result = stepExecutorCall(routes.tracks, "solo", params, routed); break;
    case OperationID::tracksArm: result = stepExecutorCall(routes.tracks, "arm", params, routed); break;
    // Sorting, setting the output and toggling a view have no route outside an approved repair;
    // unadmitted, they fall through to the refusal.
    case OperationID::tracksSortVerified:
        if (admitted) {
            result = approvedSessionRepair->executeSortStep(step);
            routed = true;
        }
        break;
    case OperationID::mixerSetOutputVerified:
        if (admitted) {
            auto repair = approvedSessionRepair;
            // The repair is held by shared pointer, but the step is captured by reference, so the
            // body must not be kept beyond this call.
            auto body = [repair, &step] { return repair->executeOutputStep(step); };
            // A missing trace route only drops the trace; the output step itself still runs.
            result = routes.outputCommandTrace ? routes.outputCommandTrace(body) : body();
            routed = true;
        }
        break;
    case OperationID::navigateToggleView:
        if (admitted && routes.navigate) {
            auto route = routes.navigate;
            result = approvedSessionRepair->withRepairBound([&] { return route("toggle_view", params); });
            routed = true;
        }
        break;
    case OperationID::pluginsSetParamVerified:
    case OperationID::pluginsSetEQBandVerified: {
        const bool compressor = step.operationID == OperationID::pluginsSetParamVerified;
        if (!(compressor ? confirmedCompressorPlan : confirmedSelectedEQPlan)) break;
        if (!targetRegistry)
            return stepExecutorRefusal(compressor ? SagaPluginSteps::compressorRefusal : SagaPluginSteps::selectedEQRefusal);
        auto ran = compressor ? SagaPluginSteps::executeCompressorParameterStep(step, params, *targetRegistry,
                                                                               routes.verifiedPlugin)
                              : SagaPluginSteps::executeSelectedEQBandStep(step, params, *targetRegistry,
                                                                          routes.verifiedPlugin);
        // The error is already a complete step result, so it skips the reading of a tool answer.
        if (!ran) return ran.error();
        result = std::move(*ran);
        routed = true;
        break;
    }
    default: break;
    }
    if (!routed) return stepExecutorRefusal(notAllowlisted);
    return finishDispatchedStep(step, result);
}

// Starts from the envelope's reading and refines it only when the answer is valid UTF-8, parses as
// a JSON object within 64 levels and holds a Boolean "write_attempted". At the first condition
// that fails, the envelope's reading is returned unchanged.
StepResult ProductionSagaStepExecutor::finishDispatchedStep(const SagaStep& step, const ToolResult& result) const {
    auto answer = SagaExecution::stepResultFromDispatchResponse(result, step.operationID);
    const bool admitted = admittedByRepair(step);
    if (!admitted && step.operationID != OperationID::pluginsSetParamVerified) return answer;
    if (!isValidUTF8(result.text)) return answer;
    auto object = parseJSONWithDepthLimit(result.text, 64);
    if (!object || !object->is_object()) return answer;
    auto attempted = object->find("write_attempted");
    if (attempted == object->end() || !attempted->is_boolean()) return answer;
    // Replaces only the boundary, in either direction: {"write_attempted": false} clears a
    // boundary the envelope had marked as crossed, while its state and detail stay.
    answer.writeBoundaryCrossed = attempted->get<bool>();
    if (step.operationID == OperationID::tracksRename && admitted) {
        auto effects = object->find("track_selection_effects");
        if (effects != object->end() && effects->is_object()) {
            auto restoration = effects->find("restoration");
            // Appended to the detail text: "ok" with the restoration "done" becomes "ok;
            // track_selection_restoration=done".
            if (restoration != effects->end() && restoration->is_string())
                answer.detail += "; track_selection_restoration=" + restoration->get<std::string>();
        }
    }
    return answer;
}

} // namespace corvane
