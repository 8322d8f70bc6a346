// The reconciliation driver: read once, decide, take at most one action after proving its target
// again, watch the bound element, read again and report all of it. Unexpected or unreadable
// blockers are never pressed.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Modal/ModalReconcile.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane::ModalReconcile {

namespace {

using Decision = ModalReconcileDecision::Kind;

const char* boolText(bool value) { return value ? "true" : "false"; }

// An empty result means the press was accepted, so callers can store it straight into a failure
// field.
std::optional<AXActionError> press(const AXElement& element, const Runtime& runtime) {
    auto result = AXHelpers::performActionResult(element, "AXPress", runtime.ax);
    if (result) return std::nullopt;
    return result.error();
}

// Copies what the reading found and leaves the action, refusal and witness fields at their
// defaults. An outcome returned straight from here therefore reports that nothing was attempted.
ModalReconcileOutcome baseOutcome(const ModalSignalRead& read, BlockingModalKind kind, ModalReconcileDecision decision) {
    ModalReconcileOutcome outcome;
    outcome.kind = kind;
    outcome.decision = std::move(decision);
    outcome.unreadableReason = read.unreadableReason;
    outcome.sheetScanFailureDetail = read.sheetScanFailureDetail;
    return outcome;
}

// A fresh reading after the action: clear only when complete and nothing blocks.
bool blockerSetClear(const Runtime& runtime, const ModalMainWindowRead& mainWindow) {
    // Uses the main window captured before the action, so the search starts from the same window
    // as the first reading.
    auto read = readModalSignals(runtime, mainWindow);
    // The reason must be tested as well as the kind: a failed read carries default signals, which
    // classify as none, and would otherwise count as clear.
    return !read.unreadableReason &&
           ModalReconciliation::classifyBlockingModal(read.signals) == BlockingModalKind::none;
}

// Kinds that mean no New Track sheet is up. Sheets are looked for before dialogs and menus, so an
// alert or a menu is reported only when the sheet lookups returned nothing.
bool isClosedKind(BlockingModalKind kind) {
    return kind == BlockingModalKind::none || kind == BlockingModalKind::informationalAlert ||
           kind == BlockingModalKind::strayMenu;
}

// Acknowledges the informational alert only when the re-read shows the same dialog with the same
// single button.
std::optional<AlertAcknowledgeRefusal> acknowledgeAlert(const ModalSignalRead& read, const Runtime& runtime,
                                                        ModalReconcileOutcome& outcome) {
    if (!read.alertTarget) return AlertAcknowledgeRefusal::targetUnavailable;
    const auto& recorded = *read.alertTarget;
    // Time has passed since the first reading, so the dialog is looked up again through the same
    // classification before anything is pressed.
    auto now = readTopLevelDialog(runtime);
    if (now.kind == TopLevelDialogRead::Kind::none) return AlertAcknowledgeRefusal::targetGone;
    // A re-read that is unreadable, or that now finds another kind of dialog, also ends here as
    // changed; only a definite absence counts as gone.
    if (now.kind != TopLevelDialogRead::Kind::informational || !now.target || !(now.target->element == recorded.element) ||
        recorded.buttons.size() != 1)
        return AlertAcknowledgeRefusal::targetChanged;
    // The buttons are collected live from the dialog just matched, because the recorded list may
    // be stale by now.
    auto buttons = AXLogicProElements::collectDialogButtons(recorded.element, runtime.ax, true);
    if (!buttons || buttons->size() != 1) return AlertAcknowledgeRefusal::buttonCountChanged;
    const auto& button = buttons->front();
    // Both identity and title must match: the same element with a new label could mean something
    // else when pressed.
    if (!(button.element == recorded.buttons.front().element) || button.title != recorded.buttons.front().title)
        return AlertAcknowledgeRefusal::targetChanged;
    // Set before the press, so that a press that fails is still reported as attempted.
    outcome.actionAttempted = true;
    if (auto failure = press(button.element, runtime)) {
        outcome.actionFailure = failure;
        return AlertAcknowledgeRefusal::pressFailed;
    }
    return std::nullopt;
}

} // namespace

// The empty string after the switch is reached only by a value outside the enumerators.
std::string_view refusalText(AlertAcknowledgeRefusal refusal) {
    switch (refusal) {
    case AlertAcknowledgeRefusal::targetUnavailable: return "alert_target_unavailable";
    case AlertAcknowledgeRefusal::targetGone: return "alert_target_gone";
    case AlertAcknowledgeRefusal::targetChanged: return "alert_target_changed";
    case AlertAcknowledgeRefusal::buttonCountChanged: return "alert_button_count_changed";
    case AlertAcknowledgeRefusal::pressFailed: return "alert_press_failed";
    }
    return "";
}

