/*
 * Decides whether a pop-up menu window of Logic Pro is on screen and tries to close it, judging by
 * the on-screen window list and not by the Accessibility tree it acts through. One sampling runs
 * count, cancel, count, Escape, recount, and stops as soon as a count settles the answer. The
 * process id is looked up anew for each of these steps and nothing is kept between calls. The JSON
 * form and the two comparisons at the end only work on values handed to them.
 */
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"

namespace corvane::VerifiedPluginChecks {

namespace E = AXLogicProElements;

namespace {

constexpr int kMenuSearchDepth = 8;
constexpr double kRecountPause = 0.05;

std::optional<std::int32_t> logicPID(const E::Runtime& runtime) {
    return runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
}

// Logic Pro's pop-up menu windows now; nothing when its process or the window list is unknown.
std::optional<int> popUpMenuWindowCount(const E::Runtime& runtime) {
    auto pid = logicPID(runtime);
    if (!pid || !runtime.onScreenWindowList) return std::nullopt;
    auto list = runtime.onScreenWindowList();
    if (!list) return std::nullopt;
    return LogicOnScreenWindows::popUpMenuWindowCount(*list, *pid);
}

bool popupContains(const std::vector<AXElement>& list, const AXElement& element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

} // namespace

int cancelOpenMenus(const E::Runtime& runtime) {
    auto pid = logicPID(runtime);
    if (!pid || !runtime.ax.axApp) return 0;
    const auto& ax = runtime.ax;
    const AXElement app = ax.axApp(*pid);
    // The windows are searched as roots of their own beside the application, so one menu can turn
    // up twice; popupContains keeps it to one entry, and so to one AXCancel and one count.
    std::vector<AXElement> roots{app};
    if (auto windows = AXHelpers::readElementsAttribute(app, "AXWindows", ax))
        roots.insert(roots.end(), windows->begin(), windows->end());

    std::vector<AXElement> menus;
    for (const auto& root : roots) {
        if (AXHelpers::readStringAttribute(root, "AXRole", ax) == "AXMenu" && !popupContains(menus, root))
            menus.push_back(root);
        std::vector<AXElement> found;
        AXHelpers::collectDescendantsByRole(root, std::string("AXMenu"), kMenuSearchDepth, ax, false, std::nullopt, {},
                                            {}, found);
        for (const auto& menu : found)
            if (!popupContains(menus, menu)) menus.push_back(menu);
    }

    int cancelled = 0;
    for (const auto& menu : menus) {
        auto names = ax.actionNames ? ax.actionNames(menu) : std::vector<std::string>{};
        if (std::find(names.begin(), names.end(), "AXCancel") == names.end()) continue;
        // Whether the menu really closed is the window count's business, not the action's answer.
        if (ax.performAction) (void)ax.performAction(menu, "AXCancel");
        ++cancelled;
    }
    return cancelled;
}

PopupMenuState samplePopupMenuState(const E::Runtime& runtime) {
    std::optional<int> initial;
    // An unknown first count does not end the sampling: initial stays empty, the menus are still
    // cancelled and the second count decides.
    if (auto first = popUpMenuWindowCount(runtime)) {
        if (*first == 0) return PopupMenuState::noPopupObserved();
        initial = *first;
    }

    const int cancelled = cancelOpenMenus(runtime);

    auto second = popUpMenuWindowCount(runtime);
    if (!second) {
        if (!initial) return PopupMenuState::windowCountUnavailable();
    } else if (*second == 0) {
        // A count of 0 alone cannot tell a closed menu from one that was never there. Windows
        // counted earlier or a cancelled menu make it dismissed, otherwise it is noPopupObserved.
        return initial || cancelled > 0 ? PopupMenuState::dismissed() : PopupMenuState::noPopupObserved();
    } else if (!initial) {
        // Every path that goes on past this block has initial set, which the dereference in the
        // last return relies on.
        initial = *second;
    }

    // To Logic Pro's process only: the menus counted are its own, and an Escape at the system tap
    // would reach whatever application holds the keyboard.
    if (auto pid = logicPID(runtime); pid && runtime.postEscapeToProcess)
        runtime.postEscapeToProcess(*pid);

    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0 && runtime.sleep) runtime.sleep(kRecountPause);
        auto count = popUpMenuWindowCount(runtime);
        if (!count) return PopupMenuState::windowCountUnavailable();
        if (*count == 0) return PopupMenuState::dismissed();
    }
    auto last = popUpMenuWindowCount(runtime);
    if (!last) return PopupMenuState::windowCountUnavailable();
    return PopupMenuState::couldNotBeDismissed(*initial, *last);
}

nlohmann::json pluginPopupMenuState(const PopupMenuState& state) {
    using Kind = PopupMenuState::Kind;
    switch (state.kind) {
    case Kind::noPopupObserved: return {{"plugin_popup_menu_state", "no_popup_observed"}};
    case Kind::dismissed: return {{"plugin_popup_menu_state", "dismissed"}};
    case Kind::windowCountUnavailable: return {{"plugin_popup_menu_state", "window_count_unavailable"}};
    case Kind::couldNotBeDismissed:
        return {{"plugin_popup_menu_state", "could_not_be_dismissed"},
                {"plugin_popup_menu_initial_window_count", state.initialWindowCount},
                {"plugin_popup_menu_remaining_window_count", state.remainingWindowCount}};
    }
    // Reached only with a kind outside the enumerators; the empty object adds no keys to a
    // payload.
    return nlohmann::json::object();
}

bool parentPathsAgree(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    // The shorter length keeps std::equal inside both vectors. Paths A, B and A, B, C agree, A, B
    // and A, C do not, and an empty path agrees with every other.
    const std::size_t shared = std::min(a.size(), b.size());
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shared), b.begin());
}

bool allFlagsTrue(const std::map<std::string, std::optional<bool>>& flags) {
    // A missing flag is an empty optional, which never equals one holding true, so it fails just
    // as false does.
    return std::all_of(flags.begin(), flags.end(),
                       [](const auto& entry) { return entry.second == std::optional<bool>(true); });
}

} // namespace VerifiedPluginChecks
