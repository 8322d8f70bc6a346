/*
 * Follows the stock plug-in catalogue from preset folders on disk to JSON and back. BundleFixture
 * builds an application bundle and a CensusRuntime that points at it; makeCensus scans the folders
 * and makeSnapshot turns the census into entries with a validation result. Lookups, search, preset
 * lists and the decoder are then checked on such snapshots. Tests that need no disk fill a
 * StockPluginCensus by hand or start from an empty one. The validator tests take one valid entry
 * from it and break one thing at a time.
 */
#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalogValidator.hpp"
#include "Corvane/Core/Catalogs/StockPluginParameters.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace StockPluginCatalog;

// A Logic Pro bundle of its own under a temporary root, with preset files written on demand.
class BundleFixture : public ::testing::Test {
  protected:
    BundleFixture() {
        // Process id and test name together keep tests that run at the same time out of each
        // other's files. Whatever an earlier run left under the same name is removed before the
        // bundle is built.
        root = fs::temp_directory_path() / ("corvane-bundle-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        app = root / "Logic Pro.app";
        fs::create_directories(app / "Contents" / "Resources");
        // The lambda holds a pointer to the fixture and reads app when it is called. A test can
        // replace a member of runtime, and the next census() works with the new one.
        runtime.applicationPath = [this] { return app.string(); };
        // The version comes from here, so the fixture writes no Info.plist into the bundle.
        runtime.shortVersion = [](const std::string&) { return std::optional<std::string>("12.0.1"); };
        runtime.localeIdentifier = [] { return std::string("en_US"); };
        // Pointing the system root into the temporary tree keeps presets installed on the machine
        // out of the results. The folder exists only if a test writes into it.
        runtime.systemPresetRoot = (root / "system").string();
    }
    ~BundleFixture() override {
        // Destructors are noexcept by default, so an exception here would end the process; the
        // overloads taking an error_code report failures through it instead. Owner permissions are
        // put back first because emptying a folder needs them.
        std::error_code error;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(root, error);
    }
    // The default names the first preset root of the bundle; passing "Plug-In Settings Internal"
    // gives the second.
    fs::path settings(const char* which = "Plug-In Settings") { return app / "Contents" / "Resources" / which; }
    void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "preset";
    }
    // Takes a new census on each call, so files written and runtime members replaced since the
    // last one count.
    StockPluginCensus census() { return makeCensus(std::chrono::system_clock::now(), runtime); }

    fs::path root, app;
    CensusRuntime runtime;
};

TEST_F(BundleFixture, NoBundleMeansEveryPluginInferred) {
    runtime.applicationPath = [] { return std::string(); };
    auto snapshot = makeSnapshot(census());
    EXPECT_EQ(snapshot.catalogSource, "static_catalog");
    // The runtime would still answer 12.0.1, but without an application path no version is
    // recorded. The locale does not depend on the application and is kept.
    EXPECT_FALSE(snapshot.logicVersion);
    EXPECT_EQ(snapshot.locale, "en_US");
    EXPECT_EQ(snapshot.pluginCount, 104);
    EXPECT_TRUE(snapshot.validation.isValid) << json(snapshot.validation).dump();
    for (const auto& e : snapshot.entries) {
        EXPECT_EQ(e.availabilityState, StockPluginTruthState::inferred) << e.id;
        EXPECT_EQ(e.provenance.source, "static_catalog");
        EXPECT_FALSE(e.provenance.observedAt);
        // Zero is a known count here. An empty optional would mean that the folders could not be
        // counted to the end.
        EXPECT_EQ(e.knownPresetsTotal, 0);
        EXPECT_FALSE(e.knownPresetsTruncated);
    }
    EXPECT_TRUE(std::is_sorted(snapshot.entries.begin(), snapshot.entries.end(),
                               [](const auto& a, const auto& b) { return a.id < b.id; }));
    json entry = snapshot.entries.front();
    // Counting the members makes this test fail when a field is added to or dropped from the
    // written entry, so a change of its JSON form has to be made here too.
    EXPECT_EQ(entry.size(), 14u);
    EXPECT_TRUE(entry["known_presets_total"].is_number());
    EXPECT_TRUE(entry["safe_write_capabilities"].is_string());
}