std::string_view refusalText(NewTrackSheetCleanupRefusal refusal) {
    switch (refusal) {
    case NewTrackSheetCleanupRefusal::modalReadIncomplete: return "modal_read_incomplete";
    case NewTrackSheetCleanupRefusal::notNewTrackSheet: return "not_new_track_sheet";
    case NewTrackSheetCleanupRefusal::cancelNotIdentified: return "cancel_not_identified";
    case NewTrackSheetCleanupRefusal::cancelDisabled: return "cancel_disabled";
    case NewTrackSheetCleanupRefusal::cancelLabelChanged: return "cancel_label_changed";
    }
    return "";
}

// The unavailable case returns first because the last line dereferences the status.
std::string actionErrorText(const std::optional<AXActionError>& error) {
    if (!error) return "none";
    if (error->isStatusUnavailable()) return "status_unavailable";
    return "ax_" + error->status->code();
}

// Each kind maps to one decision, and the flag matters only for a delete confirmation. Unexpected,
// that sheet fails closed with a reason; expected, it becomes confirmDelete. No reading quality is
// considered here, so a failed read that classifies as none yields noAction.
ModalReconcileDecision decide(BlockingModalKind kind, bool deleteConfirmExpected) {
    switch (kind) {
    case BlockingModalKind::none: return ModalReconcileDecision::of(Decision::noAction);
    case BlockingModalKind::mandatoryNewTrack: return ModalReconcileDecision::of(Decision::clickCreate);
    case BlockingModalKind::deleteConfirm:
        return deleteConfirmExpected ? ModalReconcileDecision::of(Decision::confirmDelete)
                                     : ModalReconcileDecision::failClosed("unexpected delete-confirm sheet");
    case BlockingModalKind::informationalAlert: return ModalReconcileDecision::of(Decision::acknowledgeAlert);
    case BlockingModalKind::strayMenu: return ModalReconcileDecision::of(Decision::escapeMenu);
    case BlockingModalKind::unknownSheet: return ModalReconcileDecision::failClosed("unexpected blocking sheet");
    }
    return ModalReconcileDecision::of(Decision::noAction);
}

// Reads and decides without acting. Callers need to look at unreadableReason beside the decision,
// since a failed read also gives noAction.
ModalReconcileOutcome previewModalDecision(bool deleteConfirmExpected, const Runtime& runtime) {
    auto read = readModalSignals(runtime, readModalMainWindow(runtime));
    auto kind = ModalReconciliation::classifyBlockingModal(read.signals);
    return baseOutcome(read, kind, decide(kind, deleteConfirmExpected));
}

