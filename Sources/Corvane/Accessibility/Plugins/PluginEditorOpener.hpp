#pragma once

// Bringing one plug-in editor to the front from its insert slot: an editor already open is taken out
// of the front, raised and proven front, without a press; otherwise the slot's controls are pressed
// one by one in a fixed ranked order, each press followed by 1.25 s of watching the editor census
// every 0.1 s. A census that cannot be read, a header that names another plug-in or two matching
// editors end the attempt at once, and a gate asked before every press and raise stops it when the
// request may no longer act. Only the census and the front test count as evidence.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/Library/PluginInspector.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

namespace corvane::VerifiedPluginChecks {

inline constexpr double kOpenerWatchSeconds = 1.25;
inline constexpr double kOpenerCensusPauseSeconds = 0.1;

using WallClock = std::function<std::chrono::system_clock::time_point()>;

struct EditorOpenerRequest {
    AXElement slot;
    std::string pluginID;
    std::string windowTitle;
    std::optional<std::string> sliderDescription;
    bool sliderRequired = false; // passed to every census unchanged
    std::function<bool()> pressGate;   // may the request still act on Logic Pro? absent: no
    std::function<bool()> keepWaiting; // keep watching after a census? absent: no
    WallClock wallNow;                 // the watch deadline's clock; absent: the system clock
};

// The editor, front, or nothing. Pauses go through the runtime's sleep.
std::optional<AXUIElementSendable> openPluginEditorFromSlot(const EditorOpenerRequest& request,
                                                            const AXLogicProElements::Runtime& runtime);

// The slot's buttons that may open its editor, ranked 0 (open), 1 (list) or 2 (other), stable.
// Bypass buttons and buttons that offer a menu are left out.
std::vector<std::pair<int, AXElement>> rankInsertSlotOpenControls(const AXElement& slot, const AXHelpers::Runtime& ax);

// AXMain or AXFocused reads true, or the window is Logic Pro's AXFocusedWindow.
bool isFrontPluginWindow(const AXElement& window, const AXLogicProElements::Runtime& runtime);

// Takes the window out of the front (AXMain and AXFocused false, else raising the main window);
// true once it is no longer front.
bool demotePluginWindow(const AXElement& window, const AXLogicProElements::Runtime& runtime,
                        const std::function<bool()>& pressGate);

// The opener as the Mixer navigation's writes call it: `opener` is the slot, `changeGate` the press
// gate and `waitGate` the keep-waiting predicate. On a runtime with its own monotonic clock the
// watch deadline is timed on that clock.
std::optional<AXElement> openOrRaisePluginWindow(const AXElement& opener, const std::string& pluginID,
                                                 const std::string& title, const std::optional<std::string>& slider,
                                                 bool requireSlider, const AXLogicProElements::Runtime& runtime,
                                                 const std::function<bool()>& changeGate,
                                                 const std::function<bool()>& waitGate);

} // namespace corvane::VerifiedPluginChecks
