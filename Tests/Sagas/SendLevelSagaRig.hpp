#pragma once

// The send level and send mode sagas on a simulated Logic Pro: the input-bus saga's rig (Lead's
// proven pair retained in the census, its Mixer reference issued) with one occupied send on Lead
// (to Bus 4, at "-∞", Post Fader), the production executor holding the run's adapter, and a saga
// session that runs a plan under a gate-holding trace context.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Sagas/Engine/MutationSaga.hpp"
#include "Corvane/Sagas/Engine/SagaRouteAvailability.hpp"
#include "Corvane/Sagas/Sends/SendLevelSagaAdapter.hpp"
#include "Corvane/Sagas/Sends/SendModeSagaAdapter.hpp"
#include "Sagas/InputBusSagaRig.hpp"
#include "SimulatedLogic/Scene.hpp"

namespace corvane::sendsagatest {

using inputsagatest::InputSagaRig;
using json = nlohmann::json;
using HandEdit = simlogic::SimulatedLogicPro::HandEdit;
using Pair = AccessibilityChannel::HeldSelectionAssociation::Pair;

inline const std::string kSilent = "-\u221E";

// Lead with one send to Bus 4 ("-∞", Post Fader) and its knob in view; `send` and `change` adjust it.
inline simlogic::Model sendSagaScene(const std::function<void(simlogic::SimSend&)>& send = {},
                                     const std::function<void(simlogic::Model&)>& change = {}) {
    return inputsagatest::inputSagaScene([&](simlogic::Model& m) {
        simlogic::SimSend s{"Bus 4", 0, kSilent, false};
        s.mode = "post_fader";
        if (send) send(s);
        m.mixer.slots[m.trackByName("Lead")->id].sends = {s};
        m.mixer.viewport.horizontal = 0;
        m.mixer.viewport.vertical = 0;
        if (change) change(m);
    });
}

// Lead's occupied send's census ordinal.
inline std::int64_t leadSendOrdinal(InputSagaRig& rig) {
    if (!rig.pair) return -1;
    auto census = AXLogicProElements::sendSlotCensus(rig.pair->strip.strip, rig.sim.logic.ax);
    if (census)
        for (const auto& slot : *census)
            if (slot.state != SendSlotState::observedEmpty && slot.state != SendSlotState::unreadable) return slot.ordinal;
    return -1;
}

inline SagaStep sendLevelStep(const std::string& reference, std::int64_t ordinal) {
    SagaStep s;
    s.operationID = OperationID::mixerSetSendLevelVerified;
    s.targetRef = TargetReference{reference};
    s.params = {{"ordinal", ordinal}, {"level_db", "-6"}, {"expected_current", kSilent}};
    s.expectedInverse = {OperationID::mixerSetSendLevelVerified, "level_db"};
    return s;
}

inline SagaStep sendModeStep(const std::string& reference, std::int64_t ordinal, const std::string& mode) {
    SagaStep s;
    s.operationID = OperationID::mixerSetSendModeVerified;
    s.targetRef = TargetReference{reference};
    s.params = {{"ordinal", ordinal}, {"mode", mode}, {"expected_current", "post_fader"}};
    s.expectedInverse = {OperationID::mixerSetSendModeVerified, "mode"};
    return s;
}

inline SagaPlan sendSagaPlan(SagaStep step) { return SagaPlan{{std::move(step)}, "send-1", std::nullopt, std::nullopt}; }

// The rig's handler services, with the target cache the Mixer tool resolves a strip reference
// against: the census's strips in the project the held strip's document names.
inline HandlerDependencies sendSagaDependencies(const InputSagaRig& rig) {
    auto d = rig.dependencies();
    ProjectInfo project;
    if (rig.pair) project.filePath = documentURLPath(rig.pair->strip.document);
    d.targetCache.project = [project] { return project; };
    auto strips = rig.census ? rig.census->channelStrips : std::vector<ChannelStripState>{};
    d.targetCache.channelStrips = [strips] { return strips; };
    auto tracks = rig.census ? rig.census->tracks : std::vector<TrackState>{};
    d.targetCache.tracks = [tracks] { return tracks; };
    return d;
}

// The logic_mixer route of the rig's handler, counting its calls.
struct CountedMixer {
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    SendSagaStepSupport::MixerCommand command(const InputSagaRig& rig) const {
        auto inner = SagaStepRoutes::sendSagaMixerCommand(sendSagaDependencies(rig));
        return [calls = calls, inner](const std::string& c, const json& p) {
            ++*calls;
            return inner(c, p);
        };
    }
};

// The production executor holding the run's adapter; records what it is asked and hooks after writes.
struct SendSagaRun final : SagaStepExecutor {
    ProductionSagaStepExecutor production;
    std::vector<SagaStep> executed;
    std::map<int, std::function<void()>> afterWrite;

    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override {
        return production.captureBeforeState(step);
    }
    StepResult executeStep(const SagaStep& step) override {
        executed.push_back(step);
        auto result = production.executeStep(step);
        if (auto hook = afterWrite.find(static_cast<int>(executed.size()) - 1); hook != afterWrite.end()) hook->second();
        return result;
    }
};

struct SendSagaSession {
    InputSagaRig rig;
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    std::int64_t ordinal = -1;

