#pragma once

// The reading half of the selector atlas: the recorded baselines in the directory that
// CORVANE_ATLAS_BASELINES names, each paired with a live capture of the same region of Logic Pro's
// main window. Only reads; every failure ends as a dropped file name or as an empty answer.

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Qualification/Atlas/AtlasComparisonEvidence.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::AtlasQualification {

inline constexpr const char* baselinesVariable = "CORVANE_ATLAS_BASELINES";
inline constexpr int captureDepth = 6;
inline constexpr int groupSearchDepth = 8;

struct RunningVariant {
    std::int32_t processID = 0;
    std::string bundleID;
    std::string version; // the bundle's short version exactly as read
    friend bool operator==(const RunningVariant&, const RunningVariant&) = default;
};

struct CaptureResult {
    std::vector<Pair> pairs;
    std::vector<std::string> dropped; // file names, in processing order
    friend bool operator==(const CaptureResult&, const CaptureResult&) = default;
};

/// Whether a version text, trimmed and lowercased, is "", "observed", "unknown" or "unspecified".
bool isPlaceholderVersion(const std::string& version);

/// The desktop edition of Logic Pro when it runs, with its short version; nothing for another edition.
std::optional<RunningVariant> identifyLogicVariant(const LogicProTarget::Operations& operations);
std::optional<RunningVariant> identifyLogicVariant();

/// The pairs of the baselines in `directory`: nothing paired and every file dropped when the running
/// application does not answer as a recording needs (process, edition, version, window, locale).
CaptureResult captureAtlasPairs(const std::filesystem::path& directory, const AXElement& window,
                                const AXHelpers::Runtime& ax, const RunningVariant& variant,
                                const LogicProVariantTable& policy);
CaptureResult captureAtlasPairs(const std::filesystem::path& directory, const AXElement& window,
                                const AXHelpers::Runtime& ax, const RunningVariant& variant);

/// The control bar, the window itself for "window", else the one group titled (or described) as the scope.
std::optional<AXElement> resolveBaselineScope(const std::string& scope, const AXElement& window,
                                              const AXHelpers::Runtime& ax);

/// The entry over given sources: the variable's value, the application lookups and the Accessibility
/// runtime (the probe hands in its own; the others are the live ones).
CaptureResult compareWithBaselines(const std::optional<std::string>& directory,
                                   const LogicProTarget::Operations& operations, const AXHelpers::Runtime& ax);
/// Over the process environment and the live runtimes.
CaptureResult compareWithEnvironmentBaselines();

} // namespace corvane::AtlasQualification
