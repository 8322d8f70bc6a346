// The Library scans behind library.scan_all: a walk of Logic Pro's Library panel, a scan
// of the patch files on disk (the default) and both with a comparison summary.

#include <chrono>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Library/LibraryBrowser.hpp"
#include "Corvane/Accessibility/Library/LibraryOperations.hpp"
#include "Corvane/Accessibility/Library/LibraryPanelScan.hpp"
#include "Corvane/Accessibility/Library/LibraryScanGuards.hpp"
#include "Corvane/Accessibility/Library/PluginInspector.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Core/Library/LibraryDiskScanner.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Log.hpp"
#include "Platform/Events/Events.hpp"
#include "Platform/PlatformHost.hpp"
#include "Platform/Workspace/Workspace.hpp"

namespace corvane {

namespace {
// Shared by the scan preflight, a panel walk that returns nothing and library.list without a
// runtime, so the user gets the same instruction in each case.
const char* kPanelNotFound = "Library panel not found. Open Library (Y) in Logic Pro.";

long elapsedMs(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}
} // namespace

// A missing mode and an unrecognized one both mean disk, so a misspelt mode still gets an answer
// and never starts a walk of the panel by itself. Matching ignores case: "AX" becomes "ax" and
// selects the panel walk.
AccessibilityChannel::LibraryScanMode AccessibilityChannel::parseLibraryScanMode(const std::optional<std::string>& text) {
    if (!text) return LibraryScanMode::disk;
    std::string lower = AXLocalePolicy::lowercased(*text);
    if (lower == "ax") return LibraryScanMode::ax;
    if (lower == "both") return LibraryScanMode::both;
    return LibraryScanMode::disk;
}

// Keeps the tree for later requests such as library.resolve_path. Every call replaces lastScan and
// its source; only "panel" and "disk" also fill their own slot, so any other label, such as
// "both", leaves those two as they were. It takes lock_ itself, so callers must not already hold
// it.
void AccessibilityChannel::recordLibraryScan(const LibraryRoot& root, const std::string& source) {
    std::lock_guard lock(lock_);
    fields_.lastScan = root;
    fields_.lastScanSource = source;
    if (source == "panel") fields_.lastPanelScan = root;
    else if (source == "disk") fields_.lastDiskScan = root;
}

// False until installLibraryRows has created the runner, since no walk can be under way without
// one.
bool AccessibilityChannel::libraryWalkRunning() const { return libraryWalks_ && libraryWalks_->busy(); }

// Shared by the two scans that need the panel, so a caller meets one error code, hint and
// precondition whichever mode it asked for.
ChannelResult AccessibilityChannel::libraryWalkInProgressRefusal() {
    return ChannelResult::error(
        HonestContract::encodeFailure(HonestContract::FailureError::readbackUnavailable,
                                      LibraryScanGuards::walkInProgressHint,
                                      {{"precondition", LibraryScanGuards::walkInProgressPrecondition}}));
}

// Admits one scan at a time, and none during a plugin scan, by testing and setting a flag in one
// locked step. The lock is then dropped for the scan itself, because recordLibraryScan and the
// restore step take lock_ again and a walk can last long. Every return inside the three scan
// functions comes back here, where the flag is cleared.
ChannelResult AccessibilityChannel::libraryScanAll(const ChannelParams& params) {
    {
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
    std::lock_guard lock(lock_);
    fields_.libraryScanInProgress = false;
    return result;
}

// An absent walker, an absent runtime and a walk that found nothing all come back as nullopt, so
// callers need a single test. It takes no turn on the runner; the caller must already hold one.
std::optional<LibraryRoot> AccessibilityChannel::walkPanelForScan() {
    if (!runtime_.library.walkPanel || !runtime_.logicRuntime) return std::nullopt;
    return runtime_.library.walkPanel(*runtime_.logicRuntime);
}

// The order matters: take the turn, check window and panel, note the last routed selection, walk,
// put the selection back, then store and encode. Nothing is clicked before the checks pass, and
// each failure up to the walk returns without touching the stored scans.
ChannelResult AccessibilityChannel::runLiveLibraryScan() {
    const auto start = std::chrono::steady_clock::now();
    const auto& lib = runtime_.library;
    Log::info("scan_all: entering runLiveScan", Log::Subsystem::ax);
    if (!lib.walkPanel)
        return ChannelResult::error("The Library panel walk is not available in this build; nothing was read.");
    // The walk clicks in the browser; so does a set_instrument load, or its walk that outlived its
    // deadline: one Library job at a time.
    auto turn = libraryWalks_ ? libraryWalks_->takeTurn() : std::nullopt;
    // Without a runner there is nobody to compete with, so the scan goes on. With one, an empty
    // turn means another Library job holds it. The turn stays in scope to the end of the function
    // and so covers the restoring clicks as well as the walk.
    if (libraryWalks_ && !turn) return libraryWalkInProgressRefusal();
    // An unset window check counts as no visible window, so the scan refuses rather than walking
    // blind.
    if (!runtime_.hasVisibleWindow || !runtime_.hasVisibleWindow()) {
        Log::info("scan_all: preflight failed — no visible Logic window", Log::Subsystem::ax);
        return ChannelResult::error(kPanelNotFound);
    }
    // A missing hook or runtime counts as a closed panel. Getting past this test also proves
    // logicRuntime is set, which the dereferences further down rely on.
    bool visible = runtime_.logicRuntime && lib.isLibraryPanelVisible && lib.isLibraryPanelVisible(*runtime_.logicRuntime);
    if (!visible) {
        Log::info("scan_all: preflight failed in " + std::to_string(elapsedMs(start)) + "ms — panel closed",
                  Log::Subsystem::ax);
        return ChannelResult::error(kPanelNotFound);
    }
    Log::info("scan_all: preflight OK in " + std::to_string(elapsedMs(start)) + "ms", Log::Subsystem::ax);
    std::optional<std::pair<std::string, std::string>> restore;
    {
        // Copied out under the lock so that the walk runs without it. Category and preset are
        // needed together; if either is unknown, no restore is attempted.
        std::lock_guard lock(lock_);
        if (fields_.lastRoutedCategory && fields_.lastRoutedPreset)
            restore = std::make_pair(*fields_.lastRoutedCategory, *fields_.lastRoutedPreset);
    }
    auto root = walkPanelForScan();
    if (!root) return ChannelResult::error(kPanelNotFound);
    // Starts as false and turns true only if both the category and the preset are selected again.
    // A failed restore does not fail the scan; the inventory is still returned and this field
    // reports it.
    root->selectionRestored = false;
    if (restore && lib.selectCategory && lib.selectCategory(restore->first, *runtime_.logicRuntime)) {
        if (lib.sleepMillis) lib.sleepMillis(150);
        // Put back without commit: a committing double click would load that patch onto whatever
        // track is selected now, and a read must not change the project.
        root->selectionRestored = lib.selectPreset && lib.selectPreset(restore->second, false, *runtime_.logicRuntime);
    }
    if (lib.writeInventory) lib.writeInventory(*root, "ax");
    // Stored before the encoder is checked, so later path lookups can use the tree even when this
    // request ends in a serialization error.
    recordLibraryScan(*root, "panel");
    if (!lib.encodeInventory) return ChannelResult::error("Failed to serialize library inventory");
    return lib.encodeInventory(*root, "panel");
}

// Reads files only and therefore takes no turn on the runner, which lets it work while an
// instrument walk is running. If the disk scan fails and a panel walk exists, the live scan
// answers instead.
ChannelResult AccessibilityChannel::runDiskLibraryScan() {
    const auto start = std::chrono::steady_clock::now();
    const auto& lib = runtime_.library;
    Log::info("scan_all: entering runDiskScan (mode=disk)", Log::Subsystem::ax);
    auto scanned = lib.scanDisk ? lib.scanDisk()
                                : std::unexpected(std::string("the Library disk scanner is not available in this build"));
    if (!scanned) {
        if (lib.walkPanel) {
            Log::warn("scan_all: disk scan failed (" + scanned.error() + "); falling back to AX scan", Log::Subsystem::ax);
            // The live scan takes its own turn and runs its own preflight, so this fallback can
            // still be refused. Its result is recorded and encoded as "panel", not "disk".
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

// Holds the turn for both halves and calls walkPanelForScan directly, because runLiveLibraryScan
// would ask for a second turn while this one is held. The disk half is mandatory and comes first,
// so a disk failure ends the request before the panel is touched.
ChannelResult AccessibilityChannel::runCombinedLibraryScan() {
    const auto& lib = runtime_.library;
    // Refused whole rather than answered without its panel half, which would read as no panel.
    auto turn = libraryWalks_ ? libraryWalks_->takeTurn() : std::nullopt;
    if (libraryWalks_ && !turn) return libraryWalkInProgressRefusal();
    auto disk = lib.scanDisk ? lib.scanDisk() : std::unexpected(std::string("no disk scanner"));
    if (!disk) return ChannelResult::error("Disk scan failed: " + disk.error() + "; fall back to mode=ax");
    recordLibraryScan(*disk, "both");
    if (lib.writeInventory) lib.writeInventory(*disk, "disk");
    // A closed panel is not an error here: the answer then says available false with zero counts,
    // which tells it apart from a panel that was read and found empty.
    std::optional<LibraryRoot> panel;
    if (runtime_.logicRuntime && lib.isLibraryPanelVisible && lib.isLibraryPanelVisible(*runtime_.logicRuntime))
        panel = walkPanelForScan();
    if (panel) {
        std::lock_guard lock(lock_);
        // Written directly rather than through recordLibraryScan, which would also replace
        // lastScan, and that must keep holding the disk tree recorded above.
        fields_.lastPanelScan = *panel;
    }
    const int panelLeaves = panel ? panel->leafCount : 0;
    // A difference of leaf counts, not a comparison of names. With 120 leaves on disk and 100 in
    // the panel it gives 20; with 90 and 100 it is held at 0; without a panel it equals the disk
    // count.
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

namespace {

// Adapts the two-number click callbacks to the browser's point type. The callbacks are copied, so
// the result does not depend on lib staying alive, and hooks that are not set leave the browser's
// defaults alone.
LibraryAccessor::BrowserRuntime browserOf(const AccessibilityChannel::LibraryServices& lib) {
    LibraryAccessor::BrowserRuntime b;
    if (lib.click) b.click = [c = lib.click](LibraryAccessor::Point p) { return c(p.x, p.y); };
    if (lib.doubleClick) b.doubleClick = [c = lib.doubleClick](LibraryAccessor::Point p) { return c(p.x, p.y); };
    return b;
}

// The steady clock has no meaningful zero, so these values serve only for differences and
// deadlines.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

void AccessibilityChannel::installLibraryRows() {
    // The rows capture this copy, so changing runtime_.library after installation does not reach
    // them. try_emplace also leaves any handler already registered under the same name in place.
    const auto lib = runtime_.library;
    handlers_.try_emplace("library.list", [](const HandlerContext& c) {
        if (!c.logicRuntime) return ChannelResult::error(kPanelNotFound);
        return LibraryScanGuards::listLibraryInventory(*c.logicRuntime);
    });
    handlers_.try_emplace("plugin.scan_presets", [lib](const HandlerContext& c) {
        if (!c.logicRuntime) return ChannelResult::error("Logic Pro is not running");
        PluginScanServices services;
        const auto rt = c.logicRuntime;
        // Prefers the library's own sleep and falls back to the runtime's, which counts in
        // seconds, so 250 becomes 0.25. With neither set, the scan does not wait at all.
        services.sleep = [sleepMillis = lib.sleepMillis, rt](int ms) {
            if (ms <= 0) return;
            if (sleepMillis) sleepMillis(static_cast<std::uint32_t>(ms));
            else if (rt->sleep) rt->sleep(ms / 1000.0);
        };
        return scanPluginPresets(*c.logicRuntime, c.submenuDelayMs.value_or(250), services);
    });
    handlers_.try_emplace("library.resolve_path", [](const HandlerContext& c) {
        return resolveLibraryPath(c.params, {c.lastPanelScan, c.lastDiskScan, c.lastScan, c.lastScanSource});
    });
    // The runner lives as long as the row, so an abandoned walk is joined with the channel.
    LibraryScanGuards::DeadlineClock clock{lib.monotonicNow ? lib.monotonicNow : steadySeconds,
                                           lib.monotonicSleep ? lib.monotonicSleep : [](double s) {
                                               std::this_thread::sleep_for(std::chrono::duration<double>(s));
                                           }};
    libraryWalks_ = std::make_shared<LibraryScanGuards::DeadlineRunner>(clock);
    // The row and the channel share one runner, which is how a panel scan and a set_instrument
    // walk exclude each other.
    auto runner = libraryWalks_;
    handlers_.try_emplace("track.set_instrument", [lib, runner](const HandlerContext& c) {
        if (!c.logicRuntime) return ChannelResult::error("Cannot locate Logic Pro's interface; nothing was sent.");
        LibraryPanelHooks hooks;
        hooks.isLibraryPanelVisible = c.panelCheck;
        // True says only that the step was gone through, even if no activation step exists;
        // whether the panel is open is for isLibraryPanelVisible to tell.
        hooks.openLibraryPanel = [open = c.activationStep](const AXLogicProElements::Runtime& rt) {
            if (open) open(rt);
            return true;
        };
        hooks.inventoryKind = c.cachedNodeKind;
        hooks.inventoryContains = c.cachedPathExists;
        InstrumentLoadServices services;
        services.browser = browserOf(lib);
        services.activateLogicPro = lib.activateLogicPro;
        // A raw pointer is enough because the handler's captured shared_ptr keeps the runner alive
        // for the whole call.
        services.runner = runner.get();
        services.now = lib.monotonicNow ? lib.monotonicNow : steadySeconds;
        return corvane::setInstrument(c.params, *c.logicRuntime, hooks, c.canPostEvents, services);
    });
}

AccessibilityChannel::LibraryServices AccessibilityChannel::liveLibraryServices(const Runtime::LiveInputs& in) {
    LibraryServices lib;
    auto logic = in.logicRuntime;
    auto events = in.events;
    auto micros = in.sleepMicros;
    // Takes seconds and passes microseconds, so 0.02 becomes 20000. Without a sleep hook the
    // pauses vanish and events follow each other at once.
    auto pause = [micros](double seconds) {
        if (micros) micros(static_cast<std::uint32_t>(seconds * 1e6));
    };
    lib.activateLogicPro = [] { ProcessUtils::activateLogicPro(); };
    // One real click or double click at a screen point: Logic Pro first comes to the front.
    auto post = [events, pause](double x, double y, bool twice) {
        if (!events) return false;
        ProcessUtils::activateLogicPro();
        pause(0.12);
        pause(0.03);
        auto source = events->createSource(platform::EventSourceState::combinedSession);
        if (!source) return false;
        // The click count has to be set before posting, as it travels with the event. post returns
        // nothing, so true means that the event was created and handed over, not that Logic Pro
        // received it.
        auto send = [&](platform::MouseEventType type, std::int64_t state) {
            auto e = events->createMouseEvent(&*source, type, x, y, platform::MouseButton::left);
            if (!e) return false;
            e->clickCount = state;
            events->post(platform::EventTapLocation::hid, *e);
            return true;
        };
        if (!twice) {
            if (!send(platform::MouseEventType::leftDown, 1)) return false;
            pause(0.02);
            return send(platform::MouseEventType::leftUp, 1);
        }
        // A double click is two full press and release pairs, the first with click count 1 and the
        // second with 2. The count marks the second pair as a double click; two pairs with count 1
        // would read as separate clicks.
        if (!send(platform::MouseEventType::leftDown, 1) || !send(platform::MouseEventType::leftUp, 1)) return false;
        pause(0.04);
        return send(platform::MouseEventType::leftDown, 2) && send(platform::MouseEventType::leftUp, 2);
    };
    lib.click = [post](double x, double y) { return post(x, y, false); };
    lib.doubleClick = [post](double x, double y) { return post(x, y, true); };
    lib.sleepMillis = [pause](std::uint32_t ms) { pause(ms / 1000.0); };
    // set_instrument's walk and the panel scan race their deadline on the steady clock.
    lib.monotonicNow = steadySeconds;
    lib.monotonicSleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    lib.isLibraryPanelVisible = [](const AXLogicProElements::Runtime& rt) { return LibraryAccessor::isLibraryPanelVisible(rt); };
    // Must come after click and doubleClick are set, since browserOf copies them at this moment;
    // built earlier, the selection and walk hooks below would have no way to click.
    auto browser = browserOf(lib);
    lib.selectCategory = [browser](const std::string& name, const AXLogicProElements::Runtime& rt) {
        return LibraryAccessor::selectCategory(name, rt, browser);
    };
    lib.selectPreset = [browser](const std::string& name, bool commit, const AXLogicProElements::Runtime& rt) {
        return LibraryAccessor::selectPreset(name, commit, rt, browser);
    };
    lib.walkPanel = [browser](const AXLogicProElements::Runtime& rt) {
        LibraryAccessor::LiveProbeInputs inputs;
        inputs.rt = &rt;
        inputs.browser = browser;
        inputs.logicPID = rt.logicProPID ? rt.logicProPID() : std::nullopt;
        inputs.focusedApplicationPID = rt.focusedApplicationPID;
        return LibraryAccessor::scanLibraryPanel(12, 150, LibraryAccessor::makeLiveProbe(inputs));
    };
    lib.scanDisk = []() -> std::expected<LibraryRoot, std::string> {
        std::string home;
        std::string application;
        if (auto host = platform::PlatformHost::live()) {
            if (auto h = host->directories().home()) home = h->string();
            if (auto url = LogicProTarget::applicationURL(LogicProTarget::Operations::live())) {
                application = *url;
                if (application.rfind("file://", 0) == 0) application = application.substr(7);
                while (application.size() > 1 && application.back() == '/') application.pop_back();
            }
        }
        auto scanned = LibraryDiskScanner::scan(home, application, LibraryDiskScanner::FileSystem::standard());
        if (!scanned) return std::unexpected(scanned.error().description());
        return *scanned;
    };
    lib.writeInventory = [](const LibraryRoot& root, const std::string& source) {
        // The error_code overload keeps an unreadable working directory from throwing; the
        // inventory then goes to "./Resources".
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        LibraryScanGuards::writeLibraryInventory(root, source, (ec ? std::string(".") : cwd.string()) + "/Resources");
    };
    lib.encodeInventory = [](const LibraryRoot& root, const std::string& source) {
        return LibraryScanGuards::encodeLibraryInventoryJSON(root, source);
    };
    lib.resolvePath = [](const std::string& path, const LibraryRoot& root) { return LibraryAccessor::resolvePath(path, root); };
    lib.activateAndShowLibrary = [events, pause](const AXLogicProElements::Runtime& rt) {
        ProcessUtils::activateLogicPro();
        pause(0.15);
        // Gives openLibraryViaViewMenu a way to press a key. False means nothing was posted,
        // because no event system, source or event could be obtained.
        openLibraryViaViewMenu(rt, [events](std::uint16_t key) {
            if (!events) return false;
            auto source = events->createSource(platform::EventSourceState::hidSystem);
            if (!source) return false;
            // Both events are created before either is posted, so a failure cannot leave the key
            // pressed without its release.
            auto down = events->createKeyboardEvent(&*source, key, true);
            auto up = events->createKeyboardEvent(&*source, key, false);
            if (!down || !up) return false;
            events->post(platform::EventTapLocation::hid, *down);
            events->post(platform::EventTapLocation::hid, *up);
            return true;
        });
    };
    (void)logic;
    return lib;
}

} // namespace corvane
