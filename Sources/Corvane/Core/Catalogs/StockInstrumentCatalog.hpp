/*
 * Seed entries flow into a builder that validates them and wraps them, with a count and a fixed
 * date, in a snapshot that callers then look up, search or turn into JSON. Validation reports its
 * findings as data stored inside the snapshot, so a catalogue with issues can still be represented
 * and inspected. Enumerations travel as text outside the program, through paired conversions in
 * both directions.
 */
#pragma once

// The two built-in instrument catalogues, Logic Pro's stock software instruments and its Session
// Players: fixed planning metadata compiled into the program, each published as one snapshot built
// once per process, with its validation, lookups by exact id and text search. Nothing here touches
// Logic Pro.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Kind and track type share the names sessionPlayer and drummer but are separate scoped types, so
// neither converts to the other and an entry has to set both.
enum class StockInstrumentKind { stockInstrument, sessionPlayer, drummer, sampler, synth, drumMachine };
enum class StockInstrumentTrackType { softwareInstrument, sessionPlayer, drummer };
enum class StockInstrumentProvenanceSource { verifiedLive, filesystemScanned, documented, inferred };
enum class StockInstrumentConfidence { high, medium, low };

std::string_view rawValue(StockInstrumentKind kind);
std::string_view rawValue(StockInstrumentTrackType type);
std::string_view rawValue(StockInstrumentProvenanceSource source);
std::string_view rawValue(StockInstrumentConfidence confidence);
// These reverse rawValue. The empty optional stands for text that names no enumerator, so test the
// result before using it.
std::optional<StockInstrumentKind> stockInstrumentKindFromRaw(std::string_view text);
std::optional<StockInstrumentTrackType> stockInstrumentTrackTypeFromRaw(std::string_view text);
std::optional<StockInstrumentProvenanceSource> stockInstrumentProvenanceSourceFromRaw(std::string_view text);
std::optional<StockInstrumentConfidence> stockInstrumentConfidenceFromRaw(std::string_view text);

struct StockInstrumentProvenance {
    // The defaults make the weakest claim, inferred with low confidence, so a provenance left
    // unfilled doesn't pass for a verified one.
    StockInstrumentProvenanceSource source = StockInstrumentProvenanceSource::inferred;
    StockInstrumentConfidence confidence = StockInstrumentConfidence::low;
    std::vector<std::string> evidence;
    // Vectors compare element by element, so the same evidence in another order is unequal.
    friend bool operator==(const StockInstrumentProvenance&, const StockInstrumentProvenance&) = default;
};

struct StockInstrumentCatalogEntry {
    // Starts empty rather than as stockInstrumentEntrySchema, so code that builds an entry has to
    // fill it in.
    std::string schema;
    std::string id;
    std::string displayName;
    StockInstrumentKind kind = StockInstrumentKind::stockInstrument;
    StockInstrumentTrackType logicTrackType = StockInstrumentTrackType::softwareInstrument;
    std::vector<std::string> roles;
    std::vector<std::string> genreTags;
    std::vector<std::string> knownFactoryPaths;
    std::vector<std::string> knownPresets;
    std::vector<std::string> relatedStockPluginIDs;
    std::vector<std::string> supportedActions;
    std::vector<std::string> unsupportedActions;
    std::vector<StockInstrumentProvenance> provenance;
    std::vector<std::string> notes;
    friend bool operator==(const StockInstrumentCatalogEntry&, const StockInstrumentCatalogEntry&) = default;

    /// Whether a query (already trimmed and lower-cased) occurs in the entry's searchable texts.
    bool matches(std::string_view query) const;
};

struct StockInstrumentValidationIssue {
    std::string code;
    std::string path;
    std::string message;
    friend bool operator==(const StockInstrumentValidationIssue&, const StockInstrumentValidationIssue&) = default;
};

struct StockInstrumentValidationResult {
    // Independent of `issues`: appending an issue doesn't clear this flag, so code that fills a
    // result must keep the two in step.
    bool isValid = true;
    std::vector<StockInstrumentValidationIssue> issues;
    friend bool operator==(const StockInstrumentValidationResult&, const StockInstrumentValidationResult&) = default;
};

