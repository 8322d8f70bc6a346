#pragma once

// A release version: Semantic Versioning 2.0.0 with one optional leading "v" or "V". Waiver expiry
// and the promotion decision read versions through it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct ReleaseVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    std::vector<std::string> preRelease; // empty for a normal release; build metadata is checked, then dropped

    friend bool operator==(const ReleaseVersion&, const ReleaseVersion&) = default;

    /// The version of a text, untrimmed; nothing when it is not one. Never fails otherwise.
    static std::optional<ReleaseVersion> parse(std::string_view text);
    /// Whether `a` has strictly lower precedence than `b` (build metadata takes no part).
    static bool precedes(const ReleaseVersion& a, const ReleaseVersion& b);
};

} // namespace corvane
