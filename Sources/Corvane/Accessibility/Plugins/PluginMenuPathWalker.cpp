/*
 * Finds the open plug-in library menu under a search root, follows category paths through its
 * submenus and presses the leaf at the end. walkPluginMenu locates the library menu once and hands
 * that same element to walkMenuPath for each path in turn, keeping each failed outcome until one
 * path presses its leaf. The three menu failure functions then turn the finished walk into a code,
 * a list of offered leaves and a sentence. Reads and presses go through the runtime's ax hooks.
 * Nothing here presses the slot, so its menu has to be open before the walk starts.
 */
#include "Corvane/Accessibility/Plugins/PluginMenuPathInsert.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Core/Verified/ExactValueEquality.hpp"

// The plug-in menu a pressed slot opens, walked by category: the library menu recognised by its
// categories, each path of the plug-in's recipe tried from that menu, a category submenu opened by
// one press when it is not there yet, and the channel-format leaf pressed at the end. The walk
// reports how far every path got; it closes nothing (the insert dismisses a menu left open).

namespace corvane::PluginMenuPathInsert {

namespace H = AXHelpers;
namespace E = AXLogicProElements;

namespace {

// The limit is inclusive: an element at depth 8 is still examined, while its children arrive at
// depth 9 and return at once.
constexpr int kMenuWalkLibraryDepth = 8;
// In seconds, as runtime.sleep takes it.
constexpr double kMenuWalkSubmenuPause = 0.2;

// A runtime without a children hook reads as an element with no children, so the searches built on
// this end in "not found" instead of calling an unset hook.
std::vector<AXElement> menuWalkChildren(const AXElement& element, const H::Runtime& ax) {
    return ax.children ? ax.children(element) : std::vector<AXElement>{};
}

std::optional<std::string> menuWalkRole(const AXElement& element, const H::Runtime& ax) {
    return H::readStringAttribute(element, "AXRole", ax);
}

// Looks at direct children alone and takes the first AXMenu among them. An empty result means the
// item has no submenu at this moment, which may change once it is pressed.
std::optional<AXElement> menuWalkSubmenu(const AXElement& item, const H::Runtime& ax) {
    for (const auto& child : menuWalkChildren(item, ax))
        if (menuWalkRole(child, ax) == std::optional<std::string>("AXMenu")) return child;
    return std::nullopt;
}

// Compares without regard to case or outer spaces, unlike menuTextsEqual. With `prefix` set, a
// title that merely starts with a form also matches: for a form "Audio Units", the title " audio
// units (2) " passes with the prefix and fails without it.
bool menuWalkTitleIsForm(const std::string& title, const AXLocalePolicy::LabelSet& labels, bool prefix) {
    const std::string trimmed = AXLocalePolicy::trimmed(title);
    if (trimmed.empty()) return false;
    const std::string folded = AXLocalePolicy::lowercased(trimmed);
    for (const auto& form : labels.allLabels()) {
        const std::string wanted = AXLocalePolicy::lowercased(form);
        if (folded == wanted || (prefix && folded.rfind(wanted, 0) == 0)) return true;
    }
    return false;
}

std::string menuWalkJoined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : separator) + part;
    return out;
}

} // namespace

bool menuTextsEqual(const std::string& a, const std::string& b) { return canonicallyEquivalent(a, b); }

// All three signs must be present together, so a menu that merely has a matching category is not
// taken for the library.
bool isPluginLibraryMenu(const std::vector<std::string>& titles) {
    auto offered = [&titles](const std::string& wanted) {
        for (const auto& title : titles)
            if (menuTextsEqual(title, wanted)) return true;
        return false;
    };
    // The probe categories come from the recipes instead of being spelled out here, so a changed
    // recipe changes what is recognised. Paths of one or two segments are passed over.
    bool probe = false;
    for (const char* plugin : {"Compressor", "Channel EQ"})
        if (auto recipe = AccessibilityChannel::pluginCategoryPath(plugin))
            for (const auto& path : recipe->menuPaths)
                if (path.size() > 2 && offered(path.front())) probe = true;
    bool audioUnits = false, utility = false;
    for (const auto& title : titles) {
        // Either the whole title is a known form, or it begins with a known prefix form.
        audioUnits = audioUnits || menuWalkTitleIsForm(title, AXLocalePolicy::audioUnitsMenuItem(), false) ||
                     menuWalkTitleIsForm(title, AXLocalePolicy::audioUnitsPrefixLabel(), true);
        utility = utility || menuWalkTitleIsForm(title, AXLocalePolicy::pluginUtilityCategoryLabel(), false);
    }
    return probe && audioUnits && utility;
}

