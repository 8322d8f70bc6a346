#pragma once

// The input-bus saga on a simulated Logic Pro: the renewal scene with Lead reading Bus 3 on Stereo
// Output, the production Accessibility channel behind a router, a state cache that retains a census
// of the session (every header and strip as the readers see them, Lead's proven pair among its
// associations) and a registry that issued Lead's Mixer and track references.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Sagas/InputBus/InputBusSagaAdapter.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Registry/SagaStepRoutes.hpp"
#include "SourceRenewal/RenewalFixture.hpp"

namespace corvane::inputsagatest {

using renewaltest::AC;
using renewaltest::Pair;
using json = nlohmann::json;

// Step parameters name a bus as an object, so 5 gives {"kind": "bus", "number": 5}. Before-states
// and the inverse's destination use text such as "bus:3", and the two forms are not
// interchangeable.
inline json busValue(std::int64_t n) { return {{"kind", "bus"}, {"number", n}}; }

// The caller's change runs after the defaults and can override them. Eight buses in the pop-up
// cover the buses 3, 4, 5 and 7 that the tests name.
inline simlogic::Model inputSagaScene(const std::function<void(simlogic::Model&)>& change = {}) {
    return renewaltest::renewalScene([&](simlogic::Model& m) {
        const auto lead = m.trackByName("Lead")->id;
        m.mixer.routing[lead].input = "Bus 3";
        m.mixer.routing[lead].output = "Stereo Output";
        m.mixer.inputPopup.buses = 8;
        // The default argument is an empty function, and calling one throws, hence the check.
        if (change) change(m);
    });
}

struct InputSagaRig {
    renewaltest::RenewalSim sim;
    std::shared_ptr<ChannelRouter> router = std::make_shared<ChannelRouter>();
    // Both clocks always return the same instant, so nothing the cache holds grows older during a
    // test.
    std::shared_ptr<StateCache> cache = StateCache::makeDefault([] { return MonotonicInstant{}; }, [] { return Date{}; });
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    std::optional<Pair> pair;
    std::optional<AXMixerInputSlotBinding> slot;
    std::string stripReference;
    std::string trackReference;
    std::optional<SessionPopulationObservation::Capture> census;

    explicit InputSagaRig(simlogic::Model m = inputSagaScene()) : sim(std::move(m)) {
        AccessibilityChannel::Runtime::LiveInputs in;
        in.accessibility = sim.sim.host->accessibility();
        in.events = sim.sim.host->events();
        in.windowList = sim.sim.host->windowList();
        in.logicRuntime = std::make_shared<AXLogicProElements::Runtime>(sim.logic);
        // Waits go to the simulation's own time object. The lambda keeps its own copy of the
        // handle and so does not depend on the local inputs struct.
        in.sleepMicros = [t = sim.sim.time](std::uint32_t us) { t->sleep(us); };
        router->registerChannel(
            std::make_shared<AccessibilityChannel>(AccessibilityChannel::Runtime::live(in), AccessibilityChannel::builtInHandlers()));
        pair = sim.provenPair("Lead");
        // A fatal gtest assertion cannot be used in a constructor, so a failed proof is recorded
        // here and the early return avoids dereferencing the empty pair below.
        EXPECT_TRUE(pair);
        if (!pair) return;
        auto [reading, control] = AXLogicProElements::readInputSlot(pair->strip.strip, sim.logic.ax);
        if (control) slot = AXMixerInputSlotBinding{pair->strip, *control, reading.source};
        // Row 3 is the index that later appears in the evidence text as tracks[3]. Both references
        // are issued for this descriptor and its fingerprint and differ in kind and in the binding
        // they carry.
        const TargetDescriptor lead{3, "Lead", std::nullopt, std::nullopt, std::nullopt};
        stripReference =
            registry->issueReference(TargetKind::mixerStrip, lead, lead.fingerprint(), std::nullopt,
                                     std::nullopt, pair->strip)
                .rawValue;
        trackReference =
            registry->issueReference(TargetKind::track, lead, lead.fingerprint(), std::nullopt, pair->track).rawValue;
        census = readCensus();
        // With the census in a session report, code that is given only the cache can find it.
        if (census)
            cache->isolated([&](StateCache::Isolated& state) {
                state.sessionReports.push_back({"census", "{}", 0, std::nullopt, true, census, std::nullopt,
                                                MonotonicInstant::max()});
            });
    }

