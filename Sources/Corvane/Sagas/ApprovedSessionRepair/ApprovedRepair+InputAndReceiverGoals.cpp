// Two goals that need no saga step: an input already on its approved Bus and receivers the plan
// keeps. Each is proven by opening and cancelling the strip's own input pop-up between custody checks;
// nothing is chosen, so every answer says nothing was written. The input's evidence reader also
// serves the saga's check after its steps ran, with the output goal read around the input.

#include <map>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaResponses.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

using json = nlohmann::json;

// Gives the form in which input readings are compared: bus 7 becomes the JSON string "bus:7", so
// it can be set directly against a reading's value.
json busText(std::int64_t bus) { return "bus:" + std::to_string(bus); }

// The Bus an input reading checked: the input it carries, else the routing assignment.
std::optional<std::int64_t> checkedInputBus(const ApprovedRepair::CheckedOutputReading& reading) {
    // An input assignment settles the answer alone. If it holds something other than a Bus the
    // result is empty, and the routing assignment below is not consulted, so a stale or unrelated
    // Bus there cannot stand in for it.
    if (reading.inputAssignment) {
        const auto* bus = std::get_if<InputAssignment::Bus>(&reading.inputAssignment->value());
        if (!bus) return std::nullopt;
        return bus->number;
    }
    if (reading.assignment && reading.assignment->kind == OutputAssignment::Kind::bus) return reading.assignment->bus;
    return std::nullopt;
}

// The false argument turns off exceptions, so malformed text comes back as a discarded value.
// Valid JSON that is not an object, such as an array or a number, is refused as well.
std::optional<json> objectOfText(const std::string& text) {
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

} // namespace

// The result can refer into the keep itself, so the keep must outlive every use of it.
const AXLogicProElements::Runtime& ApprovedRepair::receiverKeepRuntime(const ReceiverKeep& keep) {
    return keep.pair ? keep.pair->track.runtime : AXLogicProElements::Runtime::live();
}

// ---- Input ----

SagaJournal::StoredOutcome ApprovedRepair::inputGoalVerificationFailure(const InputBusSagaAdapter* adapter) const {
    json fields = {{"goal_verification_failure", "approved_matching_input_unverified"},
                   {"idempotency_key", plan.idempotencyKey},
                   {"write_attempted", false},
                   {"writes_performed", 0}};
    // The receipt is attached only when it parses as an object; otherwise the failure is answered
    // without it.
    if (adapter && adapter->matchingReadReceipt)
        if (auto receipt = objectOfText(*adapter->matchingReadReceipt)) fields["input_read_receipt"] = std::move(*receipt);
    return storedOutcomeFromToolResult(sagaResponseWithJournalFields(
        HonestContract::FailureError::staleTargetReference,
        "The approved input's original native control, protected footprint or checked Bus no longer agrees.", fields));
}

// Builds the evidence as nested readings: the output outermost (only after the steps ran), then
// the task's binding, then the input, with the names innermost. Each outer value is read again
// after the inner ones, so a change made while the others were being read is caught. Any
// disagreement gives an empty result, never partial evidence.
std::optional<json> ApprovedRepair::readInputGoalEvidence(InputBusSagaAdapter& adapter, bool executed) {
    // Applies only to an input that was already on its approved Bus. The cache and registry are
    // checked here because they are dereferenced further down.
    if (!inputTask || inputTask->before != inputTask->desired || !cache || !registry) return std::nullopt;
    const InputTask task = *inputTask;
    const json expected = busText(task.before);
    // The names only gate here; their entries are the ones read between the two input reads.
    if (!nameGoals.empty() && !nameGoalEvidence(false, executed)) return std::nullopt;

    const bool readsOutput = executed && outputTask;
    const auto readOutput = [&]() -> std::optional<SagaReadEvidence> {
        if (plan.steps.empty()) return std::nullopt;
        // The output counts only if its observed value equals the approved canonical text and a
        // read record came with it.
        const auto observed = readOutputGoalEvidence(plan.steps.front(), [this] { return readCanonicalOutput(); });
        if (!observed || !observed->read || observed->value != json(outputTask->desired.canonicalText()))
            return std::nullopt;
        return observed->read;
    };
    std::optional<SagaReadEvidence> outputRead;
    if (readsOutput) {
        // The output reading is made for the plan's first step, so the plan must hold exactly one
        // step and its output must have been applied.
        if (!outputApplied || plan.steps.size() != 1) return std::nullopt;
        outputRead = readOutput();
        if (!outputRead) return std::nullopt;
    }

    if (!confirmInputTaskBinding(task)) return std::nullopt;
    auto kept = adapter.readMatchingInput(*cache, *registry);
    if (!kept || kept->value != expected) return std::nullopt;
    json nameEntries = json::array();
    if (!nameGoals.empty()) {
        auto names = nameGoalEvidence(false, executed);
        if (!names) return std::nullopt;
        nameEntries = std::move(*names);
        // With names in the goal the input is read a second time, and that later reading is the
        // one reported. If the first gave "bus:7" and this one gives "bus:8", the whole proof
        // fails.
        auto again = adapter.readMatchingInput(*cache, *registry);
        if (!again || again->value != kept->value) return std::nullopt;
        kept = std::move(again);
    }
    if (readsOutput) {
        // Replaces the reading taken before the input, so the entry reported for the output is
        // newer than the input and name readings.
        outputRead = readOutput();
        if (!outputRead) return std::nullopt;
    }
    if (kept->value != expected || !kept->read || rawValue(kept->read->readSource) != "ax_input_menu_checkmark")
        return std::nullopt;
    const auto inputObject = evidenceJSONObject(*kept->read);
    if (!inputObject) return std::nullopt;
    // Confirmed before the first input read and again here, so the readings in between belong to
    // the same bound strip.
    if (!confirmInputTaskBinding(task)) return std::nullopt;

    json entries = json::array();
    entries.push_back({{"target_ref", task.reference.rawValue}, {"mixer_ref", task.mixerRef.rawValue}, {"read", *inputObject}});
    for (auto& entry : nameEntries) entries.push_back(std::move(entry));
    if (outputRead) {
        const auto outputObject = evidenceJSONObject(*outputRead);
        if (!outputObject) return std::nullopt;
        entries.push_back({{"target_ref", outputTask->reference.rawValue},
                           {"mixer_ref", outputTask->mixerRef.rawValue},
                           {"read", *outputObject}});
    }
    return entries;
}

