// saga_execute: the admission of a plan and the hand-over to its run under the lifecycle race.

#include <chrono>
#include <thread>

#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaBeforeStateCapture.hpp"
#include "Corvane/Sagas/Engine/SagaFirstWriteBoundary.hpp"
#include "Corvane/Sagas/Engine/SagaRequestDecoding.hpp"
#include "Corvane/Sagas/Engine/SagaResponses.hpp"
#include "Corvane/Sagas/Engine/SagaRun.hpp"
#include "Corvane/Sagas/Engine/SagaStopChecks.hpp"
#include "Corvane/Sagas/Plugins/CompressorSagaChecks.hpp"
#include "Corvane/Sagas/Plugins/SelectedEQPlan.hpp"
#include "Corvane/State/StatePoller.hpp"
#include "Corvane/Tools/Plugins/CompressorParameterSaga.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/SagaStepRoutes.hpp"
#include "Corvane/Tools/Registry/ToolHandlerAdapters.hpp"
#include "Corvane/Tools/System/SystemDispatcher.hpp"
#include "Corvane/Tools/System/SystemSagaCommands.hpp"

#include <nlohmann/json.hpp>

namespace corvane::SystemDispatcher {

using nlohmann::json;
using HonestContract::FailureError;
using Begin = SagaJournal::BeginResult::Case;

namespace {

// Goes into the deadline answer only; nothing in this function waits for it.
constexpr double reclaimGraceSeconds = 15;

// Compares the raw operation name exactly, and one matching step is enough.
bool hasStep(const SagaPlan& plan, std::string_view operation) {
    for (const auto& step : plan.steps)
        if (rawValue(step.operationID) == operation) return true;
    return false;
}

// For refusals before the journal claim. It states that no write was attempted and leaves the key
// unclaimed, so a corrected request can use it.
ToolResult refusal(const std::string& hint) {
    return sagaResponseWithJournalFields(FailureError::invalidParams, hint, json{{"write_attempted", false}});
}

ToolResult keyed(FailureError code, const std::string& hint, const std::string& key) {
    return sagaResponseWithJournalFields(code, hint, json{{"idempotency_key", key}});
}

// The limit comes from the registered operation spec; 300 seconds applies only when no spec is
// found.
double lifecycleSeconds() {
    const auto* spec = OperationRegistry::findSpec("logic_system", "saga_execute");
    return spec ? deadlineSeconds(spec->deadline) : 300;
}

// Fills in a missing clock, so later code can call now without checking it. The steady clock is
// not moved by changes to the system time.
SagaRuntime runtimeOf(const Dependencies& d) {
    SagaRuntime runtime = d.sagaRuntime.value_or(SagaRuntime{});
    if (!runtime.now) runtime.now = [] { return std::chrono::steady_clock::now(); };
    return runtime;
}

} // namespace

// The order of the stages matters. Plan checks and hash confirmation come first, because they can
// refuse without leaving anything behind. Then the journal claim makes this call the one that runs
// the key, and the gate lease keeps other mutations out. Only after both are the deadline, the
// trace context and the executors built and handed to the race. A new early return after the claim
// must give the claim back, and one after the lease must release that too.
ToolResult sagaExecute(const Dependencies& d, const std::optional<TraceID>& trace) {
    // Every return goes through this wrapper, which ends the trace; a bare return would leave it
    // open.
    const auto answer = [&](ToolResult result) { return CommandTraces::finish(std::move(result), trace); };

    // An approved repair brings its own plan; params are not read for it.
    const auto approved = d.approvedSessionRepair
                              ? std::dynamic_pointer_cast<ApprovedSessionRepair::ApprovedRepair>(d.approvedSessionRepair->repair)
                              : nullptr;
    SagaPlan plan;
    if (approved) {
        plan = approved->plan;
    } else {
        auto decoded = decodeSagaPlanRequest(d.params);
        if (!decoded) return answer(invalidSagaRequestResponse(decoded.error()));
        plan = std::move(*decoded);
    }

    const bool compressorPlan = CompressorParameterSaga::planHasSetParamStep(plan);
    const bool eqPlan = planHasEQBandStep(plan);
    const bool hasSendOutput = hasStep(plan, "mixer.set_send_output_verified");
    const bool hasSendMode = hasStep(plan, "mixer.set_send_mode_verified");
    const bool hasSendLevel = hasStep(plan, "mixer.set_send_level_verified");
    const bool hasInputBus = hasStep(plan, "mixer.set_input_bus_verified");
    // Marks the compressor and EQ plans. It decides whether the run needs a lease, takes part in
    // the cancellation check and forces a context of its own.
    const bool abandonable = compressorPlan || eqPlan;

    // An approved repair's adapters are bound to its goals; a plan they do not take may still be one a
    // plain adapter recognises.
    auto sendRemoval = approved ? SendRemovalSagaAdapter::initForApprovedPlan(approved, plan) : nullptr;
    if (!sendRemoval) sendRemoval = SendRemovalSagaAdapter::initForPlan(plan);
    auto sendMode = SendModeSagaAdapter::initForPlan(plan);
    auto sendLevel = SendLevelSagaAdapter::initForPlan(plan);
    auto inputBus = approved ? InputBusSagaAdapter::initForApprovedPlan(approved, plan) : nullptr;
    if (!inputBus) inputBus = InputBusSagaAdapter::initForPlan(plan);

    // A step of one of these four kinds runs only if its adapter recognised the plan. For example,
    // a plan with a send-level step and a null sendLevel is refused here, before the key is
    // claimed or the gate is touched.
    if (hasInputBus && !inputBus)
        return answer(refusal("Only one exact Bus-to-Bus input change is supported by this Saga adapter."));
    if (hasSendLevel && !sendLevel)
        return answer(refusal("Only one exact occupied -∞ to -6 dB change is supported by this Saga adapter."));
    if (hasSendMode && !sendMode)
        return answer(refusal("Only one exact occupied Post Fader to Pre Fader change is supported by this Saga adapter."));
    if (hasSendOutput && !sendRemoval)
        return answer(refusal("Only one exact occupied Stereo Output send removal, existing-bus/physical-output "
                              "replacement or sole-empty Stereo Output creation is supported by this Saga adapter."));

    // Only the selected workflows must confirm the hash; a client's send-output or input-bus plan is
    // one of them (only an approved repair's own plan is exempt: the repair approved it).
    const bool ownRepairPlan = approved && plan == approved->plan;
    const bool confirmationRequired = compressorPlan || eqPlan || hasSendMode || hasSendLevel ||
                                      ((hasSendOutput || hasInputBus) && !ownRepairPlan);
    if (confirmationRequired) {
        auto confirmed = d.params.find("confirmed_plan_hash");
        // The checks run left to right: presence, then type, then value. get_ref throws on a value
        // that is not a string, so the type test has to stay before it.
        if (confirmed == d.params.end() || !confirmed->is_string() ||
            confirmed->get_ref<const std::string&>() != plan.computePlanHash())
            return answer(refusal("Confirm this exact plan_hash before applying the selected workflow"));
    }

    auto journal = d.sagaJournal ? d.sagaJournal : std::make_shared<SagaJournal>();
    // Refers into the local plan and is still read when the deadline answer is built, so the plan
    // must be copied, not moved, into the race inputs.
    const std::string& key = plan.idempotencyKey;
    // Claims the key and reports what is already known about it. Of the cases below only started
    // goes on; the others answer from the journal, so repeating a request does not run the saga a
    // second time.
    const auto begun = journal->begin(plan);
    switch (begun.kind) {
    case Begin::completed: {
        // The stored body is encoded again and keeps its error flag, so a replayed failure is
        // still reported as a failure.
        const auto replay = encodeSagaResponseText(begun.outcome->body, begun.outcome->isError);
        return answer(makeToolResult(replay.text, begun.outcome->isError));
    }
    case Begin::outcomeEvicted:
        return answer(sagaOutcomeEvictedResponse(key, begun.terminal.value_or(SagaJournal::TerminalKind::completed)));
    case Begin::inProgress:
        return answer(keyed(FailureError::sagaInProgress, "A saga with this idempotency_key is still running", key));
    case Begin::cancellationRequested:
        return answer(keyed(FailureError::sagaInProgress, "Cancellation is pending for this saga", key));
    case Begin::cancelled:
        return answer(keyed(FailureError::unsupportedState, "The saga was cancelled and cannot be executed", key));
    case Begin::conflict: return answer(sagaConflictResponse(key));
    case Begin::capacityExceeded: return answer(sagaCapacityResponse(key));
    case Begin::started: break;
    }
    // Only the started case reaches this line, and the claim is read only there.
    const SagaJournal::Claim claim = *begun.claim;
    // Both the optional and the function inside it may be empty. The hook runs while the key is
    // claimed but before the gate is requested.
    if (d.sagaAfterJournalBegin && *d.sagaAfterJournalBegin) (*d.sagaAfterJournalBegin)();

    const SagaRuntime runtime = runtimeOf(d);
    std::optional<MutationGateLease> lease;
    if (d.mutationGate) {
        lease = d.mutationGate->tryAcquire("system.saga_execute", runtime.now(),
                                           LogicMutationGate::ReclaimPolicy::releaseOnly);
        if (!lease) {
            const auto active = d.mutationGate->activeOperation();
            auto busy = sagaResponseWithJournalFields(
                FailureError::mutatingOperationInProgress, "Saga execution is waiting for the active mutation to finish",
                json{{"idempotency_key", key},
                     {"active_operation", active ? json(*active) : json(nullptr)},
                     {"safe_to_retry", true},
                     {"write_attempted", false}});
            // The claim was taken before the gate, so a busy gate must hand it back, or the key
            // would stay claimed by a run that never started. The busy answer is passed along in
            // its stored form.
            const auto kept = storedOutcomeFromToolResult(busy);
            journal->releaseClaim(claim, kept.body, kept.isError);
            return answer(std::move(busy));
        }
    }

    // Shared with the race and read again at the end of this function to decide who releases the
    // gate.
    auto deadlineFlag = std::make_shared<SagaAbandonFlag>();
    const double seconds = lifecycleSeconds();
    // Counted from here, after the gate was obtained, so admission does not use up the run's time:
    // with a limit of 300 seconds the deadline lies 300 seconds after this call to now. A supplied
    // deadline replaces the calculation, but the answer text still names the registered seconds.
    const MonotonicInstant lifecycleDeadline =
        d.sagaLifecycleDeadline ? *d.sagaLifecycleDeadline
                                : runtime.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(seconds));
    auto cancellationFlag = std::make_shared<SagaAbandonFlag>();

