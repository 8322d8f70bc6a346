#include "Corvane/Server/Registry/InitializeCapabilityFilter.hpp"

#include "Corvane/Core/JSONHelpers.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

using nlohmann::json;

// A small scanner over text that has already been validated as JSON: it finds the byte ranges of
// members so that the rewrite can leave every other byte as received.
struct Span {
    std::size_t begin;
    std::size_t end; // one past the last byte
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    return pos;
}

std::size_t skipString(std::string_view text, std::size_t pos) {
    ++pos; // opening quote
    while (pos < text.size()) {
        if (text[pos] == '\\') {
            pos += 2;
        } else if (text[pos] == '"') {
            return pos + 1;
        } else {
            ++pos;
        }
    }
    return pos;
}

std::size_t skipValue(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return pos;
    char c = text[pos];
    if (c == '"') return skipString(text, pos);
    if (c == '{' || c == '[') {
        int depth = 0;
        while (pos < text.size()) {
            char d = text[pos];
            if (d == '"') {
                pos = skipString(text, pos);
                continue;
            }
            if (d == '{' || d == '[') ++depth;
            if (d == '}' || d == ']') {
                --depth;
                if (depth == 0) return pos + 1;
            }
            ++pos;
        }
        return pos;
    }
    while (pos < text.size() && !isSpace(text[pos]) && text[pos] != ',' && text[pos] != '}' && text[pos] != ']') ++pos;
    return pos;
}

struct Member {
    std::string name;
    Span key;
    Span value;
};

// The members of the object whose "{" is at `pos`, in text order.
std::vector<Member> members(std::string_view text, std::size_t pos) {
    std::vector<Member> out;
    pos = skipSpace(text, pos + 1);
    while (pos < text.size() && text[pos] != '}') {
        Span key{pos, skipString(text, pos)};
        auto name = json::parse(text.substr(key.begin, key.end - key.begin), nullptr, false);
        pos = skipSpace(text, key.end);
        pos = skipSpace(text, pos + 1); // the colon
        Span value{pos, skipValue(text, pos)};
        out.push_back({name.is_string() ? name.get<std::string>() : std::string(), key, value});
        pos = skipSpace(text, value.end);
        if (pos < text.size() && text[pos] == ',') pos = skipSpace(text, pos + 1);
    }
    return out;
}

// The value span of the last member called `name` (the parser keeps the last of duplicates).
std::optional<Span> memberValue(std::string_view text, std::size_t objectPos, std::string_view name) {
    std::optional<Span> found;
    for (const auto& member : members(text, objectPos)) {
        if (member.name == name) found = member.value;
    }
    return found;
}

} // namespace

namespace {

// The experimental capabilities object of an initialize request, if the message is one that has it.
json* experimentalCapabilities(json& message) {
    if (!message.is_object()) return nullptr;
    auto method = message.find("method");
    if (method == message.end() || !method->is_string() || method->get_ref<const std::string&>() != "initialize")
        return nullptr;
    auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return nullptr;
    auto capabilities = params->find("capabilities");
    if (capabilities == params->end() || !capabilities->is_object()) return nullptr;
    auto experimental = capabilities->find("experimental");
    if (experimental == capabilities->end() || !experimental->is_object()) return nullptr;
    return &*experimental;
}

std::vector<std::string> nonStringMembers(const json& object) {
    std::vector<std::string> names;
    for (const auto& [name, value] : object.items()) {
        if (!value.is_string()) names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
}

// Deep enough for any initialize request; deeper text is left to the server's own refusal.
constexpr std::size_t maxFilterDepth = 128;

} // namespace

std::vector<std::string> removeNonStringExperimentalCapabilities(json& message) {
    auto* experimental = experimentalCapabilities(message);
    if (!experimental) return {};
    auto removed = nonStringMembers(*experimental);
    for (const auto& name : removed) experimental->erase(name);
    return removed;
}

SanitizedFrame sanitizeInitializeCapabilities(std::string_view frame) {
    SanitizedFrame unchanged{std::string(frame), {}};
    // Bounded like every parse of outside input: a line of brackets must cost neither the stack nor
    // memory in proportion to its nesting.
    auto parsed = parseJSONWithDepthLimit(frame, maxFilterDepth);
    if (!parsed) return unchanged;
    auto* experimental = experimentalCapabilities(*parsed);
    if (!experimental) return unchanged;
    auto removed = nonStringMembers(*experimental);
    if (removed.empty()) return unchanged;

    auto top = skipSpace(frame, 0);
    auto paramsSpan = memberValue(frame, top, "params");
    if (!paramsSpan) return unchanged;
    auto capabilitiesSpan = memberValue(frame, paramsSpan->begin, "capabilities");
    if (!capabilitiesSpan) return unchanged;
    auto experimentalSpan = memberValue(frame, capabilitiesSpan->begin, "experimental");
    if (!experimentalSpan) return unchanged;

    // Keep the string-valued members exactly as received.
    std::string kept = "{";
    bool first = true;
    for (const auto& member : members(frame, experimentalSpan->begin)) {
        if (frame[member.value.begin] != '"') continue;
        if (std::ranges::find(removed, member.name) != removed.end()) continue;
        if (!first) kept += ",";
        first = false;
        kept += frame.substr(member.key.begin, member.key.end - member.key.begin);
        kept += ":";
        kept += frame.substr(member.value.begin, member.value.end - member.value.begin);
    }
    kept += "}";

    std::string rewritten;
    rewritten.reserve(frame.size());
    rewritten += frame.substr(0, experimentalSpan->begin);
    rewritten += kept;
    rewritten += frame.substr(experimentalSpan->end);
    if (!parseJSONWithDepthLimit(rewritten, maxFilterDepth)) return unchanged;
    return {std::move(rewritten), std::move(removed)};
}

} // namespace corvane
