/*
 * Folds the modal reconciler's answers into one record and writes that record into a result.
 * poll() observes, may ask for one action, and passes both answers to absorb(); modalAfterPress()
 * and recordEvidence() then read the state. Two kinds of state sit side by side: the last-read
 * fields are replaced by each answer, while the modal kind and the refusal stay once seen.
 */
#include "Corvane/Channels/Mackie/AutomationModalWatch.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

// A piece the reconciler handed over as JSON text; a text that does not parse is reported as such
// rather than dropped.
nlohmann::json parsed(const std::string& text) {
    // With exceptions turned off, a bad text comes back as a discarded value.
    auto value = nlohmann::json::parse(text, nullptr, false);
    return value.is_discarded() ? nlohmann::json("unparseable") : value;
}

} // namespace

void AutomationModalWatch::absorb(const ModalWatchOutcome& outcome) {
    polled = true;
    lastReadComplete = !outcome.unreadableReason.has_value();
    lastKind = outcome.kind;
    // Counts consecutive complete reads that found no modal; an open modal or an incomplete read
    // sets it back to 0.
    cleanStreak = lastReadComplete && lastKind == "none" ? cleanStreak + 1 : 0;
    unreadableReason = outcome.unreadableReason;
    unreadableFieldsJSON = outcome.unreadableFieldsJSON;
    sheetScanFailureDetailJSON = outcome.sheetScanFailureDetailJSON;
    if (outcome.kind != "none") {
        kind = outcome.kind;
        if (outcome.refusal) refusal = outcome.refusal;
    }
}

void AutomationModalWatch::poll(const ModalReconcileFunction& reconcile) {
    auto observation = reconcile(ModalWatchCall{});
    std::optional<ModalWatchOutcome> action;
    // The observation acts on nothing, so a kind already acted on costs one call and no second
    // action.
    if (observation.kind != "none" && !actedKinds.contains(observation.kind)) {
        action = reconcile(ModalWatchCall{true, actedKinds});
        // Only a real attempt marks the kind as done; after a refusal without an attempt the next
        // poll may try again. The key is the kind the action reported, which can differ from the
        // observed one if the dialog changed in between.
        if (action->actionAttempted) {
            actedKinds.insert(action->kind);
            actions[action->kind] = *action;
        }
    }
    // The observation goes in first so that the action's answer, the newer one, sets the last-read
    // fields.
    absorb(observation);
    if (action) absorb(*action);
}

std::string AutomationModalWatch::modalAfterPress() const {
    if (lastKind != "none") return "open";
    return lastReadComplete ? "clear" : "unreadable";
}

void AutomationModalWatch::recordEvidence(nlohmann::json& fields) const {
    if (!polled) return;
    fields["modal_after_press"] = modalAfterPress();
    const ModalWatchOutcome* acted = nullptr;
    // Looked up by the last modal kind seen, so the witness and action error written below belong
    // to that kind and not to an earlier one.
    if (auto it = actions.find(kind); it != actions.end()) acted = &it->second;
    if (kind != "none") {
        fields["reconciled_modal_kind"] = kind;
        fields["reconciled_action"] = acted && acted->actionAttempted ? acted->action : std::string("none");
    } else {
        // No modal seen and the last read complete: `modal_after_press` is the only field written.
        if (!unreadableReason) return;
        fields["reconciled_modal_observation"] = "incomplete";
    }
    if (acted && acted->witnessSummaryJSON) fields["modal_reconciliation_witness"] = parsed(*acted->witnessSummaryJSON);
    if (refusal) fields["reconcile_refused"] = *refusal;
    if (acted && acted->actionFailure) fields["reconcile_action_error"] = *acted->actionFailure;
    if (unreadableReason) {
        auto reasonFields = parsed(unreadableFieldsJSON);
        if (reasonFields.is_object())
            for (auto& [key, value] : reasonFields.items()) fields[key] = value;
        if (sheetScanFailureDetailJSON) {
            fields["reconciled_modal_unreadable_node"] = parsed(*sheetScanFailureDetailJSON);
        } else if (*unreadableReason == "window_sheet_read_failed" ||
                   *unreadableReason == "descendant_traversal_depth_cap") {
            fields["reconciled_modal_unreadable_node"] = {
                {"site", "unrecorded"},
                {"note", "the sheet scan reported a failure but no node detail reached this receipt; a set-site for "
                         "the failure reason is missing its companion detail"}};
        }
    }
}

} // namespace corvane
