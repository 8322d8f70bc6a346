#pragma once

// An approved output repair on a simulated Logic Pro, through the production Accessibility channel
// behind a router and on virtual time: Gtr (audio, selected, keyboard focus on its strip) sends its
// output to Bus 2, "Aux 2" receives Bus 2 and carries a send to Bus 7, "Aux 5" receives Bus 5. Gtr's
// pair is proven by a walk of a held association, as a census proves it; the census capture is every
// header and strip as the footprint's own readers see them; the repair is made from the output goal
// (Gtr from `before` to `desired`) with that capture and its one output step, and holds a freshly
// acquired association as its output proof.

#include <memory>
#include <optional>
#include <string>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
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
    renewaltest::RenewalSim sim;
    std::shared_ptr<ChannelRouter> router = std::make_shared<ChannelRouter>();
    std::optional<Pair> pair;
    std::shared_ptr<AC::HeldSelectionAssociation> proof;
    std::optional<SessionPopulationObservation::Capture> capture;
    std::shared_ptr<Repair> repair;

    explicit OutputRepairRig(simlogic::Model m = outputScene(),
                             OutputAssignment before = OutputAssignment::busNumber(2),
                             OutputAssignment desired = OutputAssignment::busNumber(5))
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
        repair = makeRepair(before, desired);
    }

    // Every header and strip as the footprint's own readers see them now.
    std::optional<SessionPopulationObservation::Capture> readCapture() {
        auto tracks = AC::readHeaderTrackStates(proof->headers, pair->track.window, pair->track.runtime,
                                                pair->track.exposure, false, {})
                          .first;
        auto children = AXLogicProElements::readChildren(pair->strip.mixer, sim.logic.ax);
        if (!tracks || !children)
            return std::nullopt;
        auto items = AXLogicProElements::filterLayoutItems(*children, sim.logic.ax);
        auto strips = AC::readStripStates(items.items, pair->track.runtime, pair->strip.window,
                                          pair->strip.mixer, true, true, true);
        if (!strips)
            return std::nullopt;
        SessionPopulationObservation::Capture c;
        c.tracks = *tracks;
        c.channelStrips = *strips;
        SessionPopulationObservation::FreshPopulation population;
        population.stable = true;
        population.selectionAssociations = {*pair};
        c.freshPopulation = population;
        return c;
    }

    ApprovedSessionRepair::OutputTask task(OutputAssignment before, OutputAssignment desired) const {
        return {TargetReference{"trk_G"}, TargetReference{"mix_G"}, *pair, before, desired, *capture, "a"};
    }

    std::shared_ptr<Repair> makeRepair(OutputAssignment before, OutputAssignment desired) {
        ApprovedSessionRepair::CompiledRepairInputs inputs;
        inputs.goals.projectRef = TargetReference{"prj_1"};
        inputs.goals.document = pair->strip.document;
        inputs.goals.output = task(before, desired);
        inputs.steps = {ApprovedSessionRepair::outputSagaStep(*inputs.goals.output)};
        inputs.planID = "plan_1";
        inputs.digest = std::string(64, 'a');
        inputs.idempotencyKey = "repair-1";
        auto made = ApprovedSessionRepair::makeApprovedRepair(std::move(inputs));
        made->outputProof = proof;
        return made;
    }

    std::string outputOf(const std::string& track) { return sim.outputOf(track); }
    std::string stripKey(const std::string& track) { return sim.stripKey(track); }
};

} // namespace corvane::approvedoutputtest
