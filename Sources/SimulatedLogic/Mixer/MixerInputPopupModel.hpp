#pragma once
// A strip's input pop-up: pressing the strip's input slot opens it as an AXMenu child of the Mixer
// area, or natively (`native`): an AXPopUpButton under the Mixer area holds the menu and the pop-up
// window lies exactly where the menu is. Logic Pro may show a search field in it and put keyboard
// focus there. Plain data; the scene member is "mixer.inputPopup".

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::simlogic {

// Where the pop-up's search field sits: none, a direct child of the menu, inside a group, inside a
// menu item, or inside a scroll area (a place the system must not accept).
enum class SearchFieldPlace { none, direct, group, menuItem, scrollArea };

// What Logic Pro may do besides (or instead of) what a Bus leaf press asks.
enum class InputPopupFaultKind {
    leafIgnored,  // a leaf press closes the pop-up and changes nothing
    stripRebuilt, // a leaf press rebuilds the strip: the same track, new element identities
    stripAdded,   // a leaf press also adds an aux strip
    outputToBus,  // a leaf press also points the strip's output at Bus 1
    sendOnOpen,   // opening the pop-up fills the strip's first empty send (Bus 8)
    playOnOpen,   // opening the pop-up starts playback
    leftOpen,     // a leaf press sets the input and leaves the pop-up open
    stripSwapped, // a leaf press replaces the last other strip by a new one: the count stays
    cancelIgnored, // AXCancel and Escape answer success and leave the pop-up open
    stripRebuiltOnCancel, // closing the pop-up without a pick rebuilds the strip: new element identities
    secondWindow,  // while open, a second pop-up-level window of Logic Pro is listed
    menuOffByOne,  // shown natively, the menu stands one point right of its pop-up window
    windowMovedBetweenReads, // shown natively, its window is listed 12 points lower from the second
                             // window-list read on, while the menu stays where it was drawn
};

struct InputPopupState {
    SearchFieldPlace searchField = SearchFieldPlace::none;
    bool focusSearchField = false; // opening the pop-up moves keyboard focus into its search field
    bool focusApplication = false; // opening the pop-up leaves the application element itself focused
    bool hidesFocusedWindow = false; // while it is open the application reports no focused window
    int buses = 2; // the Bus submenu offers Bus 1 to Bus `buses`
    bool native = false; // shown natively, in a pop-up window of its own
    std::vector<InputPopupFaultKind> faults;

    bool hasFault(InputPopupFaultKind kind) const {
        for (auto f : faults)
            if (f == kind) return true;
        return false;
    }

    // Transient interface state (never in a scene).
    std::optional<std::uint64_t> openOn; // the track whose strip's input pop-up is open
    int windowListings = 0; // window-list reads that listed the open pop-up's window
};

} // namespace corvane::simlogic
