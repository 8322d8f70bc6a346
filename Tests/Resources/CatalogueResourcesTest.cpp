#include "ResourceFixture.hpp"

#include "Corvane/Core/Catalogs/StockInstrumentCatalog.hpp"
#include "Corvane/Core/Catalogs/StockPluginSeeds.hpp"
#include "Corvane/Resources/CatalogueRouters.hpp"

namespace corvane::testing {
namespace {

using namespace ResourceHandlers;

class CatalogueResources : public ResourceFixture {};

// Each address must be refused with the exact message given. Where an address breaks more than one
// rule, the row also pins which check speaks first.
TEST_F(CatalogueResources, RefusalTableOfTheFamilies) {
    struct Case {
        std::string uri;
        std::string message;
    };
    // In search?query=a&&query=b the empty piece between the ampersands is reported before the
    // repeated query. An empty fragment, as in census#, still counts as a fragment. For census,
    // x=1 is refused as an unsupported name, but query=a as a parameter the path does not take.
    // The code %zz is not hexadecimal, and %ff decodes to a byte that is not valid UTF-8. Without
    // a query, workflow-plans asks for the prompt whatever the path; with one, the path is judged.
    for (const auto& c : std::vector<Case>{
             {"logic://stock-plugins?query=eq", "logic://stock-plugins does not accept query parameters"},
             {"logic://stock-plugins/", "Malformed stock plugin resource path: /"},
             {"logic://stock-plugins/eq/", "Malformed stock plugin resource path: /eq/"},
             {"logic://stock-plugins//census", "Malformed stock plugin resource path: //census"},
             {"logic://stock-plugins/search?query=a&query=b", "logic://stock-plugins/search accepts at most one query parameter"},
             {"logic://stock-plugins/a/b", "Unknown stock plugin resource path: /a/b"},
             {"logic://stock-plugins/Census", "Unknown stock plugin id: Census"},
             {"logic://stock-plugins/census#top", "logic://stock-plugins resources do not accept URI fragments"},
             {"logic://stock-plugins/census#", "logic://stock-plugins resources do not accept URI fragments"},
             {"logic://stock-plugins/census?x=1", "Unsupported search parameters in logic://stock-plugins: x=1"},
             {"logic://stock-plugins/census?query=a", "logic://stock-plugins/census does not accept query parameters"},
             {"logic://stock-plugins/search?query=eq&limit=5", "Unsupported search parameters in logic://stock-plugins: limit=5"},
             {"logic://stock-plugins/search?Query=eq", "Unsupported search parameters in logic://stock-plugins: Query=eq"},
             {"logic://stock-plugins/search?", "Unsupported search parameters in logic://stock-plugins: "},
             {"logic://stock-plugins/search?query=a&&query=b", "Unsupported search parameters in logic://stock-plugins: "},
             {"logic://stock-plugins/Comp%20A", "Malformed stock-plugins resource path: /Comp%20A"},
             {"logic://stock-plugins/search?query=%zz", "Malformed search query encoding: query=%zz"},
             {"logic://stock-plugins/search?query=%ff", "Malformed search query encoding: query=%ff"},
             {"logic://stock-plugins/a b", "Malformed stock plugin resource URI: logic://stock-plugins/a b"},
             {"logic://stock-instruments/logic.stock.instrument.Alchemy",
              "Unknown stock instrument id: logic.stock.instrument.Alchemy"},
             {"logic://stock-instruments/logic.session_player.drummer",
              "Unknown stock instrument id: logic.session_player.drummer"},
             {"logic://stock-instruments?query=x", "logic://stock-instruments does not accept query parameters"},
             {"logic://session-players/search", "Unknown session player id: search"},
             {"logic://session-players?query=x", "logic://session-players does not accept query parameters"},
             {"logic://session-players/x?y=1", "logic://session-players/x does not accept query parameters"},
             {"logic://session-players/a/b", "Unknown session player resource path: /a/b"},
             {"logic://workflow-plans", "logic://workflow-plans/session requires a prompt query parameter"},
             {"logic://workflow-plans/other", "logic://workflow-plans/session requires a prompt query parameter"},
             {"logic://workflow-plans?prompt=x", "Unknown workflow plan resource path: "},
             {"logic://workflow-plans/session?prompt=%20%20", "logic://workflow-plans/session prompt must be non-empty"},
             {"logic://workflow-plans/session?prompt=a&prompt=b",
              "logic://workflow-plans/session requires exactly one prompt query parameter"},
             {"logic://workflow-plans/session?prompt=a&tempo=90",
              "Unsupported workflow plan parameters in logic://workflow-plans/session: tempo=90"},
             {"logic://workflow-plans/session?prompt=a&", "Unsupported workflow plan parameters in logic://workflow-plans/session: "},
             {"logic://workflow-skills/a/b", "Unknown workflow skill resource path: /a/b"},
             {"logic://workflow-skills?x", "Unsupported search parameters in logic://workflow-skills: x"},
         }) {
        auto answer = read(c.uri, services);
        // Stops at the first address that is accepted, because the error read below exists only on
        // a refusal.
        ASSERT_FALSE(answer) << c.uri;
        // The JSON-RPC code for invalid parameters, used here for unknown ids as well as for
        // malformed addresses.
        EXPECT_EQ(answer.error().code(), -32602) << c.uri;
        EXPECT_EQ(answer.error().message, c.message) << c.uri;
    }
}

// Goes from the whole list to the search and then to a single entry, which are three different
// body shapes.
TEST_F(CatalogueResources, StockInstrumentsWholeSearchAndEntries) {
    auto whole = body(read("logic://stock-instruments", services));
    EXPECT_EQ(whole["entry_count"], 26);
    EXPECT_EQ(whole["catalog_kind"], "stock_instruments");
    EXPECT_EQ(whole["generated_at"], "2026-06-20T00:00:00Z");
    EXPECT_EQ(whole["schema_version"], 1);
    EXPECT_EQ(whole["validation"], (json{{"is_valid", true}, {"issues", json::array()}}));
    EXPECT_EQ(whole["entries"][0]["id"], "logic.stock.instrument.alchemy");
    // The positions fit byte order of the ids, where a digit sorts before an underscore: es1 is at
    // 5 and es_e at 7.
    EXPECT_EQ(whole["entries"][5]["id"], "logic.stock.instrument.es1");
    EXPECT_EQ(whole["entries"][7]["id"], "logic.stock.instrument.es_e");
    EXPECT_EQ(whole["entries"].back()["id"], "logic.stock.instrument.vintage_mellotron");
    // An entry with no known presets writes an empty array, not null and not a missing key.
    EXPECT_EQ(whole["entries"][0]["known_presets"], json::array());

    // Cuts the common prefix from each id, so logic.stock.instrument.alchemy becomes alchemy and
    // the table stays readable. It relies on the results having that prefix.
    auto ids = [](const json& search) {
        std::vector<std::string> out;
        for (const auto& e : search["entries"])
            out.push_back(e["id"].get<std::string>().substr(std::string("logic.stock.instrument.").size()));
        return out;
    };
    struct Case {
        std::string query;
        std::vector<std::string> ids;
    };
    // The ids are compared as a list, so the order of the results is pinned along with the
    // matches. Case is ignored, as DRUMS shows, and percent codes are decoded before matching. The
    // last row matches nothing, which is still a successful answer with a count of 0.
    for (const auto& c : std::vector<Case>{
             {"DRUMS", {"drum_kit_designer", "drum_machine_designer", "drum_synth", "ultrabeat"}},
             {"pad%20lead", {"alchemy"}},
             {"bass", {"efm1", "es1", "es_m", "retro_synth", "studio_bass"}},
             {"hip%20hop", {"drum_machine_designer", "quick_sampler"}},
             {"11", {"studio_bass"}},
             {"instrument%2Falchemy", {}},
         }) {
        auto search = body(read("logic://stock-instruments/search?query=" + c.query, services));
        EXPECT_EQ(ids(search), c.ids) << c.query;
        EXPECT_EQ(search["result_count"], c.ids.size());
    }
    // A missing query, a key without a value, an empty value and blanks alone all mean no filter.
    // The last two queries are not blank and still return all 26 entries.
    for (const char* everything : {"", "?query", "?query=", "?query=%20%20", "?query=software_instrument",
                                   "?query=verification"})
        EXPECT_EQ(body(read(std::string("logic://stock-instruments/search") + everything, services))["result_count"], 26)
            << everything;
    // The query is echoed decoded and untrimmed.
    EXPECT_EQ(body(read("logic://stock-instruments/search?query=%20Bass%20", services))["query"], " Bass ");
    // A plus sign stays a plus sign; it is not read as a blank, as form encoding would have it. A
    // blank has to be sent as %20.
    EXPECT_EQ(body(read("logic://stock-instruments/search?query=a+b", services))["query"], "a+b");

    auto alchemy = body(read("logic://stock-instruments/logic.stock.instrument.alchemy", services));
    EXPECT_EQ(alchemy["entry"]["display_name"], "Alchemy");
    EXPECT_EQ(alchemy["catalog_kind"], "stock_instruments");
    // A single entry comes under the key entry, and the list key must be absent so that a client
    // can tell the two shapes apart.
    EXPECT_FALSE(alchemy.contains("entries"));
}

// The list comes in alphabetical order of the ids, and a single player is read by its full id.
TEST_F(CatalogueResources, SessionPlayersAndTheirOrder) {
    auto whole = body(read("logic://session-players", services));
    EXPECT_EQ(whole["entry_count"], 4);
    EXPECT_EQ(whole["validation"]["is_valid"], true);
    std::vector<std::string> order;
    for (const auto& e : whole["entries"])
        order.push_back(e["id"]);
    EXPECT_EQ(order, (std::vector<std::string>{"logic.session_player.bass_player", "logic.session_player.drummer",
                                               "logic.session_player.keyboard_player",
                                               "logic.session_player.synth_player"}));
    auto drummer = body(read("logic://session-players/logic.session_player.drummer", services));
    EXPECT_EQ(drummer["entry"]["kind"], "drummer");
    EXPECT_EQ(drummer["entry"]["provenance"][0]["source"], "documented");
}

// Each row changes a valid entry in one respect and lists the issues that must follow, in order.
// The first row changes nothing and shows that the starting entry is valid, so what the other rows
// report comes from their change.
TEST(StockInstrumentValidation, IssueTable) {
    // Both are held as copies, so changes made below do not reach the catalogue.
    auto base = makeStockInstrumentCatalogSnapshot().entry("logic.stock.instrument.alchemy").value();
    auto drummer = makeSessionPlayerCatalogSnapshot().entry("logic.session_player.drummer").value();
    struct Case {
        const char* name;
        // Receives the row's own copy of the entry and edits it in place.
        std::function<void(StockInstrumentCatalogEntry&)> change;
        std::vector<std::pair<std::string, std::string>> issues; // code, path
    };
    using E = StockInstrumentCatalogEntry;
    // A blank id counts as missing, while a leading blank is not trimmed and breaks the format.
    // Roles are checked only for an empty list, so a list with one empty text passes. Evidence is
    // demanded of a documented source but not of an inferred one. Changing only the kind to
    // sessionPlayer raises nothing here, whereas a wrong track type does.
    for (const auto& c : std::vector<Case>{
             {"as built", [](E&) {}, {}},
             {"schema", [](E& e) { e.schema = "v2"; }, {{"invalid_schema", "entries[0].schema"}}},
             {"blank id", [](E& e) { e.id = "  "; }, {{"missing_id", "entries[0].id"}}},
             {"capital letter", [](E& e) { e.id = "logic.stock.instrument.Alchemy"; },
              {{"invalid_id_format", "entries[0].id"}}},
             {"leading blank", [](E& e) { e.id = " logic.stock.instrument.alchemy"; }, {{"invalid_id_format", "entries[0].id"}}},
             {"no roles", [](E& e) { e.roles.clear(); }, {{"missing_roles", "entries[0].roles"}}},
             {"one empty role", [](E& e) { e.roles = {""}; }, {}},
             {"no provenance", [](E& e) { e.provenance.clear(); }, {{"missing_provenance", "entries[0].provenance"}}},
             {"documented without evidence",
              [](E& e) { e.provenance = {{StockInstrumentProvenanceSource::documented, StockInstrumentConfidence::high, {}}}; },
              {{"provenance_missing_evidence", "entries[0].provenance[0]"}}},
             {"inferred without evidence",
              [](E& e) { e.provenance = {{StockInstrumentProvenanceSource::inferred, StockInstrumentConfidence::low, {}}}; }, {}},
             {"verified live, medium",
              [](E& e) {
                  // Evidence is given, so the confidence alone is at fault: medium is not enough
                  // for a live verification.
                  e.provenance = {{StockInstrumentProvenanceSource::verifiedLive, StockInstrumentConfidence::medium, {"x"}}};
              },
              {{"verified_live_confidence", "entries[0].provenance[0]"}}},
             {"verified live, medium, no evidence",
              [](E& e) {
                  // Low confidence and missing evidence break two rules at once. Both are
                  // reported, the evidence first, so validation does not stop at the first issue
                  // of an entry.
                  e.provenance = {{StockInstrumentProvenanceSource::verifiedLive, StockInstrumentConfidence::low, {}}};
              },
              {{"provenance_missing_evidence", "entries[0].provenance[0]"},
               {"verified_live_confidence", "entries[0].provenance[0]"}}},
             {"action in both lists", [](E& e) { e.unsupportedActions.push_back("logic_tracks.list_library"); },
              {{"unknown_unsupported_action", "entries[0].unsupported_actions"},
               {"supported_unsupported_overlap", "entries[0].supported_actions"}}},
             {"dangling plug-in", [](E& e) { e.relatedStockPluginIDs = {"logic.stock.instrument.nope"}; },
              {{"dangling_stock_plugin_ref", "entries[0].related_stock_plugin_ids"}}},
             {"track type", [](E& e) { e.logicTrackType = StockInstrumentTrackType::drummer; },
              {{"stock_instrument_track_type", "entries[0].logic_track_type"}}},
             {"session-player kind on an instrument id", [](E& e) { e.kind = StockInstrumentKind::sessionPlayer; }, {}},
         }) {
        // A fresh copy for each row keeps one row's change out of the next.
        auto entry = base;
        c.change(entry);
        // The catalogue holds this one entry, which is why the paths in the table start with
        // entries[0].
        auto result = validateStockInstrumentCatalog({entry}, knownStockPluginIDs());
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& issue : result.issues)
            found.emplace_back(issue.code, issue.path);
        EXPECT_EQ(found, c.issues) << c.name;
        EXPECT_EQ(result.isValid, c.issues.empty()) << c.name;
    }
    // The reverse of the track type row: a session player given an instrument's track type. The
    // path names the whole entry, at index 1 because a valid one stands before it, and no single
    // field.
    auto shaped = drummer;
    shaped.logicTrackType = StockInstrumentTrackType::softwareInstrument;
    auto shape = validateStockInstrumentCatalog({base, shaped}, knownStockPluginIDs());
    ASSERT_EQ(shape.issues.size(), 1u);
    EXPECT_EQ(shape.issues[0].path, "entries[1]");
    EXPECT_EQ(shape.issues[0].code, "session_player_shape");
    // Three equal ids give two issues, since the first occurrence is accepted and each later one
    // is reported at its own index.
    auto duplicates = validateStockInstrumentCatalog({base, base, base}, knownStockPluginIDs());
    ASSERT_EQ(duplicates.issues.size(), 2u);
    EXPECT_EQ(duplicates.issues[1].path, "entries[2].id");
    EXPECT_EQ(duplicates.issues[1].message, "duplicate catalog id logic.stock.instrument.alchemy");
    // With no plug-in ids known, the seed entries give 26 issues, as many as the catalogue has
    // entries. An empty catalogue has nothing to report and is valid.
    EXPECT_EQ(validateStockInstrumentCatalog(stockInstrumentSeedEntries(), {}).issues.size(), 26u);
    EXPECT_TRUE(validateStockInstrumentCatalog({}, {}).isValid);
}

// What is written must read back equal, and the reader must refuse near misses instead of filling
// in defaults.
TEST(StockInstrumentJSON, RoundTripAndStrictReading) {
    const auto& snapshot = makeStockInstrumentCatalogSnapshot();
    json written = snapshot;
    auto read = decodeStockInstrumentCatalogSnapshot(written);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, snapshot);
    json entry = snapshot.entries[0];
    // Each pair replaces one field of a good entry: a kind in capitals, a kind with a hyphen, null
    // where notes belong, and a text where a list of roles belongs.
    for (auto [key, value] : std::vector<std::pair<std::string, json>>{
             {"kind", "SYNTH"}, {"kind", "drum-machine"}, {"notes", nullptr}, {"roles", "synth"}}) {
        json changed = entry;
        changed[key] = value;
        EXPECT_FALSE(decodeStockInstrumentCatalogEntry(changed)) << key << "=" << value.dump();
    }
    // Leaving notes out is refused just as null is, so a writer has to include the key.
    json withoutNotes = entry;
    withoutNotes.erase("notes");
    EXPECT_FALSE(decodeStockInstrumentCatalogEntry(withoutNotes));
    // The counterpart of the hyphen case above: with an underscore the same kind is accepted, so
    // it was the spelling that was refused.
    json drumMachine = entry;
    drumMachine["kind"] = "drum_machine";
    EXPECT_TRUE(decodeStockInstrumentCatalogEntry(drumMachine));
    // The decoder does not work out a missing validation block for itself; the snapshot must carry
    // it.
    json noValidation = written;
    noValidation.erase("validation");
    EXPECT_FALSE(decodeStockInstrumentCatalogSnapshot(noValidation));
    // A default snapshot still writes its entries as an empty array and counts as valid.
    StockInstrumentCatalogSnapshot empty;
    EXPECT_EQ(json(empty)["entries"], json::array());
    EXPECT_EQ(json(empty)["validation"], (json{{"is_valid", true}, {"issues", json::array()}}));
    // Equality takes the order of roles into account, so reversing the list makes a different
    // entry.
    auto reordered = snapshot.entries[0];
    std::reverse(reordered.roles.begin(), reordered.roles.end());
    EXPECT_NE(reordered, snapshot.entries[0]);
}

