/*
 * Turns a live Accessibility tree into a storable Node tree and converts that tree to and from
 * JSON. Capture walks the elements recursively and passes descriptions and help through
 * normalizedText, which keeps known interface words for a few control roles and reduces other text
 * to its shape, a length plus character classes. The vocabulary is built once from the locale
 * label sets and shared by capture and comparison. Reading JSON back is all or nothing: one
 * malformed node rejects the whole document.
 */
#include "Corvane/Accessibility/Lookup/AXSnapshot.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Core/TextLibraries.hpp"

namespace corvane::AXSnapshot {

namespace {

// Counts user-perceived characters: every boundary after the start closes one. An "e" followed by
// a combining accent counts as 1 here, but as 2 in the code point fallback used when no break
// iterator is available.
std::int32_t graphemeCount(const icu::UnicodeString& text) {
    auto it = TextLibraries::characterBreaks();
    if (!it) return text.countChar32();
    it->setText(text);
    std::int32_t n = 0;
    for (auto p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
    return n;
}

// Absent and null both mean "not set" and leave `ok` alone; a value of another type clears it.
// Since `ok` is never set back to true, one flag can gather the result of several calls.
std::optional<std::string> optionalString(const nlohmann::json& j, const char* key, bool& ok) {
    if (!j.contains(key) || j[key].is_null()) return std::nullopt;
    if (!j[key].is_string()) {
        ok = false;
        return std::nullopt;
    }
    return j[key].get<std::string>();
}

} // namespace

const std::set<std::string>& vocabulary() {
    static const std::set<std::string> words = [] {
        std::set<std::string> w;
        for (const auto& set : AXLocalePolicy::allLabelSets())
            for (const auto& form : set.allLabels()) {
                auto lower = AXLocalePolicy::lowercased(form);
                // An empty word would be found inside every text by the substring search in
                // normalizedText.
                if (!lower.empty()) w.insert(lower);
            }
        return w;
    }();
    return words;
}

// Controls of these roles may keep vocabulary words in their description and help; for other roles
// even an exact vocabulary match is stored as a shape.
const std::set<std::string>& vocabularyRoles() {
    static const std::set<std::string> roles{"AXSlider", "AXCheckBox", "AXRadioButton", "AXSplitter",
                                             "AXDisclosureTriangle"};
    return roles;
}

const std::set<std::string>& labelRestoringScopes() {
    static const std::set<std::string> scopes{"control-bar"};
    return scopes;
}

// The set sorts and deduplicates the classes, so their order in the text is lost: "Audio 12" gives
// "len:8 digit+latin+space". Only ASCII letters count as latin, so "é" is non-latin. Empty text
// gives "len:0 " with the trailing space.
std::string textShape(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::set<std::string> classes;
    for (std::int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) classes.insert("digit");
        else if (u_isblank(c)) classes.insert("space");
        else if (u_isalpha(c)) classes.insert(c <= 127 ? "latin" : "non-latin");
        else classes.insert("punct");
    }
    std::string joined;
    for (const auto& c : classes) joined += (joined.empty() ? "" : "+") + c;
    return "len:" + std::to_string(graphemeCount(u)) + " " + joined;
}

std::optional<std::string> normalizedText(const std::optional<std::string>& text,
                                          const std::optional<std::string>& role) {
    if (!text || text->empty()) return std::nullopt;
    if (!vocabularyRoles().count(role.value_or(""))) return textShape(*text);
    const std::string lower = AXLocalePolicy::lowercased(*text);
    // The lookup ignores case, but a full match is returned in its original spelling.
    if (vocabulary().count(lower)) return *text;
    std::vector<std::string> found;
    // Words match anywhere, even inside longer words. If the vocabulary held "mute" and "track",
    // "Mute Track 3" would become "track mute | len:12 digit+latin+space".
    for (const auto& word : vocabulary())
        if (lower.find(word) != std::string::npos) found.push_back(word);
    if (found.empty()) return textShape(*text);
    auto length = [](const std::string& s) { return icu::UnicodeString::fromUTF8(s).countChar32(); };
    // Longest first, then byte order, so that the stored text does not depend on where the words
    // stood.
    std::sort(found.begin(), found.end(), [&](const std::string& a, const std::string& b) {
        auto la = length(a), lb = length(b);
        if (la != lb) return la > lb;
        return a < b;
    });
    std::string joined;
    for (const auto& w : found) joined += (joined.empty() ? "" : " ") + w;
    return joined + " | " + textShape(*text);
}

Node Node::capture(const AXElement& element, int depth, int maxDepth, const AXHelpers::Runtime& runtime) {
    Node node;
    auto lo = AXHelpers::readDoubleAttribute(element, "AXMinValue", runtime);
    auto hi = AXHelpers::readDoubleAttribute(element, "AXMaxValue", runtime);
    // The bound keeps the cast within long long, whose limit is about 9.22e18; converting a larger
    // double is undefined. Fractions are cut toward zero, so 0 and 127.9 give "0...127".
    if (lo && hi && std::isfinite(*lo) && std::isfinite(*hi) && std::fabs(*lo) < 9.2e18 && std::fabs(*hi) < 9.2e18)
        node.valueRange = std::to_string(static_cast<long long>(std::trunc(*lo))) + "..." +
                          std::to_string(static_cast<long long>(std::trunc(*hi)));
    // A node at maxDepth gets an empty child list, just like a true leaf. Starting at depth 0 with
    // maxDepth 2 captures the root and two levels below it.
    if (depth < maxDepth && runtime.children)
        for (const auto& child : runtime.children(element))
            node.children.push_back(capture(child, depth + 1, maxDepth, runtime));
    auto role = AXHelpers::readStringAttribute(element, "AXRole", runtime);
    node.role = role.value_or("");
    node.subrole = AXHelpers::readStringAttribute(element, "AXSubrole", runtime);
    node.description = normalizedText(AXHelpers::readStringAttribute(element, "AXDescription", runtime), node.role);
    node.help = normalizedText(AXHelpers::readStringAttribute(element, "AXHelp", runtime), node.role);
    auto identifier = AXHelpers::readStringAttribute(element, "AXIdentifier", runtime);
    if (identifier && !identifier->empty()) node.identifier = textShape(*identifier);
    return node;
}

// Puts a known label back where capture stored its shape: with "Play" in the vocabulary, a
// description of "len:4 latin" becomes "Play". It changes a copy of this one node's description;
// the children stay as captured.
Node Node::normalizedForComparison(const Node& node, const std::string& label) {
    if (vocabulary().count(AXLocalePolicy::lowercased(label)) && node.description &&
        *node.description == textShape(label)) {
        Node restored = node;
        restored.description = label;
        return restored;
    }
    return node;
}

nlohmann::json toJSON(const Node& node) {
    nlohmann::json j = nlohmann::json::object();
    j["role"] = node.role;
    if (node.subrole) j["subrole"] = *node.subrole;
    if (node.description) j["description"] = *node.description;
    if (node.help) j["help"] = *node.help;
    if (node.identifier) j["identifier"] = *node.identifier;
    if (node.valueRange) j["valueRange"] = *node.valueRange;
    // Written even when empty, because nodeFromJSON requires the key, whereas unset optional
    // fields are left out.
    j["children"] = nlohmann::json::array();
    for (const auto& c : node.children) j["children"].push_back(toJSON(c));
    return j;
}

nlohmann::json toJSON(const Document& d) {
    return nlohmann::json{{"logicVersion", d.logicVersion},
                          {"locale", d.locale},
                          {"scope", d.scope},
                          {"capturedFrom", d.capturedFrom},
                          {"root", toJSON(d.root)}};
}

std::string encodeDocument(const Document& document) {
    // nlohmann objects keep their keys sorted and never escape "/".
    return toJSON(document).dump(2);
}

std::optional<Node> nodeFromJSON(const nlohmann::json& j) {
    if (!j.is_object() || !j.contains("role") || !j["role"].is_string() || !j.contains("children") ||
        !j["children"].is_array())
        return std::nullopt;
    bool ok = true;
    Node n;
    n.role = j["role"].get<std::string>();
    n.subrole = optionalString(j, "subrole", ok);
    n.description = optionalString(j, "description", ok);
    n.help = optionalString(j, "help", ok);
    n.identifier = optionalString(j, "identifier", ok);
    n.valueRange = optionalString(j, "valueRange", ok);
    // Checked once after all five optional reads, before any work on the children.
    if (!ok) return std::nullopt;
    for (const auto& c : j["children"]) {
        auto child = nodeFromJSON(c);
        if (!child) return std::nullopt;
        n.children.push_back(std::move(*child));
    }
    return n;
}

std::optional<Document> documentFromJSON(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    // Presence is tested first because indexing a const JSON object with a missing key is
    // undefined.
    for (const char* key : {"logicVersion", "locale", "scope", "capturedFrom"})
        if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
    if (!j.contains("root")) return std::nullopt;
    auto root = nodeFromJSON(j["root"]);
    if (!root) return std::nullopt;
    return Document{j["logicVersion"].get<std::string>(), j["locale"].get<std::string>(), j["scope"].get<std::string>(),
                    j["capturedFrom"].get<std::string>(), std::move(*root)};
}

} // namespace corvane::AXSnapshot
