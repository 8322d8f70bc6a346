/*
 * Builds the tools/list answer in layers. The dispatchers' definitions gain output schemas, are
 * filtered by the packaged profile, and are then copied and given input schemas made from the
 * operation catalogue. The definition lists, the name set and the encoded text are function-local
 * statics, each built on first use and shared from then on. Input schemas are rebuilt on every
 * listTools call, which is why serving goes through encodedListing.
 */
#include "Corvane/Server/ToolListing.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/OperationCatalog.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Registry/ToolInputSchemas.hpp"
#include "Corvane/Server/PackagedProfile.hpp"
#include "Corvane/Tools/Audio/AudioDispatcher.hpp"
#include "Corvane/Tools/Edit/EditDispatcher.hpp"
#include "Corvane/Tools/MIDI/MIDIDispatcher.hpp"
#include "Corvane/Tools/Mixer/MixerDispatcher.hpp"
#include "Corvane/Tools/Navigate/NavigateDispatcher.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"
#include "Corvane/Tools/Project/ProjectDispatcher.hpp"
#include "Corvane/Tools/System/SystemDispatcher.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcher.hpp"
#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <stdexcept>

namespace corvane::ToolListing {

using json = nlohmann::json;

std::vector<ToolDefinition> dispatcherToolDefinitions() {
    // This order is the order clients see, as every later step keeps it.
    return {
        // Each built dispatcher serves its own definition.
        TransportDispatcher::toolDefinition(),
        TrackDispatcher::toolDefinition(),
        MixerDispatcher::toolDefinition(),
        MIDIDispatcher::toolDefinition(),
        EditDispatcher::toolDefinition(),
        NavigateDispatcher::toolDefinition(),
        ProjectDispatcher::toolDefinition(),
        AudioDispatcher::buildToolDescription(),
        SystemDispatcher::makeTool(),
        PluginsDispatcher::toolDefinition(),
    };
}

const std::vector<ToolDefinition>& allTools() {
    static const std::vector<ToolDefinition> tools = [] {
        const json openObject = {{"type", "object"}, {"additionalProperties", true}};
        const json honest = makeHonestContractOutputSchema();
        std::vector<ToolDefinition> all;
        for (auto& definition : dispatcherToolDefinitions()) {
            // These two tools get a schema that admits any object; the others are held to the
            // honest contract's output schema.
            bool open = definition.name == "logic_audio" || definition.name == "logic_system";
            all.push_back(withOutputSchema(std::move(definition), open ? openObject : honest));
        }
        return all;
    }();
    return tools;
}

const std::vector<ToolDefinition>& curatedTools() {
    static const std::vector<ToolDefinition> tools = [] {
        std::vector<ToolDefinition> kept;
        for (const auto& definition : allTools())
            if (packagedToolNames().contains(definition.name))
                kept.push_back(definition);
        return kept;
    }();
    return tools;
}

std::size_t listedToolCount(bool fullToolSet) {
    std::size_t count = 0;
    // Relies on the ToolID values running without gaps from 0 to toolCount - 1. A name counts
    // under the same packaged set that curatedTools filters by.
    for (std::size_t i = 0; i < toolCount; ++i)
        if (fullToolSet || packagedToolNames().contains(std::string(rawValue(static_cast<ToolID>(i)))))
            ++count;
    return count;
}

const std::set<std::string>& curatedToolNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        // Taken from the curated definitions themselves, so the names a call may use cannot drift
        // from the names listed.
        for (const auto& tool : curatedTools())
            out.insert(tool.name);
        return out;
    }();
    return names;
}

std::vector<ToolDefinition> listTools(bool fullToolSet) {
    auto snapshot = makeOperationCatalogSnapshot(std::chrono::system_clock::now());
    std::vector<OperationCatalogEntry> kept;
    for (auto& entry : snapshot.operations)
        if (fullToolSet || packagedAllowedOperations().contains(entry.tool + "." + entry.command))
            kept.push_back(std::move(entry));
    // This is a copy: the loop below replaces input schemas, and the shared static definitions
    // must keep the ones their dispatchers gave them.
    auto tools = fullToolSet ? allTools() : curatedTools();
    for (auto& tool : tools) {
        auto own = catalogEntriesForTool(tool.name, kept);
        // A tool with no kept operation stays in the list with its dispatcher's own input schema.
        if (own.empty())
            continue;
        tool.inputSchema = std::make_shared<const json>(catalogToolInputSchema(*tool.inputSchema, std::move(own), true));
    }
    return tools;
}

namespace {
// Atomic because the two profiles can be encoded on different threads at the same time.
std::atomic<std::size_t> listingBuilds{0};

std::shared_ptr<const std::string> encodeListing(bool fullToolSet) {
    auto text = writeJSON(handleListTools(fullToolSet), true);
    // The listing holds only texts and integers, which always encode.
    if (!text)
        throw std::logic_error("the tool listing could not be encoded: " + text.error().description());
    return std::make_shared<const std::string>(std::move(*text));
}
} // namespace

json handleListTools(bool fullToolSet) {
    // Direct calls count as well, not just the builds made for encodedListing.
    ++listingBuilds;
    json list = json::array();
    for (const auto& tool : listTools(fullToolSet))
        list.push_back(tool.toJSON());
    return json{{"tools", std::move(list)}};
}

const std::shared_ptr<const std::string>& encodedListing(bool fullToolSet) {
    if (fullToolSet) {
        // Each profile has its own static inside its own branch, so serving one never builds the
        // other. Concurrent first callers wait for a single build, and if that build throws, the
        // next call tries again.
        static const std::shared_ptr<const std::string> full = encodeListing(true);
        return full;
    }
    static const std::shared_ptr<const std::string> curated = encodeListing(false);
    return curated;
}

std::size_t listingBuildCount() { return listingBuilds.load(); }

} // namespace corvane::ToolListing
