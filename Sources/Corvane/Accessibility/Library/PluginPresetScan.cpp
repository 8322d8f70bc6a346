// plugin.scan_presets: the preset menu of an open plug-in window, walked into one cache document.
// The answer is not kept: no file, no copy in memory.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Library/PluginInspector.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Library/LibraryModel.hpp"

namespace corvane {

// Runs one preset scan from start to end: it finds the application and its plug-in window, opens
// the preset menu, walks it through a live probe, dismisses it and returns the tree with its
// counts and timing as JSON text. The order matters, since the walk needs an open menu and the
// window search needs a running application. Each step that fails ends the scan with its own
// error.
ChannelResult scanPluginPresets(const AXLogicProElements::Runtime& runtime, std::int64_t submenuOpenDelayMs,
                                const PluginScanServices& services) {
    const auto& ax = runtime.ax;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return ChannelResult::error("Logic Pro is not running");
    const AXElement app = ax.axApp(*pid);
    auto window = PluginInspector::findPresetPluginWindow(app, ax);
    if (!window)
        return ChannelResult::error(
            "No plugin window with Setting dropdown found. Open an instrument plugin window first.");
    auto popup = PluginInspector::isPresetPopup(*window, 0, 8, ax);
    if (!popup) return ChannelResult::error("Setting popup not found in plugin window");
    auto sleep = [&](int ms) {
        if (services.sleep) services.sleep(ms);
    };

    (void)AXHelpers::performActionResult(*popup, "AXShowMenu", ax);
    sleep(350);
    // Only a menu with at least five children is accepted, so a shorter one is treated as not
    // having appeared.
    auto menu = PluginInspector::findMenuWithChildren(app, 5, 0, 5, ax);
    if (!menu) {
        (void)AXHelpers::performActionResult(*popup, "AXPress", ax);
        sleep(350);
        menu = PluginInspector::findMenuWithChildren(app, 5, 0, 5, ax);
    }
    if (!menu) return ChannelResult::error("Setting menu did not appear after AXShowMenu/AXPress (or already dismissed)");

    const AXUIElementSendable held{*menu};
    // The same delay serves twice, as the settle time of the probe's presses and as that of the
    // walk.
    const auto probe = PluginInspector::liveProbe(held, static_cast<int>(submenuOpenDelayMs), ax, sleep);

    auto monotonic = services.monotonicNow ? services.monotonicNow : [] { return std::chrono::steady_clock::now(); };
    const auto start = monotonic();
    auto tree = PluginInspector::enumerateMenuTree(probe, maxPluginMenuDepth, static_cast<int>(submenuOpenDelayMs));
    // Covers the walk alone, without the waits for the menu to open, and is cut to whole
    // milliseconds.
    const auto durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(monotonic() - start).count();
    // Returns before the cancel below, so nothing more is sent to the menu once focus is lost.
    if (!tree && tree.error().kind == PluginError::Kind::focusLost)
        return ChannelResult::error("Logic Pro lost focus mid-scan");
    // Closed directly on the menu, so that no menu is left open over the project.
    (void)AXHelpers::performActionResult(held.element, "AXCancel", ax);
    // Tested after the cancel, so the menu is dismissed for this failure too.
    if (!tree) return ChannelResult::error("Plugin menu mutated mid-scan; aborted");

    // Must be taken before the root is moved into the cache further down. Cycles come from the
    // walk's own counter, as these counts do not include them.
    const auto counts = countPresetTree(tree->root);
    PluginPresetCache cache;
    cache.schemaVersion = 1;
    cache.pluginName = "(focused-plugin)";
    cache.pluginIdentifier = "(unknown \u2014 T6 will resolve via AU registry)";
    cache.contentHash = "(deferred)";
    cache.generatedAt = LibraryAccessor::formatGeneratedAt(services.wallNow ? services.wallNow()
                                                                            : std::chrono::system_clock::now());
    cache.scanDurationMs = static_cast<std::int64_t>(durationMs);
    cache.measuredSubmenuOpenDelayMs = submenuOpenDelayMs;
    cache.truncatedBranches = counts.truncated;
    cache.probeTimeouts = counts.probeTimeouts;
    cache.cycleCount = tree->cycleCount;
    cache.nodeCount = counts.nodes;
    cache.leafCount = counts.leaves;
    cache.folderCount = counts.folders;
    cache.root = std::move(tree->root);
    auto text = writeJSON(toJSON(cache), true);
    if (!text) return ChannelResult::error("Plugin scan failed: " + text.error().description());
    if (!isValidUTF8(*text)) return ChannelResult::error("Failed to encode plugin preset cache JSON");
    return ChannelResult::success(*text);
}

} // namespace corvane
