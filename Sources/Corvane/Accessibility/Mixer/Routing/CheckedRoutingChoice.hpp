#pragma once

// Reading the one assignment an open routing pop-up menu shows as checked ("✓"), generic over the
// choice type, on the routing menu model: the top level must check exactly one choice and its
// submenus must agree with it. Any unreadable, foreign or contradicting mark, and any submenu
// nested deeper than the model reads, answers nothing; nothing is pressed.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingMenuModel.hpp"

namespace corvane::CheckedRoutingChoice {

template <class Choice> struct Reader {
    // On for input menus: every submenu is walked, a checked top-level title that does not parse
    // proves nothing, and a non-bus choice needs the Input submenu.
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
    using AC = AccessibilityChannel;
    using Lookup = AC::SubmenuLookup::Kind;
    auto items = AC::readTitledMenuItems(menu, ax);
    if (!items) return std::nullopt;
    // Top level.
    std::vector<Choice> checked;
    for (const auto& item : *items) {
        if (item.submenu) continue;
        if (auto choice = r.parse(item.title)) {
            auto mark = AC::readMenuItemMarkState(item.element, ax);
            if (mark == AC::MenuMarkState::unreadable) return std::nullopt;
            if (mark == AC::MenuMarkState::checked) checked.push_back(*choice);
            continue;
        }
        if (!r.input && !(r.busSlotNumber && r.busSlotNumber(item.title))) continue;
        if (AC::readMenuItemMarkState(item.element, ax) != AC::MenuMarkState::unchecked) return std::nullopt;
    }
    if (checked.size() != 1) return std::nullopt;
    const Choice top = checked.front();
    // The submenus to inspect.
    std::vector<AC::TitledMenuItem> submenus;
    if (!r.input) {
        for (const auto* labels : {r.outputLabels, r.busLabels}) {
            if (!labels) continue;
            auto match = AC::menuItemsMatchingLabelSet(*labels, *items);
            if (match.kind == Lookup::repeated) return std::nullopt;
            if (match.kind != Lookup::found) continue;
            for (const auto& item : *items)
                if (item.submenu && item.submenu == match.submenu) submenus.push_back(item);
        }
    } else {
        if (!r.busLabels || AC::menuItemsMatchingLabelSet(*r.busLabels, *items).kind != Lookup::found)
            return std::nullopt;
        if (!(top == r.expected) && !r.isBus(top) &&
            (!r.inputLabels || AC::menuItemsMatchingLabelSet(*r.inputLabels, *items).kind != Lookup::found))
            return std::nullopt;
        for (const auto& item : *items)
            if (item.submenu) submenus.push_back(item);
    }
    std::vector<Choice> recorded;
    std::optional<std::vector<int>> census;
    for (const auto& submenu : submenus) {
        auto paths = AC::collectMenuItemPaths(*submenu.submenu, {submenu.title}, 0, ax);
        if (!paths) return std::nullopt;
        const bool busMenu = r.busLabels && AC::menuTitleMatches(submenu.title, *r.busLabels);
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
            auto mark = AC::readMenuItemMarkState(p.element, ax);
            if (mark == AC::MenuMarkState::unreadable) return std::nullopt;
            if (mark == AC::MenuMarkState::unchecked) continue;
            auto choice = r.parse(p.title);
            if (!choice) return std::nullopt;
            if (busMenu) {
                if (!r.isBus(*choice)) return std::nullopt;
            } else {
                if (r.isBus(*choice)) return std::nullopt;
                if (r.input && !(r.inputLabels && AC::menuTitleMatches(submenu.title, *r.inputLabels)))
                    return std::nullopt;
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

} // namespace corvane::CheckedRoutingChoice
