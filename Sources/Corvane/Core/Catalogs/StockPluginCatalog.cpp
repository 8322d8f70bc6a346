/*
 * Builds the stock plug-in catalogue by laying a fixed list of seeds over what can be found on the
 * local disk. makeCensus records the application path, version and locale and has
 * readLocalManifests walk the preset folders. makeSnapshot then passes each seed through
 * makeEntry, where resolveState picks the state and its provenance, and the finished list goes to
 * the validator. Two function-local statics hold the shared census and the snapshot built from it,
 * so disk changes after the first request do not show up in them. The second half maps typed names
 * to ids and reads single parameter fields through a lookup the caller supplies.
 */
#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"

#include "Corvane/Core/Catalogs/CatalogText.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalogValidator.hpp"
#include "Corvane/Core/Catalogs/StockPluginParameters.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Core/TextLibraries.hpp"
#include "Platform/Files/SystemDirectories.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

namespace corvane::StockPluginCatalog {

namespace fs = std::filesystem;

// The three callbacks query the machine when makeCensus calls them, but systemPresetRoot is read
// here, once, while the runtime is being built. An application that cannot be located becomes an
// empty path, which makeCensus treats as not installed.
CensusRuntime CensusRuntime::live() {
    CensusRuntime runtime;
    runtime.applicationPath = [] { return LogicProTarget::applicationURL(LogicProTarget::Operations::live()).value_or(""); };
    runtime.shortVersion = [](const std::string& bundlePath) -> std::optional<std::string> {
        auto info = LogicProTarget::Operations::live().bundleInfo(bundlePath);
        if (!info)
            return std::nullopt;
        return info->shortVersion;
    };
    runtime.localeIdentifier = [] { return TextLibraries::defaultLocaleName(); };
    runtime.systemPresetRoot = platform::logicPluginSettingsRoot().string();
    return runtime;
}

namespace {

// Decomposes text to NFD so that an "é" stored as one code point and one stored as "e" plus a
// combining accent compare equal. If the normaliser is missing or fails, the text comes back
// unchanged, so sorting still works but on the raw bytes.
std::string normalised(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfd = TextLibraries::nfd();
    if (!nfd)
        return text;
    auto unicode = icu::UnicodeString::fromUTF8(text);
    auto out = nfd->normalize(unicode, status);
    if (U_FAILURE(status))
        return text;
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

// The error_code overload keeps a file system failure from throwing out of the census. Empty text,
// which stands for no application, is answered without touching the disk.
bool exists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::exists(fs::path(path), error);
}

// fs::is_directory follows links, so a preset folder that is itself a link to a directory is
// accepted as a starting point. Only the entries found inside it are checked without following
// links.
bool isRealDirectory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(fs::path(path), error);
}

} // namespace

// Must stay a strict ordering because std::sort relies on it: two presets equal in all three keys
// give false both ways. The comparison is by bytes of the normalised text, so upper-case ASCII
// sorts before lower-case.
bool presetPrecedes(const StockPluginFactoryPreset& a, const StockPluginFactoryPreset& b) {
    auto an = normalised(a.name), bn = normalised(b.name);
    if (an != bn)
        return an < bn;
    auto ac = normalised(a.category.value_or("")), bc = normalised(b.category.value_or(""));
    if (ac != bc)
        return ac < bc;
    return normalised(a.folder) < normalised(b.folder);
}

FileManager FileManager::live() {
    FileManager files;
    files.listDirectory = [](const std::string& directory) -> std::optional<std::vector<Entry>> {
        std::error_code error;
        fs::directory_iterator it(directory, error);
        if (error)
            return std::nullopt;
        std::vector<Entry> entries;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error)
                return std::nullopt;
            std::error_code statusError;
            // symlink_status describes the link itself, not its target. With plain status a linked
            // directory would be reported as a directory and the scan would descend into it,
            // possibly round a loop.
            auto status = it->symlink_status(statusError);
            if (statusError)
                return std::nullopt;
            entries.push_back({it->path().filename().string(), fs::is_directory(status)});
        }
        return entries;
    };
    files.isDirectory = [](const std::string& path) { return isRealDirectory(path); };
    return files;
}

