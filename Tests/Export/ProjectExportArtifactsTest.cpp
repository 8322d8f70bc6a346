/*
 * Exercises the artifact step of a project export on real files in a temporary directory, while
 * the analyzer, the sleep, the router and the bounce helper are callbacks set on the options. A
 * test plans an artifact, pairs it with a collision policy and checks the returned record: "A" for
 * a passing artifact, "B" for a doubtful one with a reason, "C" for a failure with an error. The
 * analyzer callback reads the fixture's maps when it is called, so a verdict set between two calls
 * changes the second. Files stay on disk until teardown, so the order of steps inside a test
 * matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Corvane/Export/ProjectExportArtifacts.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace PEA = ProjectExportExecutor;

// The callbacks from options() capture this fixture by pointer, so options must not outlive the
// test that made them.
class ProjectExportArtifactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps tests running in parallel out of each other's
        // directories.
        root = fs::temp_directory_path() /
               ("export-artifacts-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id may have left; a path that does not
        // exist is not an error here.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // The stream is a temporary, so it is flushed and closed at the end of its statement and the
    // one-byte file is on disk before the path is returned.
    std::string touch(const std::string& name) {
        const fs::path path = root / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }

    // Creates no file. `existed` only states what planning saw, which lets a test make the plan
    // and the disk disagree, as "Gone.wav" does below.
    ProjectExportPlanArtifact planned(const std::string& name, bool existed = false) const {
        ProjectExportPlanArtifact artifact;
        artifact.kind = "bounce";
        artifact.path = (root / name).string();
        artifact.status = existed ? "existing" : "pending";
        artifact.verification.exists = existed;
        return artifact;
    }

    ProjectExportPlan plan(std::string policy) const {
        ProjectExportPlan result;
        result.outputRoot = root.string();
        result.collisionPolicy = std::move(policy);
        return result;
    }

    // The analyzer stand-in: every file passes unless named in `verdicts`.
    ProjectExportExecutor::Options options() {
        ProjectExportExecutor::Options result;
        // Each call is recorded before it is answered, so `policies` holds one entry per analysis
        // in call order. The file is not opened: existence and the size of 1 are fixed answers,
        // which lets helper tests return paths that were not written.
        result.analyze = [this](const std::string& path, const AudioAnalyzer::AnalysisPolicy& policy) {
            analysed.push_back(path);
            policies.push_back(policy);
            AudioAnalyzer::Result analysis;
            analysis.path = path;
            analysis.exists = true;
            analysis.fileSizeBytes = 1;
            // The key is the bare file name with its exact case. A verdict for a planned Take.wav
            // that is found as take.AIFF must therefore be stored under "take.AIFF".
            if (auto found = verdicts.find(fs::path(path).filename().string()); found != verdicts.end()) {
                analysis.verification.status = found->second.first;
                analysis.verification.reasons = found->second.second;
            }
            // Looked up apart from the verdict, so a file can have reasons without a detail text.
            if (auto found = details.find(fs::path(path).filename().string()); found != details.end()) {
                analysis.verification.detail = found->second;
            }
            return analysis;
        };
        // Records the request instead of waiting, which keeps polling instant and lets a test
        // count the pauses.
        result.sleep = [this](std::uint64_t nanos) { sleptNanos.push_back(nanos); };
        // Three attempts of 7 ns are small enough to check the recorded pauses exactly.
        result.pollAttempts = 3;
        result.pollIntervalNanos = 7;
        return result;
    }

    fs::path root;
    std::vector<std::string> analysed;
    std::vector<AudioAnalyzer::AnalysisPolicy> policies;
    // Detail text by file name; when present, it takes the place of the joined reasons in an
    // unsafe-path error.
    std::map<std::string, std::string> details;
    std::vector<std::uint64_t> sleptNanos;
    // Status and reasons by file name; a name without an entry passes.
    std::map<std::string, std::pair<AudioAnalyzer::VerificationStatus, std::vector<std::string>>> verdicts;
};

// The lookup matches the planned stem without regard to case and accepts another audio extension,
// so a file that differs from the plan only in those respects still counts as already there.
TEST_F(ProjectExportArtifactsTest, ExistingAudioArtifactLookup) {
    touch("takes/take.AIFF");
    touch("takes/Take.txt");
    touch("pair/a.wav");
    touch("pair/a.mp3");
    // A directory bearing exactly the planned name must be passed over in favour of the regular
    // file mix.aif beside it.
    fs::create_directories(root / "dir/Mix.wav");
    touch("dir/mix.aif");
    // A plain file standing where the planned path "flat/x.wav" needs a directory.
    touch("flat");
    touch("case/SONG.Aif");
    // `found` is checked first, then `unavailable`; when both are empty the lookup must answer
    // absent.
    struct Case {
        std::string planned;
        std::string found;  // empty: absent
        std::string unavailable;
    };
    // Take.wav finds take.AIFF and not Take.txt, whose extension is not audio. For a.flac both
    // a.mp3 and a.wav qualify and the mp3 is expected, although the wav was created first. A
    // missing parent directory is plain absence, while a parent that is a file is reported as
    // unavailable.
    const std::vector<Case> cases{
        {"takes/Take.wav", "takes/take.AIFF", ""},
        {"pair/a.flac", "pair/a.mp3", ""},
        {"dir/Mix.wav", "dir/mix.aif", ""},
        {"case/song.wav", "case/SONG.Aif", ""},
        {"missing/x.wav", "", ""},
        {"takes/Other.wav", "", ""},
        {"flat/x.wav", "", "artifact_parent_not_directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planned);
        const PEA::ExistingArtifact existing = PEA::existingAudioArtifact((root / c.planned).string());
        if (!c.found.empty()) {
            const auto* found = std::get_if<PEA::ExistingFound>(&existing);
            // A fatal check, because the next line dereferences the pointer; a failure here also
            // ends the remaining cases.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->path, (root / c.found).string());
        } else if (!c.unavailable.empty()) {
            const auto* unavailable = std::get_if<PEA::ExistingUnavailable>(&existing);
            ASSERT_NE(unavailable, nullptr);
            EXPECT_EQ(unavailable->reason, c.unavailable);
        } else {
            EXPECT_TRUE(std::holds_alternative<PEA::ExistingAbsent>(existing));
        }
    }
}

// Extensions match in any case, and neither nested files nor a directory called folder.wav are
// listed. The files were created b first, so the expected a.m4a, b.WAV shows the result is sorted.
TEST_F(ProjectExportArtifactsTest, DestinationListingKeepsTopLevelAudioFilesSorted) {
    touch("out/b.WAV");
    touch("out/a.m4a");
    touch("out/notes.txt");
    touch("out/nested/c.wav");
    fs::create_directories(root / "out/folder.wav");
    // The trailing slash must not leak into the results, which are compared with paths built
    // without a doubled separator.
    const auto listed = PEA::destinationAudioFiles((root / "out/").string());
    const auto* files = std::get_if<std::vector<std::string>>(&listed);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(*files, (std::vector<std::string>{(root / "out/a.m4a").string(), (root / "out/b.WAV").string()}));
    // The answer is a variant: a list of paths on success, a reason string when the directory
    // cannot be listed.
    const auto missing = PEA::destinationAudioFiles((root / "none").string());
    const auto* error = std::get_if<std::string>(&missing);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, "destination_directory_not_found_or_not_directory");

    // "/a/b/.." folds to "/a", so both sides reduce to /a/Mix once the extension is dropped. Case
    // counts here, unlike in existingAudioArtifact, so mix and Mix are different stems.
    EXPECT_TRUE(PEA::sameArtifactStem("/a/b/../Mix.wav", "/a/Mix.aiff"));
    EXPECT_FALSE(PEA::sameArtifactStem("/a/mix.wav", "/a/Mix.wav"));
}

// A record returned by preflightArtifact settles the artifact without a bounce; an empty optional
// means the export may go on.
TEST_F(ProjectExportArtifactsTest, PreflightSettlesCollisionsIssuesAndExistingFiles) {
    // The disk holds take.AIFF while the plan says Take.wav, so the checks below show that
    // messages and paths name the file found, not the one planned.
    const std::string existing = touch("take.AIFF");
    const auto opts = options();

    const auto blocked = PEA::preflightArtifact(planned("Take.wav", true), plan("fail_if_exists"), opts);
    ASSERT_TRUE(blocked.has_value());
    EXPECT_EQ(blocked->state, "C");
    EXPECT_EQ(blocked->error, "overwrite_blocked: collision_policy=fail_if_exists and artifact already exists at " +
                                  existing);
    EXPECT_FALSE(blocked->writeAttempted);

    // Skipping is not taken on faith: the existing file is analysed again, and the evidence source
    // "skip_reverify" tells this apart from the analysis of a new bounce.
    const auto skipped = PEA::preflightArtifact(planned("Take.wav", true), plan("skip_existing"), opts);
    ASSERT_TRUE(skipped.has_value());
    EXPECT_EQ(skipped->state, "A");
    EXPECT_EQ(skipped->path, existing);
    EXPECT_FALSE(skipped->bounceFired);
    EXPECT_EQ(skipped->reason, std::optional<std::string>("skipped_already_verified"));
    ASSERT_TRUE(skipped->evidence.has_value());
    EXPECT_EQ(skipped->evidence->source, "skip_reverify");

    // `opts` already exists, but its analyzer reads this map through the fixture, so the new
    // verdict applies to the next call. A warning is not enough for "A", and the reasons are
    // joined with a comma.
    verdicts["take.AIFF"] = {AudioAnalyzer::VerificationStatus::warn, {"mostly_silent", "short"}};
    const auto doubtful = PEA::preflightArtifact(planned("Take.wav", true), plan("skip_existing"), opts);
    ASSERT_TRUE(doubtful.has_value());
    EXPECT_EQ(doubtful->state, "B");
    EXPECT_EQ(doubtful->reason, std::optional<std::string>("existing_artifact_unverified: mostly_silent,short"));

    // Planning saw this file but it is not on disk. With nothing to skip to, the result is an
    // error, not a silent fall-through to a new bounce.
    const auto gone = PEA::preflightArtifact(planned("Gone.wav", true), plan("skip_existing"), opts);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->error, std::optional<std::string>("skip_precondition_failed"));

    // Issues noted while planning block the artifact even though New.wav does not exist.
    ProjectExportPlanArtifact withIssue = planned("New.wav");
    withIssue.verification.issues = {"artifact_parent_unreadable", "denied"};
    const auto issue = PEA::preflightArtifact(withIssue, plan("fail_if_exists"), opts);
    ASSERT_TRUE(issue.has_value());
    EXPECT_EQ(issue->error, std::optional<std::string>("artifact_blocked: artifact_parent_unreadable,denied"));

    // The plan's own overwrite flag is enough to block. As no file is found on disk, the message
    // ends without the "at <path>" part seen in the first case.
    ProjectExportPlanArtifact wouldOverwrite = planned("Vanished.wav");
    wouldOverwrite.verification.wouldOverwrite = true;
    const auto remembered = PEA::preflightArtifact(wouldOverwrite, plan("fail_if_exists"), opts);
    ASSERT_TRUE(remembered.has_value());
    EXPECT_EQ(remembered->error,
              std::optional<std::string>("overwrite_blocked: collision_policy=fail_if_exists and artifact already exists"));

    // No file, no issue and no overwrite flag: nothing to settle, so the bounce may proceed.
    EXPECT_FALSE(PEA::preflightArtifact(planned("Fresh.wav"), plan("fail_if_exists"), opts).has_value());
}

TEST_F(ProjectExportArtifactsTest, StemCollisionCountsDestinationAudio) {
    touch("stems/one.wav");
    touch("stems/two.aif");
    ProjectExportPlanArtifact stem;
    stem.kind = "stem";
    stem.path = (root / "stems").string();
    stem.filenamesLateBound = true;
    const auto blocked = PEA::collisionBlock(stem, plan("fail_if_exists"));
    ASSERT_TRUE(blocked.has_value());
    EXPECT_EQ(blocked->error, std::optional<std::string>(
                                  "overwrite_blocked: collision_policy=fail_if_exists and the late-bound stem "
                                  "destination contains 2 suffix-qualified top-level audio entry/entries"));
    // The same two files do not block under skip_existing; this check refuses only for
    // fail_if_exists here.
    EXPECT_FALSE(PEA::collisionBlock(stem, plan("skip_existing")).has_value());
}

TEST_F(ProjectExportArtifactsTest, WaitForArtifactTestsOnceMoreAfterThePolls) {
    ProjectExportExecutor::Options opts = options();
    EXPECT_FALSE(PEA::waitForArtifact((root / "none.wav").string(), opts));
    // Three attempts have two pauses between them, and no pause follows the last test, whose
    // answer would not change by waiting.
    EXPECT_EQ(sleptNanos, (std::vector<std::uint64_t>{7, 7}));
    sleptNanos.clear();
    // Zero attempts must still return an answer, and without sleeping.
    opts.pollAttempts = 0;
    EXPECT_FALSE(PEA::waitForArtifact((root / "none.wav").string(), opts));
    EXPECT_TRUE(sleptNanos.empty());
    const std::string later = (root / "later.wav").string();
    opts.pollAttempts = 5;
    // The file appears during the first pause, so only a test made after a sleep can find it.
    opts.sleep = [&](std::uint64_t) { std::ofstream(later) << "x"; };
    EXPECT_TRUE(PEA::waitForArtifact(later, opts));
}

TEST_F(ProjectExportArtifactsTest, RoutedBounceThatOnlyOpensTheWindowIsUnconfirmedNotFired) {
    ProjectExportExecutor::Options opts = options();
    std::vector<std::string> routed;
    // With no bounceToPath set, the bounce goes through the router.
    opts.route = [&](const std::string& operation, const ChannelParams&) {
        routed.push_back(operation);
        // The command succeeds but reports that only a dialog opened. As no file turns up, the
        // record is "B": a write was attempted, yet no bounce is claimed.
        return ChannelResult::success(R"({"dialog_opened":true,"bounce_fired":false})");
    };
    const auto unseen = PEA::exportBounceArtifact(planned("Song-bounce.wav"), plan("fail_if_exists"), opts);
    EXPECT_EQ(routed, std::vector<std::string>{"project.bounce"});
    EXPECT_EQ(unseen.state, "B");
    EXPECT_EQ(unseen.reason, std::optional<std::string>("artifact_not_observed_within_poll_window"));
    EXPECT_FALSE(unseen.bounceFired);
    EXPECT_TRUE(unseen.writeAttempted);

    // A refused command is a plain failure, and writeAttempted stays false because nothing was
    // started.
    opts.route = [](const std::string&, const ChannelParams&) { return ChannelResult::error("menu missing"); };
    const auto refused = PEA::exportBounceArtifact(planned("Song-bounce.wav"), plan("fail_if_exists"), opts);
    EXPECT_EQ(refused.state, "C");
    EXPECT_EQ(refused.error, std::optional<std::string>("bounce_failed: menu missing"));
    EXPECT_FALSE(refused.writeAttempted);

    const std::string target = (root / "Song-bounce.wav").string();
    // The file is written inside the route call, after the collision check has seen a free path.
    // This step has to come last: the file stays, and fail_if_exists would block a further bounce
    // to the same name.
    opts.route = [&](const std::string&, const ChannelParams&) {
        std::ofstream(target) << "x";
        return ChannelResult::success("{}");
    };
    const auto seen = PEA::exportBounceArtifact(planned("Song-bounce.wav"), plan("fail_if_exists"), opts);
    EXPECT_EQ(seen.state, "A");
    EXPECT_TRUE(seen.bounceFired);
    EXPECT_EQ(seen.path, target);
}

TEST_F(ProjectExportArtifactsTest, HelperAnswersDecideTheRecord) {
    // The helper values are positional: artifact path, error text, and a flag that is expected to
    // come back as bounceFired. `pathName` is the file the record must name, relative to the root.
    struct Case {
        std::string name;
        ProjectExportBounceHelperResult helper;
        std::string state;
        bool fired;
        std::string error;
        std::string pathName;
    };
    const std::string dir = root.string();
    // Mix.aiff is accepted because only the stem has to match. Other.wav is refused, and the
    // record keeps the planned path. An error with the flag set still counts as fired, whereas an
    // answer with neither path nor error yields a failure naming the target.
    const std::vector<Case> cases{
        {"good", {dir + "/Mix.aiff", std::nullopt, true}, "A", true, "", "Mix.aiff"},
        {"other stem",
         {dir + "/Other.wav", std::nullopt, true},
         "C",
         true,
         "bounce_helper_unexpected_artifact_path: expected stem " + dir + "/Mix but helper returned " + dir +
             "/Other.wav",
         "Mix.wav"},
        {"boom", {std::nullopt, std::string("boom"), true}, "C", true, "bounce_helper_failed: boom", "Mix.wav"},
        {"silent", {dir + "/Mix.wav", std::nullopt, true}, "B", true, "", "Mix.wav"},
        {"nothing", {std::nullopt, std::nullopt, false}, "C", false,
         "bounce_helper_failed: no verified artifact produced for " + dir + "/Mix.wav", "Mix.wav"},
    };
    // Affects the "silent" case, the one whose helper returns Mix.wav; "good" returns Mix.aiff and
    // so has no entry here.
    verdicts["Mix.wav"] = {AudioAnalyzer::VerificationStatus::fail, {"silent"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectExportExecutor::Options opts = options();
        opts.bounceToPath = [&](const std::string&, double) { return c.helper; };
        const auto record = PEA::exportBounceArtifact(planned("Mix.wav"), plan("fail_if_exists"), opts);
        EXPECT_EQ(record.state, c.state);
        EXPECT_EQ(record.bounceFired, c.fired);
        EXPECT_EQ(record.verified, c.state == "A");
        EXPECT_EQ(record.error.value_or(""), c.error);
        EXPECT_EQ(record.path, dir + "/" + c.pathName);
        if (c.state == "B") {
            EXPECT_EQ(record.reason, std::optional<std::string>("artifact_unverified: silent"));
        }
        if (c.state != "C") {
            ASSERT_TRUE(record.evidence.has_value());
            EXPECT_EQ(record.evidence->source, "audio_analyzer");
        }
    }
}

// The plan says the path is free, but the file exists by the time of the export, so the disk has
// to be checked again before the helper is called.
TEST_F(ProjectExportArtifactsTest, FileAppearingAfterPlanningIsNeverOverwritten) {
    touch("Late.wav");
    int helperCalls = 0;
    ProjectExportExecutor::Options opts = options();
    opts.bounceToPath = [&](const std::string& path, double) {
        ++helperCalls;
        return ProjectExportBounceHelperResult{path, std::nullopt, true};
    };
    const auto blocked = PEA::exportBounceArtifact(planned("Late.wav"), plan("fail_if_exists"), opts);
    EXPECT_EQ(blocked.state, "C");
    // late.WAV matches Late.wav regardless of case, so it is verified and kept under
    // skip_existing.
    const auto kept = PEA::exportBounceArtifact(planned("late.WAV"), plan("skip_existing"), opts);
    EXPECT_EQ(kept.state, "A");
    EXPECT_EQ(kept.reason, std::optional<std::string>("skipped_already_verified"));
    EXPECT_FALSE(kept.bounceFired);
    // Zero calls across both exports shows that each policy is settled before the helper gets a
    // chance to write.
    EXPECT_EQ(helperCalls, 0);
}

TEST_F(ProjectExportArtifactsTest, EveryAnalysisUsesTheExportPolicyAndUnsafePathsAreFailures) {
    ProjectExportExecutor::Options opts = options();
    opts.minimumDurationSeconds = 0.25;
    opts.bounceToPath = [](const std::string& path, double) {
        return ProjectExportBounceHelperResult{path, std::nullopt, true};
    };
    // A failed verdict normally gives "B", as "silent" does above. The reason unsafe_path makes it
    // "C" without evidence, though the write counts as attempted because the helper has already
    // answered.
    verdicts["Mix.wav"] = {AudioAnalyzer::VerificationStatus::fail, {"unsafe_path"}};
    const auto joined = PEA::exportBounceArtifact(planned("Mix.wav"), plan("fail_if_exists"), opts);
    EXPECT_EQ(joined.state, "C");
    EXPECT_EQ(joined.error, std::optional<std::string>("artifact_path_unsafe: unsafe_path"));
    EXPECT_EQ(joined.path, (root / "Mix.wav").string());
    EXPECT_TRUE(joined.writeAttempted);
    EXPECT_FALSE(joined.evidence.has_value());

    // With a detail text present, the error carries that text in place of the reason list.
    details["Mix.wav"] = "resolved file path escapes output_root";
    const auto detailed = PEA::exportBounceArtifact(planned("Mix.wav"), plan("fail_if_exists"), opts);
    EXPECT_EQ(detailed.error, std::optional<std::string>("artifact_path_unsafe: resolved file path escapes output_root"));

    touch("Kept.wav");
    verdicts["Kept.wav"] = {AudioAnalyzer::VerificationStatus::fail, {"unsafe_path", "missing_file"}};
    // Called directly, so the output root is passed by hand, not taken from a plan. Kept.wav has
    // no detail entry, hence the joined reasons in the error.
    const auto kept = PEA::skipExisting(planned("Kept.wav", true), opts, root.string());
    EXPECT_EQ(kept.state, "C");
    EXPECT_EQ(kept.error, std::optional<std::string>("existing_artifact_path_unsafe: unsafe_path,missing_file"));
    EXPECT_FALSE(kept.evidence.has_value());

    // Two bounces and one skip, each analysed once.
    ASSERT_EQ(policies.size(), 3u);
    // Whole policies are compared, so a change to any compared field beyond these three overrides
    // fails the test, on the skip path as well as after a bounce.
    AudioAnalyzer::AnalysisPolicy expected = AudioAnalyzer::AnalysisPolicy::makeDefault();
    expected.minimumDurationSeconds = 0.25;
    expected.minimumFileSizeBytes = 1;
    expected.outputRoot = root.string();
    for (const AudioAnalyzer::AnalysisPolicy& policy : policies) EXPECT_EQ(policy, expected);
}

}  // namespace
}  // namespace corvane
