// Finding a plug-in window and its preset pop-up, the open preset menu, the track plug-in window
// operations over their injected runtime, and Audio Unit version numbers.

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Library/PluginInspector.hpp"

namespace corvane::PluginInspector {

namespace {

std::string roleOf(const AXElement& e, const AXHelpers::Runtime& ax) {
    return AXHelpers::readStringAttribute(e, "AXRole", ax).value_or("");
}

std::vector<AXElement> childrenOf(const AXElement& e, const AXHelpers::Runtime& ax) {
    return ax.children ? ax.children(e) : std::vector<AXElement>{};
}

} // namespace

std::optional<AXElement> isPresetPopup(const AXElement& element, int depth, int maxDepth,
                                       const AXHelpers::Runtime& ax) {
    if (depth > maxDepth) return std::nullopt;
    if (roleOf(element, ax) == "AXPopUpButton") {
        // The pop-up shows the current preset's name; only the generic names stand there when no
        // stored preset is loaded, so they are matched as written.
        if (auto value = AXHelpers::readStringAttribute(element, "AXValue", ax))
            for (const auto& token : AXLocalePolicy::pluginPresetPopupTokens().allLabels())
                if (value->find(token) != std::string::npos) return element;
    }
    for (const auto& child : childrenOf(element, ax))
        if (auto hit = isPresetPopup(child, depth + 1, maxDepth, ax)) return hit;
    return std::nullopt;
}

std::optional<AXElement> findPresetPluginWindow(const AXElement& application, const AXHelpers::Runtime& ax) {
    auto windows = AXHelpers::readElementsAttribute(application, "AXWindows", ax).value_or(std::vector<AXElement>{});
    for (const auto& window : windows) {
        // Project windows are never plug-in windows, whatever pop-up they show.
        if (AXHelpers::readStringAttribute(window, "AXTitle", ax).value_or("").find(".logicx") != std::string::npos)
            continue;
        if (isPresetPopup(window, 0, 8, ax)) return window;
    }
    return std::nullopt;
}

std::optional<AXElement> findMenuWithChildren(const AXElement& element, int minChildren, int depth, int maxDepth,
                                              const AXHelpers::Runtime& ax) {
    if (depth > maxDepth) return std::nullopt;
    const auto role = roleOf(element, ax);
    // The menu bar's menus are always there and long enough; taking one for the preset menu would
    // list (and press) menu commands as presets.
    if (role == "AXMenuBar") return std::nullopt;
    const auto children = childrenOf(element, ax);
    if (role == "AXMenu" && static_cast<int>(children.size()) >= minChildren) return element;
    for (const auto& child : children)
        if (auto hit = findMenuWithChildren(child, minChildren, depth + 1, maxDepth, ax)) return hit;
    return std::nullopt;
}

std::optional<AXUIElementSendable> findPluginWindow(std::int64_t trackIndex, const PluginWindowRuntime& runtime) {
    return runtime.findWindow ? runtime.findWindow(trackIndex) : std::nullopt;
}

std::optional<PluginIdentity> identifyPlugin(const AXUIElementSendable& window, const PluginWindowRuntime& runtime) {
    return runtime.identifyPlugin ? runtime.identifyPlugin(window) : std::nullopt;
}

std::expected<AXUIElementSendable, OpenPluginWindowError>
openPluginWindow(std::int64_t trackIndex, const PluginWindowRuntime& runtime,
                 const std::function<void(int millis)>& probeSleep, std::int64_t timeoutMs) {
    auto now = [&] { return runtime.nowMs ? runtime.nowMs() : std::int64_t{0}; };
    const auto start = now();
    if (!runtime.openWindow) return std::unexpected(PluginWindowOpenFailure{"no window opener"});
    // The opener's own answer is not trusted as the window: only the track's window found afterwards is.
    if (auto opened = runtime.openWindow(trackIndex); !opened) return std::unexpected(opened.error());
    while (true) {
        if (auto window = findPluginWindow(trackIndex, runtime)) return *window;
        // Without a clock there is no time-out to wait for: one look only.
        if (!runtime.nowMs || now() - start >= timeoutMs) return std::unexpected(PluginError::openTimeout(trackIndex));
        if (probeSleep) probeSleep(100);
    }
}

bool closePluginWindow(const AXUIElementSendable& window, const PluginWindowRuntime& runtime) {
    return runtime.closeWindow && runtime.closeWindow(window);
}

std::optional<std::string> decodeAUVersion(std::uint32_t version) {
    if (version == 0) return std::nullopt;
    return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
           std::to_string(version & 0xFF);
}

} // namespace corvane::PluginInspector