    const HandlerDependencies handler = sagaHandlerView(d);
    auto parent = OperationTraceContext::current();
    std::shared_ptr<OperationTraceContext> context = parent;
    // A plan that needs none of these keeps the parent's context, which may be null. The others
    // get their own, with this run's lease, deadline and cancellation.
    if (d.approvedSessionRepair || abandonable || sendRemoval || sendMode || sendLevel || inputBus) {
        OperationTraceContext::Fields fields;
        fields.parentTraceID = parent ? parent->currentTraceID() : std::nullopt;
        fields.mutationGateAcquired = lease.has_value();
        // Everything is captured by value, because an abandoned run can outlive this call. Without
        // a lease the epoch is 0 and held is false, so the flag tells that 0 from a real epoch.
        fields.ownsGate = [gate = d.mutationGate, epoch = lease ? lease->epoch : 0, held = lease.has_value(), parent] {
            return sagaOwnsGate(gate.get(), epoch, held, parent.get());
        };
        fields.deadline = lifecycleDeadline;
        fields.cancellationRequested = [parent, abandonable, cancellationFlag] {
            return sagaCancellationRequested(false, parent.get(), abandonable, *cancellationFlag);
        };
        fields.clock = runtime.now;
        // Passing on the parent's latch keeps one write latch for both contexts.
        context = OperationTraceContext::make(std::move(fields), parent ? parent->writeLatch() : nullptr);
    }

