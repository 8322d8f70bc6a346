// The preset records' JSON form (camel-case keys, as the cache document has always written them) and
// the counts of a preset tree.

#include <limits>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Library/PluginInspector.hpp"

namespace corvane {

namespace {

using json = nlohmann::json;

// Converts the preset records to JSON and back, and tallies a preset tree by node kind. Decoding
// is layered: a required-key lookup feeds typed string and integer readers, which the node, cache
// and inventory decoders call. The key path grows on the way down, so the first failure comes back
// unchanged through the outer decoders with its full location. Encoding and counting are recursive
// walks over the same tree, and no state is kept between calls.
constexpr PluginPresetNodeKind kAllKinds[] = {
    PluginPresetNodeKind::folder,    PluginPresetNodeKind::leaf,         PluginPresetNodeKind::separator,
    PluginPresetNodeKind::action,    PluginPresetNodeKind::truncated,    PluginPresetNodeKind::probeTimeout,
    PluginPresetNodeKind::cycle};

// An empty prefix stands for the top level: "kind" under "" stays "kind", while under "root" it
// becomes "root.kind".
std::string child(const std::string& where, const std::string& key) { return where.empty() ? key : where + "." + key; }

std::unexpected<PresetDecodeError> failure(std::string key, std::string problem) {
    return std::unexpected(PresetDecodeError{std::move(key), std::move(problem)});
}

// The member `key` of an object, required.
std::expected<const json*, PresetDecodeError> member(const json& object, const std::string& where,
                                                     const std::string& key) {
    // Tested before the lookup because find on a non-object simply reports no match, and the error
    // would then blame a missing key instead of the value that has the wrong type.
    if (!object.is_object()) return failure(where.empty() ? "(top)" : where, "not an object");
    auto it = object.find(key);
    if (it == object.end()) return failure(child(where, key), "missing");
    // Points into the caller's JSON, so it is usable only while that value stays alive and
    // unmodified.
    return &*it;
}

std::expected<std::string, PresetDecodeError> stringMember(const json& object, const std::string& where,
                                                           const std::string& key) {
    auto value = member(object, where, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return failure(child(where, key), "not a string");
    return (*value)->get<std::string>();
}

template <class Int>
std::expected<Int, PresetDecodeError> integerMember(const json& object, const std::string& where,
                                                    const std::string& key) {
    auto value = member(object, where, key);
    if (!value) return std::unexpected(value.error());
    const json& v = **value;
    // The unsigned test has to come first, since is_number_integer is true for unsigned numbers as
    // well. Read as signed, 18446744073709551615 would turn into -1 and pass the range check; here
    // it exceeds the maximum and ends as "out of range".
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(n);
    } else if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n >= std::numeric_limits<Int>::min() && n <= std::numeric_limits<Int>::max()) return static_cast<Int>(n);
    } else {
        // Floating-point numbers land here even when whole, so 3.0 is refused where 3 is accepted.
        return failure(child(where, key), "not an integer");
    }
    // Reached only by integers that do not fit Int, such as 3000000000 read into a 32-bit int.
    return failure(child(where, key), "out of range");
}

// Reads the four required keys in a fixed order and stops at the first bad one, so a node with
// several faults reports just one. Children are decoded last, by recursion, once the node's own
// members have passed.
std::expected<PluginPresetNode, PresetDecodeError> decodeNode(const json& j, const std::string& where) {
    PluginPresetNode node;
    auto name = stringMember(j, where, "name");
    if (!name) return std::unexpected(name.error());
    auto path = stringMember(j, where, "path");
    if (!path) return std::unexpected(path.error());
    auto kindText = stringMember(j, where, "kind");
    if (!kindText) return std::unexpected(kindText.error());
    auto kind = pluginPresetNodeKindFromRaw(*kindText);
    if (!kind) return failure(child(where, "kind"), "unknown kind \"" + *kindText + "\"");
    auto children = member(j, where, "children");
    if (!children) return std::unexpected(children.error());
    if (!(*children)->is_array()) return failure(child(where, "children"), "not an array");
    node.name = std::move(*name);
    node.path = std::move(*path);
    node.kind = *kind;
    for (std::size_t i = 0; i < (*children)->size(); ++i) {
        // The index becomes part of the path, so a fault in the first grandchild under the second
        // child reads "root.children[1].children[0].kind".
        auto c = decodeNode((**children)[i], child(where, "children") + "[" + std::to_string(i) + "]");
        if (!c) return c;
        node.children.push_back(std::move(*c));
    }
    return node;
}

