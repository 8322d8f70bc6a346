// The production steps of record_sequence, over the live interface and the server's services.

#include <thread>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Regions/ArrangeRegions.hpp"
#include "Corvane/Core/Host/SMFTemporaryFiles.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Tools/Tracks/RecordSequence.hpp"

namespace corvane::TrackDispatcher {

namespace {

// The arrange area's regions as the channel lists them.
std::expected<std::vector<RegionInfo>, std::string> enumerateArrangeRegions() {
    // A failed read passes on only the error's message text, which verifyImportedRegion later
    // reports as readback_error.
    auto read = AccessibilityChannel::enumerateArrangeRegions(AXLogicProElements::Runtime::live());
    if (!read) return std::unexpected(read.error().message);
    std::vector<RegionInfo> regions;
    // The interface elements are dropped and just the plain region records leave this function, so
    // callers hold no handles into the live window.
    for (const auto& [element, info] : read->regions) regions.push_back(info);
    return regions;
}

// Returns a callback instead of a found pair, so every call looks the window and popup up again
// rather than reusing elements found earlier.
ControlBarDisplayMode::Relocation relocation() {
    return [] { return ControlBarDisplayMode::locateWindowAndPopup(AXLogicProElements::Runtime::live()); };
}

} // namespace

RecordSequenceRuntime RecordSequenceRuntime::live() {
    RecordSequenceRuntime r;
    r.countTrackHeaders = [] {
        // This number serves both as the baseline and as the later reading in
        // awaitTrackCountDelta, so both must come from the same kind of count.
        return static_cast<std::int64_t>(AXLogicProElements::layoutItemsOfContainer(AXLogicProElements::Runtime::live()).size());
    };
    r.trackNameAtIndex = [](std::int64_t index) -> std::optional<std::string> {
        // The lookup takes an int. Checking the range before the cast keeps a larger 64-bit index
        // from narrowing to some other track's number.
        if (index < 0 || index > std::numeric_limits<int>::max()) return std::nullopt;
        return AXLogicProElements::trackNameAtIndex(static_cast<int>(index), AXLogicProElements::Runtime::live());
    };
    r.enumerateRegions = enumerateArrangeRegions;
    // verifyImportedRegion pauses at most nine times between its ten reads, so these waits add up
    // to 1.35 s at most.
    r.settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    r.switchDisplayModeToBeats = [] {
        const auto& runtime = AXLogicProElements::Runtime::live();
        auto [window, popup] = ControlBarDisplayMode::locateWindowAndPopup(runtime);
        // Both elements are needed to switch, so a missing one is answered as an unavailable
        // switch with a reason.
        if (!window || !popup)
            return ControlBarDisplayMode::Switch{ControlBarDisplayMode::Switch::Kind::unavailable, std::nullopt,
                                                 "display_mode_popup_not_found"};
        return ControlBarDisplayMode::switchToBeats(*popup, *window, runtime.ax, relocation());
    };
    r.restoreDisplayMode = [](const ControlBarDisplayMode::Lease& lease) -> std::optional<std::string> {
        const auto& runtime = AXLogicProElements::Runtime::live();
        auto [window, popup] = ControlBarDisplayMode::locateWindowAndPopup(runtime);
        // Here the window alone is required; the popup is handed on even when it was not found.
        if (!window) return std::string("display_mode_window_changed");
        return ControlBarDisplayMode::restoreOriginal(lease, *window, popup, runtime.ax, relocation());
    };
    return r;
}

RecordSequenceServices RecordSequenceServices::live(const HandlerDependencies& dependencies) {
    RecordSequenceServices s;
    // Without a cache, hasDocument and project stay empty functions, and calling an empty
    // std::function throws, so a caller must test them first.
    if (auto cache = dependencies.cache) {
        s.hasDocument = [cache] { return cache->isolated([](StateCache::Isolated& state) { return state.hasDocument; }); };
        s.project = [cache] { return cache->isolated([](StateCache::Isolated& state) { return state.project; }); };
    }
    s.transport = TransportDispatcher::Runtime::live(dependencies);
    s.monotonicSeconds = [] {
        // A steady clock does not jump when the system time is set. Its values have meaning only
        // as differences between two readings.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    s.sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
    s.stagingDirectory = [] { return SMFWriter::managedTemporaryDirectory(); };
    s.isCancelled = [] { return SessionPopulationObservation::isCurrentTaskCancelled(); };
    // The staged callback is not set here and stays empty, so it too must be tested before a call.
    return s;
}

} // namespace corvane::TrackDispatcher