    const CompressorParameterSaga::NestedCallServices nested =
        d.sagaNestedCalls ? *d.sagaNestedCalls : CompressorParameterSaga::NestedCallServices{};
    auto capture = std::make_shared<ProductionSagaStepExecutor>(SagaStepRoutes::makeProductionExecutor(handler, nested));
    // A supplied track name reader replaces the one from the handler's readback, and has to be set
    // before the executor is copied below.
    if (d.liveTrackName && *d.liveTrackName) capture->liveReadback.readTrackName = *d.liveTrackName;
    if (d.approvedSessionRepair) capture->approvedSessionRepair = d.approvedSessionRepair->repair;
    if (approved) {
        // The repair's sort runs the tracks tool over the repair's own cache and registry.
        HandlerDependencies sortDependencies = handler;
        // Each service is replaced separately, so a repair without its own cache or registry keeps
        // the handler's. The change is made on a copy and leaves the other steps alone.
        if (approved->cache) sortDependencies.cache = approved->cache;
        if (approved->registry) sortDependencies.targetRegistry = approved->registry;
        // These services are set on the repair object itself, not on a copy, so whoever shares
        // that object sees them too.
        approved->goalStepServices.router = d.router;
        approved->goalStepServices.tracks = [sortDependencies](const std::string& command, const nlohmann::json& params) {
            return ToolHandlerAdapters::tracksAdapter(command, sortDependencies, params);
        };
    }
    // Compressor and EQ plans both require confirmation above, so reaching this line with either
    // flag true means the client's hash matched.
    capture->confirmedCompressorPlan = compressorPlan;
    capture->confirmedSelectedEQPlan = eqPlan;
    // The adapters must be held before execution copies this executor further down; one added
    // after the copy would serve the capture but not the execution.
    SagaStepRoutes::holdSendRemovalAdapter(*capture, sendRemoval, handler);
    SagaStepRoutes::holdSendModeAdapter(*capture, sendMode, handler);
    SagaStepRoutes::holdSendLevelAdapter(*capture, sendLevel, handler);
    SagaStepRoutes::holdInputBusAdapter(*capture, inputBus, handler);
    if (approved) {
        // The repair's name step renames through the tracks tool and accounts for the input this run's
        // adapter restored.
        if (capture->routes.tracks)
            approved->nameStepServices.trackRename = [tracks = capture->routes.tracks](const nlohmann::json& params) {
                // Uses a copy of the tracks route, so the rename does not depend on the executor
                // staying alive.
                return tracks("rename", params);
            };
        approved->nameStepServices.restoredInput =
            [inputBus]() -> std::optional<AccessibilityChannel::ChangedInputObservation> {
            // Without an input-bus adapter this run restored no input, and the rename is told so
            // by an empty value.
            return inputBus ? inputBus->restoredInputForRename() : std::nullopt;
        };
        approved->nameStepServices.settleSleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
    }

