/*
 * Drives the scene's desktop settings from JSON text to visible behaviour: which applications the
 * workspace locates, lists, describes and launches, whether event posting is allowed, and whether
 * the name script times out. The fixture tests load a scene, start a host from it and question the
 * host's services. The plain tests work without the fixture: one dumps and reloads a model and
 * goes through the refusals, the other builds its own host with a recorded sleep to follow a
 * delayed press.
 */
#include "SimFixture.hpp"

#include "Platform/PlatformHost.hpp"

#include <nlohmann/json.hpp>

using namespace simtest;

namespace {

// Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value. A
// scene that fails to load is reported and replaced by the demo scene, so the caller still has a
// model to start.
Model sceneOf(const std::string& text) {
    auto model = loadScene(text);
    EXPECT_TRUE(model.has_value()) << (model ? "" : model.error().message);
    return model.value_or(demoScene());
}

// The object is left open on purpose: each user appends its own installed and running members and
// the closing brace.
const std::string kCreatorStudio = R"({"bundleIdentifier": "com.apple.mobilelogic", "name": "Logic Pro Creator Studio",
                                       "version": "2.1", "build": "77")";

} // namespace

// The scene's other applications: the workspace locates the installed ones, lists the running ones,
// and describes their bundles; Logic Pro's own bundle is described whether or not it runs.
TEST_F(SimHostTest, TheDesktopMemberPlacesOtherApplications) {
    start(sceneOf(R"({"application": {"running": false},
                      "desktop": {"applications": [)" + kCreatorStudio + R"(, "installed": true, "running": false},
                                                   {"bundleIdentifier": "com.example.portable", "name": "Portable",
                                                    "installed": false, "running": true}]}})"));
    auto& ws = *host->workspace();
    // The scene gives no path, so it is built from the name: "Logic Pro Creator Studio" becomes
    // /Applications/Logic Pro Creator Studio.app. Being located depends on the installed flag,
    // being listed on the running flag.
    EXPECT_EQ(ws.applicationLocation("com.apple.mobilelogic"), "/Applications/Logic Pro Creator Studio.app");
    EXPECT_TRUE(ws.runningApplications("com.apple.mobilelogic").empty());
    auto studio = ws.bundleDescription("/Applications/Logic Pro Creator Studio.app");
    ASSERT_TRUE(studio);
    // The scene has a single name, which fills both name fields of the description, and its
    // version and build become the two halves of the bundle version.
    EXPECT_EQ(*studio, (BundleDescription{"com.apple.mobilelogic", "Logic Pro Creator Studio", "Logic Pro Creator Studio",
                                          BundleVersion{"2.1", "77"}}));
    EXPECT_EQ(ws.bundleVersion("/Applications/Logic Pro Creator Studio.app"), (BundleVersion{"2.1", "77"}));

    // Running but not installed: listed, never located.
    auto portable = ws.runningApplications("com.example.portable");
    ASSERT_EQ(portable.size(), 1u);
    EXPECT_EQ(portable[0].bundlePath, "/Applications/Portable.app");
    // Every lookup and activation by pid relies on the applications having different ones.
    EXPECT_NE(portable[0].pid, logic().pid());
    EXPECT_FALSE(ws.applicationLocation("com.example.portable"));

    // Logic Pro is installed and not running: located and described all the same.
    EXPECT_TRUE(ws.runningApplications("com.apple.logic10").empty());
    EXPECT_EQ(ws.applicationLocation("com.apple.logic10"), "/Applications/Logic Pro.app");
    auto logicBundle = ws.bundleDescription("/Applications/Logic Pro.app");
    ASSERT_TRUE(logicBundle);
    EXPECT_EQ(logicBundle->bundleIdentifier, "com.apple.logic10");
    EXPECT_EQ(logicBundle->executableName, "Logic Pro");
    EXPECT_EQ(logicBundle->version, (BundleVersion{"12.0.1", "6000"}));
}

TEST_F(SimHostTest, LogicProNotInstalledIsNeitherLocatedNorLaunched) {
    start(sceneOf(R"({"application": {"running": false, "installed": false}})"));
    auto& ws = *host->workspace();
    EXPECT_FALSE(ws.applicationLocation("com.apple.logic10"));
    EXPECT_FALSE(ws.bundleDescription("/Applications/Logic Pro.app"));
    EXPECT_FALSE(ws.bundleVersion("/Applications/Logic Pro.app"));
    // Both ways of starting the application are tried, by identifier and by opening a document,
    // and after each the running flag must still be false.
    EXPECT_FALSE(ws.launchApplication("com.apple.logic10"));
    EXPECT_FALSE(logic().running());
    EXPECT_FALSE(ws.openDocument("com.apple.logic10", "/home/user/Music/Demo.logicx"));
    EXPECT_FALSE(logic().running());
}

