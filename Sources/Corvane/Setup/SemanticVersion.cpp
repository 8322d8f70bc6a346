#include "Corvane/Setup/SemanticVersion.hpp"

#include <charconv>
#include <vector>

namespace corvane::SetupDoctor {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::optional<std::int64_t> digitsOnly(std::string_view part) {
    if (part.empty()) return std::nullopt;
    for (char c : part)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    return value;
}

// A base-10 integer (an optional sign, then digits); anything else counts as 0.
std::int64_t dottedPart(std::string_view part) {
    std::int64_t value = 0;
    auto start = part.data();
    if (!part.empty() && part.front() == '+') ++start;
    auto [end, ec] = std::from_chars(start, part.data() + part.size(), value);
    if (ec != std::errc{} || end != part.data() + part.size()) return 0;
    return value;
}

int sign(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

std::string_view trimmedText(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    text = trimmedText(text);
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    SemanticVersion version;
    auto plus = text.find('+');
    std::string_view core = text.substr(0, plus);
    if (plus != std::string_view::npos && plus + 1 < text.size()) version.build = std::string(text.substr(plus + 1));
    auto dash = core.find('-');
    std::string_view numbers = core.substr(0, dash);
    if (dash != std::string_view::npos) {
        auto prerelease = core.substr(dash + 1);
        if (prerelease.empty()) return std::nullopt;
        version.prerelease = std::string(prerelease);
    }
    std::vector<std::string_view> parts;
    while (true) {
        auto dot = numbers.find('.');
        parts.push_back(numbers.substr(0, dot));
        if (dot == std::string_view::npos) break;
        numbers.remove_prefix(dot + 1);
    }
    if (parts.size() != 3) return std::nullopt;
    auto major = digitsOnly(parts[0]), minor = digitsOnly(parts[1]), patch = digitsOnly(parts[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string SemanticVersion::coreText() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

bool operator<(const SemanticVersion& a, const SemanticVersion& b) {
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    if (a.patch != b.patch) return a.patch < b.patch;
    if (!a.prerelease) return false;
    if (!b.prerelease) return true;
    return *a.prerelease < *b.prerelease;
}

int compareVersions(std::string_view a, std::string_view b) {
    auto left = SemanticVersion::parse(a), right = SemanticVersion::parse(b);
    if (!left || !right) return compareDottedVersions(a, b);
    if (int c = sign(left->major, right->major)) return c;
    if (int c = sign(left->minor, right->minor)) return c;
    if (int c = sign(left->patch, right->patch)) return c;
    if (!left->prerelease && !right->prerelease) return 0;
    if (!left->prerelease) return 1;
    if (!right->prerelease) return -1;
    return sign(*left->prerelease, *right->prerelease);
}

int compareDottedVersions(std::string_view a, std::string_view b) {
    auto numbers = [](std::string_view text) {
        std::vector<std::int64_t> list;
        while (!text.empty()) {
            auto dot = text.find('.');
            auto part = text.substr(0, dot);
            if (!part.empty()) list.push_back(dottedPart(part));
            if (dot == std::string_view::npos) break;
            text.remove_prefix(dot + 1);
        }
        return list;
    };
    auto left = numbers(a), right = numbers(b);
    auto length = std::max(left.size(), right.size());
    left.resize(length, 0);
    right.resize(length, 0);
    for (std::size_t i = 0; i < length; ++i)
        if (int c = sign(left[i], right[i])) return c;
    return 0;
}

std::string displayVersion(std::string_view text) {
    if (auto version = SemanticVersion::parse(text)) return version->coreText();
    auto trimmed = trimmedText(text);
    if (!trimmed.empty() && (trimmed.front() == 'v' || trimmed.front() == 'V')) trimmed.remove_prefix(1);
    return std::string(trimmed.substr(0, trimmed.find('-')));
}

} // namespace corvane::SetupDoctor
