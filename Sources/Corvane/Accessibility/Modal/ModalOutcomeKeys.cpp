// How the operations that meet a modal put the reconciler's outcome into their results.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Modal/ModalReconcile.hpp"

namespace corvane::ModalReconcile {

// Maps the lookup's three outcomes. A window is found, an explicit none becomes the default value,
// whose kind is absent, and anything else becomes unreadable. That last failure belongs to a kind
// that carries a status, so it is given the malformed-attribute one.
ModalMainWindowRead modalMainWindowOf(const AXLogicProElements::MainWindowStatus& lookup) {
    if (auto* window = std::get_if<AXElement>(&lookup)) return {ModalMainWindowRead::Kind::found, *window, std::nullopt};
    if (std::holds_alternative<AXLogicProElements::MainWindowNone>(lookup)) return {};
    return {ModalMainWindowRead::Kind::unreadable, std::nullopt,
            ModalReadFailure::withStatus(ModalReadFailure::Kind::mainWindowReadFailed,
                                         AXHelpers::AXStatusError::malformedAttribute())};
}

// With no modal and no unreadable reason it returns at once and leaves the result untouched,
// including keys from an earlier write. With no modal but an unreadable reason it marks the
// observation incomplete and still goes on to the keys below.
void writeOutcomeKeys(nlohmann::json& result, const ModalReconcileOutcome& outcome) {
    const std::string action =
        outcome.actionAttempted ? std::string(ModalReconciliation::decisionText(outcome.decision)) : "none";
    if (outcome.kind == BlockingModalKind::none) {
        if (!outcome.unreadableReason) return;
        result["reconciled_modal_observation"] = "incomplete";
    } else {
        result["reconciled_modal_kind"] = std::string(ModalReconciliation::kindText(outcome.kind));
        result["reconciled_action"] = action;
        // The flag needs an attempt without a press failure, so a Create press that failed does
        // not claim a confirmation.
        if (outcome.kind == BlockingModalKind::mandatoryNewTrack && outcome.actionAttempted && !outcome.actionFailure)
            result["new_track_dialog_auto_confirmed"] = true;
    }
    if (outcome.witnessSummary) result["modal_reconciliation_witness"] = outcome.witnessSummary->dictionaryValue();
    if (outcome.refusal) result["reconcile_refused"] = std::string(refusalText(*outcome.refusal));
    if (outcome.actionFailure) result["reconcile_action_error"] = actionErrorText(outcome.actionFailure);
    if (outcome.unreadableReason) {
        outcome.unreadableReason->recordUnreadableReason(result);
        using Kind = ModalReadFailure::Kind;
        if (outcome.sheetScanFailureDetail) {
            // The node entry must belong to the reason just written. Recorded detail is used when
            // there is some. The two sheet-scan kinds get a placeholder when there is none. For
            // the other kinds the key is erased, so a node left by an earlier write is not read
            // together with this reason.
            result["reconciled_modal_unreadable_node"] = outcome.sheetScanFailureDetail->dictionaryValue();
        } else if (outcome.unreadableReason->kind == Kind::windowSheetReadFailed ||
                   outcome.unreadableReason->kind == Kind::descendantTraversalDepthCap) {
            result["reconciled_modal_unreadable_node"] = {
                {"site", "unrecorded"},
                {"note", "the sheet scan reported a failure but no node detail reached this receipt; a set-site for "
                         "the failure reason is missing its companion detail"}};
        } else {
            result.erase("reconciled_modal_unreadable_node");
        }
    }
}

} // namespace corvane::ModalReconcile