TEST_F(BundleFixture, PresetsTopNestedBothRootsAndTheNameCap) {
    auto compressor = settings() / "Compressor";
    touch(compressor / "Warm.pst");
    touch(compressor / "Vocals" / "Lead" / "Bright.pst");
    // Must not be listed: the extension is matched with its letter case, so .PST is not .pst.
    touch(compressor / "Upper.PST");
    // Must not be listed either: a folder is not a preset, even when its name ends in .pst.
    fs::create_directories(compressor / "Folder.pst");
    touch(settings("Plug-In Settings Internal") / "Compressor" / "Alpha.pst");
    // Thirteen files here and twelve for Noise Gate below lie on either side of the cap of 12
    // names.
    for (int i = 0; i < 13; ++i)
        touch(settings() / "Channel EQ" / ("P" + std::to_string(10 + i) + ".pst"));
    for (int i = 0; i < 12; ++i)
        touch(settings() / "Noise Gate" / ("N" + std::to_string(10 + i) + ".pst"));
    // The same file name in two subfolders shows where duplicates are merged and where they are
    // kept.
    touch(settings() / "Tuner" / "A" / "Same.pst");
    touch(settings() / "Tuner" / "B" / "Same.pst");

    auto c = census();
    EXPECT_EQ(c.logicAppPath, app.string());
    EXPECT_EQ(c.logicVersion, "12.0.1");
    auto snapshot = makeSnapshot(c);
    EXPECT_EQ(snapshot.catalogSource, "static_catalog+local_logic_app");
    EXPECT_TRUE(snapshot.validation.isValid) << json(snapshot.validation).dump();

    auto comp = snapshot.entry("logic.stock.effect.compressor").value();
    EXPECT_EQ(comp.availabilityState, StockPluginTruthState::manifested);
    // Both roots hold a Compressor folder; the entry names the one from the first root.
    EXPECT_EQ(comp.provenance.sourcePath, compressor.string());
    EXPECT_EQ(comp.provenance.evidence,
              (std::vector<std::string>{"factory_plugin_settings_folder", "factory_preset_filenames"}));
    auto presets = factoryPresets("logic.stock.effect.compressor", c);
    // Three of the five things placed under Compressor count: Bright, Warm and Alpha.
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[0].name, "Bright");
    EXPECT_EQ(presets[0].category, "Vocals/Lead");
    EXPECT_EQ(presets[1].name, "Warm");
    EXPECT_FALSE(presets[1].category);
    EXPECT_EQ(presets[2].name, "Alpha"); // the second root's presets follow the first's
    // These names are sorted across both roots, so Alpha leads here although it comes last in
    // factoryPresets.
    EXPECT_EQ(comp.knownPresets, (std::vector<std::string>{"Alpha", "Bright", "Warm"}));

    auto eq = snapshot.entry("logic.stock.effect.channel_eq").value();
    // With 13 presets the list stops at 12 names, the flag is set and the total still tells the
    // full 13.
    EXPECT_EQ(eq.knownPresets.size(), 12u);
    EXPECT_TRUE(eq.knownPresetsTruncated);
    EXPECT_EQ(eq.knownPresetsTotal, 13);
    auto gate = snapshot.entry("logic.stock.effect.noise_gate").value();
    // Exactly 12 names fit the cap, so nothing was cut and the flag stays off.
    EXPECT_FALSE(gate.knownPresetsTruncated);
    EXPECT_EQ(gate.knownPresetsTotal, 12);
    auto tuner = snapshot.entry("logic.stock.effect.tuner").value();
    // The entry lists a name once, while factoryPresets keeps both files, since they lie in
    // different subfolders.
    EXPECT_EQ(tuner.knownPresets, std::vector<std::string>{"Same"});
    EXPECT_EQ(factoryPresets("logic.stock.effect.tuner", c).size(), 2u);
    EXPECT_EQ(snapshot.entry("logic.stock.effect.echo")->availabilityState, StockPluginTruthState::inferred);
    EXPECT_TRUE(factoryPresets("logic.stock.effect.echo", c).empty());
    // An unknown id gives an empty list, just like a known plug-in without presets, so the result
    // alone cannot tell the two apart.
    EXPECT_TRUE(factoryPresets("logic.stock.effect.nope", c).empty());
}