// Every entry seen uses up the cap, including subfolders and files that are not presets. The
// category is built from the subfolders below the starting folder: for Drums/Kick/Tight.pst the
// name is "Tight" and the category "Drums/Kick". A preset directly in the folder has no category.
PresetScan scanPresetDirectory(const std::string& folder, const FileManager& files, int walkCap) {
    // Nothing was looked at in these cases, so the result is empty but marked incomplete. A caller
    // can then tell it from a folder that was read and holds no presets.
    if (walkCap <= 0 || !files.isDirectory(folder))
        return {{}, false};
    PresetScan scan;
    bool unreadable = false;
    int visited = 0;
    // Depth-first with an explicit stack; a directory link is an entry, never a way down.
    std::vector<std::pair<std::string, std::vector<std::string>>> pending{{folder, {}}};
    while (!pending.empty()) {
        // The pair is moved into locals before pop_back destroys the slot. A reference into
        // pending would not do, since emplace_back further down can reallocate the vector while
        // directory and components are still in use.
        auto [directory, components] = std::move(pending.back());
        pending.pop_back();
        auto entries = files.listDirectory(directory);
        if (!entries) {
            // One unreadable folder does not end the walk. Presets from the other folders are
            // kept, and the flag only turns the final result incomplete.
            unreadable = true;
            continue;
        }
        for (const auto& entry : *entries) {
            // The test comes before the count, so a folder with exactly walkCap entries still
            // finishes as complete. With a cap of 3, three files give a complete scan, while a
            // fourth stops it here with the presets found so far, sorted and marked incomplete.
            if (visited >= walkCap) {
                std::sort(scan.presets.begin(), scan.presets.end(), presetPrecedes);
                scan.complete = false;
                return scan;
            }
            ++visited;
            if (entry.isDirectory) {
                auto deeper = components;
                deeper.push_back(entry.name);
                pending.emplace_back(directory + "/" + entry.name, std::move(deeper));
                continue;
            }
            // The length test drops a file called just ".pst", which would give a preset with an
            // empty name. The match is case-sensitive, so "Warm.PST" is passed over.
            if (entry.name.size() > 4 && entry.name.ends_with(".pst")) {
                StockPluginFactoryPreset preset;
                preset.name = entry.name.substr(0, entry.name.size() - 4);
                if (!components.empty()) {
                    std::string category;
                    for (std::size_t i = 0; i < components.size(); ++i)
                        category += (i ? "/" : "") + components[i];
                    preset.category = category;
                }
                preset.folder = folder;
                scan.presets.push_back(std::move(preset));
            }
        }
    }
    std::sort(scan.presets.begin(), scan.presets.end(), presetPrecedes);
    scan.complete = !unreadable;
    return scan;
}

// Collects the presets of each seed from up to three roots, looking for a subfolder with the
// seed's display name. A seed with no such folder gets no manifest, while an existing but empty
// folder does get one, and that is enough for resolveState to answer manifested.
std::map<std::string, StockPluginLocalManifest> readLocalManifests(const std::string& applicationPath,
                                                                   const std::string& systemPresetRoot,
                                                                   const FileManager& files, int walkCap) {
    const std::vector<std::string> roots{applicationPath + "/Contents/Resources/Plug-In Settings",
                                         applicationPath + "/Contents/Resources/Plug-In Settings Internal",
                                         systemPresetRoot};
    std::map<std::string, StockPluginLocalManifest> manifests;
    for (const auto& seed : seeds()) {
        // The name is used as a single path component. A slash in it would make the lookup address
        // a nested folder instead, so such seeds are left out.
        if (seed.name.find('/') != std::string::npos)
            continue;
        std::optional<StockPluginLocalManifest> manifest;
        for (const auto& root : roots) {
            auto candidate = root + "/" + seed.name;
            if (!files.isDirectory(candidate))
                continue;
            // The first root that has the folder supplies the source path, and later roots only
            // add presets. Root order therefore decides which location the provenance reports.
            if (!manifest)
                manifest = StockPluginLocalManifest{candidate, {}, true};
            auto scan = scanPresetDirectory(candidate, files, walkCap);
            // Each root's scan arrives sorted, but the lists are joined in root order without
            // sorting again. The cap applies to each root separately, and one incomplete scan
            // makes the whole manifest incomplete.
            manifest->presets.insert(manifest->presets.end(), scan.presets.begin(), scan.presets.end());
            manifest->scanComplete = manifest->scanComplete && scan.complete;
        }
        if (manifest)
            manifests.emplace(seed.id, std::move(*manifest));
    }
    return manifests;
}

