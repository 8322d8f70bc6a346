#pragma once
// The Mixer's viewport: when a scene turns it on, the Mixer area sits in an owner group that also
// holds the Mixer's own View menu button (View > Scroll To > Outputs / Audio) and its horizontal
// and vertical scroll bars. Scrolling is rigid: every strip frame moves by the same offset, the
// scroll value times the axis's range. Plain data; the scene member is "mixer.viewport".

#include <optional>

namespace corvane::simlogic {

// What goes wrong with the View menu when a scene arms it.
enum class ScrollToFault {
    none,
    neverOpens,         // pressing View answers success and opens nothing
    neverCloses,        // a leaf press scrolls, but the menu stays open
    opensThoughRefused, // pressing View answers an error, yet the menu opens
    leafIgnored,        // a leaf press closes the menu and scrolls nothing
};

struct MixerViewportState {
    bool enabled = false;
    bool horizontalBar = true;
    bool verticalBar = true;
    bool valueIndicators = false; // each bar holds a value indicator (thumb) covering it
    double horizontal = 0;        // 0...1
    double vertical = 0;          // 0...1
    double horizontalRange = 400; // points the strips move from value 0 to 1
    double verticalRange = 100;
    // Selecting a header scrolls the Mixer horizontally to that track's quarter step (position
    // mod 5, times 0.25), as Logic Pro brings the selected strip into view.
    bool followSelection = false;
    bool barsIgnoreWrites = false; // AXValue writes on the bars answer success and change nothing
    // The View button names itself by its description instead of its title.
    bool viewButtonDescribed = false;
    // A second menu button labelled " VIEW " beside the first, which makes the Mixer's own View
    // button ambiguous.
    bool secondViewButton = false;
    ScrollToFault fault = ScrollToFault::none;

    // Transient interface state (never in a scene).
    bool menuOpen = false;
};

} // namespace corvane::simlogic
