// The project custody checkpoint of a sort repair captured on a simulated Logic Pro: the forms of the
// main window's document URL the capture bound it to, and the sort's epochs deciding before the
// registry is asked for the project.

#include "Corvane/Accessibility/Project/ProjectOperations.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Sagas/TrackOrderRig.hpp"

namespace corvane::testing::trackorder {
namespace {

using DocumentURL = simlogic::TrackRenameState::DocumentURL;

// The project tool's save_as over the rig's simulated host, through a router whose channel drives
// Logic Pro's save panel (its scripts run by the host's interpreter, its pauses on the host's clock).
ToolResult saveAs(TrackOrderRig& rig, const std::string& path) {
    // The scripts, events, windows and clock come from one simulated host, and the router built
    // here replaces the rig's own in the dependencies. The save therefore changes the same project
    // the repair was captured from.
    auto host = rig.census.sim.host;
    auto app = host->logic();
    auto runner = ChannelsLive::processRunner(host->scriptInterpreter(), host->workspace());
    auto runScript = [runner](const std::string& script, double limit) {
        return AppleScriptChannel::runOsascript(runner, script, limit);
    };
    auto logic = std::make_shared<AXLogicProElements::Runtime>(rig.census.logic);
    logic->executeAppleScriptWithTimeout = runScript;
    logic->executeAppleScript = [runScript](const std::string& script) { return runScript(script, 5.0); };
    auto time = rig.census.sim.time;
    auto services = std::make_shared<AccessibilityChannel::ProjectServices>();
    // The pause is given in nanoseconds and the simulated clock takes microseconds, so the
    // division drops a remainder below 1000: 1500 ns sleeps for 1 microsecond.
    services->pause = [time](std::uint64_t ns) { time->sleep(static_cast<std::uint32_t>(ns / 1000)); };
    services->sleepMicros = [time](std::uint32_t us) { time->sleep(us); };
    services->isFrontmost = [app] { return app->frontmost(); };
    services->activate = [desktop = host->desktop(), app] { return desktop->activate(app->pid(), {}); };
    services->runScript = runScript;
    // Built from the simulated application's own bundle identifier and process name, so that the
    // save scripts address that process.
    services->processReference = [app] {
        LogicProTarget target;
        target.bundleID = app->options().bundleIdentifier;
        target.processName = app->options().processName;
        return LogicProAppleScriptTarget::make(target).systemEventsProcessTarget;
    };
    services->preflight = [runner] { return AccessibilityChannel::preflightSystemEventsPermission(runner); };
    AccessibilityChannel::Runtime::LiveInputs in;
    in.accessibility = host->accessibility();
    in.events = host->events();
    in.windowList = host->windowList();
    in.logicRuntime = logic;
    in.sleepMicros = services->sleepMicros;
    in.project = services;
    auto router = std::make_shared<ChannelRouter>();
    router->registerChannel(std::make_shared<AccessibilityChannel>(AccessibilityChannel::Runtime::live(in)));
    auto dependencies = rig.dependencies();
    dependencies.router = router;
    return ProjectDispatcher::handle("save_as", {{"path", path}, {"confirmed", true}},
                                     ProjectDispatcher::Services::live(dependencies));
}

TEST(ApprovedRepairLiveCustody, OnlyALocalFileDocumentURLHoldsTheProject) {
    struct Row {
        const char* name;
        DocumentURL form;
        bool holds;
    };
    for (const auto& row : std::vector<Row>{{"file", DocumentURL::file, true},
                                            {"localhost", DocumentURL::localhost, true},
                                            {"otherHost", DocumentURL::otherHost, false},
                                            {"otherScheme", DocumentURL::otherScheme, false}}) {
        SCOPED_TRACE(row.name);
        // The URL form is set while the rig is being built, before the sort is drawn, so the
        // capture itself sees it.
        TrackOrderRig rig([&](simlogic::Model& m) { m.trackRename.documentURL = row.form; });
        // A document on another host is no project the census reads.
        const bool drawn = rig.take() && rig.drawSort("track_name", {"Alpha", "Bravo", "Charlie"});
        const auto repair = drawn ? rig.repair() : nullptr;
        // A row with no repair counts as not holding, so a refusal may come from the capture as
        // well as from the custody check; the "file" and "localhost" rows need a repair and a
        // passing check.
        EXPECT_EQ(repair && repair->checkProjectCustody(false), row.holds);
    }
}

TEST(ApprovedRepairLiveCustody, MovedSortEpochsEndCustodyBeforeTheRegistryIsAsked) {
    TrackOrderRig rig;
    ASSERT_TRUE(rig.drawSort("track_name", {"Alpha", "Bravo", "Charlie"}));
    const auto repair = rig.repair();
    ASSERT_TRUE(repair && repair->sortTask);
    // A baseline for the count, as drawing the sort may already have resolved references. The
    // check that passes must raise it, which shows that the counter does notice a custody check.
    auto asked = rig.registry->resolutionCount();
    EXPECT_TRUE(repair->checkProjectCustody(false));
    EXPECT_GT(rig.registry->resolutionCount(), asked) << "custody resolves the project";
    rig.registry->advanceTopologyGeneration();
    // Taken again after the epoch moved and just before the check, so an equal count afterwards
    // means that the refusal came before the registry was asked.
    asked = rig.registry->resolutionCount();
    EXPECT_FALSE(repair->checkProjectCustody(false));
    EXPECT_EQ(rig.registry->resolutionCount(), asked);
}

TEST(ApprovedRepairLiveCustody, AProjectSavedUnderAnotherPathIsNoLongerTheCapturedOne) {
    TrackOrderRig rig;
    ASSERT_TRUE(rig.drawSort("track_name", {"Alpha", "Bravo", "Charlie"}));
    const auto repair = rig.repair();
    ASSERT_TRUE(repair);
    // Proves that custody held before the save, so the refusal at the end can be put down to the
    // new path.
    ASSERT_TRUE(repair->checkProjectCustody(false));
    const auto answer = saveAs(rig, (rig.census.package.root / "Other.logicx").string());
    ASSERT_FALSE(answer.isError) << answer.text;
    // Makes sure the save really moved the project away from the captured path; a save that
    // reported success and changed nothing would otherwise leave the last check without a cause.
    EXPECT_NE(rig.census.model().project.path, rig.capture->project.filePath.value_or(""));
    EXPECT_FALSE(repair->checkProjectCustody(true));
}

} // namespace
} // namespace corvane::testing::trackorder