TEST_F(BundleFixture, TheSystemRootCountsOnlyWithTheApplication) {
    touch(root / "system" / "Echo" / "Slap.pst");
    EXPECT_EQ(makeSnapshot(census()).entry("logic.stock.effect.echo")->provenance.sourcePath,
              (root / "system" / "Echo").string());
    // The preset in the system root is still on disk; only the application is gone, and Echo falls
    // back to inferred.
    runtime.applicationPath = [this] { return (root / "missing.app").string(); };
    EXPECT_EQ(makeSnapshot(census()).entry("logic.stock.effect.echo")->availabilityState,
              StockPluginTruthState::inferred);
}

TEST_F(BundleFixture, WalkCapAndUnreadableEntries) {
    auto files = FileManager::live();
    auto folder = root / "walk";
    for (int i = 0; i < 4096; ++i)
        touch(folder / (std::to_string(i) + ".pst"));
    // A folder with exactly as many files as the limit is walked to its end and counts as
    // complete. With a 4097th file the walk still returns 4096 presets but reports that it is
    // incomplete.
    auto exact = scanPresetDirectory(folder.string(), files, 4096);
    EXPECT_TRUE(exact.complete);
    EXPECT_EQ(exact.presets.size(), 4096u);
    touch(folder / "extra.pst");
    auto over = scanPresetDirectory(folder.string(), files, 4096);
    EXPECT_FALSE(over.complete);
    EXPECT_EQ(over.presets.size(), 4096u);
    EXPECT_FALSE(scanPresetDirectory(folder.string(), files, 0).complete);
    // A folder that does not exist is reported as incomplete, not as complete and empty.
    EXPECT_FALSE(scanPresetDirectory((root / "absent").string(), files, 10).complete);

    // A subfolder that cannot be read is skipped and makes the walk incomplete.
    touch(settings() / "Echo" / "Slap.pst");
    touch(settings() / "Echo" / "Locked" / "Hidden.pst");
    auto locked = (settings() / "Echo" / "Locked").string();
    // Replaces the listing alone and answers nullopt for the one folder, passing the others on to
    // the real file system. Denying access through file permissions would not do, because a test
    // run as root reads the folder anyway.
    runtime.files.listDirectory = [locked, live = FileManager::live()](const std::string& directory) {
        return directory == locked ? std::nullopt : live.listDirectory(directory);
    };
    auto echo = makeSnapshot(census()).entry("logic.stock.effect.echo").value();
    // Only one name was found, so the cap of 12 plays no part. The flag also means that the walk
    // missed something, and the total is left empty because the true count is not known.
    EXPECT_TRUE(echo.knownPresetsTruncated);
    EXPECT_FALSE(echo.knownPresetsTotal);
    EXPECT_EQ(echo.knownPresets, std::vector<std::string>{"Slap"});

    // A directory link is never followed.
    touch(root / "outside" / "Far.pst");
    fs::create_directories(root / "linked");
    fs::create_directory_symlink(root / "outside", root / "linked" / "link");
    auto linked = scanPresetDirectory((root / "linked").string(), files, 10);
    EXPECT_TRUE(linked.presets.empty());
    // A skipped link does not make the walk incomplete, unlike a folder that cannot be read.
    EXPECT_TRUE(linked.complete);
}

