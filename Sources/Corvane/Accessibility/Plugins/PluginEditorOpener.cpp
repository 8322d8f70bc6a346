/*
 * Brings a plug-in's editor window to the front from its insert slot and answers it only once it
 * is seen in front. openOrRaisePluginWindow packs its arguments into a request for
 * openPluginEditorFromSlot, which raises a matching window that is already open, or else presses
 * the slot's controls in ranked order and watches for the window after each press. The request's
 * pressGate is asked before each press, raise or attribute write, so the caller can stop the work
 * between steps.
 */
#include "Corvane/Accessibility/Plugins/PluginEditorOpener.hpp"

#include <algorithm>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane::VerifiedPluginChecks {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using Lookup = E::PluginEditorWindowLookup;

namespace {

// Matches any label form as a substring, ignoring case. Empty forms are skipped because an empty
// string is found in every text.
bool containsAnyForm(const std::string& text, const AXLocalePolicy::LabelSet& set) {
    const std::string lowered = AXLocalePolicy::lowercased(text);
    for (const auto& form : set.allLabels()) {
        const std::string f = AXLocalePolicy::lowercased(form);
        if (!f.empty() && lowered.find(f) != std::string::npos) return true;
    }
    return false;
}

// Nothing means the read failed; an empty list can also mean the runtime has no way to read
// actions, and such a button is still treated as offering no menu.
std::optional<std::vector<std::string>> actionNamesOf(const AXElement& button, const H::Runtime& ax) {
    if (ax.actionNamesResult) {
        auto names = ax.actionNamesResult(button);
        if (!names) return std::nullopt;
        return *names;
    }
    if (ax.actionNames) return ax.actionNames(button);
    return std::vector<std::string>{};
}

bool offersMenu(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (name == "AXShowMenu") return true;
        // An action can also be listed as text starting with "name:", so that form is checked for
        // a menu label as well as the plain AXShowMenu.
        const std::string lowered = AXLocalePolicy::lowercased(AXLocalePolicy::trimmed(name));
        if (lowered.starts_with("name:") && containsAnyForm(lowered, AXLocalePolicy::menuActionName())) return true;
    }
    return false;
}

bool isTrueNumber(const AXElement& element, std::string_view attribute, const H::Runtime& ax) {
    auto value = H::readNumberAttribute(element, attribute, ax);
    return value && *value == 1;
}

// A gate that was not supplied refuses: without pressGate nothing is pressed, and without
// keepWaiting each press gets a single census.
bool asked(const std::function<bool()>& gate) { return gate && gate(); }

Lookup census(const EditorOpenerRequest& request, const E::Runtime& runtime) {
    return E::uniquePluginEditorWindow(request.windowTitle, request.pluginID, request.sliderDescription,
                                       request.sliderRequired, runtime);
}

bool endsAttempt(const Lookup& lookup) {
    return lookup.kind == Lookup::Kind::readFailed || lookup.kind == Lookup::Kind::noMatchingPlugin ||
           lookup.kind == Lookup::Kind::ambiguous;
}

} // namespace

// Ranks the slot's buttons: 0 for an open label, 1 for a list label, 2 for the rest. Bypass
// buttons, buttons offering a menu and buttons whose actions cannot be read are left out. Buttons
// found in the order list, unlabelled, open get ranks 1, 2, 0 and come back as open, list,
// unlabelled.
std::vector<std::pair<int, AXElement>> rankInsertSlotOpenControls(const AXElement& slot, const H::Runtime& ax) {
    std::vector<std::pair<int, AXElement>> ranked;
    if (!ax.children) return ranked;
    for (const auto& child : ax.children(slot)) {
        if (H::readStringAttribute(child, "AXRole", ax) != std::optional<std::string>("AXButton")) continue;
        const std::string help = E::readInsertSlotHelp(child, ax);
        if (containsAnyForm(help, AXLocalePolicy::insertSlotBypassLabel())) continue;
        auto names = actionNamesOf(child, ax);
        if (!names || offersMenu(*names)) continue;
        int rank = 2;
        if (containsAnyForm(help, AXLocalePolicy::insertSlotOpenLabel())) rank = 0;
        else if (containsAnyForm(help, AXLocalePolicy::insertSlotListLabel())) rank = 1;
        ranked.emplace_back(rank, child);
    }
    // The stable sort keeps the slot's own child order among buttons of equal rank.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return ranked;
}

bool isFrontPluginWindow(const AXElement& window, const E::Runtime& runtime) {
    const H::Runtime& ax = runtime.ax;
    // Either attribute is enough; the application's focused window is asked only when neither says
    // so.
    if (isTrueNumber(window, "AXMain", ax) || isTrueNumber(window, "AXFocused", ax)) return true;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return false;
    auto focused = H::readElementAttribute(ax.axApp(*pid), "AXFocusedWindow", ax);
    return focused && *focused == window;
}

