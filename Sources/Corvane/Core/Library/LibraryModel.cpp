/*
 * Builds, searches and converts the Library tree. A producer hands its top-level nodes to
 * assembleRoot, which derives counts and preset lists from them before taking them over.
 * resolvePath splits a written path into segments and walks them down that tree, comparing names
 * in composed form. The to_json functions write trees and snapshots out; the decode functions read
 * them back and turn exceptions raised on the way into error strings.
 */
#include "Corvane/Core/Library/LibraryModel.hpp"

#include <ctime>

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Corvane/Core/TextLibraries.hpp"

namespace corvane {

using nlohmann::json;

namespace {
// The order has to follow the declaration of LibraryNodeKind: rawValue indexes this table by the
// enum's number, and libraryNodeKindFromRaw casts the index back.
constexpr std::string_view kKindRaw[] = {"folder", "leaf", "truncated", "probeTimeout", "cycle"};
constexpr std::string_view kPlaceholder = "\xEF\xBF\xBD"; // U+FFFD

// Spaces, tabs and the other horizontal space characters; line breaks stay.
bool isHorizontalSpaceAt(std::string_view s, std::size_t i, std::size_t& width) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t') {
        width = 1;
        return true;
    }
    // Each multi-byte test first checks that enough bytes remain, so a sequence cut off at the end
    // is not read past the text.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
        width = 2;
        return true;
    }
    if (c == 0xE1 && i + 2 < s.size() && s.substr(i, 3) == "\xE1\x9A\x80") { // U+1680
        width = 3;
        return true;
    }
    if (c == 0xE2 && i + 2 < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i + 1]), d = static_cast<unsigned char>(s[i + 2]);
        if ((b == 0x80 && (d <= 0x8A || d == 0xAF)) || (b == 0x81 && d == 0x9F)) { // U+2000..200A, 202F, 205F
            width = 3;
            return true;
        }
    }
    if (c == 0xE3 && i + 2 < s.size() && s.substr(i, 3) == "\xE3\x80\x80") { // U+3000
        width = 3;
        return true;
    }
    return false;
}

// Returns a view into s, whose text must outlive it. For "  a b  " start becomes 2, lastEnd moves
// to 3 and then to 5, and "a b" is left. An all-blank text gives an empty view.
std::string_view trimHorizontal(std::string_view s) {
    std::size_t start = 0, w = 0;
    while (start < s.size() && isHorizontalSpaceAt(s, start, w)) start += w;
    std::size_t end = s.size();
    // Walk back over whole characters: find the last non-space start.
    std::size_t lastEnd = start;
    for (std::size_t i = start; i < end;) {
        if (isHorizontalSpaceAt(s, i, w)) {
            i += w;
        } else {
            unsigned char c = static_cast<unsigned char>(s[i]);
            // The lead byte gives the UTF-8 length: 0xC3 means 2, 0xE2 means 3, 0xF0 means 4. A
            // character cut off at the end would carry i past the text, hence the cap on lastEnd.
            std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            i += len;
            lastEnd = std::min(i, end);
        }
    }
    return s.substr(start, lastEnd - start);
}

// from must not be empty, as find would then match at every position and the loop would not end.
// Stepping by to.size() keeps inserted text from being searched again.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

// Trailing and doubled slashes are passed over: "Keys/Grand.patch/" gives "Grand.patch".
std::string lastNonEmptyPiece(const std::string& path) {
    std::string last;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty()) last = piece;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return last;
}

LibraryNode nodeFromJSON(const json& j) {
    LibraryNode node;
    node.name = j.at("name").get<std::string>();
    node.path = j.at("path").get<std::string>();
    auto raw = j.at("kind").get<std::string>();
    auto kind = libraryNodeKindFromRaw(raw);
    if (!kind) throw std::runtime_error("data corrupted: unknown kind \"" + raw + "\"");
    node.kind = *kind;
    // Iterating a JSON object would visit its values and iterating null would visit nothing, so
    // anything but an array is refused first.
    if (!j.at("children").is_array()) throw std::runtime_error("type mismatch: children");
    for (const auto& child : j.at("children")) node.children.push_back(nodeFromJSON(child));
    return node;
}
} // namespace

std::string_view rawValue(LibraryNodeKind kind) { return kKindRaw[static_cast<int>(kind)]; }

std::optional<LibraryNodeKind> libraryNodeKindFromRaw(std::string_view raw) {
    for (int i = 0; i < 5; ++i)
        if (kKindRaw[i] == raw) return static_cast<LibraryNodeKind>(i);
    return std::nullopt;
}