TEST(StockPluginResolution, InjectedCensusStatesAndConflicts) {
    StockPluginCensus c;
    c.observedAt = "2026-06-09T00:00:00.000Z";
    c.locale = "en_US";
    // Gain is put in three lists that exclude one another, so each pair of claims conflicts. Echo,
    // chorus and flanger are in one list each and show what a single claim gives.
    c.verifiedPluginIDs = {"logic.stock.effect.gain", "logic.stock.effect.echo"};
    c.readbackMismatchPluginIDs = {"logic.stock.effect.gain"};
    c.unavailablePluginIDs = {"logic.stock.effect.gain", "logic.stock.effect.chorus"};
    c.observedPluginIDs = {"logic.stock.effect.flanger"};
    auto snapshot = makeSnapshot(c);
    EXPECT_FALSE(snapshot.validation.isValid);
    std::vector<std::string> conflicts;
    // Filtering by code leaves out other issues this hand-filled census may raise. Three claims on
    // gain make three pairs, and their messages are expected in this order.
    for (const auto& issue : snapshot.validation.issues)
        if (issue.code == "census_conflict")
            conflicts.push_back(issue.message);
    EXPECT_EQ(conflicts,
              (std::vector<std::string>{"census claims both verified and readback_mismatch for logic.stock.effect.gain",
                                        "census claims both verified and unavailable for logic.stock.effect.gain",
                                        "census claims both readback_mismatch and unavailable for logic.stock.effect.gain"}));
    // The conflict is reported, but the entry still gets one state: readback_mismatch wins over
    // both verified and unavailable.
    EXPECT_EQ(snapshot.entry("logic.stock.effect.gain")->availabilityState, StockPluginTruthState::readbackMismatch);
    EXPECT_EQ(snapshot.entry("logic.stock.effect.echo")->availabilityState, StockPluginTruthState::verified);
    EXPECT_EQ(snapshot.entry("logic.stock.effect.flanger")->provenance.method, "ax_menu_observation");
    auto chorus = snapshot.entry("logic.stock.effect.chorus").value();
    EXPECT_EQ(chorus.availabilityState, StockPluginTruthState::unavailable);
    // A plug-in recorded as absent has no menu path to insert it from, and the reason is added as
    // its last limitation.
    EXPECT_TRUE(chorus.insertPaths.empty());
    EXPECT_EQ(chorus.limitations.back(), "recorded as absent by the current census");
    EXPECT_EQ(chorus.knownPresetsTotal, 0);
    auto arp = snapshot.entry("logic.stock.midi_fx.arpeggiator").value();
    EXPECT_FALSE(arp.slotSupport.stereo);
    EXPECT_TRUE(arp.slotSupport.midiFX);
    EXPECT_EQ(snapshot.entry("logic.stock.effect.level_meter")->slotSupport.mono, true);
}

TEST(StockPluginValidator, EntryAndProvenanceRules) {
    // An empty census gives a valid inferred entry, as the first case confirms, so the codes a
    // case collects come from its own change.
    auto base = makeSnapshot(StockPluginCensus{}).entry("logic.stock.effect.compressor").value();
    using E = StockPluginCatalogEntry;
    struct Case {
        const char* name;
        std::function<void(E&)> change;
        std::vector<std::string> codes;
    };
    // Leaves out the observation time and the source path and clears the insert paths, so three
    // rules fire on one entry.
    auto manifested = [](E& e) {
        e.availabilityState = StockPluginTruthState::manifested;
        e.provenance = StockPluginProvenance{"local_logic_app", "probe", std::nullopt, {}, {}, std::nullopt, {}, {}};
        e.insertPaths.clear();
    };
    // Codes are compared as a whole list, so an unexpected extra issue or another order fails the
    // case. A blank id, for example, must give missing_id alone and not invalid_id_format as well,
    // while a leading blank in front of a good id is a format error.
    for (const auto& c : std::vector<Case>{
             {"as built", [](E&) {}, {}},
             {"blank id", [](E& e) { e.id = " "; }, {"missing_id"}},
             {"upper case", [](E& e) { e.id = "logic.stock.effect.Compressor"; }, {"invalid_id_format"}},
             {"leading blank", [](E& e) { e.id = " logic.stock.effect.compressor"; }, {"invalid_id_format"}},
             {"no insert path", [](E& e) { e.insertPaths.clear(); }, {"missing_insert_path"}},
             {"unavailable without insert path",
              [](E& e) {
                  // An unavailable entry is valid without an insert path, here with a time and
                  // evidence for its absence. The same gap in the inferred entry above is an
                  // issue.
                  e.insertPaths.clear();
                  e.availabilityState = StockPluginTruthState::unavailable;
                  e.provenance = {"live_logic", "m", std::string("t"), {}, {}, {}, {}, {"absence_checked"}};
              },
              {}},
             {"presets without name evidence",
              [](E& e) {
                  e.knownPresets = {"A"};
                  // Evidence of the settings folder alone does not account for preset names; that
                  // takes factory_preset_filenames, which the scan records.
                  e.provenance.evidence = {"factory_plugin_settings_folder"};
              },
              {"presets_missing_provenance"}},
             {"empty inference reason", [](E& e) { e.provenance.inferenceReason = ""; }, {"inferred_missing_reason"}},
             {"manifested without path or time", manifested,
              {"observed_missing_provenance", "manifested_missing_source_path", "missing_insert_path"}},
             {"blank menu segment", [](E& e) { e.insertPaths[0].path[1] = " "; }, {"invalid_insert_path"}},
         }) {
        auto entry = base;
        c.change(entry);
        std::vector<std::string> codes;
        for (const auto& issue : StockPluginCatalogValidator::validate({entry}).issues)
            codes.push_back(issue.code);
        EXPECT_EQ(codes, c.codes) << c.name;
    }
    auto twice = StockPluginCatalogValidator::validate({base, base}).issues;
    ASSERT_EQ(twice.size(), 1u);
    // The issue points at the second of the two entries, so the first one to use an id is left
    // alone.
    EXPECT_EQ(twice[0].path, "entries[1].id");
    EXPECT_TRUE(StockPluginCatalogValidator::validate({}).isValid);
}