TEST_F(SimHostTest, PostEventAccessAndTheNameProbeComeFromTheScene) {
    start(sceneOf(R"({"desktop": {"postEventAccess": false, "logicNameProbe": "timeout"}})"));
    EXPECT_FALSE(host->events()->preflightPostEventAccess());
    // The timeout setting applies to this name query for Logic Pro and not to the interpreter as a
    // whole, as the System Events script below shows.
    const std::vector<std::string> probe = {"-e", "tell application id \"com.apple.logic10\" to return name"};
    auto timedOut = host->scriptInterpreter()->run(probe, std::nullopt, std::chrono::milliseconds(5000));
    EXPECT_TRUE(timedOut.timedOut);
    EXPECT_TRUE(timedOut.standardOutput.empty());
    // Other scripts still answer.
    const std::vector<std::string> systemEvents = {"-e", "tell application \"System Events\" to return name"};
    EXPECT_EQ(host->scriptInterpreter()->run(systemEvents, std::nullopt, std::chrono::milliseconds(5000)).standardOutput,
              "System Events\n");
    // The setting can be changed on a running host: the same arguments that timed out above now
    // get an answer.
    host->desktop()->setLogicNameProbeTimesOut(false);
    EXPECT_EQ(host->scriptInterpreter()->run(probe, std::nullopt, std::chrono::milliseconds(5000)).standardOutput,
              "Logic Pro\n");
}

TEST(DesktopScene, DumpsWhatItLoadsAndRefusesWhatItDoesNotKnow) {
    const std::string scene = R"({"application": {"installed": false},
        "desktop": {"postEventAccess": false, "logicNameProbe": "timeout",
                    "applications": [)" + kCreatorStudio + R"(, "installed": true, "running": true}]}})";
    auto model = loadScene(scene);
    ASSERT_TRUE(model) << model.error().message;
    auto dumped = nlohmann::json::parse(dumpScene(*model));
    EXPECT_EQ(dumped["application"]["installed"], false);
    // Both sides are parsed JSON, so member order and spacing do not matter. The path is in the
    // dump although the scene left it out, which means the loader stores the derived value in the
    // model.
    EXPECT_EQ(dumped["desktop"],
              nlohmann::json::parse(R"({"postEventAccess": false, "logicNameProbe": "timeout",
                  "applications": [{"bundleIdentifier": "com.apple.mobilelogic", "name": "Logic Pro Creator Studio",
                                    "path": "/Applications/Logic Pro Creator Studio.app", "installed": true,
                                    "running": true, "version": "2.1", "build": "77"}]})"));
    auto again = loadScene(dumpScene(*model));
    ASSERT_TRUE(again) << again.error().message;
    // Comparing whole desktop values catches a member that is lost on the way, even one the JSON
    // comparison above does not list.
    EXPECT_EQ(again->desktop, model->desktop);
    EXPECT_FALSE(nlohmann::json::parse(dumpScene(demoScene())).contains("desktop"));

    struct Case {
        std::string member;
        std::string error;
    };
    // Each error begins with the path of the member, with an index for array entries. A missing
    // bundleIdentifier or name gets the same message as an empty one, as the two entries without
    // them show.
    const Case refused[] = {
        {R"({"colour": 1})", "desktop.colour: unknown member \"colour\""},
        {R"({"postEventAccess": "yes"})", "desktop.postEventAccess: must be true or false"},
        {R"({"logicNameProbe": "slow"})", "desktop.logicNameProbe: must be one of answer, timeout"},
        {R"({"applications": {}})", "desktop.applications: must be an array"},
        {R"({"applications": [{"name": "X"}]})", "desktop.applications[0].bundleIdentifier: must not be empty"},
        {R"({"applications": [{"bundleIdentifier": "a.b"}]})", "desktop.applications[0].name: must not be empty"},
        {R"({"applications": [{"bundleIdentifier": "a.b", "name": "X", "path": "X.app"}]})",
         "desktop.applications[0].path: must be an absolute path"},
        {R"({"applications": [{"bundleIdentifier": "a.b", "name": "X", "running": 1}]})",
         "desktop.applications[0].running: must be true or false"},
    };
    for (const auto& c : refused) {
        auto bad = loadScene(R"({"desktop": )" + c.member + "}");
        ASSERT_FALSE(bad) << c.member;
        // A substring match is enough here, since the full message may have text in front of the
        // member path.
        EXPECT_NE(bad.error().message.find(c.error), std::string::npos) << bad.error().message;
    }
}

// A delayed press answers, and acts, only after its seconds; other presses and reads do not wait.
TEST(DelayedPress, OnePressWaitsTheRestDoNot) {
    // Declared before the host, so it is destroyed after it: the sleep callback holds a reference
    // to this vector and must not outlive it.
    std::vector<double> slept;
    SimulatedLogicOptions options;
    // Records the requested seconds instead of waiting, so the test takes no real time and can
    // check the exact delay.
    options.sleep = [&slept](double seconds) { slept.push_back(seconds); };
    SimulatedHost host(demoScene(), options);
    auto& logic = *host.logic();
    logic.delayPress("controlbar/play", 4.0);
    // Looks the element up again on every press, so no handle is kept across the state changes
    // between presses.
    auto press = [&](const std::string& key) {
        auto element = logic.element(key);
        EXPECT_TRUE(element) << key;
        return host.tree()->performAction(*element, "AXPress");
    };
    EXPECT_EQ(press("controlbar/play"), AXError::success);
    EXPECT_EQ(slept, (std::vector<double>{4.0}));
    EXPECT_TRUE(logic.snapshot().transport.playing);
    EXPECT_EQ(press("controlbar/stop"), AXError::success);
    // The count still being one proves that Stop did not sleep, since a second wait would have
    // added an entry.
    EXPECT_EQ(slept.size(), 1u);
    EXPECT_FALSE(logic.snapshot().transport.playing);
    // A delay of zero removes the earlier one: the next press of Play succeeds and the log stays
    // at one entry.
    logic.delayPress("controlbar/play", 0);
    EXPECT_EQ(press("controlbar/play"), AXError::success);
    EXPECT_EQ(slept.size(), 1u);
}
