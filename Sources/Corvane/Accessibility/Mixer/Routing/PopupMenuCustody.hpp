#pragma once

// Holding a routing pop-up open: what a write recorded before it pressed the output slot, against
// which the custody proof compares the interface before it presses a leaf or cleans up. The outcome
// of a dismissal is the shared pop-up state of the Escape dismissal; its "no pop-up observed" is
// "closed" here.

#include <chrono>
#include <optional>
#include <string>

#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/Routing/NativePopupMenus.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"

namespace corvane {

using DismissOutcome = VerifiedPluginChecks::PopupMenuState;

// The routing pop-up waits' clock and pause: the runtime's own where it has them (virtual time in
// tests), the steady clock and a real sleep otherwise.
std::chrono::steady_clock::time_point routingPopupNow(const AXLogicProElements::Runtime& runtime);
void routingPopupPause(const AXLogicProElements::Runtime& runtime, int ms);
// The hint for a routing pop-up Logic Pro left open after its cancel or dismissal.
const char* routingPopupStayedOpenHint();

struct AccessibilityChannel::OutputPopupCustody {
    AXElement menu; // the open pop-up menu (a native pop-up's root)
    std::optional<NativeOutputReadPopup> nativePopup;
    std::optional<AXMixerStripBinding::Binding> source; // absent: the write holds no physical source
    AXLogicProElements::Runtime runtime;
    AXElement outputSlot;
    AXElement mixerArea;
    std::int32_t pid = 0;
    bool full = false; // the change involves No Output: the whole application state is proven too
    std::string slotText;
    OutputAssignment current;
    int stripIndex = 0;
};

} // namespace corvane
