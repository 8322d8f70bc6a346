/*
 * Reads version text into three numbers and a list of pre-release identifiers, and orders two such
 * versions. parse cuts the text in a fixed sequence: prefix letter, build metadata, pre-release,
 * then the core numbers; the first failed check yields nothing. precedes relies on what parse
 * enforced, above all that numeric identifiers have no leading zeros, so a version filled in by
 * hand must keep the same rules.
 */
#include "Corvane/Qualification/Model/ReleaseVersion.hpp"

#include <algorithm>
#include <charconv>

namespace corvane {

namespace {

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }
bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool allDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isASCIIDigit); }

// Keeps empty parts, so "1..2" gives "1", "" and "2"; the checks on each part then refuse the
// text. The parts are views into the argument.
std::vector<std::string_view> splitAtDots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

// Non-empty, ASCII letters, digits and "-" only.
bool isIdentifier(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return isASCIIDigit(c) || isASCIILetter(c) || c == '-'; });
}

bool hasLeadingZero(std::string_view digits) { return digits.size() > 1 && digits.front() == '0'; }

std::optional<std::int64_t> versionNumber(std::string_view text) {
    if (!allDigits(text) || hasLeadingZero(text))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt; // beyond the signed 64-bit range
    return value;
}

// Pre-release identifiers in precedence order; -1, 0 or 1.
int compareIdentifiers(std::string_view a, std::string_view b) {
    if (a == b)
        return 0;
    // Works on digits, not values, so length does not matter: "9" has fewer digits than "10" and
    // comes first, where text order would reverse them.
    bool numericA = allDigits(a), numericB = allDigits(b);
    if (numericA && numericB) {
        // No leading zeros, so the shorter is the smaller, and equal lengths compare as text.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        return a < b ? -1 : 1;
    }
    // A numeric identifier ranks below one with letters: 1.0.0-1 precedes 1.0.0-alpha.
    if (numericA != numericB)
        return numericA ? -1 : 1;
    return a < b ? -1 : 1; // ASCII only, so byte order is code-point order
}

} // namespace

std::optional<ReleaseVersion> ReleaseVersion::parse(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix(1);

    // Build metadata goes first because it may contain "-": "1.2.3+a-b" is a normal release.
    auto plus = text.find('+');
    std::string_view versionPart = text.substr(0, plus);
    if (versionPart.empty())
        return std::nullopt;
    if (plus != std::string_view::npos) {
        auto build = text.substr(plus + 1);
        if (build.empty())
            return std::nullopt;
        for (auto identifier : splitAtDots(build))
            if (!isIdentifier(identifier))
                return std::nullopt;
    }

    // Only the first "-" separates; "1.0.0-rc-1" has the single identifier "rc-1".
    auto minus = versionPart.find('-');
    std::string_view core = versionPart.substr(0, minus);
    ReleaseVersion version;
    if (minus != std::string_view::npos) {
        auto pre = versionPart.substr(minus + 1);
        if (core.empty() || pre.empty())
            return std::nullopt;
        for (auto identifier : splitAtDots(pre)) {
            // "01" is refused but "0a" is allowed, and build metadata above may even hold "001".
            if (!isIdentifier(identifier) || (allDigits(identifier) && hasLeadingZero(identifier)))
                return std::nullopt;
            version.preRelease.emplace_back(identifier);
        }
    }

    auto numbers = splitAtDots(core);
    if (numbers.size() != 3)
        return std::nullopt;
    auto first = versionNumber(numbers[0]), second = versionNumber(numbers[1]), third = versionNumber(numbers[2]);
    if (!first || !second || !third)
        return std::nullopt;
    version.major = *first;
    version.minor = *second;
    version.patch = *third;
    return version;
}

bool ReleaseVersion::precedes(const ReleaseVersion& a, const ReleaseVersion& b) {
    if (a.major != b.major)
        return a.major < b.major;
    if (a.minor != b.minor)
        return a.minor < b.minor;
    if (a.patch != b.patch)
        return a.patch < b.patch;
    // Tested before b, so two normal releases with equal numbers give false both ways, while
    // 1.0.0-rc precedes 1.0.0.
    if (a.preRelease.empty())
        return false;
    if (b.preRelease.empty())
        return true;
    for (std::size_t index = 0; index < a.preRelease.size() && index < b.preRelease.size(); ++index)
        if (int order = compareIdentifiers(a.preRelease[index], b.preRelease[index]); order != 0)
            return order < 0;
    // All shared identifiers are equal, so the shorter list comes first: alpha precedes alpha.1.
    return a.preRelease.size() < b.preRelease.size();
}

} // namespace corvane