std::expected<PluginPresetCache, PresetDecodeError> decodeCache(const json& j, const std::string& where) {
    PluginPresetCache c;
    std::optional<PresetDecodeError> error;
    // Keeps the first error and ignores whatever follows. The arguments are evaluated before the
    // call, so later members are still looked up after a failure, but their results are dropped.
    // The result is taken by value so that its content can be moved into the field.
    auto take = [&](auto result, auto& field) {
        if (error) return;
        if (!result) error = result.error();
        else field = std::move(*result);
    };
    take(integerMember<int>(j, where, "schemaVersion"), c.schemaVersion);
    take(stringMember(j, where, "pluginName"), c.pluginName);
    take(stringMember(j, where, "pluginIdentifier"), c.pluginIdentifier);
    // An absent key and an explicit null both leave the version empty. The contains test must
    // precede the subscript, because subscripting a const object with a missing key is undefined
    // behaviour.
    if (!error && j.is_object() && j.contains("pluginVersion") && !j["pluginVersion"].is_null()) {
        std::string version;
        take(stringMember(j, where, "pluginVersion"), version);
        // If the version had the wrong type this stores an empty string, which does no harm: the
        // recorded error makes the function return without the cache.
        c.pluginVersion = std::move(version);
    }
    take(stringMember(j, where, "contentHash"), c.contentHash);
    take(stringMember(j, where, "generatedAt"), c.generatedAt);
    take(integerMember<std::int64_t>(j, where, "scanDurationMs"), c.scanDurationMs);
    take(integerMember<std::int64_t>(j, where, "measuredSubmenuOpenDelayMs"), c.measuredSubmenuOpenDelayMs);
    take(integerMember<int>(j, where, "truncatedBranches"), c.truncatedBranches);
    take(integerMember<int>(j, where, "probeTimeouts"), c.probeTimeouts);
    take(integerMember<int>(j, where, "cycleCount"), c.cycleCount);
    take(integerMember<int>(j, where, "nodeCount"), c.nodeCount);
    take(integerMember<int>(j, where, "leafCount"), c.leafCount);
    take(integerMember<int>(j, where, "folderCount"), c.folderCount);
    // The tree is decoded only when all the scalar members were good. The stored counts are taken
    // as written and are not compared with the tree.
    if (!error) {
        auto root = member(j, where, "root");
        if (!root) error = root.error();
        else take(decodeNode(**root, child(where, "root")), c.root);
    }
    if (error) return std::unexpected(*error);
    return c;
}

} // namespace

std::string_view rawValue(PluginPresetNodeKind kind) {
    switch (kind) {
    case PluginPresetNodeKind::folder: return "folder";
    case PluginPresetNodeKind::leaf: return "leaf";
    case PluginPresetNodeKind::separator: return "separator";
    case PluginPresetNodeKind::action: return "action";
    case PluginPresetNodeKind::truncated: return "truncated";
    case PluginPresetNodeKind::probeTimeout: return "probeTimeout";
    case PluginPresetNodeKind::cycle: return "cycle";
    }
    return "leaf";
}