    auto saga = std::make_shared<MutationSaga>(
        d.targetRegistry, isMutationSagaEnabled(), d.approvedSessionRepair,
        [router = d.router](OperationID) { return accessibilityRouteAvailable(router.get()); });

    // The execution executor wraps its own copy of the capture executor, so both live as long as the run.
    std::function<void()> refresh = [] {};
    if (d.sagaRefreshAfterWrite && *d.sagaRefreshAfterWrite)
        refresh = *d.sagaRefreshAfterWrite;
    else if (d.poller)
        refresh = [poller = d.poller] { refreshAfterSagaWrite(*poller); };
    // Owns the executor copy and the surface built on it as one object. Members are initialised in
    // declaration order and surface_ is constructed from base_, so base_ must stay declared first.
    struct SurfaceOverCopy final : SagaStepExecutor {
        SurfaceOverCopy(ProductionSagaStepExecutor base, std::function<void()> refresh)
            : base_(std::move(base)), surface_(base_, std::move(refresh)) {}
        std::optional<ObservedState> captureBeforeState(const SagaStep& step) override {
            return surface_.captureBeforeState(step);
        }
        StepResult executeStep(const SagaStep& step) override { return surface_.executeStep(step); }
        ProductionSagaStepExecutor base_;
        SagaSurfaceStepExecutor surface_;
    };
    auto execution = std::make_shared<SurfaceOverCopy>(*capture, std::move(refresh));

