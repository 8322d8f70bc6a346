#pragma once
// What a Mixer navigation meets besides the Mixer itself: how the View menu's Show/Hide Mixer item
// takes effect (at once, after a delay on the application's clock, or never), whether the press
// leaves the View menu open, and whether keyboard focus enters a menu while it is open.

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::simlogic {

struct MixerNavigationState {
    double visibilityDelay = 0;      // seconds between the press and the Mixer showing or hiding
    bool visibilityNever = false;    // the press is taken and nothing changes
    bool viewMenuStaysOpen = false;  // choosing the item leaves the View menu open
    bool focusEntersOpenMenu = false; // an open menu holds keyboard focus (Logic Pro's own way)
    bool keyXIgnored = false;        // the key X (Show/Hide Mixer) reaches Logic Pro and does nothing

    // Edit > Select All lands this many looks at the application after the press (0: at once).
    int selectAllLag = 0;

    // The user's own change of the Mixer's selection (a click or Command-click on strips): it lands
    // just before the `atRead`-th read of the Mixer's selected children after it was armed answers,
    // so that read and every later one see the strips of `tracks` selected.
    struct UserSelectionChange {
        int atRead = 1;
        std::vector<std::uint64_t> tracks;
    };
    std::optional<UserSelectionChange> userSelectionChange;

    // Transient (never in a scene). The Mixer's own strip selection, by track; none: the strips of
    // the selected tracks. Select All and AXSelectedChildren writes set it.
    std::optional<std::vector<std::uint64_t>> stripSelection;
    int selectAllPending = -1; // looks left before a pending Select All lands; -1: none
    // The visibility a press asked for and when it lands.
    std::optional<bool> pendingVisible;
    std::optional<double> pendingAt;
};

} // namespace corvane::simlogic
