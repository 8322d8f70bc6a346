// What project.new could observe of the project it created: the modal watch answers the mandatory
// New Track sheet (Create), the sheet is proven gone and a track row seen, then the one created
// window is looked for. Every answer is State B: a new project cannot be read back as an identity,
// and a sheet left open at the end is dismissed before the answer.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Modal/ModalReconcile.hpp"
#include "Corvane/Accessibility/Project/ProjectOperations.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

using json = nlohmann::json;
namespace LP = AXLogicProElements;
using ModalReconcile::ModalReconcileOutcome;
using ModalReconciliation::BlockingModalKind;

// A fixed number of polls turns what the interface shows into one JSON receipt. Each poll takes a
// modal outcome, from the acting watch or, once a Create was attempted, from readWithoutActing,
// and folds it into an Observation that lives for the whole call. A poll goes on to count track
// rows and look for the window only when it reads no modal or has the New Track sheet proven gone.
// The receipts start from commonKeys and leave through stateB.
constexpr int kWatchPolls = 30;
// Both constants belong to the acting watch inside one poll; the outer loop gets its own count and
// interval from the caller. Time spent in that watch is not part of the reported budget or elapsed
// time.
constexpr std::uint64_t kWatchInterval = 100'000'000;

struct UnreadableRead {
    ModalReconcile::ModalReadFailure reason;
    std::optional<ModalReconcile::ModalSheetScanFailureDetail> detail;
};

// Evidence carried from poll to poll. The attempt, modal and track flags are only ever set, while
// sheetGoneConfirmed falls back to false when the sheet is seen again.
struct Observation {
    std::string selection;
    // Set only by an attempt on the New Track sheet, not by one on an alert or a menu. From then
    // on the loop only reads, so it cannot press Create twice.
    bool actionAttempted = false;
    // The newest summary from a poll that classified the New Track sheet. Polls without one leave
    // it in place, so the final receipt can still carry it.
    std::optional<ModalReconcile::ModalReconcileWitnessSummary> witness;
    std::optional<AXHelpers::AXActionError> lastActionFailure;
    std::optional<UnreadableRead> lastUnreadable;
    bool modalSeen = false;
    bool mandatorySheetSeen = false;
    bool sheetGoneConfirmed = false;
    // Needs a sheet proven gone and at least one track row. A sheet that is simply absent at the
    // next poll leaves this false.
    bool mandatoryTrackCreated = false;
    int rowWaits = 0;
};

// The creating press has already been sent when any of these answers is built, so they report a
// write and rule out a blind retry, which could create a second project.
json commonKeys(const std::string& selection, const std::string& phase) {
    return json{{"operation", "project.new"}, {"method", "accessibility"}, {"selection", selection},
                {"phase", phase},             {"write_attempted", true},   {"safe_to_retry", false}};
}

// Errors and successes share this encoding: a success result here means the flow ended acceptably,
// not that the project was verified.
std::string stateB(const json& keys) {
    return HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable, keys);
}

// The watch that acts: Create on the mandatory New Track sheet, an informational alert acknowledged, a
// stray menu escaped; a delete confirmation or an unknown sheet fails closed. Nothing is withheld.
// Once Create was attempted, later polls only read: the main window's modal signals classified.
ModalReconcileOutcome readWithoutActing(const LP::Runtime& runtime) {
    auto window = ModalReconcile::readModalMainWindow(runtime);
    auto read = ModalReconcile::readModalSignals(runtime, window);
    ModalReconcileOutcome outcome;
    outcome.kind = ModalReconciliation::classifyBlockingModal(read.signals);
    outcome.decision = ModalReconcile::decide(outcome.kind, false);
    outcome.unreadableReason = read.unreadableReason;
    outcome.sheetScanFailureDetail = read.sheetScanFailureDetail;
    // The failure of the signals wins; the window's own failure fills in only when the signals
    // gave none. Without this an unreadable window could pass for one that has no modal.
    if (!outcome.unreadableReason && window.kind == ModalReconcile::ModalMainWindowRead::Kind::unreadable)
        outcome.unreadableReason = window.failure;
    return outcome;
}

void writeUnreadable(json& result, const UnreadableRead& unreadable) {
    using Kind = ModalReconcile::ModalReadFailure::Kind;
    result["modal_observation"] = "incomplete";
    unreadable.reason.recordUnreadableReason(result);
    // A recorded node is copied as it is. Without one, only the two failure kinds that come from
    // scanning a sheet get the placeholder, and the remaining kinds add no node key.
    if (unreadable.detail) {
        result["reconciled_modal_unreadable_node"] = unreadable.detail->dictionaryValue();
    } else if (unreadable.reason.kind == Kind::windowSheetReadFailed ||
               unreadable.reason.kind == Kind::descendantTraversalDepthCap) {
        result["reconciled_modal_unreadable_node"] = {
            {"site", "unrecorded"},
            {"note", "the sheet scan reported a failure but no node detail reached this receipt; a set-site for the "
                     "failure reason is missing its companion detail"}};
    }
}