namespace LibraryAccessor {

// Goes depth first and keeps repeated names. Kinds other than leaf add no name of their own, only
// those of leaves below them.
void collectLeafNames(const LibraryNode& node, std::vector<std::string>& out) {
    if (node.kind == LibraryNodeKind::leaf) {
        out.push_back(node.name);
        return;
    }
    for (const auto& child : node.children) collectLeafNames(child, out);
}

std::map<std::string, std::vector<std::string>> buildPresetsByCategory(const std::vector<LibraryNode>& topLevel) {
    std::map<std::string, std::vector<std::string>> map;
    for (const auto& node : topLevel) {
        std::vector<std::string> presets;
        if (node.kind != LibraryNodeKind::leaf) collectLeafNames(node, presets);
        // A top-level leaf still gets a key, with an empty list. Of two nodes with the same name,
        // the later one's list stays.
        map[node.name] = std::move(presets);
    }
    return map;
}

// Counts the node itself plus everything below it. A folder holding one folder with two leaves
// gives 4 nodes, 2 leaves and 2 folders; the remaining kinds raise only the node count.
NodeCounts countNodes(LibraryNodeKind kind, const std::vector<LibraryNode>& children) {
    NodeCounts counts{1, kind == LibraryNodeKind::leaf ? 1 : 0, kind == LibraryNodeKind::folder ? 1 : 0};
    for (const auto& child : children) {
        auto c = countNodes(child.kind, child.children);
        counts.nodes += c.nodes;
        counts.leaves += c.leaves;
        counts.folders += c.folders;
    }
    return counts;
}

LibraryRoot assembleRoot(std::vector<LibraryNode> children, std::vector<std::string> categories) {
    LibraryRoot r;
    // Passing folder counts the root itself, so an empty tree has one node and one folder.
    auto counts = countNodes(LibraryNodeKind::folder, children);
    r.nodeCount = counts.nodes;
    r.leafCount = counts.leaves;
    r.folderCount = counts.folders;
    r.candidatePatchCount = counts.leaves;
    r.presetsByCategory = buildPresetsByCategory(children);
    r.categories = std::move(categories);
    // children is moved from here, so the counts and preset lists have to be taken before this
    // line.
    r.root = LibraryNode{"(library-root)", "", LibraryNodeKind::folder, std::move(children)};
    return r;
}

std::string formatGeneratedAt(std::chrono::system_clock::time_point moment) {
    std::time_t t = std::chrono::system_clock::to_time_t(moment);
    std::tm tm{};
    // gmtime_r fills the local tm in UTC, where gmtime would use a static buffer shared between
    // threads.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Escaped slashes are hidden behind the placeholder while the text is split, then restored in each
// piece. "Bass/Sub\/Low/" loses its last slash and yields "Bass" and "Sub/Low".
std::optional<std::vector<std::string>> parseLibraryPath(std::string_view path) {
    std::string text(trimHorizontal(path));
    if (text.empty()) return std::nullopt;
    // A last slash after a backslash belongs to its segment and stays. A lone "/" is emptied here
    // and refused by the next check.
    if (text.back() == '/' && !(text.size() >= 2 && text[text.size() - 2] == '\\')) text.pop_back();
    if (text.empty()) return std::nullopt;
    replaceAll(text, "\\/", kPlaceholder);
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        auto slash = text.find('/', start);
        std::string piece = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        replaceAll(piece, kPlaceholder, "/");
        // Refuses a leading slash, a doubled one, and two trailing ones: "a//" is "a/" by now, and
        // its second piece is empty.
        if (piece.empty()) return std::nullopt;
        segments.push_back(std::move(piece));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return segments;
}

// Turns "e" followed by U+0301 into U+00E9, so both spellings compare equal. Without a normalizer,
// or when normalizing fails, the text comes back unchanged and comparisons are byte for byte.
std::string composed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = TextLibraries::nfc();
    if (!nfc) return std::string(text);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
    // ICU calls do nothing when handed a failing status, so an error from isNormalized is cleared
    // before the next call.
    status = U_ZERO_ERROR;
    icu::UnicodeString out = nfc->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    out.toUTF8String(result);
    return result;
}

PathResolution resolvePath(std::string_view path, const LibraryRoot& root) {
    PathResolution r;
    auto segments = parseLibraryPath(path);
    if (!segments) {
        r.miss = PathResolution::Miss{PathResolution::Miss::Kind::malformedPath, "", ""};
        return r;
    }
    const LibraryNode* node = &root.root;
    std::string matched;
    for (const auto& segment : *segments) {
        const std::string want = composed(segment);
        const LibraryNode* next = nullptr;
        // A segment may match the child's name or the last piece of its path. The first matching
        // child is taken, and a later one is not tried if a deeper segment fails.
        for (const auto& child : node->children) {
            if (composed(child.name) == want || composed(lastNonEmptyPiece(child.path)) == want) {
                next = &child;
                break;
            }
        }
        if (!next) {
            // The last field is the part that did match: if "Bass" exists but "Nope" does not,
            // "Bass/Nope" reports "Nope" under "Bass".
            r.miss = PathResolution::Miss{PathResolution::Miss::Kind::segmentNotFound, segment, matched};
            return r;
        }
        matched += (matched.empty() ? "" : "/") + segment;
        node = next;
    }
    r.exists = true;
    r.kind = node->kind;
    r.matchedPath = matched;
    // An empty folder gives an empty list, while other kinds leave children unset.
    if (node->kind == LibraryNodeKind::folder) {
        std::vector<std::string> names;
        for (const auto& child : node->children) names.push_back(child.name);
        r.children = std::move(names);
    }
    return r;
}

void to_json(json& j, const Inventory& inventory) {
    j = json::object();
    j["categories"] = inventory.categories;
    j["presetsByCategory"] = json::object();
    for (const auto& [category, presets] : inventory.presetsByCategory) j["presetsByCategory"][category] = presets;
    // An absent selection leaves its key out; a null here would be refused by
    // decodeLibraryInventory.
    if (inventory.currentCategory) j["currentCategory"] = *inventory.currentCategory;
    if (inventory.currentPreset) j["currentPreset"] = *inventory.currentPreset;
}

} // namespace LibraryAccessor

