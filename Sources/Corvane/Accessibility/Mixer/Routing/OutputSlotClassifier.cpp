// The one shared reading of a strip's output-slot text: no output, the main stereo output or a
// physical output, bus N, or unclassified. It never trusts the text as a routing fact; it only
// gives every reader the same deterministic answer.

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

#include <limits>

namespace corvane::RoutingGraph {

namespace {

// The code point starting at `at` and its length in bytes (invalid bytes count as one).
std::pair<char32_t, std::size_t> codePointAt(std::string_view s, std::size_t at) {
    const auto b = static_cast<unsigned char>(s[at]);
    auto cont = [&](std::size_t i) { return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) & 0x3F : 0; };
    if (b < 0x80)
        return {b, 1};
    if ((b >> 5) == 0x6 && at + 1 < s.size())
        return {static_cast<char32_t>(((b & 0x1F) << 6) | cont(1)), 2};
    if ((b >> 4) == 0xE && at + 2 < s.size())
        return {static_cast<char32_t>(((b & 0x0F) << 12) | (cont(1) << 6) | cont(2)), 3};
    if ((b >> 3) == 0x1E && at + 3 < s.size())
        return {static_cast<char32_t>(((b & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3)), 4};
    return {0xFFFD, 1};
}

bool isUnicodeWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view dropLeadingWhitespace(std::string_view s) {
    while (!s.empty()) {
        auto [c, length] = codePointAt(s, 0);
        if (!isUnicodeWhitespace(c))
            break;
        s.remove_prefix(length);
    }
    return s;
}

// Only ASCII digits, and the value fits a signed 64-bit integer; leading zeros are fine.
std::optional<std::int64_t> labelNumber(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The remainders after every form of `set` that begins `lowered`, in form order.
std::vector<std::string> remainders(const std::string& lowered, const AXLocalePolicy::LabelSet& set) {
    std::vector<std::string> out;
    for (const auto& form : set.allLabels()) {
        const std::string f = AXLocalePolicy::lowercased(form);
        if (!f.empty() && lowered.size() >= f.size() && lowered.compare(0, f.size(), f) == 0)
            out.emplace_back(dropLeadingWhitespace(std::string_view(lowered).substr(f.size())));
    }
    return out;
}

} // namespace

OutputSlotClass classifyOutputSlotDescription(std::string_view description) {
    const std::string text = AXLocalePolicy::trimmed(description);
    if (AXLocalePolicy::noOutputLabel().matches(text, AXLocalePolicy::MatchMode::exact))
        return {RoutingOutputClassification::noOutput, {}};
    if (AXLocalePolicy::stereoOutputLabel().matches(text, AXLocalePolicy::MatchMode::exact))
        return {RoutingOutputClassification::physicalOutput, {}};
    const std::string lowered = AXLocalePolicy::lowercased(text);
    for (const auto& rest : remainders(lowered, AXLocalePolicy::outputSlotBusPrefix()))
        if (auto n = labelNumber(rest); n && *n >= 1)
            return {RoutingOutputClassification::bus, *n};
    for (const auto& rest : remainders(lowered, AXLocalePolicy::outputSlotOutputPrefix())) {
        std::vector<std::string_view> pieces;
        std::string_view view(rest);
        for (std::size_t start = 0;;) {
            auto dash = view.find('-', start);
            pieces.push_back(view.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
            if (dash == std::string_view::npos)
                break;
            start = dash + 1;
        }
        if (pieces.size() > 2)
            continue;
        bool all = true;
        for (auto piece : pieces)
            all = all && labelNumber(piece).has_value();
        if (all)
            return {RoutingOutputClassification::physicalOutput, {}};
    }
    return {RoutingOutputClassification::unclassified, {}};
}

} // namespace corvane::RoutingGraph
