#pragma once

// The two steps after a Controls-view row is bound: pressing a Boolean parameter's checkbox, proved
// by reading it before and after and never undone by a second press; and giving the window back in
// the view it showed on entry, once, with the target proved again before the window is touched.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/ControlsView/ViewSwitch.hpp"

namespace corvane::ControlsViewBooleanParameterWriter {

struct PressOutcome {
    bool verified = false;
    bool writeAttempted = false;
    std::optional<bool> beforeBoolean;
    std::optional<bool> observedBoolean;
    bool restoreAttempted = false; // never: this step sends no compensating press
    std::optional<bool> restoreObserved;
    std::optional<bool> restoreObservedBoolean;
    std::optional<std::string> failure;
    bool operator==(const PressOutcome&) const = default;
};

// Asked with the checkbox and its before state; false stops the press.
using PressGuard = std::function<bool(const AXElement& checkbox, bool before)>;

PressOutcome readCheckboxBeforePress(const AXElement& checkbox, bool requested, const AXHelpers::Runtime& ax,
                                     const PressGuard& guard);

// Restores the session's entry view at most once; sets the context's flag only when its target
// recheck fails.
ViewRestoration restore(ViewSession& session, const AcquiredTargetContext& context);

// Element by element over the shorter list.
bool elementListsAgree(const std::vector<AXElement>& a, const std::vector<AXElement>& b);

} // namespace corvane::ControlsViewBooleanParameterWriter
