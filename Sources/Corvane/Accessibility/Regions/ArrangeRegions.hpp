#pragma once
// The regions Logic Pro lays out in the Tracks area of its main window, read through the
// Accessibility tree, with an account of how much of the arrangement the read can vouch for:
// track headers scrolled out of the window, region items outside it and collapsed track stacks
// all make the list cover only the visible area.

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

struct AccessibilityChannel::RegionEnumerationResult {
    // (region element, what was read of it), in the order the layout-item walk met them.
    std::vector<std::pair<AXElement, RegionInfo>> regions;
    std::int64_t layoutItemCount = 0;
    std::int64_t nonRegionCount = 0;
    std::int64_t trackHeaderCount = 0;
    std::int64_t trackHeadersWithinViewport = 0;
    std::int64_t regionItemsOutsideViewport = 0;
    std::int64_t trackHeadersWithStackVisibilityGaps = 0;

    // Every track header in view, nothing outside the window, no collapsed stack.
    bool coversWholeArrangement() const {
        return trackHeaderCount >= 1 && trackHeadersWithinViewport == trackHeaderCount &&
               regionItemsOutsideViewport == 0 && trackHeadersWithStackVisibilityGaps == 0;
    }
};

struct AccessibilityChannel::RegionEnumerationError {
    std::string message;
};

struct AccessibilityChannel::LastRegion {
    AXElement element;
    RegionInfo info;
    bool wholeArrangement = false;
};

namespace ArrangeRegionScope {
inline constexpr const char* wholeArrangement = "whole_arrangement";
inline constexpr const char* visibleArea = "visible_arrange_area";
inline constexpr const char* viewportReason = "logic_ax_viewport_only";
} // namespace ArrangeRegionScope

} // namespace corvane
