#pragma once

// The shared values of the Controls-view writer: which view a plug-in window shows, the session an
// access holds while it works in a switched view, the restoration record, the structure counts of
// an unconfirmed view, and every failure of the view switch and of the row binding with its message
// and published evidence. The algorithms live beside this header (ControlsTableRows, ViewClassification,
// ViewSwitch, CheckboxPress).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"

namespace corvane::ControlsViewBooleanParameterWriter {

enum class PluginWindowView { controls, editor };
std::string rawName(PluginWindowView view); // "controls", "editor"

// The pauses and the clock of the view routines: blocking sleeps of at most 0.05 seconds and the
// deadlines of the menu and structure waits. Absent closures: a real sleep and the steady clock.
struct ViewTiming {
    std::function<void(double seconds)> sleep;
    std::function<std::chrono::steady_clock::time_point()> now;

    void pause(double seconds) const;
    std::chrono::steady_clock::time_point current() const;
};

// A status as the messages write it: the number, or "malformed_children" / "malformed_attribute".
std::string statusText(const AXHelpers::AXStatusError& error);

struct ViewStructureObservation {
    std::optional<int> tableCount;
    std::optional<int> rowCount;
    std::optional<int> describedSliderCount;
    int waitedMilliseconds = 0;
    bool operator==(const ViewStructureObservation&) const = default;
};

struct ViewEvidenceReadFailure {
    enum class Source { switcherCensus, switcherDescription, menuItemCensus, menuItemEnabled, sliderCensus,
                        sliderDescription };
    // A status case carries its source and status; the exhausted -25202 re-reads carry `attempts`.
    Source source = Source::switcherCensus;
    std::optional<AXHelpers::AXStatusError> status;
    int attempts = 0;

    static ViewEvidenceReadFailure of(Source source, AXHelpers::AXStatusError status) {
        return {source, status, 0};
    }
    static ViewEvidenceReadFailure rereadExhausted(Source source, int attempts) { return {source, std::nullopt, attempts}; }
    bool isRereadExhausted() const { return !status.has_value(); }
    // A status case whose status is -25202: worth a re-read on a re-resolved window.
    bool isInvalidElement() const;
    std::string message() const;
    bool operator==(const ViewEvidenceReadFailure&) const = default;
};
std::string sourceMessage(ViewEvidenceReadFailure::Source source, const std::string& status);

struct ViewSwitchFailure {
    enum class Kind {
        viewEvidenceReadFailed, viewMenuReadFailed, viewMenuItemNotFound, viewMenuItemAmbiguous,
        viewMenuItemDisabled, viewStructureDidNotConfirm, viewSwitcherNotFound, viewSwitcherAmbiguous,
        unmeasuredLocale, entryViewNotConfirmed, viewMenuDidNotAppearBeforeDeadline, viewMenuAmbiguous,
        contextOwnershipEnded
    };
    Kind kind = Kind::viewSwitcherNotFound;
    std::optional<ViewEvidenceReadFailure> evidenceFailure; // viewEvidenceReadFailed
    std::optional<AXHelpers::AXStatusError> menuStatus;    // viewMenuReadFailed
    PluginWindowView view = PluginWindowView::controls;     // the item and structure cases
    std::optional<ViewStructureObservation> observation;   // viewStructureDidNotConfirm

    static ViewSwitchFailure of(Kind kind) { return {kind, {}, {}, PluginWindowView::controls, {}}; }
    static ViewSwitchFailure evidence(ViewEvidenceReadFailure f) {
        return {Kind::viewEvidenceReadFailed, f, {}, PluginWindowView::controls, {}};
    }
    static ViewSwitchFailure menuRead(AXHelpers::AXStatusError s) {
        return {Kind::viewMenuReadFailed, {}, s, PluginWindowView::controls, {}};
    }
    static ViewSwitchFailure forView(Kind kind, PluginWindowView view) { return {kind, {}, {}, view, {}}; }
    static ViewSwitchFailure structure(PluginWindowView view, ViewStructureObservation o) {
        return {Kind::viewStructureDidNotConfirm, {}, {}, view, o};
    }

    std::string message() const;
    // "plugin_view_switch_phase" and, for some cases, further keys; merged into a refusal.
    nlohmann::json evidenceMap() const;
    bool operator==(const ViewSwitchFailure&) const = default;
};

struct MeasuredViewSwitcherResult {
    std::optional<AXElement> found;
    std::optional<ViewSwitchFailure> refused;
};

enum class ControlsTableEvidence { controls, noTable, unconfirmed };
std::string caseName(ControlsTableEvidence evidence); // "controls", "noTable", "unconfirmed"

struct RowLabel {
    AXElement cell;
    AXElement element;
    std::string value; // normalised
};

enum class RowBindingFailure {
    controlsViewTableNotFound, controlsViewTableAmbiguous, rowLabelMissing, rowLabelAmbiguous, rowLabelNotFound,
    rowStructureInvalid, controlMissing, controlAmbiguous, accessibilityReadFailed, accessibilityReadMalformed,
    checkboxNotFound, sliderNotActuable, popupNotAddressableByName, unsupportedControlRole
};
std::string code(RowBindingFailure failure);
std::string message(RowBindingFailure failure);

struct ViewRestoration {
    bool attempted = false;
    bool confirmed = false;
    std::optional<std::string> observedStructure;
    PluginWindowView entryView = PluginWindowView::editor;
    bool operator==(const ViewRestoration&) const = default;
};

using HeaderWitness = std::function<bool(PluginWindowView)>;
using WindowRefresher = std::function<std::optional<AXElement>()>;

// Held by one access while it works in the prepared view; releasing it restores nothing.
struct ViewSession {
    AXElement window;
    WindowRefresher windowRefresher; // always set: the caller's, or one answering `window`
    PluginWindowView entryView = PluginWindowView::editor;
    bool didSwitch = false;
    double menuAppearanceTimeout = 2.0;
    HeaderWitness headerBoundUndescribedView;
    AXHelpers::Runtime runtime;
    ViewTiming timing;
    bool restorationFinished = false;

    // The refresher's window, or the bound one when it answers nothing.
    AXElement currentWindow() const;
};

struct ViewPreparationResult {
    std::shared_ptr<ViewSession> ready;
    std::optional<ViewSwitchFailure> refused;
    std::optional<ViewRestoration> restoration; // only when a pick had been made
};

} // namespace corvane::ControlsViewBooleanParameterWriter
