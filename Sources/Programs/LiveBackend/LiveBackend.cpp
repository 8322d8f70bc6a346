#include "Programs/LiveBackend/LiveBackend.hpp"

#include "Corvane/Accessibility/AXLocalePolicy.hpp"
#include "Platform/PlatformHost.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <cstdio>
#include <memory>

namespace corvane::programs {

namespace {
std::shared_ptr<platform::PlatformHost> makeLiveHost() {
    std::shared_ptr<platform::PlatformHost> host;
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
    prepareLiveHost(*host);
    return host;
}
} // namespace

void installLiveBackend() { platform::PlatformHost::installLiveFactory(makeLiveHost); }

void prepareLiveHost(platform::PlatformHost& host) {
    host.setInterfaceLabelTranslator(AXLocalePolicy::labelTranslator());
}

} // namespace corvane::programs
