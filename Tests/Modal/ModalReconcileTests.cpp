/*
 * Runs the modal reconciliation and the New Track sheet cleanup against an in-memory window tree
 * and checks what gets pressed, observed and logged. Each test puts a sheet, dialog or open menu
 * into a ModalFixture, installs handlers that imitate how Logic reacts to a press, and then calls
 * the driver. The driver reads the tree, takes one decision, acts if it may, and polls until the
 * blocker is gone or the polls run out. Handlers must be installed before the driver is called.
 * The fixture records pauses instead of sleeping, so even a full watch of 30 polls takes no real
 * time.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Modal/ModalFixture.hpp"

namespace corvane::testing {
namespace {

using namespace ModalReconcile;
using ModalReconciliation::BlockingModalKind;
using Decision = ModalReconcileDecision::Kind;

// The poll interval in nanoseconds, 100,000,000 ns being 0.1 s.
constexpr std::uint64_t k100ms = 100'000'000;

// The fixture's sheet closes when `button` is pressed.
void closesSheet(ModalFixture& f, const AXElement& button, const AXElement& sheet) {
    // The sheet is captured by value, since the handler is stored in the tree and runs later. Both
    // removals are needed: one stops the main window from listing the sheet, the other makes the
    // watched element itself disappear.
    f.tree->setActionHandler(button, "AXPress", [&f, sheet] {
        f.tree->removeAttribute(f.mainWindow, "AXSheets");
        f.tree->removeElement(sheet);
        return platform::AXError::success;
    });
}

// The booleans are passed on in the order the driver expects, and swapping two of them would still
// compile. Every call through this helper allows up to 30 polls.
ModalReconcileOutcome reconcile(ModalFixture& f, bool deleteExpected, bool dismissalsOnly, bool createAllowed,
                                std::set<BlockingModalKind> withholding = {}) {
    return reconcileBlockingModal(deleteExpected, dismissalsOnly, createAllowed, withholding, f.logic(), 30, k100ms);
}

TEST(ModalReconciliationDriver, AOneButtonAlertIsAcknowledgedOnce) {
    ModalFixture f;
    auto ok = f.button("OK");
    auto dialog = f.addDialog({ok});
    // The press itself closes the dialog, so the first poll already finds it gone and the witness
    // holds a single "gone" observation.
    f.tree->setActionHandler(ok, "AXPress", [&f, dialog] {
        f.closeWindow(dialog);
        return platform::AXError::success;
    });
    auto outcome = reconcile(f, false, true, false);
    EXPECT_EQ(outcome.kind, BlockingModalKind::informationalAlert);
    EXPECT_EQ(outcome.decision.kind, Decision::acknowledgeAlert);
    EXPECT_TRUE(outcome.actionAttempted);
    // This stays false although the press succeeded. That a press was made is shown by
    // actionAttempted, and its effect by the witness summary.
    EXPECT_FALSE(outcome.performed);
    EXPECT_FALSE(outcome.refusal);
    EXPECT_EQ(f.presses(ok), 1u);
    ASSERT_TRUE(outcome.witnessSummary);
    EXPECT_EQ(outcome.witnessSummary->observations, (std::map<std::string, int>{{"gone", 1}}));
    EXPECT_EQ(outcome.witnessSummary->blockerSetClear, true);
    // Only sheets fill the list of individual polls. An alert is reported through the summary
    // alone.
    EXPECT_TRUE(outcome.sheetWitness.empty());
}

TEST(ModalReconciliationDriver, AnAlertThatWentBeforeThePressIsRefusedAndStillWatched) {
    ModalFixture f;
    auto ok = f.button("OK");
    auto dialog = f.addDialog({ok});
    // The window list shows the dialog to the first reading's two window-list reads only.
    int reads = 0;
    f.tree->setReadHandler(f.application, "AXWindows", [&]() -> std::expected<AXValue, platform::AXError> {
        // Reads 1 and 2 list the dialog and read 3 onwards lists just the main window. The alert
        // is therefore classified normally but is missing when it is looked up again for the
        // press.
        return ++reads <= 2 ? AXValue::elements(f.windows) : AXValue::elements({f.mainWindow});
    });
    auto outcome = reconcile(f, false, false, true);
    EXPECT_EQ(outcome.refusal, AlertAcknowledgeRefusal::targetGone);
    EXPECT_EQ(refusalText(*outcome.refusal), "alert_target_gone");
    EXPECT_FALSE(outcome.actionAttempted);
    EXPECT_EQ(f.presses(ok), 0u);
    ASSERT_TRUE(outcome.witnessSummary);
    // Without a press the watch does not stop early: it runs all 30 polls and logs a line for
    // each, although the dialog has already left the window list.
    EXPECT_EQ(outcome.witnessSummary->pollCount, 30);
    EXPECT_EQ(f.linesContaining("modal_alert_witness poll="), 30u);
}

TEST(ModalReconciliationDriver, UnexpectedSheetsFailClosedWithoutAPress) {
    struct Case {
        std::string button;
        BlockingModalKind kind;
        std::string reason;
    };
    for (const auto& c : std::vector<Case>{{"Delete Tracks and Content", BlockingModalKind::deleteConfirm,
                                            "unexpected delete-confirm sheet"},
                                           {"Replace", BlockingModalKind::unknownSheet, "unexpected blocking sheet"}}) {
        ModalFixture f;
        auto b = f.button(c.button);
        auto cancel = f.button("Cancel");
        f.attachSheet({b, cancel});
        // With deleteExpected false, the delete confirmation is as unwelcome as an unknown sheet.
        // Create and dismissals are allowed in this call, so the refusal comes from the decision
        // and not from a restriction.
        auto outcome = reconcile(f, false, false, true);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.decision, ModalReconcileDecision::failClosed(c.reason));
        EXPECT_FALSE(outcome.actionAttempted);
        EXPECT_FALSE(outcome.witnessSummary);
        // Cancel is counted as well, because failing closed means leaving the sheet for the user
        // and not dismissing it.
        EXPECT_EQ(f.presses(b) + f.presses(cancel), 0u);
    }
}

TEST(ModalReconciliationDriver, WithheldKindsAreReportedButNotActedOn) {
    struct Case {
        std::string name;
        bool dismissalsOnly;
        bool createAllowed;
        std::set<BlockingModalKind> withholding;
        bool pressed;
    };
    // A kind can be held back by listing it, or by asking for dismissals only without allowing
    // Create. In the last row createAllowed is false but dismissalsOnly is too, so the flag is not
    // consulted and Create is pressed.
    std::vector<Case> cases{
        {"listed", false, true, {BlockingModalKind::mandatoryNewTrack}, false},
        {"dismissals only, create not allowed", true, false, {}, false},
        {"dismissals only, create allowed", true, true, {}, true},
        {"create allowed has no effect without dismissals only", false, false, {}, true},
    };
    for (const auto& c : cases) {
        ModalFixture f;
        auto create = f.button("Create");
        // Cancel has to be disabled, as that together with Create is what marks this undescribed
        // sheet as the mandatory New Track sheet.
        auto sheet = f.attachSheet({create, f.button("Cancel", false)});
        closesSheet(f, create, sheet);
        auto outcome = reconcile(f, false, c.dismissalsOnly, c.createAllowed, c.withholding);
        // The decision is reported even when it is withheld, so a caller can see what would have
        // been done.
        EXPECT_EQ(outcome.decision.kind, Decision::clickCreate) << c.name;
        EXPECT_EQ(outcome.actionAttempted, c.pressed) << c.name;
        EXPECT_EQ(f.presses(create), c.pressed ? 1u : 0u) << c.name;
        EXPECT_EQ(outcome.witnessSummary.has_value(), c.pressed) << c.name;
        if (!c.pressed) continue;
        // The handler closes the sheet during the press, so poll number 1 sees it gone and ends
        // the watch.
        EXPECT_EQ(outcome.sheetWitness, (std::vector<ModalSheetWitnessPoll>{{1, {ModalSheetWitnessObservation::Kind::gone, {}}}}));
        EXPECT_EQ(outcome.witnessSummary->blockerSetClear, true);
        EXPECT_EQ(f.linesContaining("modal_sheet_confirmation action=click_create accepted=true bound_sheet_gone=true "
                                    "blocker_set_clear=true"),
                  1u);
    }
}

// A button's title is read again just before the press. If it no longer matches, the press is
// dropped, because the same element may now do something else.
TEST(ModalReconciliationDriver, AButtonWhoseTitleChangedIsNotPressed) {
    for (bool create : {true, false}) {
        ModalFixture f;
        std::string first = create ? "Create" : "Delete Tracks and Content";
        std::string later = create ? "Create Stack" : "Delete All";
        auto target = f.button(first);
        int reads = 0;
        f.tree->setReadHandler(target, "AXTitle", [&reads, first, later]() -> std::expected<AXValue, platform::AXError> {
            // The first read returns the title that leads to the decision, and each later read
            // returns the changed one.
            return AXValue(++reads == 1 ? first : later);
        });
        // Cancel is disabled for Create, where this marks the sheet as mandatory, and enabled for
        // the delete confirmation.
        f.attachSheet({target, f.button("Cancel", !create)});
        // Deletion is expected here, so the second row gets as far as confirmDelete and is stopped
        // by the changed title alone.
        auto outcome = reconcile(f, true, false, true);
        EXPECT_EQ(outcome.decision.kind, create ? Decision::clickCreate : Decision::confirmDelete);
        EXPECT_EQ(f.presses(target), 0u);
        EXPECT_FALSE(outcome.actionAttempted);
        // The two actions end differently after a dropped press: Create stops without a watch,
        // while the delete confirmation is followed for all 30 polls and ends with the sheet still
        // open.
        if (create) {
            EXPECT_FALSE(outcome.witnessSummary);
            EXPECT_TRUE(outcome.sheetWitness.empty());
        } else {
            // The delete confirmation is still watched and logged.
            EXPECT_EQ(outcome.sheetWitness.size(), 30u);
            ASSERT_TRUE(outcome.witnessSummary);
            EXPECT_EQ(outcome.witnessSummary->blockerSetClear, false);
            EXPECT_EQ(f.linesContaining("modal_sheet_confirmation action=confirm_delete accepted=false "
                                        "bound_sheet_gone=false blocker_set_clear=false"),
                      1u);
        }
    }
}

TEST(ModalReconciliationDriver, AnExpectedDeleteConfirmationIsPressedOnceAndAFailedPressReported) {
    for (bool fails : {false, true}) {
        ModalFixture f;
        auto confirm = f.button("Delete Tracks and Content");
        auto sheet = f.attachSheet({confirm, f.button("Cancel")});
        // In the failing case no closing handler is installed, so the sheet stays open and the
        // count of "gone" is 0.
        if (fails) f.force(platform::AXCall::performAction, confirm, "AXPress", -25204);
        else closesSheet(f, confirm, sheet);
        auto outcome = reconcile(f, true, false, true);
        EXPECT_EQ(outcome.decision.kind, Decision::confirmDelete);
        // A press that returns an error still counts as attempted, since it was sent. The error is
        // kept separately in actionFailure, where code -25204 reads as "ax_-25204".
        EXPECT_TRUE(outcome.actionAttempted);
        EXPECT_EQ(f.presses(confirm), 1u);
        EXPECT_EQ(outcome.actionFailure.has_value(), fails);
        if (fails) {
            EXPECT_EQ(actionErrorText(outcome.actionFailure), "ax_-25204");
        }
        EXPECT_EQ(outcome.witnessSummary->count("gone"), fails ? 0 : 1);
    }
}

TEST(ModalReconciliationDriver, AStrayMenuIsEscapedAndWatched) {
    for (bool accepted : {true, false}) {
        ModalFixture f;
        auto item = f.openMenu();
        auto logic = f.logic();
        // This replaces the fixture's own script handler, so it has to record the script itself
        // for the count below to work.
        logic.executeAppleScript = [&](const std::string& script) {
            f.scripts.push_back(script);
            if (!accepted) return ChannelResult::error("osascript failed");
            // Clearing the selection is what closes the menu in this tree, so the first poll finds
            // it gone. When the script fails the item stays selected and all 30 polls are used.
            f.tree->setAttribute(item, "AXSelected", AXValue(false));
            return ChannelResult::success("escaped");
        };
        auto outcome = reconcileBlockingModal(false, true, false, {}, logic, 30, k100ms);
        EXPECT_EQ(outcome.decision.kind, Decision::escapeMenu);
        // Unlike a failed button press, a failed script is not counted as an attempt.
        EXPECT_EQ(outcome.actionAttempted, accepted);
        EXPECT_EQ(f.scripts.size(), 1u);
        ASSERT_TRUE(outcome.witnessSummary);
        EXPECT_EQ(outcome.witnessSummary->pollCount, accepted ? 1 : 30);
        EXPECT_EQ(outcome.witnessSummary->blockerSetClear, accepted);
        // A failed escape sets neither field, so it shows only in actionAttempted, the witness
        // summary and the log line.
        EXPECT_FALSE(outcome.refusal || outcome.actionFailure);
        std::string line = std::string("modal_menu_confirmation escape_accepted=") + (accepted ? "true" : "false") +
                           " bound_menu_gone=" + (accepted ? "true" : "false") +
                           " blocker_set_clear=" + (accepted ? "true" : "false");
        EXPECT_EQ(f.linesContaining(line), 1u);
    }
}

TEST(ModalReconciliationDriver, AnUnreadableReadingIsNeverActedOn) {
    ModalFixture f;
    auto ok = f.button("OK");
    f.addDialog({ok});
    // A one-button alert is open and would normally be acknowledged, but one failed read makes the
    // whole reading unusable. The kind is then none, so callers must check unreadableReason before
    // taking none to mean that nothing is blocking.
    f.force(platform::AXCall::copyAttributeValue, f.application, "AXMainWindow", -25204);
    auto outcome = reconcile(f, false, true, false);
    EXPECT_EQ(outcome.kind, BlockingModalKind::none);
    EXPECT_EQ(outcome.decision.kind, Decision::noAction);
    ASSERT_TRUE(outcome.unreadableReason);
    EXPECT_EQ(outcome.unreadableReason->kind, ModalReadFailure::Kind::mainWindowReadFailed);
    EXPECT_EQ(f.presses(ok), 0u);
    EXPECT_FALSE(outcome.witnessSummary);
}

TEST(ModalReconciliationDriver, ObserveRequestsOnlyPreview) {
    ModalFixture f;
    auto ok = f.button("OK");
    f.addDialog({ok});
    auto outcome = reconcileModal(ModalWatchRequest::observe(), f.logic(), 30, k100ms);
    EXPECT_EQ(outcome.decision.kind, Decision::acknowledgeAlert);
    EXPECT_FALSE(outcome.actionAttempted);
    EXPECT_EQ(f.presses(ok), 0u);
    // The set given to a reconcile request lists the kinds to leave alone, not the kinds to
    // handle. The alert is therefore decided on but not pressed.
    auto withheld = reconcileModal(ModalWatchRequest::reconcile({BlockingModalKind::informationalAlert}), f.logic(), 30,
                                   k100ms);
    EXPECT_EQ(withheld.decision.kind, Decision::acknowledgeAlert);
    EXPECT_EQ(f.presses(ok), 0u);
    EXPECT_EQ(ModalWatchRequest::reconcile({BlockingModalKind::strayMenu}),
              ModalWatchRequest::reconcile({BlockingModalKind::strayMenu}));
    // Withholding nothing is not the same as observing: the empty set permits action, while an
    // observe request does not act.
    EXPECT_FALSE(ModalWatchRequest::reconcile({}) == ModalWatchRequest::observe());
}

// The cleanup closes a New Track sheet through Cancel, where the driver above would press Create.
// It first needs the right kind of sheet, then a Cancel button, then an enabled one, and each
// refusal names the first of these that is missing.
TEST(NewTrackSheetCleanupTests, RefusalsPressNothing) {
    struct Case {
        std::string name;
        std::vector<std::string> buttons;
        bool cancelEnabled;
        std::string description;
        NewTrackSheetCleanupRefusal expected;
    };
    std::vector<Case> cases{
        {"unknown sheet", {"Replace"}, true, "", NewTrackSheetCleanupRefusal::notNewTrackSheet},
        {"delete sheet", {"Delete Tracks and Content"}, true, "", NewTrackSheetCleanupRefusal::notNewTrackSheet},
        {"no cancel", {"Create"}, true, "New Track", NewTrackSheetCleanupRefusal::cancelNotIdentified},
        {"disabled cancel", {"Create"}, false, "New Track", NewTrackSheetCleanupRefusal::cancelDisabled},
    };
    for (const auto& c : cases) {
        ModalFixture f;
        std::vector<AXElement> buttons;
        for (const auto& t : c.buttons) buttons.push_back(f.button(t));
        auto cancel = f.button("Cancel", c.cancelEnabled);
        // The row is picked by its name, so renaming "no cancel" would attach the button and
        // change what is tested. The button is still created in that row, so its presses can be
        // counted.
        if (c.name != "no cancel") buttons.push_back(cancel);
        f.attachSheet(buttons, c.description);
        auto cleanup = cleanupNewTrackSheet(f.logic(), 5, k100ms);
        EXPECT_EQ(cleanup.refusal, c.expected) << c.name;
        EXPECT_FALSE(cleanup.dismissAttempted) << c.name;
        // A refusal ends the cleanup after one of the five permitted polls, as waiting would not
        // make the sheet acceptable.
        EXPECT_EQ(cleanup.polls, 1) << c.name;
        EXPECT_EQ(f.presses(cancel), 0u) << c.name;
        EXPECT_EQ(describeModalCleanup(cleanup)["refusal"], std::string(refusalText(c.expected))) << c.name;
    }
}

// Finding no sheet counts as closed only if the reading was complete. With an incomplete reading
// the sheet might still be there, so the cleanup refuses instead of reporting success.
TEST(NewTrackSheetCleanupTests, NoSheetIsObservedClosedUnlessTheReadingIsIncomplete) {
    for (bool incomplete : {false, true}) {
        ModalFixture f;
        if (incomplete) f.force(platform::AXCall::copyAttributeValue, f.application, "AXMainWindow", -25204);
        auto cleanup = cleanupNewTrackSheet(f.logic(), 5, k100ms);
        EXPECT_EQ(cleanup.observedClosed, !incomplete);
        EXPECT_EQ(cleanup.refusal.has_value(), incomplete);
        if (incomplete) {
            EXPECT_EQ(*cleanup.refusal, NewTrackSheetCleanupRefusal::modalReadIncomplete);
        }
        EXPECT_EQ(cleanup.postCleanupReadComplete, !incomplete);
    }
}

TEST(NewTrackSheetCleanupTests, CancelIsPressedAndTheSheetWatchedUntilClosed) {
    struct Case {
        std::string name;
        int pollCount;
        bool anotherSheetFollows;
        bool observedClosed;
        int polls;
    };
    // Closed refers to the New Track sheet alone, so an alert that appears afterwards does not
    // spoil the result. A poll count of 0 is raised to one poll, since the outcome could not be
    // observed otherwise.
    std::vector<Case> cases{
        {"alert remains", 5, false, true, 1},
        {"zero count runs one poll", 0, false, true, 1},
        {"another New Track sheet", 4, true, false, 4},
    };
    for (const auto& c : cases) {
        ModalFixture f;
        auto cancel = f.button("Cancel");
        // Cancel is enabled, so it is the description "New Track" that identifies this sheet.
        auto sheet = f.attachSheet({f.button("Create"), cancel}, "New Track");
        f.tree->setActionHandler(cancel, "AXPress", [&f, sheet, follows = c.anotherSheetFollows] {
            f.tree->removeElement(sheet);
            // The replacement is a new element with a disabled Cancel, so it is classified as a
            // New Track sheet again. The sheet that was cancelled is gone, yet observedClosed
            // stays false through all 4 polls.
            if (follows) f.attachSheet({f.button("Create"), f.button("Cancel", false)});
            else {
                f.tree->removeAttribute(f.mainWindow, "AXSheets");
                f.addDialog({f.button("OK")});
            }
            return platform::AXError::success;
        });
        auto cleanup = cleanupNewTrackSheet(f.logic(), c.pollCount, k100ms);
        EXPECT_TRUE(cleanup.dismissAttempted) << c.name;
        EXPECT_EQ(f.presses(cancel), 1u) << c.name;
        EXPECT_TRUE(cleanup.boundSheetGone) << c.name;
        EXPECT_EQ(cleanup.observedClosed, c.observedClosed) << c.name;
        EXPECT_EQ(cleanup.polls, c.polls) << c.name;
        // Pauses fall between polls and not after the last one, so 4 polls give 3 pauses and a
        // single poll gives none.
        EXPECT_EQ(f.pauses.size(), static_cast<std::size_t>(c.polls - 1)) << c.name;
        auto d = describeModalCleanup(cleanup);
        EXPECT_EQ(d["result"], c.observedClosed ? "observed_closed" : "not_observed_closed") << c.name;
        EXPECT_EQ(d["method"], "cancel_button");
        // Names whatever blocks the window after the cleanup, so a caller learns about the
        // remaining alert even when the result is observed_closed.
        EXPECT_EQ(d["post_cleanup_modal"], c.observedClosed ? "informational_alert" : "mandatory_new_track");
        EXPECT_EQ(d["post_cleanup_observation"], "complete");
        EXPECT_FALSE(d.contains("action_error"));
        EXPECT_EQ(f.linesContaining(std::string("new_track_sheet_cleanup press_error=none bound_sheet_gone=true "
                                                "observed_closed=") +
                                    (c.observedClosed ? "true" : "false")),
                  1u)
            << c.name;
    }
}

} // namespace
} // namespace corvane::testing
