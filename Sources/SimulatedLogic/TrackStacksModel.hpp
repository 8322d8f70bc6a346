#pragma once
// The track-stack navigation's side of the interface state: which element of the tracks area holds
// keyboard focus (the arrange focus holder, a disclosure triangle, a header or one of its
// controls), where a click on a disclosure triangle moves focus, and the tracks area's scroll.

#include <optional>
#include <string>

namespace corvane::simlogic {

struct TrackStackInterface {
    // The view key of the focused element of the tracks area; none: the focus is the window.
    std::optional<std::string> focusedKey;
    // Where a click on a disclosure triangle leaves focus.
    enum class ClickFocus { stays, triangle, header, volume };
    ClickFocus clickFocus = ClickFocus::stays;
    // A click at the triangle's centre that does nothing (a stack that will not open).
    bool disclosureClicksIgnored = false;
    double verticalScroll = 0; // the tracks area's scroll bar value
};

} // namespace corvane::simlogic
