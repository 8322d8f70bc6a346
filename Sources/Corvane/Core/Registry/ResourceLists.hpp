#pragma once

// The two advertised lists of the logic:// resources: the static resources, each with one concrete
// URI, and the resource templates. Both are built once per process and handed out unchanged; clients
// see them in this order, which is not the priority order. They live here, below the tools, because
// the system tool's help overview counts them; the resources area keeps their MCP forms.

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

const std::vector<StaticResource>& staticResources();
const std::vector<ResourceTemplate>& resourceTemplates();

} // namespace corvane::ResourceHandlers
