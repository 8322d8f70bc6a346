/*
 * Runs the project export executor against real directories, with its outside contacts replaced by
 * callbacks, and drives the stem export panel against a scripted surface. The fixture's options()
 * supplies those callbacks, and run() passes them on with the plan texts and a fixed date. Routed
 * operations and the first-write hook go into one journal, routed, so tests can check what was
 * done and in which order. Tests about stopping bind a RunRequest, whose clock, cancellation and
 * gate the callbacks change in the middle of a run. The panel tests at the end use neither the
 * fixture nor a request.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Export/ProjectExportExecutor.hpp"
#include "Corvane/Export/ProjectExportRunBudget.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace PEE = ProjectExportExecutor;
namespace PSEPD = ProjectStemExportPanelDriver;
using nlohmann::json;

// Projects on disk, a scripted router, read-back and dialog check; the analyzer passes every file.
class ProjectExportExecutorTest : public ::testing::Test {
protected:
    // Making out also makes root, which has to exist before it can be made canonical; reported
    // paths are later compared as plain strings with ones built from root.
    void SetUp() override {
        root = fs::temp_directory_path() / ("export-executor-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "out");
        root = fs::canonical(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // A project is a directory here, and an empty one is enough to pass the run's validity check.
    std::string project(const std::string& name) {
        fs::create_directories(root / name);
        return (root / name).string();
    }
    std::string out() const { return (root / "out").string(); }

    PEE::Options options() {
        // The callbacks hold this, so the Options must not be used after the fixture is gone.
        // Tests override single members after the call.
        PEE::Options o;
        o.route = [this](const std::string& operation, const ChannelParams& params) {
            // Recorded before the refusal below, so a refused open still shows in the journal.
            routed.push_back(operation + (params.contains("path") ? " " + params.at("path") : std::string()));
            if (operation == "project.open") {
                front = params.at("path");
                if (openRefusal) return ChannelResult::error(*openRefusal);
            }
            return ChannelResult::success("{}");
        };
        // Unless readBack is set, the last opened path is reported as the front document, which
        // makes the identity check succeed.
        o.identityReadback = [this] { return readBack ? readBack(front) : std::optional<std::string>(front); };
        // Answers are used in turn and start over at the end: with {true, false} the checks give
        // true, false, true. An empty list means no dialog and leaves the counter alone.
        o.dialogPresent = [this] { return !dialogs.empty() && dialogs[dialogChecks++ % dialogs.size()]; };
        o.onFirstWrite = [this] { routed.push_back("first-write"); };
        // Reports the file as existing without looking at the disk, so state A here says nothing
        // about the audio the helper wrote.
        o.analyze = [](const std::string& path, const AudioAnalyzer::AnalysisPolicy&) {
            AudioAnalyzer::Result result;
            result.path = path;
            result.exists = true;
            return result;
        };
        // Writes a small file and reports it as the artifact. The time limit is ignored; tests
        // that care about it replace this callback.
        o.bounceToPath = [](const std::string& target, double) {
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
    // Both the JSON parameters and the plan texts feed a run, and tests fill them separately. The
    // date is fixed at 56 times 365 days after Date{}, so results do not depend on the day the
    // tests run.
    ProjectExportRunResult run(const json& params, const PEE::Options& o, const ProjectExportPlanTexts& t,
                               const StemPlanningReadiness& readiness = {}, bool resume = false) {
        return PEE::run(params, t, o, readiness, resume, Date{} + std::chrono::hours(24 * 365 * 56));
    }

    fs::path root;
    std::vector<std::string> routed;
    std::string front;
    std::optional<std::string> openRefusal;
    // Receives the last opened path and returns what the read-back should see; nullopt stands for
    // no readable front document.
    std::function<std::optional<std::string>(const std::string&)> readBack;
    std::vector<bool> dialogs;
    std::size_t dialogChecks = 0;
};

TEST_F(ProjectExportExecutorTest, HookOnceOverThreeProjectsAndEachProjectOpenedInTurn) {
    const std::vector<std::string> paths{project("A.logicx"), project("B.logicx"), project("C.logicx")};
    const auto result = run(json{{"projects", paths}, {"confirmed", true}}, options(), texts());
    EXPECT_EQ(result.status, "complete");
    EXPECT_EQ(result.artifactsVerified, 3);
    // The hook comes before the first open, and once for all three projects.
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
    // Relies on one dialog check per project: A takes true and B takes false. A second check for B
    // would start the list over and refuse it too.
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
    // A leaves no open in the journal, since the refusal comes before the router is called.
    EXPECT_EQ(routed, (std::vector<std::string>{"first-write", "project.open " + paths[1]}));
}

TEST_F(ProjectExportExecutorTest, IdentityOpenAndValidityFailures) {
    const std::string a = project("A.logicx");
    fs::create_directories(root / "link-target");
    const std::string real = project("link-target/Real.logicx");
    // The project is named by a link while the read-back gives its target, so the identity check
    // has to look through links and not compare plain strings.
    fs::create_symlink(real, root / "Linked.logicx");
    struct Case {
        std::string name;
        std::string projectPath;
        std::function<void()> arrange;
        std::string error;  // empty: state A
        bool opened;
        bool verified;
    };
    // opened and verified are separate facts. A wrong or unreadable front document comes after a
    // successful open, so only verified is false; a refused open or a missing project leaves both
    // false.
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
        // Reset before arrange, since each case changes only what it needs and would otherwise
        // inherit the previous case's refusal or read-back. The output folder is emptied too,
        // because the texts use fail_if_exists and an old bounce would collide.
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
        // The file name comes from the project name, A.logicx giving A-bounce.wav. After an
        // identity or open failure the helper must not have been reached, so no such file may
        // exist.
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
    // Only a JSON boolean true confirms. A missing key, the string "true", the number 1 and false
    // are each refused; null here stands for leaving the key out.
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
    // A relative output root makes planning fail, so the result has a fixed run id. It still
    // repeats the requested root and policy, and confirmed is false although the request carried
    // true.
    bad.outputRoot = "relative";
    bad.collisionPolicy = "skip_existing";
    const auto unplanned = run(json{{"confirmed", true}}, options(), bad);
    EXPECT_EQ(unplanned.runID, "export-unplanned");
    EXPECT_FALSE(unplanned.confirmed);
    EXPECT_EQ(unplanned.outputRoot, "relative");
    EXPECT_EQ(unplanned.collisionPolicy, "skip_existing");
    EXPECT_EQ(unplanned.nextSafeAction, "fix_inputs_then_retry: plan_failed: output_root must be an absolute local path");

    // One bounce and one stem subject make the two failed records.
    const StemPlanningReadiness ready{StemPlanningReadiness::Ready{a, {{1, "Bass"}}}};
    const auto resumed = run(json{{"project", a}, {"artifacts", {"bounce", "stem"}}, {"confirmed", true}}, options(), t,
                             ready, true);
    EXPECT_EQ(resumed.status, "failed");
    EXPECT_EQ(resumed.mode, "resume");
    EXPECT_EQ(resumed.artifactsFailed, 2);
    // Covers the whole test: neither an open nor the first-write hook happened in any of the
    // refused runs.
    EXPECT_TRUE(routed.empty());
}

TEST_F(ProjectExportExecutorTest, SkippedProjectsAreNeverOpened) {
    const std::string a = project("A.logicx");
    // Differs from A-bounce.wav in letter case and extension, yet still counts as the existing
    // bounce of A. The record then carries the path as found on disk.
    std::ofstream(root / "out/a-bounce.AIFF") << "audio";
    ProjectExportPlanTexts t = texts("skip_existing");
    t.project = a;
    const auto result = run(json{{"confirmed", true}}, options(), t);
    EXPECT_EQ(result.status, "complete");
    EXPECT_EQ(result.artifactsSkipped, 1);
    EXPECT_FALSE(result.projects[0].opened);
    EXPECT_EQ(result.projects[0].artifacts[0].path, (root / "out/a-bounce.AIFF").string());
    // A skip writes nothing, so the first-write hook stays silent as well.
    EXPECT_TRUE(routed.empty());
}

TEST_F(ProjectExportExecutorTest, StemStepCountsNewFilesAndNeverBindsThem) {
    const std::string a = project("A.logicx");
    // The ids have a gap, so records must carry the subjects themselves and cannot be numbered
    // from their position.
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
    // Builds a drive that writes the given number of files, then reports completion. Values are
    // captured by copy because the returned callback outlives this call. The names stem0.wav,
    // stem1.wav and so on carry no subject, so they give no hint of which file is whose.
    const auto writing = [](int files, const std::string& sub = "") {
        return [files, sub](const std::string& destination) -> PSEPD::Outcome {
            fs::create_directories(destination + sub);
            for (int i = 0; i < files; ++i) std::ofstream(destination + sub + "/stem" + std::to_string(i) + ".wav") << "a";
            return PSEPD::Completed{};
        };
    };
    // C means the export was refused, B that the panel may have acted but the result cannot be
    // tied to subjects. Even three files for three subjects stay B, since a matching count does
    // not say which file is whose. Files in a subfolder are not counted, which gives observed=0. A
    // completed drive counts as fired; a press whose effect was not seen does not.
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
            // The explanation is in error for C and in reason for B.
            EXPECT_EQ(c.state == "C" ? records[i].error.value_or("") : records[i].reason.value_or(""), c.text);
            EXPECT_EQ(records[i].bounceFired, c.fired);
            EXPECT_FALSE(records[i].verified);
            // Each record carries the full list of observed files: with three files, all three
            // records list three, as none can be assigned to a subject.
            EXPECT_EQ(records[i].observedStemOutputs ? records[i].observedStemOutputs->size() : 0u, c.outputs);
        }
        // Stem records stay unverified, so these runs are not complete even when the drive itself
        // was.
        EXPECT_NE(result.status, "complete");
        EXPECT_EQ(result.nextSafeAction, "review_then_rerun_stem_export_into_clean_destination");
    }
}

// The request a run is carried out for, on a clock the test moves: a 300 s deadline, a cancellation
// and the mutation gate the test can take away.
struct RunRequest {
    MonotonicInstant start = MonotonicInstant{} + std::chrono::hours(2);
    MonotonicInstant now = start;
    bool cancelled = false;
    bool ownsGate = true;
    // The callbacks read this object's fields at each call, so a change made during a run is seen
    // at the run's next check. The deadline is fixed when the context is made. The callbacks hold
    // this, so the RunRequest must outlive the context.
    std::shared_ptr<OperationTraceContext> context() {
        OperationTraceContext::Fields fields;
        fields.mutationGateAcquired = true;
        fields.ownsGate = [this] { return ownsGate; };
        fields.deadline = start + std::chrono::seconds(300);
        fields.cancellationRequested = [this] { return cancelled; };
        fields.clock = [this] { return now; };
        return OperationTraceContext::make(std::move(fields));
    }
    void advance(double seconds) {
        // Seconds may be fractional, such as 239.5, so they pass through a double duration before
        // being cast to the clock's own unit.
        now += std::chrono::duration_cast<MonotonicInstant::duration>(std::chrono::duration<double>(seconds));
    }
    double elapsed() const { return std::chrono::duration<double>(now - start).count(); }
};

// What happens to the request while the run goes on, and what the run then must not have done.
TEST_F(ProjectExportExecutorTest, ARunThatMustStopEndsWithCancelledRecordsForWhatWasNotDone) {
    const std::vector<std::string> paths{project("A.logicx"), project("B.logicx"), project("C.logicx")};
    const std::string cancelledText = "run_cancelled: the request was cancelled before this artifact was attempted";
    const std::string deadlineText = "run_cancelled: the call's deadline passed before this artifact was attempted";
    struct Case {
        std::string name;
        // Called with the helper's target and the number of helper runs so far, and on every routed
        // operation: moves the request on.
        std::function<void(RunRequest&, const std::string& target, int helperRuns)> duringHelper;
        std::function<void(RunRequest&, const std::string& operation, const ChannelParams&)> duringRoute;
        std::vector<std::string> routed;      // what reached Logic Pro
        // In this test A is a finished bounce and C one that was not attempted.
        std::vector<std::string> states;      // per project, its one record
        std::vector<std::string> errors;      // per project ("" for state A)
        std::vector<bool> opened;
        bool cancelledFromStart = false;
    };
    const auto none = [](RunRequest&, const std::string&, int) {};
    const auto noRoute = [](RunRequest&, const std::string&, const ChannelParams&) {};
    // Opening and exporting are tracked apart: when the deadline passes while the second project
    // opens, it counts as opened but its artifact is not attempted. The gate is lost in the second
    // helper run, after the file is written, so that project keeps state A and only the third is
    // cut.
    const std::vector<Case> cases{
        {"cancelled before anything", none, noRoute, {}, {"C", "C", "C"}, {cancelledText, cancelledText, cancelledText},
         {false, false, false}, true},
        {"cancelled during the first bounce",
         [](RunRequest& r, const std::string&, int) { r.cancelled = true; }, noRoute,
         {"first-write", "project.open " + paths[0]}, {"A", "C", "C"}, {"", cancelledText, cancelledText},
         {true, false, false}},
        {"deadline passes while the second project opens", none,
         [&](RunRequest& r, const std::string& operation, const ChannelParams& params) {
             // One second past the 300 s deadline, and only while the second project is opening.
             if (operation == "project.open" && params.at("path") == paths[1]) r.advance(301);
         },
         {"first-write", "project.open " + paths[0], "project.open " + paths[1]}, {"A", "C", "C"},
         {"", deadlineText, deadlineText}, {true, true, false}},
        {"too little time left after the first bounce", [](RunRequest& r, const std::string&, int) { r.advance(239.5); },
         [](RunRequest& r, const std::string& operation, const ChannelParams&) {
             // 36 s to open and 239.5 s to bounce use 275.5 of the 300 s. The 24.5 s left are
             // reported as 24 and are below the 30 s reserve, so the second project is not opened.
             if (operation == "project.open") r.advance(36);
         },
         {"first-write", "project.open " + paths[0]}, {"A", "C", "C"},
         {"", "run_cancelled: 24 s of the call's deadline remained, within the 30 s kept to report the run; this "
              "artifact was not attempted",
          "run_cancelled: 24 s of the call's deadline remained, within the 30 s kept to report the run; this "
          "artifact was not attempted"},
         {true, false, false}},
        {"gate reclaimed after the second bounce",
         [](RunRequest& r, const std::string&, int runs) { r.ownsGate = runs < 1; }, noRoute,
         {"first-write", "project.open " + paths[0], "project.open " + paths[1]}, {"A", "A", "C"},
         {"", "", "run_cancelled: the call no longer holds the mutation gate; this artifact was not attempted"},
         {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        routed.clear();
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        RunRequest request;
        PEE::Options o = options();
        int helperRuns = 0;
        // A copy of the default callback: the replacement calls it, and taking it from o later
        // would call the replacement itself.
        const auto bounce = o.bounceToPath;
        o.bounceToPath = [&](const std::string& target, double limit) {
            // The file is written before the request changes, so a stop in this step finds the
            // bounce done. helperRuns is passed as the count before this run, 0 for the first; in
            // the gate case runs < 1 holds at 0 and fails at 1.
            auto done = bounce(target, limit);
            c.duringHelper(request, target, helperRuns++);
            return done;
        };
        const auto route = o.route;
        o.route = [&](const std::string& operation, const ChannelParams& params) {
            // Runs before the route itself, so time moved here has passed by the time the open
            // returns.
            c.duringRoute(request, operation, params);
            return route(operation, params);
        };
        request.cancelled = c.cancelledFromStart;
        // Makes the request current for this scope, which is how run learns of it without a
        // parameter. Declared after request, it is released first.
        OperationTraceContext::Binding bound(request.context());
        const auto result = run(json{{"projects", paths}, {"confirmed", true}}, o, texts());
        EXPECT_EQ(routed, c.routed);
        ASSERT_EQ(result.projects.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(paths[i]);
            const ProjectExportRunProject& p = result.projects[i];
            EXPECT_EQ(p.opened, c.opened[i]);
            ASSERT_EQ(p.artifacts.size(), 1u);
            EXPECT_EQ(p.artifacts[0].state, c.states[i]);
            EXPECT_EQ(p.artifacts[0].error.value_or(""), c.errors[i]);
            if (c.states[i] == "C") {
                EXPECT_FALSE(p.artifacts[0].writeAttempted);
                EXPECT_FALSE(p.artifacts[0].bounceFired);
                EXPECT_FALSE(fs::exists(root / "out" / (fs::path(paths[i]).stem().string() + "-bounce.wav")));
            }
        }
        // One finished bounce is enough for partial; a run stopped before its first is failed.
        EXPECT_EQ(result.status, c.states[0] == "A" ? "partial" : "failed");
        EXPECT_EQ(result.nextSafeAction, "review_then_export_resume");
    }
}

// Between two artefacts of one open project: once the run must stop, the second is not attempted,
// whether it is another bounce or the stem export whose panel would be driven in Logic Pro. The request
// moves on while the first bounce is held in its helper; a helper that then gives up (as one cut by
// the deadline does) leaves the stem folder clean, so only the stop keeps the stem panel shut.
TEST_F(ProjectExportExecutorTest, AStopBetweenTwoArtefactsOfOneProjectLeavesTheSecondUnattempted) {
    const std::string a = project("A.logicx");
    const std::vector<ProjectExportStemSubject> subjects{{1, "Bass"}, {2, "Keys"}};
    const StemPlanningReadiness ready{StemPlanningReadiness::Ready{a, subjects}};
    const std::string cancelledText = "run_cancelled: the request was cancelled before this artifact was attempted";
    struct Case {
        std::string name;
        std::string second;                            // "preview" or "stem"
        std::function<void(RunRequest&)> duringBounce;  // what happens to the request meanwhile
        std::string error;
        bool firstWrites = false;  // the first bounce writes its file; else its helper gives up
    };
    // The preview case lets the first bounce finish, so its record is A though the cancellation
    // arrived during it. In the last case 280 of 300 s are gone, leaving 20 s, which is inside the
    // 30 s reserve although the deadline has not passed.
    const std::vector<Case> cases{
        {"cancelled, then a bounce", "preview", [](RunRequest& r) { r.cancelled = true; }, cancelledText, true},
        {"cancelled, then the stems", "stem", [](RunRequest& r) { r.cancelled = true; }, cancelledText},
        {"the deadline passed, then the stems", "stem", [](RunRequest& r) { r.advance(301); },
         "run_cancelled: the call's deadline passed before this artifact was attempted"},
        {"the gate reclaimed, then the stems", "stem", [](RunRequest& r) { r.ownsGate = false; },
         "run_cancelled: the call no longer holds the mutation gate; this artifact was not attempted"},
        {"within the reserve, then the stems", "stem", [](RunRequest& r) { r.advance(280); },
         "run_cancelled: 20 s of the call's deadline remained, within the 30 s kept to report the run; this artifact "
         "was not attempted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        RunRequest request;
        PEE::Options o = options();
        std::vector<std::string> bounced;
        o.bounceToPath = [&](const std::string& target, double) {
            bounced.push_back(fs::path(target).filename().string());
            // The request changes before the helper writes or gives up, so the stop is already in
            // force when the second artifact comes up.
            c.duringBounce(request);
            if (!c.firstWrites) {
                return ProjectExportBounceHelperResult{std::nullopt, std::string("bounce_helper_timed_out"), true};
            }
            std::ofstream(target) << "audio";
            return ProjectExportBounceHelperResult{target, std::nullopt, true};
        };
        int stemDrives = 0;
        // Would report completion if called, so a drive that slipped past the stop would show both
        // in the counter and in the stem records.
        o.driveStemExport = [&](const std::string&) -> PSEPD::Outcome {
            ++stemDrives;
            return PSEPD::Completed{};
        };
        ProjectExportPlanTexts t = texts();
        t.project = a;
        OperationTraceContext::Binding bound(request.context());
        const auto result =
            run(json{{"project", a}, {"artifacts", {"bounce", c.second}}, {"confirmed", true}}, o, t, ready);
        ASSERT_EQ(result.projects.size(), 1u);
        const auto& records = result.projects[0].artifacts;
        // Stems give one record per subject, so bounce and stems make 3 records, bounce and
        // preview 2.
        const std::size_t secondRecords = c.second == "stem" ? subjects.size() : 1;
        ASSERT_EQ(records.size(), 1 + secondRecords);
        EXPECT_EQ(bounced, std::vector<std::string>{"A-bounce.wav"});
        EXPECT_EQ(stemDrives, 0) << "no stem export panel is driven after the stop";
        EXPECT_EQ(records[0].state, c.firstWrites ? "A" : "C");
        EXPECT_EQ(records[0].error.value_or(""), c.firstWrites ? "" : "bounce_helper_failed: bounce_helper_timed_out");
        for (std::size_t i = 1; i < records.size(); ++i) {
            EXPECT_EQ(records[i].state, "C");
            EXPECT_EQ(records[i].error, std::optional<std::string>(c.error));
            EXPECT_FALSE(records[i].writeAttempted);
            EXPECT_FALSE(records[i].bounceFired);
            if (c.second == "stem") {
                // Record 0 is the bounce, so subjects start at record 1.
                EXPECT_EQ(records[i].subject, std::optional(subjects[i - 1]));
            }
        }
        EXPECT_FALSE(fs::exists(root / "out/A-preview.wav"));
        EXPECT_EQ(result.nextSafeAction, c.second == "stem" ? "review_then_rerun_stem_export_into_clean_destination"
                                                            : "review_then_export_resume");
    }
}

// A helper's time limit leaves the reserve before the deadline, so its own time-out is what the run
// reports: two projects whose helper needs 170 s each end at 270 s, the second timed out.
TEST_F(ProjectExportExecutorTest, TheHelperRunsWithinTheTimeTheDeadlineLeaves) {
    const std::vector<std::string> paths{project("A.logicx"), project("B.logicx")};
    RunRequest request;
    PEE::Options o = options();
    std::vector<double> limits;
    // Plays a helper that needs 170 s: with less time it uses up its limit and reports a time-out,
    // otherwise it finishes after 170 s.
    o.bounceToPath = [&](const std::string& target, double limit) {
        limits.push_back(limit);
        if (limit < 170) {
            request.advance(limit);
            return ProjectExportBounceHelperResult{std::nullopt, std::string("bounce_helper_timed_out"), false};
        }
        request.advance(170);
        std::ofstream(target) << "audio";
        return ProjectExportBounceHelperResult{target, std::nullopt, true};
    };
    // Declared outside the block so it can be checked after the binding ends; the last run below
    // then has no request.
    ProjectExportRunResult result;
    {
        OperationTraceContext::Binding bound(request.context());
        result = run(json{{"projects", paths}, {"confirmed", true}}, o, texts());
    }
    // A helper gets the fixed limit or the time left less the 30 s reserve, whichever is smaller.
    // After the first helper 300 - 170 - 30 leaves 100 s, and 170 + 100 ends the run at 270 s.
    EXPECT_EQ(limits, (std::vector<double>{PEE::helperTimeLimitSeconds, 100}));
    EXPECT_DOUBLE_EQ(request.elapsed(), 270);
    ASSERT_EQ(result.projects.size(), 2u);
    EXPECT_EQ(result.projects[0].artifacts[0].state, "A");
    EXPECT_EQ(result.projects[1].artifacts[0].error,
              std::optional<std::string>("bounce_helper_failed: bounce_helper_timed_out"));
    EXPECT_EQ(result.status, "partial");

    // Outside a request the fixed limit holds.
    limits.clear();
    // With fail_if_exists, the file the first run left for A would otherwise collide.
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    run(json{{"projects", paths}, {"confirmed", true}}, o, texts());
    EXPECT_EQ(limits, (std::vector<double>{PEE::helperTimeLimitSeconds, PEE::helperTimeLimitSeconds}));
}

// Another document in front after a bounce: what was written may be that document's audio under this
// project's name, so the artefact is refused, and so is the rest of the project; the next project is
// opened and proven again as usual.
TEST_F(ProjectExportExecutorTest, AFrontDocumentChangedByABounceRefusesTheArtefactAndTheRestOfTheProject) {
    const std::string a = project("A.logicx");
    const std::string b = project("B.logicx");
    const std::string changed = "project_identity_changed_after_export: observed=/x/Other.logicx";
    struct Case {
        std::string name;
        std::optional<std::string> frontAfter;  // what the read-back sees after the first bounce
        std::optional<std::string> helperError;  // the first bounce fails with it
        std::string firstError;
        std::string secondError;
        bool firstAttempted;
    };
    // A bounce that succeeds is refused once the read-back differs, but its write stays recorded
    // as attempted. A bounce that failed keeps the helper's error, and only the preview after it
    // is refused for the identity change.
    const std::vector<Case> cases{
        {"another project in front", std::string("/x/Other.logicx"), std::nullopt, changed, changed, true},
        {"no front document", std::nullopt, std::nullopt,
         "project_identity_changed_after_export: no front document path could be read",
         "project_identity_changed_after_export: no front document path could be read", true},
        {"a failed bounce keeps its own error", std::string("/x/Other.logicx"), std::string("boom"),
         "bounce_helper_failed: boom", changed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        routed.clear();
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        PEE::Options o = options();
        std::vector<std::string> bounced;
        // Set by the first helper call, so the change of front document happens once per case,
        // during A's bounce.
        bool switched = false;
        o.bounceToPath = [&](const std::string& target, double) {
            bounced.push_back(fs::path(target).filename().string());
            if (switched) {
                std::ofstream(target) << "audio";
                return ProjectExportBounceHelperResult{target, std::nullopt, true};
            }
            // The caller, told the call was abandoned, opens its next project while the helper bounces.
            switched = true;
            // Only A reads back wrongly. B gets its own path, so it can be opened and proven
            // although it follows the change.
            readBack = [&](const std::string& opened) {
                return opened == a ? c.frontAfter : std::optional<std::string>(opened);
            };
            if (c.helperError) return ProjectExportBounceHelperResult{std::nullopt, c.helperError, false};
            std::ofstream(target) << "other audio";
            return ProjectExportBounceHelperResult{target, std::nullopt, true};
        };
        // A's identity has to be proven before its bounce, so the read-back starts out plain and
        // changes only inside the helper.
        readBack = nullptr;
        const auto result =
            run(json{{"projects", {a, b}}, {"artifacts", {"bounce", "preview"}}, {"confirmed", true}}, o, texts());
        ASSERT_EQ(result.projects.size(), 2u);
        const auto& first = result.projects[0];
        EXPECT_TRUE(first.identityVerified);
        ASSERT_EQ(first.artifacts.size(), 2u);
        EXPECT_EQ(first.artifacts[0].state, "C");
        EXPECT_EQ(first.artifacts[0].error.value_or(""), c.firstError);
        EXPECT_EQ(first.artifacts[0].writeAttempted, c.firstAttempted);
        EXPECT_FALSE(first.artifacts[0].verified);
        // The file may hold another project's audio, so no evidence drawn from it may be reported
        // for A.
        EXPECT_FALSE(first.artifacts[0].evidence.has_value());
        EXPECT_EQ(first.artifacts[1].state, "C");
        EXPECT_EQ(first.artifacts[1].error.value_or(""), c.secondError);
        EXPECT_FALSE(first.artifacts[1].writeAttempted);
        // The second project: opened, proven and bounced in full.
        EXPECT_EQ(bounced, (std::vector<std::string>{"A-bounce.wav", "B-bounce.wav", "B-preview.wav"}));
        EXPECT_EQ(routed, (std::vector<std::string>{"first-write", "project.open " + a, "project.open " + b}));
        for (const auto& record : result.projects[1].artifacts) EXPECT_EQ(record.state, "A");
        // Both verified artifacts are B's and both failures are A's.
        EXPECT_EQ(result.artifactsVerified, 2);
        EXPECT_EQ(result.artifactsFailed, 2);
    }
}

// A scripted panel: what each read answers, in order, and what was pressed.
struct ScriptedSurface final : PSEPD::Surface {
    // The defaults describe a panel that cooperates; a case changes only the steps it is about.
    // presences has no default and must be filled.
    bool fileMenu = true;
    std::optional<std::string> exportRefusal;
    std::optional<std::string> leafRefusal;
    std::vector<PSEPD::PanelPresence> presences;  // read in order; the last repeats
    std::size_t presenceReads = 0;
    std::optional<std::string> navigationRefusal;
    std::optional<std::string> popUp = std::string("Stems");
    bool oneFilePerTrack = true;
    // Values answer whether the progress window is absent: false means it is on screen, true that
    // it is not, nullopt that it could not be read.
    std::vector<std::optional<bool>> progress;  // read in order; the last repeats
    std::size_t progressReads = 0;
    // Keeps the order of the actions; queries are not recorded, nor is opening the submenu or
    // choosing the destination.
    std::vector<std::string> pressed;

    bool pressFileMenu() override { pressed.emplace_back("file"); return fileMenu; }
    std::optional<std::string> openExportSubmenu() override { return exportRefusal; }
    std::optional<std::string> verifyAllTracksAsAudioFilesLeaf() override { return leafRefusal; }
    void pickAllTracksAsAudioFilesLeaf() override { pressed.emplace_back("pick"); }
    PSEPD::PanelPresence panelPresence() override {
        // The index stops at the last entry, so one entry can answer any number of reads. The list
        // must not be empty, as size() - 1 would then wrap around.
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
        // Refused is for failures before Export is pressed, Uncertain for what cannot be settled
        // after it, Completed for a progress window seen and then gone with the panel closed. The
        // bool in Uncertain is true in the cases where the progress window had been seen.
        PSEPD::Outcome outcome;
        // In nanoseconds: 80 polls 250 ms apart allow about 20 s for the progress window.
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
             // Seven presence reads: one for the panel wait, one for each of five progress polls,
             // one after the close. The progress window is absent twice before it shows up, then
             // seen, then unreadable, then absent. Only the last absence completes the export, as
             // the early ones come before it was seen and an unreadable poll proves nothing.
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
             // The drive stops before Export because one file per track is off, but the panel then
             // cannot be confirmed closed. The outcome reports the panel left open and not the
             // first refusal.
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
        // A default for cases that do not script the progress reads, as the list must not be
        // empty.
        surface.progress = {true};
        c.script(surface);
        std::uint64_t clock = 5'000'000'000ULL;
        std::vector<std::uint64_t> sleeps;
        // Time moves only when the drive sleeps, so a wait has an exact length and no real time
        // passes.
        const PSEPD::Outcome outcome = PEE::driveStemExportPanel(
            "/Users/a/Stems/", surface, c.polls, [&](std::uint64_t n) { sleeps.push_back(n); clock += n; },
            c.interval, [&] { return clock; });
        EXPECT_EQ(outcome, c.outcome);
        // Closing is the last action in each case, even when the File menu could not be opened.
        EXPECT_EQ(surface.pressed.back(), "dismiss");
        const bool pressedExport = std::ranges::find(surface.pressed, "export") != surface.pressed.end();
        // Refused must mean that Export was not pressed; the other two outcomes occur only after
        // the press.
        EXPECT_EQ(pressedExport, !std::holds_alternative<PSEPD::Refused>(c.outcome));
        if (c.name == "panel at 12 s") {
            // 10 s of waiting on the drive's own clock, never more.
            std::uint64_t waited = 0;
            // The total equals 40 intervals of 250 ms, and nothing else in this case sleeps.
            for (std::uint64_t n : sleeps) waited += n;
            EXPECT_EQ(waited, 10'000'000'000ULL);
        }
        if (c.name == "zero polls still read once") {
            // With 0 polls the progress window is still read once after the press, here finding it
            // on screen.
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
        // The sleep does not move the clock, so an interval of 0 would wait for ever if elapsed
        // time were the only end. In the other run the second clock read is 1 ns before the first,
        // and a plain unsigned difference would come out as a huge elapsed time.
        const auto outcome = PEE::driveStemExportPanel(
            "/d", surface, 3, [&](std::uint64_t) {}, backwards ? 1 : 0, [&] {
                ++reads;
                return backwards && reads > 1 ? clock - 1 : clock;
            });
        EXPECT_EQ(outcome, PSEPD::Outcome(PSEPD::Refused{"stem_export_panel_not_observed_after_bounded_wait_elapsed"}));
        EXPECT_EQ(surface.presenceReads, 2u);  // one wait read, one after the close step
    }
    // Either the folder name alone, with blanks trimmed, or the whole path confirms the
    // destination. Paths are normalised first, so /Users/a/x/../Stems matches, and letter case
    // counts: stems does not confirm Stems.
    EXPECT_TRUE(PSEPD::destinationPopUpConfirms(" Stems ", "/Users/a/Stems/"));
    EXPECT_TRUE(PSEPD::destinationPopUpConfirms("/Users/a/Stems", "/Users/a/x/../Stems"));
    EXPECT_FALSE(PSEPD::destinationPopUpConfirms("stems", "/Users/a/Stems/"));
}

}  // namespace
}  // namespace corvane
