#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"

#include <chrono>
#include <thread>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

// A plug-in that landed where it was not asked for is removed only through Logic Pro's own Undo,
// and only while the Undo item names the server's insert. Each attempt is watched on the strip's
// inventory for 1.5 s; a further attempt follows only when a pressed Undo left the stray proven
// still there, so a refused, disabled or missing Undo is tried once and reported. "Still there"
// must be the very instance that was mounted: the Undo item of the user's own earlier insert has
// the same title, so after an Undo that worked behind a lagging read a further press would take
// out the user's plug-in.

namespace corvane::VerifiedPluginInsert {

namespace E = AXLogicProElements;

namespace {

constexpr int kStrayWatchMs = 1500;
constexpr int kStrayPollMs = 120;
constexpr int kStrayRollbackBudget = 4;

std::chrono::steady_clock::time_point strayRollbackNow(const E::Runtime& runtime) {
    return runtime.monotonicNow ? runtime.monotonicNow() : std::chrono::steady_clock::now();
}

// A pause on the runtime's clock; without one, a real pause, so that the watch never spins.
void strayRollbackPause(const E::Runtime& runtime, int ms) {
    if (runtime.sleep)
        runtime.sleep(ms / 1000.0);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The element of the stray's slot, read afresh, when that slot reads as the stray.
std::optional<AXElement> strayInstanceAt(int track, std::int64_t slot, const std::optional<std::string>& pluginID,
                                         const std::optional<std::string>& name, const E::Runtime& runtime) {
    auto read = readInsertInstance(track, slot, runtime);
    if (!read || isStrayGone(Inventory{{slot, read->entry}}, pluginID, slot, false, name) != std::optional<bool>(false))
        return std::nullopt;
    return read->element;
}

} // namespace

std::string clickStrayInsertUndo(const E::Runtime& runtime, const AccessibilityChannel::MixerRevealHooks& hooks) {
    // An open plug-in window would take the menu command; whether the windows hid is not decisive.
    (void)hidePluginWindows(runtime, hooks);
    return editUndoAttemptText(undoOwnInsertViaEditMenu(runtime, hooks));
}

RollbackResult rollbackStrayInsert(int track, const std::optional<std::string>& pluginID, std::int64_t slot,
                                   bool anySlot, const std::optional<std::string>& name, const E::Runtime& runtime,
                                   int budget, const UndoAttempt& undo) {
    if (budget <= 0 || !undo) return RollbackResult{};
    // The instance to take out, as its slot shows it before anything is pressed; without it there is
    // nothing to re-prove a further attempt against, so none follows.
    const auto instance = strayInstanceAt(track, slot, pluginID, name, runtime);
    int retries = 0;
    bool attemptedBefore = false;
    for (;;) {
        const std::string click = undo(runtime);
        const bool attempted = click == "ok" || attemptedBefore;
        const auto deadline = strayRollbackNow(runtime) + std::chrono::milliseconds(kStrayWatchMs);
        auto last = readInsertInventoryMap(track, runtime);
        if (last && isStrayGone(*last, pluginID, slot, anySlot, name) == std::optional<bool>(true))
            return {attempted, true, retries, click};
        // Bounded by the poll count as well, so that a clock that does not move cannot hold the watch.
        for (int poll = 0; poll < kStrayWatchMs / kStrayPollMs + 1; ++poll) {
            strayRollbackPause(runtime, kStrayPollMs);
            if (!(strayRollbackNow(runtime) < deadline)) break;
            if (auto read = readInsertInventoryMap(track, runtime)) {
                last = read;
                if (isStrayGone(*last, pluginID, slot, anySlot, name) == std::optional<bool>(true))
                    return {attempted, true, retries, click};
            }
        }
        const auto gone = last ? isStrayGone(*last, pluginID, slot, anySlot, name) : std::nullopt;
        const bool retry = gone == std::optional<bool>(false) && click == "ok" && retries + 1 < budget && instance &&
                           strayInstanceAt(track, slot, pluginID, name, runtime) == instance;
        if (!retry) return {attempted, false, budget, click};
        attemptedBefore = attempted;
        ++retries;
    }
}

StrayRollback strayRollbackThroughUndo(AccessibilityChannel::MixerRevealHooks hooks) {
    return [hooks = std::move(hooks)](int track, const std::optional<std::string>& pluginID, std::int64_t slot,
                                      bool anySlot, const std::optional<std::string>& name,
                                      const E::Runtime& runtime) {
        return rollbackStrayInsert(track, pluginID, slot, anySlot, name, runtime, kStrayRollbackBudget,
                                   [&hooks](const E::Runtime& live) { return clickStrayInsertUndo(live, hooks); });
    };
}

} // namespace corvane::VerifiedPluginInsert
