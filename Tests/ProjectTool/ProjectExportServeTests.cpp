// The export commands over MCP against small scenes: the dry plan and its refusals, a run without a
// confirmation, a full-mix bounce through a trusted helper script run by python3 and verified by the
// analyzer, a file already there (refused, or re-verified and skipped), another project coming to the
// front after the open, an open the application refuses, and a blocking dialog.

#include "CommandLine/TempDirectory.hpp"
#include "ProjectTool/ExportServePackage.hpp"
#include "Transport/HarnessServe.hpp"

#include <sys/stat.h>
#include <thread>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The helper: writes half a second of a 441 Hz tone at the target path and answers success.
constexpr const char* exportServeHelper =
    "import sys, json, math, struct, wave\n"
    "target = sys.argv[sys.argv.index('--target-path') + 1]\n"
    "w = wave.open(target, 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)\n"
    "w.writeframes(b''.join(struct.pack('<h', int(16000 * math.sin(2 * math.pi * 441 * i / 44100))) "
    "for i in range(22050)))\n"
    "w.close()\n"
    "print(json.dumps({'success': True, 'artifact': target}))\n";

// The same bounce cut off halfway through its samples, as a writer that stopped early leaves it; the
// header still states the whole half second.
constexpr const char* exportServeCutShortHelper =
    "import sys, json, math, struct, wave, os\n"
    "target = sys.argv[sys.argv.index('--target-path') + 1]\n"
    "w = wave.open(target, 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)\n"
    "w.writeframes(b''.join(struct.pack('<h', int(16000 * math.sin(2 * math.pi * 441 * i / 44100))) "
    "for i in range(22050)))\n"
    "w.close()\n"
    "os.truncate(target, 44 + 22050)\n"
    "print(json.dumps({'success': True, 'artifact': target}))\n";