std::string pendingResult(const Observation& o, const LP::Runtime& runtime, std::int64_t budgetMs,
                          const std::optional<json>& cleanup) {
    json keys = commonKeys(o.selection, "created_project_window_pending");
    keys["mandatory_track_created"] = o.mandatoryTrackCreated;
    keys["observation_budget_ms"] = budgetMs;
    // A failed read gets its own flag, so that "no titles" and "titles not read" stay distinct for
    // whoever reads the receipt.
    if (auto titles = AccessibilityChannel::readWindowTitles(runtime)) keys["observed_window_titles"] = *titles;
    else keys["observed_window_titles_unread"] = true;
    if (o.witness) keys["modal_reconciliation_witness"] = o.witness->dictionaryValue();
    if (o.lastUnreadable) writeUnreadable(keys, *o.lastUnreadable);
    if (cleanup) keys["new_track_sheet_cleanup"] = *cleanup;
    return stateB(keys);
}

// A decision that was taken but not carried out is reported as "none", so the receipt does not
// claim an action that was never attempted.
std::string actionText(const ModalReconcileOutcome& outcome) {
    return outcome.actionAttempted ? std::string(ModalReconciliation::decisionText(outcome.decision)) : "none";
}

} // namespace

ChannelResult AccessibilityChannel::observeCreatedProject(const LP::Runtime& runtime, const ProjectServices& services,
                                                          const std::string& selection, int attempts,
                                                          std::uint64_t intervalNanoseconds, int cleanupPolls,
                                                          int rowWaitLimit) {
    Observation o;
    o.selection = selection;
    // At least one poll is made even for zero or negative attempts.
    const int pollLimit = std::max(1, attempts);
    const std::int64_t intervalMs = static_cast<std::int64_t>(intervalNanoseconds / 1'000'000);
    // Counts pauses only: 80 polls at 250 ms give 20000. An interval under one millisecond was
    // already cut to 0 above.
    const std::int64_t budgetMs = pollLimit * intervalMs;
    auto pause = [&] {
        if (services.pause) services.pause(intervalNanoseconds);
    };
    auto cleanup = [&] {
        auto record = ModalReconcile::cleanupNewTrackSheet(runtime, cleanupPolls, intervalNanoseconds);
        return ModalReconcile::describeModalCleanup(record);
    };

    pause();
    for (int poll = 0; poll < pollLimit; ++poll) {
        const bool last = poll + 1 == pollLimit;
        // Equal to last whenever attempts is one or more. With attempts of 0 the single poll is
        // last but not lastAttempt, so looking for the window still needs a modal, a row or
        // used-up waits.
        const bool lastAttempt = poll + 1 == attempts;
        const ModalReconcileOutcome outcome =
            o.actionAttempted ? readWithoutActing(runtime)
                              : ModalReconcile::reconcileBlockingModal(false, false, true, {}, runtime, kWatchPolls,
                                                                       kWatchInterval);
        // Cleared each time so that a pending receipt reports incomplete reading only when the
        // final poll itself was unreadable.
        o.lastUnreadable.reset();
        if (outcome.unreadableReason) o.lastUnreadable = UnreadableRead{*outcome.unreadableReason, outcome.sheetScanFailureDetail};

        bool lookForWindow = false;
        // An unreadable poll changes no flag and does not look for the window; it is no evidence
        // that a modal is absent.
        if (!outcome.unreadableReason) {
            switch (outcome.kind) {
            // Ends the call at once, without waiting for the last poll, because a delete
            // confirmation is no expected part of creating a project.
            case BlockingModalKind::deleteConfirm: {
                json keys = commonKeys(selection, "unexpected_blocking_sheet");
                keys["sheet_kind"] = "deleteConfirm";
                return ChannelResult::error(stateB(keys));
            }
            case BlockingModalKind::unknownSheet:
                // Another sheet has taken the place of New Track, so the closing cleanup must not
                // run for it. The sheet gets until the last poll to go away.
                o.mandatorySheetSeen = false;
                if (last) {
                    json keys = commonKeys(selection, "unexpected_blocking_sheet");
                    keys["sheet_kind"] = "unknownSheet";
                    return ChannelResult::error(stateB(keys));
                }
                break;
            case BlockingModalKind::informationalAlert:
            case BlockingModalKind::strayMenu:
                o.mandatorySheetSeen = false;
                // An alert or menu may clear by the next poll, so it becomes an error only when
                // still reported at the end. The receipt then tells which action was tried and why
                // it was refused or failed.
                if (last) {
                    json keys = commonKeys(selection, "blocking_dialog_unconfirmed");
                    keys["reconciled_modal_kind"] =
                        outcome.kind == BlockingModalKind::strayMenu ? "stray_menu" : "informational_alert";
                    keys["reconciled_action"] = actionText(outcome);
                    if (outcome.witnessSummary)
                        keys["modal_reconciliation_witness"] = outcome.witnessSummary->dictionaryValue();
                    if (outcome.refusal) keys["reconcile_refused"] = std::string(ModalReconcile::refusalText(*outcome.refusal));
                    if (outcome.actionFailure)
                        keys["reconcile_action_error"] = ModalReconcile::actionErrorText(outcome.actionFailure);
                    return ChannelResult::error(stateB(keys));
                }
                break;
            case BlockingModalKind::mandatoryNewTrack: {
                if (outcome.actionAttempted) o.actionAttempted = true;
                if (outcome.witnessSummary) o.witness = outcome.witnessSummary;
                if (outcome.actionFailure) o.lastActionFailure = outcome.actionFailure;
                // Two proofs are required together: the witness counted the sheet as gone at least
                // once, and the set of blockers was clear. An unset blockerSetClear fails the
                // comparison and counts as not proven.
                const bool gone = outcome.witnessSummary && outcome.witnessSummary->count("gone") >= 1 &&
                                  outcome.witnessSummary->blockerSetClear == true;
                if (gone) {
                    o.sheetGoneConfirmed = true;
                    o.modalSeen = true;
                    o.mandatorySheetSeen = false;
                    lookForWindow = true;
                } else if (last) {
                    json keys = commonKeys(selection, "mandatory_track_create_unconfirmed");
                    if (o.witness) keys["modal_reconciliation_witness"] = o.witness->dictionaryValue();
                    if (o.lastActionFailure)
                        keys["reconcile_action_error"] = ModalReconcile::actionErrorText(o.lastActionFailure);
                    // The sheet is dismissed before returning, and the record of how that went
                    // travels in the same receipt.
                    keys["new_track_sheet_cleanup"] = cleanup();
                    return ChannelResult::error(stateB(keys));
                } else {
                    o.mandatorySheetSeen = true;
                    o.modalSeen = true;
                    // Seeing the sheet again cancels an earlier proof that it was gone.
                    o.sheetGoneConfirmed = false;
                }
                break;
            }
            case BlockingModalKind::none:
                o.mandatorySheetSeen = false;
                lookForWindow = true;
                break;
            }
        }

        if (lookForWindow) {
            const auto rows = LP::layoutItemsOfContainer(runtime).size();
            bool waitForRow = false;
            // After a proven Create a row must appear before the window counts. These polls do not
            // raise rowWaits, so they may continue to the end of the budget, where zero rows
            // becomes an error.
            if (o.sheetGoneConfirmed && rows == 0 && !o.mandatoryTrackCreated) {
                if (last) {
                    json keys = commonKeys(selection, "mandatory_track_count_unconfirmed");
                    if (o.witness) keys["modal_reconciliation_witness"] = o.witness->dictionaryValue();
                    return ChannelResult::error(stateB(keys));
                }
                waitForRow = true;
            } else if (o.sheetGoneConfirmed) {
                o.mandatoryTrackCreated = true;
            }
            if (!waitForRow) {
                // Right after creation Logic Pro may still be about to show the New Track sheet: the
                // window is declared only once a modal or a track showed itself, or the waits ran out.
                if (lastAttempt || o.modalSeen || rows > 0 || o.rowWaits >= rowWaitLimit) {
                    // Finding no window is not an error: polling goes on, and the last poll ends
                    // in the pending receipt.
                    if (auto window = findCreatedProjectWindow(runtime)) {
                        json keys = commonKeys(selection, "created_project_window_observed");
                        keys["window_title"] = AXHelpers::readStringAttribute(*window, "AXTitle", runtime.ax).value_or("");
                        keys["mandatory_track_created"] = o.mandatoryTrackCreated;
                        // One pause came before the first poll and one after each later one, so
                        // poll index 3 at 250 ms gives 4 * 250 = 1000.
                        keys["observation_elapsed_ms"] = (poll + 1) * intervalMs;
                        if (o.witness) keys["modal_reconciliation_witness"] = o.witness->dictionaryValue();
                        return ChannelResult::success(stateB(keys));
                    }
                } else {
                    // With a limit of 12, twelve quiet polls only count and the thirteenth looks
                    // for the window, after 13 pauses of 250 ms, or 3.25 s.
                    ++o.rowWaits;
                }
            }
        }

        if (!last) {
            pause();
            continue;
        }
        std::optional<json> cleaned;
        // Reached with a sheet still noted only when the final poll was unreadable: a readable one
        // has either returned above or cleared the flag.
        if (o.mandatorySheetSeen && !o.sheetGoneConfirmed) cleaned = cleanup();
        return ChannelResult::success(pendingResult(o, runtime, budgetMs, cleaned));
    }
    return ChannelResult::success(pendingResult(o, runtime, budgetMs, std::nullopt));
}

} // namespace corvane
