#pragma once

// An approved output repair on a simulated Logic Pro, through the production Accessibility channel
// behind a router and on virtual time: Gtr (audio, selected, keyboard focus on its strip) sends its
// output to Bus 2, "Aux 2" receives Bus 2 and carries a send to Bus 7, "Aux 5" receives Bus 5. Gtr's
// pair is proven by a walk of a held association, as a census proves it; the census capture is every
// header and strip as the footprint's own readers see them, retained in a state cache as an inspection;
// a plan for Gtr's output is drawn from it through the project tool and the repair is captured from that
// retained plan as "apply_session_repair" captures it. The repair then holds a freshly acquired
// association as its output proof, as the output step's native read leaves it.

#include <memory>
#include <optional>
#include <string>

#include "Corvane/Accessibility/Lookup/DocumentFileLocation.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Project/ProjectDispatcher.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Session/ApprovedRepairFixture.hpp"
#include "SourceRenewal/RenewalFixture.hpp"

namespace corvane::approvedoutputtest {

using renewaltest::AC;
using renewaltest::Pair;
using json = nlohmann::json;
using HandEdit = simlogic::SimulatedLogicPro::HandEdit;
using Repair = ApprovedSessionRepair::ApprovedRepair;

inline const OutputAssignment kBus2 = OutputAssignment::busNumber(2);
inline const OutputAssignment kBus5 = OutputAssignment::busNumber(5);

inline const char* kOutputScene = R"({
  "project": {"name": "Song", "path": "/Users/me/Song.logicx"},
  "tracks": [
    {"name": "Gtr", "type": "audio", "selected": true},
    {"name": "Aux 2", "type": "aux"},
    {"name": "Aux 5", "type": "aux"}
  ],
  "windows": {"mixer": true},
  "mixer": {
    "viewport": {"horizontal": 0, "vertical": 0, "followSelection": true},
    "selectionFollow": {"lag": 1},
    "navigation": {"focus": "strip:Gtr"},
    "strips": [
      {"track": "Gtr", "input": "", "output": "Bus 2"},
      {"track": "Aux 2", "input": "Bus 2", "output": "Stereo Output",
       "sends": [{"destination": "Bus 7", "level": 0}]},
      {"track": "Aux 5", "input": "Bus 5", "output": "Stereo Output"}
    ]
  }
})";

inline simlogic::Model outputScene(const std::function<void(simlogic::Model&)>& change = {}) {
    auto loaded = simlogic::loadScene(kOutputScene);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
    auto m = loaded ? *loaded : simlogic::demoScene();
    m.assignIds();
    if (change)
        change(m);
    return m;
}

