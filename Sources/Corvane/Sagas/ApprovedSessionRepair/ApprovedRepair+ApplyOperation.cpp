// The apply operation of a retained repair plan: the key is only looked up first (a repeat replays,
// nothing else is claimed here), then the repair is captured again from exactly the retained plan and
// handed to the saga run, which claims the key and the mutation gate itself.

#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaResponses.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

using json = nlohmann::json;
using Case = SagaJournal::BeginResult::Case;

// Both fields are false because this answer is given before anything is scheduled.
ToolResult staleCapture() {
    return makeFailureToolResult(HonestContract::FailureError::staleTargetReference,
                                 "The exact retained plan, required native goal evidence, or its original project is "
                                 "unavailable; no replacement plan was generated.",
                                 json{{"write_attempted", false}, {"verified", false}});
}

} // namespace

// Returns null without a cache or registry, which the apply operation reports as a stale capture.
// The journal may be null here and is passed on as it is.
std::shared_ptr<ApprovedRepair> ApprovedRepair::captureFromRetainedPlan(const std::string& planID,
                                                                        const std::string& digest,
                                                                        const std::string& idempotencyKey,
                                                                        const std::shared_ptr<StateCache>& cache,
                                                                        const std::shared_ptr<TargetRegistry>& registry,
                                                                        const std::shared_ptr<SagaJournal>& journal) {
    if (!cache || !registry) return nullptr;
    RepairServices services;
    services.cache = cache;
    services.registry = registry;
    services.journal = journal;
    return verifyRetainedPlan(planID, digest, idempotencyKey, services);
}

// The order of the checks decides the answer. The key lookup comes before the capture, so a
// repeated key gets its recorded outcome even when the plan can no longer be captured. Without a
// journal the lookup is skipped and the call goes straight to the capture.
ToolResult ApprovedRepair::applyApprovedPlan(const ApplyRequest& request, const std::shared_ptr<StateCache>& cache,
                                             const std::shared_ptr<TargetRegistry>& registry,
                                             const std::shared_ptr<SagaJournal>& journal,
                                             const ScheduleThroughSaga& schedule) {
    const std::string key = request.idempotencyKey;
    if (journal) {
        if (const auto matched = journal->matchCanonicalPlan(key, request.planID, request.digest)) {
            switch (matched->kind) {
            case Case::started: break; // never answered by a look-up; treated as nothing recorded
            // The recorded body is encoded again and its error flag kept, so a run that ended in
            // failure replays as a failure. This branch relies on a completed match carrying an
            // outcome.
            case Case::completed: {
                const auto replay = encodeSagaResponseText(matched->outcome->body, matched->outcome->isError);
                return makeToolResult(replay.text, matched->outcome->isError);
            }
            // The key is known to have finished but its body is gone, so the answer can only name
            // how it ended, taken as completed when the match does not say.
            case Case::outcomeEvicted:
                return sagaOutcomeEvictedResponse(key, matched->terminal.value_or(SagaJournal::TerminalKind::completed));
            case Case::conflict: return sagaConflictResponse(key);
            default:
                // Every kind not named above ends here and is refused. The false write_attempted
                // speaks of this call, not of the run that holds the key.
                return sagaResponseWithJournalFields(
                    HonestContract::FailureError::sagaInProgress,
                    "This immutable plan key is already running, cancelling or cancelled; it cannot be re-executed.",
                    json{{"idempotency_key", key}, {"write_attempted", false}});
            }
        }
    }
    // Reached when there is no journal, no match or a started match. A null repair stops here, so
    // the scheduler is never handed one.
    auto repair = captureFromRetainedPlan(request.planID, request.digest, key, cache, registry, journal);
    if (!repair) return staleCapture();
    // Tested after the capture, so a call with both a stale plan and no scheduler is answered as
    // stale.
    if (!schedule)
        return makeFailureToolResult(HonestContract::FailureError::unsupportedState,
                                     "The retained repair execution provider is unavailable.",
                                     json{{"write_attempted", false}});
    return schedule(repair);
}

} // namespace corvane::ApprovedSessionRepair