// A menu is tested before its descendants, so the outermost match wins. Children are read once and
// serve both the title test and the descent.
std::optional<AXElement> findPluginLibraryMenu(const AXElement& element, const H::Runtime& ax, int depth) {
    if (depth > kMenuWalkLibraryDepth) return std::nullopt;
    const auto children = menuWalkChildren(element, ax);
    if (menuWalkRole(element, ax) == std::optional<std::string>("AXMenu")) {
        std::vector<std::string> titles;
        for (const auto& child : children)
            if (auto title = H::readStringAttribute(child, "AXTitle", ax)) titles.push_back(*title);
        // A menu that fails the test is not a dead end: its children are still searched below.
        if (isPluginLibraryMenu(titles)) return element;
    }
    for (const auto& child : children)
        if (auto found = findPluginLibraryMenu(child, ax, depth + 1)) return found;
    return std::nullopt;
}

// The first match in child order wins when titles repeat. Children of another role, or without a
// readable title, are passed over.
std::optional<AXElement> findMenuItemTitled(const std::string& title, const AXElement& menu, const H::Runtime& ax) {
    for (const auto& child : menuWalkChildren(menu, ax)) {
        if (menuWalkRole(child, ax) != std::optional<std::string>("AXMenuItem")) continue;
        auto text = H::readStringAttribute(child, "AXTitle", ax);
        if (text && menuTextsEqual(*text, title)) return child;
    }
    return std::nullopt;
}

// Returns the menu's own spelling of the title, not the caller's, so the later lookup uses text
// that was really offered.
std::optional<std::string> chooseMenuLeaf(const std::string& defaultLeaf, const std::vector<std::string>& offered,
                                          const std::optional<std::string>& configuration) {
    auto find = [&offered](const std::string& wanted) -> std::optional<std::string> {
        for (const auto& title : offered)
            if (menuTextsEqual(title, wanted)) return title;
        return std::nullopt;
    };
    // A requested configuration has no fallback: "Mono" asked of a menu offering just "Stereo"
    // yields nothing, although "Stereo" would be chosen had no configuration been named.
    if (configuration && !configuration->empty()) return find(*configuration);
    if (auto leaf = find(defaultLeaf)) return leaf;
    // Two or more titles without the default among them are ambiguous, so nothing is chosen.
    if (offered.size() == 1) return offered.front();
    return std::nullopt;
}

MenuPathOutcome walkMenuPath(const std::vector<std::string>& path, const AXElement& libraryMenu,
                             const std::optional<std::string>& configuration, const E::Runtime& runtime) {
    using Kind = MenuPathOutcome::Kind;
    const auto& ax = runtime.ax;
    // Also protects path.back() below, which is undefined on an empty vector.
    if (path.empty()) return {Kind::segmentMissing, "", {}};
    AXElement menu = libraryMenu;
    // Every segment except the last opens a submenu. For {"Dynamics", "Compressor", "Stereo"} the
    // loop handles the first two and leaves "Stereo" for the leaf choice; a path of one segment
    // skips the loop and seeks its leaf in the library menu itself.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const std::string& segment = path[i];
        auto item = findMenuItemTitled(segment, menu, ax);
        if (!item) return {Kind::segmentMissing, segment, {}};
        // A submenu already present is entered without a press.
        auto submenu = menuWalkSubmenu(*item, ax);
        if (!submenu) {
            // One press and one look after a pause; a submenu later than that is not waited for.
            if (ax.performAction) (void)ax.performAction(*item, "AXPress");
            if (runtime.sleep) runtime.sleep(kMenuWalkSubmenuPause);
            // The press result is not consulted; this second look alone decides whether the
            // submenu opened.
            submenu = menuWalkSubmenu(*item, ax);
            if (!submenu) return {Kind::submenuNeverAppeared, segment, {}};
        }
        menu = *submenu;
    }
    // All titles are gathered before choosing, because the single-title rule needs the full count
    // and a failure reports the list.
    std::vector<std::string> offered;
    for (const auto& child : menuWalkChildren(menu, ax)) {
        if (menuWalkRole(child, ax) != std::optional<std::string>("AXMenuItem")) continue;
        if (auto title = H::readStringAttribute(child, "AXTitle", ax)) offered.push_back(*title);
    }
    const std::string& wanted = path.back();
    // The choice is a title, so its element is looked up again. If it has gone in the meantime,
    // the path ends as leafMissing.
    if (auto leaf = chooseMenuLeaf(wanted, offered, configuration))
        if (auto item = findMenuItemTitled(*leaf, menu, ax)) {
            // A missing press hook counts as a refused press.
            const bool accepted = ax.performAction && ax.performAction(*item, "AXPress");
            return {accepted ? Kind::pressed : Kind::pressRefused, *leaf, {}};
        }
    return {Kind::leafMissing, wanted, offered};
}

