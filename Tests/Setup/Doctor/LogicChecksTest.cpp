/*
 * Tests the doctor's checks of the installed application, its version, the macOS version, and the
 * running state and blocking dialogs. Installation is exercised twice: over bundles written to a
 * temporary tree that a manifest points to, and over simulated desktops described by scene text
 * with the built-in records. In both, the list of found applications goes to the installation
 * check, and that result is handed on to the version check, which is skipped when installation did
 * not pass. The remaining tests drive a fake runtime whose host object they change between calls,
 * so one runtime can show several states.
 */
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Setup/LogicChecks.hpp"
#include "Setup/Doctor/DoctorFiles.hpp"
#include "Setup/Doctor/FakeDoctorRuntime.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <gtest/gtest.h>

namespace corvane::SetupDoctor {
namespace {

using testing::DoctorTree;

// Logic Pro's bundles in a private tree: the manifest (named as CORVANE_MANIFEST_PATH would name it)
// puts both editions' default paths there, and HOME is the tree's home.
struct LogicDiskFixture : ::testing::Test {
    // The tree must stay the first member: the home path and the environment override below are
    // initialised from it in declaration order, and it is destroyed after them.
    DoctorTree tree;
    std::string home = tree.path("home");
    testing::ScopedEnvironment homeVariable{"HOME", home};
    std::shared_ptr<const LogicProVariantTable> policy;

    void SetUp() override {
        std::filesystem::create_directories(home);
        auto manifest = tree.write("manifest.json", R"({"supported_logic_pro_variants": [
            {"name": "desktop", "bundle_id": "com.apple.logic10", "process_name": "Logic Pro",
             "default_install_path": ")" + tree.path("Applications/Logic Pro.app") + R"("},
            {"name": "creator_studio", "bundle_id": "com.apple.mobilelogic", "process_name": "Logic Pro Creator Studio",
             "default_install_path": ")" + tree.path("Applications/Logic Pro Creator Studio.app") + R"("}]})");
        // Loading goes through the same manifest source that the environment variable would fill,
        // so the records carry paths inside the tree and not the usual system folder.
        LogicProVariantPolicy::ManifestSources sources;
        sources.manifestPathVariable = manifest;
        policy = std::make_shared<const LogicProVariantTable>(LogicProVariantPolicy::loadRecords(sources));
        // Stops the test at once if the manifest was not the source of the records, since every
        // later path comparison relies on the tree's paths.
        ASSERT_EQ(policy->recordNamed("desktop")->defaultInstallPath, tree.path("Applications/Logic Pro.app"));
    }

    // Searches again on each call, so a test may change the bundles and call it again to see the
    // new state.
    std::vector<LogicAppInfo> find() const {
        return findLogicApps(LogicAppSources::fromPlatform(HostPlatform::inert(), policy, home));
    }
};

// One arrangement of bundles with the results of both checks. The last field is the id of the
// check that blocked version support, or empty when the version was judged on its own merits.
struct LogicCase {
    std::string name;
    std::function<void(const DoctorTree&)> install;
    CheckStatus installation;
    Evidence installationEvidence;
    CheckStatus versionSupport;
    std::optional<std::string> versionBlockedBy;
};

