#pragma once

// The routing menu model: how every routing pop-up (output, input, send) is read. A level is a list
// of titled entries (separators, spacers and the search field left out), a submenu is found by its
// localised label set, and the leaves below a submenu are listed with the titles on their way.
// Titles keep their spacing as read; only comparisons trim.

#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"

namespace corvane {

struct AccessibilityChannel::TitledMenuItem {
    AXElement element;
    std::string title; // AXTitle as read
    std::optional<AXElement> submenu;
    bool operator==(const TitledMenuItem&) const = default;
};

struct AccessibilityChannel::SubmenuLookup {
    enum class Kind { found, missing, repeated };
    Kind kind = Kind::missing;
    std::string title; // found: the entry's title as read; otherwise the label set's canonical text
    std::optional<AXElement> submenu; // found only
    int count = 0;                    // repeated only
    bool operator==(const SubmenuLookup&) const = default;
};

struct AccessibilityChannel::MenuLeafPath {
    AXElement element;
    std::string title;
    // From the walk's starting title down to and including the leaf's own.
    std::vector<std::string> path;
    bool operator==(const MenuLeafPath&) const = default;
};

// Submenus nest at most this deep below the entry a walk starts from.
inline constexpr int kRoutingMenuDeepestLevel = 3;

} // namespace corvane