PluginMenuWalk walkPluginMenu(const std::vector<std::vector<std::string>>& paths, const AXElement& root,
                              const std::optional<std::string>& configuration, const E::Runtime& runtime) {
    auto library = findPluginLibraryMenu(root, runtime.ax, 0);
    if (!library) return {PluginMenuWalk::Kind::rootMenuNotFound, {}};
    PluginMenuWalk walk{PluginMenuWalk::Kind::allPathsFailed, {}};
    for (const auto& path : paths) {
        auto outcome = walkMenuPath(path, *library, configuration, runtime);
        // Success drops the earlier failures, so a leafPressed walk carries exactly one outcome.
        // Any other result, a refused press included, moves on to the next path.
        if (outcome.kind == MenuPathOutcome::Kind::pressed) return {PluginMenuWalk::Kind::leafPressed, {outcome}};
        walk.outcomes.push_back(std::move(outcome));
    }
    return walk;
}

std::string menuFailureCode(const PluginMenuWalk& walk) {
    using Kind = MenuPathOutcome::Kind;
    if (walk.kind == PluginMenuWalk::Kind::leafPressed) return "none";
    if (walk.kind == PluginMenuWalk::Kind::rootMenuNotFound) return "root_menu_not_found";
    auto any = [&walk](Kind kind) {
        for (const auto& outcome : walk.outcomes)
            if (outcome.kind == kind) return true;
        return false;
    };
    // The order of these tests sets which failure is reported when paths failed differently: one
    // segmentMissing and one leafMissing give "leaf_not_offered_by_this_strip", whichever came
    // first.
    if (any(Kind::leafMissing)) return "leaf_not_offered_by_this_strip";
    if (any(Kind::pressRefused)) return "leaf_press_refused";
    if (any(Kind::submenuNeverAppeared)) return "submenu_never_appeared";
    // Also the answer when there were no paths, since the outcome list is then empty.
    return "no_path_segment_matched";
}

std::vector<std::string> menuLeafOffered(const PluginMenuWalk& walk) {
    if (walk.kind != PluginMenuWalk::Kind::allPathsFailed) return {};
    // A leafMissing with no titles is skipped, so a later path that did see some can still supply
    // the list.
    for (const auto& outcome : walk.outcomes)
        if (outcome.kind == MenuPathOutcome::Kind::leafMissing && !outcome.offered.empty()) return outcome.offered;
    return {};
}

std::string menuFailureMessage(const PluginMenuWalk& walk, const std::string& pluginName,
                               const std::vector<std::vector<std::string>>& paths) {
    switch (walk.kind) {
    case PluginMenuWalk::Kind::leafPressed:
        return "";
    case PluginMenuWalk::Kind::rootMenuNotFound:
        return "the plug-in menu never opened: the slot was pressed and no menu carrying the audio plug-in library "
               "was found";
    case PluginMenuWalk::Kind::allPathsFailed:
        break;
    }
    if (auto offered = menuLeafOffered(walk); !offered.empty())
        return pluginName + " was found, but this strip offers " + menuWalkJoined(offered, ", ") +
               " for it \u2014 the last segment of a menu path is the CHANNEL CONFIGURATION, which belongs to the "
               "strip and not to the request. Name one with 'configuration' to choose; this operation will not pick "
               "a channel layout on your behalf";
    std::vector<std::string> tried;
    for (const auto& path : paths) tried.push_back(menuWalkJoined(path, " > "));
    return "no configured menu path matched: none of " + menuWalkJoined(tried, " | ") + " walked this menu";
}

} // namespace corvane::PluginMenuPathInsert