// A callback left empty counts as having no answer, so a partly filled runtime still gives a
// census. The plug-in id sets that resolveState checks first are not filled here.
StockPluginCensus makeCensus(Date date, const CensusRuntime& runtime) {
    StockPluginCensus census;
    census.observedAt = formatISO8601Fractional(date);
    auto path = runtime.applicationPath ? runtime.applicationPath() : std::string();
    bool present = exists(path);
    if (present && runtime.shortVersion)
        census.logicVersion = runtime.shortVersion(path);
    census.locale = runtime.localeIdentifier ? runtime.localeIdentifier() : std::string();
    // Manifests are read only when the bundle exists on disk. Otherwise logicAppPath stays unset,
    // which makeSnapshot later uses to choose the catalogue source text.
    if (present) {
        census.logicAppPath = path;
        census.localManifests =
            readLocalManifests(path, runtime.systemPresetRoot, runtime.files, presetDirectoryEntryScanCap);
    }
    return census;
}

// Initialising a function-local static is thread-safe and happens once, so concurrent first
// callers wait for one census. Later calls return the same object, and the reference stays usable
// until static destruction at exit.
const StockPluginCensus& makeSharedCensus() {
    static const StockPluginCensus census = makeCensus(std::chrono::system_clock::now(), CensusRuntime::live());
    return census;
}

// Finds the strongest statement the census can make about one id by testing its sources in a fixed
// order. Changing that order changes the published state of any id that appears in more than one
// source.
StateResolution resolveState(const std::string& id, const StockPluginCensus& census) {
    StateResolution r;
    const StockPluginLocalManifest* manifest = nullptr;
    if (auto it = census.localManifests.find(id); it != census.localManifests.end())
        manifest = &it->second;
    // Fills the state and the provenance fields shared by the branches that rest on the census.
    // With withManifest set, it also copies the presets and names them as evidence, but only when
    // there are some. The inferred branch bypasses it and so carries no time, version or locale.
    auto live = [&](StockPluginTruthState state, const char* source, const char* method,
                    std::vector<std::string> evidence, bool withManifest) {
        r.state = state;
        r.provenance.source = source;
        r.provenance.method = method;
        r.provenance.observedAt = census.observedAt;
        r.provenance.logicVersion = census.logicVersion;
        r.provenance.locale = census.locale;
        if (withManifest && manifest) {
            if (!manifest->presets.empty())
                evidence.push_back("factory_preset_filenames");
            r.presets = manifest->presets;
            r.scanComplete = manifest->scanComplete;
        }
        r.provenance.evidence = std::move(evidence);
    };
    // A mismatch outranks everything, so an id that is in both the mismatch and verified sets
    // comes out as readbackMismatch. Mismatch and unavailable pass false, which keeps presets out
    // of the result even when a manifest exists on disk.
    if (census.readbackMismatchPluginIDs.contains(id))
        live(StockPluginTruthState::readbackMismatch, "live_logic", "ax_insert_readback",
             {"plugin_identity_readback_mismatch"}, false);
    else if (census.verifiedPluginIDs.contains(id))
        live(StockPluginTruthState::verified, "live_logic", "ax_insert_readback", {"plugin_identity_readback"}, true);
    else if (census.observedPluginIDs.contains(id))
        live(StockPluginTruthState::observed, "live_logic", "ax_menu_observation", {"menu_item_observed"}, true);
    else if (census.unavailablePluginIDs.contains(id))
        live(StockPluginTruthState::unavailable, "live_logic", "live_census_absence", {"absence_checked"}, false);
    else if (manifest) {
        live(StockPluginTruthState::manifested, "local_logic_app", "factory_plugin_settings_probe",
             {"factory_plugin_settings_folder"}, true);
        // Set only in this branch. A verified or observed id can still take its presets from the
        // manifest, but its provenance does not name the folder.
        r.provenance.sourcePath = manifest->sourcePath;
    } else {
        r.state = StockPluginTruthState::inferred;
        r.provenance.source = "static_catalog";
        r.provenance.method = "logic_stock_plugin_schema";
        r.provenance.inferenceReason =
            "documented Logic stock plugin identity; not verified on this machine in this response";
    }
    return r;
}