TEST(StockPluginValidator, ParameterRangesAndVerifiedWriteEvidence) {
    auto operations = StockPluginCatalogValidator::verifiedParameterWriteOperations();
    EXPECT_EQ(operations, (std::set<std::string>{"logic_plugins.set_eq_band_verified", "logic_plugins.set_param_verified"}));
    auto base = makeSnapshot(StockPluginCensus{}).entry("logic.stock.effect.compressor").value();
    StockPluginParameterMetadata parameter;
    parameter.id = "threshold";
    parameter.displayName = "Threshold";
    parameter.availabilityState = StockPluginTruthState::inferred;
    // An inferred item needs a stated reason. With it this small parameter passes as the "plain"
    // case, and the other cases start from there.
    parameter.provenance.inferenceReason = "documented";
    struct Case {
        const char* name;
        std::function<void(StockPluginParameterMetadata&)> change;
        std::vector<std::string> messages;
    };
    // Builds a change that turns the parameter into a verified one whose evidence is complete but
    // for the transitions, which each case supplies.
    auto verified = [&](std::vector<std::string> transitions) {
        // The transitions are captured by value because the argument is gone once this function
        // returns; operations belongs to the test and outlives the cases.
        return [transitions, &operations](StockPluginParameterMetadata& p) {
            p.availabilityState = StockPluginTruthState::verified;
            p.provenance = {"live_logic", "m", std::string("t"), {}, {}, {}, {}, {}};
            // Dereferencing begin() of an empty set is undefined, so the set is tested first.
            if (!operations.empty())
                p.provenance.evidence.push_back("operation=" + *operations.begin());
            p.provenance.evidence.push_back("write_method=ax_slider_axvalue");
            for (const auto& t : transitions)
                p.provenance.evidence.push_back("observed_transition=" + t);
            p.writeMethod = "ax_slider_axvalue";
            p.readbackMethod = "ax_slider_axvalue";
            // This range is what makes a transition to 2 invalid in the cases below.
            p.valueRange = StockPluginValueRange{0, 1, std::nullopt};
        };
    };
    const std::string missing = "verified parameter evidence must parse operation=<one of the registry's verified "
                                "parameter writes>, write_method=<declared method>, and reciprocal "
                                "observed_transition=<from>-><to> records";
    // With the range [0, 1], 0->1 and 1->0 together show a change and its way back, which is
    // enough. 0->1 alone lacks the return, 0->0 changes nothing, 2 lies above the maximum,
    // infinite ends do not count and 0-1 has no arrow. In the case with min 5 and max 1, only the
    // order of the limits is reported and not the default of 3 as well.
    for (const auto& c : std::vector<Case>{
             {"plain", [](auto&) {}, {}},
             {"min above max", [](auto& p) { p.valueRange = StockPluginValueRange{5, 1, 3.0}; }, {"min must be <= max"}},
             {"default outside", [](auto& p) { p.valueRange = StockPluginValueRange{0, 1, 2.0}; },
              {"default_value must sit within [min, max]"}},
             {"reciprocal transitions", verified({"0->1", "1->0"}), {}},
             {"one way", verified({"0->1"}), {missing}},
             {"no change", verified({"0->0"}), {missing}},
             {"outside the range", verified({"0->2", "2->0"}), {missing}},
             {"infinite and malformed", verified({"inf->1", "1->inf", "0-1"}), {missing}},
             {"no readback method",
              [&](auto& p) {
                  // Starts from evidence that passes, so the missing readback method is the one
                  // thing left to report.
                  verified({"0->1", "1->0"})(p);
                  p.readbackMethod.reset();
              },
              {"verified parameters require a readback method"}},
         }) {
        auto entry = base;
        auto p = parameter;
        c.change(p);
        entry.parameters = {p};
        std::vector<std::string> messages;
        for (const auto& issue : StockPluginCatalogValidator::validate({entry}).issues)
            messages.push_back(issue.message);
        EXPECT_EQ(messages, c.messages) << c.name;
    }
    auto duplicated = base;
    duplicated.parameters = {parameter, parameter};
    auto issues = StockPluginCatalogValidator::validate({duplicated}).issues;
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].path, "entries[0].parameters[1].id");
}