std::optional<PluginPresetNodeKind> pluginPresetNodeKindFromRaw(std::string_view raw) {
    // The spellings live in rawValue alone. A new kind must also be added to kAllKinds, or it
    // would be written out but refused on reading as an unknown kind.
    for (auto kind : kAllKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

json toJSON(const PluginPresetNode& node) {
    // Starts as an explicit array so that a childless node is written as [] and not null, which
    // decodeNode would reject.
    json children = json::array();
    for (const auto& c : node.children) children.push_back(toJSON(c));
    return {{"name", node.name}, {"path", node.path}, {"kind", std::string(rawValue(node.kind))}, {"children", children}};
}

json toJSON(const PluginPresetCache& c) {
    json j{{"schemaVersion", c.schemaVersion},
           {"pluginName", c.pluginName},
           {"pluginIdentifier", c.pluginIdentifier},
           {"contentHash", c.contentHash},
           {"generatedAt", c.generatedAt},
           {"scanDurationMs", c.scanDurationMs},
           {"measuredSubmenuOpenDelayMs", c.measuredSubmenuOpenDelayMs},
           {"truncatedBranches", c.truncatedBranches},
           {"probeTimeouts", c.probeTimeouts},
           {"cycleCount", c.cycleCount},
           {"nodeCount", c.nodeCount},
           {"leafCount", c.leafCount},
           {"folderCount", c.folderCount},
           {"root", toJSON(c.root)}};
    // Without a version the key is left out altogether, and decodeCache reads that back as an
    // empty version.
    if (c.pluginVersion) j["pluginVersion"] = *c.pluginVersion;
    return j;
}

json toJSON(const PluginPresetInventory& inventory) {
    // An explicit object makes an inventory without plug-ins write {} and not null, which the
    // decoder requires.
    json plugins = json::object();
    for (const auto& [key, cache] : inventory.plugins) plugins[key] = toJSON(cache);
    return {{"schemaVersion", inventory.schemaVersion}, {"generatedAt", inventory.generatedAt}, {"plugins", plugins}};
}

std::expected<PluginPresetNode, PresetDecodeError> decodePluginPresetNode(const json& j) { return decodeNode(j, ""); }

std::expected<PluginPresetCache, PresetDecodeError> decodePluginPresetCache(const json& j) { return decodeCache(j, ""); }

std::expected<PluginPresetInventory, PresetDecodeError> decodePluginPresetInventory(const json& j) {
    PluginPresetInventory inventory;
    auto version = integerMember<int>(j, "", "schemaVersion");
    if (!version) return std::unexpected(version.error());
    auto generatedAt = stringMember(j, "", "generatedAt");
    if (!generatedAt) return std::unexpected(generatedAt.error());
    auto plugins = member(j, "", "plugins");
    if (!plugins) return std::unexpected(plugins.error());
    if (!(*plugins)->is_object()) return failure("plugins", "not an object");
    inventory.schemaVersion = *version;
    inventory.generatedAt = std::move(*generatedAt);
    for (const auto& [key, value] : (*plugins)->items()) {
        // The plug-in's key goes into the error path as it stands, so a key that contains dots
        // adds further dots there.
        auto cache = decodeCache(value, "plugins." + key);
        if (!cache) return std::unexpected(cache.error());
        inventory.plugins.emplace(key, std::move(*cache));
    }
    return inventory;
}

// Counts the node itself, then adds the totals of each subtree. Separators, actions and cycles
// show up only in nodes: a folder holding two leaves and a separator gives 4 nodes, 2 leaves and 1
// folder.
PresetTreeCounts countPresetTree(const PluginPresetNode& node) {
    PresetTreeCounts c;
    c.nodes = 1;
    c.leaves = node.kind == PluginPresetNodeKind::leaf;
    c.folders = node.kind == PluginPresetNodeKind::folder;
    c.truncated = node.kind == PluginPresetNodeKind::truncated;
    c.probeTimeouts = node.kind == PluginPresetNodeKind::probeTimeout;
    for (const auto& child : node.children) {
        auto sub = countPresetTree(child);
        c.nodes += sub.nodes;
        c.leaves += sub.leaves;
        c.folders += sub.folders;
        c.truncated += sub.truncated;
        c.probeTimeouts += sub.probeTimeouts;
    }
    return c;
}

} // namespace corvane
