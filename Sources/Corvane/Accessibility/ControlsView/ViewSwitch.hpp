#pragma once

// Switching a bound plug-in window to the requested view through its measured View switcher: press
// it, wait for its one scoped menu, pick the one enabled item named for the view, and count the
// switch only when the window's structure, re-read from a freshly resolved window, shows the view.
// The acquired target is proved again before every View-menu action; when a pick was made and the
// view is not proved, the window is put back to its entry view before the refusal is returned.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/ControlsView/ControlsViewTypes.hpp"
#include "Corvane/Accessibility/ControlsView/ViewClassification.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Plugins/AcquiredEditorRechecks.hpp"

namespace corvane::ControlsViewBooleanParameterWriter {

// What the access holds, to prove before each View-menu action that its target is still its own.
struct AcquiredTargetContext {
    VerifiedPluginChecks::VerifiedParameterAccess access;
    std::shared_ptr<bool> contextEnded = std::make_shared<bool>(false); // sticky once true
    VerifiedPluginChecks::HeldTarget held;
    AXElement heldWindow;
    AXLogicProElements::Runtime elements;
    // Stands in for the re-proof of track, slot and single window (small fixtures); absent: the
    // view-switch header check on `elements`.
    std::function<bool()> targetProof;

    // A write: true. A read: the flag, its context and the target; any failure sets the flag.
    bool recheck() const;
};

// The inputs every step of a switch shares.
struct ViewSwitchRequest {
    AXElement boundWindow;
    WindowRefresher refresher; // absent or answering nothing: the bound window
    HeaderWitness witness;
    double menuAppearanceTimeout = 2.0;
    double confirmationTimeout = 3.0;
    AXHelpers::Runtime ax;
    ViewTiming timing;

    AXElement currentWindow() const;
};

struct SelectOutcome {
    bool didSwitch = false;
    std::optional<ViewSwitchFailure> failure;
    bool pickPerformed = false;
    bool succeeded() const { return !failure; }
};

struct StructureWait {
    bool confirmed = false;
    std::optional<ViewStructureObservation> observation;
    std::optional<ViewEvidenceReadFailure> failure;
};

// The classification of the current window, again on a fresh window after a -25202 read (three in all).
Classification classifyWithRereads(const ViewSwitchRequest& request);
AXHelpers::Result<void> collectScopedMenus(const AXElement& element, int budget, const AXHelpers::Runtime& ax,
                                           std::vector<AXElement>& out);
// The scoped menus (not empty), an empty list when none appeared before the deadline, or the failure.
AXHelpers::Result<std::vector<AXElement>> waitForScopedViewMenu(const AXElement& switcher, double timeout,
                                                                const AXHelpers::Runtime& ax, const ViewTiming& timing);
StructureWait waitForViewStructure(PluginWindowView target, const ViewSwitchRequest& request, double timeout);
SelectOutcome selectView(PluginWindowView target, const ViewSwitchRequest& request, const AcquiredTargetContext& context);
ViewPreparationResult switchToControlsView(PluginWindowView target, const ViewSwitchRequest& request,
                                           const AcquiredTargetContext& context);

} // namespace corvane::ControlsViewBooleanParameterWriter
