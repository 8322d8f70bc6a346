/*
 * Answers questions about a saga before, during and after its run, without executing any of its
 * steps. Preflight decodes the plan, gives the adapters that recognise it to a step executor, and
 * gathers the saga check, the before-state reads and the journal lookup into one issue list.
 * Status and cancellation need only the idempotency key and work on the journal. Adapted reads run
 * under a mutation gate lease and a bound trace context. The handler view and the route check also
 * serve saga_execute, so both requests work from the same services.
 */
#include "Corvane/Tools/System/SystemSagaCommands.hpp"

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/MutationSaga.hpp"
#include "Corvane/Sagas/Engine/SagaBeforeStateCapture.hpp"
#include "Corvane/Sagas/Engine/SagaEvidence.hpp"
#include "Corvane/Sagas/Engine/SagaRequestDecoding.hpp"
#include "Corvane/Sagas/Engine/SagaResponses.hpp"
#include "Corvane/Sagas/Engine/SagaStopChecks.hpp"
#include "Corvane/Tools/Registry/SagaStepRoutes.hpp"
#include "Corvane/Tools/System/SystemDispatcher.hpp"

#include <nlohmann/json.hpp>

namespace corvane::SystemDispatcher {

using nlohmann::json;
using HonestContract::FailureError;
using Lookup = SagaJournal::ReplayLookup;

namespace {

std::string terminalName(SagaJournal::TerminalKind kind) {
    return kind == SagaJournal::TerminalKind::completed ? "completed" : "cancelled";
}

// Entries of the second object win: a=1 merged with a=2 and b=3 gives a=2 and b=3.
json merged(json fields, const json& more) {
    for (const auto& [key, value] : more.items()) fields[key] = value;
    return fields;
}

ToolResult unknownKey(const std::string& key) {
    return sagaResponseWithJournalFields(FailureError::elementNotFound,
                                         "No saga journal record exists for this idempotency_key",
                                         json{{"idempotency_key", key}});
}

// Releases the preflight's lease on every path.
struct LeaseRelease {
    // Held by reference, so the gate must outlive this object; the preflight keeps a shared
    // pointer to it in an enclosing scope.
    LogicMutationGate& gate;
    std::uint64_t epoch;
    ~LeaseRelease() { gate.release(epoch); }
};

} // namespace

// The handler's services as the saga executor's routes take them.
HandlerDependencies sagaHandlerView(const Dependencies& d) {
    HandlerDependencies h;
    h.router = d.router;
    h.cache = d.cache;
    h.poller = d.poller;
    h.targetRegistry = d.targetRegistry;
    h.targetCache = d.targetCache;
    h.dialogPresent = d.dialogPresent;
    h.sagaJournal = d.sagaJournal;
    h.mutationGate = d.mutationGate;
    h.liveTrackNames = d.liveTrackNames;
    // Without a supplied readback the member keeps its default value.
    if (d.sagaLiveReadback) h.liveReadback = *d.sagaLiveReadback;
    h.sagaLifecycleDeadline = d.sagaLifecycleDeadline;
    h.sagaRuntime = d.sagaRuntime;
    h.sagaNestedCalls = d.sagaNestedCalls;
    return h;
}

// Asks the router on each call. A null router and a health report without the channel both count
// as unavailable.
bool accessibilityRouteAvailable(ChannelRouter* router) {
    if (!router) return false;
    const auto health = router->healthAll();
    auto it = health.find(ChannelID::accessibility);
    return it != health.end() && it->second.available;
}

std::optional<json> replayIssue(Lookup lookup) {
    switch (lookup) {
    case Lookup::fresh:
    case Lookup::inProgress:
    // A retained completed outcome is no issue, because saga_execute answers such a key by
    // replaying the stored body.
    case Lookup::retainedCompleted: return std::nullopt;
    // Both cancellation states are issues, since saga_execute refuses a cancelled key and one
    // whose cancellation is pending.
    case Lookup::cancellationRequested:
    case Lookup::retainedCancelled: return json{{"code", "unsupported_state"}};
    case Lookup::conflict: return json{{"code", "idempotency_key_conflict"}};
    case Lookup::capacityExceeded: return json{{"code", "saga_journal_capacity_exceeded"}};
    case Lookup::evictedCompleted: return json{{"code", "saga_outcome_unavailable"}, {"terminal_kind", "completed"}};
    case Lookup::evictedCancelled: return json{{"code", "saga_outcome_unavailable"}, {"terminal_kind", "cancelled"}};
    }
    return std::nullopt;
}

// The kind decides which optional member may be read: retained is dereferenced only under its own
// case. A completed saga with a kept body yields its status, outcome_retained true and the
// outcome; after eviction only the status and outcome_retained false are left.
json statusRecord(const SagaJournal::KeyStatus& status) {
    using Case = SagaJournal::KeyStatus::Case;
    switch (status.kind) {
    case Case::live:
        return json{{"status", status.live == SagaJournal::LiveRecord::cancellationRequested ? "cancellation_requested"
                                                                                           : "in_progress"}};
    case Case::retained: {
        const auto& terminal = *status.retained;
        json record = {{"status", terminalName(terminal.kind)},
                       {"outcome_retained", true},
                       {"outcome", jsonValueFromStoredBody(terminal.outcome.body)}};
        // Added for cancelled sagas only, because a cancellation can end without being verified.
        if (terminal.kind == SagaJournal::TerminalKind::cancelled) record["verified"] = terminal.verified;
        return record;
    }
    case Case::evicted:
        return json{{"status", terminalName(status.evicted.value_or(SagaJournal::TerminalKind::completed))},
                    {"outcome_retained", false}};
    }
    return json::object();
}

// Issues do not make the answer an error: ok turns false while the result's error flag stays
// false. Only a request that cannot be decoded or a lease that cannot be had ends the work early.
ToolResult sagaPreflight(const Dependencies& d) {
    auto plan = decodeSagaPlanRequest(d.params);
    if (!plan) return invalidSagaRequestResponse(plan.error());
    // Only an adapter that recognises the plan exists; an approved repair's own adapters come first,
    // as its run binds them.
    const auto approved = d.approvedSessionRepair
                              ? std::dynamic_pointer_cast<ApprovedSessionRepair::ApprovedRepair>(d.approvedSessionRepair->repair)
                              : nullptr;
    auto sendRemoval = approved ? SendRemovalSagaAdapter::initForApprovedPlan(approved, *plan) : nullptr;
    if (!sendRemoval) sendRemoval = SendRemovalSagaAdapter::initForPlan(*plan);
    auto sendMode = SendModeSagaAdapter::initForPlan(*plan);
    auto sendLevel = SendLevelSagaAdapter::initForPlan(*plan);
    auto inputBus = approved ? InputBusSagaAdapter::initForApprovedPlan(approved, *plan) : nullptr;
    if (!inputBus) inputBus = InputBusSagaAdapter::initForPlan(*plan);
    const bool adapted = sendRemoval || sendMode || sendLevel || inputBus;

    // Without a shared journal a new, empty one is used, so no earlier run of this key can be
    // found and the statistics describe that empty journal.
    auto journal = d.sagaJournal ? d.sagaJournal : std::make_shared<SagaJournal>();
    // The key is looked up and not claimed with begin, so a preflight does not start a run under
    // it.
    const auto replay = replayIssue(journal->lookupReplay(*plan));

    const HandlerDependencies handler = sagaHandlerView(d);
    ProductionSagaStepExecutor executor = SagaStepRoutes::makeProductionExecutor(handler, {});
    // The adapters must be in place before captureBeforeStates, which reads through this executor.
    // One that did not recognise the plan is passed on as null.
    SagaStepRoutes::holdSendRemovalAdapter(executor, sendRemoval, handler);
    SagaStepRoutes::holdSendModeAdapter(executor, sendMode, handler);
    SagaStepRoutes::holdSendLevelAdapter(executor, sendLevel, handler);
    SagaStepRoutes::holdInputBusAdapter(executor, inputBus, handler);

    MutationSaga saga(d.targetRegistry, isMutationSagaEnabled(), std::nullopt,
                      [router = d.router](OperationID) { return accessibilityRouteAvailable(router.get()); });
    const auto report = saga.preflight(*plan);

    std::vector<SagaBeforeStateAvailability> availability;
    if (adapted) {
        // The adapters read through the routing pop-ups: only while this request holds the gate.
        auto gate = d.mutationGate;
        // A missing gate gives no lease and is answered like a busy one, so the adapters never
        // read without exclusive access.
        auto lease = gate ? gate->tryAcquire("saga.send_removal_observation", std::chrono::steady_clock::now(),
                                             LogicMutationGate::ReclaimPolicy::automatic)
                          : std::nullopt;
        if (!lease)
            return makeToolResult(HonestContract::encodeFailure(FailureError::verifiedOpInProgress, std::nullopt,
                                                                json{{"write_attempted", false}}),
                                  true);
        // Declared before the context binding, so on leaving the block the binding is undone first
        // and the lease is released last, also when a read throws.
        LeaseRelease release{*gate, lease->epoch};
        auto parent = OperationTraceContext::current();
        OperationTraceContext::Fields fields;
        fields.parentTraceID = parent ? parent->currentTraceID() : std::nullopt;
        fields.mutationGateAcquired = true;
        fields.ownsGate = [gate, epoch = lease->epoch, parent] { return preflightOwnsGate(*gate, epoch, parent.get()); };
        // The parent's deadline is taken over together with its clock below, so the limit is
        // measured on the clock the parent uses.
        if (parent) fields.deadline = parent->deadline();
        // Either source counts: cancellation of the current task or, where there is a parent, of
        // the enclosing operation.
        fields.cancellationRequested = [parent] {
            return SessionPopulationObservation::isCurrentTaskCancelled() || (parent && parent->cancellationRequested());
        };
        if (parent) fields.clock = [parent] { return parent->now(); };
        // The parent's write latch is passed on, so both contexts refer to the same one. The
        // binding lasts to the end of this block, which is why the capture happens inside it.
        OperationTraceContext::Binding bound(
            OperationTraceContext::make(std::move(fields), parent ? parent->writeLatch() : nullptr));
        availability = captureBeforeStates(*plan, executor);
    } else {
        availability = captureBeforeStates(*plan, executor);
    }

    // Findings are added in a fixed order: saga check, unavailable before-states, journal replay.
    // One report issue plus a key conflict gives two entries and ok false, and the plan hash is
    // still returned.
    json issues = json::array();
    for (const auto& issue : report.issues) issues.push_back(issue.encodeFields());
    for (const auto& issue : beforeStateUnavailableIssues(availability, *plan)) issues.push_back(issue);
    if (replay) issues.push_back(*replay);
    json fields = {{"ok", issues.empty()},
                   {"issues", issues},
                   {"before_state_availability", encodeBeforeStateAvailability(availability, *plan)},
                   {"writes_performed", 0},
                   {"plan_hash", plan->computePlanHash()}};
    fields = merged(merged(std::move(fields), sagaJournalStatisticsFields(journal->statistics())),
                    sagaJournalDisclosureFields());
    return makeToolResult(HonestContract::encodeFields(fields), false);
}

// A key without any journal status is answered as not found, while an evicted one still gets a
// record, only without its outcome.
ToolResult sagaStatus(const json& params, SagaJournal& journal) {
    auto key = decodeIdempotencyKeyRequest(params);
    if (!key) return invalidSagaRequestResponse(key.error());
    auto status = journal.status(*key);
    if (!status) return unknownKey(*key);
    json fields = {{"idempotency_key", *key}, {"record", statusRecord(*status)}};
    fields = merged(merged(std::move(fields), sagaJournalStatisticsFields(journal.statistics())),
                    sagaJournalDisclosureFields());
    return makeToolResult(HonestContract::encodeFields(fields), false);
}

// Maps the journal's result to an answer and does not wait for the saga to stop. Asking again
// while a cancellation is pending gives the same reply as the first time.
ToolResult sagaCancel(const json& params, SagaJournal& journal) {
    using Case = SagaJournal::CancellationResult::Case;
    auto key = decodeIdempotencyKeyRequest(params);
    if (!key) return invalidSagaRequestResponse(key.error());
    const auto result = journal.requestCancellation(*key);
    switch (result.kind) {
    case Case::requested:
    case Case::alreadyRequested:
        // Unverified, because the cancellation has only been requested and the saga may still be
        // running; a later status request tells how it ended.
        return makeToolResult(
            HonestContract::encodeUnverified(
                HonestContract::UnverifiedReason::Case::sagaCancellationPending,
                merged(json{{"idempotency_key", *key}, {"status", "cancellation_requested"}}, sagaJournalDisclosureFields())),
            false);
    case Case::retainedCancelled: {
        const json fields = merged(json{{"idempotency_key", *key},
                                        {"status", "cancelled"},
                                        {"outcome", jsonValueFromStoredBody(result.outcome ? result.outcome->body : "")}},
                                   sagaJournalDisclosureFields());
        // The same fields go out either way, but only a cancellation marked as verified is
        // reported as such; otherwise the reason tells the client that reconciliation is still
        // required.
        if (result.verified) return makeToolResult(HonestContract::encodeVerified(fields), false);
        return makeToolResult(
            HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::sagaReconciliationRequired, fields),
            false);
    }
    // Answered as a failure, so that a client does not take completed changes for cancelled ones.
    case Case::alreadyCompleted:
        return sagaResponseWithJournalFields(FailureError::unsupportedState, "The saga is already completed",
                                             json{{"idempotency_key", *key}});
    case Case::evicted:
        return sagaOutcomeEvictedResponse(*key, result.terminal.value_or(SagaJournal::TerminalKind::cancelled));
    case Case::unknown: return unknownKey(*key);
    }
    return unknownKey(*key);
}

} // namespace corvane::SystemDispatcher
