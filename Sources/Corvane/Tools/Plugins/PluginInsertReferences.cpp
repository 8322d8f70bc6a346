// The inventory's insert references: every insert that a complete inventory identifies beyond doubt
// gets a plug-in insert reference ("plugin_insert_ref"), so later verified commands can name it by
// reference instead of by index. Any doubt leaves that insert, or the whole inventory, as it came.

#include <nlohmann/json.hpp>

#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane {

using nlohmann::json;

namespace {

bool isIndex(const json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

bool isNonBlankName(const json& value) {
    return value.is_string() && !trimWhitespaceAndNewlines(value.get<std::string>()).empty();
}

// The inventory as this step reads it; anything else is left alone.
bool isCompleteInventory(const json& document) {
    auto member = [&](const char* key) { return document.find(key); };
    auto state = member("state");
    if (state == document.end() || *state != "A") return false;
    auto complete = member("complete");
    if (complete == document.end() || !complete->is_boolean() || !complete->get<bool>()) return false;
    auto track = member("track");
    if (track == document.end() || !isIndex(*track)) return false;
    auto name = member("track_name");
    if (name == document.end() || !isNonBlankName(*name)) return false;
    auto strip = member("mixer_strip_index");
    if (strip == document.end() || !isIndex(*strip)) return false;
    auto plugins = member("plugins");
    if (plugins == document.end() || !plugins->is_array()) return false;
    for (const auto& insert : *plugins)
        if (!insert.is_object()) return false;
    return true;
}

// The plug-in text of one insert's fingerprint, or nothing when the insert cannot be identified.
std::optional<std::string> pluginText(const json& insert) {
    auto status = insert.find("read_status");
    if (status == insert.end() || !status->is_string()) return std::nullopt;
    auto occupied = insert.find("occupied");
    bool isOccupied = occupied != insert.end() && occupied->is_boolean() && occupied->get<bool>();
    bool isEmpty = occupied != insert.end() && occupied->is_boolean() && !occupied->get<bool>();
    auto name = insert.find("name");
    auto id = insert.find("plugin_id");
    bool nameText = name != insert.end() && name->is_string();
    bool idText = id != insert.end() && id->is_string();
    if (*status == "ok") {
        if (!isOccupied || !nameText || !isNonBlankName(*name)) return std::nullopt;
        auto stock = stockPluginIDForAlias(name->get<std::string>());
        if (idText) {
            auto stated = id->get<std::string>();
            if (stated.empty() || !stock || *stock != stated) return std::nullopt;
            return stated;
        }
        return stock ? *stock : name->get<std::string>();
    }
    if (*status == "empty") {
        if (!isEmpty || nameText || idText) return std::nullopt;
        return std::string();
    }
    return std::nullopt;
}

} // namespace

ToolResult PluginsDispatcher::attachInsertReferences(const ToolResult& inventory,
                                                     const TargetRefResolver::CacheAccess& cache,
                                                     TargetRegistry* registry,
                                                     const std::optional<TargetRegistrySnapshot>& snapshot,
                                                     const std::function<bool()>& isCancelled) {
    if (!registry) return inventory;
    auto document = parseJSONObject(inventory.text);
    if (!document || !isCompleteInventory(*document)) return inventory;
    auto trackIndex = (*document)["track"].get<std::int64_t>();
    auto trackName = (*document)["track_name"].get<std::string>();

    // The cache must not know this track under another name.
    std::vector<TrackState> known;
    if (cache.tracks)
        for (auto& track : cache.tracks())
            if (track.id == trackIndex) known.push_back(std::move(track));
    if (known.size() > 1 || (known.size() == 1 && known.front().name != trackName)) return inventory;

    TargetDescriptor descriptor{trackIndex, trackName, std::nullopt, std::nullopt, std::nullopt};
    auto plugins = (*document)["plugins"];
    std::map<std::int64_t, int> slotCounts;
    for (const auto& insert : plugins)
        if (auto slot = insert.find("insert"); slot != insert.end() && isIndex(*slot))
            ++slotCounts[slot->get<std::int64_t>()];

    bool issued = false;
    for (auto& insert : plugins) {
        auto slot = insert.find("insert");
        if (slot == insert.end() || !isIndex(*slot)) continue;
        auto index = slot->get<std::int64_t>();
        if (slotCounts[index] != 1) continue;
        auto plugin = pluginText(insert);
        if (!plugin) continue;
        auto fingerprint = descriptor.fingerprint() + "|insert=" + std::to_string(index) + "|plugin=" + *plugin;
        // A moved registry or a cancelled request issues nothing more; the walk still ends.
        if ((isCancelled && isCancelled()) || !snapshot || registry->snapshot() != *snapshot) continue;
        insert["plugin_insert_ref"] = registry->issueReference(TargetKind::pluginInsert, descriptor, fingerprint).rawValue;
        issued = true;
    }
    if (!issued) return inventory;
    (*document)["plugins"] = std::move(plugins);
    // An inventory that cannot be written again is answered as it came: its reads stay with the
    // client, and a failure is never dressed up as a result.
    auto text = writeJSON(*document, true);
    if (!text || *text == inventory.text) return inventory;
    auto result = inventory;
    result.text = std::move(*text);
    auto structured = decodeStructuredContent(result.text);
    result.structuredContent = structured ? std::make_shared<const json>(std::move(*structured)) : nullptr;
    return result;
}

} // namespace corvane
