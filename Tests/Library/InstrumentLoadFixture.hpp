#pragma once

// track.set_instrument through the Accessibility channel as the server builds it (its production
// runtime record with the Library services: the View-menu hook, the browser clicks posted as mouse
// events, the walk under its deadline) over a simulated Logic Pro on virtual time. Every pause of a
// load advances the virtual clock, on which the preset column opens; a test may look in on each
// pause (from whichever thread paused) to change the application as another hand would.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Platform/AX/AX.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

namespace corvane::librarytest {

class VirtualClock {
public:
    double now() const {
        std::lock_guard lock(mutex_);
        return seconds_;
    }
    void advance(double seconds) {
        std::function<void()> look;
        {
            std::lock_guard lock(mutex_);
            seconds_ += seconds;
            look = onPause_;
        }
        if (look) look();
    }
    void onPause(std::function<void()> look) {
        std::lock_guard lock(mutex_);
        onPause_ = std::move(look);
    }

private:
    mutable std::mutex mutex_;
    double seconds_ = 0;
    std::function<void()> onPause_;
};

struct InstrumentLoad {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::shared_ptr<AXLogicProElements::Runtime> logic;
    std::shared_ptr<AccessibilityChannel> channel;
    ChannelResult last;

    // `scene` holds scene members ("tracks", "library", "mixer"...); the demo scene fills the rest.
    explicit InstrumentLoad(const nlohmann::json& scene) {
        auto model = simlogic::loadScene(scene.dump());
        if (!model) throw std::runtime_error(model.error().message);
        simlogic::SimulatedLogicOptions options;
        options.clock = [c = clock] { return c->now(); };
        options.translator = AXLocalePolicy::labelTranslator();
        host = std::make_shared<simlogic::SimulatedHost>(std::move(*model), std::move(options));
        host->setTestRecording(true);
        auto app = host->logic();
        auto lookups = AXLogicProElements::Runtime::make(
            [app]() -> std::optional<std::int32_t> {
                if (!app->running()) return std::nullopt;
                return app->pid();
            },
            AXHelpers::Runtime::live(host->accessibility()));
        lookups.sleep = [c = clock](double seconds) { c->advance(seconds); };
        logic = std::make_shared<AXLogicProElements::Runtime>(std::move(lookups));

        AccessibilityChannel::Runtime::LiveInputs in;
        in.accessibility = host->accessibility();
        in.events = host->events();
        in.windowList = host->windowList();
        in.inputSources = host->inputSources();
        in.logicRuntime = logic;
        in.sleepMicros = [c = clock](std::uint32_t us) { c->advance(us / 1e6); };
        channel = std::make_shared<AccessibilityChannel>(AccessibilityChannel::Runtime::live(in));
    }
    // A look-in may hold the application, whose clock holds this fixture's clock: dropped here, or
    // the two would keep each other (and the whole simulated host) alive.
    ~InstrumentLoad() { clock->onPause({}); }
    InstrumentLoad(const InstrumentLoad&) = delete;
    InstrumentLoad& operator=(const InstrumentLoad&) = delete;

    // The channel's answer as JSON; a plain text answer as a JSON string.
    nlohmann::json load(const ChannelParams& params) {
        last = channel->execute("track.set_instrument", params);
        auto parsed = nlohmann::json::parse(last.text, nullptr, false);
        return parsed.is_discarded() ? nlohmann::json(last.text) : parsed;
    }

    simlogic::SimulatedLogicPro& app() { return *host->logic(); }
    nlohmann::json state() { return nlohmann::json::parse(app().dumpState()); }
    std::string rowKey(const std::string& track) {
        for (const auto& t : app().snapshot().tracks)
            if (t.name == track) return "track/" + std::to_string(t.id);
        ADD_FAILURE() << "no track " << track;
        return "";
    }
    AXElement element(const std::string& key) {
        auto e = app().element(key);
        EXPECT_TRUE(e.has_value()) << "no element for " << key;
        return e.value_or(AXElement());
    }
    // Every read of `attribute` on `key` (on any element when `key` is empty) fails with `status`.
    void failReads(const std::string& key, const std::string& attribute,
                   platform::AXError status = platform::AXError::cannotComplete) {
        host->tree()->forceStatus(
            {platform::AXCall::copyAttributeValue, key.empty() ? AXElement() : element(key), attribute, status, {}});
    }
    int escapes() {
        int n = 0;
        for (const auto& e : app().receivedEvents()) n += e.description == "key 53 down";
        return n;
    }
};

} // namespace corvane::librarytest