bool demotePluginWindow(const AXElement& window, const E::Runtime& runtime, const std::function<bool()>& pressGate) {
    const H::Runtime& ax = runtime.ax;
    if (!asked(pressGate)) return false;
    const bool mainSet = ax.setAttributeValue && ax.setAttributeValue(window, "AXMain", AXValue(false));
    if (!asked(pressGate)) return false;
    const bool focusedSet = ax.setAttributeValue && ax.setAttributeValue(window, "AXFocused", AXValue(false));
    // Accepted writes are not enough: the window must really have left the front. Otherwise
    // raising the main window is tried as a second way to push it back.
    if (mainSet && focusedSet && !isFrontPluginWindow(window, runtime)) return true;
    auto main = E::findMainWindow(runtime);
    if (!main || !asked(pressGate)) return false;
    if (!ax.performAction || !ax.performAction(*main, "AXRaise")) return false;
    return !isFrontPluginWindow(window, runtime);
}

std::optional<AXUIElementSendable> openPluginEditorFromSlot(const EditorOpenerRequest& request,
                                                            const E::Runtime& runtime) {
    const H::Runtime& ax = runtime.ax;
    auto now = [&] { return request.wallNow ? request.wallNow() : std::chrono::system_clock::now(); };
    auto first = census(request, runtime);
    if (endsAttempt(first)) return std::nullopt;
    if (first.kind == Lookup::Kind::found && first.window) {
        const AXElement window = *first.window;
        // The window is sent back before it is raised, so finding it in front afterwards shows
        // that the raise worked and not that it was there all along. If the raise does not bring
        // it forward, the slot's controls are tried next.
        if (!demotePluginWindow(window, runtime, request.pressGate)) return std::nullopt;
        if (!asked(request.pressGate)) return std::nullopt;
        if (ax.performAction) (void)ax.performAction(window, "AXRaise");
        if (isFrontPluginWindow(window, runtime)) return AXUIElementSendable{window};
    }
    std::vector<AXElement> targets;
    const auto ranked = rankInsertSlotOpenControls(request.slot, ax);
    for (const auto& [rank, button] : ranked)
        if (rank == 0) targets.push_back(button);
    // The slot itself comes after the open buttons and before the others: ranks 0, 1, 2 give open
    // button, slot, list button, unlabelled button.
    targets.push_back(request.slot);
    for (const auto& [rank, button] : ranked)
        if (rank != 0) targets.push_back(button);
    const auto watch = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(kOpenerWatchSeconds));
    for (const auto& target : targets) {
        if (!asked(request.pressGate)) return std::nullopt;
        if (ax.performAction) (void)ax.performAction(target, "AXPress");
        const auto deadline = now() + watch;
        // Holds the latest census only. The watch does not end at the first sighting, so a window
        // that shows briefly and vanishes is forgotten.
        std::optional<AXElement> remembered;
        while (true) {
            auto lookup = census(request, runtime);
            if (endsAttempt(lookup)) return std::nullopt;
            if (lookup.kind == Lookup::Kind::found) remembered = lookup.window;
            else remembered.reset();
            if (!asked(request.keepWaiting) || now() >= deadline) break;
            // The pause is on the monotonic clock; an early end (cancellation) counts as completed.
            if (runtime.sleep) runtime.sleep(kOpenerCensusPauseSeconds);
            if (now() >= deadline) break;
        }
        // Once a window has appeared no further control is pressed, even if it is not in front;
        // only a watch that ends without one moves on to the next target.
        if (remembered) {
            if (isFrontPluginWindow(*remembered, runtime)) return AXUIElementSendable{*remembered};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<AXElement> openOrRaisePluginWindow(const AXElement& opener, const std::string& pluginID,
                                                 const std::string& title, const std::optional<std::string>& slider,
                                                 bool requireSlider, const E::Runtime& runtime,
                                                 const std::function<bool()>& changeGate,
                                                 const std::function<bool()>& waitGate) {
    // The trailing empty member leaves wallNow unset, so the system clock is used unless the
    // runtime brings its own.
    EditorOpenerRequest request{opener, pluginID, title, slider, requireSlider, changeGate, waitGate, {}};
    if (runtime.monotonicNow) {
        // A substitute runtime keeps its own time; the deadline follows it.
        const auto origin = runtime.monotonicNow();
        const auto wallOrigin = std::chrono::system_clock::now();
        auto clock = runtime.monotonicNow;
        // Maps the runtime's clock onto wall time: when it has moved 3 s past its origin, this
        // answers the starting wall time plus 3 s.
        request.wallNow = [clock, origin, wallOrigin] {
            return wallOrigin + std::chrono::duration_cast<std::chrono::system_clock::duration>(clock() - origin);
        };
    }
    auto window = openPluginEditorFromSlot(request, runtime);
    if (!window) return std::nullopt;
    return window->element;
}

} // namespace corvane::VerifiedPluginChecks