// Checks rules that hold across the whole seed table, then a few single seeds. The three prefix
// counts add up to the total: 68 + 27 + 9 = 104.
TEST(StockPluginSeeds, TableShape) {
    const auto& seeds = StockPluginCatalog::seeds();
    ASSERT_EQ(seeds.size(), 104u);
    std::map<std::string, int> byPrefix;
    std::set<std::string> ids;
    for (const auto& s : seeds) {
        // Keeps the id up to and including its last dot, so logic.stock.effect.gain is counted
        // under logic.stock.effect. with the dot.
        byPrefix[s.id.substr(0, s.id.rfind('.') + 1)]++;
        // The insert reports false for an id already in the set, so a duplicate fails here and is
        // named.
        EXPECT_TRUE(ids.insert(s.id).second) << s.id;
        std::vector<std::string> menu;
        // The menu path must follow from the type. Instruments and MIDI effects have two levels;
        // the remaining types, utility among them, have three, with the category in the middle.
        switch (s.type) {
        case StockPluginType::instrument: menu = {"Instrument", s.name}; break;
        case StockPluginType::midiEffect: menu = {"MIDI FX", s.name}; break;
        default: menu = {"Audio FX", s.category, s.name};
        }
        EXPECT_EQ(s.menu, menu) << s.id;
    }
    EXPECT_EQ(byPrefix["logic.stock.effect."], 68);
    // One more than the 26 entries of the stock instrument catalogue, so the two tables do not
    // pair up one to one.
    EXPECT_EQ(byPrefix["logic.stock.instrument."], 27);
    EXPECT_EQ(byPrefix["logic.stock.midi_fx."], 9);
    // The type cannot be read off the id: gain has the effect prefix but the type utility.
    EXPECT_EQ(StockPluginCatalog::seed("logic.stock.effect.gain")->type, StockPluginType::utility);
    EXPECT_EQ(StockPluginCatalog::seed("logic.stock.instrument.playback")->category, "Utility");
    EXPECT_EQ(StockPluginCatalog::seed("logic.stock.midi_fx.velocity_processor")->name, "Velocity Processor");
    // The write capability is set per plug-in, so two effects can differ: the compressor can be
    // written and read back, the noise gate has no such support.
    EXPECT_EQ(StockPluginCatalog::seed("logic.stock.effect.compressor")->write,
              StockPluginSafeWriteCapability::parameterWriteReadback);
    EXPECT_EQ(StockPluginCatalog::seed("logic.stock.effect.noise_gate")->write, StockPluginSafeWriteCapability::none);
    EXPECT_EQ(StockPluginCatalog::seed("logic.stock.midi_fx.scripter")->notes.size(), 1u);
    EXPECT_TRUE(StockPluginCatalog::seed("logic.stock.midi_fx.arpeggiator")->notes.empty());
    EXPECT_EQ(StockPluginCatalog::seed("logic.stock.effect.channel_eq")->notes.size(), 3u);
    // Lookup is case-sensitive and gives a null pointer for an unknown id. The lines above
    // dereference the result directly, so the ids they use must stay in the table.
    EXPECT_EQ(StockPluginCatalog::seed("Logic.stock.effect.gain"), nullptr);
}

} // namespace
} // namespace corvane::testing
