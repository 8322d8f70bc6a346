#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Corvane/Export/ProjectExportExecutor.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace PEE = ProjectExportExecutor;
namespace PSEPD = ProjectStemExportPanelDriver;
using nlohmann::json;

// Projects on disk, a scripted router, read-back and dialog check; the analyzer passes every file.
class ProjectExportExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("export-executor-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "out");
        root = fs::canonical(root);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string project(const std::string& name) {
        fs::create_directories(root / name);
        return (root / name).string();
    }
    std::string out() const { return (root / "out").string(); }

    PEE::Options options() {
        PEE::Options o;
        o.route = [this](const std::string& operation, const ChannelParams& params) {
            routed.push_back(operation + (params.contains("path") ? " " + params.at("path") : std::string()));
            if (operation == "project.open") {
                front = params.at("path");
                if (openRefusal) return ChannelResult::error(*openRefusal);
            }
            return ChannelResult::success("{}");
        };
        o.identityReadback = [this] { return readBack ? readBack(front) : std::optional<std::string>(front); };
        o.dialogPresent = [this] { return !dialogs.empty() && dialogs[dialogChecks++ % dialogs.size()]; };
        o.onFirstWrite = [this] { routed.push_back("first-write"); };
        o.analyze = [](const std::string& path, const AudioAnalyzer::AnalysisPolicy&) {
            AudioAnalyzer::Result result;
            result.path = path;
            result.exists = true;
            return result;
        };
        o.bounceToPath = [](const std::string& target) {
            std::ofstream(target) << "audio";
            return ProjectExportBounceHelperResult{target, std::nullopt, true};
        };
        o.sleep = [](std::uint64_t) {};
        return o;
    }
    ProjectExportPlanTexts texts(const std::string& policy = "fail_if_exists") const {
        ProjectExportPlanTexts t;
        t.outputRoot = out();
        t.collisionPolicy = policy;
        return t;
    }
    ProjectExportRunResult run(const json& params, const PEE::Options& o, const ProjectExportPlanTexts& t,
                               const StemPlanningReadiness& readiness = {}, bool resume = false) {
        return PEE::run(params, t, o, readiness, resume, Date{} + std::chrono::hours(24 * 365 * 56));
    }

    fs::path root;
    std::vector<std::string> routed;
    std::string front;
    std::optional<std::string> openRefusal;
    std::function<std::optional<std::string>(const std::string&)> readBack;
    std::vector<bool> dialogs;
    std::size_t dialogChecks = 0;
};

TEST_F(ProjectExportExecutorTest, HookOnceOverThreeProjectsAndEachProjectOpenedInTurn) {
    const std::vector<std::string> paths{project("A.logicx"), project("B.logicx"), project("C.logicx")};
    const auto result = run(json{{"projects", paths}, {"confirmed", true}}, options(), texts());
    EXPECT_EQ(result.status, "complete");
    EXPECT_EQ(result.artifactsVerified, 3);
    EXPECT_EQ(routed, (std::vector<std::string>{"first-write", "project.open " + paths[0], "project.open " + paths[1],
                                                "project.open " + paths[2]}));
    for (const ProjectExportRunProject& p : result.projects) {
        EXPECT_TRUE(p.opened);
        EXPECT_TRUE(p.identityVerified);
        EXPECT_EQ(p.observedProjectPath, std::optional<std::string>(p.projectPath));
        ASSERT_EQ(p.artifacts.size(), 1u);
        EXPECT_EQ(p.artifacts[0].state, "A");
    }
}

TEST_F(ProjectExportExecutorTest, ADialogOnTheFirstProjectOnlyRefusesThatOne) {
    const std::vector<std::string> paths{project("A.logicx"), project("B.logicx")};
    dialogs = {true, false};
    const auto result = run(json{{"projects", paths}, {"confirmed", true}}, options(), texts());
    ASSERT_EQ(result.projects.size(), 2u);
    EXPECT_FALSE(result.projects[0].opened);
    EXPECT_EQ(result.projects[0].artifacts[0].error,
              std::optional<std::string>(
                  "blocking_dialog_present: refused project.open while a modal Logic dialog/sheet is present"));
    EXPECT_TRUE(result.projects[1].opened);
    EXPECT_EQ(result.projects[1].artifacts[0].state, "A");
    EXPECT_EQ(result.status, "partial");
    EXPECT_EQ(result.nextSafeAction, "review_then_export_resume");
    EXPECT_EQ(routed, (std::vector<std::string>{"first-write", "project.open " + paths[1]}));
}

