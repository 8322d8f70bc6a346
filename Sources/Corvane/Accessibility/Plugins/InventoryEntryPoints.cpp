#include "Corvane/Accessibility/Plugins/PluginInventory.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"

// What the channel hands the insert inventory: its Mixer reveal over the menu bar, acting through
// three hooks that production fills from the platform (substitutes in tests).

namespace corvane {

namespace E = AXLogicProElements;

AccessibilityChannel::MixerReveal AccessibilityChannel::revealMixerForInventory(const E::Runtime& runtime,
                                                                                const MixerRevealHooks& hooks) {
    return revealMixerThroughMenuBar(runtime, hooks);
}

std::shared_ptr<const AccessibilityChannel::MixerRevealHooks>
AccessibilityChannel::liveMixerRevealHooks(const Runtime::LiveInputs& in) {
    auto hooks = std::make_shared<MixerRevealHooks>();
    // The platform's activation is safe from any thread, so no hop to the main thread is needed.
    hooks->activateLogic = [] { return ProcessUtils::activateLogicPro(); };
    hooks->postKeyEvent = [events = in.events](std::uint16_t keyCode, std::uint64_t flags, std::int32_t pid) {
        return events && ChannelsLive::postKeyEvent(*events, keyCode, flags, pid);
    };
    hooks->raiseTrackWindow = [logic = in.logicRuntime] { return logic && raisePluginTrackWindow(*logic); };
    return hooks;
}

} // namespace corvane
