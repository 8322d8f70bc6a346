#pragma once

// What blocks Logic Pro's main window, read without pressing anything; the one action that may
// answer it (click Create, confirm Delete, acknowledge an informational alert, escape a stray
// menu), re-proved before it is taken; and the witness polls that watch the bound element go.
// A reading that cannot be completed says why and never leads to a press.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Modal/ModalReconciliation.hpp"

namespace corvane::ModalReconcile {

using AXHelpers::AXActionError;
using AXHelpers::AXStatusError;
using ModalReconciliation::BlockingModalKind;
using ModalReconciliation::ModalReconcileDecision;
using ModalReconciliation::ModalSignals;
using Runtime = AXLogicProElements::Runtime;

// ---- Reading ----

struct ModalReadFailure {
    enum class Kind {
        mainWindowReadFailed,
        axWindowsReadFailed,
        windowSheetReadFailed,
        topLevelWindowModalReadFailed,
        appRootUnavailable,
        axWindowsPayloadUninterpretable,
        descendantTraversalDepthCap,
        strayMenuReadFailed,
    };
    Kind kind = Kind::appRootUnavailable;
    std::optional<AXStatusError> status; // the first four kinds only

    static ModalReadFailure withStatus(Kind kind, AXStatusError status) { return {kind, status}; }
    static ModalReadFailure of(Kind kind) { return {kind, std::nullopt}; }

    std::string_view text() const;
    // Writes the reason (and, for the kinds with a status, the status and its name) into a result;
    // the kinds without a status remove any status keys left there.
    void recordUnreadableReason(nlohmann::json& result) const;
    bool operator==(const ModalReadFailure&) const = default;
};

struct ModalSheetScanFailureDetail {
    enum class Site { mainWindowFirstSheetLookup, anyWindowSheetLookup, recursiveDescendantWalk };
    enum class Attribute { children, role, depthCapped };
    struct PathStep {
        std::optional<std::string> parentRole;
        int childIndex = 0;
        bool operator==(const PathStep&) const = default;
    };
    Site site = Site::mainWindowFirstSheetLookup;
    Attribute attribute = Attribute::children;
    std::optional<std::string> subjectRole;
    std::vector<PathStep> path;

