/*
 * Finds the Mixer area in Logic Pro's window and, when it is not there, works a menu item and a
 * key until it turns up, answering with the area and a record of what was tried.
 * revealMixerThroughMenuBar drives the work: searchMixerArea looks before anything is pressed,
 * pressMenuBarPath does the menu presses, and awaitMixerArea polls after each press that went
 * through. The captured window is passed along both as the place to search and as the guard to
 * compare. popupMenuWindowCensus stands apart and only counts pop-up menu windows in the on-screen
 * list.
 */
#include "Corvane/Accessibility/Plugins/PluginInventory.hpp"

#include <algorithm>
#include <chrono>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"

// Revealing a hidden Mixer through Logic Pro's menu bar: the View menu's Mixer item, then the key X,
// then the item once more, each followed by a bounded wait for the Mixer area. Every step first
// re-proves that the main window is still the one captured at the start; a lost window stops
// everything. The item's Hide direction is never pressed: offered, it means the Mixer is shown
// though its area was not found, and a press (or the key X, a toggle) would hide it.

namespace corvane {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using Ch = AccessibilityChannel;
using Search = Ch::MixerAreaSearch;

namespace {

// These are macOS virtual key codes, which name a key position rather than a character.
constexpr std::uint16_t kKeyX = 7;
constexpr std::uint16_t kKeyEscape = 53;

// Without a sleep hook the wait is skipped, so polling loops then rely on their deadline alone to
// end.
void pause(const E::Runtime& runtime, double seconds) {
    if (runtime.sleep) runtime.sleep(seconds);
}

// A runtime with its own clock is preferred, so deadlines and simulated pauses can run on the same
// time.
std::chrono::steady_clock::time_point now(const E::Runtime& runtime) {
    return runtime.monotonicNow ? runtime.monotonicNow() : std::chrono::steady_clock::now();
}

// The window guard: the verified main window is still `window`.
bool holds(const E::Runtime& runtime, const std::optional<AXElement>& window) {
    // No captured window means there is nothing to guard, so the check passes; a current window
    // that cannot be verified fails it.
    if (!window) return true;
    auto current = Ch::verifiedMainWindow(runtime);
    return current && *current == *window;
}

// Success means the action was accepted, not that the menu opened or the Mixer appeared, so
// callers still wait and look.
bool press(const AXElement& element, const H::Runtime& ax) {
    return H::performActionResult(element, "AXPress", ax).has_value();
}

void addOnce(std::vector<std::string>& list, const std::string& entry) {
    if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
}

} // namespace

// Tries every path in each attempt and returns at the first accepted item press. The answer holds
// whether an item was ever seen, whether it was pressed, and whether it was refused because of
// neverPress; the first stays true across attempts even if a later one finds nothing.
Ch::MenuBarPress AccessibilityChannel::pressMenuBarPath(const std::vector<AXLocalePolicy::MenuPath>& paths,
                                                        const E::Runtime& runtime, int attempts,
                                                        bool raiseBetweenAttempts, const MixerRevealHooks& hooks,
                                                        const std::optional<AXElement>& guardWindow,
                                                        const AXLocalePolicy::LabelSet* neverPress) {
    const auto& ax = runtime.ax;
    bool found = false;
    // A menu left open is closed with Escape sent to Logic Pro's process only, never at the system
    // tap, where it would reach whatever application holds the keyboard.
    auto escape = [&](std::int32_t pid) {
        if (hooks.postKeyEvent) (void)hooks.postKeyEvent(kKeyEscape, 0, pid);
    };
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!holds(runtime, guardWindow)) return {found, false};
        if (hooks.activateLogic) hooks.activateLogic(); // its answer is not used here
        // Activation can change which window is main, so the guard is asked again before the menu
        // bar is touched.
        if (!holds(runtime, guardWindow)) return {found, false};
        for (const auto& path : paths) {
            auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
            if (!pid || !ax.axApp) continue;
            auto menuBar = H::readElementAttribute(ax.axApp(*pid), "AXMenuBar", ax);
            if (!menuBar) continue;
            auto barItem = AXLocalePolicy::findChildTitled(*menuBar, path.bar, ax);
            if (!barItem) continue;
            if (!holds(runtime, guardWindow)) return {found, false};
            if (!press(*barItem, ax)) continue;
            // The menu needs a moment to open before its items are read.
            pause(runtime, 0.12);
            if (!holds(runtime, guardWindow)) return {found, false};
            std::vector<AXElement> items;
            H::collectDescendantsByRole(*barItem, std::string("AXMenuItem"), 5, ax, false, std::nullopt, {}, {}, items);
            std::optional<AXElement> item;
            std::optional<std::string> label;
            for (const auto& candidate : items) {
                // The title is tried before the description, and the text that matched is kept
                // because the neverPress test below needs it.
                for (const char* attribute : {"AXTitle", "AXDescription"}) {
                    auto text = H::readStringAttribute(candidate, attribute, ax);
                    if (!path.item.matches(text, path.itemMode)) continue;
                    item = candidate;
                    label = text;
                    break;
                }
                if (item) break;
            }
            if (!item) {
                if (!holds(runtime, guardWindow)) return {found, false};
                escape(*pid);
                continue;
            }
            found = true;
            // Tested before the enabled state, so a refused item that is greyed out is still
            // reported as refused.
            if (neverPress && neverPress->matches(label, path.itemMode)) {
                if (!holds(runtime, guardWindow)) return {true, false};
                escape(*pid);
                return {true, false, true};
            }
            // Only an explicit false blocks the press; an item whose enabled state cannot be read
            // is tried. A disabled item or a failed press falls through to Escape, which closes
            // the menu before the next path.
            if (H::readBoolAttribute(*item, "AXEnabled", ax) != std::optional(false)) {
                if (!holds(runtime, guardWindow)) return {true, false};
                if (press(*item, ax)) return {true, true};
            }
            if (!holds(runtime, guardWindow)) return {true, false};
            escape(*pid);
        }
        if (raiseBetweenAttempts) {
            if (!holds(runtime, guardWindow)) return {found, false};
            if (hooks.raiseTrackWindow) hooks.raiseTrackWindow();
        }
        pause(runtime, 0.25);
    }
    return {found, false};
}