TEST(StockPluginLookups, AliasesAndSearch) {
    struct Case {
        const char* name;
        std::optional<std::string> id;
    };
    // Letter case and surrounding blanks do not count, but inner characters do: "CHANNELEQ" is a
    // known alias, while "channel_eq" and "Channel-EQ" are not. A full id is accepted too, in
    // either letter case.
    for (const auto& c : std::vector<Case>{{" Channel EQ\n", "logic.stock.effect.channel_eq"},
                                           {"CHANNELEQ", "logic.stock.effect.channel_eq"},
                                           {"channel_eq", std::nullopt},
                                           {"Channel-EQ", std::nullopt},
                                           {"SMPLEDLY", "logic.stock.effect.sample_delay"},
                                           {"LOGIC.STOCK.EFFECT.GAIN", "logic.stock.effect.gain"},
                                           {" \n ", std::nullopt},
                                           {"Linear Phase EQ", std::nullopt}})
        EXPECT_EQ(stockPluginIDForAlias(c.name), c.id) << c.name;
    EXPECT_EQ(stockParameterAlias("logic.stock.effect.compressor", " Limiter On "), "limiter_on");
    EXPECT_EQ(stockParameterAlias("logic.stock.effect.gain", "GAIN_DB"), "gain");
    // This plug-in has a gain for single bands, such as peak_2_gain, so a plain "gain" names none
    // of its parameters.
    EXPECT_FALSE(stockParameterAlias("logic.stock.effect.channel_eq", "gain"));
    // Only the parameter name is trimmed; the plug-in id must match exactly, so the trailing blank
    // makes the lookup fail.
    EXPECT_FALSE(stockParameterAlias("logic.stock.effect.gain ", "gain"));

    auto snapshot = makeSnapshot(StockPluginCensus{});
    // A query of blanks alone filters nothing and returns the whole catalogue.
    EXPECT_EQ(snapshot.search(" \n").size(), 104u);
    EXPECT_EQ(snapshot.search("midi_effect").size(), 9u);
    auto effect = snapshot.search("effect");
    // The query matches as a substring, so "effect" also finds the 9 entries that "midi_effect"
    // found: 68 + 9 = 77.
    EXPECT_EQ(effect.size(), 68u + 9u);
    // Looks for the query again in the id, name, category and limitations of each hit. This shows
    // that no unrelated entry came back, not that none was left out.
    for (const auto& e : snapshot.search("EQ")) {
        auto text = e.id + e.displayName + e.category;
        bool hit = text.find("eq") != std::string::npos || text.find("EQ") != std::string::npos;
        for (const auto& l : e.limitations)
            hit = hit || l.find("eq") != std::string::npos || l.find("EQ") != std::string::npos;
        EXPECT_TRUE(hit) << e.id;
    }
    StockPluginEntryLookup lookup = [&](std::string_view id) { return snapshot.entry(id); };
    EXPECT_FALSE(snapshot.entry("logic.stock.effect.gain "));
    auto capabilities = snapshot.capabilitiesDocument();
    EXPECT_EQ(capabilities.size(), 17u);
    EXPECT_TRUE(capabilities["logic_version"].is_null());
    // The same 12 that limits the names in the preset tests above.
    EXPECT_EQ(capabilities["preset_name_cap"], 12);
    EXPECT_EQ(capabilities["validation"], (json{{"is_valid", true}, {"issue_count", 0}}));
}

