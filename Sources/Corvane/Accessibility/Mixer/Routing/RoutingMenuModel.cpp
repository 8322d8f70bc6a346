/*
 * Reads a pop-up menu one level at a time, picks a submenu by its label and lists the leaves below
 * a menu. readTitledMenuItems is the base: the leaf walk calls it again for each submenu, and
 * menuItemsMatchingLabelSet works on its result without reading anything more. A failed read or an
 * unexpected shape empties the whole result, so a caller does not get a partial list, whereas a
 * menu without children is simply an empty level.
 */
#include "Corvane/Accessibility/Mixer/Routing/RoutingMenuModel.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane {

namespace {

using AC = AccessibilityChannel;

// -25205 and -25212: the attribute simply is not there.
bool routingMenuAbsent(const AXHelpers::AXStatusError& error) {
    // The source is checked first because the same number from another source would not mean that
    // the attribute is absent.
    return error.source == AXHelpers::AXStatusError::Source::axStatus &&
           (error.raw == AXHelpers::kNoValue || error.raw == AXHelpers::kAttributeUnsupported);
}

// A menu's or an entry's children: absent children are none, any other failure is unreadable.
std::optional<std::vector<AXElement>> routingMenuChildren(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto children = AXHelpers::readChildrenResult(element, ax);
    if (children) return *children;
    if (routingMenuAbsent(children.error())) return std::vector<AXElement>{};
    return std::nullopt;
}

// The role as a text; nothing for a failed read or a value that is not text.
std::optional<std::string> routingMenuRole(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto role = AXHelpers::readStringAttributeResult(element, "AXRole", ax);
    if (!role || !*role) return std::nullopt;
    return **role;
}

bool collectRoutingLeaves(const AXElement& menu, const std::vector<std::string>& path, int depth,
                          const AXHelpers::Runtime& ax, std::vector<AC::MenuLeafPath>& out) {
    // The limit bounds the recursion and fails the walk instead of cutting it short. Started at
    // depth 1, it reads levels 1, 2 and 3; a submenu found on level 3 is entered as depth 4 and
    // refuses everything.
    if (depth > kRoutingMenuDeepestLevel) return false;
    auto items = AC::readTitledMenuItems(menu, ax);
    if (!items) return false;
    for (const auto& item : *items) {
        // Each entry extends its own copy, so siblings do not see each other's titles: under
        // {"Bus"}, an entry "Bus 3" gets {"Bus", "Bus 3"}.
        auto below = path;
        below.push_back(item.title);
        if (item.submenu) {
            if (!collectRoutingLeaves(*item.submenu, below, depth + 1, ax, out)) return false;
            // An entry that opens a submenu is not a leaf itself, even when that submenu turns out
            // to be empty.
            continue;
        }
        out.push_back({item.element, item.title, std::move(below)});
    }
    return true;
}

} // namespace

std::optional<std::vector<AXElement>> AccessibilityChannel::readMenuItemChildren(const AXElement& item,
                                                                                 const AXHelpers::Runtime& ax) {
    return routingMenuChildren(item, ax);
}

std::optional<bool> AccessibilityChannel::isTextFieldMenuItem(const AXElement& item, const AXHelpers::Runtime& ax) {
    auto children = routingMenuChildren(item, ax);
    if (!children) return std::nullopt;
    bool textField = false;
    for (const auto& child : *children) {
        auto role = routingMenuRole(child, ax);
        if (!role) return std::nullopt;
        // A submenu settles the answer at once, even after a text field was seen. An entry with no
        // children gives false, not unknown.
        if (*role == "AXMenu") return false;
        if (*role == "AXTextField") textField = true;
    }
    return textField;
}

std::optional<std::vector<AccessibilityChannel::TitledMenuItem>>
AccessibilityChannel::readTitledMenuItems(const AXElement& menu, const AXHelpers::Runtime& ax) {
    auto children = routingMenuChildren(menu, ax);
    if (!children) return std::nullopt;
    std::vector<TitledMenuItem> items;
    for (const auto& child : *children) {
        auto role = routingMenuRole(child, ax);
        // An unreadable role could hide a real entry, so it fails the level; a role that is read
        // and is not a menu item is just skipped.
        if (!role) return std::nullopt;
        if (*role != "AXMenuItem") continue;
        auto title = AXHelpers::readStringAttributeResult(child, "AXTitle", ax);
        // Only an absent title goes on to the search field test; any other read error refuses the
        // level.
        if (!title && !routingMenuAbsent(title.error())) return std::nullopt;
        if (!title || !*title) {
            // Only the search field's entry goes untitled; anything else is a shape we do not know.
            if (isTextFieldMenuItem(child, ax) != std::optional<bool>(true)) return std::nullopt;
            continue;
        }
        if (TextRules::trim(**title).empty()) continue; // separators and spacers
        auto below = readMenuItemChildren(child, ax);
        if (!below) return std::nullopt;
        std::optional<AXElement> submenu;
        for (const auto& grandchild : *below) {
            auto childRole = routingMenuRole(grandchild, ax);
            if (!childRole) return std::nullopt;
            if (*childRole != "AXMenu") continue;
            // Two menus under one entry leave no way to tell which one it opens.
            if (submenu) return std::nullopt;
            submenu = grandchild;
        }
        items.push_back({child, **title, submenu});
    }
    return items;
}

bool AccessibilityChannel::menuTitleMatches(const std::string& title, const AXLocalePolicy::LabelSet& labels) {
    // Both the trim and the case-blind comparison apply here, so " bus " matches a label "Bus".
    const std::string trimmed = TextRules::trim(title);
    if (trimmed.empty()) return false;
    for (const auto& form : labels.allLabels())
        if (TextRules::equalsIgnoringCase(trimmed, form)) return true;
    return false;
}

AccessibilityChannel::SubmenuLookup
AccessibilityChannel::menuItemsMatchingLabelSet(const AXLocalePolicy::LabelSet& labels,
                                                const std::vector<TitledMenuItem>& items) {
    std::vector<const TitledMenuItem*> counted;
    // Entries without a submenu are not counted, so a plain leaf with the same title does not turn
    // a single match into a repeated one. The pointers stay valid because `items` is not changed
    // here.
    for (const auto& item : items)
        if (item.submenu && menuTitleMatches(item.title, labels)) counted.push_back(&item);
    if (counted.empty()) return {SubmenuLookup::Kind::missing, labels.canonical, std::nullopt, 0};
    if (counted.size() > 1)
        return {SubmenuLookup::Kind::repeated, labels.canonical, std::nullopt, static_cast<int>(counted.size())};
    return {SubmenuLookup::Kind::found, counted.front()->title, counted.front()->submenu, 1};
}

std::optional<std::vector<AccessibilityChannel::MenuLeafPath>>
AccessibilityChannel::collectMenuItemPaths(const AXElement& menu, const std::vector<std::string>& path, int depth,
                                           const AXHelpers::Runtime& ax) {
    std::vector<MenuLeafPath> out;
    // Leaves gathered before a failure are dropped with `out`. The starting title is not added
    // here, so `path` must already contain it.
    if (!collectRoutingLeaves(menu, path, depth, ax, out)) return std::nullopt;
    return out;
}

} // namespace corvane
