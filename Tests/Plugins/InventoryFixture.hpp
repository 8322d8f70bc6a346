#pragma once

// The simulated Logic Pro behind the channel router, wired as the server wires the Accessibility
// channel (its production Mixer-reveal hooks post keys and Escape to the simulated desktop and raise
// through the interface), on virtual time: every pause advances the clock the application runs on,
// so a Mixer that shows late shows on the pause that passes that moment. Only Logic Pro's activation
// is this host's own, since the process-wide platform is another simulated host.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Plugins/PluginInventory.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Tracks/TracksFixture.hpp"
#include "Support/SimulatedLogicRuntime.hpp"

namespace corvane::pluginstest {

using json = nlohmann::json;

inline std::chrono::steady_clock::time_point virtualInstant(std::uint64_t micros) {
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(micros));
}

struct InventorySim {
    std::shared_ptr<trackstest::VirtualTime> time = std::make_shared<trackstest::VirtualTime>();
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::shared_ptr<AXLogicProElements::Runtime> logic;
    std::shared_ptr<AccessibilityChannel> channel;
    std::unique_ptr<ChannelRouter> router;
    std::shared_ptr<int> activations = std::make_shared<int>(0);
    ChannelResult last;

    explicit InventorySim(simlogic::Model model) {
        model.assignIds();
        simlogic::SimulatedLogicOptions options;
        options.clock = [t = time] { return static_cast<double>(t->micros) / 1e6; };
        options.translator = AXLocalePolicy::labelTranslator();
        host = std::make_shared<simlogic::SimulatedHost>(std::move(model), std::move(options));
        host->setTestRecording(true);
        host->tree()->setCallRecording(true);
        auto h = host;
        auto t = time;
        auto lookups = testsupport::simulatedLogicRuntime(host);
        lookups.sleep = [t](double seconds) { t->sleep(static_cast<std::uint32_t>(seconds * 1e6)); };
        lookups.monotonicNow = [t] { return virtualInstant(t->micros); };
        lookups.onScreenWindowList = [h]() -> std::optional<WindowList> {
            auto windows = h->windowList()->copyWindowInfo(platform::WindowListOption::onScreenOnlyExcludingDesktop);
            if (!windows) return std::nullopt;
            return windowInfoDictionaries(*windows);
        };
        logic = std::make_shared<AXLogicProElements::Runtime>(std::move(lookups));
        AXLogicProElements::setCensusSleepForTesting([](double) {});

        AccessibilityChannel::Runtime::LiveInputs in;
        in.accessibility = host->accessibility();
        in.events = host->events();
        in.windowList = host->windowList();
        in.logicRuntime = logic;
        in.sleepMicros = [t](std::uint32_t us) { t->sleep(us); };
        auto hooks = std::make_shared<AccessibilityChannel::MixerRevealHooks>(*AccessibilityChannel::liveMixerRevealHooks(in));
        hooks->activateLogic = [h, n = activations] {
            ++*n;
            return h->desktop()->activate(h->logic()->pid(), {});
        };
        in.mixerReveal = hooks;
        channel = std::make_shared<AccessibilityChannel>(AccessibilityChannel::Runtime::live(in));
        router = std::make_unique<ChannelRouter>();
        router->registerChannel(channel);
        host->tree()->setCallRecording(false);
        host->tree()->setCallRecording(true);
    }

    simlogic::SimulatedLogicPro& app() { return *host->logic(); }

    json inventory(const ChannelParams& params) {
        last = router->route("plugin.get_inventory", params);
        auto parsed = json::parse(last.text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << last.text;
        return parsed;
    }

    // Accessibility calls of one kind since the start (or since `forget`).
    std::size_t calls(platform::AXCall call) { return host->tree()->callCount(call); }
    std::size_t presses(const std::string& key, const std::string& action = "AXPress") {
        auto e = app().element(key);
        if (!e) return 0;
        return host->tree()->callCount(platform::AXCall::performAction, *e, action);
    }
    void forget() {
        host->tree()->setCallRecording(false);
        host->tree()->setCallRecording(true);
        app().setTestRecording(false);
        app().setTestRecording(true);
    }
    std::vector<std::string> keysReceived() {
        std::vector<std::string> out;
        for (const auto& e : app().receivedEvents())
            if (e.description.rfind("key", 0) == 0) out.push_back(e.description);
        return out;
    }
    double seconds() const { return static_cast<double>(time->micros) / 1e6; }
    // Where each Escape press was posted, as the desktop recorded it: "logic" for Logic Pro's
    // process, "tap" for the system tap (where it reaches whatever holds the keyboard), else "pid <n>".
    std::vector<std::string> escapeTargets() {
        std::vector<std::string> out;
        for (const auto& posted : host->desktop()->postedEvents()) {
            const auto* key = std::get_if<platform::KeyboardEvent>(&posted.event);
            if (!key || key->virtualKey != 53 || !key->keyDown) continue;
            if (posted.tap) out.push_back("tap");
            else if (posted.pid == app().pid()) out.push_back("logic");
            else out.push_back("pid " + std::to_string(posted.pid.value_or(-1)));
        }
        return out;
    }
};

// The demo project with the Mixer shown and inserts on Bass (track 0): Channel EQ, a bypassed
// Compressor, a plug-in the stock catalogue does not know, then the empty slot.
inline simlogic::Model insertsScene(bool mixerShown = true) {
    auto m = simlogic::demoScene();
    m.windows.mixer = mixerShown;
    simlogic::StripSlots bass;
    bass.inserts = {simlogic::SimPlugin{"Channel EQ", false, {}},
                    simlogic::SimPlugin{"Compressor", true, {}},
                    simlogic::SimPlugin{"Space Designer", false, {}}};
    m.mixer.slots[m.tracks[0].id] = bass;
    return m;
}

} // namespace corvane::pluginstest
