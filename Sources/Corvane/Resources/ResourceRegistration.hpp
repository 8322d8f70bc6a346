#pragma once

// The two advertised lists of the logic:// resources: the static resources, each with one concrete
// URI, and the resource templates. Both are built once per process and handed out unchanged; clients
// see them in this order, which is not the priority order.

#include <nlohmann/json_fwd.hpp>

#include <set>
#include <string>
#include <vector>

namespace corvane::ResourceHandlers {

struct StaticResource {
    std::string name;
    std::string uri;
    double priority = 0;
    std::string description;
};

struct ResourceTemplate {
    std::string uriTemplate;
    std::string name;
    std::string description;
};

inline constexpr const char* resourceLastModified = "2026-09-28T00:00:00Z";

const std::vector<StaticResource>& staticResources();
const std::vector<ResourceTemplate>& resourceTemplates();

/// The MCP forms: mimeType "application/json"; static entries carry annotations (audience
/// ["assistant"], priority, lastModified), templates none.
const nlohmann::json& staticResourcesJSON();
const nlohmann::json& resourceTemplatesJSON();

std::set<std::string> knownResourceURIs();
std::set<std::string> knownResourceTemplates();

} // namespace corvane::ResourceHandlers
