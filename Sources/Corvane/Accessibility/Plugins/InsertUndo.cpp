#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Accessibility/Plugins/PluginInventory.hpp"
#include "Corvane/Core/Log.hpp"

// Logic Pro's own Undo, pressed only when the Edit menu's Undo item names the plug-in insert this
// server made ("Insert Plug-in in Channel Strip" in any of its forms). Anything else on top of the
// undo history is the user's and is left alone; a menu this opened and did not close with the press
// is closed with Escape sent to Logic Pro's process, never to whatever application is in front.

namespace corvane::VerifiedPluginInsert {

namespace E = AXLogicProElements;
namespace H = AXHelpers;

namespace {

void insertUndoPause(const E::Runtime& runtime, double seconds) {
    if (runtime.sleep) runtime.sleep(seconds);
}

constexpr std::uint16_t kInsertUndoEscapeKey = 53;

// Escape to Logic Pro's process only: never to whatever application is in front.
void insertUndoEscape(const E::Runtime& runtime, const AccessibilityChannel::MixerRevealHooks& hooks,
                      std::int32_t pid) {
    if (hooks.postKeyEvent)
        (void)hooks.postKeyEvent(kInsertUndoEscapeKey, 0, pid);
    else if (runtime.postPopupMenuEscape)
        runtime.postPopupMenuEscape();
}

bool insertUndoTitleNamesOurInsert(const std::string& title) {
    const std::string folded = AXLocalePolicy::lowercased(title);
    for (const auto& form : AXLocalePolicy::insertPluginUndoActionName().allLabels()) {
        const std::string wanted = AXLocalePolicy::lowercased(form);
        if (!wanted.empty() && folded.find(wanted) != std::string::npos) return true;
    }
    return false;
}

} // namespace

std::string editUndoAttemptText(EditUndoOutcome outcome) {
    switch (outcome) {
    case EditUndoOutcome::pressed:
        return "ok";
    case EditUndoOutcome::disabled:
        return "disabled";
    case EditUndoOutcome::notOurs:
        return "not_ours";
    case EditUndoOutcome::missing:
        break;
    }
    return "missing";
}

EditUndoOutcome undoOwnInsertViaEditMenu(const E::Runtime& runtime,
                                         const AccessibilityChannel::MixerRevealHooks& hooks) {
    const auto& ax = runtime.ax;
    if (hooks.activateLogic) (void)hooks.activateLogic();

    // Open Edit. Nothing is open yet when any of this fails, so nothing needs closing.
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return EditUndoOutcome::missing;
    auto bar = H::readElementAttribute(ax.axApp(*pid), "AXMenuBar", ax);
    if (!bar) return EditUndoOutcome::missing;
    const auto& path = AXLocalePolicy::editUndoMenuPath();
    auto edit = AXLocalePolicy::findChildTitled(*bar, path.bar, ax);
    if (!edit) return EditUndoOutcome::missing;
    if (!ax.performAction || !ax.performAction(*edit, "AXPress")) return EditUndoOutcome::missing;
    insertUndoPause(runtime, 0.12);

    // The Undo item by its title template ("Undo %@"), the title first, the description second.
    std::optional<AXElement> undo;
    for (const auto& item : LookupSupport::descendantsByRole(*edit, std::string("AXMenuItem"), 5, ax)) {
        if (path.item.matches(H::readStringAttribute(item, "AXTitle", ax), path.itemMode) ||
            path.item.matches(H::readStringAttribute(item, "AXDescription", ax), path.itemMode)) {
            undo = item;
            break;
        }
    }
    if (!undo) {
        insertUndoEscape(runtime, hooks, *pid);
        return EditUndoOutcome::missing;
    }

    const std::string title = H::readStringAttribute(*undo, "AXTitle", ax).value_or("");
    if (!insertUndoTitleNamesOurInsert(title)) {
        Log::warn("rollback refused: Edit menu offers " + (title.empty() ? std::string("an unreadable entry") : "'" + title + "'") +
                      ", not our plug-in insert",
                  "ax");
        insertUndoEscape(runtime, hooks, *pid);
        return EditUndoOutcome::notOurs;
    }
    if (H::readBoolAttribute(*undo, "AXEnabled", ax) == std::optional<bool>(false)) {
        insertUndoEscape(runtime, hooks, *pid);
        return EditUndoOutcome::disabled;
    }
    if (ax.performAction && ax.performAction(*undo, "AXPress")) return EditUndoOutcome::pressed;
    insertUndoEscape(runtime, hooks, *pid);
    return EditUndoOutcome::missing;
}

} // namespace corvane::VerifiedPluginInsert
