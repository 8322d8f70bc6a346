#include "Programs/LiveBackend/LiveBackend.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Platform/PlatformHost.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <cstdlib>
#include <memory>

namespace corvane::programs {

std::expected<void, std::string> installLiveBackend() {
    // A scene that was asked for is read now, so that one that cannot be read stops the start instead
    // of leaving the user on another project; rendering it waits until something asks for the host.
    std::shared_ptr<simlogic::Model> scene;
    if (const char* named = std::getenv("CORVANE_SIMULATED_SCENE"); named && *named) {
        auto model = simlogic::SimulatedHost::sceneFromEnvironment();
        if (!model) return std::unexpected("CORVANE_SIMULATED_SCENE: " + model.error());
        scene = std::make_shared<simlogic::Model>(std::move(*model));
    }
    platform::PlatformHost::installLiveFactory([scene]() -> std::shared_ptr<platform::PlatformHost> {
        // Without a named scene the demo is built, which cannot fail.
        auto model = scene ? std::move(*scene) : *simlogic::SimulatedHost::sceneFromEnvironment();
        // The translator goes in before the first render: setting it afterwards renders the scene again.
        // The view is rendered when first looked at, so the server's start does not wait for it.
        return simlogic::SimulatedHost::fromScene(std::move(model), AXLocalePolicy::labelTranslator(),
                                                  /*deferFirstRender=*/true);
    });
    return {};
}

void prepareLiveHost(platform::PlatformHost& host) {
    host.setInterfaceLabelTranslator(AXLocalePolicy::labelTranslator());
}

} // namespace corvane::programs
