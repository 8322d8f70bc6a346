// The Library commands of logic_tracks through the built test executable serving its full tool set
// against a scene with a Library panel: what each answers, what the inventory file holds, and what
// the simulated application's state shows when the server stops (the selection it did not touch,
// the patch it loaded).

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using corvane::test::slurp;

// The temporary stream is closed at the end of its statement, so the whole scene is on disk before
// the path is returned.
fs::path writeScene(const fs::path& home, const json& scene) {
    const fs::path path = home / "scene.json";
    std::ofstream(path) << scene.dump();
    return path;
}

// One served harness on `scene`, run in `home` (where the inventory file lands), asked for logic_tracks.
class Serve : public corvane::test::Serve {
public:
    // The scene is written while the base class's arguments are evaluated, hence before the base
    // constructor runs. Its file name is fixed, so a second Serve in the same home overwrites the
    // first one's scene.
    Serve(const fs::path& home, const json& scene)
        : corvane::test::Serve(home, {}, writeScene(home, scene), {}, /*runInHome=*/true) {}
    Answer tracks(const std::string& command, const json& params = json::object()) {
        // A call without an answer becomes an error answer with a null body. Looking up a field
        // then yields null and the expectation fails with "(no answer)" as its text, where
        // dereferencing the empty result would be undefined.
        auto answer = call("logic_tracks", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
};

// Keys (software instrument, selected) and Out (External MIDI); two categories in the panel.
json libraryServeScene(json library) {
    json base{{"shown", true},
              {"columnDelay", 0.02},
              {"categories",
               {{{"name", "Bass"}, {"presets", {"Fingered Bass", "Sub Bass"}}},
                {{"name", "Electronic Drums"}, {"presets", {"Kit Pieces"}}}}}};
    // update replaces top-level keys and leaves the others: {"shown", false} hides the panel but
    // keeps both categories. It does not merge deeper, so a caller passing "categories" must give
    // the full list.
    base.update(library);
    // Order matters: the tests address Keys as index 0 and Out as index 1.
    return {{"tracks",
             {{{"name", "Keys"}, {"type", "software_instrument"}, {"selected", true}},
              {{"name", "Out"}, {"type", "external_midi"}}}},
            {"library", base}};
}

void patch(const fs::path& home, const std::string& relative) {
    // A patch is made as a directory with the .patch ending, and its parents are created on the
    // way. No file is written inside it.
    fs::create_directories(home / "Music/Logic Pro Library.bundle/Patches/Instrument" / relative);
}

// A patch tree with a nested drum folder and an unmapped family.
void patchTree(const fs::path& home) {
    // The four patches give the scan its expected numbers: two under Bass, one reached through
    // "Electronic Drums/Kit Pieces/808", and the horn, which has no place in the panel. That is
    // four candidates, one not applicable and three leaves.
    patch(home, "Bass/Sub Bass.patch");
    patch(home, "Bass/Fingered Bass.patch");
    patch(home, "Drums & Percussion/Electronic Drums/z01 Kit Pieces/808/Kick.patch");
    patch(home, "Brass & Woodwind/Orchestral Brass/Horn.patch");
}

struct LibraryServe : ::testing::Test {
    // Each test gets its own home. Servers started one after another in the same test share it,
    // along with whatever files an earlier one left there.
    corvane::testing::TempDirectory home;
};

TEST_F(LibraryServe, ListLibraryReadsThePanelWithoutClicking) {
    {
        // Each server lives in its own block, so it is finished and destroyed before the next one
        // rewrites scene.json in the shared home.
        Serve closed(home.path(), libraryServeScene({{"shown", false}}));
        ASSERT_TRUE(closed.initialized());
        auto r = closed.tracks("list_library");
        EXPECT_TRUE(r.isError);
        EXPECT_EQ(r.body["hint"], "Library panel not found. Open Library (Y) in Logic Pro.") << r.text;
        EXPECT_EQ(r.body["operation"], "library.list");
        closed.finish();
    }
    {
        Serve two(home.path(), libraryServeScene({{"selection", {{"category", "Bass"}, {"preset", "Sub Bass"}}}}));
        auto r = two.tracks("list_library");
        ASSERT_FALSE(r.isError) << r.text;
        // Whole-body equality shows that presets are listed for the current category alone.
        // Electronic Drums appears as a category but has no entry in presetsByCategory, since
        // reading its presets would take a click.
        EXPECT_EQ(r.body, json::parse(R"({"categories":["Bass","Electronic Drums"],"currentCategory":"Bass",
            "currentPreset":"Sub Bass","presetsByCategory":{"Bass":["Fingered Bass","Sub Bass"]}})"));
        auto state = two.finish();
        EXPECT_EQ(state["library"]["selection"], json::parse(R"({"category":"Bass","preset":"Sub Bass"})"));
    }
    {
        Serve one(home.path(), libraryServeScene(json::object()));
        auto r = one.tracks("list_library");
        ASSERT_FALSE(r.isError) << r.text;
        // Without a selection the two current fields are absent, not null or empty, and
        // presetsByCategory is an empty object.
        EXPECT_EQ(r.body, json::parse(R"({"categories":["Bass","Electronic Drums"],"presetsByCategory":{}})"));
        auto state = one.finish();
        EXPECT_FALSE(state["library"].contains("selection")) << "nothing was clicked";
    }
}

// One server carries the whole sequence because later steps rest on earlier ones: the path answers
// need the scan's cache, and the final state must show the effect of the successful load after all
// the refusals.
TEST_F(LibraryServe, DiskScanThenPathsThenInstrumentLoading) {
    patchTree(home.path());
    Serve serve(home.path(), libraryServeScene(json::object()));
    ASSERT_TRUE(serve.initialized());

    // Before any scan.
    auto before = serve.tracks("resolve_path", {{"path", "Bass/Sub Bass"}});
    EXPECT_EQ(before.body, json::parse(R"({"exists":false,"reason":"No cached library scan; call scan_library first"})"));

    auto scanned = serve.tracks("scan_library", {{"mode", "disk"}});
    ASSERT_FALSE(scanned.isError) << scanned.text;
    // The raw text is checked because the parsed body loses both facts: the order in which the
    // keys were written, and the escaped slash, which parsing turns back into a plain one.
    EXPECT_EQ(scanned.text.rfind("{\"source\":\"disk\",\"root\":{", 0), 0u);
    EXPECT_NE(scanned.text.find("Bass\\/Sub Bass"), std::string::npos) << "slashes in paths are escaped";
    const auto& root = scanned.body["root"];
    EXPECT_EQ(root["categories"], json::parse(R"(["Bass","Electronic Drums"])"));
    // The counts must add up: 4 candidates less 1 without a panel route leaves 3 leaves.
    EXPECT_EQ(root["candidatePatchCount"], 4);
    EXPECT_EQ(root["nonApplicablePatchCount"], 1);
    EXPECT_EQ(root["leafCount"], 3);
    // Exactly two warnings, in this order: the absent application bundle first, then the horn
    // patch that belongs to no panel category.
    const auto warnings = root["scanWarnings"].get<std::vector<std::string>>();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].rfind("missing_bundle path=\"", 0), 0u) << "the application root is not there";
    EXPECT_EQ(warnings[1], "unmapped_patch path=\"Brass & Woodwind/Orchestral Brass/Horn\" "
                           "reason=\"non_applicable:no_panel_taxonomy_route\"");
    // With exceptions turned off, a missing or broken file parses to a discarded value, which the
    // is_object check reports as an ordinary failure.
    auto file = json::parse(slurp(home.path() / "Resources/library-inventory-disk.json"), nullptr, false);
    ASSERT_TRUE(file.is_object());
    EXPECT_EQ(file["source"], "disk");
    EXPECT_EQ(file["leafCount"], 3);