// Lookups return copies, so a result outlives the snapshot and editing it leaves the catalogue
// unchanged.
struct StockInstrumentCatalogSnapshot {
    std::int64_t schemaVersion = 1;
    std::string generatedAt;
    std::string catalogKind;
    // A stored number, not computed from `entries`; changing the vector afterwards leaves both
    // this and `validation` stale.
    std::int64_t entryCount = 0;
    StockInstrumentValidationResult validation;
    std::vector<StockInstrumentCatalogEntry> entries;
    friend bool operator==(const StockInstrumentCatalogSnapshot&, const StockInstrumentCatalogSnapshot&) = default;

    /// The first entry whose id equals `id` exactly.
    std::optional<StockInstrumentCatalogEntry> entry(std::string_view id) const;
    /// Every entry for an empty (trimmed) query, else the matching ones, in snapshot order.
    std::vector<StockInstrumentCatalogEntry> search(std::string_view query) const;
};

inline constexpr std::string_view stockInstrumentEntrySchema = "corvane_instrument_catalog.v1";
// The doubled backslashes give the pattern literal dots. "logic.session_player.bass_1" matches;
// "logic.session_player.Bass" fails on the capital, and "logic.stock.instrument." fails because
// the last part needs at least one character.
inline constexpr std::string_view stockInstrumentIDPattern = "^logic\\.(stock\\.instrument|session_player)\\.[a-z0-9_]+$";

// Returned by const reference, while the snapshot builder takes its vector by value, so passing a
// seed list there copies it and sorting can't disturb the original.
const std::vector<StockInstrumentCatalogEntry>& stockInstrumentSeedEntries();
const std::vector<StockInstrumentCatalogEntry>& sessionPlayerSeedEntries();
/// Sorted by id, validated against `knownStockPluginIDs()`, dated "2026-06-20T00:00:00Z".
StockInstrumentCatalogSnapshot buildStockInstrumentCatalogSnapshot(std::string catalogKind,
                                                                   std::vector<StockInstrumentCatalogEntry> entries);
const StockInstrumentCatalogSnapshot& makeStockInstrumentCatalogSnapshot();
const StockInstrumentCatalogSnapshot& makeSessionPlayerCatalogSnapshot();

// Entries hold actions as plain strings, so the compiler can't catch a misspelt one; these sets
// list the known names.
const std::set<std::string>& knownSupportedInstrumentActions();
const std::set<std::string>& knownUnsupportedInstrumentActions();
// The plug-in ids come in as an argument, so a caller can validate against a set of its own.
// Entries are const: problems are reported, not repaired.
StockInstrumentValidationResult validateStockInstrumentCatalog(const std::vector<StockInstrumentCatalogEntry>& entries,
                                                               const std::set<std::string>& knownStockPluginIDs);
// Appends to the caller's `issues` and has no access to an isValid flag, so the caller must derive
// validity afterwards. `path` tells it where the provenance sits.
void validateStockInstrumentProvenance(const StockInstrumentProvenance& provenance, const std::string& path,
                                       std::vector<StockInstrumentValidationIssue>& issues);

// JSON forms: every key always written; reading requires every key and exact enumeration texts.
void to_json(nlohmann::json& j, const StockInstrumentProvenance& value);
// Being in the same namespace as their types, these overloads are found by nlohmann::json through
// argument-dependent lookup. Only the forward declarations are included above, so code that
// converts values must include the full JSON header.
void to_json(nlohmann::json& j, const StockInstrumentCatalogEntry& value);
void to_json(nlohmann::json& j, const StockInstrumentValidationIssue& value);
void to_json(nlohmann::json& j, const StockInstrumentValidationResult& value);
void to_json(nlohmann::json& j, const StockInstrumentCatalogSnapshot& value);
// Failure comes back as a string in the expected's error; check for a value before dereferencing.
std::expected<StockInstrumentCatalogEntry, std::string> decodeStockInstrumentCatalogEntry(const nlohmann::json& j);
std::expected<StockInstrumentCatalogSnapshot, std::string> decodeStockInstrumentCatalogSnapshot(const nlohmann::json& j);

} // namespace corvane