TEST(StockPluginParameters, ListsBandsAndEvidence) {
    EXPECT_EQ(noiseGateParameters().size(), 10u);
    EXPECT_EQ(sampleDelayParameters().size(), 3u);
    EXPECT_EQ(gainParameters().size(), 6u);
    EXPECT_EQ(channelEQParameters().size(), 24u);
    EXPECT_EQ(compressorParameters().size(), 6u);

    const auto& bands = ChannelEQBandCatalog::parameters();
    // The checked positions fit three parameters per band, 8 * 3 = 24 in all. Index 10 is 3 * 3 +
    // 1, the second parameter of the fourth band, which is the gain of Peak 2. The Low Cut band
    // has an order in that second place.
    std::vector<std::string> ids;
    for (const auto& b : bands)
        ids.push_back(b.id);
    EXPECT_EQ(ids.front(), "low_cut_frequency");
    EXPECT_EQ(ids[1], "low_cut_order");
    EXPECT_EQ(ids[10], "peak_2_gain");
    EXPECT_EQ(ids.back(), "high_cut_q");
    EXPECT_EQ(bands[5].displayName, "Low Shelf Q");
    EXPECT_EQ(bands[5].upper, 52.0);
    EXPECT_EQ(bands[8].upper, 127.0);
    // An order can be given only as a raw value, while the frequency before it also takes Hz.
    EXPECT_EQ(bands[1].acceptedUnits(), std::vector<std::string>{"raw_ax_value"});
    EXPECT_EQ(bands[0].acceptedUnits(), (std::vector<std::string>{"raw_ax_value", "Hz"}));

    json slider = noiseGateParameters()[0];
    // Fields without a value are left out of the JSON, not written as null.
    for (const char* absent : {"write_method", "value_range", "accepted_units", "tolerance", "ax_description"})
        EXPECT_FALSE(slider.contains(absent)) << absent;
    EXPECT_FALSE(slider["provenance"].contains("logic_version"));
    EXPECT_EQ(slider["controls_view_row_label"], "Threshold:");

    auto transitions = [](const StockPluginParameterMetadata& p) {
        std::vector<std::string> out;
        for (const auto& e : p.provenance.evidence)
            if (e.starts_with("observed_transition="))
                out.push_back(e.substr(20));
        return out;
    };
    const auto& eq = channelEQParameters();
    EXPECT_EQ(transitions(eq[5]), (std::vector<std::string>{"20->26", "26->20"}));  // Low Shelf Q
    EXPECT_EQ(transitions(eq[8]), (std::vector<std::string>{"50->63", "63->50"}));  // Peak 1 Q
    EXPECT_EQ(transitions(eq[0]), std::vector<std::string>{});                     // Low Cut: observed only
    EXPECT_EQ(eq[0].availabilityState, StockPluginTruthState::observed);
    EXPECT_FALSE(eq[0].provenance.locale);
    EXPECT_EQ(eq[3].provenance.logicVersion, "12.3");
    int verified = 0;
    // The comparison adds 1 or 0. With 18 verified, 6 of the 24 remain, among them the Low Cut
    // frequency, which has no transitions and is only observed.
    for (const auto& p : eq)
        verified += p.availabilityState == StockPluginTruthState::verified;
    EXPECT_EQ(verified, 18);
    // Ties the state to its proof: a parameter marked verified in either list must carry the write
    // evidence that the validator looks for.
    for (const auto* list : {&eq, &compressorParameters()})
        for (const auto& p : *list)
            if (p.availabilityState == StockPluginTruthState::verified) {
                EXPECT_TRUE(StockPluginCatalogValidator::hasVerifiedWriteObservation(p)) << p.id;
            }
    const auto& threshold = compressorParameters()[0];
    EXPECT_EQ(threshold.availabilityState, StockPluginTruthState::inferred);
    // A tolerance does not depend on verification: this parameter is only inferred and still has
    // one.
    EXPECT_EQ(threshold.tolerance, 1.0);
    EXPECT_EQ(gainParameters()[0].valueRange, (StockPluginValueRange{-96.0, 24.0, 0.0}));
    EXPECT_FALSE(gainParameters()[0].writeMethod);
    EXPECT_EQ(StockPluginCatalog::seed("logic.stock.effect.channel_eq")->write,
              StockPluginSafeWriteCapability::parameterWriteReadback);
    // Each lookup builds a snapshot from an empty census, so the answers below come from the
    // built-in catalogue and need no application.
    StockPluginEntryLookup lookup = [](std::string_view id) { return makeSnapshot(StockPluginCensus{}).entry(id); };
    EXPECT_EQ(stockParameterTolerance("logic.stock.effect.compressor", "threshold", lookup), 1.0);
    // The parameter id is matched with its letter case here, so a name typed by a user has to go
    // through stockParameterAlias first.
    EXPECT_FALSE(stockParameterTolerance("logic.stock.effect.compressor", "Threshold", lookup));
    EXPECT_EQ(stockParameterEditorWindowAnchor("logic.stock.effect.compressor", "limiter_on", lookup), "Threshold");
    EXPECT_EQ(stockParameterControlsViewRowLabel("logic.stock.effect.gain", "mono", lookup), "Make Mono:");
    EXPECT_EQ(stockParameterAXDescription("logic.stock.effect.channel_eq", "peak_3_q", lookup), "Peak 3 Q");
    EXPECT_FALSE(stockParameterAXDescription("logic.stock.effect.echo", "x", lookup));
}

} // namespace
} // namespace corvane

