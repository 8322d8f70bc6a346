// The Library scans behind library.scan_all: a walk of Logic Pro's Library panel, a scan
// of the patch files on disk (the default) and both with a comparison summary.

#include <chrono>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {
// Runs one Library scan at a time for the whole channel. libraryScanAll claims a flag under lock_,
// picks a scan from the mode parameter and clears the flag once the scan returns. The scans work
// without lock_ and take it briefly to read or store fields_, so a caller must not hold it when it
// starts one. A failed disk scan can turn into a panel walk, while the combined scan needs the
// disk result and treats the panel as optional.
const char* kPanelNotFound = "Library panel not found. Open Library (Y) in Logic Pro.";

// Uses the steady clock, so a change of the system time cannot distort the figure. The cast
// truncates: 1999 microseconds reads as 1.
long elapsedMs(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}
} // namespace

// Lowercases before comparing, so "AX" and "ax" both pick the panel walk. A missing text and an
// unknown one such as "panel" both mean disk, so a misspelt mode yields a disk scan rather than an
// error.
AccessibilityChannel::LibraryScanMode AccessibilityChannel::parseLibraryScanMode(const std::optional<std::string>& text) {
    if (!text) return LibraryScanMode::disk;
    std::string lower = AXLocalePolicy::lowercased(*text);
    if (lower == "ax") return LibraryScanMode::ax;
    if (lower == "both") return LibraryScanMode::both;
    return LibraryScanMode::disk;
}

// Every source replaces the last scan and its label, but only "panel" and "disk" also replace
// their own copy. With "both" neither copy changes here, so the combined scan stores its panel
// result itself.
void AccessibilityChannel::recordLibraryScan(const LibraryRoot& root, const std::string& source) {
    std::lock_guard lock(lock_);
    fields_.lastScan = root;
    fields_.lastScanSource = source;
    if (source == "panel") fields_.lastPanelScan = root;
    else if (source == "disk") fields_.lastDiskScan = root;
}

ChannelResult AccessibilityChannel::libraryScanAll(const ChannelParams& params) {
    {
        // Check and claim share one lock, so two requests cannot both find the flag clear. A
        // running plugin scan refuses the request too. The block drops the lock before the scan
        // starts, because the scans lock again.
        std::lock_guard lock(lock_);
        if (fields_.libraryScanInProgress || fields_.pluginScanInProgress)
            return ChannelResult::error("Library scan already in progress");
        fields_.libraryScanInProgress = true;
    }
    std::optional<std::string> mode;
    if (auto it = params.find("mode"); it != params.end()) mode = it->second;
    ChannelResult result;
    switch (parseLibraryScanMode(mode)) {
    case LibraryScanMode::ax: result = runLiveLibraryScan(); break;
    case LibraryScanMode::disk: result = runDiskLibraryScan(); break;
    case LibraryScanMode::both: result = runCombinedLibraryScan(); break;
    }
    // The scans hand back failures as result values, so a failed scan reaches this point as well
    // and the next request is not refused.
    std::lock_guard lock(lock_);
    fields_.libraryScanInProgress = false;
    return result;
}

// Gives nullopt for a missing walk or runtime just as for a walk that found nothing. The live scan
// turns that into an error, the combined scan into "available":false.
std::optional<LibraryRoot> AccessibilityChannel::walkPanelForScan() {
    if (!runtime_.library.walkPanel || !runtime_.logicRuntime) return std::nullopt;
    return runtime_.library.walkPanel(*runtime_.logicRuntime);
}

ChannelResult AccessibilityChannel::runLiveLibraryScan() {
    const auto start = std::chrono::steady_clock::now();
    const auto& lib = runtime_.library;
    Log::info("scan_all: entering runLiveScan", Log::Subsystem::ax);
    if (!lib.walkPanel)
        return ChannelResult::error("The Library panel walk is not available in this build; nothing was read.");
    if (!runtime_.hasVisibleWindow || !runtime_.hasVisibleWindow()) {
        Log::info("scan_all: preflight failed — no visible Logic window", Log::Subsystem::ax);
        return ChannelResult::error(kPanelNotFound);
    }
    // Requires logicRuntime to be set, which is what lets the code after this check dereference it
    // without testing again.
    bool visible = runtime_.logicRuntime && lib.isLibraryPanelVisible && lib.isLibraryPanelVisible(*runtime_.logicRuntime);
    if (!visible) {
        Log::info("scan_all: preflight failed in " + std::to_string(elapsedMs(start)) + "ms — panel closed",
                  Log::Subsystem::ax);
        return ChannelResult::error(kPanelNotFound);
    }
    Log::info("scan_all: preflight OK in " + std::to_string(elapsedMs(start)) + "ms", Log::Subsystem::ax);
    std::optional<std::pair<std::string, std::string>> restore;
    {
        // Copies the last routed category and preset before the walk, so the selection to return
        // to is fixed before the panel is touched. Unless both are known, nothing is restored.
        std::lock_guard lock(lock_);
        if (fields_.lastRoutedCategory && fields_.lastRoutedPreset)
            restore = std::make_pair(*fields_.lastRoutedCategory, *fields_.lastRoutedPreset);
    }
    auto root = walkPanelForScan();
    if (!root) return ChannelResult::error(kPanelNotFound);
    root->selectionRestored = false;
    // The category goes first, then a pause of 150 ms, then the preset within it. If either
    // selection fails, selectionRestored stays false, but the scan itself still succeeds.
    if (restore && lib.selectCategory && lib.selectCategory(restore->first, *runtime_.logicRuntime)) {
        if (lib.sleepMillis) lib.sleepMillis(150);
        root->selectionRestored = lib.selectPreset && lib.selectPreset(restore->second, true, *runtime_.logicRuntime);
    }
    if (lib.writeInventory) lib.writeInventory(*root, "ax");
    recordLibraryScan(*root, "panel");
    if (!lib.encodeInventory) return ChannelResult::error("Failed to serialize library inventory");
    return lib.encodeInventory(*root, "panel");
}