TEST_F(LogicDiskFixture, InstallationAndVersionSupportFollowTheBundlesOnDisk) {
    const std::string desktopPath = tree.path("Applications/Logic Pro.app");
    const std::string studioPath = tree.path("Applications/Logic Pro Creator Studio.app");
    auto desktop = [](std::string version) {
        // The version is copied into the inner lambda because that lambda is stored in the table
        // and runs after the outer call has returned.
        return [version](const DoctorTree& t) { t.bundle("Applications/Logic Pro.app", "com.apple.logic10", version); };
    };
    auto passEvidence = [&](std::string version) {
        return Evidence{{"version", version}, {"bundle_id", "com.apple.logic10"}, {"path", desktopPath}, {"variant", "desktop"}};
    };
    // With a floor of 12.0.1 and a latest validated version of 12.3, 11.2.2 and 12.0.0 fail, 12.1
    // and 12.4 only warn, and 12.3 passes. 12.3.0 passes as well, so a missing trailing part
    // counts as zero. A bundle with a known id but no version is skipped as unreadable, while one
    // with no id at the default path still passes, with an empty id and no variant in its
    // evidence. A path under the home folder is shown with a tilde.
    const std::vector<LogicCase> cases{
        {"none", [](const DoctorTree&) {}, CheckStatus::fail, {{"path", "not_found"}}, CheckStatus::skipped,
         "logic.installation"},
        {"desktop 12.3", desktop("12.3"), CheckStatus::pass, passEvidence("12.3"), CheckStatus::pass, std::nullopt},
        {"desktop and a copy in ~/Applications",
         [](const DoctorTree& t) {
             t.bundle("Applications/Logic Pro.app", "com.apple.logic10", "12.3");
             // The older copy in the home folder does not replace the one at the default path:
             // 12.3 stays the reported version and the copy appears only as extra evidence.
             t.bundle("home/Applications/Logic Pro.app", "com.apple.logic10", "12.2");
         },
         CheckStatus::pass,
         [&] {
             auto e = passEvidence("12.3");
             // The extra copy is listed by bundle id even though it is the same variant as the
             // main one.
             e["second_copy"] = "present";
             e["additional_variants"] = "com.apple.logic10";
             return e;
         }(),
         CheckStatus::pass, std::nullopt},
        {"only in ~/Applications",
         [](const DoctorTree& t) { t.bundle("home/Applications/Logic Pro.app", "com.apple.logic10", "12.3"); },
         CheckStatus::pass,
         {{"version", "12.3"}, {"bundle_id", "com.apple.logic10"}, {"path", "~/Applications/Logic Pro.app"},
          {"variant", "desktop"}},
         CheckStatus::pass, std::nullopt},
        {"Creator Studio only",
         [](const DoctorTree& t) { t.bundle("Applications/Logic Pro Creator Studio.app", "com.apple.mobilelogic", "2.0"); },
         CheckStatus::fail, {{"reason", "unshipped_variant_only"}, {"path", studioPath}}, CheckStatus::skipped,
         "logic.installation"},
        {"11.2.2", desktop("11.2.2"), CheckStatus::pass, passEvidence("11.2.2"), CheckStatus::fail, std::nullopt},
        {"12.1", desktop("12.1"), CheckStatus::pass, passEvidence("12.1"), CheckStatus::warn, std::nullopt},
        {"12.0.0", desktop("12.0.0"), CheckStatus::pass, passEvidence("12.0.0"), CheckStatus::fail, std::nullopt},
        {"12.3.0", desktop("12.3.0"), CheckStatus::pass, passEvidence("12.3.0"), CheckStatus::pass, std::nullopt},
        {"12.4", desktop("12.4"), CheckStatus::pass, passEvidence("12.4"), CheckStatus::warn, std::nullopt},
        {"unreadable plist",
         [](const DoctorTree& t) { t.write("Applications/Logic Pro.app/Contents/Info.plist", "bplist00\x01\x02garbage"); },
         CheckStatus::fail, {{"path", "not_found"}}, CheckStatus::skipped, "logic.installation"},
        {"plist that is not a dictionary",
         [](const DoctorTree& t) {
             // This plist is well formed, but its root is an array, so there are no keys to read.
             // The bundle then counts as not found, just like one with a garbled plist.
             t.write("Applications/Logic Pro.app/Contents/Info.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
         },
         CheckStatus::fail, {{"path", "not_found"}}, CheckStatus::skipped, "logic.installation"},
        {"known bundle id without a version",
         [](const DoctorTree& t) { t.bundle("Applications/Logic Pro.app", "com.apple.logic10", std::nullopt); },
         CheckStatus::skipped, {{"reason", "bundle_unreadable"}, {"path", desktopPath}}, CheckStatus::skipped,
         "logic.installation"},
        {"no bundle id at the default path",
         [](const DoctorTree& t) { t.bundle("Applications/Logic Pro.app", std::nullopt, "12.3"); }, CheckStatus::pass,
         {{"version", "12.3"}, {"bundle_id", ""}, {"path", desktopPath}}, CheckStatus::pass, std::nullopt},
        {"a file where the bundle should be",
         [](const DoctorTree& t) { t.write("Applications/Logic Pro.app", "not a bundle"); }, CheckStatus::fail,
         {{"path", "not_found"}}, CheckStatus::skipped, "logic.installation"},
    };
    for (const auto& c : cases) {
        // Both folders are cleared so that a bundle from the previous row cannot affect this one.
        // Removing a folder that does not exist is not an error, so the first pass works too. The
        // manifest lies outside them and is kept.
        std::filesystem::remove_all(tree.path("Applications"));
        std::filesystem::remove_all(tree.path("home/Applications"));
        c.install(tree);
        auto apps = find();
        auto installation = checkLogicInstallation(apps, *policy);
        EXPECT_EQ(installation.status, c.installation) << c.name;
        EXPECT_EQ(installation.evidence, c.installationEvidence) << c.name;
        // The real installation result is passed on instead of a prepared one, so a row also
        // proves that the two checks agree. In the row with no bundles, installation fails, and
        // version support is therefore skipped and names logic.installation as its blocker.
        auto support = checkLogicVersionSupport(apps, {installation}, *policy);
        EXPECT_EQ(support.status, c.versionSupport) << c.name << ": " << support.summary;
        EXPECT_EQ(support.blockedBy, c.versionBlockedBy) << c.name;
    }
}

TEST_F(LogicDiskFixture, VersionSupportTextsNameTheFloorAndTheLatestValidatedVersion) {
    tree.bundle("Applications/Logic Pro.app", "com.apple.logic10", "11.2.2");
    auto apps = find();
    auto installed = checkLogicInstallation(apps, *policy);
    EXPECT_EQ(installed.summary, "Logic Pro 11.2.2 is installed.");
    auto floor = checkLogicVersionSupport(apps, {installed}, *policy);
    EXPECT_EQ(floor.summary, "Logic Pro 11.2.2 is below the supported floor 12.0.1.");
    EXPECT_EQ(floor.evidence, (Evidence{{"detected_version", "11.2.2"}, {"minimum_supported", "12.0.1"},
                                        {"latest_validated", "12.3"}}));
    EXPECT_EQ(floor.remediation, (SetupRemediation{SetupRemediationType::docs, "docs/SETUP.md#doctor-logicversion-support"}));
    // Overwrites the bundle at the same path. The earlier installation result is reused because it
    // passed; the version in the new text comes from the fresh search, so it reads 12.1 and not
    // 11.2.2.
    tree.bundle("Applications/Logic Pro.app", "com.apple.logic10", "12.1");
    EXPECT_EQ(checkLogicVersionSupport(find(), {installed}, *policy).summary,
              "Logic Pro 12.1 is outside the latest validated version 12.3.");
    // An empty list of earlier results blocks the check just as a failed installation does, and a
    // blocked check carries no evidence.
    auto blocked = checkLogicVersionSupport({}, {}, *policy);
    EXPECT_EQ(blocked.summary, "Logic Pro version support cannot be checked until Logic Pro installation is readable.");
    EXPECT_TRUE(blocked.evidence.empty());
}

std::shared_ptr<const LogicProVariantTable> builtInPolicy() {
    // Uses the records built into the program, with no manifest involved, so the default paths are
    // the real system ones that the simulated desktops use.
    return std::make_shared<const LogicProVariantTable>(LogicProVariantPolicy::embeddedRecords());
}

std::vector<LogicAppInfo> appsOnDesktop(const std::string& sceneText, const std::string& home) {
    auto model = simlogic::loadScene(sceneText);
    // A fatal assertion cannot be used in a function that returns a value, so a bad scene is
    // recorded as a failure here and the demo scene stands in below. The error is read only when
    // loading failed, because a successful result holds none.
    EXPECT_TRUE(model) << (model ? "" : model.error().message);
    auto host = simlogic::SimulatedHost::fromScene(model.value_or(simlogic::demoScene()));
    // The home folder passed in belongs to the caller's temporary tree, which keeps the
    // developer's own home out of the search.
    return findLogicApps(LogicAppSources::fromPlatform(HostPlatform::fromPlatformHost(host), builtInPolicy(), home));
}

TEST(LogicOnSimulatedDesktop, TheSimulatedLogicProIsFoundAtItsBundleWithTheScenesVersion) {
    DoctorTree tree;
    auto apps = appsOnDesktop(R"({"application": {"version": "12.3"}})", tree.path());
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0], (LogicAppInfo{"/Applications/Logic Pro.app", "12.3", "com.apple.logic10", true}));
    auto installation = checkLogicInstallation(apps, *builtInPolicy());
    EXPECT_EQ(installation.status, CheckStatus::pass);
    EXPECT_EQ(installation.summary, "Logic Pro 12.3 is installed.");

    // Not running: the workspace still describes the bundle.
    apps = appsOnDesktop(R"({"application": {"running": false}})", tree.path());
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0], (LogicAppInfo{"/Applications/Logic Pro.app", "12.0.1", "com.apple.logic10", true}));
    EXPECT_EQ(checkLogicVersionSupport(apps, {checkLogicInstallation(apps, *builtInPolicy())}, *builtInPolicy()).status,
              CheckStatus::warn);
}

