/*
 * Turns catalogue records into their JSON forms, converts truth states to and from text, and
 * answers look-ups on a filled snapshot. Serialisation runs top down: the snapshot's conversion
 * passes its entries to the library, which finds the overload for each nested record in this
 * namespace, down to provenance. Where a record has optional keys, its conversion first assigns a
 * whole object with the required ones and then adds the rest. The state table feeds both
 * directions of the text conversion and the label list in the capabilities document.
 */
#include "Corvane/Core/Catalogs/StockPluginCatalogModel.hpp"

#include "Corvane/Core/Catalogs/CatalogText.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace corvane {

using json = nlohmann::json;

namespace {

// Row order is the order of allStockPluginTruthStates, and so of "truth_labels". A new state needs
// a row and a larger array size here; without a row its text is empty and
// stockPluginTruthStateFromRaw cannot return it.
constexpr std::array<std::pair<StockPluginTruthState, std::string_view>, 6> stateTexts{
    {{StockPluginTruthState::verified, "verified"},
     {StockPluginTruthState::observed, "observed"},
     {StockPluginTruthState::manifested, "manifested"},
     {StockPluginTruthState::inferred, "inferred"},
     {StockPluginTruthState::unavailable, "unavailable"},
     {StockPluginTruthState::readbackMismatch, "readback_mismatch"}}};

// Call it only after `j` has been assigned its object, because that assignment discards earlier
// keys. An absent value adds no key, while a present but empty one is still written: an empty
// acceptedUnits list gives "accepted_units": [].
template <class T> void putOptional(json& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = *value;
}

} // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view rawValue(StockPluginTruthState state) {
    for (const auto& [v, t] : stateTexts)
        if (v == state)
            return t;
    // Reached only for a value that has no row in the table.
    return {};
}

// The match is exact: "verified" gives a state, while "Verified" or " verified" gives nullopt.
std::optional<StockPluginTruthState> stockPluginTruthStateFromRaw(std::string_view text) {
    for (const auto& [v, t] : stateTexts)
        if (t == text)
            return v;
    return std::nullopt;
}

const std::vector<StockPluginTruthState>& allStockPluginTruthStates() {
    // Built once, on the first call; later calls get a reference to the same vector, so callers
    // may keep it.
    static const std::vector<StockPluginTruthState> all = [] {
        std::vector<StockPluginTruthState> out;
        for (const auto& [v, t] : stateTexts)
            out.push_back(v);
        return out;
    }();
    return all;
}

// Any value other than measuredNotActuable reads as "unmeasured", so a new enumerator would need
// its own branch here.
std::string_view rawValue(ControlsViewActuationState state) {
    return state == ControlsViewActuationState::measuredNotActuable ? "measured_not_actuable" : "unmeasured";
}

void to_json(json& j, const StockPluginProvenance& v) {
    j = json{{"source", v.source}, {"method", v.method}, {"evidence", v.evidence}};
    putOptional(j, "observed_at", v.observedAt);
    putOptional(j, "logic_version", v.logicVersion);
    putOptional(j, "locale", v.locale);
    putOptional(j, "source_path", v.sourcePath);
    putOptional(j, "inference_reason", v.inferenceReason);
}

void to_json(json& j, const StockPluginValueRange& v) {
    j = json{{"min", v.min}, {"max", v.max}};
    putOptional(j, "default_value", v.defaultValue);
}

void to_json(json& j, const StockPluginParameterMetadata& v) {
    j = json{{"id", v.id},
             {"display_name", v.displayName},
             {"availability_state", rawValue(v.availabilityState)},
             {"provenance", v.provenance}};
    putOptional(j, "unit", v.unit);
    putOptional(j, "accepted_units", v.acceptedUnits);
    if (v.valueRange)
        j["value_range"] = *v.valueRange;
    putOptional(j, "write_method", v.writeMethod);
    putOptional(j, "readback_method", v.readbackMethod);
    putOptional(j, "readback_unit", v.readbackUnit);
    putOptional(j, "readback_off_title", v.readbackOffTitle);
    putOptional(j, "readback_on_title", v.readbackOnTitle);
    putOptional(j, "readback_choices", v.readbackChoices);
    putOptional(j, "tolerance", v.tolerance);
    putOptional(j, "ax_description", v.axDescription);
    putOptional(j, "controls_view_row_label", v.controlsViewRowLabel);
    putOptional(j, "controls_view_control_role", v.controlsViewControlRole);
    // Goes through rawValue because the library would by default write an enumeration as its
    // integer.
    if (v.controlsViewActuationState)
        j["controls_view_actuation_state"] = rawValue(*v.controlsViewActuationState);
    putOptional(j, "editor_window_anchor_ax_description", v.editorWindowAnchorAXDescription);
}

void to_json(json& j, const StockPluginInsertPath& v) {
    j = json{{"path", v.path}, {"availability_state", rawValue(v.availabilityState)}, {"provenance", v.provenance}};
}

void to_json(json& j, const StockPluginSlotSupport& v) {
    j = json{{"audio", v.audio}, {"instrument", v.instrument}, {"midi_fx", v.midiFX}, {"aux", v.aux}};
    putOptional(j, "stereo", v.stereo);
    putOptional(j, "mono", v.mono);
}

void to_json(json& j, const StockPluginFactoryPreset& v) {
    j = json{{"name", v.name}, {"folder", v.folder}};
    putOptional(j, "category", v.category);
}

