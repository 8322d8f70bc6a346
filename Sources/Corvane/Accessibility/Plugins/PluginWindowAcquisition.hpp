#pragma once

// Acquiring the one plug-in editor window a verified read or write may touch: the window found or
// held is used; otherwise the editor is opened from the target slot (or by the caller's opener), and
// when the plug-in occupies several inserts it is opened exclusively, by one press of the target's
// open control, so that what follows is attributable to that insert. Before the hand-over to the
// access core no pop-up menu may be left open and the window must show the view the parameter
// needs. Every refusal is a finished result text; the request's cells keep what the cleanup needs.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/EditorClose.hpp"
#include "Corvane/Accessibility/Plugins/PluginEditorOpener.hpp"
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"

namespace corvane::HonestContract {
enum class FailureError;
}

namespace corvane::VerifiedPluginChecks {

// ---- The View-menu switch, as the acquisition meets it ----
// The switch itself and its session belong to the Controls-view writer; until it exists here the
// request carries it as a function, and these records are what passes.

using PluginWindowView = ViewRestoration::View;
// "controls" or "editor".
std::string pluginWindowViewText(PluginWindowView view);

struct ViewSwitchFailure {
    std::string message;
    nlohmann::json evidence = nlohmann::json::object(); // "plugin_view_" keys
};

// What a successful switch hands on: the view the window showed before it.
struct ViewSession {
    PluginWindowView entryView = PluginWindowView::editor;
    double menuAppearanceTimeout = 0;
};

struct ViewPreparationResult {
    std::optional<ViewSession> ready;                // set: ready
    ViewSwitchFailure failure;                       // refused
    std::optional<ViewRestoration> restoration;      // refused: what restoring the entry view did
};

struct ViewSwitchCall {
    PluginWindowView required = PluginWindowView::editor;
    AXElement window;
    std::function<std::optional<AXElement>()> refresher;
    std::function<bool()> resolver; // reads with a Controls-view reader only
    double menuAppearanceTimeout = 2.0;
    double switchTimeout = 3.0;
};

using ViewSwitch = std::function<ViewPreparationResult(const ViewSwitchCall&)>;
using EntryViewRestorer = std::function<ViewRestoration(const ViewSession&, const AXElement& window)>;
// The Controls-view rows of one label in the window: their count, or nothing when they do not read.
using ControlsRowCounter = std::function<std::optional<std::size_t>(const std::string& label, const AXElement& window)>;

// ---- The request ----

struct PluginWindowAcquisition;

// The access core that runs in the acquired window (the request's cells go with it).
using VerifiedAccessCore = std::function<std::pair<std::string, bool>(
    const AXElement& window, const PluginWindowAcquisition& request, VerifiedRequestCells& cells)>;

struct PluginWindowAcquisition {
    bool exclusiveOpen = false; // set when the plug-in occupies two or more inserts
    HeldTarget held;            // binding, insert index, inserts read, plug-in id, window title
    AXLogicProElements::Runtime runtime;
    std::string operationName;
    nlohmann::json targetIdentity = nlohmann::json::object();
    int trackIndex = 0;
    std::vector<int> conflictingInsertIndices;
    std::string sliderDescription;
    bool sliderLookupOption = false;
    VerifiedParameterAccess access;
    std::function<PopupMenuState(const AXLogicProElements::Runtime&)> popupMenuProbe; // absent: sampled
    std::optional<std::string> openerSliderDescription;
    bool controlsViewParameter = false;
    EditorOpener opener; // a write's opener
    std::string paramKey;
    bool controlsViewReader = false; // a Controls-view reader kind is given
    std::optional<std::string> controlsViewRowLabel;

    ViewSwitch viewSwitch;
    EntryViewRestorer restoreEntryView;
    ControlsRowCounter controlsTableRows;
    VerifiedAccessCore core;
    WallClock wallNow; // the waits' deadlines; absent: the system clock

    PluginWindowView requiredView() const;
};

// ---- Acquisition ----

// A refusal of the acquisition: the request's operation and target, nothing written, and the keys
// of `evidence` that the payload does not set itself.
std::string acquisitionRefusal(HonestContract::FailureError error, const PluginWindowAcquisition& request,
                               const std::string& attempted, const std::string& observed, bool safeToRetry,
                               const nlohmann::json& evidence = nlohmann::json::object());

// One editor window for the request, handed to the core; or the refusal (flag true).
std::pair<std::string, bool> acquirePluginWindow(const PluginWindowAcquisition& request, VerifiedRequestCells& cells);

// The phase that opens the editor by one press of the target's open control when the plug-in sits
// in several inserts. Nothing on success (`heldWindow` set); otherwise the refusal.
std::optional<std::pair<std::string, bool>> openEditorExclusively(const PluginWindowAcquisition& request,
                                                                  VerifiedRequestCells& cells);

// Where the acquisition goes on once its opener answered: the window is recorded, checked and handed
// over; no window is explained by a census, without any further press. `preOpenCensus` is every
// plug-in window listed before the opener ran.
std::pair<std::string, bool> finishPluginWindowAcquisition(const PluginWindowAcquisition& request,
                                                           VerifiedRequestCells& cells,
                                                           const std::optional<std::vector<AXElement>>& preOpenCensus,
                                                           const std::optional<AXUIElementSendable>& opened);

// No pop-up left open, the required view, the restoration deferred, then the core.
std::pair<std::string, bool> handOverPluginWindow(const PluginWindowAcquisition& request, VerifiedRequestCells& cells,
                                                  const AXElement& window);

// The one window listed under the title for the plug-in, or nothing (unreadable, none or several).
std::optional<AXElement> refreshPluginWindow(const PluginWindowAcquisition& request);

// Whether the held window still belongs to the held track and insert (reads; a failed re-proof ends
// their context) and shows the required structure.
bool pluginWindowHeaderWitness(PluginWindowView required, const PluginWindowAcquisition& request,
                               bool& contextEnded, const AXElement& window);

// The deferred action that puts the window back into the view it showed before the switch.
std::function<std::optional<ViewRestoration>()> restorePluginWindowView(const PluginWindowAcquisition& request,
                                                                        const ViewSession& session,
                                                                        const AXElement& window);

} // namespace corvane::VerifiedPluginChecks
