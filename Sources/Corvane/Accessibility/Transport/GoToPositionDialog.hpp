#pragma once

// Moving the playhead through Logic Pro's own Go To Position dialog. The keystrokes are global, so
// the driver types only with Logic Pro proven frontmost, one run at a time among all of the user's
// processes (a flock'ed file in the private temporary directory), and keeps an issuance ledger on disk
// so that a killed script still tells how far it got. It never claims the playhead moved: the callers
// read the position back.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"

namespace corvane {

// An open descriptor of the lock file holding an exclusive flock. Released (unlocked, then closed)
// by `release` or when the object goes, so no path out of a run, an exception included, keeps the
// lock until the process exits.
class GoToPositionDialogExecutionLock {
public:
    explicit GoToPositionDialogExecutionLock(int fileDescriptor) : fileDescriptor_(fileDescriptor) {}
    ~GoToPositionDialogExecutionLock() { release(); }
    GoToPositionDialogExecutionLock(const GoToPositionDialogExecutionLock&) = delete;
    GoToPositionDialogExecutionLock& operator=(const GoToPositionDialogExecutionLock&) = delete;
    int fileDescriptor() const { return fileDescriptor_; }
    void release();

private:
    int fileDescriptor_;
};

// Why the lock was not taken: another run holds it (worth a retry), or the lock file cannot be used
// at all (no retry helps until that is mended).
struct GoToPositionLockRefusal {
    enum class Kind { held, unusable };
    Kind kind = Kind::held;
    std::string cause; // unusable: what failed
};

// The two files of one run, in a private directory of their own.
struct DialogIssuanceLedger {
    std::filesystem::path url;
    std::filesystem::path preLeafWindowSnapshotURL;
    std::filesystem::path directory() const { return url.parent_path(); }
};

// What the AppleScript channel answers for a script run: {"result": text}.
struct GotoPositionDialogScriptPayload {
    std::string result;
    static std::optional<GotoPositionDialogScriptPayload> decode(const std::string& text);
};

enum class AccessibilityChannel::DialogIssuanceStage {
    notIssued,
    leafArmed,
    selectAllArmed,
    positionInputArmed,
    returnArmed,
    unknown,
};
std::string_view rawValue(AccessibilityChannel::DialogIssuanceStage stage);
// The ledger file's marker, trimmed; anything unreadable or unknown is `unknown`.
AccessibilityChannel::DialogIssuanceStage readDialogIssuanceStage(const std::optional<DialogIssuanceLedger>& ledger);

struct AccessibilityChannel::GoToPositionDialogOutcome {
    enum class Kind {
        menuValidationUnreadable,
        menuPickFailed,
        menuCleanupUnobserved,
        dialogPreexisting,
        dialogPreexistenceUnreadable,
        dialogActuationIssued,
        dialogSubmissionNotIssued,
        dialogInputIssued,
        dialogSubmissionIssued,
        executionFailed,
        menuNotFound,
        menuStateUnreadable,
        menuDisabled,
        dialogUnidentifiedNewWindow,
        dialogAppearanceUnreadable,
        malformedPayload,
        unexpectedResult,
        driven,
    };
    enum class MenuActuation { notAttempted, attempted, indeterminate };
    enum class CleanupVerdict { closed, dialogUnobserved, menuUnobserved, menuReconciled };

    Kind kind = Kind::unexpectedResult;
    MenuActuation menuActuation = MenuActuation::indeterminate; // menuValidationUnreadable, menuPickFailed, preexist*
    bool afterMenuActuation = false;                             // menuCleanupUnobserved
    bool reconciled = false;                                     // menuCleanupUnobserved
    CleanupVerdict verdict = CleanupVerdict::closed;              // the four post-leaf outcomes
    DialogIssuanceStage stage = DialogIssuanceStage::unknown;    // dialogInputIssued boundary, executionFailed stage
    bool cleanupClosed = false;                                  // executionFailed

