/*
 * Re-proves that a held plug-in window still belongs to the held track and insert. Both checks run
 * the context test and an index range check before the slot and window checks, and stop at the
 * first failure. The view-switch check also latches a failure in a flag that the caller keeps, so
 * later calls refuse without reading anything.
 */
#include "Corvane/Accessibility/Plugins/ControlsViewHeaderChecks.hpp"

namespace corvane::VerifiedPluginChecks {

namespace E = AXLogicProElements;

bool controlsViewHeaderStillBound(const std::function<bool()>& contextIsCurrent, const HeldTarget& held,
                                  const AXElement& window, const E::Runtime& runtime) {
    if (!contextIsCurrent || !contextIsCurrent()) return false;
    // An inventory of three slots admits indices 0 to 2; an empty one admits none.
    if (held.insertIndex < 0 || static_cast<std::size_t>(held.insertIndex) >= held.inventory.size()) return false;
    return recheckTargetInsertSlot(held, runtime) && windowStillListed(held, window, runtime);
}

bool viewSwitchHeaderStillBound(const VerifiedParameterAccess& access, bool& contextEnded, const HeldTarget& held,
                                const AXElement& window, const E::Runtime& runtime) {
    if (!access.isRead()) return true;
    if (contextEnded) return false;
    const bool holds = [&] {
        if (!access.contextHolds()) return false;
        if (held.insertIndex < 0 || static_cast<std::size_t>(held.insertIndex) >= held.inventory.size()) return false;
        if (!recheckTargetInsertSlot(held, runtime)) return false;
        // Stricter than the read check: a second window with the same title could take the pick.
        auto listed = E::findPluginWindowByName(held.windowTitle, held.pluginID, runtime);
        return listed && listed->size() == 1 && listed->front() == window;
    }();
    if (!holds) contextEnded = true;
    return holds;
}

} // namespace corvane::VerifiedPluginChecks