TEST(LogicOnSimulatedDesktop, NoBundleMeansNotFoundAndTheCreatorStudioCopyAloneIsUnshipped) {
    DoctorTree tree;
    // The application has to be marked as not installed as well as not running, because the case
    // above shows that a stopped one is still found.
    auto none = appsOnDesktop(R"({"application": {"running": false, "installed": false}})", tree.path());
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(checkLogicInstallation(none, *builtInPolicy()).evidence, (Evidence{{"path", "not_found"}}));

    // The other edition is added as an ordinary desktop application. It is found, but on its own
    // it fails installation with a specific reason, and that failure blocks the version check.
    auto studio = appsOnDesktop(R"({"application": {"running": false, "installed": false},
        "desktop": {"applications": [{"bundleIdentifier": "com.apple.mobilelogic", "name": "Logic Pro Creator Studio",
                                      "version": "2.1"}]}})",
                                tree.path());
    ASSERT_EQ(studio.size(), 1u);
    auto installation = checkLogicInstallation(studio, *builtInPolicy());
    EXPECT_EQ(installation.status, CheckStatus::fail);
    EXPECT_EQ(installation.evidence.at("reason"), "unshipped_variant_only");
    EXPECT_EQ(checkLogicVersionSupport(studio, {installation}, *builtInPolicy()).blockedBy, "logic.installation");
}