// With dismissalsOnly set, only alerts and menus are acted on, plus a mandatory New Track sheet
// when createAllowed is true. Kinds in the withholding set are left alone in either mode. The
// polling arguments reach the witness of whichever action was chosen.
ModalReconcileOutcome reconcileBlockingModal(bool deleteConfirmExpected, bool dismissalsOnly, bool createAllowed,
                                             const std::set<BlockingModalKind>& withholding, const Runtime& runtime,
                                             int pollCount, std::uint64_t pollIntervalNanoseconds) {
    // Kept for the whole call because the closing check after the action searches from this same
    // window.
    const auto mainWindow = readModalMainWindow(runtime);
    const auto read = readModalSignals(runtime, mainWindow);
    const auto kind = ModalReconciliation::classifyBlockingModal(read.signals);
    auto outcome = baseOutcome(read, kind, decide(kind, deleteConfirmExpected));

    const bool withheld = withholding.contains(kind) ||
                          (dismissalsOnly && (kind == BlockingModalKind::none || kind == BlockingModalKind::deleteConfirm ||
                                              kind == BlockingModalKind::unknownSheet ||
                                              (kind == BlockingModalKind::mandatoryNewTrack && !createAllowed)));
    // The decision stays in the outcome even though it is not carried out. For example, a
    // mandatory New Track sheet with dismissalsOnly true and createAllowed false returns
    // clickCreate with actionAttempted false.
    if (withheld) return outcome;

    switch (outcome.decision.kind) {
    case Decision::noAction:
    case Decision::failClosed: return outcome;

    case Decision::clickCreate:
    case Decision::confirmDelete: {
        const bool create = outcome.decision.kind == Decision::clickCreate;
        const auto& button = create ? read.createButton : read.deleteButton;
        const auto& recordedTitle = create ? read.signals.createButtonTitle : read.signals.deletePrimaryTitle;
        // The title is read again just before the press and must equal the one recorded. A sheet
        // recognised by its description alone may have no Create button, and the null test then
        // makes it unproven.
        const bool proven = button && readModalButtonTitle(*button, runtime.ax) == recordedTitle;
        // A Create that cannot be proved is left alone entirely; a delete confirmation is still watched.
        if (!proven && create) return outcome;
        bool accepted = false;
        if (proven) {
            outcome.actionAttempted = true;
            outcome.actionFailure = press(*button, runtime);
            accepted = !outcome.actionFailure;
        }
        // Watches the element found in the first reading, not whichever sheet is showing now. For
        // a top-level dialog that element is the window itself, because readSheetSignals stores
        // whatever it was given.
        if (read.sheet) outcome.sheetWitness = pollSheetWitness(*read.sheet, runtime, pollCount, pollIntervalNanoseconds);
        auto summary = summarizeSheetWitness(outcome.sheetWitness, std::nullopt);
        // Taken after the polling and separate from the witness: the bound sheet can be gone while
        // another blocker has appeared in its place.
        summary.blockerSetClear = blockerSetClear(runtime, mainWindow);
        Log::infoForSubsystem(std::string("modal_sheet_confirmation action=") + (create ? "click_create" : "confirm_delete") +
                                  " accepted=" + boolText(accepted) + " bound_sheet_gone=" +
                                  boolText(summary.count("gone") > 0) + " blocker_set_clear=" +
                                  boolText(*summary.blockerSetClear),
                              Log::Subsystem::ax);
        // Moved only after the log line, which still reads the summary.
        outcome.witnessSummary = std::move(summary);
        return outcome;
    }

    case Decision::acknowledgeAlert: {
        // A refusal does not end the case. The dialog is still watched and the blockers read
        // again, so the outcome shows both why nothing was pressed and what was seen afterwards.
        outcome.refusal = acknowledgeAlert(read, runtime, outcome);
        std::optional<AXElement> window;
        if (read.alertTarget) window = read.alertTarget->element;
        auto summary = pollAlertWitness(window, runtime, pollCount, pollIntervalNanoseconds);
        summary.blockerSetClear = blockerSetClear(runtime, mainWindow);
        outcome.witnessSummary = std::move(summary);
        return outcome;
    }

    case Decision::escapeMenu: {
        // Here the flag holds what escapeStrayMenu returned, which the log reports as
        // escape_accepted. The menu is watched whatever that result was.
        outcome.actionAttempted = escapeStrayMenu(runtime);
        auto summary = pollMenuWitness(read.strayMenuTarget, runtime, pollCount, pollIntervalNanoseconds);
        summary.blockerSetClear = blockerSetClear(runtime, mainWindow);
        Log::infoForSubsystem(std::string("modal_menu_confirmation escape_accepted=") + boolText(outcome.actionAttempted) +
                                  " bound_menu_gone=" + boolText(summary.count("gone") > 0) +
                                  " blocker_set_clear=" + boolText(*summary.blockerSetClear),
                              Log::Subsystem::ax);
        outcome.witnessSummary = std::move(summary);
        return outcome;
    }
    }
    return outcome;
}

// Observing never acts. Other requests go through with deletes unexpected, dismissals only and
// Create disallowed, which leaves alerts and menus as the only kinds that can be acted on, minus
// those the request withholds.
ModalReconcileOutcome reconcileModal(const ModalWatchRequest& request, const Runtime& runtime, int pollCount,
                                     std::uint64_t pollIntervalNanoseconds) {
    if (request.kind == ModalWatchRequest::Kind::observe) return previewModalDecision(false, runtime);
    return reconcileBlockingModal(false, true, false, request.withholding, runtime, pollCount, pollIntervalNanoseconds);
}

