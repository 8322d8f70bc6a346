#pragma once
// A strip's input pop-up: pressing the strip's input slot opens it as an AXMenu child of the Mixer
// area. Logic Pro may show a search field in it and put keyboard focus there. Plain data; the
// scene member is "mixer.inputPopup".

#include <cstdint>
#include <optional>

namespace corvane::simlogic {

// Where the pop-up's search field sits: none, a direct child of the menu, inside a group, inside a
// menu item, or inside a scroll area (a place the system must not accept).
enum class SearchFieldPlace { none, direct, group, menuItem, scrollArea };

struct InputPopupState {
    SearchFieldPlace searchField = SearchFieldPlace::none;
    bool focusSearchField = false; // opening the pop-up moves keyboard focus into its search field
    bool focusApplication = false; // opening the pop-up leaves the application element itself focused
    bool hidesFocusedWindow = false; // while it is open the application reports no focused window

    // Transient interface state (never in a scene).
    std::optional<std::uint64_t> openOn; // the track whose strip's input pop-up is open
};

} // namespace corvane::simlogic