TEST(MacOSVersionCheck, PassesFromFourteenFailsBelowAndSkipsWithoutAVersion) {
    struct Case {
        std::string scene;
        CheckStatus status;
        std::string summary;
    };
    // An empty scene yields the simulator's default of 15.1.0. 14.0.0 lies exactly on the minimum
    // and must pass, while 13.6.9 is just under it. A null version means that none can be read,
    // which gives a skip and not a failure.
    const std::vector<Case> cases{
        {R"({})", CheckStatus::pass, "macOS 15.1.0 meets the minimum (14+)."},
        {R"({"desktop": {"macOSVersion": "14.0.0"}})", CheckStatus::pass, "macOS 14.0.0 meets the minimum (14+)."},
        {R"({"desktop": {"macOSVersion": "13.6.9"}})", CheckStatus::fail,
         "macOS 13.6.9 is below the required minimum (14+)."},
        {R"({"desktop": {"macOSVersion": null}})", CheckStatus::skipped, "macOS version could not be determined."},
    };
    for (const auto& c : cases) {
        auto model = simlogic::loadScene(c.scene);
        ASSERT_TRUE(model) << model.error().message;
        auto platform = HostPlatform::fromPlatformHost(simlogic::SimulatedHost::fromScene(*model));
        auto host = std::make_shared<testing::FakeDoctorHost>();
        auto runtime = testing::makeFakeRuntime(host);
        // Only the version reader is taken from the simulated platform; the rest of the runtime
        // stays fake.
        runtime.macOSVersion = platform.operatingSystemVersion;
        auto check = checkMacOSVersion(runtime);
        EXPECT_EQ(check.status, c.status) << c.scene;
        EXPECT_EQ(check.summary, c.summary) << c.scene;
        EXPECT_EQ(check.category, Category::installation);
        // A skipped check has the reason as its sole evidence, so the minimum is looked up only in
        // the other rows, where a missing key would throw and fail the test.
        if (c.status == CheckStatus::skipped) {
            EXPECT_EQ(check.skipReason, DoctorSkipReason::versionUnreadable);
            EXPECT_EQ(check.evidence, (Evidence{{"reason", "version_unreadable"}}));
        } else {
            EXPECT_EQ(check.evidence.at("minimum_major"), "14");
        }
    }
}

