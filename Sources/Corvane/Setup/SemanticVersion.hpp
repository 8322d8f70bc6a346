#pragma once
// Version texts as the doctor compares them: three numbers with an optional prerelease and build,
// and a dotted fallback for texts that are not of that form ("12.3").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::SetupDoctor {

struct SemanticVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    std::optional<std::string> prerelease;
    std::optional<std::string> build;

    // "v3.18.0-rc.1+abc" → 3, 18, 0, "rc.1", "abc"; "3.18" and "3.18.0-" are not versions.
    static std::optional<SemanticVersion> parse(std::string_view text);
    std::string coreText() const;

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
    // Numbers first; a prerelease sorts before its release; the build never takes part.
    friend bool operator<(const SemanticVersion& a, const SemanticVersion& b);
};

// −1, 0 or 1: as semantic versions when both parse, else `compareDottedVersions`.
int compareVersions(std::string_view a, std::string_view b);
// Dot-separated numbers, a part that is not a number counting as 0, the shorter padded with zeros.
int compareDottedVersions(std::string_view a, std::string_view b);
// The three numbers of a version; else the trimmed text without one leading "v" and cut before "-".
std::string displayVersion(std::string_view text);

// Whitespace and line ends trimmed from both ends.
std::string_view trimmedText(std::string_view text);

} // namespace corvane::SetupDoctor