    struct PathCase {
        const char* path;
        json expected;
    };
    // One case for each outcome: a leaf that can be loaded, a folder and an absent segment. The
    // folder lists just its direct child "808", not the Kick patch below it, and the z01 prefix of
    // the folder on disk does not appear in the panel path.
    const PathCase paths[] = {
        {"Bass/Sub Bass", json::parse(R"({"exists":true,"kind":"leaf","loadable":true,"matchedPath":"Bass/Sub Bass","source":"disk"})")},
        {"Electronic Drums/Kit Pieces",
         json::parse(R"({"exists":true,"kind":"folder","loadable":false,"matchedPath":"Electronic Drums/Kit Pieces",
           "children":["808"],"reason":"folder_path","source":"disk",
           "warning":"Library path 'Electronic Drums/Kit Pieces' resolves to folder; set_instrument accepts only leaf preset paths."})")},
        {"Bass/Nope", json::parse(R"({"exists":false,"source":"disk",
           "reason":"Library path segment 'Nope' was not found under 'Bass' in the scanned library cache."})")},
    };
    for (const auto& c : paths) EXPECT_EQ(serve.tracks("resolve_path", {{"path", c.path}}).body, c.expected) << c.path;
    auto malformed = serve.tracks("resolve_path", {{"path", "/Bass"}});
    // A leading slash is reported as malformed and not as a missing segment, though Bass itself
    // exists.
    EXPECT_EQ(malformed.body["exists"], false);
    EXPECT_EQ(malformed.body["reason"].get<std::string>().rfind("Malformed library path;", 0), 0u);