struct OutputRepairRig {
    testing::SagaFlagOn saga;
    renewaltest::RenewalSim sim;
    std::shared_ptr<ChannelRouter> router = std::make_shared<ChannelRouter>();
    std::shared_ptr<StateCache> cache = StateCache::makeDefault(
        [] { return MonotonicInstant{}; }, [] { return Date(std::chrono::seconds(1'700'000'000)); });
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    std::optional<Pair> pair;
    std::shared_ptr<AC::HeldSelectionAssociation> proof;
    std::optional<SessionPopulationObservation::Capture> capture;
    std::string projectRef;
    json plan;
    std::shared_ptr<Repair> repair;

    explicit OutputRepairRig(simlogic::Model m = outputScene(), OutputAssignment desired = kBus5)
        : sim(std::move(m)) {
        AccessibilityChannel::Runtime::LiveInputs in;
        in.accessibility = sim.sim.host->accessibility();
        in.events = sim.sim.host->events();
        in.windowList = sim.sim.host->windowList();
        in.logicRuntime = std::make_shared<AXLogicProElements::Runtime>(sim.logic);
        in.sleepMicros = [t = sim.sim.time](std::uint32_t us) { t->sleep(us); };
        router->registerChannel(std::make_shared<AccessibilityChannel>(
            AccessibilityChannel::Runtime::live(in), AccessibilityChannel::builtInHandlers()));
        pair = sim.provenPair("Gtr");
        EXPECT_TRUE(pair);
        if (!pair)
            return;
        proof = sim.acquire();
        EXPECT_TRUE(proof);
        capture = readCapture();
        EXPECT_TRUE(capture);
        if (!proof || !capture)
            return;
        repair = compileRetainedPlan(desired);
        EXPECT_TRUE(repair) << plan.dump();
        if (repair)
            repair->outputProof = proof;
    }

    // Every header and strip as the footprint's own readers see them now; Gtr's pair (its header as
    // this read binds it, its strip as the walk proved it) and its checked main output, every reference
    // issued by the registry.
    std::optional<SessionPopulationObservation::Capture> readCapture() {
        namespace SPO = SessionPopulationObservation;
        auto tracks = AC::readHeaderTrackStates(proof->headers, pair->track.window, pair->track.runtime,
                                                pair->track.exposure, false, {})
                          .first;
        auto children = AXLogicProElements::readChildren(pair->strip.mixer, sim.logic.ax);
        if (!tracks || !children)
            return std::nullopt;
        auto items = AXLogicProElements::filterLayoutItems(*children, sim.logic.ax);
        auto strips = AC::readStripStates(items.items, pair->track.runtime, pair->strip.window,
                                          pair->strip.mixer, true, true, true);
        if (!strips || strips->size() != tracks->size())
            return std::nullopt;
        for (const auto& row : *tracks)
            if (row.physicalBinding && row.physicalBinding->header == pair->track.header)
                pair = Pair{*row.physicalBinding, pair->strip, pair->source};
        SPO::Capture c;
        c.captureID = "snap_1";
        c.beganAt = Date(std::chrono::seconds(1'700'000'000));
        c.endedAt = c.beganAt + std::chrono::milliseconds(250);
        c.tracksFetchedAt = c.endedAt - std::chrono::seconds(2);
        c.mixerFetchedAt = c.endedAt - std::chrono::seconds(1);
        c.tracks = *tracks;
        c.channelStrips = *strips;
        const auto path = documentFilePath(pair->track).value_or("");
        c.project.name = "Song";
        c.project.filePath = path;
        c.referencesEnabled = true;
        const TargetDescriptor project{0, "", "Song", path, registry->projectEpoch()};
        projectRef = registry->issueReference(TargetKind::project, project, project.fingerprint()).rawValue;
        c.projectIssuance = ProjectIssuance{ProjectIssuance::Issued{TargetReference{projectRef}}};
        c.issued = SPO::IssuedTrackReferences{};
        c.mixerReferences = std::vector<std::optional<TargetReference>>{};
        SPO::FreshPopulation population;
        population.project = c.project;
        population.stable = true;
        population.uiEffects.restoration = "restored";
        population.presentationObservation = SPO::PresentationObservation{true, false, false, "en_US"};
        population.hiddenTracksShown = true;
        population.selectionAssociations = {*pair};
        for (std::size_t i = 0; i < c.tracks.size(); ++i) {
            const TargetDescriptor row{static_cast<std::int64_t>(i), c.tracks[i].name, std::nullopt,
                                       std::nullopt, std::nullopt};
            const auto track = registry->issueReference(TargetKind::track, row, row.fingerprint(),
                                                        std::nullopt, c.tracks[i].physicalBinding);
            const auto strip =
                registry->issueReference(TargetKind::mixerStrip, row, row.fingerprint() + "|strip",
                                         std::nullopt, std::nullopt, c.channelStrips[i].physicalBinding);
            c.issued->byRow.push_back(track);
            c.issued->byTrackIndex[c.tracks[i].id] = track;
            c.mixerReferences->push_back(strip);
        }
        if (auto shown = OutputAssignment::parseDisplayLabel(c.channelStrips[0].output.value_or("")))
            population.checkedOutputs.push_back(SPO::HeldCheckedOutput{
                pair->strip, *shown, std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr});
        population.tracks = c.tracks;
        population.strips = c.channelStrips;
        c.freshPopulation = population;
        return c;
    }

    // The capture retained as inspection "snap_1", a plan drawn from it through the project tool for Gtr
    // to `desired`, and the repair captured from that retained plan as "apply_session_repair" does.
    std::shared_ptr<Repair> compileRetainedPlan(const OutputAssignment& desired) {
        namespace SPO = SessionPopulationObservation;
        SPO::Request request;
        request.allowUINavigation = true;
        request.domains = {SPO::Domain::tracks, SPO::Domain::strips, SPO::Domain::associations,
                           SPO::Domain::routing};
        cache->isolated([&](StateCache::Isolated& state) {
            ProjectInfo info;
            info.name = "Song";
            info.filePath = capture->project.filePath;
            state.updateProject(info);
            capture->projectEpoch = state.projectEpoch;
            capture->before = capture->after = state.captureBoundary(
                {CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project});
            capture->targetSnapshot = registry->snapshot();
            EXPECT_TRUE(state.retainSessionReport("snap_1", "{}", state.projectEpoch,
                                                  capture->project.filePath.value_or(""), *capture, request,
                                                  {}));
        });
        json row = {{"target", "a"}};
        if (desired.kind == OutputAssignment::Kind::bus)
            row["bus"] = desired.bus;
        else if (desired.kind == OutputAssignment::Kind::noOutput)
            row["output"] = "no_output";
        else
            row["output"] = ApprovedSessionRepair::destinationValue(desired);
        const json policy = {
            {"schema", "corvane_repair_policy.v1"},
            {"project_ref", projectRef},
            {"targets", {{{"handle", "a"}, {"track_ref", capture->issued->byRow[0]->rawValue}}}},
            {"outputs", json::array({row})}};
        HandlerDependencies dependencies;
        dependencies.cache = cache;
        dependencies.targetRegistry = registry;
        auto services = ProjectDispatcher::Services::live(dependencies);
        const auto answer = ProjectDispatcher::handle(
            "plan_session_repair", {{"snapshot_id", "snap_1"}, {"policy", policy}}, services);
        EXPECT_FALSE(answer.isError) << answer.text;
        plan = json::parse(answer.text, nullptr, false);
        return ApprovedSessionRepair::verifyRetainedPlan(plan.value("plan_id", ""), plan.value("digest", ""),
                                                         "repair-1", {cache, registry, journal});
    }

    std::string outputOf(const std::string& track) { return sim.outputOf(track); }
    std::string stripKey(const std::string& track) { return sim.stripKey(track); }
};

} // namespace corvane::approvedoutputtest
