/*
 * Turns signals already gathered from the interface into a single blocking kind, and gives kinds
 * and decisions their fixed text names. The classifier tests for a sheet, then a top-level alert,
 * then an open menu, so a lower one goes unreported while a higher one is present. No state is
 * kept between calls, and signals left at their defaults classify as none.
 */
#include "Corvane/Accessibility/Modal/ModalReconciliation.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane::ModalReconciliation {

std::string_view kindText(BlockingModalKind kind) {
    switch (kind) {
    case BlockingModalKind::none: return "none";
    case BlockingModalKind::mandatoryNewTrack: return "mandatory_new_track";
    case BlockingModalKind::deleteConfirm: return "delete_confirm";
    case BlockingModalKind::informationalAlert: return "informational_alert";
    case BlockingModalKind::strayMenu: return "stray_menu";
    case BlockingModalKind::unknownSheet: return "unknown_sheet";
    }
    return "none";
}

std::string_view decisionText(const ModalReconcileDecision& decision) {
    using Kind = ModalReconcileDecision::Kind;
    switch (decision.kind) {
    case Kind::failClosed: return "fail_closed";
    case Kind::noAction: return "none";
    case Kind::clickCreate: return "click_create";
    case Kind::confirmDelete: return "confirm_delete";
    case Kind::acknowledgeAlert: return "acknowledge_alert";
    case Kind::escapeMenu: return "escape_menu";
    }
    return "none";
}

namespace {
// A blank description matches nothing; otherwise it is compared, ignoring case, with every label
// form in the policy.
bool isNewTrackSheetLabel(const std::string& description) {
    std::string trimmed = TextRules::trim(description);
    if (trimmed.empty()) return false;
    for (const auto& form : AXLocalePolicy::newTrackSheetLabel().allLabels())
        if (TextRules::equalsIgnoringCase(trimmed, form)) return true;
    return false;
}
} // namespace

BlockingModalKind classifyBlockingModal(const ModalSignals& s) {
    if (s.sheetPresent) {
        // The New Track sheet's Cancel is disabled while it is mandatory.
        if ((s.createButtonPresent && s.cancelButtonPresent && !s.cancelButtonEnabled) ||
            isNewTrackSheetLabel(s.sheetDescription))
            return BlockingModalKind::mandatoryNewTrack;
        // New Track was tested first, so a sheet that fits both descriptions is not treated as a
        // delete confirmation.
        return s.deleteConfirmButtonPresent ? BlockingModalKind::deleteConfirm : BlockingModalKind::unknownSheet;
    }
    // Exactly one button makes an alert informational. With none or with two there is no single
    // obvious answer, so it is handled as an unknown sheet.
    if (s.topLevelAlertPresent)
        return s.topLevelAlertButtonCount == 1 ? BlockingModalKind::informationalAlert : BlockingModalKind::unknownSheet;
    return s.strayMenuOpen ? BlockingModalKind::strayMenu : BlockingModalKind::none;
}

} // namespace corvane::ModalReconciliation
