/*
 * Drives a slider by repeated writes, each accepted one followed by a read that picks the next
 * move or ends the walk. For a raw target the same value is written again until the reading lies
 * within tolerance. A display target gives no raw value to write, so stepLoop probes upward from
 * the first reading and steers by the numbers parsed from the display texts. The steps of an
 * outcome count accepted writes only, and all state is local to one walk.
 */
#include "Corvane/Accessibility/Plugins/SliderIncrementWalk.hpp"

#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace corvane::SliderIncrementWalk {

namespace {

using K = WalkOutcome::Kind;

WalkOutcome outcome(K kind, int steps, std::optional<Reading> r) { return {kind, steps, std::move(r)}; }

// The classic locale fixes the point as decimal separator, whatever the global locale uses.
double parseCDecimal(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    return v;
}

WalkOutcome stepLoop(const std::string& target, const Reading& start, const ReadFn& read, const WriteFn& write,
                     int budget) {
    const double x = start.value;
    // Ends before any write when a step of 1 is lost in the double: 9007199254740992 plus 1 gives
    // the same number back. NaN and infinity fail the finite test.
    if (!std::isfinite(x + 1.0) || x + 1.0 == x) return outcome(K::noProgress, 0, start);
    double candidate = x + 1.0;
    double step = 1.0;
    bool up = true;
    bool firstPhase = true;
    int unchanged = 0;
    int steps = 0;
    Reading previous = start;
    const DisplayTarget displayTarget{target};
    while (true) {
        if (!write(candidate)) return outcome(K::noProgress, steps, previous);
        ++steps;
        auto r = read();
        if (!r) return outcome(K::readbackLost, steps, std::nullopt);
        // Arrival is tested ahead of the budget, so reaching the target with the last allowed
        // write still counts.
        if (isAtTarget(*r, displayTarget)) return outcome(K::arrived, steps, *r);
        // The budget is tested first in every branch that goes on.
        const bool exhausted = steps >= budget;
        if (r->value == previous.value && r->display == previous.display) {
            // From a fresh start with nothing moving, the writes lie 1, 2, 4 and so on up to 128
            // from the reading. After these eight the direction turns once, with step 1 again;
            // eight more without effect end the walk.
            if (unchanged < 7) {
                if (exhausted) return outcome(K::budgetExhausted, steps, *r);
                ++unchanged;
                step *= 2;
            } else if (firstPhase) {
                if (exhausted) return outcome(K::budgetExhausted, steps, *r);
                up = !up;
                step = 1.0;
                unchanged = 0;
                firstPhase = false;
            } else {
                return outcome(K::noProgress, steps, *r);
            }
        } else if (r->display == previous.display) {
            if (exhausted) return outcome(K::budgetExhausted, steps, *r);
            // The raw value moved though its text did not, so direction and step stay and only the
            // count of doublings starts over.
            unchanged = 0;
        } else {
            auto numbers = comparableNumbers(previous.display, r->display, target);
            if (!numbers) return outcome(K::noProgress, steps, *r);
            auto [p, n, g] = *numbers;
            if ((p < g && g < n) || (p > g && g > n)) return outcome(K::overshot, steps, *r);
            // For target -3.0 dB, -6.0 to -5.5 dB cuts the distance from 3.0 to 2.5 and rules out
            // any later turn, while -3.5 to -2.5 dB was already caught above as overshot. An equal
            // distance is not closer.
            if (std::fabs(p - g) > std::fabs(n - g)) {
                if (exhausted) return outcome(K::budgetExhausted, steps, *r);
                firstPhase = false;
                unchanged = 0;
            } else if (firstPhase) {
                if (exhausted) return outcome(K::budgetExhausted, steps, *r);
                up = !up;
                firstPhase = false;
                unchanged = 0;
            } else {
                return outcome(K::noProgress, steps, *r);
            }
        }
        double next = up ? r->value + step : r->value - step;
        if (next == r->value || !std::isfinite(next)) return outcome(K::noProgress, steps, *r);
        candidate = next;
        previous = *r;
    }
}

} // namespace

std::optional<std::pair<double, std::string>> parseNumericPrefix(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    std::string number(text.substr(0, i));
    if (number.back() == '.') number += '0';
    // With the line above, 5. becomes 5.0, .5 becomes 0.5 and -.5 becomes -0.5. The unit is cut
    // from the unpadded text, so i still fits.
    if (number[0] == '.' || ((number[0] == '+' || number[0] == '-') && number[1] == '.'))
        number.insert(number[0] == '.' ? 0 : 1, 1, '0');
    return std::make_pair(parseCDecimal(number), std::string(text.substr(i)));
}

