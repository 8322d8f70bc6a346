#pragma once

// The classifier of what blocks Logic Pro's main window, from abstract signals read off the
// interface. It never reads anything itself, so every caller and every test can feed it.

#include <string>
#include <string_view>

namespace corvane::ModalReconciliation {

struct ModalSignals {
    bool sheetPresent = false;
    std::string sheetDescription;
    bool createButtonPresent = false;
    bool cancelButtonPresent = false;
    bool cancelButtonEnabled = false;
    bool deleteConfirmButtonPresent = false;
    bool strayMenuOpen = false;
    bool topLevelAlertPresent = false;
    int topLevelAlertButtonCount = 0;
    std::string topLevelAlertPrimaryButton;
    std::string createButtonTitle;
    std::string cancelButtonTitle;
    std::string deletePrimaryTitle;
    bool operator==(const ModalSignals&) const = default;
};

enum class BlockingModalKind { none, mandatoryNewTrack, deleteConfirm, informationalAlert, strayMenu, unknownSheet };

// "none", "mandatory_new_track", "delete_confirm", "informational_alert", "stray_menu", "unknown_sheet".
std::string_view kindText(BlockingModalKind kind);

struct ModalReconcileDecision {
    enum class Kind { failClosed, noAction, clickCreate, confirmDelete, acknowledgeAlert, escapeMenu };
    Kind kind = Kind::noAction;
    std::string reason; // failClosed only
    static ModalReconcileDecision failClosed(std::string why) { return {Kind::failClosed, std::move(why)}; }
    static ModalReconcileDecision of(Kind kind) { return {kind, {}}; }
    bool operator==(const ModalReconcileDecision&) const = default;
};

BlockingModalKind classifyBlockingModal(const ModalSignals& signals);

// "fail_closed", "none", "click_create", "confirm_delete", "acknowledge_alert", "escape_menu".
std::string_view decisionText(const ModalReconcileDecision& decision);

} // namespace corvane::ModalReconciliation
