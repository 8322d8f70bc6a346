/*
 * Turns raw accessibility values into check-box states, numbers and normalized slider positions,
 * and finds the pan control and volume fader of a track header. Numeric reads start from AXValue;
 * those that normalize then combine it with the AXMinValue and AXMaxValue pair, and the result
 * depends on the shape of that range. An empty optional means no usable reading, except in the
 * header pan read, which answers 0.0 instead. The two header finders go through replaceable
 * process-wide functions guarded by one mutex, with built-in searches used when none is installed.
 */
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/FaderPosition.hpp"

#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace corvane::AXLogicProElements {

namespace {
// NaN fails both comparisons and passes through unchanged, so callers have to filter non-finite
// input first.
double clamp01(double v) { return v <= 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
double clampSigned(double v) { return v <= -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v); }

std::optional<AXValue> rawValue(const AXElement& element, const AXHelpers::Runtime& ax) {
    if (!ax.attributeValue) return std::nullopt;
    return ax.attributeValue(element, "AXValue");
}

std::optional<double> plainNumber(const AXElement& element, const char* attribute, const AXHelpers::Runtime& ax) {
    auto v = AXHelpers::readAttribute(element, attribute, ax);
    if (!v || !v->isNumber()) return std::nullopt;
    auto n = v->number();
    if (!n) return std::nullopt;
    return TextRules::finite(*n);
}

// Guards both finder slots below; hold it only to copy or replace them, never while a finder runs.
std::mutex gFinderLock;
PanControlFinder gPanFinder;
VolumeFaderFinder gVolumeFinder;
}  // namespace

// Only exact 0 and 1 count as numeric states, so a value such as 2 reads as unknown rather than
// on. Text is trimmed and lowercased first, so " True " reads as on.
TriState checkboxStateOfValue(const std::optional<AXValue>& value) {
    if (!value) return std::nullopt;
    if (value->isNumber()) {
        auto n = value->number();
        if (n == 0.0) return false;
        if (n == 1.0) return true;
        return std::nullopt;
    }
    if (value->isBoolean()) return value->boolean();
    if (auto text = value->string()) {
        std::string t = TextRules::lowercased(TextRules::trim(*text));
        if (t == "1" || t == "true") return true;
        if (t == "0" || t == "false") return false;
    }
    return std::nullopt;
}

// A missing attribute is a successful read with an unknown state; other failures reach the caller
// as errors.
AXHelpers::Result<TriState> readCheckboxState(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto value = AXHelpers::readAttributeResult(element, "AXValue", ax);
    if (!value) {
        if (LookupSupport::isMissing(value.error())) return TriState{};
        return std::unexpected(value.error());
    }
    return checkboxStateOfValue(*value);
}

std::optional<double> rawNumberOfValue(const std::optional<AXValue>& value) {
    if (!value) return std::nullopt;
    if (value->isNumber()) {
        auto n = value->number();
        if (!n) return std::nullopt;
        return TextRules::finite(*n);
    }
    if (auto text = value->string()) return TextRules::strictDouble(*text);
    return std::nullopt;
}

std::optional<double> readDoubleValue(const AXElement& element, const AXHelpers::Runtime& ax) {
    return rawNumberOfValue(rawValue(element, ax));
}

// Both ends must be numeric, and text is not parsed here. The order of the ends is not checked, so
// callers must test for min < max before dividing.
std::optional<std::pair<double, double>> readValueRange(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto min = AXHelpers::readAttribute(element, "AXMinValue", ax);
    if (!min) return std::nullopt;
    auto max = plainNumber(element, "AXMaxValue", ax);
    if (!min->isNumber() || !max) return std::nullopt;
    auto lo = min->number();
    if (!lo || !std::isfinite(*lo)) return std::nullopt;
    return std::make_pair(*lo, *max);
}

std::optional<double> readNumericValue(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto v = readDoubleValue(element, ax);
    if (!v) return std::nullopt;
    auto range = readValueRange(element, ax);
    if (range && range->first < range->second) {
        double n = clamp01((*v - range->first) / (range->second - range->first));
        // A range from 0 to above 2 is treated as a fader scale: 50 in 0..200 gives the fraction
        // 0.25, which then goes through the fader curve. A 0..1 range stays linear.
        if (range->first == 0.0 && range->second > 2.0) n = volumeFromFaderFraction(n);
        return n;
    }
    // Without a usable range the raw value itself is clamped to 0..1.
    return clamp01(*v);
}

