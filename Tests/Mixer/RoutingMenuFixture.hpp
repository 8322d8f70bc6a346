#pragma once

// Small routing pop-ups built by hand: entries with a title (or none), a mark value (or none), an
// enabled flag and a submenu, so each case shows the one shape it is about.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Mixer/MixerFixture.hpp"

namespace corvane::mixertest {

inline const std::string kCheck = "\u2713";

struct MenuEntry {
    std::optional<std::string> title;
    std::optional<AXValue> mark = AXValue(std::string());
    std::vector<MenuEntry> submenu = {};
    std::optional<bool> enabled = std::nullopt;
    std::string role = "AXMenuItem";
    bool searchField = false; // an untitled entry wrapping a search text field
};

inline MenuEntry leaf(const std::string& title, const std::string& mark = "") { return {title, AXValue(mark)}; }
inline MenuEntry checked(const std::string& title) { return leaf(title, kCheck); }
inline MenuEntry sub(const std::string& title, std::vector<MenuEntry> items) {
    return {title, AXValue(std::string()), std::move(items)};
}

struct RoutingMenuFixture : TreeFixture {
    // The elements by title as written, the last one built winning.
    std::map<std::string, AXElement> entries;

    AXElement menu(const std::vector<MenuEntry>& items) {
        std::vector<AXElement> children;
        for (const auto& i : items) {
            std::map<std::string, AXValue> attributes;
            if (i.title) attributes["AXTitle"] = AXValue(*i.title);
            if (i.mark) attributes["AXMenuItemMarkChar"] = *i.mark;
            if (i.enabled) attributes["AXEnabled"] = AXValue(*i.enabled);
            std::vector<AXElement> below;
            if (!i.submenu.empty()) below.push_back(menu(i.submenu));
            if (i.searchField) below.push_back(node("AXTextField"));
            AXElement e = node(i.role, attributes, below);
            if (i.title) entries[*i.title] = e;
            children.push_back(e);
        }
        return node("AXMenu", {}, children);
    }
    AXElement at(const std::string& title) {
        EXPECT_TRUE(entries.contains(title)) << "no entry " << title;
        return entries[title];
    }
};

} // namespace corvane::mixertest
