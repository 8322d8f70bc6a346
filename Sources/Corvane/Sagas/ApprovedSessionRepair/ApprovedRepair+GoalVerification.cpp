// The repair's reads for the final verification of goals that already held (no step ran): the input
// task's and the Send task's bindings and the Send's native footprint, each bracketed by the custody
// check, and the failure answers the verification retains when a goal cannot be proven again. The
// readers answer false at the first step that fails and never log, retry or throw.

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaResponses.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

using json = nlohmann::json;

// Resolves the reference afresh and compares the physical track behind it. A reference that still
// resolves, but to another kind of target or another track, does not pass.
bool goalTrackStillBound(const TargetRegistry& registry, const TargetReference& reference,
                     const AXTrackBinding::Binding& expected) {
    const auto binding = registry.resolveBinding(reference.rawValue);
    return binding && binding->kind == TargetKind::track && binding->physicalTrack &&
           binding->physicalTrack->equals(expected);
}

bool goalStripStillBound(const TargetRegistry& registry, const TargetReference& reference,
                     const AXMixerStripBinding::Binding& expected) {
    const auto binding = registry.resolveBinding(reference.rawValue);
    return binding && binding->kind == TargetKind::mixerStrip && binding->physicalMixerStrip &&
           binding->physicalMixerStrip->equals(expected);
}

// The track and the strip have separate references, and both must still lead to the halves of the
// same captured pair.
bool goalPairStillBound(const TargetRegistry& registry, const TargetReference& reference, const TargetReference& mixerRef,
                    const HeldSelectionAssociation::Pair& pair) {
    return goalTrackStillBound(registry, reference, pair.track) && goalStripStillBound(registry, mixerRef, pair.strip);
}

// The reading's result text as a JSON object, or nothing (not JSON, or another JSON value).
std::optional<json> goalReadingReceipt(const std::optional<ApprovedRepair::CheckedOutputReading>& reading) {
    // Unlike the reader used for verifying the Send, this one keeps an empty object, since the
    // receipt only reports what was read and proves nothing.
    if (!reading) return std::nullopt;
    json parsed = json::parse(reading->result, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// Shared body of the failure answers below; they differ in failure code, message and receipt key.
// A null receipt key means that no reading is attached.
SagaJournal::StoredOutcome goalVerificationFailure(const std::string& idempotencyKey, const char* failure, const char* message,
                                       const char* receiptKey,
                                       const std::optional<ApprovedRepair::CheckedOutputReading>& reading) {
    json fields = {{"goal_verification_failure", failure},
                   {"idempotency_key", idempotencyKey},
                   {"write_attempted", false},
                   {"writes_performed", 0}};
    // When the reading is absent or its text is not a JSON object, the key is left out rather than
    // set to null.
    if (receiptKey)
        if (auto receipt = goalReadingReceipt(reading)) fields[receiptKey] = std::move(*receipt);
    return storedOutcomeFromToolResult(
        sagaResponseWithJournalFields(HonestContract::FailureError::staleTargetReference, message, fields));
}

} // namespace

SagaJournal::StoredOutcome ApprovedRepair::trackOrderVerificationFailure() const {
    return goalVerificationFailure(plan.idempotencyKey, "approved_matching_sort_unverified",
                       "The approved track order or its retained native footprint could not be independently verified.",
                       nullptr, std::nullopt);
}

// Called without a reading when the refusal came before the pop-up read; the answer then has no
// receipt.
SagaJournal::StoredOutcome
ApprovedRepair::sendGoalVerificationFailure(const std::optional<CheckedOutputReading>& reading) const {
    return goalVerificationFailure(plan.idempotencyKey, "approved_matching_send_unverified",
                       "The approved Send's original native control or independently checked destination no longer "
                       "agrees.",
                       "send_read_receipt", reading);
}

SagaJournal::StoredOutcome
ApprovedRepair::receiverKeepVerificationFailure(const std::optional<CheckedOutputReading>& reading) const {
    return goalVerificationFailure(plan.idempotencyKey, "approved_receiver_keep_unverified",
                       "The approved observed receiver's original type/input custody or checked Bus no longer agrees.",
                       "receiver_read_receipt", reading);
}

// Compares registry bindings only, between two custody checks; the input slot's own value is not
// read here.
bool ApprovedRepair::confirmInputTaskBinding(const InputTask& task) const {
    if (!registry || !checkProjectCustody(false)) return false;
    if (!goalPairStillBound(*registry, task.reference, task.mixerRef, task.pair)) return false;
    return checkProjectCustody(false);
}

// Runs from the general to the particular: project custody, registry bindings, header and strip,
// the Send's control, then all the Send slots. verifySendGoal calls it before and after its pop-up
// read, so a true answer covers only the moment of the call.
bool ApprovedRepair::readSendGoalEvidence(const SendTask& task) const {
    if (!registry || !checkProjectCustody(false)) return false;
    if (!goalPairStillBound(*registry, task.reference, task.mixerRef, task.pair)) return false;
    const auto& runtime = task.pair.track.runtime;
    // The registry comparison covers recorded bindings; this asks whether the header still has an
    // index and the strip can still be revalidated through the track's runtime.
    if (!task.pair.track.stableHeaderIndex() || !task.pair.strip.revalidate(runtime)) return false;
    // The control is looked up again by ordinal and compared with the captured one, so a different
    // Send that now sits at the same position is refused.
    const auto control = AXLogicProElements::assignedSendControl(task.pair.strip.strip, task.ordinal, runtime.ax);
    if (!control || !AXLogicProElements::AssignedSendMenuControl::equals(*control, task.control)) return false;
    // Compares the census of the strip's Send slots with the captured footprint, so a difference
    // there refuses the goal even when the task's own control is unchanged.
    const auto census = AXLogicProElements::sendSlotCensus(task.pair.strip.strip, runtime.ax);
    if (!census || *census != task.footprint) return false;
    // Checked last so that custody lost during the reads above turns the answer to false.
    return checkProjectCustody(false);
}

} // namespace corvane::ApprovedSessionRepair
