/*
 * Turns operation catalogue entries into JSON Schema for tool inputs, with one variant per entry.
 * enrichToolInputSchemas picks out a tool's entries; toolInputSchema sorts them and lays a command
 * enum and a oneOf list over the tool's base schema. A variant takes its parameter names from the
 * catalogue entry, and their types, allowed values and required groups from the operation's
 * parameter contract when there is one. No state is kept between calls.
 */
#include "Corvane/Core/Registry/ToolInputSchemas.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/OperationParameterContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"

namespace corvane {

namespace {

using nlohmann::json;

// Null when the entry's id text names no known operation or no contract is found for it; callers
// then leave out types and required groups.
const OperationParameterContract* contractOf(const OperationCatalogEntry& entry) {
    auto id = operationIDFromRawValue(entry.id);
    return id ? OperationParameterContract::find(*id) : nullptr;
}

// Splits on '+' and drops empty pieces: "index+name" gives index and name, "index" gives just
// itself, and an empty text gives an empty list.
std::vector<std::string> splitAlternative(const std::string& alternative) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto end = alternative.find('+', start);
        auto piece = alternative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return pieces;
}

} // namespace

std::string commandSummary(const OperationCatalogEntry& entry) {
    std::string summary = entry.id + "; " + entry.mutability + "; confirmation " + entry.confirmation + "; target " +
                          entry.target + "; verification " + entry.verification + "; retry " + entry.retry +
                          "; availability " + entry.availability;
    if (entry.indexBinding) summary += "; index binding " + *entry.indexBinding;
    return summary;
}

void sortedByCommand(std::vector<OperationCatalogEntry>& entries) {
    std::ranges::stable_sort(entries, [](const auto& a, const auto& b) { return a.command < b.command; });
}

json commandParamsSchema(const OperationCatalogEntry& entry, bool strict) {
    const auto* contract = contractOf(entry);
    json properties = json::object();
    for (const auto& name : entry.allowedParams) {
        if (properties.contains(name)) {
            // The catalogue lists each name once; a repeat means the table itself is broken.
            std::cerr << "duplicate parameter " << name << " in catalogue entry " << entry.id << '\n';
            std::abort();
        }
        // An empty schema accepts any value; a parameter keeps it when there is no contract or the
        // contract gives it no kind.
        json property = json::object();
        if (contract != nullptr) {
            auto rule = contract->params.find(name);
            if (rule != contract->params.end() && rule->second.kind) {
                property = schemaFragment(*rule->second.kind);
                if (rule->second.allowed) property["enum"] = *rule->second.allowed;
            }
        }
        properties[name] = std::move(property);
    }
    json schema = {{"type", "object"}, {"properties", std::move(properties)}};
    auto id = operationIDFromRawValue(entry.id);
    // Extra keys are refused only when the id resolves and the operation is not exempt. Otherwise
    // the keyword is left out, which JSON Schema reads as allowing them.
    if (strict && id && !OperationRegistry::paramCheckExemptOperations().contains(*id)) {
        schema["additionalProperties"] = false;
    }
    // All groups must hold, while one alternative is enough within a group. The groups {"index",
    // "name+type"} and {"value"} become an allOf of two members: an anyOf over required [index]
    // and required [name, type], then a plain required [value] without the anyOf wrapper.
    if (contract != nullptr && !contract->required.empty()) {
        json groups = json::array();
        for (const auto& group : contract->required) {
            json alternatives = json::array();
            for (const auto& alternative : group) alternatives.push_back(json{{"required", splitAlternative(alternative)}});
            groups.push_back(group.size() == 1 ? alternatives[0] : json{{"anyOf", std::move(alternatives)}});
        }
        schema["allOf"] = std::move(groups);
    }
    return schema;
}

json commandVariantSchema(const OperationCatalogEntry& entry, bool strict) {
    const auto* contract = contractOf(entry);
    // The required groups sit inside the params schema, which is not applied when params is
    // missing, so params itself must be required as soon as one group exists.
    bool hasRequired = contract != nullptr && !contract->required.empty();
    return json{
        {"title", entry.command},
        {"description", commandSummary(entry)},
        {"properties", json{{"command", json{{"const", entry.command}}}, {"params", commandParamsSchema(entry, strict)}}},
        {"required", hasRequired ? json::array({"command", "params"}) : json::array({"command"})},
    };
}

// Keeps the base schema's other properties and top-level keys, but replaces type, required, oneOf
// and the command enum. A base that is not an object counts as empty. Sorting works on a copy, so
// the caller's list keeps its order.
json toolInputSchema(const json& baseSchema, std::vector<OperationCatalogEntry> entries, bool strict) {
    sortedByCommand(entries);
    json properties = json::object();
    if (baseSchema.is_object()) {
        auto it = baseSchema.find("properties");
        if (it != baseSchema.end() && it->is_object()) properties = *it;
    }
    json command = json{{"type", "string"}};
    if (auto it = properties.find("command"); it != properties.end() && it->is_object()) command = *it;
    json commands = json::array();
    for (const auto& entry : entries) commands.push_back(entry.command);
    command["enum"] = std::move(commands);

    json schema = baseSchema.is_object() ? baseSchema : json::object();
    properties["command"] = std::move(command);
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    schema["required"] = json::array({"command"});
    json variants = json::array();
    for (const auto& entry : entries) variants.push_back(commandVariantSchema(entry, strict));
    // oneOf demands exactly one match. The command const tells the variants apart, which relies on
    // no command appearing twice among the entries.
    schema["oneOf"] = std::move(variants);
    return schema;
}

json catalogToolInputSchema(const json& baseSchema, std::vector<OperationCatalogEntry> entries, bool strict) {
    return toolInputSchema(baseSchema, std::move(entries), strict);
}

std::vector<ToolDefinition> enrichToolInputSchemas(std::vector<ToolDefinition> tools, bool enabled, bool strict,
                                                   const std::vector<OperationCatalogEntry>& entries) {
    if (!enabled) return tools;
    for (auto& tool : tools) {
        auto own = catalogEntriesForTool(tool.name, entries);
        // Without entries the enum would be empty and no command could validate, so the tool keeps
        // the schema it has.
        if (own.empty()) continue;
        json base = tool.inputSchema ? *tool.inputSchema : json::object();
        // The shared schema is const, so a new one is built and the pointer replaced; other
        // holders of the old schema see no change.
        tool.inputSchema = std::make_shared<const json>(toolInputSchema(base, std::move(own), strict));
    }
    return tools;
}

std::vector<OperationCatalogEntry> catalogEntriesForTool(std::string_view toolName,
                                                         const std::vector<OperationCatalogEntry>& entries) {
    std::vector<OperationCatalogEntry> own;
    for (const auto& entry : entries) {
        if (entry.tool == toolName) own.push_back(entry);
    }
    return own;
}

} // namespace corvane
