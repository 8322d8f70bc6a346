#pragma once

// The stock plug-in catalogue as this machine sees it: a census of the installed Logic Pro (where it
// is, its version, the locale, each plug-in's factory preset folders), every seed resolved against it
// to a truth state with provenance, validated and published as one snapshot built once per process.
// Also the lookups the rest of the server uses: aliases, entries, parameter fields, factory presets.
// Nothing here reads Logic Pro's interface or writes anything.

#include "Corvane/Core/Catalogs/StockPluginCatalogModel.hpp"
#include "Corvane/Core/JSONHelpers.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::StockPluginCatalog {

inline constexpr std::size_t presetNameCap = 12;
inline constexpr int presetDirectoryEntryScanCap = 4096;

/// How the preset scan sees the file system: production uses the real one, tests can give a folder
/// that cannot be read.
struct FileManager {
    struct Entry {
        std::string name;
        bool isDirectory = false; // a real directory, never a link to one
    };
    /// A directory's entries; nothing when the directory cannot be read.
    std::function<std::optional<std::vector<Entry>>(const std::string& directory)> listDirectory;
    std::function<bool(const std::string& path)> isDirectory;
    static FileManager live();
};

/// How the census reaches the machine: production reads the platform, tests give their own.
struct CensusRuntime {
    /// The Logic Pro application bundle's path (it may not exist), or empty text.
    std::function<std::string()> applicationPath;
    /// The bundle's short version string, when the bundle opens and has one.
    std::function<std::optional<std::string>(const std::string& bundlePath)> shortVersion;
    std::function<std::string()> localeIdentifier;
    /// The system-wide factory preset root.
    std::string systemPresetRoot;
    FileManager files = FileManager::live();
    static CensusRuntime live();
};

struct StateResolution {
    StockPluginTruthState state = StockPluginTruthState::inferred;
    StockPluginProvenance provenance;
    std::vector<StockPluginFactoryPreset> presets;
    bool scanComplete = true;
};

struct PresetScan {
    std::vector<StockPluginFactoryPreset> presets;
    bool complete = true;
};

StockPluginCensus makeCensus(Date date, const CensusRuntime& runtime);
/// The process-wide census, made with the time of the first request.
const StockPluginCensus& makeSharedCensus();

std::map<std::string, StockPluginLocalManifest> readLocalManifests(const std::string& applicationPath,
                                                                   const std::string& systemPresetRoot,
                                                                   const FileManager& files, int walkCap);
/// Walks one folder (no links followed), at most `walkCap` visited entries; presets sorted. A folder or
/// entry that cannot be read makes the walk incomplete.
PresetScan scanPresetDirectory(const std::string& folder, const FileManager& files, int walkCap);
/// Name, then category (absent as empty), then folder, compared after canonical normalisation.
bool presetPrecedes(const StockPluginFactoryPreset& a, const StockPluginFactoryPreset& b);

StateResolution resolveState(const std::string& id, const StockPluginCensus& census);
StockPluginCatalogEntry makeEntry(const Seed& seed, const StockPluginCensus& census);
StockPluginCatalogSnapshot makeSnapshot(const StockPluginCensus& census);
const StockPluginCatalogSnapshot& makeSharedSnapshot();

/// Every factory preset of a seeded plug-in against the census; empty for any other id.
std::vector<StockPluginFactoryPreset> factoryPresets(const std::string& id, const StockPluginCensus& census);

} // namespace corvane::StockPluginCatalog

namespace corvane {

/// Trimmed, lower-case plug-in names and ids to stock plug-in ids; every id is its own alias.
const std::map<std::string, std::string>& stockPluginAliasTable();
/// A typed plug-in name to its id (trimmed, lower-cased, exact key).
std::optional<std::string> stockPluginIDForAlias(std::string_view name);
/// A parameter alias of a plug-in (the id used exactly) to the canonical parameter id.
std::optional<std::string> stockParameterAlias(std::string_view pluginID, std::string_view alias);
/// The entry of the process-wide snapshot.
std::optional<StockPluginCatalogEntry> stockPluginCatalogEntry(std::string_view id);

using StockPluginEntryLookup = std::function<std::optional<StockPluginCatalogEntry>(std::string_view id)>;
std::optional<std::string> stockParameterControlsViewRowLabel(std::string_view pluginID, std::string_view parameterID,
                                                              const StockPluginEntryLookup& lookup);
std::optional<std::string> stockParameterEditorWindowAnchor(std::string_view pluginID, std::string_view parameterID,
                                                            const StockPluginEntryLookup& lookup);
std::optional<std::string> stockParameterAXDescription(std::string_view pluginID, std::string_view parameterID,
                                                       const StockPluginEntryLookup& lookup);
std::optional<double> stockParameterTolerance(std::string_view pluginID, std::string_view parameterID,
                                              const StockPluginEntryLookup& lookup);

} // namespace corvane