    explicit SendSagaSession(simlogic::Model m = sendSagaScene()) : rig(std::move(m)) {
        ordinal = leadSendOrdinal(rig);
        if (!rig.pair) return;
        // The Mixer tool resolves a strip reference whose fingerprint is its descriptor's: Lead's strip
        // and header are issued so in a registry of their own, and the retained census names them.
        const TargetDescriptor lead{3, "Lead", std::nullopt, std::nullopt, std::nullopt};
        rig.registry = std::make_shared<TargetRegistry>();
        rig.stripReference = rig.registry
                                 ->issueReference(TargetKind::mixerStrip, lead, lead.fingerprint(), std::nullopt,
                                                  std::nullopt, rig.pair->strip)
                                 .rawValue;
        rig.trackReference =
            rig.registry->issueReference(TargetKind::track, lead, lead.fingerprint(), std::nullopt, rig.pair->track)
                .rawValue;
        rig.census = rig.readCensus();
        rig.cache->isolated([&](StateCache::Isolated& state) {
            state.sessionReports.clear();
            if (rig.census)
                state.sessionReports.push_back({"census", "{}", 0, std::nullopt, true, rig.census, std::nullopt,
                                                MonotonicInstant::max()});
        });
    }
    SagaOutcome run(const SagaPlan& plan, SendSagaRun& executor) {
        EXPECT_EQ(journal->begin(plan).kind, SagaJournal::BeginResult::Case::started);
        OperationTraceContext::Fields fields;
        fields.mutationGateAcquired = true;
        fields.ownsGate = [] { return true; };
        OperationTraceContext::Binding bound(OperationTraceContext::make(std::move(fields)));
        MutationSaga saga{rig.registry, true, std::nullopt, sagaRouteAvailability(rig.router)};
        return saga.execute(plan, executor, {{}, false, nullptr, journal, {}});
    }
    // Lead's sends as the dumped scene shows them.
    json dumpedLeadSends() {
        auto scene = json::parse(simlogic::dumpScene(rig.sim.model()));
        for (const auto& strip : scene.value("mixer", json::object()).value("strips", json::array()))
            if (strip.value("track", "") == "Lead") return strip.value("sends", json::array());
        return nullptr;
    }
    simlogic::SimSend leadSend() { return *rig.sim.model().mixer.slots[rig.sim.trackId("Lead")].sends[0]; }
    // Presses and value writes: nothing of either means nothing was pressed or typed.
    std::size_t touches() {
        return rig.sim.platformActions() + rig.sim.platformCalls(platform::AXCall::setAttributeValue);
    }
};

// The live executor holding a session's adapter in `slot` (as the server's builder gives it), the
// same custody then bound again over a counted Mixer route.
template <class Adapter> struct SendAdapterRun {
    using Hold = void (*)(ProductionSagaStepExecutor&, std::shared_ptr<Adapter>, const HandlerDependencies&);
    std::shared_ptr<Adapter> adapter;
    CountedMixer mixer;
    SendSagaRun executor;
    SendAdapterRun(SendSagaSession& s, const SagaPlan& plan, Hold hold,
                   std::shared_ptr<SagaCustodyAdapter> ProductionSagaStepExecutor::*slot)
        : adapter(Adapter::initForPlan(plan)) {
        executor.production.targetRegistry = s.rig.registry;
        hold(executor.production, adapter, sendSagaDependencies(s.rig));
        if (adapter) executor.production.*slot = std::make_shared<SendSagaCustody<Adapter>>(adapter, services(s));
    }
    SendSagaStepSupport::Services services(SendSagaSession& s) const {
        return {s.rig.cache, s.rig.registry, mixer.command(s.rig)};
    }
};

} // namespace corvane::sendsagatest
