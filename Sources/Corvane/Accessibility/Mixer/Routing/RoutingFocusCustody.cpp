// The custody checks around a routing pop-up: which retained owner proves that nothing can type into
// Logic Pro, the held transport controls that prove playback and recording stay stopped, the window
// and strip checks between presses, and the proof that the interface is back as the request found it
// once the pop-up has been dismissed (the same process in front, the same main window, document and
// Mixer area, and no menu left open, neither under the Mixer area nor as a pop-up window of its own).

#include <algorithm>
#include <variant>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;

bool restoredProcessAndWindowHold(const E::Runtime& runtime, std::int32_t pid, const AXElement& window,
                                  const std::string& document) {
    if (SessionPopulationObservation::checkPopulationAcquisitionCancellation()) return false;
    if (!runtime.logicProPID || runtime.logicProPID() != std::optional(pid)) return false;
    if (!runtime.focusedApplicationPID || runtime.focusedApplicationPID() != std::optional(pid)) return false;
    auto main = E::findMainWindowWithStatus(runtime);
    const auto* found = std::get_if<AXElement>(&main);
    if (!found || !(*found == window)) return false;
    return E::documentText(E::readWindowDocument(window, runtime)) == std::optional(document);
}

// Logged only for a send write; a read refuses silently.
bool routingCustodyRefused(const std::optional<AccessibilityChannel::SendReplacement>& replacement,
                           const char* message) {
    if (replacement) Log::info(message, Log::Subsystem::ax);
    return false;
}

std::optional<AXElement> routingCustodyFocusedElement(const E::Runtime& runtime) {
    if (!runtime.logicProPID || !runtime.ax.axApp) return std::nullopt;
    auto pid = runtime.logicProPID();
    if (!pid) return std::nullopt;
    return AXHelpers::readElementAttribute(runtime.ax.axApp(*pid), "AXFocusedUIElement", runtime.ax);
}

std::optional<E::ObservedTransportActivity> routingCustodyTransport(const AXElement& window,
                                                                    const E::Runtime& runtime) {
    auto observed = E::observeTransportActivity(window, runtime, nullptr);
    if (!observed || !*observed) return std::nullopt;
    return **observed;
}

} // namespace

bool AccessibilityChannel::verifyRoutingFocus(const std::optional<PassiveRoutingReadFocus>& routingFocus,
                                              const E::Runtime& runtime,
                                              const std::optional<SendReplacement>& replacement,
                                              const std::optional<PassiveMixerReadFocus>& mixerFocus) {
    if (routingFocus)
        return verifyFocusedNumericEditor(*routingFocus, runtime) ||
               routingCustodyRefused(replacement, "Routing focus refused: retained routing focus");
    if (mixerFocus)
        return mixerFocus->proveHeld() ||
               routingCustodyRefused(replacement, "Routing focus refused: retained Mixer focus");
    auto focused = routingCustodyFocusedElement(runtime);
    if (focused && classifyKeyboardFocus(*focused, runtime).kind == LogicKeyboardFocus::Kind::notTextEditing)
        return true;
    return routingCustodyRefused(replacement, "Routing focus refused: keyboard observation");
}

std::optional<AccessibilityChannel::HeldRoutingReadTransport>
AccessibilityChannel::captureHeldRoutingTransport(const AXElement& window, const E::Runtime& runtime) {
    // Without the batched reader the observation is not the one the checkpoints repeat.
    if (!runtime.ax.attributeValuesResult) return std::nullopt;
    auto activity = routingCustodyTransport(window, runtime);
    if (!activity || activity->isPlaying || activity->isRecording) return std::nullopt;
    auto playPath = readAncestorPathToRoot(activity->play, window, runtime.ax);
    auto recordPath = readAncestorPathToRoot(activity->record, window, runtime.ax);
    if (!playPath || !recordPath) return std::nullopt;
    std::vector<std::vector<AXElement>> paths{*playPath, *recordPath};
    if (!acquireRoutingTransport(paths, activity->controlBar, activity->play, activity->record, window, runtime))
        return std::nullopt;
    return HeldRoutingReadTransport{*activity, window, std::move(paths)};
}

bool AccessibilityChannel::sameRoutingFocus(const E::Runtime& runtime, const HeldRoutingReadTransport& held) {
    auto activity = routingCustodyTransport(held.window, runtime);
    if (!activity || !(activity->controlBar == held.activity.controlBar) || !(activity->play == held.activity.play) ||
        !(activity->record == held.activity.record) || activity->isPlaying || activity->isRecording)
        return false;
    return acquireRoutingTransport(held.paths, held.activity.controlBar, held.activity.play, held.activity.record,
                                   held.window, runtime);
}

bool AccessibilityChannel::routingTransportStopped(const std::optional<HeldRoutingReadTransport>& held,
                                                   const E::Runtime& runtime) {
    // The held controls' own proof reads their values: a held transport that started playing fails it.
    if (held)
        return acquireRoutingTransport(held->paths, held->activity.controlBar, held->activity.play,
                                       held->activity.record, held->window, runtime);
    return isTransportObservablyStopped(runtime);
}

bool AccessibilityChannel::focusStillInWindow(const std::optional<AXElement>& expectedFocus,
                                              const std::optional<AXElement>& app, const E::Runtime& runtime,
                                              const AXElement& window) {
    if (!expectedFocus || !app) return false;
    const auto& ax = runtime.ax;
    auto focusAndWindowHold = [&] {
        return AXHelpers::readElementAttribute(*app, "AXFocusedUIElement", ax) == expectedFocus &&
               AXHelpers::readElementAttribute(*app, "AXFocusedWindow", ax) == std::optional(window);
    };
    if (!focusAndWindowHold()) return false;
    auto windows = AXHelpers::readElementsAttribute(*app, "AXWindows", ax);
    if (!windows || std::ranges::count(*windows, window) != 1) return false;
    if (!readAncestorPathToRoot(*expectedFocus, window, ax)) return false;
    return focusAndWindowHold();
}

bool AccessibilityChannel::stripStillPresent(const AXElement& mixer, const AXElement& strip,
                                             const AXHelpers::Runtime& ax) {
    auto strips = readCompleteMixerStrips(mixer, ax);
    return strips && std::ranges::count(*strips, strip) == 1;
}

bool AccessibilityChannel::focusRestored(const E::Runtime& runtime, std::int32_t pid, const AXElement& window,
                                         const AXElement& mixer, const std::string& document) {
    if (!restoredProcessAndWindowHold(runtime, pid, window, document)) return false;
    auto area = E::mixerAreaCandidates(window, runtime.ax, true);
    if (!area || area->mixer() != std::optional(mixer)) return false;
    // A native pop-up leaves no menu under the area, so its window is asked for too.
    if (!popupMenuClosed(mixer, runtime, pid)) return false;
    return restoredProcessAndWindowHold(runtime, pid, window, document);
}

} // namespace corvane