    nlohmann::json dictionaryValue() const;
    bool operator==(const ModalSheetScanFailureDetail&) const = default;
};

struct SheetLookup {
    enum class Kind { found, incomplete, unreadable, absent };
    Kind kind = Kind::absent;
    std::optional<AXElement> sheet;
    std::optional<ModalReadFailure> failure;
    std::optional<ModalSheetScanFailureDetail> detail;
};

struct ModalMainWindowRead {
    enum class Kind { found, unreadable, absent };
    Kind kind = Kind::absent;
    std::optional<AXElement> window;
    std::optional<ModalReadFailure> failure;
};

struct StrayMenuReadFailure {
    enum class Kind { menuBar, menuChildren, menuItemSelected, appRoot };
    Kind kind = Kind::appRoot;
    std::optional<AXStatusError> status;
    // "menu_bar_", "menu_children_" or "menu_item_selected_" and the status code, or "app_root".
    std::string code() const;
    bool operator==(const StrayMenuReadFailure&) const = default;
};

// The open menu bar item, nothing open, or why the read failed.
using StrayMenuRead = std::variant<std::monostate, AXElement, StrayMenuReadFailure>;

struct ModalSignalRead {
    ModalSignals signals;
    std::optional<AXLogicProElements::BlockingDialogTarget> alertTarget;
    std::optional<AXElement> strayMenuTarget;
    std::optional<AXElement> sheet;
    std::optional<AXElement> createButton;
    std::optional<AXElement> deleteButton;
    std::optional<AXElement> cancelButton;
    std::optional<ModalReadFailure> unreadableReason;
    std::optional<ModalSheetScanFailureDetail> sheetScanFailureDetail;
};

struct TopLevelDialogRead {
    enum class Kind { mandatoryNewTrack, deleteConfirm, informational, unreadable, none, blocking };
    Kind kind = Kind::none;
    std::optional<ModalSignalRead> read;                                 // mandatoryNewTrack, deleteConfirm
    std::optional<AXLogicProElements::BlockingDialogTarget> target;     // informational
    std::optional<ModalReadFailure> failure;                             // unreadable
};

inline constexpr int kSheetWalkDepth = 32;
inline constexpr int kButtonCollectionDepth = 6;

ModalMainWindowRead readModalMainWindow(const Runtime& runtime);
ModalSignalRead readModalSignals(const Runtime& runtime, const ModalMainWindowRead& mainWindow);
SheetLookup walkForSheet(const AXElement& element, int remainingDepth, const Runtime& runtime,
                         ModalSheetScanFailureDetail::Site site,
                         const std::vector<ModalSheetScanFailureDetail::PathStep>& path,
                         const std::optional<std::string>& subjectRole);
SheetLookup lookUpSheetInAnyWindow(const Runtime& runtime, const std::optional<AXElement>& skipping);
ModalSignalRead readSheetSignals(const AXElement& sheet, const Runtime& runtime);
TopLevelDialogRead readTopLevelDialog(const Runtime& runtime);
TopLevelDialogRead classifyTopLevelWindows(const std::vector<AXElement>& windows, const Runtime& runtime);
StrayMenuRead readStrayMenu(const Runtime& runtime);
ModalSignalRead readTopLevelModalSignals(const Runtime& runtime, const std::optional<ModalReadFailure>& carriedFailure,
                                         const std::optional<ModalSheetScanFailureDetail>& carriedDetail);

// ---- Witness polls ----

struct ModalSheetWitnessReadFailure {
    AXStatusError sheet;
    bool operator==(const ModalSheetWitnessReadFailure&) const = default;
};

struct ModalSheetWitnessObservation {
    enum class Kind { unreadable, present, gone };
    Kind kind = Kind::present;
    std::optional<ModalSheetWitnessReadFailure> failure; // unreadable only
    // "present", "gone" or "unreadable_sheet_" and the status code.
    std::string text() const;
    bool operator==(const ModalSheetWitnessObservation&) const = default;
};

struct ModalSheetWitnessPoll {
    int index = 1;
    ModalSheetWitnessObservation observation;
    bool operator==(const ModalSheetWitnessPoll&) const = default;
};

struct ModalReconcileWitnessSummary {
    int pollCount = 0;
    std::map<std::string, int> observations;
    std::optional<bool> blockerSetClear;