    // The External MIDI target is refused before the Library is touched.
    auto external = serve.tracks("set_instrument", {{"path", "Bass/Sub Bass"}, {"index", 1}, {"expected_name", "Out"}});
    EXPECT_TRUE(external.isError);
    EXPECT_EQ(external.body["error"], "unsupported_track_type") << external.text;
    EXPECT_EQ(external.body["precondition"], "wrong_target_type");
    // A bad index, a folder and a missing path: refused before any click.
    EXPECT_EQ(serve.tracks("set_instrument", {{"path", "Bass/Sub Bass"}, {"index", "-1"}}).body["error"], "invalid_params");
    // Neither a negative index given as text nor a fractional number is rounded or clamped to a
    // track; both are invalid parameters.
    EXPECT_EQ(serve.tracks("set_instrument", {{"path", "Bass/Sub Bass"}, {"index", 2.5}}).body["error"], "invalid_params");
    // Index and expected name agree with the scene here, so the path alone can cause the refusal.
    // The same holds for the missing path below.
    auto folder = serve.tracks("set_instrument", {{"path", "Electronic Drums/Kit Pieces"}, {"index", 0}, {"expected_name", "Keys"}});
    EXPECT_EQ(folder.body["error"], "folder_not_preset") << folder.text;
    EXPECT_EQ(folder.body["path_kind"], "folder");
    auto missing = serve.tracks("set_instrument", {{"path", "Bass/Nope"}, {"index", 0}, {"expected_name", "Keys"}});
    EXPECT_EQ(missing.body["error"], "path_not_in_library") << missing.text;

    // A bare index is an unproven ordinal: refused before anything is clicked.
    auto bare = serve.tracks("set_instrument", {{"path", "Bass/Sub Bass"}, {"index", 0}});
    // The same path and index succeed further down once expected_name is added, so the missing
    // name is what causes this refusal.
    EXPECT_EQ(bare.body["error"], "index_binding_corroboration_required") << bare.text;
    EXPECT_EQ(bare.body["write_attempted"], false);

    // A leaf loads onto the indexed track and reads back.
    auto loaded = serve.tracks("set_instrument", {{"path", "Bass/Sub Bass"}, {"index", 0}, {"expected_name", "Keys"}});
    ASSERT_FALSE(loaded.isError) << loaded.text;
    // State A needs a read-back: observed is the preset shown after the load, not an echo of the
    // requested path.
    EXPECT_EQ(loaded.body["state"], "A") << loaded.text;
    EXPECT_EQ(loaded.body["observed"], "Sub Bass");
    EXPECT_EQ(loaded.body["target_track_name"], "Keys");
    auto state = serve.finish();
    // The map must hold this single entry. It proves the load and also that none of the refused
    // requests before it put a patch on Keys or Out.
    EXPECT_EQ(state["library"]["patches"], json::parse(R"({"Keys":"Bass/Sub Bass"})")) << state["library"];
}

