#pragma once

// The verified insert of one allowlisted stock plug-in (Gain, Channel EQ, Compressor) into one exact,
// empty insert slot: the request checks, the driver that opens that slot's own pop-up and picks the
// exact leaf, the inventory comparisons and the slot guard it proves itself with, and the outcome
// that only a fresh inventory can turn into a verified insert. The routines read and act through
// the element runtime they are given, so they run unchanged against substitutes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginTrackBinding.hpp"
#include "Corvane/Accessibility/Plugins/PluginInventory.hpp"
#include "Corvane/Channels/Channel.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace VerifiedPluginInsert {

using Entry = AccessibilityChannel::InventoryEntry;
// Slot index to the plug-in an occupied, readable slot holds; empty slots have no key.
using Inventory = std::map<std::int64_t, Entry>;
using Binding = AXPluginTrackBinding::Binding;
using Refusal = std::function<void(const std::string&)>;

// What a stray-insert removal did.
struct RollbackResult {
    bool attempted = false;
    bool succeeded = false;
    int retries = 0;
    std::string lastClickResult = "missing"; // "ok", "disabled", "missing" or "not_ours"
    bool operator==(const RollbackResult&) const = default;
};

// How the driver ended; each case fills only its own fields.
struct InsertDriverOutcome {
    enum class Kind {
        mounted,               // slot, pluginID, observedName
        trackSelectionFailed,  // text: the message
        rollbackFailed,        // slot, pluginID, observedName (each may be absent), rollback
        postCommitTimeout,     // text: the commit strategy
        mountMismatch,         // observedName
        transientSetupFailure, // text: the stage; actuated, safeToRetry
        readbackUnavailable,
    };
    Kind kind = Kind::readbackUnavailable;
    std::optional<std::int64_t> slot;
    std::optional<std::string> pluginID;
    std::optional<std::string> observedName;
    std::string text;
    bool actuated = false;
    bool safeToRetry = false;
    RollbackResult rollback;

    static InsertDriverOutcome mounted(std::int64_t slot, std::string pluginID, std::optional<std::string> name);
    static InsertDriverOutcome trackSelectionFailed(std::string message);
    static InsertDriverOutcome rollbackFailed(std::optional<std::int64_t> slot, std::optional<std::string> pluginID,
                                              std::optional<std::string> name, RollbackResult rollback);
    static InsertDriverOutcome postCommitTimeout(std::string strategy);
    static InsertDriverOutcome mountMismatch(std::optional<std::string> name);
    static InsertDriverOutcome setupFailure(std::string stage, bool actuated, bool safeToRetry);
    static InsertDriverOutcome readbackUnavailable();
    bool operator==(const InsertDriverOutcome&) const = default;
};

// ---- Retained binding and inventory ----

// The track bound afresh to its strip; while a binding is held, only the same track name, header
// and strip pass (refusals "mixer_unavailable", "retained_track_mismatch", "retained_header_mismatch",
// "retained_strip_mismatch", or the binder's own).
std::optional<Binding> rebindRetainedPluginTrack(int trackIndex, const AXLogicProElements::Runtime& runtime,
                                                 const Refusal& refusal = {});
// The whole inventory of the strip, or nothing (no binding, unreadable children, no slots, or any
// slot unreadable or unclassified).
std::optional<Inventory> readInsertInventoryMap(int trackIndex, const AXLogicProElements::Runtime& runtime);
// The plug-in instance an occupied, readable slot shows: its element and what it reads as.
struct InsertInstance {
    AXElement element;
    Entry entry;
};
std::optional<InsertInstance> readInsertInstance(int trackIndex, std::int64_t slotIndex,
                                                 const AXLogicProElements::Runtime& runtime);
// An entry of `after` at `slot` that the before-inventory does not show as it is.
bool inventoryEntryDiffers(std::int64_t slot, const Entry& after, const Inventory& before);
Inventory newMountsOfPlugin(const Inventory& after, const std::string& pluginID, const Inventory& before);
std::optional<std::pair<std::int64_t, std::optional<std::string>>>
lowestNewMount(const std::string& pluginID, const Inventory& before, const Inventory& after);
std::optional<std::pair<std::int64_t, Entry>> firstChangedInsertSlot(const Inventory& before, const Inventory& after);
// true: gone; false: still there; nothing: cannot tell.
std::optional<bool> isStrayGone(const Inventory& inventory, const std::optional<std::string>& pluginID,
                                std::int64_t slot, bool anySlot, const std::optional<std::string>& name);

// ---- The slot commit guard ----

// What every pick is guarded with: the driver's evidence, the target slot as seen when its pop-up
// opened, the driver's slot-changed flag and whether the request may still write.
struct SlotCommitContext {
    nlohmann::json& evidence;
    int trackIndex = 0;
    int slotIndex = 0;
    const AXLogicProElements::Runtime& runtime;
    bool& slotChanged;
    AXElement expectedSlot;
    std::function<bool()> mayContinueWriting; // absent: always
    bool& writeStopped;
};
void recordSlotCommitFailureStage(const std::string& stage, nlohmann::json& evidence);
// True when the request may still write and the slot is still empty and the same element.
bool slotCommitGuard(const SlotCommitContext& context);

