/*
 * Runs the modal reader against a prepared accessibility tree and checks what it returns: the
 * signals, the elements behind them and, where the tree could not be read, the reason. Most tests
 * build a ModalFixture, change its tree or force a status, take one reading with readNow, and hand
 * the signals to classifyBlockingModal to see which blocker they amount to. Tests that edit the
 * fixture's window list by hand call publishWindows before they read. The last two tests need no
 * tree: they check the JSON form of a failure and the classifier on signals built by hand.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Modal/ModalFixture.hpp"

namespace corvane::testing {
namespace {

using namespace ModalReconcile;
using ModalReconciliation::BlockingModalKind;
using ModalReconciliation::classifyBlockingModal;
using FailureKind = ModalReadFailure::Kind;

// The main window is read first and its result goes on unchecked, so a failed main window read
// shows up in the reading and not here.
ModalSignalRead readNow(ModalFixture& f) {
    auto logic = f.logic();
    return readModalSignals(logic, readModalMainWindow(logic));
}

// An unreadable reading must hold nothing a caller could act on: the signals equal a default
// ModalSignals and none of the six element fields is set. The reason itself is not looked at, so
// each test checks that on its own.
void expectNoSignals(const ModalSignalRead& read) {
    EXPECT_EQ(read.signals, ModalSignals{});
    EXPECT_FALSE(read.sheet || read.createButton || read.cancelButton || read.deleteButton || read.alertTarget ||
                 read.strayMenuTarget);
}

TEST(ModalSignalReading, WithoutLogicProTheReadingIsUnreadable) {
    ModalFixture f;
    f.running = false;
    auto read = readNow(f);
    // ASSERT ends the test here if the optional is empty, because the next line dereferences it.
    ASSERT_TRUE(read.unreadableReason);
    EXPECT_EQ(read.unreadableReason->kind, FailureKind::appRootUnavailable);
    expectNoSignals(read);
}

TEST(ModalSignalReading, NoWindowsAtAllIsACleanReading) {
    ModalFixture f;
    // Both ways to a window are closed, the attribute and the published list. Having nothing to
    // look at counts as a reading without a blocker, not as a failure.
    f.tree->removeAttribute(f.application, "AXMainWindow");
    f.windows.clear();
    f.publishWindows();
    auto read = readNow(f);
    EXPECT_FALSE(read.unreadableReason);
    EXPECT_EQ(classifyBlockingModal(read.signals), BlockingModalKind::none);
}

TEST(ModalSignalReading, AMainWindowReadFailureIsReportedWithItsStatus) {
    ModalFixture f;
    // A failed read differs from the absent attribute in the test above: the absent one is
    // accepted, while this status makes the whole reading unreadable.
    f.force(platform::AXCall::copyAttributeValue, f.application, "AXMainWindow", -25204);
    auto read = readNow(f);
    ASSERT_TRUE(read.unreadableReason);
    EXPECT_EQ(*read.unreadableReason,
              ModalReadFailure::withStatus(FailureKind::mainWindowReadFailed, AXHelpers::AXStatusError::status(-25204)));
    expectNoSignals(read);
}

TEST(ModalSignalReading, TheNewTrackSheetIsReadWithItsButtons) {
    ModalFixture f;
    // The blank and the line break around the title show that it is trimmed before it is compared
    // and reported.
    auto create = f.button(" Create\n");
    // The disabled Cancel decides the outcome. With an enabled one, the same two buttons classify
    // as unknownSheet, as the classifier table at the end shows.
    auto cancel = f.button("Cancel", false);
    // The buttons sit in a group and not directly in the sheet, so the reader has to search below
    // the sheet's own children.
    auto sheet = f.attachSheet({f.node("AXGroup", {}, {cancel, create})});
    auto read = readNow(f);
    EXPECT_FALSE(read.unreadableReason);
    EXPECT_EQ(read.sheet, sheet);
    EXPECT_EQ(read.createButton, create);
    EXPECT_EQ(read.cancelButton, cancel);
    EXPECT_EQ(read.signals.createButtonTitle, "Create");
    EXPECT_FALSE(read.signals.cancelButtonEnabled);
    EXPECT_EQ(classifyBlockingModal(read.signals), BlockingModalKind::mandatoryNewTrack);
}

TEST(ModalSignalReading, TheDeleteButtonIsTheLabelOrATitleBeginningWithDeleteAndABlank) {
    struct Case {
        std::string title;
        bool isDelete;
    };
    // "Deleted" begins with the same six letters, but a "d" follows where the rule wants a blank,
    // so it does not match.
    for (const auto& c : std::vector<Case>{{"Delete Tracks and Content", true},
                                           {"Delete 3 Tracks", true},
                                           {"Delete", true}, // the label set holds the bare word
                                           {"Deleted", false},
                                           {"Remove", false}}) {
        ModalFixture f;
        f.attachSheet({f.button(c.title), f.button("Cancel")});
        auto read = readNow(f);
        EXPECT_EQ(read.signals.deleteConfirmButtonPresent, c.isDelete) << c.title;
        // A sheet whose buttons are not recognised still blocks: it becomes unknownSheet, never
        // none.
        EXPECT_EQ(classifyBlockingModal(read.signals),
                  c.isDelete ? BlockingModalKind::deleteConfirm : BlockingModalKind::unknownSheet)
            << c.title;
    }
}

TEST(ModalSignalReading, ASheetDeeperThanTheWalkIsReportedAsDepthCapped) {
    ModalFixture f;
    AXElement inner = f.node("AXSheet");
    // Each pass wraps the element in one more group, so the sheet ends up 34 levels below the main
    // window: 33 groups, then the sheet itself.
    for (int i = 0; i < 33; ++i) inner = f.node("AXGroup", {}, {inner});
    f.tree->setChildren(f.mainWindow, {inner});
    auto read = readNow(f);
    ASSERT_TRUE(read.unreadableReason);
    EXPECT_EQ(read.unreadableReason->kind, FailureKind::descendantTraversalDepthCap);
    ASSERT_TRUE(read.sheetScanFailureDetail);
    auto detail = read.sheetScanFailureDetail->dictionaryValue();
    EXPECT_EQ(detail["attribute"], "depth_cap");
    EXPECT_EQ(detail["site"], "recursive_descendant_walk");
    // The reported path ends after 32 steps, short of the sheet at level 34. The size is asserted
    // first because the lines below index into the path.
    ASSERT_EQ(detail["path"].size(), 32u);
    EXPECT_EQ(detail["subject_role"], "AXGroup");
    // The first step starts at the window and names no parent role; the step after it does.
    EXPECT_FALSE(detail["path"][0].contains("parent_role"));
    EXPECT_EQ(detail["path"][1]["parent_role"], "AXGroup");
    expectNoSignals(read);
}

TEST(ModalSignalReading, ChildrenFailuresOfCellsAreIgnoredAndOthersAreNot) {
    for (std::string role : {"AXCell", "AXGroup"}) {
        ModalFixture f;
        auto broken = f.node(role);
        // Both roles stand at the same place, under a table in the main window, so the role alone
        // makes the difference between an ignored failure and an unreadable reading.
        f.tree->setChildren(f.mainWindow, {f.node("AXTable", {}, {broken})});
        f.force(platform::AXCall::copyAttributeValue, broken, "AXChildren", -25204);
        auto read = readNow(f);
        if (role == "AXCell") {
            EXPECT_FALSE(read.unreadableReason);
            continue;
        }
        ASSERT_TRUE(read.unreadableReason);
        EXPECT_EQ(read.unreadableReason->kind, FailureKind::windowSheetReadFailed);
        EXPECT_EQ(read.unreadableReason->status, AXHelpers::AXStatusError::status(-25204));
        auto detail = read.sheetScanFailureDetail->dictionaryValue();
        EXPECT_EQ(detail["attribute"], "AXChildren");
        EXPECT_EQ(detail["subject_role"], "AXGroup");
        // The path leads from the window to the element that failed: child 0 of the window is the
        // table, and child 0 of the table is the broken group.
        EXPECT_EQ(detail["path"], nlohmann::json::parse(R"([{"child_index":0},{"child_index":0,"parent_role":"AXTable"}])"));
    }
}

TEST(ModalSignalReading, ASheetInAnotherWindowWinsOverAnIncompleteMainWindowScan) {
    ModalFixture f;
    // This chain goes deeper than the walk does and holds no sheet. On its own it would leave open
    // whether a sheet lies further down.
    AXElement deep = f.node("AXGroup");
    for (int i = 0; i < 33; ++i) deep = f.node("AXGroup", {}, {deep});
    f.tree->setChildren(f.mainWindow, {deep});
    auto create = f.button("Create");
    auto sheet = f.node("AXSheet", {}, {create, f.button("Cancel", false)});
    // AXModal is given as false so that this window can be read and is not itself a modal one;
    // what blocks is the sheet inside it.
    auto other = f.node("AXWindow", {{"AXModal", false}}, {sheet});
    f.windows.push_back(other);
    f.publishWindows();
    auto read = readNow(f);
    // The sheet found elsewhere settles the question, so the main window's depth failure is no
    // longer given as the reason.
    EXPECT_FALSE(read.unreadableReason);
    EXPECT_EQ(read.sheet, sheet);
    EXPECT_EQ(classifyBlockingModal(read.signals), BlockingModalKind::mandatoryNewTrack);
}

TEST(ModalSignalReading, ALaterDeleteConfirmationWinsOverAnEarlierInformationalDialog) {
    ModalFixture f;
    // This dialog alone would be an informationalAlert. The reader must not stop at it, or it
    // would miss the delete confirmation added next.
    f.addDialog({f.button("OK")});
    auto confirm = f.button("Delete Tracks and Content");
    auto deleteDialog = f.addDialog({confirm, f.button("Cancel")});
    auto read = readNow(f);
    // A delete dialog is a window of its own, yet it is reported in the sheet field, with its
    // button in deleteButton.
    EXPECT_EQ(read.sheet, deleteDialog);
    EXPECT_EQ(read.deleteButton, confirm);
    EXPECT_EQ(classifyBlockingModal(read.signals), BlockingModalKind::deleteConfirm);
}

TEST(ModalSignalReading, AOneButtonDialogIsAnInformationalAlert) {
    ModalFixture f;
    auto ok = f.button("OK");
    auto dialog = f.addDialog({ok});
    auto read = readNow(f);
    EXPECT_TRUE(read.signals.topLevelAlertPresent);
    EXPECT_EQ(read.signals.topLevelAlertButtonCount, 1);
    EXPECT_EQ(read.signals.topLevelAlertPrimaryButton, "OK");
    ASSERT_TRUE(read.alertTarget);
    // The target's element is the dialog, not its button.
    EXPECT_EQ(read.alertTarget->element, dialog);
    EXPECT_EQ(classifyBlockingModal(read.signals), BlockingModalKind::informationalAlert);
}

TEST(ModalSignalReading, AModalWindowOfAnotherSubroleIsAnUnknownBlocker) {
    ModalFixture f;
    // The button is the same as in the informational case; only the subrole differs, and that
    // alone turns the alert into an unknown blocker.
    f.addDialog({f.button("OK")}, "AXFloatingWindow");
    auto read = readNow(f);
    EXPECT_FALSE(read.unreadableReason);
    EXPECT_TRUE(read.signals.sheetPresent);
    // sheetPresent is set although no element comes with it, so code that uses read.sheet has to
    // test the field itself and not the signal.
    EXPECT_FALSE(read.sheet);
    EXPECT_EQ(classifyBlockingModal(read.signals), BlockingModalKind::unknownSheet);
}

TEST(ModalSignalReading, AWindowWithoutAXModalMakesTheReadingUnreadableUnlessItIsAHelpTag) {
    struct Case {
        std::string role;
        bool unreadable;
    };
    for (const auto& c : std::vector<Case>{{"AXHelpTag", false}, {"AXWindow", true}}) {
        ModalFixture f;
        // The node is made without attributes, so its AXModal read answers that the attribute is
        // unsupported. For a help tag that is accepted.
        f.windows.push_back(f.node(c.role));
        f.publishWindows();
        auto read = readNow(f);
        EXPECT_EQ(read.unreadableReason.has_value(), c.unreadable) << c.role;
        if (!c.unreadable) continue;
        EXPECT_EQ(*read.unreadableReason,
                  ModalReadFailure::withStatus(FailureKind::topLevelWindowModalReadFailed,
                                               AXHelpers::AXStatusError::status(AXHelpers::kAttributeUnsupported)));
        expectNoSignals(read);
    }
}

TEST(ModalSignalReading, AnOpenMenuIsAStrayMenu) {
    ModalFixture f;
    auto item = f.openMenu();
    auto read = readNow(f);
    EXPECT_TRUE(read.signals.strayMenuOpen);
    EXPECT_EQ(read.strayMenuTarget, item);
    EXPECT_EQ(classifyBlockingModal(read.signals), BlockingModalKind::strayMenu);
}

TEST(ModalSignalReading, AMenuItemWithoutASelectedValueMakesTheReadingUnreadable) {
    ModalFixture f;
    auto item = f.openMenu();
    // A string is neither true nor false here. The reader does not guess, because a wrong "not
    // selected" would hide an open menu.
    f.tree->setAttribute(item, "AXSelected", AXValue("yes"));
    auto read = readNow(f);
    ASSERT_TRUE(read.unreadableReason);
    EXPECT_EQ(read.unreadableReason->kind, FailureKind::strayMenuReadFailed);
    expectNoSignals(read);
    // The direct call gives the exact cause as a code, where the reading above only has the
    // general strayMenuReadFailed kind.
    auto menu = readStrayMenu(f.logic());
    ASSERT_TRUE(std::holds_alternative<StrayMenuReadFailure>(menu));
    EXPECT_EQ(std::get<StrayMenuReadFailure>(menu).code(), "menu_item_selected_malformed_attribute");
}

TEST(ModalSignalReading, WindowsReadFailuresAreReported) {
    struct Case {
        std::optional<std::int32_t> status;
        FailureKind expected;
    };
    // With a status the call itself fails; without one it succeeds but answers a string where a
    // list of windows is needed. The two are reported as different kinds.
    for (const auto& c : std::vector<Case>{{-25204, FailureKind::axWindowsReadFailed},
                                           {std::nullopt, FailureKind::axWindowsPayloadUninterpretable}}) {
        ModalFixture f;
        f.tree->removeAttribute(f.application, "AXMainWindow");
        if (c.status) f.force(platform::AXCall::copyAttributeValue, f.application, "AXWindows", *c.status);
        else f.tree->setAttribute(f.application, "AXWindows", AXValue("not a list"));
        auto read = readNow(f);
        ASSERT_TRUE(read.unreadableReason);
        EXPECT_EQ(read.unreadableReason->kind, c.expected);
    }
}

TEST(ModalSignalReading, UnreadableReasonDictionaries) {
    // One object takes three failures in a row, which shows that each write also clears the keys
    // of the one before. At the end the status and its name are gone, because appRootUnavailable
    // carries none.
    nlohmann::json result = nlohmann::json::object();
    ModalReadFailure::withStatus(FailureKind::axWindowsReadFailed, AXHelpers::AXStatusError::status(-25204))
        .recordUnreadableReason(result);
    EXPECT_EQ(result, nlohmann::json::parse(R"({"reconciled_modal_unreadable_reason":"axwindows_read_failed",
        "reconciled_modal_unreadable_ax_status":-25204,
        "reconciled_modal_unreadable_ax_status_name":"cannotComplete"})"));
    ModalReadFailure::withStatus(FailureKind::windowSheetReadFailed, AXHelpers::AXStatusError::status(-1))
        .recordUnreadableReason(result);
    // A status without a known name is written as its number in text form, so the name key is
    // still filled.
    EXPECT_EQ(result["reconciled_modal_unreadable_ax_status_name"], "-1");
    ModalReadFailure::of(FailureKind::appRootUnavailable).recordUnreadableReason(result);
    EXPECT_EQ(result, nlohmann::json::parse(R"({"reconciled_modal_unreadable_reason":"app_root_unavailable"})"));
}

TEST(ModalClassifier, KindsFromSignals) {
    struct Case {
        ModalSignals signals;
        BlockingModalKind expected;
    };
    // Starts from a sheet with Cancel enabled, so a case that depends on a disabled Cancel has to
    // say so in its edit.
    auto sheet = [](auto edit) {
        ModalSignals s;
        s.sheetPresent = true;
        s.cancelButtonEnabled = true;
        edit(s);
        return s;
    };
    auto alert = [](int buttons) {
        ModalSignals s;
        s.topLevelAlertPresent = true;
        s.topLevelAlertButtonCount = buttons;
        return s;
    };
    // The third case differs from the second only in the enabled Cancel. The fourth needs no
    // buttons: its description matches despite the blanks around it, even with Cancel enabled.
    std::vector<Case> cases{
        {ModalSignals{}, BlockingModalKind::none},
        {sheet([](auto& s) { s.createButtonPresent = s.cancelButtonPresent = true, s.cancelButtonEnabled = false; }),
         BlockingModalKind::mandatoryNewTrack},
        {sheet([](auto& s) { s.createButtonPresent = s.cancelButtonPresent = true; }), BlockingModalKind::unknownSheet},
        {sheet([](auto& s) { s.sheetDescription = "  new track "; }), BlockingModalKind::mandatoryNewTrack},
        {sheet([](auto& s) { s.deleteConfirmButtonPresent = true; }), BlockingModalKind::deleteConfirm},
        {alert(1), BlockingModalKind::informationalAlert},
        {alert(2), BlockingModalKind::unknownSheet},
        {[] {
             ModalSignals s;
             s.strayMenuOpen = true;
             return s;
         }(),
         BlockingModalKind::strayMenu},
    };
    // The index in the message counts from 0, so "case 6" is the alert with two buttons.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(classifyBlockingModal(cases[i].signals), cases[i].expected) << "case " << i;
}

} // namespace
} // namespace corvane::testing