namespace {

StockPluginSlotSupport slotSupportFor(StockPluginType type) {
    switch (type) {
    case StockPluginType::instrument: return {false, true, false, false, std::nullopt, std::nullopt};
    case StockPluginType::midiEffect: return {false, false, true, false, std::nullopt, std::nullopt};
    default: return {true, false, false, true, true, true};
    }
}

} // namespace

// Combines the fixed seed data with the resolved state. The insert path repeats the entry's own
// state and provenance, so the two agree by construction.
StockPluginCatalogEntry makeEntry(const Seed& seed, const StockPluginCensus& census) {
    auto resolution = resolveState(seed.id, census);
    // The same preset name can occur in several categories or roots, and the set folds exact
    // duplicates into one. It also puts the names in byte order, replacing the order in which the
    // presets were scanned.
    std::set<std::string> distinct;
    for (const auto& preset : resolution.presets)
        distinct.insert(preset.name);
    std::vector<std::string> names(distinct.begin(), distinct.end());
    StockPluginCatalogEntry e;
    e.id = seed.id;
    e.displayName = seed.name;
    e.type = seed.type;
    e.category = seed.category;
    e.availabilityState = resolution.state;
    e.provenance = resolution.provenance;
    // Returns early so that an absent plug-in offers no insert path, parameters or presets and no
    // write capability. Fields set below this block keep their defaults.
    if (resolution.state == StockPluginTruthState::unavailable) {
        e.knownPresetsTotal = 0;
        e.safeWriteCapabilities = StockPluginSafeWriteCapability::none;
        e.limitations = seed.notes;
        e.limitations.push_back("recorded as absent by the current census");
        return e;
    }
    e.insertPaths = {StockPluginInsertPath{seed.menu, resolution.state, resolution.provenance}};
    e.slotSupport = slotSupportFor(seed.type);
    e.knownPresets.assign(names.begin(), names.begin() + static_cast<long>(std::min(names.size(), presetNameCap)));
    // With 15 distinct names from a complete scan, the first 12 are listed, truncated is true and
    // the total is 15. With 5 names from an incomplete scan, all 5 are listed, but truncated is
    // still true and the total is left unset because more may exist.
    e.knownPresetsTruncated = names.size() > presetNameCap || !resolution.scanComplete;
    if (resolution.scanComplete)
        e.knownPresetsTotal = static_cast<std::int64_t>(names.size());
    e.parameters = seedParameters(seed.id);
    e.safeWriteCapabilities = seed.write;
    e.limitations = seed.notes;
    return e;
}