TEST(LogicApplicationState, RunningWindowAndDialogDecideTheTwoChecks) {
    auto host = std::make_shared<testing::FakeDoctorHost>();
    auto runtime = testing::makeFakeRuntime(host);
    struct Case {
        bool running, visible;
        CheckStatus status;
        Evidence evidence;
    };
    // The first row sets the window as visible while the application is not running. The evidence
    // must still say that no window is visible, so the running state takes precedence.
    for (const auto& c : std::vector<Case>{{false, true, CheckStatus::manual, {{"running", "false"}, {"visible_window", "false"}}},
                                           {true, false, CheckStatus::warn, {{"running", "true"}, {"visible_window", "false"}}},
                                           {true, true, CheckStatus::pass, {{"running", "true"}, {"visible_window", "true"}}}}) {
        // The runtime reads through the shared host object, so changing these fields is enough and
        // the runtime need not be rebuilt for each row.
        host->logicRunning = c.running;
        host->logicVisible = c.visible;
        auto check = checkLogicApplicationState(runtime);
        EXPECT_EQ(check.status, c.status);
        EXPECT_EQ(check.evidence, c.evidence);
    }

    // Builds an earlier result with only an id and a status set, standing in for checks that were
    // run before.
    auto pass = [](const char* id) {
        Check c;
        c.id = id;
        c.status = CheckStatus::pass;
        return c;
    };
    auto notRunning = pass("logic.application_state");
    // A warning is already enough to block the dialog check; the prerequisite has to pass
    // outright.
    notRunning.status = CheckStatus::warn;
    auto blocked = checkLogicBlockingDialog(runtime, {notRunning, pass("permissions.accessibility")});
    EXPECT_EQ(blocked.status, CheckStatus::skipped);
    EXPECT_EQ(blocked.blockedBy, "logic.application_state");
    EXPECT_EQ(blocked.remediation.type, SetupRemediationType::manual);
    // The count shows that the check gives up before it looks for a dialog, so a blocked run does
    // not touch the application's windows.
    EXPECT_EQ(host->blockingDialogReads, 0);

    std::vector<Check> ready{pass("logic.application_state"), pass("permissions.accessibility")};
    EXPECT_EQ(checkLogicBlockingDialog(runtime, ready).evidence, (Evidence{{"dialog_present", "false"}}));
    // Later calls see this dialog through the same host. Its third value, the window title, is not
    // copied into the evidence, and the button titles are joined with commas and no spaces.
    host->dialog = AXLogicProElements::BlockingDialogInfo{"Save changes?", "AXWindow", "Demo - Tracks",
                                                          {"Save", "Don't Save", "Cancel"}, "press_cancel"};
    auto dialog = checkLogicBlockingDialog(runtime, ready);
    EXPECT_EQ(dialog.status, CheckStatus::warn);
    EXPECT_EQ(dialog.evidence, (Evidence{{"dialog_present", "true"},
                                         {"dialog_title", "Save changes?"},
                                         {"role", "AXWindow"},
                                         {"buttons", "Save,Don't Save,Cancel"},
                                         {"recovery_action", "press_cancel"}}));
    // With no buttons the key must still be present with an empty value, since looking up a
    // missing key would throw.
    host->dialog->buttonTitles.clear();
    EXPECT_EQ(checkLogicBlockingDialog(runtime, ready).evidence.at("buttons"), "");
}

} // namespace
} // namespace corvane::SetupDoctor
