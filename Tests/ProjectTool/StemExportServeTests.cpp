// The stem export over MCP against the simulated Logic Pro's export panel: three populated tracks, a
// complete region read, an empty folder. The panel is reached through File > Export, the folder is
// chosen through the panel's sidebar and browser, and what the application does with the press decides
// the records: files written and the progress seen, the press ignored, a folder the browser hides, a
// Korean interface, an Export item in a form no label set holds. A run that saw no file is answered
// with the error flag set, its document unchanged.

#include "CommandLine/TempDirectory.hpp"
#include "ProjectTool/ExportServePackage.hpp"
#include "Transport/HarnessServe.hpp"

#include <thread>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Runs stem exports of three tracks through the served project tool, then compares the returned
// records with the files on disk and with the final state of the export panel. The server class
// lays out a package, a destination folder and a scene under a temporary directory before its base
// class starts. Each run keeps one order: read regions and plan, add the confirmation and export,
// list the destination, then finish the server and look at its last state. The fixture builds the
// request and lists the results from the same directory, so both speak of one destination folder.
class StemServe : public corvane::test::Serve {
  public:
    // Both helpers run while the base class arguments are evaluated, before any part of this
    // object exists. They are static for that reason and work from home alone.
    StemServe(const fs::path& home, const json& exportPanel, const std::string& locale)
        : corvane::test::Serve(home, {}, writeScene(home, exportPanel, locale), environment(home)) {}
    // A call that brings no answer becomes an answer with the error flag set and an empty body, so
    // the tests can check isError without a separate test for absence.
    Answer project(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_project", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    // The plan of a stem export once a complete region read has been cached.
    Answer planAfterRegionRead(const json& params) {
        Answer plan;
        // Each attempt reads the regions again before it plans, and only a refused plan leads to
        // another try. Fifty attempts with 100 ms between them give about five seconds of waiting,
        // plus the time of the calls. If no plan is accepted, the last refusal is returned, so its
        // text reaches the caller's assertion.
        for (int attempt = 0; attempt < 50; ++attempt) {
            auto regions = project("get_regions");
            // A failed region read ends the loop at once and is returned in place of a plan.
            if (regions.isError) return regions;
            plan = project("export_plan", params);
            if (!plan.isError) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return plan;
    }

  private:
    static fs::path writeScene(const fs::path& home, const json& exportPanel, const std::string& locale) {
        // The count agrees with the three names listed below, and both tests expect three records
        // from it.
        const fs::path package = corvane::test::writeExportServePackage(home / "Song.logicx", 3);
        fs::create_directories(home / "Exports");
        json regions = json::array();
        json tracks = json::array();
        for (const char* name : {"Bass", "Keys", "Drums"}) {
            tracks.push_back({{"name", name}, {"type", "audio"}});
            regions.push_back({{"track", name}, {"name", std::string(name) + " Line"}, {"kind", "audio"}, {"start", 1}, {"end", 3}});
        }
        json scene = {{"application", {{"locale", locale}}},
                      {"project", {{"name", "Song"}, {"path", package.string()}}},
                      {"tracks", tracks},
                      {"regions", {{"items", regions}}}};
        // An empty object leaves the key out of the scene altogether, which is how the first test
        // asks for a panel without faults.
        if (!exportPanel.empty()) scene["exportPanel"] = exportPanel;
        // The run opens the package again: it holds the same tracks, regions and panel.
        std::ofstream(package / "simulated-project.json") << scene.dump();
        const fs::path path = home / "scene.json";
        // The temporary stream closes at the end of the statement, so the scene is complete on
        // disk before the base class is handed its path.
        std::ofstream(path) << scene.dump();
        return path;
    }
    static std::vector<std::string> environment(const fs::path& home) {
        auto run = home / "run";
        fs::create_directories(run);
        // The replace option sets the mode to exactly 0700, whatever the umask gave. The XDG rules
        // ask for a runtime directory that only its owner can reach.
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        return {"XDG_RUNTIME_DIR=" + run.string(), "LOG_LEVEL=info", "PATH=/usr/bin:/bin"};
    }
};

struct StemServed : ::testing::Test {
    static json stemsIn(const fs::path& dir) {
        // The canonical form resolves symbolic links, so the request carries real paths. It throws
        // when the directory does not exist.
        const std::string root = fs::canonical(dir).string();
        return {{"project", root + "/Song.logicx"}, {"output_root", root + "/Exports"}, {"artifacts", {"stem"}}};
    }
    static std::vector<std::string> exportedIn(const fs::path& dir) {
        std::vector<std::string> names;
        // The walk is recursive and lists folders as well as files, so a file one level down
        // yields two names: "Bounces" and "Bounces/Bass.wav".
        for (const auto& entry : fs::recursive_directory_iterator(dir / "Exports")) {
            names.push_back(fs::relative(entry.path(), dir / "Exports").string());
        }
        // Directory iteration has no fixed order. Sorting lets the tests compare against a literal
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(StemServed, ThreeStemsAreWrittenVerifiedAndLeftUnbound) {
    // Each locale gets its own directory and server, so files written in the first pass cannot
    // count in the second.
    for (const std::string locale : {"en", "ko"}) {
        SCOPED_TRACE(locale);
        corvane::testing::TempDirectory dir;
        StemServe serve(dir.path(), json::object(), locale);
        ASSERT_TRUE(serve.initialized());
        auto plan = serve.planAfterRegionRead(stemsIn(dir.path()));
        ASSERT_FALSE(plan.isError) << plan.text;
        ASSERT_EQ(plan.body["projects"][0]["expected_artifacts"][0]["subjects"].size(), 3u) << plan.text;
        json params = stemsIn(dir.path());
        // The plan was requested without this flag. It is added only for the run, and the same
        // parameters serve the resume call later.
        params["confirmed"] = true;
        auto run = serve.project("export_run", params);
        EXPECT_FALSE(run.isError) << run.text;
        // The run is no error, since files were seen, yet its status stays uncertain: three files
        // for three tracks do not prove which file belongs to which track.
        EXPECT_EQ(run.body["status"], "uncertain") << run.text;
        EXPECT_EQ(run.body["next_safe_action"], "review_then_rerun_stem_export_into_clean_destination");
        const auto& records = run.body["projects"][0]["artifacts"];
        ASSERT_EQ(records.size(), 3u) << run.text;
        for (const auto& record : records) {
            EXPECT_EQ(record["state"], "B");
            // Only the start of the reason is compared, up to the semicolon, so the wording after
            // it may change without breaking the test.
            EXPECT_TRUE(record.value("reason", std::string())
                            .starts_with("stem_subject_file_binding_unestablished: observed=3 expected=3; "))
                << record.dump();
            EXPECT_EQ(record["bounce_fired"], true);
            EXPECT_EQ(record["write_attempted"], true);
            EXPECT_FALSE(record.contains("error")) << record.dump();
            ASSERT_TRUE(record["observed_stem_outputs"].is_array()) << record.dump();
            // The outputs belong to the run and not to one track: each record carries the same
            // list of three as the first record.
            EXPECT_EQ(record["observed_stem_outputs"], records[0]["observed_stem_outputs"]);
            ASSERT_EQ(record["observed_stem_outputs"].size(), 3u);
            for (const auto& output : record["observed_stem_outputs"]) EXPECT_EQ(output["verified"], true) << output.dump();
        }
        EXPECT_EQ(exportedIn(dir.path()), (std::vector<std::string>{"Bass.wav", "Drums.wav", "Keys.wav"}));
        // The run opened the project again: a fresh complete region read comes first.
        ASSERT_FALSE(serve.planAfterRegionRead(stemsIn(dir.path())).isError);
        auto resumed = serve.project("export_resume", params);
        // A resume is refused for stems even after a fresh region read and with the confirmation
        // set, and the refusal is spelled out in each of the three records.
        EXPECT_TRUE(resumed.isError);
        ASSERT_EQ(resumed.body["projects"][0]["artifacts"].size(), 3u) << resumed.text;
        for (const auto& record : resumed.body["projects"][0]["artifacts"]) {
            EXPECT_EQ(record["state"], "C");
            EXPECT_TRUE(record.value("error", std::string()).starts_with("export_resume_unsupported_for_stem: "));
        }
        const json state = serve.finish();
        EXPECT_EQ(state["exportPanel"]["open"], false) << state.dump();
    }
}

TEST_F(StemServed, WhatTheApplicationDoesWithThePanelDecidesTheRecords) {
    struct Row {
        std::string name;
        json exportPanel;
        std::string locale;
        std::string state;          // of every record
        // Compared as a prefix, so a row may stop where the variable part of the message begins.
        std::string text;           // its error (C) or reason (B)
        bool bounceFired;
        // Separate from the flag above: an ignored press counts as an attempted write although no
        // bounce was seen to fire. In the table each C row has both flags false, and each B row
        // has this one true.
        bool writeAttempted;
        std::vector<std::string> files;
        bool panelLeftOpen = false;
        // The run's error flag: set when the run failed and when it saw no artefact, whatever it hopes.
        bool isError = true;
    };
    // The two defaults at the end of a row stand for a closed panel and a set error flag, so a row
    // that expects no error must spell out both. With one file fewer, 3 - 1 = 2 files are
    // observed, and that is enough to clear the flag. Files in a subfolder are on disk but
    // observed as 0, so the flag stays set. When the progress window never shows, three files
    // exist and the press still counts as unobserved.
    const std::vector<Row> rows = {
        {"the Export press ignored", {{"faults", {{"exportIgnored", true}}}}, "en", "B",
         "stem_export_press_effect_not_observed", false, true, {}},
        {"a folder the browser hides", {{"faults", {{"hiddenNames", {"Exports"}}}}}, "en", "C",
         "stem_destination_component_not_listed:Exports", false, false, {}},
        {"an Export item in a form no label set holds", {{"faults", {{"exportItemLabel", "Vienti"}}}}, "ko", "C",
         "stem_export_export_menu_label_not_measured_for_current_locale", false, false, {}},
        {"a disabled leaf", {{"faults", {{"leaf", "disabled"}}}}, "en", "C", "stem_export_menu_leaf_unavailable_after_open",
         false, false, {}},
        {"a panel in an unmeasured language", {{"faults", {{"unmeasuredLabels", true}}}}, "en", "C",
         "stem_export_panel_left_open_unmeasured: stem_export_panel_label_not_measured_for_current_locale", false, false, {},
         true},
        {"two panels", {{"faults", {{"panel", "two"}}}}, "en", "C",
         "readback_unavailable: stem_export_panel_close_not_observed", false, false, {}, true},
        {"a Cancel button whose read fails", {{"faults", {{"buttonReadFails", true}}}}, "en", "C",
         "readback_unavailable: stem_export_panel_close_not_observed", false, false, {}, true},
        {"a panel that comes late", {{"faults", {{"panel", "late"}, {"lateReads", 3}}}}, "en", "B",
         "stem_subject_file_binding_unestablished: observed=3 expected=3; ", true, true,
         {"Bass.wav", "Drums.wav", "Keys.wav"}, false, false},
        {"a panel that never comes", {{"faults", {{"panel", "never"}}}}, "en", "C",
         "stem_export_panel_not_observed_after_bounded_wait_elapsed", false, false, {}},
        {"sidebar and browser selections ignored", {{"faults", {{"selectionIgnored", true}}}}, "en", "C",
         "stem_destination_volume_root_not_confirmed:", false, false, {}},
        {"Cancel ignored after a refusal", {{"faults", {{"cancelIgnored", true}, {"hiddenNames", {"Exports"}}}}}, "en", "C",
         "stem_export_panel_remained_open_after_close_attempt", false, false, {}, true},
        {"a progress window that never shows", {{"faults", {{"progress", "never_shows"}}}}, "en", "B",
         "stem_export_press_effect_not_observed", false, true, {"Bass.wav", "Drums.wav", "Keys.wav"}},
        {"fewer files than tracks", {{"faults", {{"fewerFiles", 1}}}}, "en", "B",
         "stem_subject_count_mismatch: observed=2 expected=3; ", true, true, {"Bass.wav", "Keys.wav"}, false, false},
        {"files into a subfolder", {{"faults", {{"intoSubfolder", true}}}}, "en", "B",
         "stem_audio_files_not_observed_after_progress_completion: observed=0 expected=3", true, true,
         {"Bounces", "Bounces/Bass.wav", "Bounces/Drums.wav", "Bounces/Keys.wav"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        corvane::testing::TempDirectory dir;
        StemServe serve(dir.path(), row.exportPanel, row.locale);
        ASSERT_TRUE(serve.initialized());
        json params = stemsIn(dir.path());
        auto plan = serve.planAfterRegionRead(params);
        ASSERT_FALSE(plan.isError) << plan.text;
        params["confirmed"] = true;
        auto run = serve.project("export_run", params);
        EXPECT_EQ(run.isError, row.isError) << run.text;
        // The document is the run's own either way: every record B is uncertain, every record C failed.
        EXPECT_EQ(run.body["status"], row.state == "B" ? "uncertain" : "failed") << run.text;
        const auto& records = run.body["projects"][0]["artifacts"];
        ASSERT_EQ(records.size(), 3u) << run.text;
        for (const auto& record : records) {
            EXPECT_EQ(record["state"], row.state) << record.dump();
            // A record in state C explains itself under "error", one in state B under "reason". A
            // missing key gives an empty string, which then fails the prefix check.
            const std::string text = record.value(row.state == "C" ? "error" : "reason", std::string());
            EXPECT_TRUE(text.starts_with(row.text)) << text;
            EXPECT_EQ(record["bounce_fired"], row.bounceFired) << record.dump();
            EXPECT_EQ(record["write_attempted"], row.writeAttempted) << record.dump();
            EXPECT_NE(record["state"], "A");
        }
        // Checked for the refused rows too, where the empty list shows that the destination was
        // left untouched.
        EXPECT_EQ(exportedIn(dir.path()), row.files);
        const json state = serve.finish();
        // The close step pressed Cancel wherever a measured Cancel was there to press.
        EXPECT_EQ(state["exportPanel"]["open"], row.panelLeftOpen) << state.dump();
    }
}

}  // namespace
