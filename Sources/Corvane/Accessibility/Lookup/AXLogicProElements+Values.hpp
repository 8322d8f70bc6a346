#pragma once
// Control value reads: check-box states (on, off, unknown), raw numbers, ranges, the 0...1 value
// with the volume taper, header pan and centred slider values. A non-finite number read from the
// interface counts as no number.
#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/LookupParsing.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace corvane::AXTrackBinding {
class Exposure;
}

namespace corvane::AXLogicProElements {

using TriState = std::optional<bool>;

// The check-box value rules applied to one value: numbers 0/1, booleans, texts "1"/"true"/"0"/"false".
TriState checkboxStateOfValue(const std::optional<AXValue>& value);
AXHelpers::Result<TriState> readCheckboxState(const AXElement& element, const AXHelpers::Runtime& ax);
// A number value, or a text converted whole in the C locale; never a non-finite number.
std::optional<double> rawNumberOfValue(const std::optional<AXValue>& value);
std::optional<double> readDoubleValue(const AXElement& element, const AXHelpers::Runtime& ax);
std::optional<std::pair<double, double>> readValueRange(const AXElement& element, const AXHelpers::Runtime& ax);
std::optional<double> readNumericValue(const AXElement& element, const AXHelpers::Runtime& ax);
double readNormalizedSliderValue(const AXElement& header, const AXHelpers::Runtime& ax,
                                 const std::shared_ptr<AXTrackBinding::Exposure>& exposure = nullptr);
std::optional<double> readSliderValue(const AXElement& element, const AXHelpers::Runtime& ax);
std::optional<double> readRangeNormalizedValue(const AXElement& element, const AXHelpers::Runtime& ax);

// The pan control and volume fader of a header are the Mixer strip access's header lookups; a test
// may install other finders in their place (empty finders restore the lookups).
using PanControlFinder = std::function<std::optional<AXElement>(
    const AXElement& header, const AXHelpers::Runtime& ax, const std::shared_ptr<AXTrackBinding::Exposure>& exposure)>;
using VolumeFaderFinder = std::function<std::optional<AXElement>(const AXElement& header, const AXHelpers::Runtime& ax)>;
void installStripControlFinders(PanControlFinder pan, VolumeFaderFinder volume);
std::optional<AXElement> findHeaderPanControl(const AXElement& header, const AXHelpers::Runtime& ax,
                                              const std::shared_ptr<AXTrackBinding::Exposure>& exposure);
std::optional<AXElement> findHeaderVolumeFader(const AXElement& header, const AXHelpers::Runtime& ax);

}  // namespace corvane::AXLogicProElements
