#pragma once

// Which view a bound plug-in window shows, from what can be read: described AXSliders mean the
// native editor, one Controls table with a witness row the Controls view, neither sliders nor any
// table the editor; and the one AXMenuButton described with a measured name of "View". When slider
// descriptions cannot be read, the caller's header witness may still decide, and every fallback
// that does not leaves one "[BoundPluginView] " line on standard error.

#include <optional>
#include <string>
#include <variant>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/ControlsView/ControlsViewTypes.hpp"

namespace corvane::ControlsViewBooleanParameterWriter {

// A view, unconfirmed (no view proved), or the read that failed.
struct Classification {
    std::optional<PluginWindowView> view;
    std::optional<ViewEvidenceReadFailure> failure;
    bool isUnconfirmed() const { return !view && !failure; }
};

struct DescribedSliderCensus {
    bool found = false;
    std::optional<ViewEvidenceReadFailure> failure; // sliderCensus or sliderDescription
};

DescribedSliderCensus describedSliderCensus(const AXElement& window, const AXHelpers::Runtime& ax);
MeasuredViewSwitcherResult findMeasuredViewSwitcher(const AXElement& window, const AXHelpers::Runtime& ax);
// At most three tries on a freshly resolved window while the refusal is a -25202 read.
MeasuredViewSwitcherResult findMeasuredViewSwitcherRereading(const AXElement& boundWindow,
                                                             const WindowRefresher& refresher,
                                                             const AXHelpers::Runtime& ax, const ViewTiming& timing);
Classification classifyWindowView(const AXElement& window, const HeaderWitness& witness, const AXHelpers::Runtime& ax,
                                  const ViewTiming& timing);
ViewStructureObservation observeViewStructure(const AXElement& window, int waitedMilliseconds,
                                              const AXHelpers::Runtime& ax);
// "[BoundPluginView] " + text + "\n", straight to the process's standard error.
void logBoundPluginView(const std::string& text);

} // namespace corvane::ControlsViewBooleanParameterWriter