#include "Corvane/Core/Catalogs/StockPluginCatalogDecoding.hpp"

namespace corvane {
namespace {

TEST_F(BundleFixture, JSONFormsReadBackAndRefuseWhatTheyDoNotWrite) {
    // One preset makes the Compressor entry manifested, with a path and evidence, so the round
    // trip covers more than inferred entries.
    touch(settings() / "Compressor" / "Warm.pst");
    auto snapshot = makeSnapshot(census());
    json written = snapshot;
    auto read = decodeStockPluginCatalogSnapshot(written);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, snapshot);

    json entry = snapshot.entry("logic.stock.effect.echo").value();
    // A null total and a missing one both read as unknown.
    entry["known_presets_total"] = nullptr;
    EXPECT_FALSE(decodeStockPluginCatalogEntry(entry)->knownPresetsTotal);
    entry.erase("known_presets_total");
    EXPECT_FALSE(decodeStockPluginCatalogEntry(entry)->knownPresetsTotal);
    // Members the decoder does not know are ignored, so an entry with additional fields can still
    // be read.
    entry["extra"] = 1;
    EXPECT_TRUE(decodeStockPluginCatalogEntry(entry));
    struct Refusal {
        const char* key;
        json value;
    };
    // Each row breaks one member: a state in the wrong letter case, a type word that occurs in ids
    // but is not a type, an array for a string, null for a flag and a string for a list.
    for (const auto& c : std::vector<Refusal>{{"availability_state", "Inferred"},
                                              {"type", "midi_fx"},
                                              {"safe_write_capabilities", json::array({"none"})},
                                              {"known_presets_truncated", nullptr},
                                              {"limitations", "none"}}) {
        // The entry copied here already lacks its total and has an extra member, and it was
        // accepted above, so a refusal comes from the one changed member.
        json changed = entry;
        changed[c.key] = c.value;
        EXPECT_FALSE(decodeStockPluginCatalogEntry(changed)) << c.key;
    }
    json provenance = snapshot.entries[0].provenance;
    // Evidence is required: provenance without the member is refused, not read as an empty list.
    provenance.erase("evidence");
    EXPECT_FALSE(decodeStockPluginProvenance(provenance));
    json range = StockPluginValueRange{0, 1, std::nullopt};
    // An empty default is left out when a range is written, while the null given for it further
    // down is accepted when one is read.
    EXPECT_EQ(range, (json{{"min", 0.0}, {"max", 1.0}}));
    json bare = noiseGateParameters()[0];
    bare["value_range"] = json{{"min", 0}, {"max", 1}, {"default_value", nullptr}};
    auto parameter = decodeStockPluginParameterMetadata(bare);
    ASSERT_TRUE(parameter);
    EXPECT_FALSE(parameter->valueRange->defaultValue);
}

} // namespace
} // namespace corvane