// Looks directly for a group, then a scroll area, and takes the fuller census only when both miss.
// The difference between notFound and unreadable matters: notFound lets the reveal go on to press
// things, while unreadable stops it.
Search AccessibilityChannel::searchMixerArea(const AXElement& window, const E::Runtime& runtime) {
    for (const char* role : {"AXGroup", "AXScrollArea"})
        if (auto area = H::findFirstDescendant(window, H::WalkFilter{role, std::nullopt, "Mixer"}, 10, runtime.ax))
            return {Search::Kind::found, *area};
    auto census = E::mixerAreaCandidates(window, runtime.ax, true);
    if (!census) return {Search::Kind::unreadable, std::nullopt};
    switch (census->kind) {
    case E::MixerAreaLookup::Kind::found:
        // A census that claims a find but yields no element counts as unreadable, so it cannot
        // lead to a press.
        if (auto area = census->mixer()) return {Search::Kind::found, *area};
        return {Search::Kind::unreadable, std::nullopt};
    case E::MixerAreaLookup::Kind::unknown:
        return {Search::Kind::unreadable, std::nullopt};
    case E::MixerAreaLookup::Kind::absent:
        break;
    }
    return {Search::Kind::notFound, std::nullopt};
}

// Polls until the area is found, the tree proves unreadable, the window is lost or time runs out.
// The last two give the same empty answer, so the caller must ask the guard again to tell them
// apart.
Search AccessibilityChannel::awaitMixerArea(const E::Runtime& runtime, int timeoutMs,
                                            const std::optional<AXElement>& searchWindow,
                                            const std::optional<AXElement>& guardWindow) {
    // The deadline is set once and tested after each look, so even a timeout of 0 gets one search.
    // With 2500 ms and pauses of 0.1 s there are about 25 looks at most, fewer when searches are
    // slow.
    const auto deadline = now(runtime) + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!holds(runtime, guardWindow)) return {};
        auto window = searchWindow ? searchWindow : E::findMainWindow(runtime);
        if (!window) return {};
        auto search = searchMixerArea(*window, runtime);
        // An area read while the main window changed is dropped, even if the search succeeded.
        if (!holds(runtime, guardWindow)) return {};
        if (search.kind != Search::Kind::notFound) return search;
        pause(runtime, 0.1);
        if (!(now(runtime) < deadline)) return {};
    }
}