SagaJournal::StoredOutcome ApprovedRepair::verifyInputGoal() {
    // A repair no longer owned by anyone has no adapter, and so no input proof.
    const auto self = weak_from_this().lock();
    const auto adapter = self ? InputBusSagaAdapter::initForApprovedRepair(self) : nullptr;
    // With no adapter the failure simply lacks a receipt. The failure is built afresh at each
    // exit, so it carries whatever receipt the adapter holds by then.
    if (!isSatisfiedInputRepair() || !adapter) return inputGoalVerificationFailure(adapter.get());
    const auto evidence = readInputGoalEvidence(*adapter, false);
    if (!evidence) return inputGoalVerificationFailure(adapter.get());
    return goalSuccessEnvelope(*evidence, inputGoalVerificationFailure(adapter.get()));
}

// ---- Kept receivers ----

SagaJournal::StoredOutcome ApprovedRepair::verifyReceiverKeepGoal() const {
    // This answer carries no reading; the refused() answer inside the loop passes on the reading
    // that failed, so the failure can be built from it.
    const auto unread = [this] { return receiverKeepVerificationFailure(std::nullopt); };
    if (!isReceiverKeepRepair()) return unread();
    // The renewal each keep was read through, by the keep's reference text (a later one replaces).
    std::map<std::string, ReceiverRenewal> renewals;
    json evidence = json::array();
    for (const auto& keep : receiverKeeps) {
        const auto& runtime = receiverKeepRuntime(keep);
        if (!readReceiverKeepEvidence(keep, std::nullopt, runtime)) return unread();
        // The lambda bounds the binding scope to this one read: the strip is released before the
        // result is judged and before the next keep is held.
        const CheckedOutputReading reading = [&] {
            AXMixerStripBinding::HeldBindingScope strip(keep.input.owner);
            return readHeldReceiverInputBus(keep, runtime);
        }();
        const auto refused = [&] { return receiverKeepVerificationFailure(reading); };
        const auto bus = checkedInputBus(reading);
        if (!bus || *bus != keep.bus || !reading.inputSlot) return refused();
        const auto& slot = *reading.inputSlot;
        // The input was reached through a renewed pair. The slot must belong to that pair's strip
        // and the pair must still be current; the strip's name is then read afresh, and the keep's
        // evidence must hold through the renewed binding too.
        if (reading.inputRenewal) {
            const auto& renewed = *reading.inputRenewal;
            if (!(slot.owner == renewed.pair.strip) || !renewed.isCurrent(runtime)) return refused();
            const auto name = AXLogicProElements::readStripName(slot.owner.strip, runtime.ax);
            if (!name) return refused();
            ReceiverRenewal renewal{renewed, slot, AXMixerTypeLabelBinding{slot.owner, name->nameText, name->name}};
            if (!readReceiverKeepEvidence(keep, renewal, runtime)) return refused();
            renewals.insert_or_assign(keep.reference.rawValue, std::move(renewal));
        } else {
            // Without a renewal the slot must be the very control the keep recorded, and the
            // evidence is repeated because the pop-up was opened since the first check.
            if (!sameInputControl(slot, keep.input) || !readReceiverKeepEvidence(keep, std::nullopt, runtime))
                return refused();
        }
        evidence.push_back({{"target_ref", keep.reference.rawValue},
                            {"bus", *bus},
                            {"scope", "approved_observed_receiver"},
                            {"namespace_availability", "not_observed"},
                            {"read",
                             {{"read_source", "ax_input_menu_checkmark"},
                              {"provenance", "live_independent"},
                              {"observed_bus", *bus},
                              {"observed_type_label", keep.label.label}}}});
    }
    // Every keep once more, after all the pop-ups were read and closed.
    for (const auto& keep : receiverKeeps) {
        // With three keeps, the first was proven before the pop-ups of the other two opened, so
        // its earlier proof alone would not cover them. A renewed keep is checked through its
        // renewal, the others through their original binding.
        const auto found = renewals.find(keep.reference.rawValue);
        const auto renewal = found == renewals.end() ? std::nullopt : std::optional(found->second);
        if (!readReceiverKeepEvidence(keep, renewal, receiverKeepRuntime(keep))) return unread();
    }
    return goalSuccessEnvelope(evidence, unread());
}

} // namespace corvane::ApprovedSessionRepair