// Uses the same scaling as readNumericValue, but without an increasing range it answers nothing
// instead of clamping the raw value.
std::optional<double> faderPositionOfValue(double value, const std::optional<std::pair<double, double>>& range) {
    if (!range || !(range->second > range->first)) return std::nullopt;
    const double fraction = clamp01((value - range->first) / (range->second - range->first));
    if (range->first == 0 && range->second > 2) return volumeFromFaderFraction(fraction);
    return fraction;
}

std::optional<double> readFaderPosition(const AXElement& fader, const AXHelpers::Runtime& ax) {
    auto value = readDoubleValue(fader, ax);
    if (!value) return std::nullopt;
    return faderPositionOfValue(*value, readValueRange(fader, ax));
}

double readNormalizedSliderValue(const AXElement& header, const AXHelpers::Runtime& ax,
                                 const std::shared_ptr<AXTrackBinding::Exposure>& exposure) {
    auto pan = findHeaderPanControl(header, ax, exposure);
    if (!pan) return 0.0;
    auto range = readValueRange(*pan, ax);
    if (!range || !(range->first < range->second)) return 0.0;
    auto v = readDoubleValue(*pan, ax);
    if (!v) return 0.0;
    double half = (range->second - range->first) * 0.5;
    if (!(half > 0)) return 0.0;
    return clampSigned((*v - (range->first + range->second) * 0.5) / half);
}

// The scale of the answer depends on the range: 0..1 when an increasing one is read, otherwise the
// raw value clamped to -1..1.
std::optional<double> readRangeNormalizedValue(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto v = readDoubleValue(element, ax);
    if (v) {
        auto range = readValueRange(element, ax);
        if (range && range->first < range->second) return clamp01((*v - range->first) / (range->second - range->first));
    }
    // Reading again gives a failed first read a second chance; the value may also have changed
    // since then.
    auto again = readDoubleValue(element, ax);
    if (!again) return std::nullopt;
    return clampSigned(*again);
}

std::optional<double> readSliderValue(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto v = readDoubleValue(element, ax);
    if (v) {
        auto range = readValueRange(element, ax);
        // When the range spans zero, each side is scaled by its own end, so zero stays exactly 0.
        // In -64..63, -32 gives -0.5 and 63 gives 1.
        if (range && range->first < 0.0 && range->second > 0.0) {
            if (*v == 0.0) return 0.0;
            if (*v < 0.0) return std::max(-1.0, *v / std::fabs(range->first));
            return std::min(1.0, *v / range->second);
        }
    }
    return readRangeNormalizedValue(element, ax);
}

// Replaces both finders under one lock. Passing an empty function brings back the built-in search
// for that control.
void installStripControlFinders(PanControlFinder pan, VolumeFaderFinder volume) {
    std::lock_guard<std::mutex> guard(gFinderLock);
    gPanFinder = std::move(pan);
    gVolumeFinder = std::move(volume);
}

std::optional<AXElement> findHeaderPanControl(const AXElement& header, const AXHelpers::Runtime& ax,
                                              const std::shared_ptr<AXTrackBinding::Exposure>& exposure) {
    PanControlFinder finder;
    {
        // The finder is copied under the lock and called after its release, so a slow finder
        // doesn't block others and one that re-enters these functions can't deadlock on the
        // non-recursive mutex.
        std::lock_guard<std::mutex> guard(gFinderLock);
        finder = gPanFinder;
    }
    if (!finder) return findPanControlInHeader(header, ax, exposure);
    return finder(header, ax, exposure);
}

std::optional<AXElement> findHeaderVolumeFader(const AXElement& header, const AXHelpers::Runtime& ax) {
    VolumeFaderFinder finder;
    {
        std::lock_guard<std::mutex> guard(gFinderLock);
        finder = gVolumeFinder;
    }
    if (!finder) return findVolumeFader(header, ax, false, nullptr);
    return finder(header, ax);
}

}  // namespace corvane::AXLogicProElements
