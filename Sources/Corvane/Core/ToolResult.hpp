#pragma once

// Tool definitions and tool results: the shapes every tool is described and answered with. A result's
// text is the single source of truth; its structured content is derived from the text (the text's own
// JSON object, or {"message": text}).

#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

namespace corvane {

using SharedJSON = std::shared_ptr<const nlohmann::json>;

struct ToolDefinition {
    std::string name;
    std::string description;
    SharedJSON inputSchema;
    SharedJSON outputSchema; // absent unless the listing attaches one

    /// The wire form: "name", "description", "inputSchema" and, when set, "outputSchema".
    nlohmann::json toJSON() const;
};

struct ToolResult {
    std::string text;
    SharedJSON structuredContent; // absent only for results built without one
    bool isError = false;

    /// The wire form: one text item, "structuredContent" when present, and "isError" always.
    nlohmann::json toJSON() const;
};

ToolDefinition makeCuratedToolDefinition(std::string name, std::string description,
                                         const std::string& commandDescription);
nlohmann::json makeToolInputSchema(const std::string& commandDescription);
nlohmann::json makeHonestContractOutputSchema();
ToolDefinition withOutputSchema(ToolDefinition definition, const nlohmann::json& schema);

ToolResult makeToolResult(std::string text, bool isError);
/// The text's JSON object, or nothing (not JSON, or JSON of another kind).
std::optional<nlohmann::json> decodeStructuredContent(std::string_view text);
ToolResult makeToolResultWithStructuredContent(std::string text, const std::optional<nlohmann::json>& structured,
                                               bool isError);
ToolResult makeInvalidParamsResult(const std::string& message, const nlohmann::json& extraFields);
ToolResult makeFailureToolResult(HonestContract::FailureError code, const std::string& hint,
                                 const nlohmann::json& extraFields);
ToolResult makeNotExposedResult(const std::string& operation, const std::optional<std::string>& detail = std::nullopt);

} // namespace corvane