// Closes a New Track sheet by pressing its Cancel button. Each check returns with its own refusal
// before the press, and success is judged from later readings rather than from the result of the
// press.
NewTrackSheetCleanup cleanupNewTrackSheet(const Runtime& runtime, int pollCount, std::uint64_t pollIntervalNanoseconds) {
    NewTrackSheetCleanup cleanup;
    auto read = readModalSignals(runtime, readModalMainWindow(runtime));
    auto kind = ModalReconciliation::classifyBlockingModal(read.signals);
    // Counts the first reading. If Cancel is pressed, the number of polls replaces it at the end.
    cleanup.polls = 1;
    cleanup.postCleanupKind = kind;
    cleanup.postCleanupReadComplete = !read.unreadableReason;
    if (kind == BlockingModalKind::unknownSheet || kind == BlockingModalKind::deleteConfirm) {
        cleanup.refusal = NewTrackSheetCleanupRefusal::notNewTrackSheet;
        return cleanup;
    }
    if (isClosedKind(kind)) {
        // A failed read can classify as none, so an incomplete reading is refused here instead of
        // being reported as closed.
        if (read.unreadableReason) cleanup.refusal = NewTrackSheetCleanupRefusal::modalReadIncomplete;
        else cleanup.observedClosed = true;
        return cleanup;
    }
    // Only mandatoryNewTrack gets this far. The sheet element is required because the polling
    // below watches it.
    if (!read.sheet) {
        cleanup.refusal = NewTrackSheetCleanupRefusal::notNewTrackSheet;
        return cleanup;
    }
    if (!read.cancelButton) {
        cleanup.refusal = NewTrackSheetCleanupRefusal::cancelNotIdentified;
        return cleanup;
    }
    // Only a definite false refuses; an AXEnabled that cannot be read lets the press go ahead.
    // Cancel can be enabled here because the sheet may have been recognised by its description
    // alone.
    if (AXHelpers::readBoolAttribute(*read.cancelButton, "AXEnabled", runtime.ax) == std::optional<bool>(false)) {
        cleanup.refusal = NewTrackSheetCleanupRefusal::cancelDisabled;
        return cleanup;
    }
    if (readModalButtonTitle(*read.cancelButton, runtime.ax) != read.signals.cancelButtonTitle) {
        cleanup.refusal = NewTrackSheetCleanupRefusal::cancelLabelChanged;
        return cleanup;
    }
    // The error is recorded but does not stop the polling, since the sheet may close even when the
    // press reports a failure.
    cleanup.pressError = press(*read.cancelButton, runtime);
    cleanup.dismissAttempted = true;

    const int polls = std::max(pollCount, 1);
    int ran = 0;
    // Runs at least once and sleeps between polls, not before the first. With pollCount 3 and an
    // interval of 250000000 nanoseconds there are at most two sleeps of 0.25 seconds.
    for (int i = 0; i < polls; ++i) {
        if (i > 0 && pollIntervalNanoseconds > 0 && runtime.sleep)
            runtime.sleep(static_cast<double>(pollIntervalNanoseconds) / 1e9);
        ++ran;
        auto role = AXHelpers::readStringAttributeResult(*read.sheet, "AXRole", runtime.ax);
        // Only this one status counts as the bound sheet being gone; other errors prove nothing.
        // Once set, the flag stays set for later polls.
        if (!role && role.error() == AXStatusError::status(-25202)) cleanup.boundSheetGone = true;
        // The main window is looked up afresh on each poll, so a window change caused by closing
        // the sheet is followed.
        auto again = readModalSignals(runtime, readModalMainWindow(runtime));
        cleanup.postCleanupKind = ModalReconciliation::classifyBlockingModal(again.signals);
        cleanup.postCleanupReadComplete = !again.unreadableReason;
        if (cleanup.boundSheetGone && cleanup.postCleanupReadComplete && isClosedKind(cleanup.postCleanupKind)) break;
    }
    cleanup.polls = ran;
    // Judged on the last poll, with the same three conditions as the early exit. A vanished sheet
    // is not enough if the last reading was incomplete or shows another sheet.
    cleanup.observedClosed =
        cleanup.boundSheetGone && cleanup.postCleanupReadComplete && isClosedKind(cleanup.postCleanupKind);
    Log::infoForSubsystem("new_track_sheet_cleanup press_error=" + actionErrorText(cleanup.pressError) +
                              " bound_sheet_gone=" + boolText(cleanup.boundSheetGone) +
                              " observed_closed=" + boolText(cleanup.observedClosed),
                          Log::Subsystem::ax);
    return cleanup;
}

nlohmann::json describeModalCleanup(const NewTrackSheetCleanup& cleanup) {
    nlohmann::json out = nlohmann::json::object();
    out["result"] = cleanup.observedClosed ? "observed_closed" : "not_observed_closed";
    out["dismiss_attempted"] = cleanup.dismissAttempted;
    out["post_cleanup_modal"] = std::string(ModalReconciliation::kindText(cleanup.postCleanupKind));
    out["post_cleanup_observation"] = cleanup.postCleanupReadComplete ? "complete" : "incomplete";
    out["polls"] = cleanup.polls;
    // Cancel is the only way an attempt is made, so the method is fixed. The bound sheet is
    // watched only after an attempt, so without one its key is left out rather than given as
    // false.
    if (cleanup.dismissAttempted) {
        out["method"] = "cancel_button";
        out["bound_sheet_gone"] = cleanup.boundSheetGone;
    }
    if (cleanup.refusal) out["refusal"] = std::string(refusalText(*cleanup.refusal));
    if (cleanup.pressError) out["action_error"] = actionErrorText(cleanup.pressError);
    return out;
}

} // namespace corvane::ModalReconcile
