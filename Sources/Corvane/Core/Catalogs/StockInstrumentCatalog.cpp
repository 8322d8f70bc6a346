/*
 * Builds two read-only catalogues, one of stock instruments and one of session players, and
 * converts them to and from JSON. Seed entries go through a common builder that sorts them by id,
 * validates them and stores the issues in the snapshot rather than refusing it. The finished
 * snapshots are created at first request and then shared by reference, while lookup and search
 * return copies. Decoding uses a reader that remembers an error and skips the fields after it, so
 * bad input gives a message and no partial record. A new entry field has to be added to both the
 * writer and the decoder.
 */
#include "Corvane/Core/Catalogs/StockInstrumentCatalog.hpp"

#include "Corvane/Core/Catalogs/CatalogText.hpp"
#include "Corvane/Core/Catalogs/StockPluginSeeds.hpp"
#include "Corvane/Core/TextLibraries.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <regex>

namespace corvane {

using json = nlohmann::json;

namespace {

// Looks up in both directions by scanning one list of pairs, so a text is edited in a single
// place. N must equal the number of pairs: too many fail to compile, but too few leave zeroed
// pairs with empty text, and value("") would then return the enumerator numbered 0.
template <class E, std::size_t N> struct EnumTexts {
    std::array<std::pair<E, std::string_view>, N> pairs;
    std::string_view text(E value) const {
        for (const auto& [v, t] : pairs)
            if (v == value)
                return t;
        // An enumerator without a pair gives empty text and no error. JSON written from it could
        // not be decoded again, so a new enumerator needs its pair here too.
        return {};
    }
    std::optional<E> value(std::string_view text) const {
        for (const auto& [v, t] : pairs)
            if (t == text)
                return v;
        return std::nullopt;
    }
};

constexpr EnumTexts<StockInstrumentKind, 6> kindTexts{{{{StockInstrumentKind::stockInstrument, "stock_instrument"},
                                                         {StockInstrumentKind::sessionPlayer, "session_player"},
                                                         {StockInstrumentKind::drummer, "drummer"},
                                                         {StockInstrumentKind::sampler, "sampler"},
                                                         {StockInstrumentKind::synth, "synth"},
                                                         {StockInstrumentKind::drumMachine, "drum_machine"}}}};
constexpr EnumTexts<StockInstrumentTrackType, 3> trackTypeTexts{
    {{{StockInstrumentTrackType::softwareInstrument, "software_instrument"},
      {StockInstrumentTrackType::sessionPlayer, "session_player"},
      {StockInstrumentTrackType::drummer, "drummer"}}}};
constexpr EnumTexts<StockInstrumentProvenanceSource, 4> sourceTexts{
    {{{StockInstrumentProvenanceSource::verifiedLive, "verified_live"},
      {StockInstrumentProvenanceSource::filesystemScanned, "filesystem_scanned"},
      {StockInstrumentProvenanceSource::documented, "documented"},
      {StockInstrumentProvenanceSource::inferred, "inferred"}}}};
constexpr EnumTexts<StockInstrumentConfidence, 3> confidenceTexts{{{{StockInstrumentConfidence::high, "high"},
                                                                     {StockInstrumentConfidence::medium, "medium"},
                                                                     {StockInstrumentConfidence::low, "low"}}}};

using Strings = std::vector<std::string>;

// Splits at a comma followed by one blank. "synth, pad" gives two elements, but "synth,pad" stays
// one. An empty text gives a list with one empty element, not an empty list.
Strings split(std::string_view commaList) {
    Strings out;
    std::size_t start = 0;
    while (start <= commaList.size()) {
        auto end = commaList.find(", ", start);
        out.emplace_back(commaList.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // The last element has no separator after it, and this is where the loop ends.
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
    return out;
}

// Fills in what the stock instruments share, so that a seed states just its id suffix, name, kind,
// roles, genres and an optional note. Known presets are left at their default.
StockInstrumentCatalogEntry stockInstrument(std::string_view suffix, std::string displayName, StockInstrumentKind kind,
                                            std::string_view roles, std::string_view genres,
                                            std::optional<std::string> note = std::nullopt) {
    StockInstrumentCatalogEntry e;
    e.schema = std::string(stockInstrumentEntrySchema);
    e.id = "logic.stock.instrument." + std::string(suffix);
    e.displayName = std::move(displayName);
    e.kind = kind;
    e.logicTrackType = StockInstrumentTrackType::softwareInstrument;
    e.roles = split(roles);
    e.genreTags = split(genres);
    // Uses e.displayName because the parameter was moved from above and no longer holds the name.
    // "Alchemy" gives "Instrument/Alchemy".
    e.knownFactoryPaths = {"Instrument/" + e.displayName};
    // The entry's own id doubles as its stock plug-in id. Validation therefore expects it in
    // knownStockPluginIDs and reports a dangling reference otherwise.
    e.relatedStockPluginIDs = {e.id};
    e.supportedActions = {"planning.recommend_instrument", "logic_tracks.create_instrument",
                          "logic_tracks.set_instrument_after_track_selection", "logic_tracks.resolve_path",
                          "logic_tracks.list_library"};
    e.unsupportedActions = {"automatic_factory_preset_load_without_path", "claim_live_availability_without_readback",
                            "direct_stock_instrument_parameter_write", "session_player_direct_performance_control"};
    // Marked as inferred, the one source for which validation does not demand evidence; a
    // reference to the plug-in catalogue is given all the same.
    e.provenance = {{StockInstrumentProvenanceSource::inferred, StockInstrumentConfidence::medium,
                     {"logic://stock-plugins/" + e.id}}};
    if (note)
        e.notes.push_back(*note);
    // Follows the optional note, so the specific remark comes first. Search also covers notes,
    // which means that a word from this sentence, such as "verification", matches every entry made
    // here.
    e.notes.push_back("Stock instrument identity is cataloged read-only; live menu availability and preset loading "
                      "still require caller-side verification.");
    return e;
}

constexpr std::string_view guideHost = "https://support.apple.com";
std::string guide(std::string_view path) { return std::string(guideHost) + std::string(path); }
// These strings are built during the dynamic initialisation of this source file. The session
// player seeds copy them, so sessionPlayerSeedEntries must not be called from another file's
// static initialiser, which might run earlier.
const std::string d1 = guide("/guide/logicpro/session-players-overview-lgcpbf624405/mac");
const std::string d2 = guide("/guide/logicpro/intro-to-synth-player-styles-lgcpc49d7e59/mac");
const std::string d3 = guide("/en-ie/guide/logicpro/lgcp4a62a494/mac");

// Unlike stockInstrument, this helper takes the kind, track type, actions and notes from the
// caller, because they differ between players. It sets no factory paths, so those stay at their
// default.
StockInstrumentCatalogEntry sessionPlayer(std::string_view key, std::string displayName, StockInstrumentKind kind,
                                          StockInstrumentTrackType trackType, std::string_view roles,
                                          std::string_view genres, std::string_view related, std::string_view supported,
                                          std::string_view unsupported, Strings evidence, Strings notes) {
    StockInstrumentCatalogEntry e;
    e.schema = std::string(stockInstrumentEntrySchema);
    e.id = "logic.session_player." + std::string(key);
    e.displayName = std::move(displayName);
    e.kind = kind;
    e.logicTrackType = trackType;
    e.roles = split(roles);
    e.genreTags = split(genres);
    e.relatedStockPluginIDs = split(related);
    e.supportedActions = split(supported);
    e.unsupportedActions = split(unsupported);
    // A documented source must come with evidence to pass validation, so a seed has to name at
    // least one guide page.
    e.provenance = {{StockInstrumentProvenanceSource::documented, StockInstrumentConfidence::high, std::move(evidence)}};
    e.notes = std::move(notes);
    return e;
}

} // namespace

// The views returned by these functions point at string literals and stay valid for the life of
// the program.
std::string_view rawValue(StockInstrumentKind kind) { return kindTexts.text(kind); }
std::string_view rawValue(StockInstrumentTrackType type) { return trackTypeTexts.text(type); }
std::string_view rawValue(StockInstrumentProvenanceSource source) { return sourceTexts.text(source); }
std::string_view rawValue(StockInstrumentConfidence confidence) { return confidenceTexts.text(confidence); }
// The reverse lookups compare exact text: "Synth" or " synth" gives nothing where "synth"
// succeeds.
std::optional<StockInstrumentKind> stockInstrumentKindFromRaw(std::string_view t) { return kindTexts.value(t); }
std::optional<StockInstrumentTrackType> stockInstrumentTrackTypeFromRaw(std::string_view t) {
    return trackTypeTexts.value(t);
}
std::optional<StockInstrumentProvenanceSource> stockInstrumentProvenanceSourceFromRaw(std::string_view t) {
    return sourceTexts.value(t);
}
std::optional<StockInstrumentConfidence> stockInstrumentConfidenceFromRaw(std::string_view t) {
    return confidenceTexts.value(t);
}

const std::vector<StockInstrumentCatalogEntry>& stockInstrumentSeedEntries() {
    using K = StockInstrumentKind;
    // The first argument becomes the end of the id, and other entries refer to ids. Changing
    // "alchemy" would also mean changing the three session player seeds that name
    // logic.stock.instrument.alchemy.
    static const std::vector<StockInstrumentCatalogEntry> seeds{
        stockInstrument("alchemy", "Alchemy", K::synth, "synth, pad, lead, texture", "electronic, pop, ambient"),
        stockInstrument("drum_kit_designer", "Drum Kit Designer", K::drumMachine, "drums, acoustic kit",
                        "rock, pop, songwriter"),
        stockInstrument("drum_machine_designer", "Drum Machine Designer", K::drumMachine, "drums, electronic kit",
                        "electronic, hip hop, dance"),
        stockInstrument("drum_synth", "Drum Synth", K::drumMachine, "drums, synthetic percussion",
                        "electronic, techno, experimental"),
        stockInstrument("efm1", "EFM1", K::synth, "fm synth, bell, bass", "electronic, pop"),
        stockInstrument("es1", "ES1", K::synth, "subtractive synth, bass, lead", "electronic, dance"),
        stockInstrument("es2", "ES2", K::synth, "hybrid synth, lead, pad", "electronic, pop"),
        stockInstrument("es_e", "ES E", K::synth, "ensemble synth, pad", "electronic, legacy"),
        stockInstrument("es_m", "ES M", K::synth, "mono synth, bass", "electronic, legacy"),
        stockInstrument("es_p", "ES P", K::synth, "poly synth, pad", "electronic, legacy"),
        stockInstrument("evoc_20_polysynth", "EVOC 20 PolySynth", K::synth, "vocoder synth, texture",
                        "electronic, experimental"),
        stockInstrument("external_instrument", "External Instrument", K::stockInstrument,
                        "external midi, hardware instrument", "utility"),
        stockInstrument("playback", "Playback", K::stockInstrument, "backing playback, utility", "live performance",
                        "Availability varies by Logic version."),
        stockInstrument("quick_sampler", "Quick Sampler", K::sampler, "sampler, one shot, loop",
                        "electronic, hip hop, pop"),
        stockInstrument("retro_synth", "Retro Synth", K::synth, "synth, bass, lead, pad", "electronic, pop, retro"),
        stockInstrument("sample_alchemy", "Sample Alchemy", K::sampler, "sample manipulation, texture, pad",
                        "ambient, electronic, experimental"),
        stockInstrument("sampler", "Sampler", K::sampler, "sampler, multisample, instrument playback",
                        "orchestral, pop, sound design"),
        stockInstrument("sculpture", "Sculpture", K::synth, "physical modeling, pluck, texture",
                        "electronic, sound design"),
        stockInstrument("studio_bass", "Studio Bass", K::stockInstrument, "bass, session bass", "pop, rock, songwriter",
                        "Introduced in Logic Pro 11; Bass Player commonly uses Studio Bass."),
        stockInstrument("studio_horns", "Studio Horns", K::stockInstrument, "horns, brass section", "funk, soul, pop"),
        stockInstrument("studio_strings", "Studio Strings", K::stockInstrument, "strings, orchestral section",
                        "orchestral, pop, film"),
        stockInstrument("ultrabeat", "Ultrabeat", K::drumMachine, "drum synth, sequenced drums", "electronic, legacy"),
        stockInstrument("vintage_b3", "Vintage B3", K::stockInstrument, "organ, keys", "jazz, rock, gospel"),
        stockInstrument("vintage_clav", "Vintage Clav", K::stockInstrument, "clavinet, keys", "funk, soul, rock"),
        stockInstrument("vintage_electric_piano", "Vintage Electric Piano", K::stockInstrument, "electric piano, keys",
                        "soul, r&b, pop"),
        stockInstrument("vintage_mellotron", "Vintage Mellotron", K::stockInstrument, "mellotron, choir, strings",
                        "psychedelic, indie, film"),
    };
    return seeds;
}

const std::vector<StockInstrumentCatalogEntry>& sessionPlayerSeedEntries() {
    using K = StockInstrumentKind;
    using T = StockInstrumentTrackType;
    // Validation holds these seeds to a shape: the kind must not be stockInstrument and the track
    // type must not be softwareInstrument. Related ids and actions are lists in one string, so
    // adjacent literals that continue a list need the comma and blank between them.
    static const std::vector<StockInstrumentCatalogEntry> seeds{
        sessionPlayer("bass_player", "Bass Player", K::sessionPlayer, T::sessionPlayer, "bass, groove, accompaniment",
                      "pop, rock, funk, electronic", "logic.stock.instrument.studio_bass, logic.stock.instrument.alchemy",
                      "planning.recommend_session_player",
                      "direct_chord_track_edit, force_session_player_style, session_player_direct_performance_control",
                      {d1, d2},
                      {"Apple documents Bass Player as a Session Player that can follow the Chord Track or region chords.",
                       "Synth Bass styles are documented as Synth Player styles; this catalog keeps them read-only "
                       "planning metadata."}),
        sessionPlayer("drummer", "Drummer", K::drummer, T::drummer, "drums, groove, arrangement",
                      "rock, pop, electronic, songwriter",
                      "logic.stock.instrument.drum_kit_designer, logic.stock.instrument.drum_machine_designer",
                      "planning.recommend_session_player, logic_tracks.create_drummer",
                      "convert_session_player_region_to_midi, direct_drummer_performance_parameter_write, "
                      "force_session_player_style, session_player_direct_performance_control",
                      {d1},
                      {"Apple documents Drummer as a Session Player category.",
                       "This MCP build can create a Drummer track, but cannot directly edit Drummer performance "
                       "controls or convert regions to MIDI."}),
        sessionPlayer("keyboard_player", "Keyboard Player", K::sessionPlayer, T::sessionPlayer,
                      "keys, piano, chords, pad", "pop, songwriter, ambient, electronic",
                      "logic.stock.instrument.vintage_electric_piano, logic.stock.instrument.vintage_b3, "
                      "logic.stock.instrument.alchemy",
                      "planning.recommend_session_player",
                      "direct_chord_track_edit, force_session_player_style, session_player_direct_performance_control",
                      {d1, d2},
                      {"Apple documents Keyboard Player as a Session Player that can follow the Chord Track or region "
                       "chords.",
                       "Synth Keyboard styles may use Alchemy, but this MCP build does not directly instantiate those "
                       "styles."}),
        sessionPlayer("synth_player", "Synth Player", K::sessionPlayer, T::sessionPlayer,
                      "synth, bass, pad, rhythmic chords", "electronic, ambient, dance, pop",
                      "logic.stock.instrument.alchemy, logic.stock.instrument.retro_synth, "
                      "logic.stock.instrument.studio_bass",
                      "planning.recommend_session_player",
                      "direct_chord_track_edit, force_session_player_style, session_player_direct_performance_control",
                      {d2, d3},
                      {"Apple documents Synth Player styles for Bass Player and Keyboard Player in Logic Pro 12.",
                       "This entry is a planning category, not a separate MCP-controllable track creation command."}),
    };
    return seeds;
}

// Expects a query that is already trimmed and lower-cased, as search prepares it; a capital letter
// would find nothing, since the compared texts are lower case. It tests for a substring, so
// "synth" also matches "drum_synth".
bool StockInstrumentCatalogEntry::matches(std::string_view query) const {
    using CatalogText::joined;
    using CatalogText::lowercased;
    // Lists are joined with blanks before the test, so a query can span neighbouring elements:
    // "pad lead" matches Alchemy's roles "synth pad lead texture". Separate texts are not joined,
    // so a query cannot run from the name into the roles. Factory paths, actions and provenance
    // are not searched.
    for (const auto& text : {lowercased(id), lowercased(displayName), std::string(rawValue(kind)),
                             std::string(rawValue(logicTrackType)), lowercased(joined(roles)),
                             lowercased(joined(genreTags)), lowercased(joined(notes))})
        if (text.find(query) != std::string::npos)
            return true;
    return false;
}

// Compares ids exactly, without the trimming and lower-casing that search applies. Should an id
// occur twice, the first entry in snapshot order is returned.
std::optional<StockInstrumentCatalogEntry> StockInstrumentCatalogSnapshot::entry(std::string_view id) const {
    for (const auto& e : entries)
        if (e.id == id)
            return e;
    return std::nullopt;
}

std::vector<StockInstrumentCatalogEntry> StockInstrumentCatalogSnapshot::search(std::string_view query) const {
    // Normalised once here instead of once per entry. " Vintage " becomes "vintage" and finds the
    // four Vintage instruments in the stock instrument snapshot.
    auto normalised = CatalogText::lowercased(CatalogText::trimmed(query));
    // A blank query asks for the whole catalogue rather than for no hits.
    if (normalised.empty())
        return entries;
    std::vector<StockInstrumentCatalogEntry> out;
    for (const auto& e : entries)
        if (e.matches(normalised))
            out.push_back(e);
    return out;
}

// The vocabulary that validation accepts for supported actions. A seed with a new action needs it
// added here, or its snapshot carries an unknown_supported_action issue.
const std::set<std::string>& knownSupportedInstrumentActions() {
    static const std::set<std::string> actions{"planning.recommend_instrument",
                                               "planning.recommend_session_player",
                                               "logic_tracks.create_instrument",
                                               "logic_tracks.create_drummer",
                                               "logic_tracks.set_instrument_after_track_selection",
                                               "logic_tracks.resolve_path",
                                               "logic_tracks.list_library"};
    return actions;
}

// The matching vocabulary for unsupported actions. It has no name in common with the supported
// set, so an entry that lists one action on both sides also draws an unknown-action issue for one
// of them.
const std::set<std::string>& knownUnsupportedInstrumentActions() {
    static const std::set<std::string> actions{"automatic_factory_preset_load_without_path",
                                               "claim_live_availability_without_readback",
                                               "convert_session_player_region_to_midi",
                                               "direct_chord_track_edit",
                                               "direct_drummer_performance_parameter_write",
                                               "direct_stock_instrument_parameter_write",
                                               "force_session_player_style",
                                               "session_player_direct_performance_control"};
    return actions;
}

// Appends to the caller's list and stops at nothing. The two rules are independent, so a
// verified_live record with low confidence and no evidence yields two issues under the same path.
void validateStockInstrumentProvenance(const StockInstrumentProvenance& provenance, const std::string& path,
                                       std::vector<StockInstrumentValidationIssue>& issues) {
    if (provenance.source != StockInstrumentProvenanceSource::inferred && provenance.evidence.empty())
        issues.push_back({"provenance_missing_evidence", path,
                          std::string(rawValue(provenance.source)) + " provenance requires evidence"});
    if (provenance.source == StockInstrumentProvenanceSource::verifiedLive &&
        provenance.confidence != StockInstrumentConfidence::high)
        issues.push_back({"verified_live_confidence", path, "verified_live provenance must be high confidence"});
}

// Collects the issues of the whole list instead of stopping at the first. Callers can pass entries
// that did not come from the seeds, so nothing about their shape is assumed.
StockInstrumentValidationResult validateStockInstrumentCatalog(const std::vector<StockInstrumentCatalogEntry>& entries,
                                                               const std::set<std::string>& knownStockPluginIDs) {
    // Compiled once and reused, since building a std::regex is costly compared with matching.
    static const std::regex pattern = TextLibraries::standardRegex(std::string(stockInstrumentIDPattern));
    std::vector<StockInstrumentValidationIssue> issues;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        // Paths use the position in the list and the JSON field names, as in
        // entries[3].display_name, so an issue can be traced in the written snapshot.
        std::string p = "entries[" + std::to_string(i) + "]";
        if (e.schema != stockInstrumentEntrySchema)
            issues.push_back({"invalid_schema", p + ".schema", "entry schema must be corvane_instrument_catalog.v1"});
        // A blank id is reported as missing and spared the format message. regex_search accepts a
        // match anywhere in the text, so it is up to the pattern's anchors to bind the whole id.
        if (CatalogText::trimmed(e.id).empty())
            issues.push_back({"missing_id", p + ".id", "catalog entry id is required"});
        else if (!std::regex_search(e.id, pattern))
            issues.push_back({"invalid_id_format", p + ".id",
                              "catalog id " + e.id + " must match " + std::string(stockInstrumentIDPattern)});
        // The insert doubles as the test: second is false when the id was there already. The first
        // holder of an id is not reported, and blank ids take part too.
        if (!seen.insert(e.id).second)
            issues.push_back({"duplicate_id", p + ".id", "duplicate catalog id " + e.id});
        if (CatalogText::trimmed(e.displayName).empty())
            issues.push_back({"missing_display_name", p + ".display_name", "display name is required"});
        if (e.roles.empty())
            issues.push_back({"missing_roles", p + ".roles", "at least one musical role is required"});
        if (e.provenance.empty())
            issues.push_back({"missing_provenance", p + ".provenance", "entries require explicit provenance"});
        // Skipped for an empty list, which the check above has already reported.
        for (std::size_t j = 0; j < e.provenance.size(); ++j)
            validateStockInstrumentProvenance(e.provenance[j], p + ".provenance[" + std::to_string(j) + "]", issues);
        for (const auto& action : e.supportedActions)
            if (!knownSupportedInstrumentActions().contains(action))
                issues.push_back({"unknown_supported_action", p + ".supported_actions", "unknown supported action " + action});
        for (const auto& action : e.unsupportedActions)
            if (!knownUnsupportedInstrumentActions().contains(action))
                issues.push_back(
                    {"unknown_unsupported_action", p + ".unsupported_actions", "unknown unsupported action " + action});
        // Copied into sets so that an overlapping action is reported once even if an entry repeats
        // it. The vocabulary checks above walk the lists themselves and report a repeated unknown
        // action each time.
        std::set<std::string> supported(e.supportedActions.begin(), e.supportedActions.end());
        std::set<std::string> unsupported(e.unsupportedActions.begin(), e.unsupportedActions.end());
        for (const auto& action : supported)
            if (unsupported.contains(action))
                issues.push_back({"supported_unsupported_overlap", p + ".supported_actions",
                                  "action " + action + " cannot be both supported and unsupported"});
        // The known ids come in as an argument, so the caller decides what references are checked
        // against.
        for (const auto& id : e.relatedStockPluginIDs)
            if (!knownStockPluginIDs.contains(id))
                issues.push_back({"dangling_stock_plugin_ref", p + ".related_stock_plugin_ids", "unknown stock plugin id " + id});
        // The id prefix determines which shape rule applies; an id with neither prefix is bound by
        // neither rule.
        if (e.id.starts_with("logic.stock.instrument.") && e.logicTrackType != StockInstrumentTrackType::softwareInstrument)
            issues.push_back({"stock_instrument_track_type", p + ".logic_track_type",
                              "stock instruments must use software_instrument track type"});
        // Either property alone is enough to break the rule. The Drummer seed passes with kind
        // drummer and track type drummer.
        if (e.id.starts_with("logic.session_player.") &&
            (e.kind == StockInstrumentKind::stockInstrument ||
             e.logicTrackType == StockInstrumentTrackType::softwareInstrument))
            issues.push_back({"session_player_shape", p,
                              "session player entries must not be shaped as stock software instruments"});
    }
    // A braced list is evaluated from left to right, so emptiness is read before the issues are
    // moved out.
    return {issues.empty(), std::move(issues)};
}

// Takes the entries by value, so sorting leaves the seed lists in their own order.
StockInstrumentCatalogSnapshot buildStockInstrumentCatalogSnapshot(std::string catalogKind,
                                                                   std::vector<StockInstrumentCatalogEntry> entries) {
    // Ids are compared byte by byte, which puts "es2" before "es_e". The stable sort keeps entries
    // with equal ids in their given order, so the result stays reproducible.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    StockInstrumentCatalogSnapshot snapshot;
    snapshot.schemaVersion = 1;
    // A fixed text rather than the clock, so building from the same seeds yields the same JSON.
    snapshot.generatedAt = "2026-06-20T00:00:00Z";
    snapshot.catalogKind = std::move(catalogKind);
    snapshot.entryCount = static_cast<std::int64_t>(entries.size());
    // Has to run after the sort, so that the positions in issue paths fit the stored order, and
    // before the move below empties the list. Issues do not prevent the snapshot from being
    // returned.
    snapshot.validation = validateStockInstrumentCatalog(entries, knownStockPluginIDs());
    snapshot.entries = std::move(entries);
    return snapshot;
}

// Sorting and validating happen once, on the first call, and C++ makes that initialisation
// thread-safe. The reference stays valid until static destruction.
const StockInstrumentCatalogSnapshot& makeStockInstrumentCatalogSnapshot() {
    static const auto snapshot = buildStockInstrumentCatalogSnapshot("stock_instruments", stockInstrumentSeedEntries());
    return snapshot;
}

const StockInstrumentCatalogSnapshot& makeSessionPlayerCatalogSnapshot() {
    static const auto snapshot = buildStockInstrumentCatalogSnapshot("session_players", sessionPlayerSeedEntries());
    return snapshot;
}

// ---- JSON ----

void to_json(json& j, const StockInstrumentProvenance& v) {
    // Enumerators are written through rawValue because the JSON library would otherwise store them
    // as numbers, which the decoder refuses.
    j = json{{"source", rawValue(v.source)}, {"confidence", rawValue(v.confidence)}, {"evidence", v.evidence}};
}

// The decoder requires each of these keys, so empty lists are written as well instead of being
// left out. The nested provenance records go through the overload above.
void to_json(json& j, const StockInstrumentCatalogEntry& v) {
    j = json{{"schema", v.schema},
             {"id", v.id},
             {"display_name", v.displayName},
             {"kind", rawValue(v.kind)},
             {"logic_track_type", rawValue(v.logicTrackType)},
             {"roles", v.roles},
             {"genre_tags", v.genreTags},
             {"known_factory_paths", v.knownFactoryPaths},
             {"known_presets", v.knownPresets},
             {"related_stock_plugin_ids", v.relatedStockPluginIDs},
             {"supported_actions", v.supportedActions},
             {"unsupported_actions", v.unsupportedActions},
             {"provenance", v.provenance},
             {"notes", v.notes}};
}

void to_json(json& j, const StockInstrumentValidationIssue& v) {
    j = json{{"code", v.code}, {"path", v.path}, {"message", v.message}};
}

void to_json(json& j, const StockInstrumentValidationResult& v) {
    j = json{{"is_valid", v.isValid}, {"issues", v.issues}};
}

void to_json(json& j, const StockInstrumentCatalogSnapshot& v) {
    j = json{{"schema_version", v.schemaVersion}, {"generated_at", v.generatedAt}, {"catalog_kind", v.catalogKind},
             {"entry_count", v.entryCount},       {"validation", v.validation},     {"entries", v.entries}};
}

namespace {

// Reads typed fields from one JSON object and keeps an error instead of throwing. Once an error is
// set, later reads return empty values, so a caller can read a run of fields and test error once
// at the end. It refers to the object without copying it, so the JSON must outlive the reader.
struct InstrumentRecordReader {
    const json& object;
    std::string path;
    std::optional<std::string> error;