// ---- Pop-up discovery ----

enum class LegacyMenuAction { present, absent, unreadable };
enum class CentreClick { clicked, frameUnreadable, eventsUnavailable };
inline constexpr const char* kLegacyPluginMenuAction =
    "Name:Open plug-in menu with legacy plug-ins\nTarget:0x0\nSelector:(null)";

std::optional<std::vector<AXElement>> searchablePopupMenus(const AXLogicProElements::Runtime& runtime);
LegacyMenuAction legacyPluginMenuActionState(const AXElement& slot, const AXHelpers::Runtime& ax);
// `click` posts a left click at a screen point and answers false when its events cannot be made.
CentreClick clickElementCentre(const AXElement& element, const AXHelpers::Runtime& ax,
                               const std::function<bool(double x, double y)>& click);
// The first searchable menu not in the baseline; polls every 80 ms on the runtime's sleep, a bounded
// number of times whatever the clock says.
std::optional<AXElement> awaitNewPopupMenu(const AXLogicProElements::Runtime& runtime, int timeoutMs,
                                           const std::vector<AXElement>& baseline);
bool isMenuAnchoredToSlot(const AXElement& menu, const AXElement& slot, const AXHelpers::Runtime& ax);

// ---- The exact leaf ----

std::vector<AXElement> menuItemChildren(const AXElement& menu, const AXHelpers::Runtime& ax);
std::optional<std::string> menuItemLabel(const AXElement& item, const AXHelpers::Runtime& ax);
std::optional<AXElement> findExactMenuLeaf(const std::string& query, const AXElement& menu,
                                           const AXHelpers::Runtime& ax);
std::optional<AXElement> firstSubmenu(const AXElement& item, const AXHelpers::Runtime& ax);
bool isPluginFormatMenuItem(const AXElement& item, const AXHelpers::Runtime& ax);
bool isPluginFormatSubmenu(const AXElement& menu, const AXHelpers::Runtime& ax);
std::optional<AXElement> choosePluginFormatLeaf(const AXElement& submenu, const AXHelpers::Runtime& ax);
// Depth first in menu order; every pick (AXPick) is guarded. Answers the picked leaf's path.
std::optional<std::vector<std::string>> findExactLeafRecursively(const std::string& query, const AXElement& menu,
                                                                 const std::vector<std::string>& path,
                                                                 int depthBudget, const SlotCommitContext& context);

// ---- The stale Go To Position dialog ----

// Dismisses every modal floating Go To Position window (its one Cancel, else its close button, else
// Escape posted to Logic Pro's process through `postEscapeToLogic`); true when one was found.
bool closeStaleGoToPositionDialog(const AXLogicProElements::Runtime& runtime,
                                  const std::function<bool(std::int32_t pid)>& postEscapeToLogic);

// ---- The plug-in windows ----

// What Window > All Plug-in Windows showed and what was done with it.
struct PluginWindowsHiding {
    bool pressed = false; // the item was pressed, to hide the windows it showed checked
    bool hidden = false;  // the item's mark, read after any press, shows no plug-in window
    bool operator==(const PluginWindowsHiding&) const = default;
};
// The item is a toggle, so it is pressed only while its check mark says plug-in windows are shown;
// an unchecked or unreadable mark presses nothing. The hooks' activation brings Logic Pro to the
// front first; a menu opened only to read is closed with AXCancel (Escape to Logic Pro's process
// when that leaves it open).
PluginWindowsHiding hidePluginWindows(const AXLogicProElements::Runtime& runtime,
                                      const AccessibilityChannel::MixerRevealHooks& hooks);

// ---- The driver ----

// Removes a stray plug-in (track, plug-in id, slot, any-slot flag, name, runtime).
using StrayRollback = std::function<RollbackResult(int track, const std::optional<std::string>& pluginID,
                                                   std::int64_t slot, bool anySlot,
                                                   const std::optional<std::string>& name,
                                                   const AXLogicProElements::Runtime& runtime)>;

// ---- Own insert undo ----

// What the Edit menu's Undo did: pressed (it named Logic Pro's plug-in insert), disabled (it named
// it and was disabled), missing (no Logic Pro, menu bar, Edit menu or Undo item, or the press was
// refused), notOurs (it names something else, or nothing readable: nothing pressed).
enum class EditUndoOutcome { pressed, disabled, missing, notOurs };
// "ok", "disabled", "missing" or "not_ours".
std::string editUndoAttemptText(EditUndoOutcome outcome);
// Opens Logic Pro's Edit menu and presses Undo only when its title holds a form of "Insert Plug-in in
// Channel Strip"; otherwise logs the refusal at WARN and closes the menu with Escape posted to Logic
// Pro's process (the hooks' key post, else the runtime's pop-up Escape). The hooks' activation brings
// Logic Pro to the front first. One press at most.
EditUndoOutcome undoOwnInsertViaEditMenu(const AXLogicProElements::Runtime& runtime,
                                         const AccessibilityChannel::MixerRevealHooks& hooks);

