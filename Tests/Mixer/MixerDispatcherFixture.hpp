/*
 * Sends Mixer commands through the dispatcher and keeps a log of what reached each channel, so a
 * test can check both the routing and what was held during the call. A test first sets the rig's
 * fields, such as retained or cancelled, then takes a reference from the rig and passes it to
 * call(). That builds a new runtime around the rig's own registry, cache and gate, and its
 * callbacks read the fields at the moment they are asked. Afterwards the test reads seen() on a
 * channel or the total from routed().
 */
#pragma once
// A Mixer tool rig: the dispatcher over a router whose channels record what they were asked and what
// the task held at that moment (strip, pair, arm), a real target registry, a stand-in state cache and
// a private verified gate.

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Tools/Mixer/MixerDispatcher.hpp"
#include "Corvane/Core/Verified/VerifiedOpGate.hpp"
#include "State/TargetFixtures.hpp"

#include <functional>
#include <mutex>

namespace corvane::testing {

class RecordingChannel : public Channel {
  public:
    // The held values are copied at the time of the call because they live in scopes that may have
    // ended when the test looks at them. An empty strip or pair means that nothing was held.
    struct Seen {
        std::string operation;
        ChannelParams params;
        std::optional<AXMixerStripBinding::Binding> strip;
        std::optional<AXMixerStripBinding::HeldPair> pair;
        bool armed = false;
    };
    explicit RecordingChannel(ChannelID id) : id_(id) {}
    ChannelID id() const override { return id_; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelHealth healthCheck() override { return {true, std::nullopt, "ready", ChannelVerificationStatus::runtimeReady}; }
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override {
        {
            // The call is logged before it is answered, so it shows up even if the answer is a
            // failure. The lock ends with this block, which lets an answer function call seen()
            // without blocking on the same mutex.
            std::lock_guard lock(mutex_);
            seen_.push_back({operation, params, AXMixerStripBinding::heldBinding(), AXMixerStripBinding::heldSelectionPair(),
                             OperationTraceWriteBoundaryArm::current() != nullptr});
        }
        // The answer function is read outside the lock, so set it before the channel can be
        // executed from another thread.
        if (answer) return answer(operation);
        return ChannelResult::success(R"({"success":true,"verified":true,"state":"A"})");
    }
    // Returns a copy, so the caller can go through it while further calls are being logged.
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    /// The channel's answer per operation; empty answers State A.
    std::function<ChannelResult(const std::string& operation)> answer;

  private:
    ChannelID id_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

struct MixerRig {
    static inline const std::string document = "file://" + simlogic::demoProjectPath() + "/";
    SimScene scene;
    FakeCache cache;
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    std::shared_ptr<ChannelRouter> router = std::make_shared<ChannelRouter>();
    std::shared_ptr<RecordingChannel> ax = std::make_shared<RecordingChannel>(ChannelID::accessibility);
    std::shared_ptr<RecordingChannel> mcu = std::make_shared<RecordingChannel>(ChannelID::mcu);
    std::shared_ptr<RecordingChannel> scripter = std::make_shared<RecordingChannel>(ChannelID::scripter);
    VerifiedOpGate gate;
    // Members are initialised in the order they are declared, so scene has to stay above strip,
    // whose binding is made from the scene's tree.
    AXMixerStripBinding::Binding strip = mixerStrip(*scene.tree, document);
    std::optional<AXMixerStripBinding::HeldPair> retained;
    std::optional<AXMixerStripBinding::HeldPair> retainedForTrack;
    bool cancelled = false;

    MixerRig() {
        router->registerChannel(ax);
        router->registerChannel(mcu);
        router->registerChannel(scripter);
        cache.setProjectPath(SimScene::projectPath);
        // The cache entry is made from the same binding, so the cached strip and the references
        // from mixRef() agree.
        cache.strips = {cachedStrip(strip)};
    }

    // The callbacks capture this and the gate is passed as a plain pointer, so the rig must
    // outlive each runtime it makes.
    MixerDispatcher::Runtime runtime() {
        MixerDispatcher::Runtime r;
        r.registry = registry;
        r.targetCache = cache.access();
        r.retainedSelectionPair = [this](const std::string&, const AXMixerStripBinding::Binding& held,
                                         const TargetRegistrySnapshot&) -> std::optional<AXMixerStripBinding::HeldPair> {
            // A retained pair is given out only for the strip it was made for; one for another
            // strip counts as none.
            if (retained && retained->strip == held) return retained;
            return std::nullopt;
        };
        r.retainedSelectionPairForCapture = [this](const std::string&, const AXTrackBinding::Binding&,
                                                   const TargetRegistrySnapshot&) { return retainedForTrack; };
        r.gate = &gate;
        r.isCancelled = [this] { return cancelled; };
        return r;
    }

    /// A current reference to the rig's strip.
    std::string mixRef() {
        TargetDescriptor d{0, "Bass", std::nullopt, std::nullopt, std::nullopt};
        return registry->issueReference(TargetKind::mixerStrip, d, d.fingerprint(), std::nullopt, std::nullopt, strip)
            .rawValue;
    }
    /// A current reference to the first track header, proved against the simulated arrange window.
    std::string trackRef() {
        TargetDescriptor d{0, "Bass", std::nullopt, std::nullopt, std::nullopt};
        return registry->issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, scene.bind(0)).rawValue;
    }
    // Its strip is the rig's own, so assigning the result to retained passes the comparison in
    // runtime().
    AXMixerStripBinding::HeldPair pairOfStrip() { return {scene.bind(0), strip, "census"}; }

    ToolResult call(const std::string& command, const json& params) {
        return MixerDispatcher::handle(command, params, *router, runtime());
    }
    // Zero means that the command ended before any of the three channels was executed.
    std::size_t routed() const { return ax->seen().size() + mcu->seen().size() + scripter->seen().size(); }
};

} // namespace corvane::testing