// Records the scan before encoding it, so the result is kept even when no encoder is set. On
// failure the live scan takes over completely, and the answer is then labelled "panel" instead of
// "disk".
ChannelResult AccessibilityChannel::runDiskLibraryScan() {
    const auto start = std::chrono::steady_clock::now();
    const auto& lib = runtime_.library;
    Log::info("scan_all: entering runDiskScan (mode=disk)", Log::Subsystem::ax);
    auto scanned = lib.scanDisk ? lib.scanDisk()
                                : std::unexpected(std::string("the Library disk scanner is not available in this build"));
    if (!scanned) {
        if (lib.walkPanel) {
            Log::warn("scan_all: disk scan failed (" + scanned.error() + "); falling back to AX scan", Log::Subsystem::ax);
            return runLiveLibraryScan();
        }
        // Without a panel walk there is nothing to fall back to: say so rather than point at a mode
        // that cannot read the panel either.
        Log::warn("scan_all: disk scan failed (" + scanned.error() + ")", Log::Subsystem::ax);
        return ChannelResult::error("Disk scan failed: " + scanned.error() +
                                    "; the Library panel walk is not available in this build, so nothing was read.");
    }
    Log::info("scan_all: disk scan ok — " + std::to_string(scanned->leafCount) + " leaves, " +
                  std::to_string(scanned->folderCount) + " folders in " + std::to_string(elapsedMs(start)) + "ms",
              Log::Subsystem::ax);
    recordLibraryScan(*scanned, "disk");
    if (lib.writeInventory) lib.writeInventory(*scanned, "disk");
    if (!lib.encodeInventory) return ChannelResult::error("Failed to serialize library inventory");
    return lib.encodeInventory(*scanned, "disk");
}

// Answers with counts, not with the inventory. Without a disk result it stops before the panel is
// looked at.
ChannelResult AccessibilityChannel::runCombinedLibraryScan() {
    const auto& lib = runtime_.library;
    auto disk = lib.scanDisk ? lib.scanDisk() : std::unexpected(std::string("no disk scanner"));
    if (!disk) return ChannelResult::error("Disk scan failed: " + disk.error() + "; fall back to mode=ax");
    recordLibraryScan(*disk, "both");
    if (lib.writeInventory) lib.writeInventory(*disk, "disk");
    std::optional<LibraryRoot> panel;
    // A closed panel or a failed walk is no error here: panel stays empty, and the summary reports
    // zero counts for it.
    if (runtime_.logicRuntime && lib.isLibraryPanelVisible && lib.isLibraryPanelVisible(*runtime_.logicRuntime))
        panel = walkPanelForScan();
    if (panel) {
        std::lock_guard lock(lock_);
        fields_.lastPanelScan = *panel;
    }
    const int panelLeaves = panel ? panel->leafCount : 0;
    // A difference of totals, not a comparison of names: 120 disk leaves and 45 panel leaves give
    // 75. With 10 and 12 the floor gives 0 rather than -2.
    const int onlyOnDisk = std::max(0, disk->leafCount - panelLeaves);
    // Keys in their fixed order, no whitespace.
    std::string text = "{\"mode\":\"both\",\"disk\":{\"leafCount\":" + std::to_string(disk->leafCount) +
                       ",\"folderCount\":" + std::to_string(disk->folderCount) +
                       ",\"nodeCount\":" + std::to_string(disk->nodeCount) + "},\"ax\":{\"available\":" +
                       (panel ? "true" : "false") + ",\"leafCount\":" + std::to_string(panelLeaves) +
                       ",\"nodeCount\":" + std::to_string(panel ? panel->nodeCount : 0) +
                       "},\"diff\":{\"onlyOnDisk\":" + std::to_string(onlyOnDisk) + "}}";
    return ChannelResult::success(text);
}

} // namespace corvane