std::string normalizedUnit(std::string_view unit) {
    std::size_t a = unit.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    std::size_t b = unit.find_last_not_of(' ');
    return std::string(unit.substr(a, b - a + 1));
}

bool isAtTarget(const Reading& reading, const Target& target) {
    if (const auto* raw = std::get_if<RawTarget>(&target)) {
        if (std::isnan(reading.value) || std::isnan(raw->value)) return false;
        return std::fabs(reading.value - raw->value) <= std::fabs(raw->tolerance);
    }
    const auto& t = std::get<DisplayTarget>(target).text;
    if (reading.display == t) return true;
    auto r = parseNumericPrefix(reading.display);
    auto g = parseNumericPrefix(t);
    if (!r || !g || !(r->first == g->first)) return false;
    auto unit = normalizedUnit(r->second);
    // The unit check is one-sided: a display of 50 meets the target 50 %, but a display of 50 %
    // does not meet the target 50.
    return unit.empty() || unit == normalizedUnit(g->second);
}

std::optional<std::tuple<double, double, double>> comparableNumbers(const std::string& previous,
                                                                    const std::string& next,
                                                                    const std::string& target) {
    auto p = parseNumericPrefix(previous);
    auto n = parseNumericPrefix(next);
    auto g = parseNumericPrefix(target);
    if (!p || !n || !g) return std::nullopt;
    if (!std::isfinite(p->first) || !std::isfinite(n->first) || !std::isfinite(g->first)) return std::nullopt;
    auto unit = normalizedUnit(p->second);
    // 900 Hz followed by 1.2 kHz cannot be compared as bare numbers; stepLoop then stops with
    // noProgress.
    if (unit != normalizedUnit(n->second)) return std::nullopt;
    if (!unit.empty() && unit != normalizedUnit(g->second)) return std::nullopt;
    return std::make_tuple(p->first, n->first, g->first);
}

WalkOutcome walk(const Target& target, const ReadFn& read, const WriteFn& write, int budget) {
    auto r0 = read();
    if (!r0) return outcome(K::readbackLost, 0, std::nullopt);
    if (isAtTarget(*r0, target)) return outcome(K::arrived, 0, *r0);
    // Tested after the first read, so a slider already at its target arrives even with a budget of
    // 0.
    if (budget < 1) return outcome(K::budgetExhausted, 0, *r0);
    if (const auto* display = std::get_if<DisplayTarget>(&target)) return stepLoop(display->text, *r0, read, write, budget);

    const auto& raw = std::get<RawTarget>(target);
    const double T = raw.value;
    const double tol = std::fabs(raw.tolerance);
    const double lo = T - tol, hi = T + tol;
    if (!write(T)) return outcome(K::noProgress, 0, *r0);
    int steps = 1;
    Reading previous = *r0;
    std::optional<Reading> beforePrevious;
    bool jumped = false;
    while (true) {
        auto r = read();
        if (!r) return outcome(K::readbackLost, steps, std::nullopt);
        if (std::fabs(r->value - T) <= tol) return outcome(K::arrived, steps, *r);
        if (r->value == previous.value) return outcome(K::noProgress, steps, *r);
        // The slider swings between two values: for target 10 with tolerance 1, the readings 8,
        // 12, 8 end here.
        if (beforePrevious && r->value == beforePrevious->value) return outcome(K::noProgress, steps, *r);
        const bool sameSideAbove = previous.value > hi && r->value > hi;
        const bool sameSideBelow = previous.value < lo && r->value < lo;
        // Moving away counts as overshot only after the band was crossed: for the same target 5,
        // 12, 13 ends here, while 5, 12, 11.5 goes on.
        if (jumped && (sameSideAbove || sameSideBelow) && std::fabs(r->value - T) > std::fabs(previous.value - T))
            return outcome(K::overshot, steps, *r);
        if ((previous.value < lo && r->value > hi) || (previous.value > hi && r->value < lo)) jumped = true;
        if (steps == budget) return outcome(K::budgetExhausted, steps, *r);
        beforePrevious = previous;
        previous = *r;
        if (!write(T)) return outcome(K::noProgress, steps, previous);
        ++steps;
    }
}

} // namespace corvane::SliderIncrementWalk