StockPluginCatalogSnapshot makeSnapshot(const StockPluginCensus& census) {
    std::vector<StockPluginCatalogEntry> entries;
    for (const auto& seed : seeds())
        entries.push_back(makeEntry(seed, census));
    // The sort is stable, so entries sharing an id would keep their seed order and the output
    // stays the same from run to run.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    auto censusIssues = StockPluginCatalogValidator::validateCensus(census);
    auto verdict = StockPluginCatalogValidator::validate(entries);
    StockPluginCatalogSnapshot snapshot;
    snapshot.generatedAt = census.observedAt;
    snapshot.logicVersion = census.logicVersion;
    snapshot.locale = census.locale;
    snapshot.catalogSource = census.logicAppPath ? "static_catalog+local_logic_app" : "static_catalog";
    snapshot.pluginCount = static_cast<std::int64_t>(entries.size());
    // The order matters from here on: censusIssues is tested for emptiness before it is moved away
    // on the next line, and pluginCount was taken before entries is moved at the end. Census
    // issues come first in the combined list.
    snapshot.validation.isValid = verdict.isValid && censusIssues.empty();
    snapshot.validation.issues = std::move(censusIssues);
    snapshot.validation.issues.insert(snapshot.validation.issues.end(), verdict.issues.begin(), verdict.issues.end());
    snapshot.entries = std::move(entries);
    return snapshot;
}

const StockPluginCatalogSnapshot& makeSharedSnapshot() {
    static const StockPluginCatalogSnapshot snapshot = makeSnapshot(makeSharedCensus());
    return snapshot;
}

// The seed check comes first, so an id that is present only in the census gives nothing. A seeded
// plug-in resolved as unavailable or mismatched also gives an empty list, because resolveState
// withholds its presets.
std::vector<StockPluginFactoryPreset> factoryPresets(const std::string& id, const StockPluginCensus& census) {
    if (!seed(id))
        return {};
    return resolveState(id, census).presets;
}

} // namespace corvane::StockPluginCatalog

