#include "Platform/PlatformHost.hpp"

// The Linux backends live with the simulated Logic Pro they serve.
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <cstdio>
#include <mutex>

namespace corvane::platform {

namespace {
std::mutex& hostMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<PlatformHost>& hostSlot() {
    static std::shared_ptr<PlatformHost> host;
    return host;
}
} // namespace

std::shared_ptr<PlatformHost> PlatformHost::live() {
    std::lock_guard lock(hostMutex());
    auto& host = hostSlot();
    if (!host) {
        auto made = simlogic::SimulatedHost::fromEnvironment();
        if (made) {
            host = *made;
        } else {
            // A scene that was asked for but cannot be loaded must not turn silently into the demo:
            // the host then has a Logic Pro that is not running, and says why once.
            std::fprintf(stderr, "corvane: CORVANE_SIMULATED_SCENE: %s; the simulated Logic Pro is not running\n",
                         made.error().c_str());
            simlogic::Model model = simlogic::demoScene();
            model.application.running = false;
            host = std::make_shared<simlogic::SimulatedHost>(std::move(model));
        }
    }
    return host;
}

bool PlatformHost::installLive(std::shared_ptr<PlatformHost> host) {
    std::lock_guard lock(hostMutex());
    auto& slot = hostSlot();
    if (slot || !host) return false;
    slot = std::move(host);
    return true;
}

} // namespace corvane::platform
