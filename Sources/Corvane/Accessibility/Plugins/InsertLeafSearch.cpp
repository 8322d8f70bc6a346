/*
 * Searches an open plug-in menu for the entry whose label equals the query and picks it.
 * findExactLeafRecursively tries the current menu first, then goes down into the submenus,
 * collecting their labels as the path it returns. A match that opens a submenu is usable only if
 * that submenu lists nothing but channel formats, in which case one format leaf is picked in its
 * place. slotCommitGuard runs right before the pick, and the returned path says that a pick was
 * sent, not that the plug-in was inserted.
 */
#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

// The one menu item that is exactly the requested plug-in: matched by its whole label (never a
// similar name or a category), completed on a channel-format leaf when it opens a format submenu,
// and picked only after the slot guard has passed. Submenus are read as Logic Pro exposes them;
// nothing is opened to look inside.

namespace corvane::VerifiedPluginInsert {

namespace H = AXHelpers;

namespace {

bool hasRole(const AXElement& element, const char* role, const H::Runtime& ax) {
    return H::readStringAttribute(element, "AXRole", ax) == std::optional<std::string>(role);
}

std::optional<std::string> nonEmptyTrimmed(const AXElement& element, const char* attribute, const H::Runtime& ax) {
    auto text = H::readStringAttribute(element, attribute, ax);
    if (!text) return std::nullopt;
    auto trimmed = AXLocalePolicy::trimmed(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// Missing text matches no form, so an item without a title can still be recognised by its
// description.
bool equalsAnyForm(const std::optional<std::string>& text, const AXLocalePolicy::LabelSet& set) {
    if (!text) return false;
    for (const auto& form : set.allLabels())
        if (AXLocalePolicy::equalIgnoringCase(*text, form)) return true;
    return false;
}

void pickLeaf(const AXElement& leaf, const H::Runtime& ax) {
    // Its answer decides nothing: only the inventory read afterwards proves an insert.
    if (ax.performAction) (void)ax.performAction(leaf, "AXPick");
}

} // namespace

std::vector<AXElement> menuItemChildren(const AXElement& menu, const H::Runtime& ax) {
    std::vector<AXElement> items;
    if (!ax.children) return items;
    for (const auto& child : ax.children(menu))
        if (hasRole(child, "AXMenuItem", ax)) items.push_back(child);
    return items;
}

// The title wins and the description stands in when the title is missing or blank. An item with
// neither has no label and is passed over by the search.
std::optional<std::string> menuItemLabel(const AXElement& item, const H::Runtime& ax) {
    if (auto title = nonEmptyTrimmed(item, "AXTitle", ax)) return title;
    return nonEmptyTrimmed(item, "AXDescription", ax);
}

std::optional<AXElement> findExactMenuLeaf(const std::string& query, const AXElement& menu, const H::Runtime& ax) {
    for (const auto& item : menuItemChildren(menu, ax)) {
        auto label = menuItemLabel(item, ax);
        if (!label || !AXLocalePolicy::equalIgnoringCase(*label, query)) continue;
        // Drops an item only when it is known to be disabled. An unreadable state passes here, but
        // the recursive search asks for a definite yes before it picks.
        if (H::readBoolAttribute(item, "AXEnabled", ax) == std::optional<bool>(false)) continue;
        return item;
    }
    return std::nullopt;
}

std::optional<AXElement> firstSubmenu(const AXElement& item, const H::Runtime& ax) {
    if (!ax.children) return std::nullopt;
    for (const auto& child : ax.children(item))
        if (hasRole(child, "AXMenu", ax)) return child;
    return std::nullopt;
}

bool isPluginFormatMenuItem(const AXElement& item, const H::Runtime& ax) {
    const auto title = nonEmptyTrimmed(item, "AXTitle", ax);
    const auto description = nonEmptyTrimmed(item, "AXDescription", ax);
    for (const auto& set : AXLocalePolicy::pluginFormatMenuItems())
        if (equalsAnyForm(title, set) || equalsAnyForm(description, set)) return true;
    return false;
}

// Every item must be a format. A single other entry makes it an ordinary submenu, and an empty one
// does not qualify either.
bool isPluginFormatSubmenu(const AXElement& menu, const H::Runtime& ax) {
    auto items = menuItemChildren(menu, ax);
    if (items.empty()) return false;
    for (const auto& item : items)
        if (!isPluginFormatMenuItem(item, ax)) return false;
    return true;
}

// The outer loop runs over the formats and the inner one over the items, so the order of
// preference beats the order in the menu. If Mono is listed above Stereo, Stereo is still chosen.
std::optional<AXElement> choosePluginFormatLeaf(const AXElement& submenu, const H::Runtime& ax) {
    const auto items = menuItemChildren(submenu, ax);
    // Stereo first; Mono only when no Stereo leaf can be picked, and so on. A format item that opens
    // a submenu of its own is no leaf.
    for (const auto& set : AXLocalePolicy::pluginFormatMenuItems())
        for (const auto& item : items) {
            const bool candidate = equalsAnyForm(nonEmptyTrimmed(item, "AXTitle", ax), set) ||
                                   equalsAnyForm(nonEmptyTrimmed(item, "AXDescription", ax), set);
            if (candidate && !firstSubmenu(item, ax)) return item;
        }
    return std::nullopt;
}

// Returns the labels from the top menu down to the matched item, without the format leaf, or
// nothing if no pick was made. A budget of 0 still searches the given menu but none below it, so a
// budget of 2 covers three levels.
std::optional<std::vector<std::string>> findExactLeafRecursively(const std::string& query, const AXElement& menu,
                                                                 const std::vector<std::string>& path,
                                                                 int depthBudget, const SlotCommitContext& context) {
    if (depthBudget < 0) return std::nullopt;
    const auto& ax = context.runtime.ax;
    if (auto leaf = findExactMenuLeaf(query, menu, ax)) {
        auto label = menuItemLabel(*leaf, ax);
        if (label && H::readBoolAttribute(*leaf, "AXEnabled", ax) == std::optional<bool>(true)) {
            std::optional<AXElement> target;
            if (auto submenu = firstSubmenu(*leaf, ax)) {
                // If the submenu is not made of formats, target stays empty and this match is not
                // picked.
                if (isPluginFormatSubmenu(*submenu, ax)) target = choosePluginFormatLeaf(*submenu, ax);
            } else {
                target = *leaf;
            }
            // The guard comes last, after the target is settled, to keep the time between checking
            // the slot and picking as short as possible. It is not run at all without a target.
            if (target && slotCommitGuard(context)) {
                pickLeaf(*target, ax);
                auto picked = path;
                picked.push_back(*label);
                return picked;
            }
        }
    }
    for (const auto& item : menuItemChildren(menu, ax)) {
        auto text = menuItemLabel(item, ax);
        // Items carrying the query's own label were handled above, so their submenus are not
        // searched as if they were categories.
        if (!text || AXLocalePolicy::equalIgnoringCase(*text, query)) continue;
        if (H::readBoolAttribute(item, "AXEnabled", ax) == std::optional<bool>(false)) continue;
        auto submenu = firstSubmenu(item, ax);
        if (!submenu) continue;
        // Each branch extends its own copy, so labels from a submenu that led nowhere do not end
        // up in the path of the next.
        auto deeper = path;
        deeper.push_back(*text);
        if (auto found = findExactLeafRecursively(query, *submenu, deeper, depthBudget - 1, context)) return found;
    }
    return std::nullopt;
}

} // namespace corvane::VerifiedPluginInsert
