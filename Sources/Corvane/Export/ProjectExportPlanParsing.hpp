#pragma once

// The request checks of an export plan, in the order a plan refuses: projects, output root, kinds,
// collision policy, naming policy. Each answers its value or the one refusal text the caller shows.
// Texts that may come under several aliases are read by the caller's dispatcher and handed in.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvane::ProjectExportPlanParsing {

/// `projects` when it is an array (every element a string, not empty), else the one aliased
/// `project`/`path` text.
std::expected<std::vector<std::string>, std::string> parseProjects(const nlohmann::json& params,
                                                                   std::string_view aliasedProject);
/// Absolute, link-resolved and standardised; never "/", a system location, or an existing file.
std::expected<std::string, std::string> parseOutputRoot(std::string_view aliasedOutputRoot);
/// Whether an output root lies in a system location, judged on the standardised root as given and on
/// its link-resolved form: either one under a listed prefix refuses.
bool isSystemLocation(std::string_view standardizedAsGiven, std::string_view resolved);
/// `artifacts` when it is an array of strings (lower-cased, trimmed), else the one aliased kind
/// (lower-cased, not trimmed); answers the distinct kinds sorted.
std::expected<std::vector<std::string>, std::string> parseArtifactKinds(const nlohmann::json& params,
                                                                        std::string_view aliasedKind);
std::expected<std::string, std::string> parseCollisionPolicy(std::string_view policy);
std::expected<std::string, std::string> parseNamingPolicy(std::string_view policy);

}  // namespace corvane::ProjectExportPlanParsing