TEST_F(ProjectExportExecutorTest, IdentityOpenAndValidityFailures) {
    const std::string a = project("A.logicx");
    fs::create_directories(root / "link-target");
    const std::string real = project("link-target/Real.logicx");
    fs::create_symlink(real, root / "Linked.logicx");
    struct Case {
        std::string name;
        std::string projectPath;
        std::function<void()> arrange;
        std::string error;  // empty: state A
        bool opened;
        bool verified;
    };
    const std::vector<Case> cases{
        {"another project in front", a, [this] { readBack = [](const std::string&) { return std::string("/x/Other.logicx"); }; },
         "project_identity_mismatch: observed=/x/Other.logicx", true, false},
        {"no front document", a, [this] { readBack = [](const std::string&) { return std::nullopt; }; },
         "project_identity_mismatch: no front document path could be read", true, false},
        {"linked front document", (root / "Linked.logicx").string(),
         [this, real] { readBack = [real](const std::string&) { return real; }; }, "", true, true},
        {"open refused", a, [this] { openRefusal = "AppleScript error: cannot open"; },
         "open_failed: AppleScript error: cannot open", false, false},
        {"invalid project", (root / "Missing.logicx").string(), [] {},
         "project_invalid: project_path_not_found", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readBack = nullptr;
        openRefusal.reset();
        routed.clear();
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        c.arrange();
        const auto result = run(json{{"project", c.projectPath}, {"confirmed", true}}, options(), [&] {
            ProjectExportPlanTexts t = texts();
            t.project = c.projectPath;
            return t;
        }());
        ASSERT_EQ(result.projects.size(), 1u);
        const ProjectExportRunProject& p = result.projects[0];
        EXPECT_EQ(p.opened, c.opened);
        EXPECT_EQ(p.identityVerified, c.verified);
        ASSERT_EQ(p.artifacts.size(), 1u);
        EXPECT_EQ(p.artifacts[0].error.value_or(""), c.error);
        EXPECT_EQ(p.artifacts[0].state, c.error.empty() ? "A" : "C");
        EXPECT_FALSE(fs::exists(root / "out/A-bounce.wav") && !c.error.empty());
        if (!c.opened) {
            EXPECT_FALSE(p.observedProjectPath.has_value());
        }
    }
}

TEST_F(ProjectExportExecutorTest, RefusalsBeforeAnythingIsTouched) {
    const std::string a = project("A.logicx");
    ProjectExportPlanTexts t = texts();
    t.project = a;
    for (const json& confirmed : {json(), json("true"), json(1), json(false)}) {
        SCOPED_TRACE(confirmed.dump());
        json params{{"project", a}};
        if (!confirmed.is_null()) params["confirmed"] = confirmed;
        const auto result = run(params, options(), t);
        EXPECT_EQ(result.status, "confirmation_required");
        EXPECT_FALSE(result.confirmed);
        EXPECT_EQ(result.projects[0].artifacts[0].error, std::optional<std::string>("confirmation_required"));
    }
    ProjectExportPlanTexts bad = t;
    bad.outputRoot = "relative";
    bad.collisionPolicy = "skip_existing";
    const auto unplanned = run(json{{"confirmed", true}}, options(), bad);
    EXPECT_EQ(unplanned.runID, "export-unplanned");
    EXPECT_FALSE(unplanned.confirmed);
    EXPECT_EQ(unplanned.outputRoot, "relative");
    EXPECT_EQ(unplanned.collisionPolicy, "skip_existing");
    EXPECT_EQ(unplanned.nextSafeAction, "fix_inputs_then_retry: plan_failed: output_root must be an absolute local path");

    const StemPlanningReadiness ready{StemPlanningReadiness::Ready{a, {{1, "Bass"}}}};
    const auto resumed = run(json{{"project", a}, {"artifacts", {"bounce", "stem"}}, {"confirmed", true}}, options(), t,
                             ready, true);
    EXPECT_EQ(resumed.status, "failed");
    EXPECT_EQ(resumed.mode, "resume");
    EXPECT_EQ(resumed.artifactsFailed, 2);
    EXPECT_TRUE(routed.empty());
}

TEST_F(ProjectExportExecutorTest, SkippedProjectsAreNeverOpened) {
    const std::string a = project("A.logicx");
    std::ofstream(root / "out/a-bounce.AIFF") << "audio";
    ProjectExportPlanTexts t = texts("skip_existing");
    t.project = a;
    const auto result = run(json{{"confirmed", true}}, options(), t);
    EXPECT_EQ(result.status, "complete");
    EXPECT_EQ(result.artifactsSkipped, 1);
    EXPECT_FALSE(result.projects[0].opened);
    EXPECT_EQ(result.projects[0].artifacts[0].path, (root / "out/a-bounce.AIFF").string());
    EXPECT_TRUE(routed.empty());
}

TEST_F(ProjectExportExecutorTest, StemStepCountsNewFilesAndNeverBindsThem) {
    const std::string a = project("A.logicx");
    const std::vector<ProjectExportStemSubject> subjects{{1, "Bass"}, {2, "Drums"}, {4, "Keys"}};
    const StemPlanningReadiness ready{StemPlanningReadiness::Ready{a, subjects}};
    ProjectExportPlanTexts t = texts();
    t.project = a;
    struct Case {
        std::string name;
        std::function<PSEPD::Outcome(const std::string&)> drive;  // empty: no panel drive
        std::string state;
        std::string text;  // error or reason
        std::size_t outputs;
        bool fired;
    };
    const auto writing = [](int files, const std::string& sub = "") {
        return [files, sub](const std::string& destination) -> PSEPD::Outcome {
            fs::create_directories(destination + sub);
            for (int i = 0; i < files; ++i) std::ofstream(destination + sub + "/stem" + std::to_string(i) + ".wav") << "a";
            return PSEPD::Completed{};
        };
    };
    const std::vector<Case> cases{
        {"no panel drive", nullptr, "C", "stem_export_panel_unavailable: refusing to use project.bounce for a stem artifact",
         0, false},
        {"three files", writing(3), "B",
         "stem_subject_file_binding_unestablished: observed=3 expected=3; filenames are late-bound, no name-matching "
         "rule is used, and post-snapshot entries may have been created concurrently",
         3, true},
        {"two files", writing(2), "B",
         "stem_subject_count_mismatch: observed=2 expected=3; file-to-subject binding and output attribution were not "
         "established, so post-snapshot entries may have been created concurrently",
         2, true},
        {"into a subfolder", writing(3, "/sub"), "B",
         "stem_audio_files_not_observed_after_progress_completion: observed=0 expected=3", 0, true},
        {"refused", [](const std::string&) -> PSEPD::Outcome { return PSEPD::Refused{"stem_one_file_per_track_not_active"}; },
         "C", "stem_one_file_per_track_not_active", 0, false},
        {"press not seen",
         [](const std::string&) -> PSEPD::Outcome { return PSEPD::Uncertain{"stem_export_press_effect_not_observed", false}; },
         "B", "stem_export_press_effect_not_observed", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        PEE::Options o = options();
        o.driveStemExport = c.drive;
        const auto result = run(json{{"artifacts", {"stem"}}, {"confirmed", true}}, o, t, ready);
        ASSERT_EQ(result.projects.size(), 1u);
        const auto& records = result.projects[0].artifacts;
        ASSERT_EQ(records.size(), 3u);
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].subject, std::optional<ProjectExportStemSubject>(subjects[i]));
            EXPECT_EQ(records[i].state, c.state);
            EXPECT_EQ(records[i].path, out());
            EXPECT_EQ(c.state == "C" ? records[i].error.value_or("") : records[i].reason.value_or(""), c.text);
            EXPECT_EQ(records[i].bounceFired, c.fired);
            EXPECT_FALSE(records[i].verified);
            EXPECT_EQ(records[i].observedStemOutputs ? records[i].observedStemOutputs->size() : 0u, c.outputs);
        }
        EXPECT_NE(result.status, "complete");
        EXPECT_EQ(result.nextSafeAction, "review_then_rerun_stem_export_into_clean_destination");
    }
}

