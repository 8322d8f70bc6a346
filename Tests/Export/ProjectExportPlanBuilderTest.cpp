/*
 * Builds export plans against a real temporary directory tree and pins what comes back: statuses,
 * artefact paths, verification issues, run ids and refusal texts. The tests share a fixture that
 * gives each one its own tree with an "out" directory, plus helpers that add project directories
 * and files to it. Inputs travel as JSON params, a texts struct and a stem scan result through one
 * plan() helper into ProjectExportPlan::build. Files stay on disk until teardown, so a write
 * between two plan calls changes what the later plan reports, and the order of those calls
 * matters.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Corvane/Export/ProjectExportPlan.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Owns one directory tree per test. The helpers resolve names against root, so they are usable
// only after SetUp has run.
class ProjectExportPlanBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps test processes running at the same time, and tests
        // within one process, out of each other's trees.
        root = fs::temp_directory_path() / ("export-plan-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of an aborted run that had the same process id; a stale file in "out"
        // would otherwise show up as an existing artefact.
        fs::remove_all(root);
        fs::create_directories(root / "out");
        // The temp directory may be reached through a link, and the tests compare path strings
        // built from root with those in the plan. canonical throws on a path that does not exist,
        // so this must follow create_directories.
        root = fs::canonical(root);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string out() const { return (root / "out").string(); }
    // A project here is just an empty directory, which is enough for the plan to call it "valid".
    // The name may hold a parent, as in "a/Song.logicx", so two projects can share a file name.
    std::string project(const std::string& name) {
        const fs::path package = root / name;
        fs::create_directories(package);
        return package.string();
    }
    // Replaces whatever the file held, so writing "" to an existing file leaves it at zero bytes.
    // The unnamed stream closes at the end of its statement, which puts the bytes on disk before
    // the next plan call.
    void write(const std::string& relative, const std::string& bytes = "x") {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << bytes;
    }
    std::expected<ProjectExportPlan, ExportPlanError> plan(const json& params, const ProjectExportPlanTexts& texts,
                                                          const StemPlanningReadiness& readiness = {}) {
        // Passes a fixed time, 56 times 365 days past a default Date, instead of the clock, so
        // results do not depend on when the test runs.
        return ProjectExportPlan::build(params, texts, readiness, Date{} + std::chrono::hours(24 * 365 * 56));
    }
    // Valid starting texts aimed at the fixture's "out" directory. The naming policy keeps its
    // default, so a test changes only the field it is about.
    ProjectExportPlanTexts texts(const std::string& project, const std::string& kind = "bounce",
                                 const std::string& policy = "fail_if_exists") const {
        ProjectExportPlanTexts t;
        t.project = project;
        t.outputRoot = out();
        t.kind = kind;
        t.collisionPolicy = policy;
        return t;
    }

    fs::path root;
};

// A project that is not on disk does not fail the build; the plan comes back with the problem
// recorded on the project. Only the two paths are set, so kind, collision policy and naming policy
// show their defaults.
TEST_F(ProjectExportPlanBuilderTest, OneBounceOfAMissingProjectIsPlannedDegraded) {
    ProjectExportPlanTexts t;
    t.project = "/Users/a/Song.logicx";
    t.outputRoot = "/Users/a/Exports";
    const auto built = plan(json::object(), t);
    ASSERT_TRUE(built.has_value()) << built.error().message;
    // The id can be a literal because both paths are fixed strings outside the temp tree. A change
    // to how ids are derived shows up here, even where ids still compare equal or different as
    // expected among themselves.
    EXPECT_EQ(built->runID, "export-4946ada24b5e5987");
    EXPECT_EQ(built->status, "degraded");
    EXPECT_EQ(built->executionMode, "dry_run_only");
    EXPECT_EQ(built->collisionPolicy, "fail_if_exists");
    EXPECT_EQ(built->namingPolicy, "project-name-kind");
    ASSERT_EQ(built->projects.size(), 1u);
    const ProjectExportPlanProject& p = built->projects[0];
    EXPECT_EQ(p.displayName, "Song");
    EXPECT_EQ(p.validationStatus, "invalid");
    EXPECT_EQ(p.validationIssues, std::vector<std::string>{"project_path_not_found"});
    ASSERT_EQ(p.expectedArtifacts.size(), 1u);
    EXPECT_EQ(p.expectedArtifacts[0].path, "/Users/a/Exports/Song-bounce.wav");
    EXPECT_EQ(p.expectedArtifacts[0].status, "pending");
    EXPECT_TRUE(p.expectedArtifacts[0].verification.pathUnderOutputRoot);
    ASSERT_EQ(p.workflowSteps.size(), 2u);
    EXPECT_EQ(p.workflowSteps[1].requiresConfirmationLevel, std::optional<std::string>("L2"));
    EXPECT_EQ(built->executionPreconditions.size(), 4u);
    // Listed although the params are empty, so this entry does not depend on a request for it.
    ASSERT_EQ(built->unsupportedOrBlockedSteps.size(), 1u);
    EXPECT_EQ(built->unsupportedOrBlockedSteps[0].operation, "cloud_delivery");
}

// Each case starts from texts that would plan successfully and spoils them through params, tune or
// readiness, then compares the whole refusal text.
TEST_F(ProjectExportPlanBuilderTest, RefusalsInTheirOrder) {
    const std::string song = project("Song.logicx");
    const std::string other = project("Other.logicx");
    write("afile", "x");
    // A usable scan of song with one populated track. Stem cases that pass it are refused for
    // their own reason and not for lack of a scan.
    const StemPlanningReadiness ready{StemPlanningReadiness::Ready{song, {{1, "Bass"}}}};
    struct Case {
        std::string name;
        json params;
        std::function<void(ProjectExportPlanTexts&)> tune;
        StemPlanningReadiness readiness;
        std::string error;
    };
    // For cases where the params or the readiness alone cause the refusal.
    const auto keep = [](ProjectExportPlanTexts&) {};
    // "/Users/.." is absolute as text but folds to "/", so it gets the filesystem-root refusal.
    // The stem cases step through batch, policy, destination and scan state; "stem other project"
    // supplies a scan that is complete but belongs to a different project.
    const std::vector<Case> cases{
        {"no project", json::object(), [](ProjectExportPlanTexts& t) { t.project = ""; }, {},
         "export_plan requires projects or project/path"},
        {"relative root", json::object(), [](ProjectExportPlanTexts& t) { t.outputRoot = "Exports"; }, {},
         "output_root must be an absolute local path"},
        {"root", json::object(), [](ProjectExportPlanTexts& t) { t.outputRoot = "/Users/.."; }, {},
         "output_root must not be the filesystem root"},
        {"etc", json::object(), [](ProjectExportPlanTexts& t) { t.outputRoot = "/etc/x"; }, {},
         "output_root must not resolve to a system location: /etc/x"},
        {"a file", json::object(), [this](ProjectExportPlanTexts& t) { t.outputRoot = (root / "afile").string(); }, {},
         "output_root must be a directory path, not an existing file: " + (root / "afile").string()},
        {"kinds", json{{"artifacts", {"wav", "flac"}}}, keep, {}, "unsupported artifact kind(s): wav,flac"},
        {"collision case", json::object(), [](ProjectExportPlanTexts& t) { t.collisionPolicy = "Fail_If_Exists"; }, {},
         "collision_policy must be fail_if_exists or skip_existing"},
        {"naming", json::object(), [](ProjectExportPlanTexts& t) { t.namingPolicy = "kind-only"; }, {},
         "naming_policy must be project-name-kind"},
        {"stem batch", json{{"projects", {song, other}}, {"artifacts", {"stem"}}}, keep, ready,
         "stem_export_requires_one_currently_scanned_project: batch projects are unsupported because dry-run planning "
         "does not open projects to obtain a live subject inventory"},
        {"stem skip", json{{"artifacts", {"stem"}}}, [](ProjectExportPlanTexts& t) { t.collisionPolicy = "skip_existing"; },
         ready,
         "stem_skip_existing_unsupported: Logic assigns stem filenames after export, so a dry run cannot establish the "
         "identity required to skip an existing stem"},
        {"stem missing root", json{{"artifacts", {"stem"}}},
         [this](ProjectExportPlanTexts& t) { t.outputRoot = (root / "none").string(); }, ready,
         "stem_output_root_must_be_an_existing_directory: a dry plan can validate only an existing filesystem "
         "directory; Logic export-browser visibility is an execution-time precondition"},
        {"stem no scan", json{{"artifacts", {"stem"}}}, keep, {},
         "stem_subject_list_unavailable: no fresh identity-backed populated-track scan was supplied"},
        {"stem refused", json{{"artifacts", {"stem"}}}, keep,
         StemPlanningReadiness{StemPlanningReadiness::Refused{"the live track scan is occluded by a Logic panel or dialog"}},
         "stem_subject_list_unavailable: the live track scan is occluded by a Logic panel or dialog"},
        {"stem other project", json{{"artifacts", {"stem"}}}, keep,
         StemPlanningReadiness{StemPlanningReadiness::Ready{other, {{1, "Bass"}}}},
         "stem_subject_list_unavailable: the live track scan belongs to " + other + ", not planned project " + song},
        {"stem empty", json{{"artifacts", {"stem"}}}, keep, StemPlanningReadiness{StemPlanningReadiness::Ready{song, {}}},
         "stem_subject_list_empty: a stem export requires at least one populated track proven by the live region "
         "inventory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh texts per case, so one tune cannot leak into the next.
        ProjectExportPlanTexts t = texts(song);
        c.tune(t);
        const auto built = plan(c.params, t, c.readiness);
        // Must stop here on a plan that was accepted, since reading error() from an expected that
        // holds a value is undefined. It ends the whole test, so later cases do not run then.
        ASSERT_FALSE(built.has_value());
        EXPECT_EQ(built.error().description(), c.error);
    }
    // A root reached through "/etcetera" is no system location.
    ProjectExportPlanTexts t = texts(song);
    t.outputRoot = "/etcetera";
    EXPECT_TRUE(plan(json::object(), t).has_value());
}

TEST_F(ProjectExportPlanBuilderTest, FileNamesExistingSiblingsAndCollisions) {
    // Replacement is one for one and runs are not collapsed: the space and "(" give "--", while
    // the dash for the closing ")" is trimmed from the end.
    EXPECT_EQ(ProjectExportPlan::fileNameStem("My Song (v2)"), "My-Song--v2");
    // Nothing is left after trimming, so the fallback name is used.
    EXPECT_EQ(ProjectExportPlan::fileNameStem("!!!"), "project");
    EXPECT_EQ(ProjectExportPlan::fileNameStem("Ünïcode_曲-1"), "Ünïcode_曲-1");
    // The bytes cc 81 are a combining acute accent; it stays with its letter and only the space
    // becomes a dash.
    EXPECT_EQ(ProjectExportPlan::fileNameStem("a\xcc\x81 b"), "a\xcc\x81-b");

    const std::string mySong = project("My Song (v2).logicx");
    const std::string a = project("a/Song.logicx");
    const std::string b = project("b/song.logicx");
    // The plan will name a .wav, but a file with the same stem and another audio extension still
    // counts as the existing artefact.
    write("out/Song-bounce.aif", "data");
    // The project text can be empty because the "projects" array takes precedence. a and b yield
    // names that differ only in the case of the first letter, which is enough to collide.
    const auto built = plan(json{{"projects", {a, b, mySong}}}, texts(""));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    EXPECT_EQ(built->status, "degraded");
    const auto& first = built->projects[0].expectedArtifacts[0];
    EXPECT_EQ(first.path, out() + "/Song-bounce.wav");
    EXPECT_EQ(first.status, "existing");
    EXPECT_TRUE(first.verification.exists);
    EXPECT_TRUE(first.verification.wouldOverwrite);
    // Four bytes is the length of "data", so the size comes from the .aif that was found, not from
    // the planned .wav path.
    EXPECT_EQ(first.verification.fileSizeBytes, std::optional<std::int64_t>(4));
    EXPECT_TRUE(first.verification.mtime.has_value());
    // Compared as a vector, so the order of the issues is part of the expectation. Both colliding
    // projects carry the collision issue, not just the later one.
    EXPECT_EQ(first.verification.issues,
              (std::vector<std::string>{"artifact_would_overwrite", "artifact_path_collides_in_plan"}));
    const auto& second = built->projects[1].expectedArtifacts[0];
    EXPECT_EQ(second.verification.issues,
              (std::vector<std::string>{"artifact_would_overwrite", "artifact_path_collides_in_plan"}));
    EXPECT_EQ(second.status, "existing");
    const auto& third = built->projects[2].expectedArtifacts[0];
    EXPECT_EQ(third.path, out() + "/My-Song--v2-bounce.wav");
    EXPECT_TRUE(third.verification.issues.empty());
    EXPECT_EQ(built->projects[2].validationStatus, "valid");

    // Under skip_existing the same sibling is no issue, an empty one only "artifact_zero_bytes".
    const auto skipping = plan(json::object(), texts(a, "bounce", "skip_existing"));
    // Planning a alone also removes the collision with b, so the file on disk is the one thing
    // left that could raise an issue.
    ASSERT_TRUE(skipping.has_value());
    EXPECT_TRUE(skipping->projects[0].expectedArtifacts[0].verification.issues.empty());
    EXPECT_EQ(skipping->status, "planned");
    write("out/Song-bounce.aif", "");
    const auto empty = plan(json::object(), texts(a, "bounce", "skip_existing"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->projects[0].expectedArtifacts[0].verification.issues,
              std::vector<std::string>{"artifact_zero_bytes"});
}

TEST_F(ProjectExportPlanBuilderTest, StemArtifactOfTheScannedProject) {
    const std::string song = project("Song.logicx");
    const std::vector<ProjectExportStemSubject> subjects{{1, "Bass"}, {3, "Keys"}};
    // The scan's path is compared standardised.
    const StemPlanningReadiness ready{StemPlanningReadiness::Ready{root.string() + "/x/../Song.logicx", subjects}};
    const auto clean = plan(json{{"artifacts", {"stem", "bounce"}}}, texts(song), ready);
    ASSERT_TRUE(clean.has_value()) << clean.error().message;
    ASSERT_EQ(clean->projects[0].expectedArtifacts.size(), 2u);
    // The request listed stem first, yet it lands at index 1: kinds are sorted, so bounce precedes
    // stem.
    const ProjectExportPlanArtifact& stem = clean->projects[0].expectedArtifacts[1];
    EXPECT_EQ(stem.kind, "stem");
    // Stem file names are not known at planning time, so the path is the destination directory
    // itself.
    EXPECT_EQ(stem.path, out());
    EXPECT_EQ(stem.destination, std::optional<std::string>(out()));
    EXPECT_EQ(stem.status, "pending");
    EXPECT_EQ(stem.subjects, std::optional<std::vector<ProjectExportStemSubject>>(subjects));
    EXPECT_EQ(stem.filenamesLateBound, std::optional<bool>(true));
    EXPECT_EQ(stem.verification.existingAudioFileCount, std::optional<std::int64_t>(0));
    EXPECT_FALSE(stem.planningReason.has_value());
    // One more step and one more precondition than the single-bounce plan above, which had 2 and
    // 4.
    EXPECT_EQ(clean->projects[0].workflowSteps.size(), 3u);
    EXPECT_EQ(clean->executionPreconditions.size(), 5u);

    // The extension is matched without regard to case and other files are ignored: one.WAV and
    // two.wav count, notes.txt does not, giving 2.
    write("out/one.WAV");
    write("out/two.wav");
    write("out/notes.txt");
    // Audio in the destination blocks the artefact but still returns a plan, unlike the stem
    // refusals, which return an error.
    const auto blocked = plan(json{{"artifacts", {"stem"}}}, texts(song), ready);
    ASSERT_TRUE(blocked.has_value()) << blocked.error().message;
    EXPECT_EQ(blocked->status, "degraded");
    const ProjectExportPlanArtifact& full = blocked->projects[0].expectedArtifacts[0];
    EXPECT_EQ(full.status, "blocked");
    EXPECT_TRUE(full.verification.exists);
    EXPECT_TRUE(full.verification.wouldOverwrite);
    EXPECT_EQ(full.verification.existingAudioFileCount, std::optional<std::int64_t>(2));
    EXPECT_EQ(full.verification.issues, std::vector<std::string>{"stem_destination_contains_audio"});
    ASSERT_TRUE(full.planningReason.has_value());
    EXPECT_TRUE(full.planningReason->ends_with(
        "contains 2 suffix-qualified top-level audio entry/entries. Stem filenames are late-bound, so a clean "
        "destination is required."));
}

TEST_F(ProjectExportPlanBuilderTest, RunIdIgnoresKindOrderCaseAndRepeats) {
    const std::string song = project("Song.logicx");
    const auto id = [&](const json& params) {
        const auto built = plan(params, texts(song));
        // ASSERT_TRUE would not compile in a lambda that returns a string, so a failed build is
        // recorded here and yields an empty id.
        EXPECT_TRUE(built.has_value());
        return built ? built->runID : std::string();
    };
    const std::string base = id(json{{"artifacts", {"bounce", "preview"}}});
    // Lowered, sorted and stripped of repeats, this list becomes bounce, preview, the same as
    // base.
    EXPECT_EQ(id(json{{"artifacts", {"PREVIEW", "bounce", "preview"}}}), base);
    EXPECT_NE(id(json{{"artifacts", {"bounce"}}}), base);
    const std::string other = project("Other.logicx");
    // Project order, unlike kind order, does feed the id.
    EXPECT_NE(id(json{{"projects", {song, other}}}), id(json{{"projects", {other, song}}}));
}

}  // namespace
}  // namespace corvane
