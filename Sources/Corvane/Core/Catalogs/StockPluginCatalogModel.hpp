/*
 * Defines the plain value types for a machine census, the catalogue entries and the snapshot that
 * holds them, and declares their text and JSON conversions. A snapshot owns its entries, and an
 * entry its insert paths and parameters, so copying one copies the whole tree. The types enforce
 * no rules between fields; StockPluginCatalogValidator checks those. JSON is only forward-declared
 * here, so code that converts a record needs the full nlohmann header.
 */
#pragma once

// The records of the stock plug-in catalogue: every claim that can be wrong on a given machine (a
// plug-in's presence, its insert paths, its parameters' metadata) carries a truth state and the
// provenance behind it. Records are immutable values with one JSON form each.

#include "Corvane/Core/Catalogs/StockPluginSeeds.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class StockPluginTruthState { verified, observed, manifested, inferred, unavailable, readbackMismatch };
enum class ControlsViewActuationState { measuredNotActuable, unmeasured };

std::string_view rawValue(StockPluginTruthState state);
// Gives nullopt for a text that names no state, so the caller decides how to fail.
std::optional<StockPluginTruthState> stockPluginTruthStateFromRaw(std::string_view text);
/// The six states in their fixed order.
const std::vector<StockPluginTruthState>& allStockPluginTruthStates();
std::string_view rawValue(ControlsViewActuationState state);

// The validator treats an optional text that is present but empty as absent, yet the JSON form
// still writes it as "". Which fields are required depends on the truth state of the record that
// holds this one.
struct StockPluginProvenance {
    std::string source;
    std::string method;
    std::optional<std::string> observedAt;
    std::optional<std::string> logicVersion;
    std::optional<std::string> locale;
    std::optional<std::string> sourcePath;
    std::optional<std::string> inferenceReason;
    // Plain markers or "key=value" records. An entry with known presets needs
    // "factory_preset_filenames" or "preset_names_observed" here, and a verified parameter needs
    // the records that VerifiedParameterEvidence::parse reads.
    std::vector<std::string> evidence;
    friend bool operator==(const StockPluginProvenance&, const StockPluginProvenance&) = default;
};

// Both bounds are inclusive and may be equal; a default, when given, must lie between them.
struct StockPluginValueRange {
    double min = 0;
    double max = 0;
    std::optional<double> defaultValue;
    friend bool operator==(const StockPluginValueRange&, const StockPluginValueRange&) = default;
};

struct StockPluginParameterMetadata {
    std::string id;
    std::string displayName;
    std::optional<std::string> unit;
    std::optional<std::vector<std::string>> acceptedUnits;
    // When absent, observed write transitions are accepted whatever their values.
    std::optional<StockPluginValueRange> valueRange;
    // For a verified parameter this must equal, character for character, the value of a
    // "write_method=" evidence record.
    std::optional<std::string> writeMethod;
    // A verified parameter must have a non-empty one.
    std::optional<std::string> readbackMethod;
    std::optional<std::string> readbackUnit;
    std::optional<std::string> readbackOffTitle;
    std::optional<std::string> readbackOnTitle;
    std::optional<std::vector<std::string>> readbackChoices;
    std::optional<double> tolerance;
    std::optional<std::string> axDescription;
    std::optional<std::string> controlsViewRowLabel;
    std::optional<std::string> controlsViewControlRole;
    std::optional<ControlsViewActuationState> controlsViewActuationState;
    std::optional<std::string> editorWindowAnchorAXDescription;
    // Starts as the weakest claim, but a default-built record still fails validation, because
    // inferred demands an inferenceReason and the default provenance has none.
    StockPluginTruthState availabilityState = StockPluginTruthState::inferred;
    StockPluginProvenance provenance;
    friend bool operator==(const StockPluginParameterMetadata&, const StockPluginParameterMetadata&) = default;
};

struct StockPluginInsertPath {
    // Needs at least one segment, and none may be blank after trimming.
    std::vector<std::string> path;
    StockPluginTruthState availabilityState = StockPluginTruthState::inferred;
    StockPluginProvenance provenance;
    friend bool operator==(const StockPluginInsertPath&, const StockPluginInsertPath&) = default;
};

struct StockPluginSlotSupport {
    bool audio = false;
    bool instrument = false;
    bool midiFX = false;
    bool aux = false;
    // Absent means that nothing is stated, which differs from false: the key is then left out,
    // while the four flags above are always written.
    std::optional<bool> stereo;
    std::optional<bool> mono;
    friend bool operator==(const StockPluginSlotSupport&, const StockPluginSlotSupport&) = default;
};

struct StockPluginFactoryPreset {
    std::string name;
    std::optional<std::string> category;
    std::string folder;
    friend bool operator==(const StockPluginFactoryPreset&, const StockPluginFactoryPreset&) = default;
};

