#pragma once

// The held Mixer's viewport as one record: the frame of every held strip and the Mixer's own
// horizontal and vertical scroll bars with their values and the frames they were read in. A held
// association records the viewport it expects on screen, proves it unchanged (or moved only by a
// scroll it caused itself), and restores it through the Mixer's own View > Scroll To menu. Every
// comparison is exact: frames and values either match to the bit or they do not.

#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

namespace corvane {

// One scroll position of the Mixer: its scroll bar, the group that owns the bar (the Mixer's
// parent), the bar's value in [0, 1], and the window, Mixer, owner and bar frames of that reading.
struct HeldMixerViewportPosition {
    AXElement control;
    AXElement owner;
    double value = 0;
    AXRect windowFrame;
    AXRect mixerFrame;
    AXRect ownerFrame;
    AXRect controlFrame;

    // Same bar, same owner and all four frames exactly equal; the value is not compared.
    bool hasSameGeometry(const HeldMixerViewportPosition& other) const;
};

// The held Mixer's viewport at one moment.
struct HeldMixerViewportGeometry {
    AXElement window;
    AXElement mixer;
    std::vector<AXElement> headers;
    std::string document;
    std::vector<AXRect> frames; // one per held strip, in strip order
    std::optional<HeldMixerViewportPosition> horizontal;
    std::optional<HeldMixerViewportPosition> vertical;

    // The same strip frames (count and every rectangle) and, per axis, both positions absent or
    // both present with the same geometry and exactly the same value. Window, Mixer, headers and
    // document are not compared.
    bool hasSameViewport(const HeldMixerViewportGeometry& other) const;
};

namespace SelectionAssociationMixerViewport {

// Both absent, or both present with the same geometry and exactly equal values.
bool samePosition(const std::optional<HeldMixerViewportPosition>& a, const std::optional<HeldMixerViewportPosition>& b);
// Same count and every rectangle exactly equal.
bool sameFrames(const std::vector<AXRect>& a, const std::vector<AXRect>& b);

// "(x, y, w, h)" with every number in its shortest form and at least one digit after the point.
std::string describeRect(const AXRect& rect);
// The entries "i:(captured)->(current)" of every index both lists hold whose rectangles differ,
// joined by ";" (empty when only a scroll position differs).
std::string describeFrameDifferences(const std::vector<AXRect>& captured, const std::vector<AXRect>& current);

// The one item of `menu` whose title (or, failing that, description) equals a form of `label`;
// nothing when a child is not a menu item of this menu, a read fails hard, or none or several match.
std::optional<AXElement> findMenuItem(const AXElement& menu, const AXLocalePolicy::LabelSet& label,
                                      const AXHelpers::Runtime& ax);

// The menus open under `container` (the Mixer's View button, or a menu item whose submenu is open)
// that hang where a menu the restoration opened must hang; an empty list when none is open, nothing
// (with one INFO line) when a child cannot be read or a menu hangs elsewhere.
std::optional<std::vector<AXElement>> readOwnedMixerMenus(const AXElement& container, const AXElement& app,
                                                          const AXElement& viewButton,
                                                          const std::vector<AXElement>& viewPath,
                                                          const AXElement& mixerParent, const AXHelpers::Runtime& ax);

} // namespace SelectionAssociationMixerViewport

} // namespace corvane
