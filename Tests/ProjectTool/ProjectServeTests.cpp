// logic_project through the built test executable serving its full tool set against small scenes:
// what each call answers, what the log says, and what the simulated application's state shows when
// the server stops, including an application that ignores a quit and one that comes up late.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include "Corvane/Tools/Project/ProjectDispatcher.hpp"

#include <thread>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Runs the built server once or more in each test, from a scene written as JSON into a temporary
// home, and sends it project commands. Evidence comes from three places: the answer to a call, the
// application state that finish() returns, and the log kept in the home. Servers get a home and a
// runtime directory of their own, so they share no files. A test first waits until the server is
// ready, then makes its calls, and reads the final state from finish() after the last one.
json projectServeScene(const fs::path& home, const json& application = json::object(),
                       const json& dialogs = json::array()) {
    json scene = {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
                  {"tracks", {{{"name", "Bass"}, {"type", "audio"}}, {{"name", "Keys"}, {"type", "software_instrument"}}}},
                  {"dialogs", dialogs}};
    // An empty object leaves the entry out, and the scene's defaults apply: the tests below then
    // find the application running.
    if (!application.empty()) scene["application"] = application;
    return scene;
}

class ProjectServe : public corvane::test::Serve {
  public:
    // writeScene and privateRuntime are evaluated as arguments to the base, so the scene file and
    // the runtime directory exist before the base constructor runs. The member home_ is not yet
    // initialized at that point, which is why both helpers are static and take the home as a
    // parameter.
    ProjectServe(const fs::path& home, const json& scene)
        : corvane::test::Serve(home, {}, writeScene(home, scene), privateRuntime(home)), home_(home) {}
    // A call without a reply becomes an error answer with a null body, so a test does not read an
    // empty optional.
    Answer project(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_project", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    // The server's standard error so far (the log).
    std::string log() const { return corvane::test::slurp(home_ / "stderr.log"); }

  private:
    static fs::path writeScene(const fs::path& home, const json& scene) {
        const fs::path path = home / "scene.json";
        // The stream is a temporary that closes at the end of this statement, so the scene is
        // fully on disk before its path is handed on.
        std::ofstream(path) << scene.dump();
        return path;
    }
    // A runtime directory of the test's own (its MIDI ports), and the audit lines admitted.
    static std::vector<std::string> privateRuntime(const fs::path& home) {
        auto run = home / "run";
        fs::create_directories(run);
        // The XDG convention wants a runtime directory that only its owner can use. The replace
        // option sets exactly these rights, whatever the umask left on the new directory.
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        return {"XDG_RUNTIME_DIR=" + run.string(), "LOG_LEVEL=info"};
    }
    fs::path home_;
};

// A Logic Pro project package as the open rules accept it.
fs::path makeProjectPackage(const fs::path& at) {
    fs::create_directories(at / "Resources");
    fs::create_directories(at / "Alternatives" / "000");
    std::ofstream(at / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(at / "Alternatives" / "000" / "ProjectData") << "data";
    return at;
}

struct ProjectServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(ProjectServed, ToolsListCarriesTheDescriptionAndIsRunningFollowsTheApplication) {
    for (bool up : {true, false}) {
        // Each round gets a new directory, so the second server does not meet the scene, log or
        // runtime files of the first.
        corvane::testing::TempDirectory dir;
        ProjectServe serve(dir.path(), projectServeScene(dir.path(), {{"running", up}}));
        ASSERT_TRUE(serve.initialized());
        auto list = serve.request("tools/list", json::object());
        ASSERT_TRUE(list && list->contains("result"));
        std::optional<std::string> description;
        for (const auto& tool : (*list)["result"]["tools"])
            if (tool["name"] == "logic_project") description = tool["description"];
        ASSERT_TRUE(description);
        EXPECT_EQ(*description, corvane::ProjectDispatcher::toolDefinition().description);

        // Sent as a raw tools/call so that the protocol reply itself can be compared: the plain
        // text is repeated in structuredContent as a message, and it is the string true or false
        // there, not a boolean.
        auto reply = serve.request("tools/call", {{"name", "logic_project"},
                                                  {"arguments", {{"command", "is_running"}, {"params", json::object()}}}});
        ASSERT_TRUE(reply && reply->contains("result"));
        const auto& result = (*reply)["result"];
        EXPECT_EQ(result["content"][0]["text"], up ? "true" : "false");
        EXPECT_EQ(result["structuredContent"], json({{"message", up ? "true" : "false"}}));
        // A reply that leaves isError out counts as a success here, through the default of false.
        EXPECT_FALSE(result.value("isError", false));
        EXPECT_EQ(serve.finish()["application"]["running"], up);
    }
}

// The scene's project saved on disk, so the server learns its path from the package.
void saveSceneProject(const fs::path& home) {
    // The directory has to match the path that projectServeScene gives the project, and the track
    // count of 2 agrees with that scene's Bass and Keys. Change them together.
    auto package = home / "Song.logicx";
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>NumberOfTracks</key><integer>2</integer>\n</dict>\n</plist>\n";
}

TEST_F(ProjectServed, OpenIsGuardedAndAnOpenedProjectRetiresEarlierReferences) {
    saveSceneProject(home.path());
    ProjectServe serve(home.path(), projectServeScene(home.path()));
    ASSERT_TRUE(serve.initialized());
    auto reference = serve.projectReference();
    ASSERT_TRUE(reference);
    const auto other = makeProjectPackage(home.path() / "Other.logicx");

    // A missing confirmation is not an error: the call answers what it needs and opens nothing,
    // and the inspection further down still finds the first project.
    auto ask = serve.project("open", {{"path", other.string()}});
    EXPECT_FALSE(ask.isError) << ask.text;
    EXPECT_EQ(ask.body["status"], "confirmation_required");
    EXPECT_EQ(ask.body["level"], "L2");

    // The text true is not taken for the boolean. Unlike a missing confirmation, a malformed one
    // is an error.
    auto malformed = serve.project("open", {{"path", other.string()}, {"confirmed", "true"}});
    EXPECT_TRUE(malformed.isError);
    EXPECT_EQ(malformed.body["error"], "invalid_params");

    // Saving passes the channel's text through and keeps the project's references.
    auto saved = serve.project("save");
    EXPECT_FALSE(saved.isError) << saved.text;
    // inspect_session takes a project_ref: the reference still resolves, and the report names it again.
    auto current = serve.project("inspect_session", {{"project_ref", *reference}});
    EXPECT_FALSE(current.isError) << current.text;
    EXPECT_EQ(current.body["schema"], "corvane_session_population.v1") << current.text;
    EXPECT_EQ(current.body["project"]["project_ref"], *reference) << current.text;

    auto opened = serve.project("open", {{"path", other.string()}, {"confirmed", true}});
    EXPECT_FALSE(opened.isError) << opened.text;
    EXPECT_EQ(opened.body["operation"], "project.open") << opened.text;
    EXPECT_EQ(opened.body["raw"], "Opened: " + other.string()) << opened.text;
    // The same reference resolved before the open. It was issued for Song.logicx, so once
    // Other.logicx is current it is refused, not applied to the new project.
    auto stale = serve.project("inspect_session", {{"project_ref", *reference}});
    EXPECT_TRUE(stale.isError) << stale.text;
    EXPECT_EQ(stale.body["hint"], "project_ref is stale or does not identify the current project");

    auto state = serve.finish();
    EXPECT_EQ(state["project"]["path"], other.string());
    EXPECT_TRUE(fs::exists(home.path() / "Song.logicx" / "simulated-project.json")); // the save wrote the package
    // Read after finish(), so lines written up to the server's end are included. The three
    // attempts to open leave three different audit lines: asked for confirmation, rejected,
    // executed.
    const std::string log = serve.log();
    EXPECT_NE(log.find("[AUDIT] project.open confirmation_required"), std::string::npos) << log;
    EXPECT_NE(log.find("[AUDIT] project.open rejected \u2014 invalid confirmed"), std::string::npos) << log;
    EXPECT_NE(log.find("[AUDIT] project.open executed"), std::string::npos) << log;
    EXPECT_EQ(log.find("[AUDIT] project.is_running"), std::string::npos) << log;
}

TEST_F(ProjectServed, LaunchAndQuitAnswerTheirPreconditionsWithoutAStatement) {
    {
        // The enclosing braces destroy this server before the next one starts from another home
        // and scene.
        ProjectServe serve(home.path(), projectServeScene(home.path()));
        ASSERT_TRUE(serve.initialized());
        // Asking for a state that already holds is a success with plain text, not an error. The
        // quit of a stopped application below is treated the same way.
        auto already = serve.project("launch");
        EXPECT_FALSE(already.isError);
        EXPECT_EQ(already.text, "Logic Pro is already running");
        EXPECT_TRUE(serve.finish()["application"]["running"].get<bool>());
    }
    corvane::testing::TempDirectory dir;
    ProjectServe serve(dir.path(), projectServeScene(dir.path(), {{"running", false}}));
    ASSERT_TRUE(serve.initialized());
    auto notRunning = serve.project("quit", {{"confirmed", true}});
    EXPECT_FALSE(notRunning.isError);
    EXPECT_EQ(notRunning.text, "Logic Pro is not running");
    EXPECT_FALSE(serve.finish()["application"]["running"].get<bool>());
}

TEST_F(ProjectServed, QuitAndLaunchAreWatchedUntilTheApplicationFollows) {
    // The result depends on the running state that follows, not just on the command. An ignored
    // quit completes but leaves the application up, so it is an error. The slow launch times out
    // on activation, yet the application is found running in the end, so it is a success whose
    // text mentions the timeout.
    struct Case {
        std::string what;
        json application;
        std::string command;
        std::string text;
        bool isError;
        // The state at shutdown is checked apart from isError, since both the ignored and the
        // failing quit have to leave the application running.
        bool runningAfter;
    } cases[] = {
        {"quit", json::object(), "quit", "Logic Pro quit", false, false},
        {"quit ignored", {{"quitFault", "ignore"}}, "quit",
         "Lifecycle command completed but Logic Pro did not reach expected running state", true, true},
        {"quit failing", {{"quitFault", "fail"}}, "quit", "Failed to quit Logic Pro: execution error", true, true},
        {"launch", {{"running", false}}, "launch", "Logic Pro launched", false, true},
        {"slow activation, up later", {{"running", false}, {"activateFault", "slow"}, {"lifecycleDelay", 40}}, "launch",
         "Logic Pro is running after launch; AppleScript activation timed out after 5s", false, true},
    };
    for (const auto& c : cases) {
        corvane::testing::TempDirectory dir;
        ProjectServe serve(dir.path(), projectServeScene(dir.path(), c.application));
        ASSERT_TRUE(serve.initialized()) << c.what;
        // Quit is sent with its confirmation, whereas launch goes through without one.
        auto answer = serve.project(c.command, c.command == "quit" ? json{{"confirmed", true}} : json::object());
        EXPECT_EQ(answer.text, c.text) << c.what;
        EXPECT_EQ(answer.isError, c.isError) << c.what;
        EXPECT_EQ(serve.finish()["application"]["running"], c.runningAfter) << c.what;
        // The ignored and the failing quit are logged as executed too: the line says that the
        // command was run, not that it worked.
        EXPECT_NE(serve.log().find("[AUDIT] project." + c.command + " executed"), std::string::npos) << c.what;
    }
}

TEST_F(ProjectServed, ABlockingDialogRefusesSaveBeforeAnythingIsRouted) {
    const json dialog = {{"title", "Save changes?"}, {"blocking", true}, {"buttons", {"Save", "Don't Save", "Cancel"}},
                         {"default", "Save"}};
    // json::array makes the list of one explicit, because bare braces around a single json value
    // may copy that value and not wrap it.
    ProjectServe serve(home.path(), projectServeScene(home.path(), json::object(), json::array({dialog})));
    ASSERT_TRUE(serve.initialized());
    auto refused = serve.project("save");
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(refused.body["error"], "unsupported_state") << refused.text;
    EXPECT_EQ(refused.body["operation"], "project.save");
    EXPECT_EQ(refused.body["failure_stage"], "preflight_blocking_dialog");
    EXPECT_EQ(refused.body["blocking_dialog_present"], true);
    EXPECT_EQ(refused.body["dialog_presence_reason_source"], "re_read_at_refusal");
    // Nothing was written, which is what makes the next field's promise hold: the same save can be
    // sent again once the dialog is gone.
    EXPECT_EQ(refused.body["write_attempted"], false);
    EXPECT_EQ(refused.body["safe_to_retry"], true);
    auto state = serve.finish();
    // This test puts no package on disk beforehand, and a save would create one, so its absence
    // shows that the save did not get through.
    EXPECT_FALSE(fs::exists(home.path() / "Song.logicx")) << "the save reached the application";
    // The dialog is still there, so the refusal did not press one of its buttons.
    EXPECT_EQ(state["dialogs"].size(), 1u);
    EXPECT_NE(serve.log().find("[AUDIT] project.save rejected \u2014 blocking dialog"), std::string::npos) << serve.log();
}

TEST_F(ProjectServed, RegionsArePassedThroughAndInspectionRefusalsNameTheirText) {
    json scene = projectServeScene(home.path());
    scene["regions"] = {{"items", {{{"track", "Keys"}, {"name", "Chords"}, {"kind", "midi"}, {"start", 1}, {"end", 3}}}}};
    ProjectServe serve(home.path(), scene);
    ASSERT_TRUE(serve.initialized());
    auto regions = serve.project("get_regions");
    EXPECT_FALSE(regions.isError) << regions.text;
    ASSERT_TRUE(regions.body.is_object()) << regions.text;
    ASSERT_EQ(regions.body["regions"].size(), 1u) << regions.text;
    EXPECT_EQ(regions.body["regions"][0]["name"], "Chords");

    // An id that is well formed but unknown is stale_snapshot, while the empty id in the first row
    // below is invalid_params.
    auto unknown = serve.project("inspect_session", {{"snapshot_id", "no-such-snapshot"}});
    EXPECT_TRUE(unknown.isError);
    EXPECT_EQ(unknown.body["error"], "stale_snapshot");
    // Each row breaks one argument: an empty id, a scope in the wrong letter case, a list with a
    // number among its strings, and text where a boolean is due. The hints are compared word for
    // word, so a change of wording or of the permitted values has to be made here too.
    struct Case {
        json params;
        std::string hint;
    } cases[] = {
        {{{"snapshot_id", ""}}, "snapshot_id must be a nonempty string and cannot be combined with scope, domains, "
                                "project_ref or allow_ui_navigation; lookup returns the original report"},
        {{{"scope", "Selection"}}, "'scope' must be one of whole_project|selection; got 'Selection'"},
        {{{"domains", {"tracks", 1}}},
         "'domains' must contain only strings: tracks|strips|associations|hierarchy|routing|color"},
        {{{"allow_ui_navigation", "true"}}, "'allow_ui_navigation' must be a literal boolean true or false"},
    };
    for (const auto& c : cases) {
        auto answer = serve.project("inspect_session", c.params);
        EXPECT_TRUE(answer.isError) << c.params;
        EXPECT_EQ(answer.body["error"], "invalid_params") << answer.text;
        EXPECT_EQ(answer.body["hint"], c.hint) << answer.text;
    }
    serve.finish();
}

} // namespace

// The demo project lives in the home of the server that serves it: a save writes its package there
// and nowhere else, and a server with another home still has a demo of its own, never saved.
TEST(DemoProjectServed, EachServerSavesTheDemoUnderItsOwnHome) {
    const fs::path machineWide = "/home/user/Music/Demo.logicx";
    // Taken before any server runs, because the machine may already have such a package. Only if
    // it was absent can its presence at the end be blamed on a save.
    const bool machineWideBefore = fs::exists(machineWide);
    corvane::testing::TempDirectory first, second;
    const fs::path firstPackage = first.path() / "Music" / "Demo.logicx";
    const fs::path secondPackage = second.path() / "Music" / "Demo.logicx";

    // No scene is passed here, so the server serves its demo project, whose path is expected under
    // the home it was given.
    corvane::test::Serve saving(first.path(), {}, std::nullopt, corvane::test::privateServeRuntime(first.path()));
    ASSERT_TRUE(saving.settled());
    auto saved = saving.call("logic_project", "save", json::object());
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->isError) << saved->text;
    auto firstState = saving.finish();
    EXPECT_EQ(firstState["project"]["path"], firstPackage.string());
    EXPECT_TRUE(fs::exists(firstPackage / "simulated-project.json")) << "the save wrote no package in its home";
    EXPECT_TRUE(fs::exists(firstPackage / "Alternatives" / "000" / "MetaData.plist"));

    corvane::test::Serve other(second.path(), {}, std::nullopt, corvane::test::privateServeRuntime(second.path()));
    ASSERT_TRUE(other.settled());
    // This server also handles a project command, but not a save: its demo has a path in the final
    // state and still no package on disk.
    auto audit = other.call("logic_project", "audit", json::object());
    ASSERT_TRUE(audit);
    auto secondState = other.finish();
    EXPECT_EQ(secondState["project"]["path"], secondPackage.string());
    EXPECT_FALSE(fs::exists(secondPackage)) << "the other server's demo was saved";
    if (!machineWideBefore) {
        EXPECT_FALSE(fs::exists(machineWide)) << "a save wrote outside the server's home";
    }
}
