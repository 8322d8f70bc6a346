// The production wiring, walked as the server builds it at start: every service of the records the
// tool handlers, the tool-call pipeline, the Accessibility channel and the poller receive has a
// production value; a service this build does not carry answers so, naming itself. A service left
// empty would silently answer "nothing" or "unreadable" to every client.

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Plugins/PluginInventory.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterRouteBinding.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterRows.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Server/LogicProServer.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/Tools/Project/ProjectDispatcher.hpp"
#include "Corvane/Tools/Registry/ToolHandlerAdapters.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>
#include "Support/GateHoldingRequest.hpp"

namespace corvane {
namespace {

// Collects the names of the services found empty.
struct Walk {
    std::vector<std::string> unset;
    template <class Service>
    void operator()(const std::string& name, const Service& service) {
        if (!static_cast<bool>(service)) unset.push_back(name);
    }
};

struct ProductionWiring : ::testing::Test {
    std::shared_ptr<LogicProServer> server = std::make_shared<LogicProServer>(
        std::nullopt, StatePoller::Runtime::live(), std::make_shared<SagaJournal>(), nullptr, false,
        LogicProServer::productionServices());
    Walk walk;
};

TEST_F(ProductionWiring, EveryServiceHasAProductionValue) {
    // The channels as the start plan registers them (nothing is started).
    server->makeRuntimePlan().registerChannels();
    EXPECT_EQ(server->channelCount(), 7u);
    for (auto id : {ChannelID::mcu, ChannelID::midiKeyCommands, ChannelID::scripter, ChannelID::coreMIDI,
                    ChannelID::accessibility, ChannelID::cgEvent, ChannelID::appleScript})
        walk(std::string("channel ") + std::string(rawValue(id)), server->router()->channel(id));

    walk("router.stopExempt", server->router()->runtime().stopExempt);

    const std::function<bool()> probe = [] { return false; };
    auto d = server->handlerDependencies(probe);
    walk("router", d.router);
    walk("cache", d.cache);
    walk("targetCache.project", d.targetCache.project);
    walk("targetCache.channelStrips", d.targetCache.channelStrips);
    walk("targetCache.tracks", d.targetCache.tracks);
    walk("targetRegistry", d.targetRegistry);
    walk("poller", d.poller);
    walk("dialogPresent", d.dialogPresent);
    walk("sagaJournal", d.sagaJournal);
    walk("mutationGate", d.mutationGate);
    walk("liveReadback.readTrackName", d.liveReadback.readTrackName);
    walk("liveReadback.readTrackVolume", d.liveReadback.readTrackVolume);
    walk("liveReadback.readTrackPan", d.liveReadback.readTrackPan);
    walk("liveReadback.readTrackToggle", d.liveReadback.readTrackToggle);
    walk("projectFileReader.currentDocumentPath", d.projectFileReader.currentDocumentPath);
    walk("projectFileReader.readPlistData", d.projectFileReader.readPlistData);
    walk("projectFileReader.mtime", d.projectFileReader.mtime);
    walk("projectFileReader.now", d.projectFileReader.now);
    walk("projectFileReader.sleep", d.projectFileReader.sleep);

    // The project tool's services over the same dependencies. The approved repair execution is not in
    // this build: the dispatcher answers so, naming it.
    auto project = ProjectDispatcher::Services::live(d);
    walk("project.router", project.router);
    walk("project.cache", project.cache);
    walk("project.targetRegistry", project.targetRegistry);
    walk("project.logicRunning", project.logicRunning);
    walk("project.sleep", project.sleep);
    walk("project.lifecycleExecute", project.lifecycleExecute);
    walk("project.appleScriptTarget", project.appleScriptTarget);
    walk("project.dialogPresent", project.dialogPresent);
    walk("project.blockingDialog", project.blockingDialog);
    walk("project.blockingDialogRefusal", project.blockingDialogRefusal);
    walk("project.cancelled", project.cancelled);
    walk("project.acquisitionCheckpoint", project.acquisitionCheckpoint);
    walk("project.populationProducer", project.populationProducer);
    walk("project.populationReport", project.populationReport);
    walk("project.idempotencyKeyAccepted", project.idempotencyKeyAccepted);
    walk("project.projectFileReader.currentDocumentPath", project.projectFileReader.currentDocumentPath);
    walk("project.clock", project.clock);
    walk("project.renameTrack", project.renameTrack);
    walk("project.liveTrackNames", project.liveTrackNames);
    walk("project.exportOptions", project.exportOptions);
    if (project.exportOptions) {
        // Every outside effect of an export run is bound, the stem panel drive included.
        const auto exportOptions = project.exportOptions();
        walk("export.identityReadback", exportOptions.identityReadback);
        walk("export.analyze", exportOptions.analyze);
        walk("export.route", exportOptions.route);
        walk("export.sleep", exportOptions.sleep);
        walk("export.bounceToPath", exportOptions.bounceToPath);
        walk("export.dialogPresent", exportOptions.dialogPresent);
        walk("export.driveStemExport", exportOptions.driveStemExport);
        EXPECT_EQ(exportOptions.pollAttempts, 60);
        EXPECT_EQ(exportOptions.pollIntervalNanos, 500'000'000u);
        EXPECT_EQ(exportOptions.minimumDurationSeconds, 0.05);
    }
    // The audit documents of the resources run the project tool's audit.
    auto reads = server->resourceReadServices();
    walk("resources.projectAudit", reads.providers.projectAudit);
    walk("resources.projectCleanupPlan", reads.providers.projectCleanupPlan);
    walk("resources.routingGraph", reads.providers.routingGraph);
    // The report of an empty capture, with the retention the command sets.
    auto report = project.populationReport(SessionPopulationObservation::Request{},
                                           SessionPopulationObservation::Capture{}, ProjectDispatcher::SnapshotRetention{});
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(nlohmann::json::parse(*report)["schema"], "corvane_session_population.v1");
    EXPECT_EQ(nlohmann::json::parse(reads.providers.routingGraph(SessionPopulationObservation::Capture{}))["complete"],
              false);
    // Repair planning asks the verified rename whether a rename could be carried out, and the approved
    // repair's goal captures, step planners and receiver-keep capture for its goals.
    walk("project.repairPlanning.uniqueCapturedTrackForName", project.repairPlanning.uniqueCapturedTrackForName);
    const auto& goals = project.repairPlanning.goals;
    walk("project.repairPlanning.goals.planOutputStep", goals.planOutputStep);
    walk("project.repairPlanning.goals.planSendStep", goals.planSendStep);
    walk("project.repairPlanning.goals.planInputAssignmentStep", goals.planInputAssignmentStep);
    walk("project.repairPlanning.goals.captureInputTask", goals.captureInputTask);
    walk("project.repairPlanning.goals.unchangedSendGoalID", goals.unchangedSendGoalID);
    walk("project.repairPlanning.goals.captureGoalsFromPopulation", goals.captureGoalsFromPopulation);
    walk("project.repairPlanning.goals.existingReceiverObservations", goals.existingReceiverObservations);
    // The apply key follows the saga's key rule: not blank once trimmed, at most 256 UTF-8 bytes.
    std::string twoByte;
    for (int i = 0; i < 129; ++i) twoByte += "\u00e9";
    for (const auto& [key, accepted] : std::vector<std::pair<std::string, bool>>{
             {"k", true}, {" k1 ", true}, {std::string(256, 'k'), true}, {"", false}, {"   ", false},
             {"\n\t ", false}, {std::string(257, 'k'), false}, {twoByte, false}})
        EXPECT_EQ(project.idempotencyKeyAccepted(key), accepted) << nlohmann::json(key).dump();
    const nlohmann::json repair = {{"plan_id", "p"}, {"digest", std::string(64, 'd')}, {"confirmed", true},
                                   {"idempotency_key", "k"}};
    // The provider is bound: a plan the cache does not retain captures no repair.
    EXPECT_EQ(nlohmann::json::parse(ProjectDispatcher::handle("apply_session_repair", repair, project).text)["hint"],
              "The exact retained plan, required native goal evidence, or its original project is unavailable; no "
              "replacement plan was generated.");

    auto calls = server->makeHandlerDependencies(probe);
    walk("gate", calls.gate);
    walk("deadlineRuntime.now", calls.deadlineRuntime.now);
    walk("deadlineRuntime.schedule", calls.deadlineRuntime.schedule);
    walk("deadlineRuntime.spawn", calls.deadlineRuntime.spawn);
    walk("lookupHandler", calls.lookupHandler);
    walk("checkProjectRef", calls.checkProjectRef);
    walk("recordToolAccess", calls.recordToolAccess);
    walk("environment", calls.environment);

    auto ax = std::dynamic_pointer_cast<AccessibilityChannel>(server->router()->channel(ChannelID::accessibility));
    ASSERT_NE(ax, nullptr);
    const auto& r = ax->runtime();
    walk("isTrusted", r.isTrusted);
    walk("isLogicProRunning", r.isLogicProRunning);
    walk("hasVisibleWindow", r.hasVisibleWindow);
    walk("appRoot", r.appRoot);
    walk("transportState", r.transportState);
    walk("toggleTransportButton", r.toggleTransportButton);
    walk("toggleStepInputKeyboard", r.toggleStepInputKeyboard);
    walk("setTempo", r.setTempo);
    walk("setCycleRange", r.setCycleRange);
    walk("tracks", r.tracks);
    walk("trackStates", r.trackStates);
    walk("trackStatesStopping", r.trackStatesStopping);
    walk("selectedTrack", r.selectedTrack);
    walk("selectTrack", r.selectTrack);
    walk("setTrackToggle", r.setTrackToggle);
    walk("renameTrack", r.renameTrack);
    walk("sortTracks", r.sortTracks);
    walk("mixerState", r.mixerState);
    walk("mixerStates", r.mixerStates);
    walk("channelStrip", r.channelStrip);
    walk("setMixerValue", r.setMixerValue);
    walk("projectInfo", r.projectInfo);
    walk("markers", r.markers);
    walk("openMarkerList", r.openMarkerList);
    walk("createMarker", r.createMarker);
    walk("renameMarker", r.renameMarker);
    walk("deleteMarker", r.deleteMarker);
    walk("importMIDIFile", r.importMIDIFile);
    walk("confirmNewTrackDialog", r.confirmNewTrackDialog);
    walk("canPostEvents", r.canPostEvents);
    walk("sleepMicros", r.sleepMicros);
    walk("logicRuntime", r.logicRuntime);
    walk("observationMouseRuntime", r.observationMouseRuntime);
    walk("inputMouseRuntime", r.inputMouseRuntime);
    walk("userTemporaryDirectory", r.userTemporaryDirectory);
    walk("isCancelled", r.isCancelled);
    walk("project", r.project);
    walk("mixerReveal", r.mixerReveal);
    if (r.mixerReveal) {
        walk("mixerReveal.activateLogic", r.mixerReveal->activateLogic);
        walk("mixerReveal.postKeyEvent", r.mixerReveal->postKeyEvent);
        walk("mixerReveal.raiseTrackWindow", r.mixerReveal->raiseTrackWindow);
    }
    walk("library.scanDisk", r.library.scanDisk);
    walk("library.isLibraryPanelVisible", r.library.isLibraryPanelVisible);
    walk("library.walkPanel", r.library.walkPanel);
    walk("library.selectCategory", r.library.selectCategory);
    walk("library.selectPreset", r.library.selectPreset);
    walk("library.writeInventory", r.library.writeInventory);
    walk("library.encodeInventory", r.library.encodeInventory);
    walk("library.resolvePath", r.library.resolvePath);
    walk("library.sleepMillis", r.library.sleepMillis);
    walk("library.activateAndShowLibrary", r.library.activateAndShowLibrary);
    walk("library.click", r.library.click);
    walk("library.doubleClick", r.library.doubleClick);
    walk("library.activateLogicPro", r.library.activateLogicPro);
    walk("library.monotonicNow", r.library.monotonicNow);
    walk("library.monotonicSleep", r.library.monotonicSleep);
    const auto& p = r.population;
    walk("population.trackHeaderRows", p.trackHeaderRows);
    walk("population.headerTrackStates", p.headerTrackStates);
    walk("population.stripLayout", p.stripLayout);
    walk("population.mixerPresentation", p.mixerPresentation);
    walk("population.mixerStripStates", p.mixerStripStates);
    walk("population.transportActivity", p.transportActivity);
    walk("population.observeHost", p.observeHost);
    walk("population.hideButtonReading", p.hideButtonReading);
    walk("population.collectTrackHeaders", p.collectTrackHeaders);
    if (r.logicRuntime) {
        const auto& l = *r.logicRuntime;
        walk("logic.logicProPID", l.logicProPID);
        walk("logic.executeAppleScript", l.executeAppleScript);
        walk("logic.executeAppleScriptWithTimeout", l.executeAppleScriptWithTimeout);
        walk("logic.onScreenWindowList", l.onScreenWindowList);
        walk("logic.postPopupMenuEscape", l.postPopupMenuEscape);
        walk("logic.postEscapeToProcess", l.postEscapeToProcess);
        walk("logic.focusedApplicationPID", l.focusedApplicationPID);
        walk("logic.observeFrontmost", l.observeFrontmost);
        walk("logic.observeHost", l.observeHost);
        walk("logic.sleep", l.sleep);
    }

    auto poller = StatePoller::Runtime::live();
    walk("poller.hasVisibleWindow", poller.hasVisibleWindow);
    walk("poller.dialogPresent", poller.dialogPresent);
    walk("poller.blockingDialogInfo", poller.blockingDialogInfo);
    walk("poller.sleep", poller.sleep);
    walk("poller.mutationInFlight", poller.mutationInFlight);
    walk("poller.keyboardFocus", poller.keyboardFocus);
    walk("poller.projectFileReader.currentDocumentPath", poller.projectFileReader.currentDocumentPath);

    // The verified plug-in parameter rows: every value route is bound (an unbound one answers "this
    // build has no access for that control" to every client), and so is what each row binds in.
    auto routes = VerifiedPluginChecks::liveVerifiedParameterRoutes();
    walk("verified.routes.typedControlsViewRead", routes.typedControlsViewRead);
    walk("verified.routes.booleanControlsViewRead", routes.booleanControlsViewRead);
    walk("verified.routes.checkboxWrite", routes.checkboxWrite);
    walk("verified.routes.sliderRead", routes.sliderRead);
    walk("verified.routes.sliderWrite", routes.sliderWrite);
    for (bool write : {false, true}) {
        const std::string row = write ? "verified.write." : "verified.read.";
        auto b = VerifiedPluginRequests::liveVerifiedOperationBindings(AXLogicProElements::Runtime(), write, {});
        walk(row + "lookup", b.lookup);
        walk(row + "popupMenuProbe", b.popupMenuProbe);
        walk(row + "services.core", b.services.core);
        if (write) {
            walk(row + "aliases", b.aliases);
            walk(row + "frontDocument", b.frontDocument);
            walk(row + "opener", b.opener);
        }
    }

    EXPECT_TRUE(walk.unset.empty()) << ::testing::PrintToString(walk.unset);
}

TEST_F(ProductionWiring, ServicesAnswerWhatTheyStandFor) {
    auto d = server->handlerDependencies([] { return false; });
    // The track names the tools corroborate with come live from the headers (the demo project here).
    auto names = ToolHandlerAdapters::trackNamesProvider(d)();
    ASSERT_TRUE(names.has_value());
    ASSERT_TRUE(names->contains(0));
    EXPECT_EQ(names->at(0), "Bass");

    // The router lets a restoration under the write exemption through, and nothing else.
    const auto& stopExempt = server->router()->runtime().stopExempt;
    ASSERT_TRUE(stopExempt);
    EXPECT_FALSE(stopExempt());
    EXPECT_TRUE(ExactTrackNameAdapter::withWriteExemption([&] { return stopExempt(); }));
    EXPECT_FALSE(stopExempt());

    // A call that passed every check stamps the cache's last tool access: the poll mode turns active.
    auto calls = server->makeHandlerDependencies([] { return false; });
    auto mode = [&] {
        return server->cache()->isolated([](StateCache::Isolated& s) { return s.snapshot().pollMode; });
    };
    EXPECT_EQ(mode(), "idle");
    ASSERT_TRUE(calls.recordToolAccess);
    calls.recordToolAccess();
    EXPECT_EQ(mode(), "active");

    // What this build does not carry says so, naming itself.
    server->makeRuntimePlan().registerChannels();
    auto ax = std::dynamic_pointer_cast<AccessibilityChannel>(server->router()->channel(ChannelID::accessibility));
    ASSERT_NE(ax, nullptr);
    // The fresh population read is the channel's own, over the demo project, inside the census's
    // gate-holding request.
    corvane::testsupport::GateHoldingRequest census;
    AccessibilityChannel::FreshPopulationRead read;
    read.request.domains = {SessionPopulationObservation::Domain::tracks};
    auto fresh = ax->readFreshPopulation(read);
    ASSERT_TRUE(fresh.has_value());
    ASSERT_TRUE(fresh->tracks);
    EXPECT_FALSE(fresh->tracks->empty());
    // The population read's routing runs the verified pop-up engine: without a strip bound for the
    // request it refuses before anything is pressed, naming what it lacks.
    ASSERT_TRUE(ax->runtime().checkedRoutingPopup);
    auto popup = AccessibilityChannel::routingToolRead({}, ax->runtime().logicRuntime, {}, {});
    auto reading = ax->runtime().checkedRoutingPopup(popup);
    ASSERT_TRUE(reading.has_value());
    EXPECT_FALSE(reading->assignment);
    auto text = nlohmann::json::parse(reading->result, nullptr, false);
    ASSERT_TRUE(text.is_object());
    EXPECT_EQ(text["navigation_attempted"], false);
    EXPECT_EQ(text["popup_menu_state"], "not_opened");
    EXPECT_EQ(text["error"], "invalid_params") << reading->result;
    EXPECT_EQ(text["operation"], "mixer.get_output_verified");
    EXPECT_EQ(text.value("hint", ""), "A current physical Mixer target_ref is required; no write inputs or indices are "
                                      "accepted.")
        << reading->result;
    // The send writes are the channel's own rows: without a strip bound for the request they refuse
    // before anything is pressed, never as rows this build lacks.
    const std::vector<std::pair<std::string, ChannelParams>> sendWrites = {
        {"mixer.set_send_output_verified",
         {{"send_ordinal", "1"}, {"destination", "bus:4"}, {"expected_current", "bus:2"}, {"replace_existing", "true"}}},
        {"mixer.set_send_mode_verified", {{"ordinal", "1"}, {"mode", "pre_fader"}, {"expected_current", "post_fader"}}},
    };
    for (const auto& [operation, params] : sendWrites) {
        auto answer = ax->execute(operation, params);
        auto body = nlohmann::json::parse(answer.text, nullptr, false);
        ASSERT_TRUE(body.is_object()) << answer.text;
        EXPECT_EQ(body["error"], "invalid_params") << answer.text;
        EXPECT_EQ(body["write_attempted"], false) << answer.text;
        EXPECT_EQ(body["operation"], operation) << answer.text;
        EXPECT_EQ(answer.text.find("has no Accessibility handler"), std::string::npos) << answer.text;
    }
    auto temporary = ax->runtime().userTemporaryDirectory ? ax->runtime().userTemporaryDirectory() : std::nullopt;
    EXPECT_TRUE(temporary.has_value());

    // The insert inventory answers through the production row (the demo project's Mixer is hidden and
    // the request does not allow a reveal); the verified insert answers through its production row,
    // refusing an empty request before anything is pressed.
    auto inventory = nlohmann::json::parse(server->router()->route("plugin.get_inventory", {{"track", "0"}}).text,
                                           nullptr, false);
    ASSERT_TRUE(inventory.is_object());
    EXPECT_EQ(inventory["state"], "B");
    EXPECT_EQ(inventory["plugins_unknown_reason"], "mixer_not_visible");
    auto insert = nlohmann::json::parse(server->router()->route("plugin.insert_verified", {}).text, nullptr, false);
    ASSERT_TRUE(insert.is_object());
    EXPECT_EQ(insert["error"], "invalid_params");
    EXPECT_EQ(insert["operation"], "logic_plugins.insert_verified");
    EXPECT_EQ(insert["write_attempted"], false);
}

} // namespace
} // namespace corvane
