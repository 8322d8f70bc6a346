/*
 * Reads an open accessibility menu into titled items, flat lists of leaf items and check marks,
 * the pieces readCheckedChoice combines into one answer. readTitledMenuItems reads a single level,
 * and collect calls it again for every submenu it enters. An empty optional means that a read
 * failed and an empty list means that nothing was found, so one unreadable child discards the
 * whole result instead of quietly shortening it.
 */
#include "Corvane/Accessibility/CheckedMenuChoice.hpp"

#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane::CheckedMenu {

namespace {

// Error code that readMark takes for an item without a mark; any other error there is a failure.
constexpr std::int32_t kNoValue = -25212;

// A missing title becomes an empty string, so the item stays in the list; a value that is not text
// fails the whole menu.
std::optional<std::string> titleOf(const AXElement& item, const AXHelpers::Runtime& ax) {
    auto title = AXHelpers::readAttributeResult(item, "AXTitle", ax);
    if (!title) return std::nullopt;
    if (!*title) return std::string();
    if (!(*title)->isString()) return std::nullopt;
    return (*title)->string();
}

// The item's one AXMenu child, none, or a failure (nothing) for unreadable children or two menus.
std::optional<std::optional<AXElement>> submenuOf(const AXElement& item, const AXHelpers::Runtime& ax) {
    auto children = AXHelpers::readChildrenResult(item, ax);
    if (!children) return std::nullopt;
    std::optional<AXElement> menu;
    for (const auto& child : *children) {
        auto role = AXHelpers::readStringAttribute(child, "AXRole", ax);
        if (!role) return std::nullopt;
        if (*role != "AXMenu") continue;
        if (menu) return std::nullopt;
        menu = child;
    }
    return menu;
}

// Items that open a submenu are never added themselves, only the leaves below them. Submenus
// deeper than `levels` are skipped without failing: with 3, a leaf two submenus down is reached at
// levels 1 and gets a path of three titles.
bool collect(const AXElement& menu, const AXHelpers::Runtime& ax, int levels, const std::vector<std::string>& prefix,
             std::vector<MenuItemPath>& out) {
    auto items = readTitledMenuItems(menu, ax);
    if (!items) return false;
    for (const auto& item : *items) {
        auto path = prefix;
        path.push_back(item.title);
        if (item.submenu) {
            if (levels > 1 && !collect(*item.submenu, ax, levels - 1, path, out)) return false;
            continue;
        }
        out.push_back({item.element, item.title, path});
    }
    return true;
}

} // namespace

std::optional<std::vector<TitledMenuItem>> readTitledMenuItems(const AXElement& menu, const AXHelpers::Runtime& ax) {
    auto children = AXHelpers::readChildrenResult(menu, ax);
    if (!children) return std::nullopt;
    std::vector<TitledMenuItem> items;
    for (const auto& child : *children) {
        auto role = AXHelpers::readStringAttribute(child, "AXRole", ax);
        if (!role) return std::nullopt;
        if (*role != "AXMenuItem") continue;
        auto title = titleOf(child, ax);
        auto submenu = submenuOf(child, ax);
        if (!title || !submenu) return std::nullopt;
        items.push_back({child, *title, *submenu});
    }
    return items;
}

std::optional<std::vector<MenuItemPath>> collectMenuItemPaths(const AXElement& menu, const AXHelpers::Runtime& ax,
                                                              int levels) {
    std::vector<MenuItemPath> out;
    if (!collect(menu, ax, levels, {}, out)) return std::nullopt;
    return out;
}

Mark readMark(const AXElement& item, const AXHelpers::Runtime& ax) {
    auto mark = AXHelpers::readAttributeResult(item, "AXMenuItemMarkChar", ax);
    if (!mark) return mark.error().raw == kNoValue ? Mark::unchecked : Mark::failed;
    if (!*mark || (*mark)->isNull()) return Mark::unchecked;
    if (!(*mark)->isString()) return Mark::failed;
    auto text = (*mark)->string().value_or("");
    if (text.empty()) return Mark::unchecked;
    // Another mark must not pass for unchecked, since the caller would then overlook a
    // contradiction.
    return text == "\u2713" ? Mark::checked : Mark::failed;
}

bool titleMatches(const std::string& title, const AXLocalePolicy::LabelSet& labels) {
    auto trimmed = TextRules::trim(title);
    for (const auto& form : labels.allLabels())
        if (TextRules::equalsIgnoringCase(trimmed, form)) return true;
    return false;
}

LabelMatch menuItemsMatchingLabelSet(const std::vector<TitledMenuItem>& items, const AXLocalePolicy::LabelSet& labels) {
    LabelMatch match;
    for (const auto& item : items) {
        // A matching title without a submenu is ignored, so a plain choice of the same name cannot
        // make the label ambiguous.
        if (!item.submenu || !titleMatches(item.title, labels)) continue;
        if (match.item) return {LabelMatch::Kind::ambiguous, std::nullopt};
        match = {LabelMatch::Kind::one, item};
    }
    return match;
}

} // namespace corvane::CheckedMenu
