/*
 * Builds tool definitions and tool results and turns them into their JSON wire form. Failure
 * helpers feed into one another: invalid-params and not-exposed results go through
 * makeFailureToolResult, which encodes an envelope text and passes it to makeToolResult, where the
 * structured content is derived from that text. Schemas and structured content are held as shared
 * const JSON, so copies of a definition or result share them and a change means installing a new
 * value.
 */
#include "Corvane/Core/ToolResult.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

using json = nlohmann::json;

json ToolDefinition::toJSON() const {
    json out = {{"name", name}, {"description", description}};
    // The key is written even without a schema, as an empty object; outputSchema is left out
    // instead.
    out["inputSchema"] = inputSchema ? *inputSchema : json::object();
    if (outputSchema)
        out["outputSchema"] = *outputSchema;
    return out;
}

json ToolResult::toJSON() const {
    json out = {{"content", json::array({json{{"type", "text"}, {"text", text}}})}, {"isError", isError}};
    if (structuredContent)
        out["structuredContent"] = *structuredContent;
    return out;
}

json makeToolInputSchema(const std::string& commandDescription) {
    return json{{"type", "object"},
                {"properties",
                 {{"command", {{"type", "string"}, {"description", commandDescription}}},
                  {"params", {{"type", "object"}, {"description", "Command-specific parameters"}}}}},
                {"required", json::array({"command"})}};
}

ToolDefinition makeCuratedToolDefinition(std::string name, std::string description,
                                         const std::string& commandDescription) {
    return ToolDefinition{std::move(name), std::move(description),
                          std::make_shared<const json>(makeToolInputSchema(commandDescription)), nullptr};
}

json makeHonestContractOutputSchema() {
    return json{{"type", "object"},
                {"description", "Mutating commands return the Honest Contract envelope (success/verified/state, "
                                "additional operation-specific keys); read-only commands return command-specific "
                                "JSON objects."},
                {"properties",
                 {{"success", {{"type", "boolean"}}}, {"verified", {{"type", "boolean"}}}, {"state", {{"type", "string"}}}}},
                {"additionalProperties", true}};
}

// Works on its own copy of the definition, so one passed as an lvalue keeps its previous output
// schema.
ToolDefinition withOutputSchema(ToolDefinition definition, const json& schema) {
    definition.outputSchema = std::make_shared<const json>(schema);
    return definition;
}

std::optional<json> decodeStructuredContent(std::string_view text) {
    // With exceptions turned off, malformed text yields a discarded value instead of a throw.
    // Valid JSON such as 42 or [1] is also turned down, because only an object qualifies.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

ToolResult makeToolResult(std::string text, bool isError) {
    // The text must be decoded before it is moved into the result below. The text {"a":1} gives
    // that object, while "done" gives {"message":"done"}.
    auto structured = decodeStructuredContent(text);
    if (!structured)
        structured = json{{"message", text}};
    return ToolResult{std::move(text), std::make_shared<const json>(std::move(*structured)), isError};
}

// Takes the structured content as given and does not compare it with the text. Without a value the
// pointer stays null, and toJSON leaves the key out.
ToolResult makeToolResultWithStructuredContent(std::string text, const std::optional<json>& structured,
                                               bool isError) {
    return ToolResult{std::move(text), structured ? std::make_shared<const json>(*structured) : nullptr, isError};
}

ToolResult makeFailureToolResult(HonestContract::FailureError code, const std::string& hint,
                                 const json& extraFields) {
    return makeToolResult(HonestContract::encodeFailure(code, hint, extraFields), true);
}

ToolResult makeInvalidParamsResult(const std::string& message, const json& extraFields) {
    return makeFailureToolResult(HonestContract::FailureError::invalidParams, message, extraFields);
}

ToolResult makeNotExposedResult(const std::string& operation, const std::optional<std::string>& detail) {
    // For the operation "x" and the detail "y" the hint reads "x is not exposed in the production
    // MCP contract — y"; the operation is also passed as a field of its own, so clients need not
    // parse the sentence.
    std::string hint = operation + " is not exposed in the production MCP contract";
    if (detail)
        hint += " \u2014 " + *detail;
    return makeFailureToolResult(HonestContract::FailureError::commandNotExposed, hint,
                                 json{{"operation", operation}, {"not_exposed", true}, {"supported", false}});
}

} // namespace corvane
