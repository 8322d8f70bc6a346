// What blocks the main window, classified from its signals alone, and the one decision taken on it.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Modal/ModalReconcile.hpp"
#include "Corvane/Accessibility/Modal/ModalReconciliation.hpp"

namespace corvane::testing {
namespace {

using namespace ModalReconciliation;

// Starting point for the sheet rows. Only sheetPresent is set, so each row shows exactly which
// further signals lead to its result.
ModalSignals sheet() {
    ModalSignals s;
    s.sheetPresent = true;
    return s;
}

// A sheet is judged before an alert, and an alert before an open menu. Within a sheet, Create
// beside a disabled Cancel means New Track even if a delete button is present, while an enabled
// Cancel leaves it unknown unless the description says otherwise.
TEST(ModalClassification, FirstMatchWinsFromSheetToAlertToMenu) {
    struct Case {
        std::string name;
        ModalSignals signals;
        BlockingModalKind kind;
    };
    // Takes the signals by value and changes the copy, so rows built from the same start do not
    // affect each other.
    auto with = [](ModalSignals s, auto&& change) {
        change(s);
        return s;
    };
    // The description is compared without regard to case or surrounding spaces, so "  new TRACK "
    // matches even with Cancel enabled. For alerts the button count decides: exactly 1 is
    // informational, while 0 or 2 is treated as an unknown sheet.
    const Case cases[] = {
        {"nothing", ModalSignals{}, BlockingModalKind::none},
        {"create with disabled cancel",
         with(sheet(), [](auto& s) { s.createButtonPresent = s.cancelButtonPresent = true; }),
         BlockingModalKind::mandatoryNewTrack},
        {"create with enabled cancel, other description",
         with(sheet(), [](auto& s) { s.createButtonPresent = s.cancelButtonPresent = s.cancelButtonEnabled = true; s.sheetDescription = "Save"; }),
         BlockingModalKind::unknownSheet},
        {"described as new track, cancel enabled, no create",
         with(sheet(), [](auto& s) { s.cancelButtonPresent = s.cancelButtonEnabled = true; s.sheetDescription = "  new TRACK "; }),
         BlockingModalKind::mandatoryNewTrack},
        {"delete button beside create and disabled cancel",
         with(sheet(), [](auto& s) { s.createButtonPresent = s.cancelButtonPresent = s.deleteConfirmButtonPresent = true; }),
         BlockingModalKind::mandatoryNewTrack},
        {"delete confirmation", with(sheet(), [](auto& s) { s.deleteConfirmButtonPresent = true; }), BlockingModalKind::deleteConfirm},
        {"sheet outranks alert and menu",
         with(sheet(), [](auto& s) { s.topLevelAlertPresent = s.strayMenuOpen = true; s.topLevelAlertButtonCount = 1; }),
         BlockingModalKind::unknownSheet},
        {"one-button alert",
         with(ModalSignals{}, [](auto& s) { s.topLevelAlertPresent = s.strayMenuOpen = true; s.topLevelAlertButtonCount = 1; }),
         BlockingModalKind::informationalAlert},
        {"two-button alert", with(ModalSignals{}, [](auto& s) { s.topLevelAlertPresent = true; s.topLevelAlertButtonCount = 2; }),
         BlockingModalKind::unknownSheet},
        {"buttonless alert", with(ModalSignals{}, [](auto& s) { s.topLevelAlertPresent = true; }), BlockingModalKind::unknownSheet},
        {"menu alone", with(ModalSignals{}, [](auto& s) { s.strayMenuOpen = true; }), BlockingModalKind::strayMenu},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyBlockingModal(c.signals), c.kind) << c.name;
}

TEST(ModalClassification, DecisionsAndTheirTexts) {
    using K = BlockingModalKind;
    struct Case {
        K kind;
        bool deleteExpected;
        std::string decision;
        std::string reason;
    };
    // The deleteExpected flag changes the result for the delete confirmation, which appears with
    // both values. It does not make an unknown sheet acceptable, nor does it stop a menu from
    // being escaped.
    const Case cases[] = {
        {K::none, false, "none", ""},
        {K::mandatoryNewTrack, false, "click_create", ""},
        {K::deleteConfirm, true, "confirm_delete", ""},
        {K::deleteConfirm, false, "fail_closed", "unexpected delete-confirm sheet"},
        {K::informationalAlert, false, "acknowledge_alert", ""},
        {K::strayMenu, true, "escape_menu", ""},
        {K::unknownSheet, true, "fail_closed", "unexpected blocking sheet"},
    };
    for (const auto& c : cases) {
        // The kind is passed in directly, so an error in the classification cannot hide one in the
        // decision.
        auto decision = ModalReconcile::decide(c.kind, c.deleteExpected);
        EXPECT_EQ(decisionText(decision), c.decision) << kindText(c.kind);
        EXPECT_EQ(decision.reason, c.reason) << kindText(c.kind);
    }
    EXPECT_EQ(kindText(K::unknownSheet), "unknown_sheet");
    // The reason is part of the comparison, so tests that compare whole decisions check the
    // refusal text as well.
    EXPECT_NE(ModalReconcileDecision::failClosed("a"), ModalReconcileDecision::failClosed("b"));
}

} // namespace
} // namespace corvane::testing
