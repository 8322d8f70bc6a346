#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/Registry/OperationCatalog.hpp"
#include "Corvane/Core/ToolResult.hpp"

namespace corvane {

/// One line describing a command's policies (id; mutability; confirmation ...; index binding ...).
std::string commandSummary(const OperationCatalogEntry& entry);
/// Stable sort by command text.
void sortedByCommand(std::vector<OperationCatalogEntry>& entries);
/// The "params" schema of one command: typed properties from its contract, required groups as
/// "allOf", and "additionalProperties": false when strict (except for the saga operations).
nlohmann::json commandParamsSchema(const OperationCatalogEntry& entry, bool strict);
/// The variant of one command: title, description, command const and params schema.
nlohmann::json commandVariantSchema(const OperationCatalogEntry& entry, bool strict);
/// A tool's input schema rebuilt from its static base schema and its catalogue entries.
nlohmann::json toolInputSchema(const nlohmann::json& baseSchema, std::vector<OperationCatalogEntry> entries, bool strict);
nlohmann::json catalogToolInputSchema(const nlohmann::json& baseSchema, std::vector<OperationCatalogEntry> entries,
                                      bool strict);

/// The entries whose tool is `toolName`, in their given order.
std::vector<OperationCatalogEntry> catalogEntriesForTool(std::string_view toolName,
                                                         const std::vector<OperationCatalogEntry>& entries);

/// Rewrites the input schema of every tool definition that has catalogue entries; with `enabled` off,
/// or for a tool without entries, the definition is returned unchanged. `Tool` needs a `name` text and
/// an `inputSchema` JSON value; every other field is kept.
template <class Tool>
std::vector<Tool> enrichToolInputSchemas(std::vector<Tool> tools, bool enabled, bool strict,
                                         const std::vector<OperationCatalogEntry>& entries) {
    if (!enabled) return tools;
    for (auto& tool : tools) {
        auto own = catalogEntriesForTool(tool.name, entries);
        if (own.empty()) continue;
        tool.inputSchema = toolInputSchema(tool.inputSchema, std::move(own), strict);
    }
    return tools;
}

/// The same for the server's tool definitions, whose schemas are shared values.
std::vector<ToolDefinition> enrichToolInputSchemas(std::vector<ToolDefinition> tools, bool enabled, bool strict,
                                                   const std::vector<OperationCatalogEntry>& entries);

} // namespace corvane
