/*
 * Puts a saga step through the executor against an in-memory mixer and lets a test read the
 * outcome from the model. A test issues a reference for a track, wraps it in a step, runs the step
 * and then looks the track up by name in a fresh snapshot. The constructor hands one router, cache
 * and registry to the shared dependency set, so a reference issued here lands in the registry the
 * executor receives. Track names are read when asked for, not stored.
 */
#pragma once

// The server's saga services on a simulated Logic Pro: the Accessibility channel behind a router, a
// state cache, a target registry and the live track readers, with the production step executor built
// as the server builds it.

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/Engine/SagaLiveTrackReaders.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Registry/SagaStepRoutes.hpp"
#include "Mixer/MixerFixture.hpp"

namespace corvane {

// Bass at -45 dB, Keys, Drums: the plain headers of the demo scene.
inline simlogic::Model sagaRoutesScene() {
    auto m = simlogic::demoScene();
    m.tracks[0].volume = -45;
    m.assignIds();
    return m;
}

struct SagaRoutesHost {
    // Declared first and so destroyed last, after the dependencies whose readers were built from
    // sim.logic.
    mixertest::SimMixer sim{sagaRoutesScene()};
    std::shared_ptr<ChannelRouter> router = std::make_shared<ChannelRouter>();
    // Both clocks return the same default value on each call, so time stands still for the cache.
    std::shared_ptr<StateCache> cache =
        StateCache::makeDefault([] { return MonotonicInstant{}; }, [] { return Date{}; });
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    HandlerDependencies dependencies;

    SagaRoutesHost() {
        router->registerChannel(sim.channel());
        dependencies.router = router;
        dependencies.cache = cache;
        dependencies.targetRegistry = registry;
        dependencies.dialogPresent = [] { return false; };
        dependencies.liveReadback = liveSagaReadback(*sim.logic);
        auto readers = dependencies.liveReadback;
        dependencies.liveTrackNames = [readers]() -> std::optional<HandlerDependencies::TrackNames> {
            HandlerDependencies::TrackNames names;
            // Walks the indexes from 0 until a name can't be read, so that failed read is the
            // normal end: names at 0, 1 and 2 and none at 3 give three entries.
            for (std::int64_t i = 0;; ++i) {
                auto name = readers.readTrackName(i);
                if (!name) return names;
                names[i] = *name;
            }
        };
        dependencies.targetCache.tracks = [readers] {
            std::vector<AXLogicProElements::TrackState> tracks;
            for (std::int64_t i = 0;; ++i) {
                auto name = readers.readTrackName(i);
                if (!name) return tracks;
                AXLogicProElements::TrackState t;
                t.id = i;
                t.name = *name;
                t.liveIdentityBacked = true;
                tracks.push_back(t);
            }
        };
    }

    std::string issue(std::int64_t index, const std::string& name) {
        // Index and name are taken as given and not checked against the scene.
        TargetDescriptor descriptor{index, name, std::nullopt, std::nullopt, std::nullopt};
        return registry->issueReference(TargetKind::track, descriptor, descriptor.fingerprint()).rawValue;
    }

    // Runs the step as a saga does: inside a context that holds the mutation gate.
    StepResult run(const SagaStep& step) {
        OperationTraceContext::Fields fields;
        fields.mutationGateAcquired = true;
        fields.ownsGate = [] { return true; };
        // A named local, so the binding lasts until executeStep has returned.
        OperationTraceContext::Binding saga(OperationTraceContext::make(std::move(fields)));
        auto executor = SagaStepRoutes::makeProductionExecutor(dependencies, {});
        return executor.executeStep(step);
    }

    const simlogic::Track& track(const std::string& name) {
        // The returned reference points into this member, so the next call to track() replaces
        // what it refers to.
        model = sim.app().snapshot();
        for (const auto& t : model.tracks)
            if (t.name == name) return t;
        ADD_FAILURE() << "no track " << name;
        // ADD_FAILURE doesn't stop the test, so some track must still be returned.
        return model.tracks.front();
    }
    simlogic::Model model;

    static SagaStep step(OperationID operation, const std::string& reference, nlohmann::json params = nlohmann::json::object()) {
        SagaStep step;
        step.operationID = operation;
        step.targetRef = TargetReference{reference};
        for (auto& [key, value] : params.items()) step.params[key] = value;
        return step;
    }
};

} // namespace corvane
