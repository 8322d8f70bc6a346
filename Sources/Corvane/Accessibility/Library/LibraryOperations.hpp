#pragma once

// The Library operations of the Accessibility channel that stand on the browser primitives:
// library.resolve_path over the recorded scans, and track.set_instrument with the View-menu
// opening of the Library panel.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "Corvane/Accessibility/Library/LibraryBrowser.hpp"
#include "Corvane/Accessibility/Library/LibraryScanGuards.hpp"
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/Library/LibraryModel.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

// The recorded scans, as the channel holds them when a request arrives.
struct RecordedLibraryScans {
    std::optional<LibraryRoot> lastPanelScan;
    std::optional<LibraryRoot> lastDiskScan;
    std::optional<LibraryRoot> lastScan;
    std::optional<std::string> lastScanSource;
};

// library.resolve_path: a success whose JSON carries the outcome, or the missing-path error.
ChannelResult resolveLibraryPath(const ChannelParams& params, const RecordedLibraryScans& scans);
std::optional<std::string> libraryPathReason(std::optional<LibraryNodeKind> kind);
std::string libraryPathKindWarning(const std::string& path, std::optional<LibraryNodeKind> kind);

// The panel and inventory services set_instrument receives, built per call.
struct LibraryPanelHooks {
    std::function<bool(const AXLogicProElements::Runtime&)> isLibraryPanelVisible;
    std::function<bool(const AXLogicProElements::Runtime&)> openLibraryPanel;
    std::function<std::optional<LibraryNodeKind>(const std::string& path)> inventoryKind;
    std::function<std::optional<bool>(const std::string& path)> inventoryContains;

    // The two inventory hooks over copies of the scans taken now.
    static LibraryPanelHooks overScans(const std::optional<LibraryRoot>& panel, const std::optional<LibraryRoot>& disk);
};

// What set_instrument needs beyond the interface runtime.
struct InstrumentLoadServices {
    LibraryAccessor::BrowserRuntime browser;
    // Brings Logic Pro to the front (the caller then waits 150 ms).
    std::function<void()> activateLogicPro;
    // The runner of the browser walk; it stays owned by the channel so that an abandoned walk
    // is joined and can be told to stop.
    LibraryScanGuards::DeadlineRunner* runner = nullptr;
    // Seconds, monotonic: the waits for the next path level.
    std::function<double()> now;
    double deadlineSeconds = 30;
};

ChannelResult setInstrument(const ChannelParams& params, const AXLogicProElements::Runtime& rt,
                            const LibraryPanelHooks& hooks, const std::function<bool()>& canPostEvents,
                            const InstrumentLoadServices& services);

// Presses View > "Show Library"; posts Escape when the menu opened but no item was pressed.
bool openLibraryViaViewMenu(const AXLogicProElements::Runtime& rt, const std::function<bool(std::uint16_t)>& postKey);

// The browser walk to a patch; stops at once when `abandoned` turns true.
bool navigateLibraryPath(const std::vector<std::string>& segments, const AXLogicProElements::Runtime& rt,
                         const LibraryAccessor::BrowserRuntime& browser, const std::function<double()>& now,
                         const std::atomic<bool>& abandoned);

} // namespace corvane