// Each instance prepares a complete home directory and then serves the export commands from it.
// The scene and the environment are built while the base class is constructed, so both builders
// are static and take the home path as a parameter; home_ is not yet initialised when they run.
// Neither builder relies on files the other makes, because the order in which arguments are
// evaluated is not fixed.
class ExportServe : public corvane::test::Serve {
  public:
    ExportServe(const fs::path& home, const json& application = json::object(), const json& dialogs = json::array(),
                const char* helperScript = exportServeHelper)
        : corvane::test::Serve(home, {}, writeScene(home, application, dialogs, helperScript), environment(home)),
          home_(home) {}
    // A call without an answer becomes an error Answer with a null body, so a test fails on its
    // own assertions and prints "(no answer)" instead of dereferencing an empty optional.
    Answer project(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_project", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    // Reads the log afresh on every call, so take it after the command whose audit line is wanted;
    // a string kept from earlier does not grow.
    std::string log() const { return corvane::test::slurp(home_ / "stderr.log"); }

  private:
    // Lays out the package, the Exports folder, the helper and scene.json, and returns the scene's
    // path for the base constructor. A second instance on the same home overwrites the helper and
    // the scene but leaves files already in Exports, which the tests with two sessions depend on.
    static fs::path writeScene(const fs::path& home, const json& application, const json& dialogs,
                               const char* helperScript) {
        const fs::path package = corvane::test::writeExportServePackage(home / "Song.logicx", 2);
        // The folder must exist even when nothing is exported, because fs::is_empty throws on a
        // path that is not there.
        fs::create_directories(home / "Exports");
        const fs::path helper = home / "helper" / "logic_bounce.py";
        fs::create_directories(helper.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the script is
        // completely on disk before its mode changes and before a command can run it.
        std::ofstream(helper) << helperScript;
        ::chmod(helper.c_str(), 0755);
        // Only Bass carries a region; Keys has none. The stem test relies on this when it expects
        // Bass, index 0, as the single subject.
        json scene = {{"project", {{"name", "Song"}, {"path", package.string()}}},
                      {"tracks", {{{"name", "Bass"}, {"type", "audio"}}, {{"name", "Keys"}, {"type", "audio"}}}},
                      {"regions", {{"items", {{{"track", "Bass"}, {"name", "Line"}, {"kind", "audio"}, {"start", 1}, {"end", 3}}}}}},
                      {"dialogs", dialogs}};
        // An empty object leaves the key out of the scene altogether, so the default argument
        // means no application settings rather than empty ones.
        if (!application.empty()) scene["application"] = application;
        const fs::path path = home / "scene.json";
        std::ofstream(path) << scene.dump();
        return path;
    }
    // The helper is trusted through two settings that must agree: its full path, and an allowlist
    // naming the folder it sits in. Moving the script in writeScene means changing both here.
    static std::vector<std::string> environment(const fs::path& home) {
        auto run = home / "run";
        fs::create_directories(run);
        // XDG_RUNTIME_DIR is expected to be accessible by its owner alone. Replacing the mode,
        // rather than adding bits, removes whatever group and other access the umask left.
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        return {"XDG_RUNTIME_DIR=" + run.string(), "LOG_LEVEL=info",
                "CORVANE_BOUNCE_HELPER=" + (home / "helper" / "logic_bounce.py").string(),
                "CORVANE_BOUNCE_HELPER_ALLOWLIST=" + (home / "helper").string(), "PATH=/usr/bin:/bin"};
    }
    fs::path home_;
};

// Supplies the paths and parameters shared by the tests. GoogleTest builds a new fixture for each
// test, so every test starts with its own temporary directory and no exports from another one.
struct ExportServed : ::testing::Test {
    corvane::testing::TempDirectory home;
    // The answers are compared with these strings, so symbolic links in the temporary path are
    // resolved first. Only the home directory has to exist for this; the file name is appended
    // afterwards and is not looked up.
    std::string song() const { return fs::canonical(home.path()).string() + "/Song.logicx"; }
    std::string exports() const { return fs::canonical(home.path()).string() + "/Exports"; }
    // Builds a confirmed run of the fixture's project. Entries in extra replace defaults of the
    // same name and add new ones: {"confirmed", "true"} turns the boolean into a string, while
    // {"collision_policy", ...} is simply added. A key cannot be removed this way, so a test that
    // wants one absent erases it from the result.
    json run(const json& extra = json::object()) const {
        json params{{"project", song()}, {"output_root", exports()}, {"confirmed", true}};
        for (const auto& [key, value] : extra.items()) params[key] = value;
        return params;
    }
};

TEST_F(ExportServed, ADryPlanNamesEverythingAndWritesNothing) {
    ExportServe serve(home.path());
    ASSERT_TRUE(serve.initialized());
    // Fixed paths are used instead of the temporary ones so that the run id below can be written
    // out as a constant. The project does not exist at that path, which degrades the plan and adds
    // a validation issue but does not make it an error.
    auto plan = serve.project("export_plan", {{"project", "/Users/a/Song.logicx"}, {"output_root", "/Users/a/Exports"}});
    EXPECT_FALSE(plan.isError) << plan.text;
    EXPECT_EQ(plan.body["run_id"], "export-4946ada24b5e5987");
    // The search runs over the raw answer because the escaped slashes are part of what is checked;
    // in the parsed body they would already be plain slashes.
    EXPECT_NE(plan.text.find(R"("\/Users\/a\/Exports\/Song-bounce.wav")"), std::string::npos) << plan.text;
    EXPECT_EQ(plan.body["execution_mode"], "dry_run_only");
    EXPECT_EQ(plan.body["status"], "degraded");
    const auto& project = plan.body["projects"][0];
    EXPECT_EQ(project["validation_issues"], json::array({"project_path_not_found"}));
    ASSERT_EQ(project["workflow_steps"].size(), 2u);
    for (const auto& step : project["workflow_steps"]) EXPECT_EQ(step["requires_confirmation_level"], "L2");
    EXPECT_EQ(plan.body["execution_preconditions"].size(), 4u);
    EXPECT_EQ(plan.body["unsupported_or_blocked_steps"][0]["operation"], "cloud_delivery");

    // Each row pairs the parameters with the exact hint they must produce: a relative root, a
    // system location, two unknown artifact kinds named together in the order given, and stems
    // asked for two projects at once.
    struct Refusal {
        json params;
        std::string hint;
    } refusals[] = {
        {{{"project", song()}, {"output_root", "Exports"}}, "export_plan invalid_params: output_root must be an absolute local path"},
        {{{"project", song()}, {"output_root", "/etc/x"}},
         "export_plan invalid_params: output_root must not resolve to a system location: /etc/x"},
        {{{"project", song()}, {"output_root", exports()}, {"artifacts", {"wav", "flac"}}},
         "export_plan invalid_params: unsupported artifact kind(s): wav,flac"},
        {{{"projects", {song(), song()}}, {"output_root", exports()}, {"artifacts", {"stem"}}},
         "export_plan invalid_params: stem_export_requires_one_currently_scanned_project: batch projects are "
         "unsupported because dry-run planning does not open projects to obtain a live subject inventory"},
    };
    for (const auto& r : refusals) {
        auto refused = serve.project("export_plan", r.params);
        EXPECT_TRUE(refused.isError) << refused.text;
        EXPECT_EQ(refused.body["error"], "invalid_params") << refused.text;
        EXPECT_EQ(refused.body["hint"], r.hint);
        EXPECT_EQ(refused.body["operation"], "project.export_plan");
    }
    // Checked after the good plan and all four refusals, so it covers the whole test: planning
    // leaves the export folder untouched.
    EXPECT_TRUE(fs::is_empty(home.path() / "Exports"));
    serve.finish();
}

TEST_F(ExportServed, WithoutALiteralConfirmationNothingIsOpened) {
    ExportServe serve(home.path());
    ASSERT_TRUE(serve.initialized());
    json unconfirmed = run();
    // Leaving the key out is different from giving it a wrong value. Absent, it yields a full run
    // record with one failed artifact and the project unopened; as a string, further down, it is
    // rejected as an invalid parameter.
    unconfirmed.erase("confirmed");
    auto ask = serve.project("export_run", unconfirmed);
    EXPECT_TRUE(ask.isError) << ask.text;
    EXPECT_EQ(ask.body["status"], "confirmation_required");
    EXPECT_EQ(ask.body["artifacts_failed"], 1);
    EXPECT_EQ(ask.body["projects"][0]["artifacts"][0]["error"], "confirmation_required");
    EXPECT_EQ(ask.body["projects"][0]["opened"], false);

    // The string "true" must not count as consent, so the value is checked for its type and not
    // merely for looking true.
    auto text = serve.project("export_run", run({{"confirmed", "true"}}));
    EXPECT_TRUE(text.isError);
    EXPECT_EQ(text.body["error"], "invalid_params");
    EXPECT_EQ(text.body["hint"], "export_run 'confirmed' must be a literal boolean true or false") << text.text;
    EXPECT_EQ(text.body["operation"], "project.export_run");
    EXPECT_TRUE(fs::is_empty(home.path() / "Exports"));
    // One read serves both searches, so it comes after both calls; each way of being turned down
    // leaves its own audit line.
    const std::string log = serve.log();
    EXPECT_NE(log.find("[AUDIT] project.export_run confirmation_required"), std::string::npos) << log;
    EXPECT_NE(log.find("[AUDIT] project.export_run rejected \u2014 invalid confirmed"), std::string::npos) << log;
    serve.finish();
}

TEST_F(ExportServed, ATrustedHelperBouncesTheOpenedProjectAndEarlierReferencesRetire) {
    ExportServe serve(home.path());
    ASSERT_TRUE(serve.initialized());
    // Taken before the run on purpose: it is the reference that the project's reopening has to
    // retire, and it is used again at the end.
    auto reference = serve.projectReference();
    ASSERT_TRUE(reference);
    auto done = serve.project("export_run", run());
    EXPECT_FALSE(done.isError) << done.text;
    EXPECT_EQ(done.body["status"], "complete") << done.text;
    const auto& project = done.body["projects"][0];
    EXPECT_EQ(project["opened"], true);
    EXPECT_EQ(project["identity_verified"], true);
    const auto& artifact = project["artifacts"][0];
    EXPECT_EQ(artifact["state"], "A") << done.text;
    EXPECT_EQ(artifact["bounce_fired"], true);
    EXPECT_EQ(artifact["evidence"]["source"], "audio_analyzer");
    // The helper writes 22050 samples at 44100 per second, which is 0.5 s. That value is exact in
    // binary, so a plain equality is enough.
    EXPECT_EQ(artifact["evidence"]["duration_seconds"], 0.5);
    EXPECT_TRUE(fs::exists(home.path() / "Exports" / "Song-bounce.wav"));

    // The run succeeded and the same project is still the one in use, yet the earlier reference no
    // longer counts. A client has to fetch a new one after an export run.
    auto stale = serve.project("inspect_session", {{"project_ref", *reference}});
    EXPECT_TRUE(stale.isError) << stale.text;
    EXPECT_EQ(stale.body["hint"], "project_ref is stale or does not identify the current project");
    EXPECT_NE(serve.log().find("[AUDIT] project.export_run executed"), std::string::npos);
    serve.finish();
}

// A bounce the helper reports as written but whose samples stop halfway is not a verified artefact.
TEST_F(ExportServed, ACutShortBounceIsNotVerified) {
    // The script truncates the file to 44 header bytes plus 22050 data bytes. At two bytes a
    // sample that leaves 11025 of the 22050 samples that the header announces.
    ExportServe serve(home.path(), json::object(), json::array(), exportServeCutShortHelper);
    ASSERT_TRUE(serve.initialized());
    auto done = serve.project("export_run", run());
    // The helper still reports success here, so the state comes from reading the file back and not
    // from the helper's word. The result is uncertain, state B, and counts in artifacts_uncertain
    // rather than artifacts_verified.
    EXPECT_EQ(done.body["status"], "uncertain") << done.text;
    EXPECT_EQ(done.body["artifacts_verified"], 0) << done.text;
    EXPECT_EQ(done.body["artifacts_uncertain"], 1);
    const auto& artifact = done.body["projects"][0]["artifacts"][0];
    EXPECT_EQ(artifact["state"], "B") << done.text;
    EXPECT_EQ(artifact["verified"], false);
    EXPECT_EQ(artifact["reason"], "artifact_unverified: truncated_or_short_data") << done.text;
    EXPECT_EQ(artifact["evidence"]["verification_status"], "fail");
    // 11025 samples at 44100 per second last 0.25 s, so the evidence gives the length of the
    // samples present and not the 0.5 s stated in the header.
    EXPECT_EQ(artifact["evidence"]["duration_seconds"], 0.25);
    serve.finish();

    // Asked to keep what is already there, the export re-reads the cut file and still does not count it.
    fs::rename(home.path() / "Exports" / "Song-bounce.wav", home.path() / "Exports" / "song-bounce.wav");
    // This session installs the default helper, which would write a good file if it ran. The
    // result staying at B with bounce_fired false shows that the cut file was judged as it stands
    // and not bounced again.
    ExportServe again(home.path());
    ASSERT_TRUE(again.initialized());
    auto skipped = again.project("export_run", run({{"collision_policy", "skip_existing"}}));
    const auto& kept = skipped.body["projects"][0]["artifacts"][0];
    EXPECT_EQ(kept["state"], "B") << skipped.text;
    EXPECT_EQ(kept["reason"], "existing_artifact_unverified: truncated_or_short_data") << skipped.text;
    EXPECT_EQ(kept["bounce_fired"], false);
    again.finish();
}

TEST_F(ExportServed, AFileAlreadyThereIsNeverOverwritten) {
    fs::create_directories(home.path() / "Exports");
    // The name differs from the planned Song-bounce.wav in both its case and its extension, and
    // still counts as a collision. The content is recognisable text, so any overwrite would show
    // in the comparison at the end.
    std::ofstream(home.path() / "Exports" / "song-bounce.aiff") << "not audio";
    ExportServe serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto blocked = serve.project("export_run", run());
    EXPECT_TRUE(blocked.isError) << blocked.text;
    const auto& record = blocked.body["projects"][0]["artifacts"][0];
    EXPECT_EQ(record["state"], "C");
    // No collision_policy was passed, so the message also pins the default, fail_if_exists. The
    // path in it is the existing file's, not the planned one.
    EXPECT_EQ(record["error"], "overwrite_blocked: collision_policy=fail_if_exists and artifact already exists at " +
                                   exports() + "/song-bounce.aiff");
    // The collision is found before the project is opened, so a blocked run leaves the application
    // alone as well as the file.
    EXPECT_EQ(blocked.body["projects"][0]["opened"], false);
    EXPECT_EQ(corvane::test::slurp(home.path() / "Exports" / "song-bounce.aiff"), "not audio");
    auto state = serve.finish();
    EXPECT_EQ(state["project"]["path"], song());
}

TEST_F(ExportServed, AnExistingGoodFileIsReverifiedAndSkipped) {
    {
        // The first session lives in its own scope and finishes before the second starts, so the
        // two never share the home directory while both are running.
        ExportServe first(home.path());
        ASSERT_TRUE(first.initialized());
        ASSERT_EQ(first.project("export_run", run()).body["status"], "complete");
        first.finish();
    }
    fs::rename(home.path() / "Exports" / "Song-bounce.wav", home.path() / "Exports" / "song-bounce.wav");
    ExportServe serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto skipped = serve.project("export_run", run({{"collision_policy", "skip_existing"}}));
    // With skip_existing a good file already there is a success, whereas the default policy turns
    // the same situation into an error.
    EXPECT_FALSE(skipped.isError) << skipped.text;
    EXPECT_EQ(skipped.body["artifacts_skipped"], 1);
    const auto& record = skipped.body["projects"][0]["artifacts"][0];
    EXPECT_EQ(record["state"], "A");
    EXPECT_EQ(record["reason"], "skipped_already_verified");
    EXPECT_EQ(record["bounce_fired"], false);
    // The evidence source tells the two routes to state A apart: audio_analyzer after a fresh
    // bounce, skip_reverify when an existing file was read again.
    EXPECT_EQ(record["evidence"]["source"], "skip_reverify");
    EXPECT_EQ(skipped.body["projects"][0]["opened"], false);
    serve.finish();
}

TEST_F(ExportServed, AnotherProjectInFrontAfterTheOpenIsRefusedAndTheStateReset) {
    // The second package is written before the session starts, because the scene names its path as
    // the project that comes to the front after the open.
    const std::string other = corvane::test::writeExportServePackage(home.path() / "Other.logicx", -1).string();
    ExportServe serve(home.path(), {{"openFault", "perturb"}, {"perturbProjectPath", other}});
    ASSERT_TRUE(serve.initialized());
    auto reference = serve.projectReference();
    ASSERT_TRUE(reference);
    auto mismatch = serve.project("export_run", run());
    EXPECT_TRUE(mismatch.isError) << mismatch.text;
    const auto& project = mismatch.body["projects"][0];
    // The two flags are separate facts: the open itself went through, but the project then seen in
    // front was not the requested one. The second check is what stops the bounce, so no file may
    // exist below.
    EXPECT_EQ(project["opened"], true);
    EXPECT_EQ(project["identity_verified"], false);
    EXPECT_EQ(project["observed_project_path"], other);
    EXPECT_EQ(project["artifacts"][0]["error"], "project_identity_mismatch: observed=" + other);
    EXPECT_FALSE(fs::exists(home.path() / "Exports" / "Song-bounce.wav"));
    // The reference is retired although the run failed, since the open had already changed which
    // project is current.
    auto stale = serve.project("inspect_session", {{"project_ref", *reference}});
    EXPECT_EQ(stale.body["hint"], "project_ref is stale or does not identify the current project") << stale.text;
    // The final state confirms that the other project really was in front, so the mismatch was
    // observed and not merely reported.
    EXPECT_EQ(serve.finish()["project"]["path"], other);
}

TEST_F(ExportServed, AnOpenTheApplicationRefusesAndABlockingDialogWriteNothing) {
    {
        ExportServe serve(home.path(), {{"openFault", "refuse"}});
        ASSERT_TRUE(serve.initialized());
        auto refused = serve.project("export_run", run());
        EXPECT_TRUE(refused.isError) << refused.text;
        const auto& project = refused.body["projects"][0];
        EXPECT_EQ(project["opened"], false);
        // Reading with an empty default lets a missing error fail the prefix check below instead
        // of throwing. Only the prefix is compared, which leaves the rest of the message free to
        // vary.
        const std::string error = project["artifacts"][0].value("error", std::string());
        EXPECT_TRUE(error.starts_with("open_failed: ")) << error;
        serve.finish();
    }
    // The dialog case gets a directory of its own, so its emptiness check owes nothing to the
    // session above. The fixture's run() points at the other home, which is why the parameters are
    // spelled out again.
    corvane::testing::TempDirectory dir;
    const json dialog = {{"title", "Save changes?"}, {"blocking", true}, {"buttons", {"Save", "Don't Save", "Cancel"}},
                         {"default", "Save"}};
    // json::array always wraps the dialog in a list of one; bare braces around a single JSON value
    // may copy it instead, depending on the compiler.
    ExportServe serve(dir.path(), json::object(), json::array({dialog}));
    ASSERT_TRUE(serve.initialized());
    json params{{"project", fs::canonical(dir.path()).string() + "/Song.logicx"},
                {"output_root", fs::canonical(dir.path()).string() + "/Exports"},
                {"confirmed", true}};
    auto blocked = serve.project("export_run", params);
    EXPECT_TRUE(blocked.isError) << blocked.text;
    EXPECT_NE(blocked.text.find("blocking"), std::string::npos) << blocked.text;
    EXPECT_TRUE(fs::is_empty(dir.path() / "Exports"));
    EXPECT_NE(serve.log().find("[AUDIT] project.export_run rejected \u2014 blocking dialog"), std::string::npos);
    serve.finish();
}

TEST_F(ExportServed, StemsAfterAFreshCompleteRegionReadArePlannedRefusedOnResumeAndRunThroughThePanel) {
    ExportServe serve(home.path());
    ASSERT_TRUE(serve.initialized());
    ASSERT_TRUE(serve.projectReference());
    // Shared by the plan, the resume and the run. It starts without confirmed, which planning does
    // not need, and the key is added before the two commands that act.
    json stems{{"project", song()}, {"output_root", exports()}, {"artifacts", {"stem"}}};
    ExportServe::Answer plan;
    // The region listing caches a complete inventory; the poller keeps the project and tracks fresh.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // The regions are read again on every attempt, so the plan always follows a recent
        // listing. Fifty attempts with 100 ms between them allow about five seconds before the
        // last refusal is reported.
        auto regions = serve.project("get_regions");
        ASSERT_FALSE(regions.isError) << regions.text;
        plan = serve.project("export_plan", stems);
        if (!plan.isError) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(plan.isError) << plan.text;
    // This refers into plan.body and is used again after the run, so plan must not be assigned to
    // in between.
    const auto& stem = plan.body["projects"][0]["expected_artifacts"][0];
    EXPECT_EQ(stem["kind"], "stem");
    EXPECT_EQ(stem["filenames_late_bound"], true);
    EXPECT_EQ(stem["subjects"], json::array({{{"index", 0}, {"name", "Bass"}}})) << plan.text;

    stems["confirmed"] = true;
    // A resume is refused before anything is touched: stem file names are Logic's to choose.
    auto resume = serve.project("export_resume", stems);
    EXPECT_TRUE(resume.isError);
    EXPECT_EQ(resume.body["mode"], "resume") << resume.text;
    EXPECT_EQ(resume.body["projects"][0]["opened"], false);
    EXPECT_EQ(resume.body["projects"][0]["artifacts"][0]["error"],
              "export_resume_unsupported_for_stem: Logic assigns stem filenames only after export, so existing "
              "artifact identity cannot be established before the run. Re-run into a clean destination.")
        << resume.text;

    // The run opens the package again, which holds no tracks of its own here, and drives the export
    // panel: the export runs and its progress comes and goes, but no file appears, so the record is
    // uncertain, never verified.
    auto run = serve.project("export_run", stems);
    EXPECT_EQ(run.body["status"], "uncertain") << run.text;
    EXPECT_TRUE(run.isError) << "no file was seen";
    const auto& records = run.body["projects"][0]["artifacts"];
    EXPECT_EQ(records.size(), stem["subjects"].size());
    for (const auto& record : records) {
        EXPECT_EQ(record["state"], "B");
        EXPECT_EQ(record.value("reason", std::string()),
                  "stem_audio_files_not_observed_after_progress_completion: observed=0 expected=1")
            << record.dump();
        // The export was started, so a missing file is uncertain, state B, rather than a clean
        // failure. That is why the next action asks for a review and a clean destination before
        // another run.
        EXPECT_EQ(record["bounce_fired"], true);
    }
    EXPECT_EQ(run.body["next_safe_action"], "review_then_rerun_stem_export_into_clean_destination");
    // The project was opened and proven before the stem step ran.
    EXPECT_EQ(run.body["projects"][0]["opened"], true);
    EXPECT_EQ(run.body["projects"][0]["identity_verified"], true);
    EXPECT_TRUE(fs::is_empty(home.path() / "Exports"));
    serve.finish();
}

}  // namespace
