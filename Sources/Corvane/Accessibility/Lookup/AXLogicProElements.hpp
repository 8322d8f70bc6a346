#pragma once
// The lookups of Logic Pro's interface: the runtime of platform closures every lookup reads
// through, the main (arrange) window and its document, the blocking-dialog census, and the
// transport container evidence. The other lookup headers add to this namespace.
#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace corvane::ProcessUtils {
struct KeyboardOwnershipObservation;
struct LogicHostObservation;
}  // namespace corvane::ProcessUtils

namespace corvane::AXLogicProElements {

// Runs an AppleScript source under a time limit in seconds.
using AppleScriptRunner = std::function<ChannelResult(const std::string& script, double limitSeconds)>;

struct Runtime {
    std::function<std::optional<std::int32_t>()> logicProPID;
    AXHelpers::Runtime ax;
    std::function<ChannelResult(const std::string& script)> executeAppleScript;
    std::function<ChannelResult(const std::string& script, double limitSeconds)> executeAppleScriptWithTimeout;
    std::function<std::optional<WindowList>()> onScreenWindowList;
    std::function<void()> postPopupMenuEscape;
    // The same Escape press and release, sent to that process only (Logic Pro's): it never reaches
    // another application, whatever holds the keyboard.
    std::function<void(std::int32_t pid)> postEscapeToProcess;
    std::function<std::optional<std::int32_t>()> focusedApplicationPID;
    // Absent when the runtime offers no keyboard-ownership observation.
    std::function<ProcessUtils::KeyboardOwnershipObservation()> observeFrontmost;
    std::function<std::optional<ProcessUtils::LogicHostObservation>(std::int32_t pid)> observeHost;
    // Pauses for that many seconds; absent: no pause (a substitute runtime runs on virtual time).
    std::function<void(double seconds)> sleep;
    // The monotonic clock the waits are timed on; absent: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> monotonicNow;

    // The shared production runtime, built once on first use.
    static const Runtime& live();

    // A runtime for a caller that already knows Logic Pro's process. The AppleScript closures run
    // through `runner` (the live osascript run when none is given) with a 5-second default limit,
    // and the with-timeout form honours the limit the caller gives. The window list, the Escape
    // presses and the sleep are the live ones; no focused application, no frontmost or host observation.
    static Runtime make(std::function<std::optional<std::int32_t>()> logicProPID, AXHelpers::Runtime ax,
                        AppleScriptRunner runner = {});
};

inline constexpr double kDefaultAppleScriptLimit = 5.0;

// ---- Main window ----

struct MainWindowUnreadable {};
struct MainWindowNone {};
using MainWindowStatus = std::variant<AXElement, MainWindowNone, MainWindowUnreadable>;

struct ArrangeWindowVerifiedRead {
    enum class Kind { found, unreadable, absent };
    Kind kind = Kind::absent;
    std::optional<AXElement> window;
    std::string stage;
    std::string status;
    static ArrangeWindowVerifiedRead found(AXElement w) { return {Kind::found, std::move(w), {}, {}}; }
    static ArrangeWindowVerifiedRead unreadable(std::string stage, std::string status) {
        return {Kind::unreadable, std::nullopt, std::move(stage), std::move(status)};
    }
    static ArrangeWindowVerifiedRead absent() { return {}; }
    bool operator==(const ArrangeWindowVerifiedRead&) const = default;
};

struct DocumentAbsent {
    bool operator==(const DocumentAbsent&) const = default;
};
using WindowDocumentRead = std::expected<std::variant<std::string, DocumentAbsent>, AXHelpers::AXStatusError>;

std::optional<AXElement> findMainWindow(const Runtime& runtime);
MainWindowStatus findMainWindowWithStatus(const Runtime& runtime);
ArrangeWindowVerifiedRead readArrangeWindowVerified(const Runtime& runtime);
WindowDocumentRead readWindowDocument(const AXElement& window, const Runtime& runtime);
// The document text when one was read, else nothing.
std::optional<std::string> documentText(const WindowDocumentRead& read);
bool hasSelectedLayoutItem(const AXElement& element, const AXHelpers::Runtime& ax);
bool windowShowsTrackContent(const AXElement& window, const AXHelpers::Runtime& ax);
bool isTrackHeadersGroup(const AXElement& group, const AXHelpers::Runtime& ax);

// ---- Blocking dialogs ----

enum class BlockingWindowCensusReason {
    appRootUnresolvable,
    windowsAttributeAbsent,
    windowsAttributeMalformed,
    windowsReadFailed,
    logicNotYetAddressable,
    windowChildrenUnreadable,
    blockingWindowFound,
    noBlockingWindow,
};
std::string_view censusReasonText(BlockingWindowCensusReason reason);

struct BlockingModalFinding {
    enum class Kind { readFailed, none, sawModal };
    Kind kind = Kind::none;
    std::optional<AXHelpers::AXStatusError> status;
    bool operator==(const BlockingModalFinding&) const = default;
};

struct BlockingDialogInfo {
    std::string title;
    std::string role;
    std::string owningWindow;
    std::vector<std::string> buttonTitles;
    std::string recoveryAction;
    bool operator==(const BlockingDialogInfo&) const = default;
};

struct DialogButton {
    AXElement element;
    std::string title;
    bool operator==(const DialogButton&) const = default;
};

struct BlockingDialogTarget {
    AXElement element;
    std::vector<DialogButton> buttons;
    BlockingDialogInfo info;
};

// The census pauses 200 ms through the runtime's sleep before its one repeated read; tests may replace
// the pause for every runtime.
using CensusSleep = std::function<void(double seconds)>;
void setCensusSleepForTesting(CensusSleep sleep);

BlockingWindowCensusReason blockingWindowCensus(const Runtime& runtime, std::optional<std::int32_t>* status = nullptr);
bool censusReasonBlocks(BlockingWindowCensusReason reason);
bool censusReasonFoundBlocker(BlockingWindowCensusReason reason);
std::optional<BlockingDialogTarget> findBlockingDialogTarget(const Runtime& runtime);
std::optional<BlockingDialogTarget> makeBlockingDialogTarget(const AXElement& window,
                                                             const std::optional<std::string>& subrole,
                                                             const Runtime& runtime);
std::optional<std::vector<DialogButton>> collectDialogButtons(const AXElement& element, const AXHelpers::Runtime& ax,
                                                              bool descendIntoGroups);
// The per-window evidence record attached to a refusal.
nlohmann::json classifyBlockingWindows(const Runtime& runtime);
bool isBlockingDialogWindow(const AXElement& window, const AXHelpers::Runtime& ax);
bool isInputSourceWindow(const AXElement& window, const AXHelpers::Runtime& ax);
bool isPluginEditorWindow(const AXElement& window, const std::optional<std::string>& subrole,
                          const AXHelpers::Runtime& ax);
bool hasSmartControlsToggle(const AXElement& window, const std::optional<std::string>& subrole,
                            const AXHelpers::Runtime& ax);
BlockingModalFinding censusWindowFinding(const AXElement& window, const AXHelpers::Runtime& ax);

// ---- Transport container evidence ----

void classifyTransportControl(std::set<std::string>& kinds, const AXElement& control, const AXHelpers::Runtime& ax);
std::set<std::string> transportControlKinds(const AXElement& container, const AXHelpers::Runtime& ax);
bool looksLikeTransportContainer(const AXElement& candidate, const AXHelpers::Runtime& ax);
bool isTransportDisplayText(const AXElement& element, const AXHelpers::Runtime& ax);

}  // namespace corvane::AXLogicProElements
