#pragma once

// Whether one of Logic Pro's pop-up menus is still open before a verified plug-in step goes on, and
// how to close it: open menus are cancelled through Accessibility first, then one Escape is posted
// to Logic Pro's process and the pop-up windows are counted again. Also the small comparisons the
// verified steps share.
// Every read failure here is an answer (a state, a count of 0, false), never an error.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXElement.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace VerifiedPluginChecks {

struct PopupMenuState {
    enum class Kind { noPopupObserved, dismissed, windowCountUnavailable, couldNotBeDismissed };
    Kind kind = Kind::noPopupObserved;
    // couldNotBeDismissed only.
    int initialWindowCount = 0;
    int remainingWindowCount = 0;

    static PopupMenuState noPopupObserved() { return {}; }
    static PopupMenuState dismissed() { return {Kind::dismissed, 0, 0}; }
    static PopupMenuState windowCountUnavailable() { return {Kind::windowCountUnavailable, 0, 0}; }
    static PopupMenuState couldNotBeDismissed(int initial, int remaining) {
        return {Kind::couldNotBeDismissed, initial, remaining};
    }
    bool operator==(const PopupMenuState&) const = default;
};

// The number of menus (the application's, its windows' and theirs, 8 levels deep) that offered
// AXCancel and were sent it; 0 when Logic Pro's process is not known.
int cancelOpenMenus(const AXLogicProElements::Runtime& runtime);

// Counts Logic Pro's pop-up menu windows; when any is open (or a menu had to be cancelled), cancels
// the menus, posts one Escape to Logic Pro's process and counts up to four more times, 50 ms apart
// on the runtime's sleep.
PopupMenuState samplePopupMenuState(const AXLogicProElements::Runtime& runtime);

// The evidence keys of a sampled state, to merge into a result payload.
nlohmann::json pluginPopupMenuState(const PopupMenuState& state);

// Two parent paths (in the order readAXParentPath answers them) agree when one is a prefix of the other.
bool parentPathsAgree(const std::vector<AXElement>& a, const std::vector<AXElement>& b);

// True when every flag is true; a false or missing flag gives false, no flags true.
bool allFlagsTrue(const std::map<std::string, std::optional<bool>>& flags);

} // namespace VerifiedPluginChecks
} // namespace corvane