    static ModalReconcileWitnessSummary tally(const std::vector<std::string>& texts, std::optional<bool> verdict);
    int count(const std::string& text) const;
    nlohmann::json dictionaryValue() const;
    bool operator==(const ModalReconcileWitnessSummary&) const = default;
};

ModalReconcileWitnessSummary pollMenuWitness(const std::optional<AXElement>& menuBarItem, const Runtime& runtime,
                                             int pollCount, std::uint64_t pollIntervalNanoseconds);
std::vector<ModalSheetWitnessPoll> pollSheetWitness(const AXElement& sheet, const Runtime& runtime, int pollCount,
                                                    std::uint64_t pollIntervalNanoseconds);
ModalReconcileWitnessSummary pollAlertWitness(const std::optional<AXElement>& alertWindow, const Runtime& runtime,
                                              int pollCount, std::uint64_t pollIntervalNanoseconds);
ModalReconcileWitnessSummary summarizeSheetWitness(const std::vector<ModalSheetWitnessPoll>& polls,
                                                   std::optional<bool> verdict);
// The System Events script that sends Escape (key code 53) to the named process reference.
std::string strayMenuEscapeScript(const std::string& processReference);
bool escapeStrayMenu(const Runtime& runtime);
std::string readModalButtonTitle(const AXElement& element, const AXHelpers::Runtime& ax);

// ---- Reconciliation ----

enum class AlertAcknowledgeRefusal { targetUnavailable, targetGone, targetChanged, buttonCountChanged, pressFailed };
std::string_view refusalText(AlertAcknowledgeRefusal refusal);

struct ModalReconcileOutcome {
    BlockingModalKind kind = BlockingModalKind::none;
    ModalReconcileDecision decision;
    bool performed = false;
    bool actionAttempted = false;
    std::vector<ModalSheetWitnessPoll> sheetWitness;
    std::optional<ModalReconcileWitnessSummary> witnessSummary;
    std::optional<AlertAcknowledgeRefusal> refusal;
    std::optional<AXActionError> actionFailure;
    std::optional<ModalReadFailure> unreadableReason;
    std::optional<ModalSheetScanFailureDetail> sheetScanFailureDetail;
};

struct ModalWatchRequest {
    enum class Kind { reconcile, observe };
    Kind kind = Kind::observe;
    std::set<BlockingModalKind> withholding; // reconcile only
    static ModalWatchRequest observe() { return {}; }
    static ModalWatchRequest reconcile(std::set<BlockingModalKind> withholding) {
        return {Kind::reconcile, std::move(withholding)};
    }
    bool operator==(const ModalWatchRequest& other) const {
        return kind == other.kind && (kind == Kind::observe || withholding == other.withholding);
    }
};

struct ModalActionLatch {
    std::set<BlockingModalKind> actedKinds;
    std::map<BlockingModalKind, ModalReconcileOutcome> actions;
};

ModalReconcileDecision decide(BlockingModalKind kind, bool deleteConfirmExpected);

ModalReconcileOutcome reconcileBlockingModal(bool deleteConfirmExpected, bool dismissalsOnly, bool createAllowed,
                                             const std::set<BlockingModalKind>& withholding, const Runtime& runtime,
                                             int pollCount, std::uint64_t pollIntervalNanoseconds);
ModalReconcileOutcome reconcileModal(const ModalWatchRequest& request, const Runtime& runtime, int pollCount,
                                     std::uint64_t pollIntervalNanoseconds);
ModalReconcileOutcome previewModalDecision(bool deleteConfirmExpected, const Runtime& runtime);

enum class NewTrackSheetCleanupRefusal {
    modalReadIncomplete,
    notNewTrackSheet,
    cancelNotIdentified,
    cancelDisabled,
    cancelLabelChanged
};
std::string_view refusalText(NewTrackSheetCleanupRefusal refusal);

struct NewTrackSheetCleanup {
    bool dismissAttempted = false;
    std::optional<NewTrackSheetCleanupRefusal> refusal;
    std::optional<AXActionError> pressError;
    bool boundSheetGone = false;
    bool observedClosed = false;
    BlockingModalKind postCleanupKind = BlockingModalKind::none;
    bool postCleanupReadComplete = false;
    int polls = 0;
};

// ---- Results ----

// The modal reading of a window the caller looked up itself.
ModalMainWindowRead modalMainWindowOf(const AXLogicProElements::MainWindowStatus& lookup);
// Writes one outcome's keys into a result ("reconciled_modal_kind", "reconciled_action", the
// witness, refusal, press failure and unreadable-reading keys); a later write replaces the keys it
// writes. A kind of none writes only the keys of an incomplete reading.
void writeOutcomeKeys(nlohmann::json& result, const ModalReconcileOutcome& outcome);

NewTrackSheetCleanup cleanupNewTrackSheet(const Runtime& runtime, int pollCount, std::uint64_t pollIntervalNanoseconds);
nlohmann::json describeModalCleanup(const NewTrackSheetCleanup& cleanup);
// "none", "status_unavailable", or "ax_" and the status code.
std::string actionErrorText(const std::optional<AXActionError>& error);

} // namespace corvane::ModalReconcile
