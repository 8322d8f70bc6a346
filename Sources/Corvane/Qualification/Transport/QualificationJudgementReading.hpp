#pragma once

// Typed reads of the JSON texts the judgements look at: a text counts only as UTF-8 JSON with an
// object at the top level, and a member read as a text, number or Boolean is absent when it holds
// any other JSON type. Nothing here throws.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::QualificationJudgementReading {

/// The text as a JSON object; nothing for invalid UTF-8, non-JSON, too deep a nesting or another
/// top-level value.
std::optional<nlohmann::json> parseObject(std::string_view text);

std::optional<std::string> text(const nlohmann::json& object, std::string_view key);
/// Any JSON number (integer or fraction), never a Boolean.
std::optional<double> number(const nlohmann::json& object, std::string_view key);
std::optional<bool> boolean(const nlohmann::json& object, std::string_view key);
/// The member when it is an object or an array; null otherwise.
const nlohmann::json* object(const nlohmann::json& object, std::string_view key);
const nlohmann::json* array(const nlohmann::json& object, std::string_view key);
bool allObjects(const nlohmann::json& array);

/// Ascending by each text's canonical (NFC) form, so canonically equivalent texts sort together.
void sortTexts(std::vector<std::string>& texts);
/// Same length and canonically equivalent element by element.
bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b);

} // namespace corvane::QualificationJudgementReading