    bool isPostLeaf() const;
    // The dialog_route_outcome code.
    std::string code() const;
    // The derived menu actuation of any outcome.
    MenuActuation derivedMenuActuation() const;
    std::string menuState() const;
    bool operator==(const GoToPositionDialogOutcome&) const = default;
};

// What the timeout-cleanup script is asked to watch.
struct AccessibilityChannel::GoToPositionCleanupMode {
    std::optional<std::string> snapshotPath; // the dialog half from a READY snapshot
    bool poll = false;                       // without a snapshot: watch for an unowned dialog
    bool operator==(const GoToPositionCleanupMode&) const = default;
};

struct AccessibilityChannel::GoToPositionInputs {
    ChannelParams params;
    std::shared_ptr<const AXLogicProElements::Runtime> logicRuntime;
    std::function<bool()> isFrontmost;
    std::function<bool()> activate;
    std::function<void(std::uint32_t micros)> sleep;
    std::function<ProcessUtils::KeyboardOwnershipObservation()> observeFrontmost; // optional
    // Substitutes; the production binding passes neither. With a substitute runner no lock is taken.
    std::function<ChannelResult(const std::string& script)> scriptRunner;
    std::function<bool(const GoToPositionCleanupMode&)> timeoutReconciler;
    std::function<std::optional<DialogIssuanceLedger>()> makeLedger;
    std::string lockPath;
    // Why there is no lock path (the private temporary directory is unusable); empty when there is one.
    std::string lockPathProblem;
    // The settlement after a post-leaf run whose dialog was not observed closed: its evidence fields.
    // Absent: the post-leaf settlement over `logicRuntime`, pausing on `sleep`.
    std::function<nlohmann::json(const std::optional<std::set<std::int64_t>>& preRunWindows)> postLeafSettlement;
};

namespace GoToPositionDialog {

inline constexpr const char* lockFileName = "corvane-goto-position-dialog.lock";
inline constexpr const char* runDirectoryPrefix = "corvane-goto-position-";
inline constexpr double scriptTimeoutSeconds = 8.0;
inline constexpr double cleanupTimeoutSeconds = 4.0;

// The position text the dialog is given, or the channel's refusal (invalid parameters or time code).
std::variant<std::string, ChannelResult> positionText(const ChannelParams& params);

// Opens (creating 0600, close-on-exec, never following a link) and flocks the file without waiting.
std::expected<std::unique_ptr<GoToPositionDialogExecutionLock>, GoToPositionLockRefusal>
acquireGoToPositionDialogExecutionLock(const std::string& path);
// A fresh 0700 directory in `temporaryDirectory` with "ledger" ("NOT_ISSUED") and "preleaf-windows"
// ("UNAVAILABLE"); nothing when any piece cannot be made.
std::optional<DialogIssuanceLedger> makeDialogIssuanceLedger(const std::filesystem::path& temporaryDirectory);
// The snapshot's (matching, total) counts when the file holds exactly "READY\n<m>\n<t>".
std::optional<std::pair<std::int64_t, std::int64_t>> readPreLeafSnapshot(const std::filesystem::path& path);

// The run's answer: the driven success text, or a classified outcome.
using RunAnswer = std::variant<std::string, AccessibilityChannel::GoToPositionDialogOutcome>;
RunAnswer runGoToPositionDialog(const std::string& position,
                                const std::function<ChannelResult(const std::string&)>& runner,
                                const std::function<bool(const AccessibilityChannel::GoToPositionCleanupMode&)>& reconciler,
                                const std::function<std::optional<DialogIssuanceLedger>()>& makeLedger);

ChannelResult finishGoToPosition(const RunAnswer& answer, const nlohmann::json& baseFields,
                                 const std::optional<std::set<std::int64_t>>& preRunWindows,
                                 const AccessibilityChannel::GoToPositionInputs& inputs);

// The production binding over the channel's handler context: the live keyboard-ownership probes and
// activation, usleep, and the lock in the private temporary directory.
AccessibilityChannel::Handler handler();

} // namespace GoToPositionDialog

} // namespace corvane