Ch::MixerReveal AccessibilityChannel::revealMixerThroughMenuBar(const E::Runtime& runtime,
                                                                const MixerRevealHooks& hooks) {
    // This first look presses nothing and needs no activation, so a Mixer already on screen is
    // answered without disturbing the application.
    if (auto main = E::findMainWindow(runtime)) {
        auto search = searchMixerArea(*main, runtime);
        if (search.kind == Search::Kind::found) return {search.area, MixerRevealResult::visibleWithoutReveal()};
        if (search.kind == Search::Kind::unreadable)
            return {std::nullopt, MixerRevealResult::childrenUnreadWithoutReveal()};
    }
    const auto window = verifiedMainWindow(runtime);
    if (!window) return {std::nullopt, MixerRevealResult::windowUnavailableWithoutReveal()};
    if (!holds(runtime, window)) return {std::nullopt, MixerRevealResult::windowUnavailableWithoutReveal()};
    // Unlike the activation inside pressMenuBarPath, this one must succeed: a missing hook or a
    // refusal ends the reveal before any press.
    const bool active = hooks.activateLogic && hooks.activateLogic();
    if (!holds(runtime, window) || !active)
        return {std::nullopt, MixerRevealResult::windowUnavailableWithoutReveal()};

    const std::vector<AXLocalePolicy::MenuPath> paths{AXLocalePolicy::mixerActionMenuPath()};
    const auto* hide = &AXLocalePolicy::hideMixerMenuItem();
    MixerRevealResult r;
    // Set before the first press, so every answer from here on counts as an attempt, even if no
    // menu item was found.
    r.attempted = true;
    // What a wait found, or nothing when the reveal goes on (the Mixer still not found).
    auto settle = [&](const Search& wait) -> std::optional<MixerReveal> {
        switch (wait.kind) {
        case Search::Kind::found:
            r.mixerVisible = true;
            return MixerReveal{wait.area, r};
        case Search::Kind::unreadable:
            r.mixerChildrenUnread = true;
            return MixerReveal{std::nullopt, r};
        case Search::Kind::notFound:
            break;
        }
        // The wait's empty answer may mean a lost window; asking again here separates that from a
        // plain timeout, which lets the next step run.
        if (!holds(runtime, window)) {
            r.windowUnavailable = true;
            return MixerReveal{std::nullopt, r};
        }
        return std::nullopt;
    };

    const auto first = pressMenuBarPath(paths, runtime, 2, false, hooks, window, hide);
    r.menuItemFound = first.menuItemFound;
    r.menuClicked = first.menuClicked;
    if (first.refusedForm) {
        r.hideOffered = true;
        return {std::nullopt, r};
    }
    if (first.menuClicked) {
        r.strategies.push_back("ax_menu_view_show_mixer");
        if (auto answer = settle(awaitMixerArea(runtime, 2500, window, window))) return *answer;
    }

    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    // The post comes last in the condition, so the key goes out only when the window still holds
    // and the process is known. A post that reports failure is not recorded and gets no wait.
    if (holds(runtime, window) && pid && hooks.postKeyEvent && hooks.postKeyEvent(kKeyX, 0, *pid)) {
        r.strategies.push_back("cgevent_x");
        r.keySent = true;
        if (auto answer = settle(awaitMixerArea(runtime, 2500, window, window))) return *answer;
    }

    // The key step may have been skipped without passing through settle, so the window is checked
    // again before the retry.
    if (!holds(runtime, window)) {
        r.windowUnavailable = true;
        return {std::nullopt, r};
    }
    // If the earlier press or key took effect only after its wait ended, the menu may now offer
    // Hide; the retry then refuses it instead of undoing the reveal.
    const auto retry = pressMenuBarPath(paths, runtime, 1, true, hooks, window, hide);
    // Either run seeing the item is enough. The click flag is not overwritten, so a first click
    // stays recorded when the retry presses nothing.
    r.menuItemFound = first.menuItemFound || retry.menuItemFound;
    if (retry.refusedForm) {
        r.hideOffered = true;
        return {std::nullopt, r};
    }
    if (!retry.menuClicked) return {std::nullopt, r};
    addOnce(r.strategies, "ax_menu_view_show_mixer_retry");
    r.menuClicked = true;
    if (auto answer = settle(awaitMixerArea(runtime, 2500, window, window))) return *answer;
    return {std::nullopt, r};
}

// A missing process or window list answers unknown, kept apart from none so that a failed read is
// not taken for zero open menus.
Ch::PopupMenuCensus AccessibilityChannel::popupMenuWindowCensus(const E::Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    auto list = pid && runtime.onScreenWindowList ? runtime.onScreenWindowList() : std::nullopt;
    if (!pid || !list) return {PopupMenuCensus::Kind::unknown, 0};
    const int count = LogicOnScreenWindows::popUpMenuWindowCount(*list, *pid);
    if (count == 0) return {PopupMenuCensus::Kind::none, 0};
    return {PopupMenuCensus::Kind::count, count};
}

} // namespace corvane
