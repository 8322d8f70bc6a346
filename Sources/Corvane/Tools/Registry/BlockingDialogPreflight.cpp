/*
 * Builds the refusal returned when a write is held back by the dialog check. It takes a fresh
 * window census, decides from that and the caller's dialog whether a real dialog can be named, and
 * words the message to match. The result is flagged as an error in both cases.
 */
#include "Corvane/Tools/Registry/BlockingDialogPreflight.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

ToolResult refuseWhileBlockingDialog(const std::string& operation,
                                     const std::optional<AXLogicProElements::BlockingDialogInfo>& dialog,
                                     const AXLogicProElements::Runtime& runtime) {
    using nlohmann::json;
    std::optional<std::int32_t> windowsError;
    auto reason = AXLogicProElements::blockingWindowCensus(runtime, &windowsError);
    std::string reasonText(AXLogicProElements::censusReasonText(reason));
    // Either source is enough: the caller's dialog may be gone by the time of the census, and the
    // census may find one the caller could not describe.
    bool namesActualDialog = dialog.has_value() || reason == AXLogicProElements::BlockingWindowCensusReason::blockingWindowFound;

    // "blocking_dialog_present" is true even if no dialog was identified, because the check fails
    // closed; "refusal_names_an_actual_dialog" separates the two cases.
    json evidence = {
        {"operation", operation},
        {"failure_stage", "preflight_blocking_dialog"},
        {"blocking_dialog_present", true},
        {"dialog_presence_reason", reasonText},
        {"refusal_names_an_actual_dialog", namesActualDialog},
        {"windows_read_ax_error", windowsError ? json(*windowsError) : json(nullptr)},
        {"dialog_presence_reason_source", "re_read_at_refusal"},
        {"write_attempted", false},
        {"safe_to_retry", true},
    };
    std::string message =
        namesActualDialog
            ? "Refusing " + operation +
                  " while a blocking Logic dialog/sheet is present. Dismiss crash, save, bounce, import, or other "
                  "modal dialogs, then retry."
            : "Refusing " + operation + ": the blocking-dialog preflight could not establish whether a dialog " +
                  "is present (" + reasonText + "), so it fails closed. Nothing was touched. No modal was " +
                  "identified \u2014 do not go looking for one to dismiss; retry in a moment, and if it " +
                  "persists check that Logic is running and that this process has Accessibility access.";
    // A described dialog replaces the general message with its title, or its role when the title
    // is empty, and its own recovery advice. Without one, the evidence carries the window
    // classification instead.
    if (dialog) {
        evidence["dialog_title"] = dialog->title;
        evidence["dialog_role"] = dialog->role;
        evidence["owning_window"] = dialog->owningWindow;
        evidence["dialog_buttons"] = dialog->buttonTitles;
        evidence["recovery_action"] = dialog->recoveryAction;
        message = "Refusing " + operation + ": a blocking Logic dialog/sheet is present (" +
                  (dialog->title.empty() ? dialog->role : dialog->title) + "). " + dialog->recoveryAction;
    } else {
        evidence["dialog_presence_census"] = AXLogicProElements::classifyBlockingWindows(runtime);
    }
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::unsupportedState, message, evidence),
                          true);
}

} // namespace corvane