namespace corvane {

namespace {

// Only the ends are trimmed: " Channel EQ " becomes "channel eq", but a doubled inner space stays
// and will not match. Spaces and underscores are not exchanged either, so the tables list each
// accepted spelling.
std::string normalisedName(std::string_view name) { return CatalogText::lowercased(CatalogText::trimmed(name)); }

} // namespace

// Only the typed name is normalised before a lookup, not the keys here. A key added with a capital
// letter or outer spaces could never be found.
const std::map<std::string, std::string>& stockPluginAliasTable() {
    static const std::map<std::string, std::string> table{
        {"gain", "logic.stock.effect.gain"},
        {"logic.stock.effect.gain", "logic.stock.effect.gain"},
        {"channel eq", "logic.stock.effect.channel_eq"},
        {"channeleq", "logic.stock.effect.channel_eq"},
        {"logic.stock.effect.channel_eq", "logic.stock.effect.channel_eq"},
        {"compressor", "logic.stock.effect.compressor"},
        {"logic.stock.effect.compressor", "logic.stock.effect.compressor"},
        {"noise gate", "logic.stock.effect.noise_gate"},
        {"noisegate", "logic.stock.effect.noise_gate"},
        {"logic.stock.effect.noise_gate", "logic.stock.effect.noise_gate"},
        {"sample delay", "logic.stock.effect.sample_delay"},
        {"sampledelay", "logic.stock.effect.sample_delay"},
        {"smpledly", "logic.stock.effect.sample_delay"},
        {"logic.stock.effect.sample_delay", "logic.stock.effect.sample_delay"},
    };
    return table;
}

namespace {

using ParameterTable = std::map<std::string, std::string, std::less<>>;
// Aliases are grouped by plug-in because the same word, such as "threshold" or "gain", is used by
// more than one of them. The transparent comparator lets find take a string_view without building
// a string. Canonical ids map to themselves, so callers can pass either form.
const std::map<std::string, ParameterTable, std::less<>>& parameterAliasTable() {
    static const std::map<std::string, ParameterTable, std::less<>> table{
        {"logic.stock.effect.noise_gate",
         {{"threshold", "threshold"}, {"hysteresis", "hysteresis"}, {"reduction", "reduction"}, {"attack", "attack"},
          {"hold", "hold"}, {"release", "release"}, {"high_cutoff", "high_cutoff"}, {"low_cutoff", "low_cutoff"},
          {"lookahead", "lookahead"}, {"sidechain_filter_mode", "sidechain_filter_mode"}}},
        {"logic.stock.effect.sample_delay", {{"delay", "delay"}, {"left_delay", "left_delay"}, {"right_delay", "right_delay"}}},
        {"logic.stock.effect.gain",
         {{"gain", "gain"}, {"gain_db", "gain"}, {"phase_invert", "phase_invert"},
          {"phase_invert_left", "phase_invert_left"}, {"phase_invert_right", "phase_invert_right"},
          {"swap_lr", "swap_lr"}, {"mono", "mono"}}},
        {"logic.stock.effect.compressor",
         {{"threshold", "threshold"}, {"limiter_on", "limiter_on"}, {"limiter on", "limiter_on"},
          {"auto_release", "auto_release"}, {"auto release", "auto_release"}, {"gain", "gain"}, {"ratio", "ratio"},
          {"circuit_type", "circuit_type"}, {"circuit type", "circuit_type"}}},
    };
    return table;
}

// An empty lookup counts as an unknown plug-in instead of being called, which would throw
// std::bad_function_call. The result is a copy, as the entry it comes from is a local that dies on
// return.
std::optional<StockPluginParameterMetadata> parameterOf(std::string_view pluginID, std::string_view parameterID,
                                                        const StockPluginEntryLookup& lookup) {
    auto entry = lookup ? lookup(pluginID) : std::nullopt;
    if (!entry)
        return std::nullopt;
    for (const auto& parameter : entry->parameters)
        if (parameter.id == parameterID)
            return parameter;
    return std::nullopt;
}

} // namespace

std::optional<std::string> stockPluginIDForAlias(std::string_view name) {
    auto key = normalisedName(name);
    if (key.empty())
        return std::nullopt;
    auto it = stockPluginAliasTable().find(key);
    if (it == stockPluginAliasTable().end())
        return std::nullopt;
    return it->second;
}

// The plug-in id is not normalised and must already be canonical, for example from
// stockPluginIDForAlias. A plug-in without a table here, such as the channel EQ, gives nothing for
// any alias.
std::optional<std::string> stockParameterAlias(std::string_view pluginID, std::string_view alias) {
    auto key = normalisedName(alias);
    if (key.empty())
        return std::nullopt;
    auto plugin = parameterAliasTable().find(pluginID);
    if (plugin == parameterAliasTable().end())
        return std::nullopt;
    auto it = plugin->second.find(key);
    if (it == plugin->second.end())
        return std::nullopt;
    return it->second;
}

// The first call can be slow, since it may run the whole census and walk the preset folders. Later
// calls read the stored snapshot.
std::optional<StockPluginCatalogEntry> stockPluginCatalogEntry(std::string_view id) {
    return StockPluginCatalog::makeSharedSnapshot().entry(id);
}

// Like the three getters after it, this returns nothing for an unknown plug-in, an unknown
// parameter and a field that is not set. Callers cannot tell these cases apart from the result.
std::optional<std::string> stockParameterControlsViewRowLabel(std::string_view pluginID, std::string_view parameterID,
                                                              const StockPluginEntryLookup& lookup) {
    auto parameter = parameterOf(pluginID, parameterID, lookup);
    return parameter ? parameter->controlsViewRowLabel : std::nullopt;
}

std::optional<std::string> stockParameterEditorWindowAnchor(std::string_view pluginID, std::string_view parameterID,
                                                            const StockPluginEntryLookup& lookup) {
    auto parameter = parameterOf(pluginID, parameterID, lookup);
    return parameter ? parameter->editorWindowAnchorAXDescription : std::nullopt;
}

std::optional<std::string> stockParameterAXDescription(std::string_view pluginID, std::string_view parameterID,
                                                       const StockPluginEntryLookup& lookup) {
    auto parameter = parameterOf(pluginID, parameterID, lookup);
    return parameter ? parameter->axDescription : std::nullopt;
}

std::optional<double> stockParameterTolerance(std::string_view pluginID, std::string_view parameterID,
                                              const StockPluginEntryLookup& lookup) {
    auto parameter = parameterOf(pluginID, parameterID, lookup);
    return parameter ? parameter->tolerance : std::nullopt;
}

} // namespace corvane