// ---- Stray rollback ----

// One undo attempt against the element runtime; answers "ok", "disabled", "missing" or "not_ours".
using UndoAttempt = std::function<std::string(const AXLogicProElements::Runtime&)>;
// The plug-in windows hidden (only if shown), then the proven Edit > Undo. A missing Edit menu or
// Undo item answers "missing" with nothing posted: a blind Command-Z could undo anything.
std::string clickStrayInsertUndo(const AXLogicProElements::Runtime& runtime,
                                 const AccessibilityChannel::MixerRevealHooks& hooks);
// Undo attempts until an inventory shows the stray gone, each watched for 1.5 s (polled every
// 120 ms); at most `budget`. A new attempt follows only after a pressed Undo, and only while the
// stray's slot is still the element that showed the stray before the first Undo and still reads as
// the stray: an Undo that worked behind a lagging read must not be followed by one that takes out
// the user's own earlier insert.
RollbackResult rollbackStrayInsert(int track, const std::optional<std::string>& pluginID, std::int64_t slot,
                                   bool anySlot, const std::optional<std::string>& name,
                                   const AXLogicProElements::Runtime& runtime, int budget, const UndoAttempt& undo);
// The driver's and the result's rollback: budget 4, each attempt `clickStrayInsertUndo` over `hooks`.
StrayRollback strayRollbackThroughUndo(AccessibilityChannel::MixerRevealHooks hooks);

// What the driver acts through beyond the element runtime.
struct DriverServices {
    // Activate Logic Pro, the key post to its process (Escape among them) and the track window raise.
    AccessibilityChannel::MixerRevealHooks hooks;
    // A left click at a screen point; false when its events cannot be made.
    std::function<bool(double x, double y)> click;
    // Whether the request may still write (absent: always).
    std::function<bool()> mayContinueWriting;
    StrayRollback rollback;
};

struct InsertTarget {
    int track = 0;
    int slot = 0;
    std::string pluginID;
    std::string searchName;
};

// Every interface step between the request checks and the result; the evidence map is filled as it goes.
InsertDriverOutcome insertViaExactSlotPopup(const InsertTarget& target, const AXLogicProElements::Runtime& runtime,
                                            const DriverServices& services, nlohmann::json& evidence);

// ---- The request and its result ----

using FrontDocumentPathReader = std::function<std::optional<std::string>()>;
using InsertDriver =
    std::function<InsertDriverOutcome(const InsertTarget&, const AXLogicProElements::Runtime&, nlohmann::json&)>;

const std::set<std::string>& insertableStockPluginIDs();

struct InsertRequest {
    std::int64_t track = 0;
    std::int64_t insert = 0;
    std::string plugin; // as given
};
// The parsed request, or the "invalid_params" refusal text.
std::variant<InsertRequest, std::string> validateInsertVerifiedRequest(const ChannelParams& params);

// "plugin.insert_verified": the result text and whether it is an error (every State C).
std::pair<std::string, bool> insertPluginVerified(const ChannelParams& params,
                                                  const AXLogicProElements::Runtime& runtime,
                                                  const FrontDocumentPathReader& frontDocumentPath,
                                                  const InsertDriver& driver, const StrayRollback& rollback);

// The outcome's result; only a mount of the requested plug-in at the requested slot in the expected
// front document is verified.
struct ConfirmInputs {
    const ChannelParams& params;
    std::int64_t track = 0;
    std::int64_t insert = 0;
    std::string pluginID;
    const nlohmann::json& targetIdentity;
    const AXLogicProElements::Runtime& runtime;
    FrontDocumentPathReader frontDocumentPath;
    StrayRollback rollback;
    std::optional<Binding> binding;
};
std::pair<std::string, bool> confirmVerifiedInsert(const InsertDriverOutcome& outcome, const nlohmann::json& evidence,
                                                   const ConfirmInputs& inputs);

// What the channel's "plugin.insert_verified" row acts through beyond the element runtime and the
// reveal hooks.
struct RowServices {
    FrontDocumentPathReader frontDocumentPath;
    std::function<bool(double x, double y)> click;
    std::function<bool()> mayContinueWriting;
    StrayRollback rollback;
};

// The row over its services and the record's reveal hooks (activation, the key post to Logic Pro's
// process, the track window raise).
AccessibilityChannel::Handler insertVerifiedRow(std::shared_ptr<const RowServices> services,
                                                std::shared_ptr<const AccessibilityChannel::MixerRevealHooks> hooks);
// The production services: the AppleScript front-document read, a click through the record's input
// poster, the request's write check, and the stray rollback through Logic Pro's own Undo.
std::shared_ptr<const RowServices> liveRowServices(const AccessibilityChannel::Runtime& record);

} // namespace VerifiedPluginInsert

} // namespace corvane