// A scripted panel: what each read answers, in order, and what was pressed.
struct ScriptedSurface final : PSEPD::Surface {
    bool fileMenu = true;
    std::optional<std::string> exportRefusal;
    std::optional<std::string> leafRefusal;
    std::vector<PSEPD::PanelPresence> presences;  // read in order; the last repeats
    std::size_t presenceReads = 0;
    std::optional<std::string> navigationRefusal;
    std::optional<std::string> popUp = std::string("Stems");
    bool oneFilePerTrack = true;
    std::vector<std::optional<bool>> progress;  // read in order; the last repeats
    std::size_t progressReads = 0;
    std::vector<std::string> pressed;

    bool pressFileMenu() override { pressed.emplace_back("file"); return fileMenu; }
    std::optional<std::string> openExportSubmenu() override { return exportRefusal; }
    std::optional<std::string> verifyAllTracksAsAudioFilesLeaf() override { return leafRefusal; }
    void pickAllTracksAsAudioFilesLeaf() override { pressed.emplace_back("pick"); }
    PSEPD::PanelPresence panelPresence() override {
        const std::size_t at = std::min(presenceReads++, presences.size() - 1);
        return presences[at];
    }
    std::optional<std::string> destinationPopUpValue() override { return popUp; }
    std::optional<std::string> navigateDestination(const std::string&) override { return navigationRefusal; }
    bool oneFilePerTrackActive() override { return oneFilePerTrack; }
    void pressExport() override { pressed.emplace_back("export"); }
    std::optional<bool> progressWindowAbsent() override {
        const std::size_t at = std::min(progressReads++, progress.size() - 1);
        return progress[at];
    }
    void dismissPanel() override { pressed.emplace_back("dismiss"); }
};

