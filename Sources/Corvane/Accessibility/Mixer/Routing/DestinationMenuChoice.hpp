#pragma once

// The answer of a destination lookup in an open routing pop-up: the one entry that stands for the
// destination with the titles leading to it, or why no single entry can be named.

#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"

namespace corvane {

struct AccessibilityChannel::DestinationMenuChoice {
    enum class Kind {
        found,
        submenuNotOffered,
        submenuTitleRepeated,
        destinationNotOffered,
        destinationTitleRepeated,
        menuNotRead,
    };
    Kind kind = Kind::menuNotRead;
    std::optional<AXElement> item;    // found
    std::vector<std::string> path;    // found: titles top level first; menuNotRead: how far it got
    std::string label;                // submenu cases: the label set's canonical text
    int count = 0;                    // the repeated cases
    std::vector<std::string> offered; // destinationNotOffered: canonical texts in menu order

    static DestinationMenuChoice found(AXElement item, std::vector<std::string> path) {
        return {Kind::found, std::move(item), std::move(path), {}, 0, {}};
    }
    static DestinationMenuChoice submenuNotOffered(std::string label) {
        return {Kind::submenuNotOffered, std::nullopt, {}, std::move(label), 0, {}};
    }
    static DestinationMenuChoice submenuTitleRepeated(std::string label, int count) {
        return {Kind::submenuTitleRepeated, std::nullopt, {}, std::move(label), count, {}};
    }
    static DestinationMenuChoice destinationNotOffered(std::vector<std::string> offered) {
        return {Kind::destinationNotOffered, std::nullopt, {}, {}, 0, std::move(offered)};
    }
    static DestinationMenuChoice destinationTitleRepeated(int count) {
        return {Kind::destinationTitleRepeated, std::nullopt, {}, {}, count, {}};
    }
    static DestinationMenuChoice menuNotRead(std::vector<std::string> path) {
        return {Kind::menuNotRead, std::nullopt, std::move(path), {}, 0, {}};
    }
    bool operator==(const DestinationMenuChoice&) const = default;
};

} // namespace corvane