    auto boundary = std::make_shared<SagaFirstWriteBoundary>();
    SagaRaceInputs race;
    race.run.leaseNeeded = abandonable;
    race.run.journal = journal;
    race.run.claim = claim;
    race.run.traceContext = context;
    race.run.saga = saga;
    race.run.plan = plan;
    race.run.captureExecutor = capture;
    race.run.executionExecutor = execution;
    // The trace is captured by value, since the parameter is a reference to the caller's object
    // and the run may continue after this call has returned.
    race.run.writeBoundaryHook = [trace, boundary] { boundary->markCrossed(trace); };
    // Uses the same clock that set the deadline; mixing clocks would make the comparison
    // meaningless.
    race.run.deadlinePassed = [now = runtime.now, lifecycleDeadline] {
        return sagaDeadlinePassed(lifecycleDeadline, now());
    };
    // Built in advance, so the race has an answer ready when the deadline wins, without needing
    // anything from the run.
    race.deadlineResponse = sagaLifecycleDeadlineResponse(key, seconds, reclaimGraceSeconds);
    race.deadlineFlag = deadlineFlag;
    race.gate = d.mutationGate;
    if (lease) race.gateEpoch = lease->epoch;
    race.lifecycleDeadline = lifecycleDeadline;
    // Only an approved repair has an unfinished run reported as an error.
    race.run.unfinishedIsError = approved != nullptr;
    if (approved) {
        // What the goal step before the saga keeps for the one after it, for this run only.
        auto kept = std::make_shared<ApprovedSessionRepair::ApprovedRepair::SagaGoalBaseline>();
        race.run.goalsBeforeSaga = [approved, kept]() -> std::optional<SagaJournal::StoredOutcome> {
            auto prepared = approved->prepareGoalsForSaga();
            // A stored outcome here is already the final answer and is returned as such; an empty
            // return means the baseline was kept and the saga may go on.
            if (auto* answered = std::get_if<SagaJournal::StoredOutcome>(&prepared)) return *answered;
            *kept = std::get<ApprovedSessionRepair::ApprovedRepair::SagaGoalBaseline>(std::move(prepared));
            return std::nullopt;
        };
        race.run.goalsAfterSaga = [approved, kept](SagaOutcome& outcome, MutationSaga& saga, SagaStepExecutor& executor,
                                                   const std::function<bool()>& deadlinePassed,
                                                   const std::function<bool()>& taskCancelled) {
            auto verified = approved->verifyGoalsAfterSaga(std::move(outcome), *kept, saga, executor, deadlinePassed,
                                                           taskCancelled);
            // The outcome was moved into the check, so the caller's object is usable again only
            // after this assignment.
            outcome = std::move(verified.outcome);
            return verified.response;
        };
    }

    // The runtime is shared with the race, while its inputs are moved in and must not be read
    // afterwards. The flag and the lease were kept outside for the decision below.
    ToolResult result = raceSagaLifecycleDeadline(runtime, std::move(race));
    // The trace is finished before the gate is released, so for a normal run it ends before
    // another mutation can take the gate.
    result = answer(std::move(result));

    // Once the flag is set the abandoned run may still be working, so releasing here could let a
    // second mutation start beside it; the race was given the gate and the epoch for that case.
    // Otherwise the run is over and its lease ends here.
    if (lease && !deadlineFlag->isSet()) d.mutationGate->release(lease->epoch);
    return result;
}

} // namespace corvane::SystemDispatcher
