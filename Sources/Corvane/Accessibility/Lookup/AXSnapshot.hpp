#pragma once

// A stored, language-neutral Accessibility tree of one interface scope: structure and
// interface vocabulary, never the texts of a project or user (those become their shape).

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"

namespace corvane::AXSnapshot {

struct Node {
    std::string role;
    std::optional<std::string> subrole;
    std::optional<std::string> description;
    std::optional<std::string> help;
    std::optional<std::string> identifier;
    std::optional<std::string> valueRange;
    std::vector<Node> children;
    bool operator==(const Node&) const = default;

    static Node capture(const AXElement& element, int depth, int maxDepth, const AXHelpers::Runtime& runtime);
    static Node normalizedForComparison(const Node& node, const std::string& label);
};

struct Document {
    std::string logicVersion;
    std::string locale;
    std::string scope;
    std::string capturedFrom;
    Node root;
    bool operator==(const Document&) const = default;
};

const std::set<std::string>& vocabulary();
const std::set<std::string>& vocabularyRoles();
const std::set<std::string>& labelRestoringScopes();

std::string textShape(const std::string& text);
std::optional<std::string> normalizedText(const std::optional<std::string>& text, const std::optional<std::string>& role);

nlohmann::json toJSON(const Node& node);
nlohmann::json toJSON(const Document& document);
// Pretty-printed with sorted keys and unescaped slashes, as the probe prints it.
std::string encodeDocument(const Document& document);
// Fails when a required key is missing or of the wrong type.
std::optional<Node> nodeFromJSON(const nlohmann::json& json);
std::optional<Document> documentFromJSON(const nlohmann::json& json);

} // namespace corvane::AXSnapshot
