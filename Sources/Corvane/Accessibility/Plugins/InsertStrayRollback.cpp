#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"

#include <chrono>
#include <thread>

#include "Corvane/Accessibility/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

// A plug-in that landed where it was not asked for is removed only through Logic Pro's own Undo,
// and only while the Undo item names the server's insert. Each attempt is watched on the strip's
// inventory for 1.5 s; a further attempt follows only when a pressed Undo left the stray proven
// still there, so a refused, disabled or missing Undo is tried once and reported.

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

} // namespace

std::string clickStrayInsertUndo(const E::Runtime& runtime, const AccessibilityChannel::MixerRevealHooks& hooks) {
    // An open plug-in window would take the menu command; whether the windows hid is not decisive.
    (void)AccessibilityChannel::pressMenuBarPath({AXLocalePolicy::allPluginWindowsMenuPath()}, runtime, 1, false, hooks,
                                                 std::nullopt);
    return editUndoAttemptText(undoOwnInsertViaEditMenu(runtime, hooks));
}

RollbackResult rollbackStrayInsert(int track, const std::optional<std::string>& pluginID, std::int64_t slot,
                                   bool anySlot, const std::optional<std::string>& name, const E::Runtime& runtime,
                                   int budget, const UndoAttempt& undo) {
    if (budget <= 0 || !undo) return RollbackResult{};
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
        const bool retry = gone == std::optional<bool>(false) && click == "ok" && retries + 1 < budget;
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
