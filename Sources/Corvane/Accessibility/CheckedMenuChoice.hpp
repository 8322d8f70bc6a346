#pragma once

// Reading the one assignment an open routing pop-up menu shows as checked ("✓"), generic over the
// choice type: the top level must check exactly one choice and its submenus must agree with it. Any
// unreadable, foreign or contradicting mark answers nothing; nothing is pressed.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AXLocalePolicy.hpp"

namespace corvane::CheckedMenu {

struct TitledMenuItem {
    AXElement element;
    std::string title;
    std::optional<AXElement> submenu;
};
/// The menu's AXMenuItem children with their titles and submenus; nothing when any read fails.
std::optional<std::vector<TitledMenuItem>> readTitledMenuItems(const AXElement& menu, const AXHelpers::Runtime& ax);

struct MenuItemPath {
    AXElement element;
    std::string title;
    std::vector<std::string> titlePath;
};
/// The items of a submenu and of its submenus, down to `levels` levels; nothing when any read fails.
std::optional<std::vector<MenuItemPath>> collectMenuItemPaths(const AXElement& menu, const AXHelpers::Runtime& ax,
                                                              int levels = 3);

enum class Mark { checked, unchecked, failed };
/// "✓" checked; empty, absent or no value unchecked; any other text, type or error failed.
Mark readMark(const AXElement& item, const AXHelpers::Runtime& ax);

/// Trimmed, case-insensitive equality with one of the set's forms.
bool titleMatches(const std::string& title, const AXLocalePolicy::LabelSet& labels);

struct LabelMatch {
    enum class Kind { none, one, ambiguous };
    Kind kind = Kind::none;
    std::optional<TitledMenuItem> item;
};
/// The one top-level item with a submenu whose title matches the set.
LabelMatch menuItemsMatchingLabelSet(const std::vector<TitledMenuItem>& items, const AXLocalePolicy::LabelSet& labels);

template <class Choice> struct Reader {
    bool input = false;
    /// The choice with no submenu counterpart (no input, no output).
    Choice expected;
    std::function<std::optional<Choice>(const std::string& title)> parse;
    std::function<bool(const Choice&)> isBus;
    /// Output menus: the bus number a bus slot title names (with its arrow), if any.
    std::function<std::optional<int>(const std::string& title)> busSlotNumber;
    /// Output menus: receives the Bus submenu's bus numbers, ascending, when they form a clean census.
    std::function<void(const std::vector<int>&)> busCensus;
    const AXLocalePolicy::LabelSet* outputLabels = nullptr;
    const AXLocalePolicy::LabelSet* busLabels = nullptr;
    const AXLocalePolicy::LabelSet* inputLabels = nullptr;
};

template <class Choice>
std::optional<Choice> readCheckedChoice(const AXElement& menu, const AXHelpers::Runtime& ax, const Reader<Choice>& r) {
    auto items = readTitledMenuItems(menu, ax);
    if (!items) return std::nullopt;
    // Top level.
    std::vector<Choice> checked;
    for (const auto& item : *items) {
        if (item.submenu) continue;
        if (auto choice = r.parse(item.title)) {
            auto mark = readMark(item.element, ax);
            if (mark == Mark::failed) return std::nullopt;
            if (mark == Mark::checked) checked.push_back(*choice);
            continue;
        }
        if (!r.input && !(r.busSlotNumber && r.busSlotNumber(item.title))) continue;
        if (readMark(item.element, ax) != Mark::unchecked) return std::nullopt;
    }
    if (checked.size() != 1) return std::nullopt;
    const Choice top = checked.front();
    // The submenus to inspect.
    std::vector<TitledMenuItem> submenus;
    if (!r.input) {
        for (const auto* labels : {r.outputLabels, r.busLabels}) {
            if (!labels) continue;
            auto match = menuItemsMatchingLabelSet(*items, *labels);
            if (match.kind == LabelMatch::Kind::ambiguous) return std::nullopt;
            if (match.item) submenus.push_back(*match.item);
        }
    } else {
        if (!r.busLabels || menuItemsMatchingLabelSet(*items, *r.busLabels).kind != LabelMatch::Kind::one)
            return std::nullopt;
        if (!(top == r.expected) && !r.isBus(top) &&
            (!r.inputLabels || menuItemsMatchingLabelSet(*items, *r.inputLabels).kind != LabelMatch::Kind::one))
            return std::nullopt;
        for (const auto& item : *items)
            if (item.submenu) submenus.push_back(item);
    }
    std::vector<Choice> recorded;
    std::optional<std::vector<int>> census;
    for (const auto& submenu : submenus) {
        auto paths = collectMenuItemPaths(*submenu.submenu, ax);
        if (!paths) return std::nullopt;
        const bool busMenu = r.busLabels && titleMatches(submenu.title, *r.busLabels);
        if (!r.input && busMenu && r.busCensus && r.busSlotNumber) {
            std::vector<int> numbers;
            bool clean = true;
            for (const auto& p : *paths) {
                auto n = r.busSlotNumber(p.title);
                if (!n || *n < 1 || *n > 256 || std::find(numbers.begin(), numbers.end(), *n) != numbers.end()) {
                    clean = false;
                    break;
                }
                numbers.push_back(*n);
            }
            if (clean) {
                std::sort(numbers.begin(), numbers.end());
                census = numbers;
            }
        }
        for (const auto& p : *paths) {
            auto mark = readMark(p.element, ax);
            if (mark == Mark::failed) return std::nullopt;
            if (mark == Mark::unchecked) continue;
            auto choice = r.parse(p.title);
            if (!choice) return std::nullopt;
            if (busMenu) {
                if (!r.isBus(*choice)) return std::nullopt;
            } else {
                if (r.isBus(*choice)) return std::nullopt;
                if (r.input && !(r.inputLabels && titleMatches(submenu.title, *r.inputLabels))) return std::nullopt;
            }
            recorded.push_back(*choice);
        }
    }
    if (top == r.expected) {
        if (!recorded.empty()) return std::nullopt;
    } else if (recorded.size() != 1 || !(recorded.front() == top)) {
        return std::nullopt;
    }
    if (census && r.busCensus) r.busCensus(*census);
    return top;
}

} // namespace corvane::CheckedMenu
