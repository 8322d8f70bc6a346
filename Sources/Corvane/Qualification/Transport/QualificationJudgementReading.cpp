/*
 * Reads typed members out of JSON and compares lists of texts by Unicode canonical equivalence.
 * The typed readers share one lookup that answers null for a non-object or a missing key, so a
 * caller can chain them without checking types first. Pointers returned for objects and arrays
 * point into the caller's JSON value and last only as long as it does.
 */
#include "Corvane/Qualification/Transport/QualificationJudgementReading.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/TextLibraries.hpp"
#include "Corvane/Core/Verified/ExactValueEquality.hpp"

#include <algorithm>

namespace corvane::QualificationJudgementReading {

namespace {

// Bounds the nesting so that hostile or broken input cannot drive the parser arbitrarily deep.
constexpr std::size_t kMaxDepth = 512;

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    // The check must come before the lookup, because a scalar or an array has no members to find.
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Falls back to the text as it stands when the normalizer is unavailable or fails, so sorting
// still works, then by raw bytes.
std::string canonicalForm(const std::string& text) {
    const auto* nfc = TextLibraries::nfc();
    if (!nfc) return text;
    UErrorCode status = U_ZERO_ERROR;
    auto normal = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

} // namespace

std::optional<nlohmann::json> parseObject(std::string_view body) {
    auto parsed = parseJSONWithDepthLimit(body, kMaxDepth);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(*parsed);
}

std::optional<std::string> text(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> number(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<bool> boolean(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

const nlohmann::json* object(const nlohmann::json& parent, std::string_view key) {
    const auto* value = member(parent, key);
    return value && value->is_object() ? value : nullptr;
}

const nlohmann::json* array(const nlohmann::json& parent, std::string_view key) {
    const auto* value = member(parent, key);
    return value && value->is_array() ? value : nullptr;
}

bool allObjects(const nlohmann::json& rows) {
    // An empty array passes, since no row breaks the rule.
    return rows.is_array() && std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row.is_object(); });
}

void sortTexts(std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> keyed;
    // The move is only a cast here: canonicalForm builds its own string before the pair takes over
    // the text.
    for (auto& t : texts) keyed.emplace_back(canonicalForm(t), std::move(t));
    // Only the keys are compared, and the sort is stable, so equivalent spellings keep their given
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    texts.clear();
    for (auto& [key, t] : keyed) texts.push_back(std::move(t));
}

// The comparison goes by position; lists whose order does not matter need sorting first.
bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!canonicallyEquivalent(a[i], b[i])) return false;
    return true;
}

} // namespace corvane::QualificationJudgementReading
