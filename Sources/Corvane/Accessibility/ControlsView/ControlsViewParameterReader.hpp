#pragma once

// One stock plug-in parameter's value read from the Controls view's table, proved consistent: the
// row has exactly the control shape its kind expects, every control that carries the value agrees,
// and the display is unique and matches the raw value where a rule ties them. Reads only.

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalogModel.hpp"

namespace corvane::ControlsViewParameterReader {

struct RadioPair {
    std::string offTitle, onTitle;
    bool operator==(const RadioPair&) const = default;
};
struct PopupSelection {
    std::vector<std::string> choices;
    bool operator==(const PopupSelection&) const = default;
};
struct NumericDisplay {
    bool operator==(const NumericDisplay&) const = default;
};
struct SampleCount {
    bool operator==(const SampleCount&) const = default;
};
using Kind = std::variant<RadioPair, PopupSelection, NumericDisplay, SampleCount>;

using Value = std::variant<double, bool, std::string>;

struct Reading {
    Value value;
    std::string display; // as the interface exposes it, untrimmed
    std::vector<AXElement> controls;
};

struct ReadFailure {
    std::string status;
    bool operator==(const ReadFailure&) const = default;
};

// For the callers: a successful reading or why the parameter was not read.
struct Outcome {
    std::optional<Value> raw;
    std::string display;
    std::optional<std::string> unavailable;
};

inline constexpr const char* kUnitRowLabel = "Unit:";
inline constexpr const char* kUnitOffTitle = "ms";
inline constexpr const char* kUnitOnTitle = "Samples";

std::optional<Kind> kindForMeasuredMethod(const StockPluginParameterMetadata& parameter);
std::expected<Reading, ReadFailure> readValue(const Kind& kind, const std::string& rowLabel, const AXElement& window,
                                              const AXHelpers::Runtime& ax);
std::expected<double, ReadFailure> readNumber(const AXElement& element, const AXHelpers::Runtime& ax);
std::expected<std::optional<std::string>, ReadFailure> readOptionalString(const AXElement& element,
                                                                          const std::string& attribute,
                                                                          const AXHelpers::Runtime& ax);

} // namespace corvane::ControlsViewParameterReader