TEST(ProjectStemExportPanelFlow, OutcomesOverAScriptedSurface) {
    const PSEPD::PanelPresence present = PSEPD::Present{};
    const PSEPD::PanelPresence absent = PSEPD::Absent{};
    const PSEPD::PanelPresence unavailable = PSEPD::Unavailable{};
    struct Case {
        std::string name;
        std::function<void(ScriptedSurface&)> script;
        PSEPD::Outcome outcome;
        std::uint64_t interval = 250'000'000;
        std::int64_t polls = 80;
    };
    // Each presence list: the panel wait, then one read per progress poll, then the read after the close step.
    const std::vector<Case> cases{
        {"no file menu", [=](ScriptedSurface& s) { s.fileMenu = false; s.presences = {absent}; },
         PSEPD::Refused{"stem_export_file_menu_unavailable"}},
        {"panel at 12 s", [=](ScriptedSurface& s) { s.presences = {absent}; },
         PSEPD::Refused{"stem_export_panel_not_observed_after_bounded_wait_elapsed"}},
        {"two panels", [=](ScriptedSurface& s) { s.presences = {unavailable, absent}; },
         PSEPD::Refused{"readback_unavailable: stem_export_panel_not_observed_after_axpick"}},
        {"partially measured",
         [=](ScriptedSurface& s) { s.presences = {PSEPD::PartiallyMeasured{"Cancel", "Export"}, absent}; },
         PSEPD::Refused{"stem_export_panel_partially_measured: recognized=Cancel; not_measured=Export"}},
        {"popup elsewhere", [=](ScriptedSurface& s) { s.presences = {present, absent}; s.popUp = "stems"; },
         PSEPD::Refused{"stem_destination_not_confirmed_after_browser_selection"}},
        {"progress seen, unreadable, gone",
         [=](ScriptedSurface& s) {
             s.presences = {present, present, present, present, present, present, absent};
             s.progress = {true, true, false, std::nullopt, true};
         },
         PSEPD::Completed{}},
        {"never seen", [=](ScriptedSurface& s) { s.presences = {present, absent}; s.progress = {true}; },
         PSEPD::Uncertain{"stem_export_press_effect_not_observed", false}},
        {"never ends", [=](ScriptedSurface& s) { s.presences = {present, absent}; s.progress = {false}; },
         PSEPD::Uncertain{"stem_progress_window_did_not_disappear_within_budget", true}},
        {"unreadable progress", [=](ScriptedSurface& s) { s.presences = {present, absent}; s.progress = {std::nullopt}; },
         PSEPD::Uncertain{"readback_unavailable: stem_export_effect_or_progress_not_observed_after_press", false}},
        {"completed but left open", [=](ScriptedSurface& s) { s.presences = {present}; s.progress = {false, true}; },
         PSEPD::Uncertain{"stem_export_panel_remained_open_after_close_attempt", true}},
        {"refusal left open unmeasured",
         [=](ScriptedSurface& s) {
             s.presences = {present, PSEPD::Unmeasured{"stem_export_panel_label_not_measured_for_current_locale"}};
             s.oneFilePerTrack = false;
         },
         PSEPD::Refused{"stem_export_panel_left_open_unmeasured: stem_export_panel_label_not_measured_for_current_locale"}},
        {"close not observed", [=](ScriptedSurface& s) { s.presences = {present, unavailable}; s.navigationRefusal = "stem_destination_path_not_absolute"; },
         PSEPD::Refused{"readback_unavailable: stem_export_panel_close_not_observed"}},
        {"zero polls still read once", [=](ScriptedSurface& s) { s.presences = {present, absent}; s.progress = {false}; },
         PSEPD::Uncertain{"stem_progress_window_did_not_disappear_within_budget", true}, 250'000'000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSurface surface;
        surface.progress = {true};
        c.script(surface);
        std::uint64_t clock = 5'000'000'000ULL;
        std::vector<std::uint64_t> sleeps;
        const PSEPD::Outcome outcome = PEE::driveStemExportPanel(
            "/Users/a/Stems/", surface, c.polls, [&](std::uint64_t n) { sleeps.push_back(n); clock += n; },
            c.interval, [&] { return clock; });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(surface.pressed.back(), "dismiss");
        const bool pressedExport = std::ranges::find(surface.pressed, "export") != surface.pressed.end();
        EXPECT_EQ(pressedExport, !std::holds_alternative<PSEPD::Refused>(c.outcome));
        if (c.name == "panel at 12 s") {
            // 10 s of waiting on the drive's own clock, never more.
            std::uint64_t waited = 0;
            for (std::uint64_t n : sleeps) waited += n;
            EXPECT_EQ(waited, 10'000'000'000ULL);
        }
        if (c.name == "zero polls still read once") {
            EXPECT_EQ(surface.progressReads, 1u);
        }
    }
}

TEST(ProjectStemExportPanelFlow, PanelWaitEdges) {
    // A poll interval of 0 reads once; a clock that goes back ends the wait.
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "clock back" : "interval 0");
        ScriptedSurface surface;
        surface.presences = {PSEPD::Absent{}};
        surface.progress = {true};
        std::uint64_t clock = 5'000'000'000ULL;
        int reads = 0;
        const auto outcome = PEE::driveStemExportPanel(
            "/d", surface, 3, [&](std::uint64_t) {}, backwards ? 1 : 0, [&] {
                ++reads;
                return backwards && reads > 1 ? clock - 1 : clock;
            });
        EXPECT_EQ(outcome, PSEPD::Outcome(PSEPD::Refused{"stem_export_panel_not_observed_after_bounded_wait_elapsed"}));
        EXPECT_EQ(surface.presenceReads, 2u);  // one wait read, one after the close step
    }
    EXPECT_TRUE(PSEPD::destinationPopUpConfirms(" Stems ", "/Users/a/Stems/"));
    EXPECT_TRUE(PSEPD::destinationPopUpConfirms("/Users/a/Stems", "/Users/a/x/../Stems"));
    EXPECT_FALSE(PSEPD::destinationPopUpConfirms("stems", "/Users/a/Stems/"));
}

}  // namespace
}  // namespace corvane