void to_json(json& j, const StockPluginCatalogEntry& v) {
    // Both arms of the total are wrapped in json so that the conditional has one type. The keys
    // here must stay in step with "catalog_entry_fields" in capabilitiesDocument, which is typed
    // out by hand.
    j = json{{"id", v.id},
             {"display_name", v.displayName},
             {"type", rawValue(v.type)},
             {"category", v.category},
             {"availability_state", rawValue(v.availabilityState)},
             {"provenance", v.provenance},
             {"insert_paths", v.insertPaths},
             {"slot_support", v.slotSupport},
             {"known_presets", v.knownPresets},
             {"known_presets_truncated", v.knownPresetsTruncated},
             {"known_presets_total", v.knownPresetsTotal ? json(*v.knownPresetsTotal) : json(nullptr)},
             {"parameters", v.parameters},
             {"safe_write_capabilities", rawValue(v.safeWriteCapabilities)},
             {"limitations", v.limitations}};
}

void to_json(json& j, const StockPluginValidationIssue& v) {
    j = json{{"code", v.code}, {"path", v.path}, {"message", v.message}};
}

void to_json(json& j, const StockPluginValidationResult& v) { j = json{{"is_valid", v.isValid}, {"issues", v.issues}}; }

void to_json(json& j, const StockPluginCatalogSnapshot& v) {
    // The count comes from the stored field, not from the size of `entries`, so the two agree only
    // if whoever fills the snapshot sets them so.
    j = json{{"schema_version", v.schemaVersion}, {"generated_at", v.generatedAt}, {"locale", v.locale},
             {"catalog_source", v.catalogSource},  {"plugin_count", v.pluginCount},  {"validation", v.validation},
             {"entries", v.entries}};
    putOptional(j, "logic_version", v.logicVersion);
}

// A linear scan that returns a copy, so the result does not depend on the snapshot staying alive;
// an unknown id gives nullopt.
std::optional<StockPluginCatalogEntry> StockPluginCatalogSnapshot::entry(std::string_view id) const {
    for (const auto& e : entries)
        if (e.id == id)
            return e;
    return std::nullopt;
}

std::vector<StockPluginCatalogEntry> StockPluginCatalogSnapshot::search(std::string_view query) const {
    // Normalising the query once lets the loop use a plain substring search: " Comp " becomes
    // "comp" and finds the display name "Compressor".
    auto normalised = CatalogText::lowercased(CatalogText::trimmed(query));
    if (normalised.empty())
        return entries;
    std::vector<StockPluginCatalogEntry> out;
    for (const auto& e : entries) {
        // The type text is compared as it stands; the other four are lower-cased to meet the
        // lower-cased query.
        for (const auto& text : {CatalogText::lowercased(e.id), CatalogText::lowercased(e.displayName),
                                 CatalogText::lowercased(e.category), std::string(rawValue(e.type)),
                                 CatalogText::lowercased(CatalogText::joined(e.limitations))})
            if (text.find(normalised) != std::string::npos) {
                out.push_back(e);
                // Stops at the first matching text, or an entry that matches by both id and name
                // would be returned twice.
                break;
            }
    }
    return out;
}

json StockPluginCatalogSnapshot::capabilitiesDocument() const {
    json states = json::array();
    for (auto state : allStockPluginTruthStates())
        states.push_back(rawValue(state));
    // Unlike the snapshot's own JSON, an absent logic version is written here as null.
    // "truth_labels" follows the state table, but the reachable and injectable lists, the
    // semantics, the caps and the field names are literals, so a new state or entry field has to
    // be added to them by hand. The two lists together name each of the six states once.
    // "validation" carries only the number of issues; their details are in the snapshot's JSON.
    return json{
        {"schema_version", schemaVersion},
        {"generated_at", generatedAt},
        {"logic_version", logicVersion ? json(*logicVersion) : json(nullptr)},
        {"catalog_source", catalogSource},
        {"truth_labels", states},
        {"production_reachable_states", json::array({"inferred", "manifested"})},
        {"census_injectable_states", json::array({"verified", "observed", "readback_mismatch", "unavailable"})},
        {"state_semantics",
         json{{"verified", "live insert/readback evidence on this machine"},
              {"observed", "seen in a live Logic session without full readback"},
              {"manifested", "per-plugin factory metadata found in the local Logic installation"},
              {"inferred", "documented stock identity only; verify against the live menu"},
              {"unavailable", "a live census recorded this plugin as absent"},
              {"readback_mismatch", "live readback returned a different identity than expected"}}},
        {"id_namespaces", json::array({"logic.stock.effect.*", "logic.stock.instrument.*", "logic.stock.midi_fx.*"})},
        {"preset_name_cap", 12},
        {"preset_directory_entry_scan_cap", 4096},
        {"preset_truncation",
         "known_presets_truncated is true whenever known_presets is not every preset: the name cap cut it or a folder "
         "walk stopped. known_presets_total counts distinct names and is null only when a walk stopped. "
         "logic://stock-plugins/{id} carries every preset as factory_presets, with its category subfolder."},
        {"safe_write_capabilities",
         json::array({"none", "insert_only", "parameter_write_unverified", "parameter_write_readback"})},
        {"resources", json::array({"logic://stock-plugins", "logic://stock-plugins/{id}",
                                   "logic://stock-plugins/search?query={query}", "logic://stock-plugins/census",
                                   "logic://stock-plugins/capabilities"})},
        {"catalog_entry_fields",
         json::array({"id", "display_name", "type", "category", "availability_state", "provenance", "insert_paths",
                      "slot_support", "known_presets", "known_presets_truncated", "known_presets_total", "parameters",
                      "safe_write_capabilities", "limitations"})},
        {"write_side_behavior", "unchanged; discovery resources are read-only"},
        {"validation", json{{"is_valid", validation.isValid}, {"issue_count", validation.issues.size()}}},
    };
}

} // namespace corvane
