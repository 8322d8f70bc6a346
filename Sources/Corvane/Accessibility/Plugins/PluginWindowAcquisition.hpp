#pragma once

// Acquiring the one plug-in editor window a verified read or write may touch: the window found or
// held is used; otherwise the editor is opened from the target slot (or by the caller's opener), and
// when the plug-in occupies several inserts it is opened exclusively, by one press of the target's
// open control, so that what follows is attributable to that insert. Before the hand-over to the
// access core no pop-up menu may be left open and the window must show the view the parameter
// needs. Every refusal is a finished result text; the request's cells keep what the cleanup needs.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/ControlsView/ControlsTableRows.hpp"
#include "Corvane/Accessibility/ControlsView/ViewSwitch.hpp"
#include "Corvane/Accessibility/Plugins/EditorClose.hpp"
#include "Corvane/Accessibility/Plugins/PluginEditorOpener.hpp"
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"

namespace corvane::HonestContract {
enum class FailureError;
}

namespace corvane::VerifiedPluginChecks {

// ---- The View-menu switch, as the acquisition meets it ----
// The switch, the restoration of the entry view and the Controls-table row lookup are the
// Controls-view writer's. A request may bring its own (tests do); absent, the writer's own run.

using PluginWindowView = ControlsViewBooleanParameterWriter::PluginWindowView;

using ViewSwitch = std::function<ControlsViewBooleanParameterWriter::ViewPreparationResult(
    PluginWindowView required, const ControlsViewBooleanParameterWriter::ViewSwitchRequest&,
    const ControlsViewBooleanParameterWriter::AcquiredTargetContext&)>;
using EntryViewRestorer = std::function<ControlsViewBooleanParameterWriter::ViewRestoration(
    ControlsViewBooleanParameterWriter::ViewSession&, const ControlsViewBooleanParameterWriter::AcquiredTargetContext&)>;
using ControlsRowsReader =
    std::function<std::expected<std::vector<AXElement>, ControlsViewBooleanParameterWriter::RowBindingFailure>(
        std::string_view label, const AXElement& window, const AXHelpers::Runtime&)>;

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

    ViewSwitch viewSwitch;              // absent: the Controls-view writer's switch
    EntryViewRestorer restoreEntryView; // absent: the writer's restoration
    ControlsRowsReader controlsTableRows; // absent: the writer's row lookup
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

// The first step of exclusive opening: no editor of the plug-in may be open yet. Nothing when none
// is; otherwise the refusal (also when the windows do not read). A write asks it before it selects
// its track too, so that this refusal never comes after a selection change.
std::optional<std::pair<std::string, bool>> refuseEditorAlreadyOpen(const PluginWindowAcquisition& request);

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

// What the view switch and the deferred restoration re-prove before each View-menu action: the
// request's access, target and window, sharing the request's context-ended cell (which must outlive
// the deferred restoration; the cells hold it).
ControlsViewBooleanParameterWriter::AcquiredTargetContext viewSwitchContext(const PluginWindowAcquisition& request,
                                                                            VerifiedRequestCells& cells,
                                                                            const AXElement& window);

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
std::function<std::optional<ViewRestoration>()>
restorePluginWindowView(const PluginWindowAcquisition& request,
                        std::shared_ptr<ControlsViewBooleanParameterWriter::ViewSession> session,
                        ControlsViewBooleanParameterWriter::AcquiredTargetContext context);

} // namespace corvane::VerifiedPluginChecks