TEST_F(LibraryServe, ALoadIsVerifiedOnlyWhenTheCurrentPresetIsTheOneAskedFor) {
    // Logic Pro ignores the double click that loads: the highlight goes back to what the track has,
    // so the current preset read after the walk names another entry.
    struct Case {
        const char* name;
        json patches;
        const char* observed;
    };
    // With no patch on the track the highlight falls back to the category, so "Bass" is observed;
    // with Fingered Bass loaded it returns to that preset. Neither is the requested Sub Bass, so
    // both end as a mismatch.
    const Case cases[] = {
        {"the track has no patch yet", json::object(), "Bass"},
        {"the track keeps another patch of the category", json{{"Keys", "Bass/Fingered Bass"}}, "Fingered Bass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serve serve(home.path(), libraryServeScene({{"faults", {{"ignoreDoubleClick", true}}}, {"patches", c.patches}}));
        ASSERT_TRUE(serve.initialized());
        auto r = serve.tracks("set_instrument", {{"path", "Bass/Sub Bass"}, {"index", 0}, {"expected_name", "Keys"}});
        EXPECT_EQ(r.body["state"], "B") << r.text;
        EXPECT_EQ(r.body["reason"], "readback_mismatch") << r.text;
        EXPECT_EQ(r.body["observed"], c.observed) << r.text;
        auto state = serve.finish();
        // The final patches must equal the starting ones, which also catches a load that replaced
        // Fingered Bass while the answer said B.
        EXPECT_EQ(state["library"]["patches"], c.patches) << "nothing was loaded";
    }
}

TEST_F(LibraryServe, IgnoredWritesAreNeverReportedAsLoaded) {
    // A load onto a proven track that Logic Pro ignores: read back as another entry (State B), or
    // refused where the walk cannot reach the preset (State C). Never a State A, never a patch.
    struct Case {
        const char* name;
        json library;
        const char* state;
        const char* code; // the B reason or the C error
    };
    // This highlight already names the requested preset before the walk starts. A check that
    // trusted it would report success although the double click did nothing.
    const json preselected{{"category", "Bass"}, {"preset", "Sub Bass"}};
    // The split between B and C follows how far the walk gets. If only the double click is lost,
    // the preset was reached and the read-back disagrees, giving B. If single clicks are lost, the
    // category cannot be opened and navigation fails, giving C.
    const Case cases[] = {
        {"the double click is ignored", {{"faults", {{"ignoreDoubleClick", true}}}}, "B", "readback_mismatch"},
        {"the double click is ignored under a highlight already on the preset",
         {{"faults", {{"ignoreDoubleClick", true}}}, {"selection", preselected}}, "B", "readback_mismatch"},
        {"clicks are ignored", {{"faults", {{"ignoreClicks", true}}}}, "C", "ax_write_failed"},
        {"clicks and selections are ignored", {{"faults", {{"ignoreClicks", true}, {"ignoreSelection", true}}}}, "C",
         "ax_write_failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serve serve(home.path(), libraryServeScene(c.library));
        ASSERT_TRUE(serve.initialized());
        auto r = serve.tracks("set_instrument", {{"path", "Bass/Sub Bass"}, {"index", 0}, {"expected_name", "Keys"}});
        EXPECT_EQ(r.body["state"], c.state) << r.text;
        EXPECT_EQ(r.body["target_track_name"], "Keys") << r.text;
        EXPECT_EQ(r.body["requested_path"], "Bass/Sub Bass") << r.text;
        // The conversion to std::string makes this a comparison of text; comparing the two char
        // pointers directly would compare addresses.
        if (std::string(c.state) == "B") {
            // State B is not flagged as an error, so a caller that looks only at isError would
            // miss it. The verified field and the reason carry the doubt.
            EXPECT_FALSE(r.isError) << r.text;
            EXPECT_EQ(r.body["reason"], c.code) << r.text;
            EXPECT_EQ(r.body["verified"], false) << r.text;
            EXPECT_EQ(r.body["observed"], "Bass") << "the highlight went back to the category: " << r.text;
        } else {
            EXPECT_TRUE(r.isError) << r.text;
            EXPECT_EQ(r.body["error"], c.code) << r.text;
            EXPECT_EQ(r.body["precondition"], "library_nav_failed") << r.text;
        }
        auto state = serve.finish();
        EXPECT_EQ(state["library"]["patches"], json::object()) << "nothing was loaded";
    }
}

// The scan has to select each category to read its presets, which disturbs the highlight. The
// setup loads a patch on Keys and then leaves Out selected, so a restore that used a loading
// double click would show up as a patch on Out.
TEST_F(LibraryServe, PanelScanReadsEveryCategoryAndPutsTheSelectionBackWithoutLoading) {
    Serve serve(home.path(), libraryServeScene(json::object()));
    ASSERT_TRUE(serve.initialized());
    // Keys gets a patch; the refused External MIDI request then leaves Out selected.
    ASSERT_EQ(serve.tracks("set_instrument", {{"path", "Bass/Sub Bass"}, {"index", 0}, {"expected_name", "Keys"}}).body["state"], "A");
    EXPECT_EQ(serve.tracks("set_instrument", {{"path", "Bass/Fingered Bass"}, {"index", 1}, {"expected_name", "Out"}}).body["error"],
              "unsupported_track_type");

    auto scanned = serve.tracks("scan_library", {{"mode", "ax"}});
    ASSERT_FALSE(scanned.isError) << scanned.text;
    // The same scan has two names: the answer and later path lookups call its source "panel",
    // while the inventory file and the request's mode say "ax".
    EXPECT_EQ(scanned.body["source"], "panel");
    const auto& root = scanned.body["root"];
    EXPECT_EQ(root["categories"], json::parse(R"(["Bass","Electronic Drums"])"));
    EXPECT_EQ(root["presetsByCategory"],
              json::parse(R"({"Bass":["Fingered Bass","Sub Bass"],"Electronic Drums":["Kit Pieces"]})"));
    // Two Bass presets and one drum preset. Unlike the disk scan, Kit Pieces counts as one entry
    // here, since its content on disk plays no part.
    EXPECT_EQ(root["leafCount"], 3);
    EXPECT_EQ(root["selectionRestored"], true);
    auto file = json::parse(slurp(home.path() / "Resources/library-inventory.json"), nullptr, false);
    ASSERT_TRUE(file.is_object());
    EXPECT_EQ(file["source"], "ax");
    EXPECT_EQ(serve.tracks("resolve_path", {{"path", "Bass/Sub Bass"}}).body["source"], "panel");

    auto state = serve.finish();
    EXPECT_EQ(state["library"]["selection"], json::parse(R"({"category":"Bass","preset":"Sub Bass"})"));
    EXPECT_EQ(state["library"]["patches"], json::parse(R"({"Keys":"Bass/Sub Bass"})"))
        << "putting the selection back loads nothing onto the track selected now";
}

TEST_F(LibraryServe, PanelScanGivesUpWhenTheCategoriesChange) {
    Serve serve(home.path(), libraryServeScene({{"faults", {{"categoriesChangeAfterSelections", 1}}}}));
    // The fault changes the categories after the first selection, in the middle of the scan. The
    // result is an error, not a partial list.
    auto scanned = serve.tracks("scan_library", {{"mode", "ax"}});
    EXPECT_TRUE(scanned.isError);
    EXPECT_NE(scanned.text.find("Library panel not found. Open Library (Y) in Logic Pro."), std::string::npos)
        << scanned.text;
    // The inventory file is absent after the failure, so no half-read library is left for later
    // use.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Resources/library-inventory.json"));
    serve.finish();
}

} // namespace
