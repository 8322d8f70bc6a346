#pragma once

// The older insert of one stock plug-in (Gain, Compressor, Channel EQ) into one empty slot of one
// visible Mixer strip: the slot pressed, its plug-in menu walked by category to the channel-format
// leaf, and the slot read back. A plug-in other than the requested one is taken out only through
// Logic Pro's own Undo, proven to name the insert, and only counts as removed once the slot reads
// empty again.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Channels/Channel.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace PluginMenuPathInsert {

// What happened on one menu path.
struct MenuPathOutcome {
    enum class Kind {
        pressed,              // text: the leaf pressed
        segmentMissing,       // text: the segment (empty for an empty path)
        submenuNeverAppeared, // text: the segment pressed
        leafMissing,          // text: the path's default leaf; offered: the last menu's item titles
        pressRefused,         // text: the leaf whose press was refused
    };
    Kind kind = Kind::segmentMissing;
    std::string text;
    std::vector<std::string> offered;
    bool operator==(const MenuPathOutcome&) const = default;
};

// The whole walk: a path pressed its leaf (its outcome), every path failed (their outcomes in path
// order), or no plug-in library menu was found.
struct PluginMenuWalk {
    enum class Kind { leafPressed, allPathsFailed, rootMenuNotFound };
    Kind kind = Kind::rootMenuNotFound;
    std::vector<MenuPathOutcome> outcomes;
    bool operator==(const PluginMenuWalk&) const = default;
};

// Texts equal under Unicode canonical equivalence (case, spaces and punctuation count).
bool menuTextsEqual(const std::string& a, const std::string& b);
// A menu offering a probe category ("Dynamics" or "EQ"), an Audio Units item and a Utility item.
bool isPluginLibraryMenu(const std::vector<std::string>& titles);
// Depth first from `element` at `depth`; nothing below depth 8 is examined.
std::optional<AXElement> findPluginLibraryMenu(const AXElement& element, const AXHelpers::Runtime& ax, int depth = 0);
std::optional<AXElement> findMenuItemTitled(const std::string& title, const AXElement& menu, const AXHelpers::Runtime& ax);
// A non-empty configuration only when offered exactly; otherwise the default leaf when offered, else
// the only offered title.
std::optional<std::string> chooseMenuLeaf(const std::string& defaultLeaf, const std::vector<std::string>& offered,
                                          const std::optional<std::string>& configuration);
// One path from the library menu; a submenu not yet there is opened by one press and a 200 ms pause.
MenuPathOutcome walkMenuPath(const std::vector<std::string>& path, const AXElement& libraryMenu,
                             const std::optional<std::string>& configuration, const AXLogicProElements::Runtime& runtime);
// Every path in order from the same library menu, found once under `root`, until one presses its leaf.
PluginMenuWalk walkPluginMenu(const std::vector<std::vector<std::string>>& paths, const AXElement& root,
                              const std::optional<std::string>& configuration, const AXLogicProElements::Runtime& runtime);

std::string menuFailureCode(const PluginMenuWalk& walk);
std::vector<std::string> menuLeafOffered(const PluginMenuWalk& walk);
std::string menuFailureMessage(const PluginMenuWalk& walk, const std::string& pluginName,
                               const std::vector<std::vector<std::string>>& paths);

// The name an occupied, readable slot shows, polled every 100 ms until `timeoutMs` passes.
std::optional<std::string> readSlotPluginName(std::int64_t track, std::int64_t slot,
                                              const AXLogicProElements::Runtime& runtime, int timeoutMs);
// Whether the slot reads empty within `timeoutMs`, polled every 100 ms.
bool awaitSlotEmpty(std::int64_t track, std::int64_t slot, const AXLogicProElements::Runtime& runtime, int timeoutMs);

// The walk the handler runs: (menu paths, search root, configuration, runtime).
using MenuWalker = std::function<PluginMenuWalk(const std::vector<std::vector<std::string>>&, const AXElement&,
                                                const std::optional<std::string>&, const AXLogicProElements::Runtime&)>;
// The undo of a plug-in seen in the slot: "ok" only when Logic Pro's Undo item named the insert and
// was pressed; otherwise "disabled", "missing" or "not_ours".
using OwnInsertUndo = std::function<std::string(const AXLogicProElements::Runtime&)>;

// "plugin.insert": the result text and whether it is an error.
std::pair<std::string, bool> insertPlugin(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                          const MenuWalker& walk, const OwnInsertUndo& undo, int readbackTimeoutMs);

// The channel's row: the walker, the proven Edit > Undo over the record's hooks, 2000 ms read-backs
// (the row's constant when given).
AccessibilityChannel::Handler insertPluginRow(std::shared_ptr<const AccessibilityChannel::MixerRevealHooks> hooks);

} // namespace PluginMenuPathInsert
} // namespace corvane