struct StockPluginCatalogEntry {
    // Must match idPattern and be unique within the catalogue; entry() would return only the first
    // of two duplicates.
    std::string id;
    std::string displayName;
    StockPluginType type = StockPluginType::effect;
    std::string category;
    StockPluginTruthState availabilityState = StockPluginTruthState::inferred;
    StockPluginProvenance provenance;
    // May be empty only when the entry's state is unavailable.
    std::vector<StockPluginInsertPath> insertPaths;
    StockPluginSlotSupport slotSupport;
    // Can be a shortened list, so read it together with the flag and the total below. Its size is
    // not the number of presets when the flag is set.
    std::vector<std::string> knownPresets;
    bool knownPresetsTruncated = false;
    std::optional<std::int64_t> knownPresetsTotal;
    std::vector<StockPluginParameterMetadata> parameters;
    StockPluginSafeWriteCapability safeWriteCapabilities = StockPluginSafeWriteCapability::none;
    std::vector<std::string> limitations;
    friend bool operator==(const StockPluginCatalogEntry&, const StockPluginCatalogEntry&) = default;
};

struct StockPluginValidationIssue {
    std::string code;
    // Points at the offending value, for example "entries[2].parameters[0].id", or "census."
    // followed by the plug-in id.
    std::string path;
    std::string message;
    friend bool operator==(const StockPluginValidationIssue&, const StockPluginValidationIssue&) = default;
};

// The flag is stored apart from the list. validate() sets it to whether the list is empty, and
// code that builds a result by hand must keep them in step.
struct StockPluginValidationResult {
    bool isValid = true;
    std::vector<StockPluginValidationIssue> issues;
    friend bool operator==(const StockPluginValidationResult&, const StockPluginValidationResult&) = default;
};

struct StockPluginLocalManifest {
    std::string sourcePath;
    std::vector<StockPluginFactoryPreset> presets;
    bool scanComplete = true;
    friend bool operator==(const StockPluginLocalManifest&, const StockPluginLocalManifest&) = default;
};

// One plug-in may be in several sets. Verified together with observed is accepted, but
// validateCensus reports unavailable beside any of the other three, and verified beside readback
// mismatch.
struct StockPluginCensus {
    std::string observedAt;
    std::optional<std::string> logicVersion;
    std::string locale;
    std::optional<std::string> logicAppPath;
    std::set<std::string> verifiedPluginIDs;
    std::set<std::string> observedPluginIDs;
    std::set<std::string> readbackMismatchPluginIDs;
    std::set<std::string> unavailablePluginIDs;
    std::map<std::string, StockPluginLocalManifest> localManifests;
    friend bool operator==(const StockPluginCensus&, const StockPluginCensus&) = default;
};

struct StockPluginCatalogSnapshot {
    std::int64_t schemaVersion = 1;
    std::string generatedAt;
    std::optional<std::string> logicVersion;
    std::string locale;
    std::string catalogSource;
    // Stored separately from `entries` and written to JSON as it is.
    std::int64_t pluginCount = 0;
    StockPluginValidationResult validation;
    std::vector<StockPluginCatalogEntry> entries;
    friend bool operator==(const StockPluginCatalogSnapshot&, const StockPluginCatalogSnapshot&) = default;

    /// The first entry whose id equals `id` exactly.
    std::optional<StockPluginCatalogEntry> entry(std::string_view id) const;
    /// Every entry for an empty (trimmed) query, else those whose id, name, category, type text or
    /// limitations contain it (lower-cased), in snapshot order.
    std::vector<StockPluginCatalogEntry> search(std::string_view query) const;
    /// The document that describes the catalogue's rules to clients.
    nlohmann::json capabilitiesDocument() const;
};

// JSON forms: optional fields left out when absent, except an entry's "known_presets_total" (null).
void to_json(nlohmann::json& j, const StockPluginProvenance& value);
// The library finds these by argument-dependent lookup, so they must stay in the namespace of
// their record types.
void to_json(nlohmann::json& j, const StockPluginValueRange& value);
void to_json(nlohmann::json& j, const StockPluginParameterMetadata& value);
void to_json(nlohmann::json& j, const StockPluginInsertPath& value);
void to_json(nlohmann::json& j, const StockPluginSlotSupport& value);
void to_json(nlohmann::json& j, const StockPluginFactoryPreset& value);
void to_json(nlohmann::json& j, const StockPluginCatalogEntry& value);
void to_json(nlohmann::json& j, const StockPluginValidationIssue& value);
void to_json(nlohmann::json& j, const StockPluginValidationResult& value);
void to_json(nlohmann::json& j, const StockPluginCatalogSnapshot& value);

} // namespace corvane