    // Every header and strip as the proof's own readers see them now, with Lead's pair associated.
    std::optional<SessionPopulationObservation::Capture> readCensus() {
        // The pair must be set before this is called, because the matching below dereferences it.
        auto held = sim.acquire();
        if (!held) return std::nullopt;
        // The headers read passively, as a census reads them (no help read, so no track type).
        auto tracks = AC::readHeaderTrackStates(held->headers, held->window, sim.logic, nullptr, false, {}).first;
        auto children = AXLogicProElements::readChildren(held->mixer, sim.logic.ax);
        if (!tracks || !children) return std::nullopt;
        auto items = AXLogicProElements::filterLayoutItems(*children, sim.logic.ax);
        auto strips = AC::readStripStates(items.items, sim.logic, held->window, held->mixer, true, true, true);
        if (!strips) return std::nullopt;
        SessionPopulationObservation::Capture c;
        c.tracks = *tracks;
        c.channelStrips = *strips;
        c.targetSnapshot = registry->snapshot();
        c.referencesEnabled = true;
        SessionPopulationObservation::IssuedTrackReferences issued;
        // One entry per track row, all empty at first. Only a row whose binding equals Lead's gets
        // the reference, so the other rows count as having none issued; the strips below follow
        // the same rule.
        issued.byRow.resize(c.tracks.size());
        std::vector<std::optional<TargetReference>> mixer(c.channelStrips.size());
        for (std::size_t i = 0; i < c.tracks.size(); ++i)
            if (c.tracks[i].physicalBinding && c.tracks[i].physicalBinding->equals(pair->track))
                issued.byRow[i] = TargetReference{trackReference};
        for (std::size_t i = 0; i < c.channelStrips.size(); ++i)
            if (c.channelStrips[i].physicalBinding == std::optional(pair->strip)) mixer[i] = TargetReference{stripReference};
        c.issued = issued;
        c.mixerReferences = mixer;
        SessionPopulationObservation::FreshPopulation population;
        // Stability and restoration are stated here and not observed, which makes the capture look
        // like a finished population read whose one association is Lead's pair.
        population.stable = true;
        population.uiEffects.restoration = "restored";
        population.selectionAssociations = {*pair};
        c.freshPopulation = population;
        return c;
    }

    // Reads the model directly, past the Accessibility layer, so an assertion does not rely on the
    // readers under test. The named track must exist; after a rename that means the new name.
    std::string input(const std::string& track = "Lead") { return sim.model().mixer.routing[sim.model().trackByName(track)->id].input.value_or(""); }

    // step(3, 5, ref) asks for Bus 5 provided the slot still shows Bus 3. The expected inverse
    // names the parameter the saga has to swap, not a value.
    SagaStep step(std::int64_t from, std::int64_t to, const std::string& reference) const {
        SagaStep s;
        s.operationID = OperationID::mixerSetInputBusVerified;
        s.targetRef = TargetReference{reference};
        s.params = {{"destination", busValue(to)}, {"expected_current", busValue(from)}, {"replace_existing", true}};
        s.expectedInverse = {OperationID::mixerSetInputBusVerified, "destination"};
        return s;
    }

    HandlerDependencies dependencies() const {
        HandlerDependencies d;
        d.router = router;
        d.cache = cache;
        d.targetRegistry = registry;
        return d;
    }
    // The services share the rig's router, cache and registry by pointer, so what an adapter
    // changes there is visible to the test afterwards.
    InputBusSagaAdapter::Services services() const {
        return {router, cache, registry, SagaStepRoutes::inputBusCommandTrace()};
    }
};

// A repair that offers one input task (its step, Lead's pair and slot, the census) and nothing else,
// or, with `renamed`, the names its own rename proved on a pair.
struct InputTaskRepair final : InputBusApprovedRepair {
    // Left empty, the repair offers no input task and the adapter factories have nothing to build
    // from.
    std::optional<InputGoal> goal;
    std::optional<ExactTrackNameAdapter::VerifiedNameEffect> renamed;
    std::optional<ExactTrackNameAdapter::VerifiedNameEffect> nameCustodyForInputStep(const Pair&) const override {
        return renamed;
    }
    std::optional<InputGoal> inputGoalForStep(const SagaStep& step) override {
        // The whole step has to match, so a step with other parameters or another target gets no
        // goal.
        return goal && step == goal->step ? goal : std::nullopt;
    }
    std::optional<InputGoal> inputBusParameters() override { return goal; }
    bool hasNameGoals() const override { return false; }
    bool verifiedNameEffectForInputStep(const Pair&) override { return true; }
    bool captureInputStepBaseline(const Renewal&) override { return true; }
};

} // namespace corvane::inputsagatest