    // Returns a pointer into the JSON object, or null after recording why. A missing key and a
    // wrong type give the same message.
    const json* field(const char* key, json::value_t type) {
        // Keeps the first message: without this test a later field could overwrite the cause.
        if (error)
            return nullptr;
        if (!object.is_object()) {
            error = path + " is not an object";
            return nullptr;
        }
        auto it = object.find(key);
        // The JSON library gives non-negative integers it parses a separate unsigned type, so
        // comparing with number_integer alone would refuse a parsed 1. The second test accepts
        // both integer types but still refuses 1.0.
        bool matches = it != object.end() &&
                       (it->type() == type || (type == json::value_t::number_integer && it->is_number_integer()));
        if (!matches) {
            error = path + "." + key + " is missing or of the wrong type";
            return nullptr;
        }
        return &*it;
    }
    // An empty result may be a real empty text or a failure; error tells them apart.
    std::string text(const char* key) {
        auto v = field(key, json::value_t::string);
        return v ? v->get<std::string>() : std::string();
    }
    Strings texts(const char* key) {
        auto v = field(key, json::value_t::array);
        Strings out;
        if (!v)
            return out;
        for (const auto& element : *v) {
            // One element that is not text rejects the list, and the elements read so far are
            // dropped.
            if (!element.is_string()) {
                error = path + "." + key + " holds a value that is not text";
                return {};
            }
            out.push_back(element.get<std::string>());
        }
        return out;
    }
    // Reads the text first and then maps it with the given function. A missing field and an
    // unknown value therefore give different messages.
    template <class E> E enumeration(const char* key, std::optional<E> (*fromRaw)(std::string_view)) {
        auto raw = text(key);
        // E{} merely fills the return value after a failure. It can equal a real enumerator, so
        // the caller must test error before using it.
        if (error)
            return E{};
        auto value = fromRaw(raw);
        if (!value) {
            error = path + "." + key + " holds an unknown value " + raw;
            return E{};
        }
        return *value;
    }
};

} // namespace

// Fields are read without a test after each one, because the reader turns the rest into no-ops
// once something fails. The half-filled entry is discarded at the end. This checks structure and
// enum texts; the catalogue rules are left to validateStockInstrumentCatalog.
std::expected<StockInstrumentCatalogEntry, std::string> decodeStockInstrumentCatalogEntry(const json& j) {
    InstrumentRecordReader r{j, "entry", std::nullopt};
    StockInstrumentCatalogEntry e;
    e.schema = r.text("schema");
    e.id = r.text("id");
    e.displayName = r.text("display_name");
    e.kind = r.enumeration<StockInstrumentKind>("kind", stockInstrumentKindFromRaw);
    e.logicTrackType = r.enumeration<StockInstrumentTrackType>("logic_track_type", stockInstrumentTrackTypeFromRaw);
    e.roles = r.texts("roles");
    e.genreTags = r.texts("genre_tags");
    e.knownFactoryPaths = r.texts("known_factory_paths");
    e.knownPresets = r.texts("known_presets");
    e.relatedStockPluginIDs = r.texts("related_stock_plugin_ids");
    e.supportedActions = r.texts("supported_actions");
    e.unsupportedActions = r.texts("unsupported_actions");
    if (auto list = r.field("provenance", json::value_t::array)) {
        // Testing the error here ends the loop after the first bad record instead of decoding the
        // remainder.
        for (std::size_t i = 0; i < list->size() && !r.error; ++i) {
            // Each record has a reader of its own, so messages name its position, for example
            // entry.provenance[0].source.
            InstrumentRecordReader p{(*list)[i], "entry.provenance[" + std::to_string(i) + "]", std::nullopt};
            StockInstrumentProvenance record;
            record.source = p.enumeration<StockInstrumentProvenanceSource>("source", stockInstrumentProvenanceSourceFromRaw);
            record.confidence = p.enumeration<StockInstrumentConfidence>("confidence", stockInstrumentConfidenceFromRaw);
            record.evidence = p.texts("evidence");
            // The inner reader's error has to be handed on, since the result depends on r.error
            // alone.
            if (p.error)
                r.error = p.error;
            e.provenance.push_back(std::move(record));
        }
    }
    e.notes = r.texts("notes");
    if (r.error)
        return std::unexpected(*r.error);
    return e;
}

// Restores the stored fields as they are: the entry count is not compared with the list, the
// validation result is not computed again, and the entries are not sorted.
std::expected<StockInstrumentCatalogSnapshot, std::string> decodeStockInstrumentCatalogSnapshot(const json& j) {
    InstrumentRecordReader r{j, "snapshot", std::nullopt};
    StockInstrumentCatalogSnapshot s;
    // A missing version leaves the member at its default, but the recorded error makes the whole
    // decode fail at the end.
    if (auto v = r.field("schema_version", json::value_t::number_integer))
        s.schemaVersion = v->get<std::int64_t>();
    s.generatedAt = r.text("generated_at");
    s.catalogKind = r.text("catalog_kind");
    if (auto v = r.field("entry_count", json::value_t::number_integer))
        s.entryCount = v->get<std::int64_t>();
    if (auto v = r.field("validation", json::value_t::object)) {
        // A nested reader gives messages the prefix snapshot.validation. If is_valid is bad, its
        // error also keeps the issues from being read.
        InstrumentRecordReader val{*v, "snapshot.validation", std::nullopt};
        if (auto valid = val.field("is_valid", json::value_t::boolean))
            s.validation.isValid = valid->get<bool>();
        if (auto issues = val.field("issues", json::value_t::array))
            for (const auto& issue : *issues) {
                InstrumentRecordReader i{issue, "snapshot.validation.issues", std::nullopt};
                // The braces guarantee that code, path and message are read in this order, so the
                // first bad one sets the message.
                s.validation.issues.push_back({i.text("code"), i.text("path"), i.text("message")});
                if (i.error)
                    val.error = i.error;
            }
        // Copied outward before the entries are read, so a bad validation block makes the next
        // field call return null and the entries are skipped.
        if (val.error)
            r.error = val.error;
    }
    if (auto list = r.field("entries", json::value_t::array))
        for (const auto& element : *list) {
            // A bad entry ends the decode at once. Its message starts with "entry" and does not
            // give the position in the list.
            auto entry = decodeStockInstrumentCatalogEntry(element);
            if (!entry)
                return std::unexpected(entry.error());
            s.entries.push_back(std::move(*entry));
        }
    // Reached when the entries were decoded or skipped; an error from one of the snapshot's own
    // fields surfaces here.
    if (r.error)
        return std::unexpected(*r.error);
    return s;
}

} // namespace corvane