void to_json(json& j, const LibraryNode& node) {
    // Starting from an array makes a childless node write [], which nodeFromJSON requires.
    json children = json::array();
    for (const auto& child : node.children) children.push_back(child);
    j = json{{"name", node.name}, {"path", node.path}, {"kind", std::string(rawValue(node.kind))}, {"children", children}};
}

void to_json(json& j, const LibraryRoot& r) {
    json presets = json::object();
    for (const auto& [category, list] : r.presetsByCategory) presets[category] = list;
    j = json{{"generatedAt", r.generatedAt},
             {"scanDurationMs", r.scanDurationMs},
             {"measuredSettleDelayMs", r.measuredSettleDelayMs},
             {"selectionRestored", r.selectionRestored},
             {"truncatedBranches", r.truncatedBranches},
             {"probeTimeouts", r.probeTimeouts},
             {"cycleCount", r.cycleCount},
             {"nodeCount", r.nodeCount},
             {"leafCount", r.leafCount},
             {"folderCount", r.folderCount},
             {"candidatePatchCount", r.candidatePatchCount},
             {"nonApplicablePatchCount", r.nonApplicablePatchCount},
             {"root", r.root},
             {"categories", r.categories},
             {"presetsByCategory", presets},
             {"skippedDirectoryCount", r.skippedDirectoryCount},
             {"scanWarnings", r.scanWarnings}};
}

std::expected<LibraryRoot, std::string> decodeLibraryRoot(const json& j) {
    try {
        if (!j.is_object()) return std::unexpected(std::string("type mismatch: expected an object"));
        LibraryRoot r;
        r.generatedAt = j.at("generatedAt").get<std::string>();
        r.scanDurationMs = j.at("scanDurationMs").get<int>();
        r.measuredSettleDelayMs = j.at("measuredSettleDelayMs").get<int>();
        r.selectionRestored = j.at("selectionRestored").get<bool>();
        r.truncatedBranches = j.at("truncatedBranches").get<int>();
        r.probeTimeouts = j.at("probeTimeouts").get<int>();
        r.cycleCount = j.at("cycleCount").get<int>();
        r.nodeCount = j.at("nodeCount").get<int>();
        r.leafCount = j.at("leafCount").get<int>();
        r.folderCount = j.at("folderCount").get<int>();
        r.root = nodeFromJSON(j.at("root"));
        r.categories = j.at("categories").get<std::vector<std::string>>();
        r.presetsByCategory = j.at("presetsByCategory").get<std::map<std::string, std::vector<std::string>>>();
        // The members from here on may be missing, but one of the wrong type still fails.
        // contains() comes first because [] on a const document needs the key to exist. leafCount
        // must already be read: 12 leaves and no candidatePatchCount give 12.
        r.candidatePatchCount = j.contains("candidatePatchCount") ? j["candidatePatchCount"].get<int>() : r.leafCount;
        r.nonApplicablePatchCount = j.contains("nonApplicablePatchCount") ? j["nonApplicablePatchCount"].get<int>() : 0;
        r.skippedDirectoryCount = j.contains("skippedDirectoryCount") ? j["skippedDirectoryCount"].get<int>() : 0;
        if (j.contains("scanWarnings")) r.scanWarnings = j["scanWarnings"].get<std::vector<std::string>>();
        return r;
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<LibraryAccessor::Inventory, std::string> decodeLibraryInventory(const json& j) {
    try {
        LibraryAccessor::Inventory inv;
        inv.categories = j.at("categories").get<std::vector<std::string>>();
        inv.presetsByCategory = j.at("presetsByCategory").get<std::map<std::string, std::vector<std::string>>>();
        if (j.contains("currentCategory")) inv.currentCategory = j["currentCategory"].get<std::string>();
        if (j.contains("currentPreset")) inv.currentPreset = j["currentPreset"].get<std::string>();
        return inv;
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

} // namespace corvane
