#pragma once

// Closing what a verified plug-in request opened, with proof, and saying so in its one result: the
// request's shared cells, the proven close of its editor windows (each window re-proven as the
// requested track, insert and plug-in before its close button is pressed, then confirmed gone from
// Logic Pro's windows), the view restoration's evidence, and the three ways that evidence reaches
// the result. A close that cannot be proven adds evidence and a hint; it never changes the outcome.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Library/PluginInspector.hpp"
#include "Corvane/Accessibility/Plugins/AcquiredEditorRechecks.hpp"

namespace corvane::VerifiedPluginChecks {

// The outcome of putting the plug-in window back into the view it showed before the request.
struct ViewRestoration {
    enum class View { controls, editor };
    bool attempted = false;
    bool confirmed = false;
    std::optional<std::string> observedStructure;
    View entryView = View::editor;
};

// The cells one verified request shares between its steps; they only move forward and die with it.
struct VerifiedRequestCells {
    std::vector<AXElement> openedEditors; // replaced, never appended
    std::function<std::optional<ViewRestoration>()> deferredViewAction;
    bool contextEnded = false;
    bool openerActionAttempted = false;
    std::optional<AXUIElementSendable> heldWindow;
};

// Three presses at most per window, this far apart.
inline constexpr int kCloseAttempts = 3;
inline constexpr double kClosePauseSeconds = 0.15;

// True when every window was proven closed (true for none). A read re-proves its context, track,
// slot and window before each press and sets `contextEnded` when that fails; a write presses the
// close button without the proof. `closeAttempted`, when given, is set once a press was sent.
bool closePluginEditorWindows(const std::vector<AXElement>& windows, const AXLogicProElements::Runtime& runtime,
                              const VerifiedParameterAccess& access, bool& contextEnded, const HeldTarget& held,
                              bool* closeAttempted);

// Writes the "plugin_view_" keys of a restoration (nothing for none).
void recordViewRestoration(const std::optional<ViewRestoration>& restoration, nlohmann::json& evidence);

// Closes the request's opened editors and writes the close evidence (no view restoration).
void closeAcquiredEditorInPlace(nlohmann::json& evidence, const VerifiedParameterAccess& access,
                                VerifiedRequestCells& cells, const HeldTarget& held, int trackIndex,
                                const AXLogicProElements::Runtime& runtime);
// Restores the view, closes the editors and answers the evidence as a State A result text.
std::string closeAcquiredEditor(nlohmann::json evidence, const VerifiedParameterAccess& access,
                                VerifiedRequestCells& cells, const HeldTarget& held, int trackIndex,
                                const AXLogicProElements::Runtime& runtime);
// For a State C failure text (error flag set): restores, closes and merges the evidence into it.
// Every other result passes through unchanged.
std::pair<std::string, bool> closeEditorAfterFailure(const std::string& text, bool isError,
                                                     const VerifiedParameterAccess& access,
                                                     VerifiedRequestCells& cells, const HeldTarget& held,
                                                     int trackIndex, const AXLogicProElements::Runtime& runtime);

} // namespace corvane::VerifiedPluginChecks
