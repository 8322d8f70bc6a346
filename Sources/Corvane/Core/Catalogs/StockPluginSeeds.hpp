#pragma once

// The compiled-in identities of Logic Pro's stock plug-ins: 104 seeds (68 audio effects, 27
// instruments, 9 MIDI effects) with their display names, menu categories, insert-menu paths, the one
// kind of write the system offers for each and the limits the catalogue states. Nothing here depends on
// the machine; availability and factory presets are added when the catalogue is resolved.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class StockPluginType { effect, instrument, midiEffect, utility, metering };
enum class StockPluginSafeWriteCapability { none, insertOnly, parameterWriteUnverified, parameterWriteReadback };

std::string_view rawValue(StockPluginType type);
std::string_view rawValue(StockPluginSafeWriteCapability capability);
std::optional<StockPluginType> stockPluginTypeFromRaw(std::string_view text);
std::optional<StockPluginSafeWriteCapability> stockPluginSafeWriteCapabilityFromRaw(std::string_view text);

namespace StockPluginCatalog {

struct Seed {
    std::string id;
    std::string name;
    StockPluginType type = StockPluginType::effect;
    std::string category;
    std::vector<std::string> menu;
    StockPluginSafeWriteCapability write = StockPluginSafeWriteCapability::none;
    std::vector<std::string> notes;
};

/// The seed table in its fixed order, built once.
const std::vector<Seed>& seeds();
/// The first seed whose id equals `id` exactly.
const Seed* seed(std::string_view id);
Seed makeMIDIFXSeed(std::string_view key, std::string name, std::vector<std::string> notes = {});

} // namespace StockPluginCatalog

/// The id of every stock plug-in the catalogue knows, one per seed; the instrument catalogues are
/// validated against it.
const std::set<std::string>& knownStockPluginIDs();

} // namespace corvane
