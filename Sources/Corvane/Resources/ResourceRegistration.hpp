#pragma once

// The MCP forms of the two advertised lists of the logic:// resources (the lists themselves are in
// Core, where the system tool's help counts them).

#include "Corvane/Core/Registry/ResourceLists.hpp"

#include <nlohmann/json_fwd.hpp>

#include <set>
#include <string>
#include <vector>

namespace corvane::ResourceHandlers {

inline constexpr const char* resourceLastModified = "2026-09-28T00:00:00Z";

/// The MCP forms: mimeType "application/json"; static entries carry annotations (audience
/// ["assistant"], priority, lastModified), templates none.
const nlohmann::json& staticResourcesJSON();
const nlohmann::json& resourceTemplatesJSON();

std::set<std::string> knownResourceURIs();
std::set<std::string> knownResourceTemplates();

} // namespace corvane::ResourceHandlers
