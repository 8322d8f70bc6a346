/*
 * Builds the project descriptor by trimming first and testing afterwards, so a name made only of
 * spaces is refused like an empty one.
 */
#include "Corvane/State/ProjectIssuance.hpp"

#include "Corvane/Core/ParamValues.hpp"

namespace corvane {

std::optional<TargetDescriptor> ProjectIssuance::issueProjectReference(std::string_view projectName,
                                                                       std::optional<std::string_view> projectFilePath,
                                                                       std::uint64_t projectEpoch) {
    auto name = trimWhitespaceAndNewlines(projectName);
    // An absent path becomes an empty view, so the single test below covers absent, empty and
    // blank paths.
    auto path = trimWhitespaceAndNewlines(projectFilePath.value_or(std::string_view{}));
    if (name.empty() || path.empty()) return std::nullopt;
    TargetDescriptor descriptor;
    descriptor.trackIndex = -1;
    descriptor.projectName = std::move(name);
    descriptor.projectFilePath = std::move(path);
    descriptor.projectEpoch = projectEpoch;
    return descriptor;
}

} // namespace corvane
