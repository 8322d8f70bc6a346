#pragma once

// Moves a plug-in slider to a target by writing raw values and proving arrival by a
// read-back after every accepted write, within a budget of accepted writes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

namespace corvane::SliderIncrementWalk {

struct RawTarget {
    double value = 0;
    double tolerance = 0;
    bool operator==(const RawTarget&) const = default;
};
struct DisplayTarget {
    std::string text;
    bool operator==(const DisplayTarget&) const = default;
};
using Target = std::variant<RawTarget, DisplayTarget>;

struct Reading {
    double value = 0;
    std::string display;
    bool operator==(const Reading&) const = default;
};

struct WalkOutcome {
    enum class Kind { arrived, noProgress, budgetExhausted, overshot, readbackLost };
    Kind kind = Kind::readbackLost;
    int steps = 0;
    std::optional<Reading> reading; // `final` for arrived, `last` for the others; none for readbackLost
    bool operator==(const WalkOutcome&) const = default;
};

using ReadFn = std::function<std::optional<Reading>()>;
using WriteFn = std::function<bool(double)>;

WalkOutcome walk(const Target& target, const ReadFn& read, const WriteFn& write, int budget);
bool isAtTarget(const Reading& reading, const Target& target);
std::optional<std::pair<double, std::string>> parseNumericPrefix(std::string_view text);
std::string normalizedUnit(std::string_view unit);
std::optional<std::tuple<double, double, double>> comparableNumbers(const std::string& previous,
                                                                    const std::string& next,
                                                                    const std::string& target);

} // namespace corvane::SliderIncrementWalk
