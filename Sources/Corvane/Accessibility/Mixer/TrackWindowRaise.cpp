#include <optional>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginTrackBinding.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

// The window raises the verified plug-in operations and the Mixer reveal share: while a plug-in
// track binding is published they act on that binding's window only, so a raise never brings up a
// window the operation did not prove.

namespace corvane {

namespace E = AXLogicProElements;

namespace {

// The first of Logic Pro's windows, in AXWindows order, that holds the Mixer group.
std::optional<AXElement> mixerWindow(const E::Runtime& runtime) {
    const auto& ax = runtime.ax;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return std::nullopt;
    auto windows = AXHelpers::readElementsAttribute(ax.axApp(*pid), "AXWindows", ax).value_or(std::vector<AXElement>{});
    const AXHelpers::WalkFilter mixerGroup{"AXGroup", std::nullopt, "Mixer"};
    for (const auto& window : windows)
        if (AXHelpers::findFirstDescendant(window, mixerGroup, 6, ax)) return window;
    return std::nullopt;
}

bool raise(const AXElement& window, const E::Runtime& runtime) {
    return runtime.ax.performAction && runtime.ax.performAction(window, "AXRaise");
}

void makeMainAndFocused(const AXElement& window, const E::Runtime& runtime) {
    if (!runtime.ax.setAttributeValue) return;
    runtime.ax.setAttributeValue(window, "AXMain", AXValue(true));
    runtime.ax.setAttributeValue(window, "AXFocused", AXValue(true));
}

// The held binding's window when it is still current; nothing (and no raise) otherwise.
std::optional<AXElement> heldWindow(const AXPluginTrackBinding::Binding& held, const E::Runtime& runtime) {
    if (!held.isStillCurrent(runtime)) return std::nullopt;
    return AXPluginTrackBinding::windowOf(held, runtime);
}

} // namespace

bool AccessibilityChannel::raiseTrackWindow(const E::Runtime& runtime) {
    if (auto held = AXPluginTrackBinding::heldBinding()) {
        auto window = heldWindow(*held, runtime);
        return window && raise(*window, runtime);
    }
    if (!runtime.logicProPID || !runtime.logicProPID()) return false;
    if (auto window = mixerWindow(runtime)) return raise(*window, runtime);
    auto main = E::findMainWindow(runtime);
    return main && raise(*main, runtime);
}

bool AccessibilityChannel::raisePluginTrackWindow(const E::Runtime& runtime) {
    if (auto held = AXPluginTrackBinding::heldBinding()) {
        auto window = heldWindow(*held, runtime);
        if (!window) return false;
        makeMainAndFocused(*window, runtime);
        return raise(*window, runtime);
    }
    if (auto window = mixerWindow(runtime)) {
        makeMainAndFocused(*window, runtime);
        return raise(*window, runtime);
    }
    return raiseTrackWindow(runtime);
}

} // namespace corvane
