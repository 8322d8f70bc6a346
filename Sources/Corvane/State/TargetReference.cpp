/*
 * Turns target kinds, descriptors and references into text and JSON and back, and supplies
 * equality and hashing for descriptors. One table holds both texts of each kind. A descriptor
 * becomes a fingerprint with counted lengths; the insert parser walks that text by its counts, and
 * a plug-in name is given out only when the parsed index and the rebuilt prefix both agree with
 * the binding. A separate parser reduces a document URL to its decoded path.
 */
#include "Corvane/State/TargetReference.hpp"

#include <array>
#include <cctype>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane {

namespace {

struct KindRow {
    TargetKind kind;
    std::string_view raw;
    std::string_view prefix;
};

// Rows must stand in the order of the enumerators, because rowOf uses the enumerator's value as
// the index without a bounds check. A new kind needs its row at the matching place.
constexpr std::array<KindRow, 4> kindRows{{{TargetKind::project, "project", "prj"},
                                           {TargetKind::track, "track", "trk"},
                                           {TargetKind::mixerStrip, "mixerStrip", "mix"},
                                           {TargetKind::pluginInsert, "pluginInsert", "ins"}}};

const KindRow& rowOf(TargetKind kind) { return kindRows[static_cast<std::size_t>(kind)]; }

bool optionalTextsEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || TextRules::canonicallyEqual(*a, *b);
}

void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

} // namespace

std::string_view rawValue(TargetKind kind) { return rowOf(kind).raw; }

std::optional<TargetKind> targetKindFromRaw(std::string_view raw) {
    for (const auto& row : kindRows)
        if (row.raw == raw) return row.kind;
    return std::nullopt;
}

std::string_view referencePrefix(TargetKind kind) { return rowOf(kind).prefix; }

std::string TargetDescriptor::fingerprint() const {
    // A descriptor with only some of the project fields falls through to the track form. Index 3
    // and the name "Bass" give "3:4:Bass".
    if (projectName && projectFilePath && projectEpoch) {
        return "project:name=" + std::to_string(projectName->size()) + ":" + *projectName + "|path=" +
               std::to_string(projectFilePath->size()) + ":" + *projectFilePath + "|epoch=" +
               std::to_string(*projectEpoch);
    }
    return std::to_string(trackIndex) + ":" + std::to_string(trackName.size()) + ":" + trackName;
}

bool operator==(const TargetDescriptor& a, const TargetDescriptor& b) {
    return a.trackIndex == b.trackIndex && TextRules::canonicallyEqual(a.trackName, b.trackName) &&
           optionalTextsEqual(a.projectName, b.projectName) &&
           optionalTextsEqual(a.projectFilePath, b.projectFilePath) && a.projectEpoch == b.projectEpoch;
}

// Skips the name by its byte count instead of searching for the marker, so a name that itself
// holds "|insert=" cannot mislead it. In "3:4:Bass|insert=2|plugin=EQ" the colons are at 1 and 3,
// the name ends before 8, the marker ends before 16 and the digits stop at the "|" at 17, giving
// 2.
std::optional<std::int64_t> TargetBinding::parseInsertIndex(std::string_view fingerprint) {
    const std::size_t n = fingerprint.size();
    const std::size_t first = fingerprint.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = fingerprint.find(':', first + 1);
    if (second == std::string_view::npos || first == 0 || second == first + 1) return std::nullopt;
    auto length = TextRules::parseSignedDecimal(fingerprint.substr(first + 1, second - first - 1));
    if (!length || *length < 0) return std::nullopt;
    const std::size_t afterCount = second + 1;
    // afterCount is at most n, so the subtraction cannot wrap. The test also keeps nameEnd within
    // the text; substr below would throw on a start past the end.
    if (static_cast<std::uint64_t>(*length) > n - afterCount) return std::nullopt;
    const std::size_t nameEnd = afterCount + static_cast<std::size_t>(*length);
    constexpr std::string_view marker = "|insert=";
    if (fingerprint.substr(nameEnd, marker.size()) != marker) return std::nullopt;
    const std::size_t digitsStart = nameEnd + marker.size();
    std::size_t digitsEnd = fingerprint.find('|', digitsStart);
    if (digitsEnd == std::string_view::npos) digitsEnd = n;
    if (digitsEnd <= digitsStart) return std::nullopt;
    return TextRules::parseSignedDecimal(fingerprint.substr(digitsStart, digitsEnd - digitsStart));
}

std::optional<std::string> TargetBinding::boundPluginName() const {
    if (kind != TargetKind::pluginInsert) return std::nullopt;
    if (!pluginInsertIndex || *pluginInsertIndex < 0) return std::nullopt;
    auto recorded = parseInsertIndex(observedFingerprint);
    if (!recorded || *recorded != *pluginInsertIndex) return std::nullopt;
    // A matching index is not enough: the whole beginning must be what the descriptor writes now.
    // The rest is the name, which may be empty or hold "|".
    const std::string prefix =
        descriptor.fingerprint() + "|insert=" + std::to_string(*pluginInsertIndex) + "|plugin=";
    if (observedFingerprint.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return observedFingerprint.substr(prefix.size());
}

std::optional<std::string> documentURLPath(std::string_view text) {
    // Only what a URL may hold unescaped; a stray "%" or a blank makes the text no URL at all.
    if (text.empty()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7F || std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos)
            return std::nullopt;
        if (c == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
            return std::nullopt;
    }
    std::string_view rest = text;
    if (auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        auto scheme = rest.substr(0, colon);
        bool isScheme = scheme.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-.") ==
                        std::string_view::npos;
        if (isScheme) rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto end = rest.find_first_of("/?#");
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    // Cut before decoding, so an escaped "%3F" stays a "?" inside the path instead of starting a
    // query.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            // The first loop proved that two hex digits follow each "%", so stoi finds a number
            // here and cannot throw.
            path += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void to_json(nlohmann::json& json, const TargetReference& reference) {
    json = nlohmann::json{{"rawValue", reference.rawValue}};
}

void from_json(const nlohmann::json& json, TargetReference& reference) {
    reference.rawValue = json.at("rawValue").get<std::string>();
}

void to_json(nlohmann::json& json, TargetKind kind) { json = std::string(rawValue(kind)); }

void from_json(const nlohmann::json& json, TargetKind& kind) {
    auto parsed = targetKindFromRaw(json.get<std::string>());
    // The target is assigned only after a successful lookup, so a throw leaves it unchanged. A
    // value that is not a string already throws in get above.
    if (!parsed)
        throw nlohmann::json::type_error::create(302, "unknown target kind \"" + json.get<std::string>() + "\"", &json);
    kind = *parsed;
}

} // namespace corvane

std::size_t std::hash<corvane::TargetDescriptor>::operator()(const corvane::TargetDescriptor& d) const noexcept {
    using corvane::TextRules::nfc;
    // Must stay in step with operator==: texts are normalized because equality is canonical, and a
    // field left out of equality must not be added here. Presence is mixed in separately, so an
    // absent text and an empty one take different steps.
    std::size_t seed = std::hash<std::int64_t>{}(d.trackIndex);
    corvane::combine(seed, std::hash<std::string>{}(nfc(d.trackName)));
    for (const auto* text : {&d.projectName, &d.projectFilePath}) {
        corvane::combine(seed, text->has_value());
        if (*text) corvane::combine(seed, std::hash<std::string>{}(nfc(**text)));
    }
    corvane::combine(seed, d.projectEpoch.has_value());
    if (d.projectEpoch) corvane::combine(seed, std::hash<std::uint64_t>{}(*d.projectEpoch));
    return seed;
}
