/*
 * Turns the outcomes of view switching and row binding into the text and JSON that callers
 * publish, and supplies the small clock, sleep and window fallbacks used by the view routines. A
 * failed accessibility read becomes a status text, is wrapped with its source by sourceMessage,
 * and ends up inside ViewSwitchFailure::message; evidenceMap gives the same failure as
 * machine-readable keys. The row-binding failures have their own pair, a short code and a full
 * sentence. Almost everything here computes from its arguments alone; the exceptions are
 * ViewTiming and ViewSession, which call the closures they hold when those are set.
 */
#include "Corvane/Accessibility/ControlsView/ControlsViewTypes.hpp"

#include <thread>

#include <nlohmann/json.hpp>

namespace corvane::ControlsViewBooleanParameterWriter {

using nlohmann::json;
using Source = ViewEvidenceReadFailure::Source;
using Kind = ViewSwitchFailure::Kind;

// The lower-case form appears in the middle of the unconfirmed-structure message. Every value
// other than controls maps to "editor", so a third view would need a branch here and in
// canonicalItem.
std::string rawName(PluginWindowView view) { return view == PluginWindowView::controls ? "controls" : "editor"; }

// A zero or negative duration returns before the injected sleep is consulted, so a substitute
// closure sees positive durations. When a closure is set it replaces the real sleep entirely,
// which lets waits run without blocking the thread.
void ViewTiming::pause(double seconds) const {
    if (seconds <= 0) return;
    if (sleep) return sleep(seconds);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Deadlines must be computed and compared through this one function. Mixing it with a direct
// steady_clock read would compare two unrelated time lines as soon as a now closure is injected.
std::chrono::steady_clock::time_point ViewTiming::current() const {
    return now ? now() : std::chrono::steady_clock::now();
}

// Malformed payloads have no meaningful number to print, so they become words; a plain status
// falls out of the switch and prints its raw value, for example "-25202".
std::string statusText(const AXHelpers::AXStatusError& error) {
    switch (error.source) {
    case AXHelpers::AXStatusError::Source::malformedChildren: return "malformed_children";
    case AXHelpers::AXStatusError::Source::malformedAttribute: return "malformed_attribute";
    case AXHelpers::AXStatusError::Source::axStatus: break;
    }
    return std::to_string(error.raw);
}

// All three conditions matter: an exhausted re-read has no status and therefore answers false,
// which keeps it from being retried again, and a malformed payload is excluded whatever its raw
// field holds.
bool ViewEvidenceReadFailure::isInvalidElement() const {
    return status && status->source == AXHelpers::AXStatusError::Source::axStatus && status->raw == -25202;
}

// Every prefix ends inside an open parenthesis that the final return closes. Source
// switcherDescription with status "-25202" gives "the plugin-window View-switcher AXDescription
// read failed (status -25202)". A new prefix has to leave its parenthesis open in the same way.
std::string sourceMessage(Source source, const std::string& status) {
    const char* prefix = "";
    switch (source) {
    case Source::switcherCensus: prefix = "the plugin-window View-switcher census failed (AXChildren/AXRole status "; break;
    case Source::switcherDescription: prefix = "the plugin-window View-switcher AXDescription read failed (status "; break;
    case Source::menuItemCensus:
        prefix = "the scoped View-menu item census failed (AXChildren/AXRole/AXTitle/AXDescription status ";
        break;
    case Source::menuItemEnabled: prefix = "the scoped View-menu item's AXEnabled read failed (status "; break;
    case Source::sliderCensus: prefix = "the plugin-window AXSlider census failed (AXChildren/AXRole status "; break;
    case Source::sliderDescription: prefix = "a plugin-window AXSlider AXDescription read failed (status "; break;
    }
    return prefix + status + ")";
}

// An exhausted re-read stores no status, only the attempt count, so the number is written out
// literally here. It must stay equal to the one isInvalidElement tests, because that is the status
// whose repetition leads to this case. With attempts 3 the text ends "(... status -25202) after 3
// attempts; ...".
std::string ViewEvidenceReadFailure::message() const {
    if (status) return sourceMessage(source, statusText(*status));
    return sourceMessage(source, "-25202") + " after " + std::to_string(attempts) +
           " attempts; the bound plugin window was re-resolved before each re-read";
}

namespace {

// Capitalised item name for use in messages, as opposed to the lower-case rawName.
std::string canonicalItem(PluginWindowView view) {
    return view == PluginWindowView::controls ? "Controls" : "Editor";
}

// Keeps "could not be read" apart from "read and found none": an absent count becomes JSON null, a
// count of zero stays 0.
json countOrNull(const std::optional<int>& n) { return n ? json(*n) : json(nullptr); }

} // namespace

// Only the fields belonging to the kind are used: evidenceFailure, menuStatus or view. If the
// optional one is absent the sentence is still built, with an empty gap in its place, so the
// factory functions should be used to fill the right field.
std::string ViewSwitchFailure::message() const {
    switch (kind) {
    case Kind::viewEvidenceReadFailed:
        return "view selection refused because " + (evidenceFailure ? evidenceFailure->message() : std::string()) +
               "; this is distinct from a missing switcher or menu item";
    case Kind::viewMenuReadFailed:
        return "the measured View switcher's scoped AXMenu read failed after AXPress (AXChildren/AXRole status " +
               (menuStatus ? statusText(*menuStatus) : std::string()) +
               "); this is distinct from a menu-appearance deadline";
    case Kind::viewMenuItemNotFound: return "the scoped View menu exposed no measured " + canonicalItem(view) + " item";
    case Kind::viewMenuItemAmbiguous:
        return "the scoped View menu exposed several measured " + canonicalItem(view) + " items";
    case Kind::viewMenuItemDisabled:
        return "the scoped View menu's measured " + canonicalItem(view) +
               " item did not expose AXEnabled == true, so AXPick was refused";
    case Kind::viewStructureDidNotConfirm:
        return "after selecting the measured " + canonicalItem(view) +
               " item, the bound plugin window did not expose the expected " + rawName(view) +
               " structure before the confirmation deadline";
    case Kind::viewSwitcherNotFound:
        return "no plugin-window AXMenuButton was available to resolve the Controls view switcher";
    case Kind::viewSwitcherAmbiguous: return "more than one AXMenuButton matched the measured View AXDescription";
    case Kind::unmeasuredLocale:
        return "the plugin-window View AXDescription is not measured for this locale; no view name was guessed";
    // Reached when the slider and table evidence settles on neither view; the text lists the three
    // structures that would have settled it.
    case Kind::entryViewNotConfirmed:
        return "the bound plugin window exposed neither a described native-editor AXSlider, an absent AXTable, nor "
               "one Controls-view AXTable with a label-and-sibling-control row; its entry view was not confirmed";
    case Kind::viewMenuDidNotAppearBeforeDeadline:
        return "the measured View switcher exposed no scoped AXMenu before the menu-appearance deadline after "
               "AXPress";
    case Kind::viewMenuAmbiguous: return "the measured View switcher exposed several scoped AXMenus";
    case Kind::contextOwnershipEnded: return "the acquired target context ended before the next View-menu action";
    }
    // The switch has no default, so a compiler with switch warnings on can point out a newly added
    // kind. Until that kind gets a case, its message is empty.
    return {};
}

// The phase strings are published values and differ from the enumerator names, so renaming a kind
// leaves them unchanged. A kind without a case would publish an empty phase.
json ViewSwitchFailure::evidenceMap() const {
    const char* phase = "";
    switch (kind) {
    case Kind::viewEvidenceReadFailed: phase = "view_evidence_read_failed"; break;
    case Kind::viewMenuReadFailed: phase = "menu_read_failed"; break;
    case Kind::viewMenuItemNotFound: phase = "item_not_found"; break;
    case Kind::viewMenuItemAmbiguous: phase = "item_ambiguous"; break;
    case Kind::viewMenuItemDisabled: phase = "item_not_enabled"; break;
    case Kind::viewStructureDidNotConfirm: phase = "pick_performed_structure_never_confirmed"; break;
    case Kind::viewSwitcherNotFound: phase = "switcher_not_found"; break;
    case Kind::viewSwitcherAmbiguous: phase = "switcher_ambiguous"; break;
    case Kind::unmeasuredLocale: phase = "switcher_locale_unmeasured"; break;
    case Kind::entryViewNotConfirmed: phase = "entry_view_not_confirmed"; break;
    case Kind::viewMenuDidNotAppearBeforeDeadline: phase = "menu_never_appeared"; break;
    case Kind::viewMenuAmbiguous: phase = "menu_ambiguous"; break;
    case Kind::contextOwnershipEnded: phase = "context_ended"; break;
    }
    json out = {{"plugin_view_switch_phase", phase}};
    // The attempts key appears only after re-reads ran out. A single failed read carries attempts
    // 0, which would be misleading to publish, so it is left out.
    if (kind == Kind::viewEvidenceReadFailed && evidenceFailure && evidenceFailure->isRereadExhausted())
        out["plugin_view_evidence_read_attempts"] = evidenceFailure->attempts;
    // The four structure keys are always written together for this kind. Without an observation
    // the default one is used, giving three nulls and a wait of 0; with one table whose rows could
    // not be read, the table count is 1 and the row count null.
    if (kind == Kind::viewStructureDidNotConfirm) {
        const ViewStructureObservation o = observation.value_or(ViewStructureObservation{});
        out["plugin_view_structure_table_count"] = countOrNull(o.tableCount);
        out["plugin_view_structure_row_count"] = countOrNull(o.rowCount);
        out["plugin_view_structure_described_slider_count"] = countOrNull(o.describedSliderCount);
        out["plugin_view_structure_waited_ms"] = o.waitedMilliseconds;
    }
    return out;
}

// Used in diagnostic text for the table evidence. The trailing empty return covers values outside
// the enumeration.
std::string caseName(ControlsTableEvidence evidence) {
    switch (evidence) {
    case ControlsTableEvidence::controls: return "controls";
    case ControlsTableEvidence::noTable: return "noTable";
    case ControlsTableEvidence::unconfirmed: return "unconfirmed";
    }
    return {};
}

// The strings repeat the enumerator names by hand, so renaming an enumerator does not change what
// is reported. A new failure needs an entry both here and in message below, otherwise it yields an
// empty string.
std::string code(RowBindingFailure failure) {
    switch (failure) {
    case RowBindingFailure::controlsViewTableNotFound: return "controlsViewTableNotFound";
    case RowBindingFailure::controlsViewTableAmbiguous: return "controlsViewTableAmbiguous";
    case RowBindingFailure::rowLabelMissing: return "rowLabelMissing";
    case RowBindingFailure::rowLabelAmbiguous: return "rowLabelAmbiguous";
    case RowBindingFailure::rowLabelNotFound: return "rowLabelNotFound";
    case RowBindingFailure::rowStructureInvalid: return "rowStructureInvalid";
    case RowBindingFailure::controlMissing: return "controlMissing";
    case RowBindingFailure::controlAmbiguous: return "controlAmbiguous";
    case RowBindingFailure::accessibilityReadFailed: return "accessibilityReadFailed";
    case RowBindingFailure::accessibilityReadMalformed: return "accessibilityReadMalformed";
    case RowBindingFailure::checkboxNotFound: return "checkboxNotFound";
    case RowBindingFailure::sliderNotActuable: return "sliderNotActuable";
    case RowBindingFailure::popupNotAddressableByName: return "popupNotAddressableByName";
    case RowBindingFailure::unsupportedControlRole: return "unsupportedControlRole";
    }
    return {};
}

// The sentences keep apart cases that call for different handling: a missing label, a duplicate
// label, a label that did not match, and a read that failed. A malformed row list in particular is
// not reported as an empty table.
std::string message(RowBindingFailure failure) {
    switch (failure) {
    case RowBindingFailure::controlsViewTableNotFound:
        return "no unique AXTable was available after selecting Controls view";
    case RowBindingFailure::controlsViewTableAmbiguous:
        return "more than one AXTable was available after selecting Controls view";
    case RowBindingFailure::rowLabelMissing: return "the Controls-view AXRow exposes no AXStaticText label inside an AXCell";
    case RowBindingFailure::rowLabelAmbiguous:
        return "the Controls-view AXRow exposes more than one AXStaticText label inside its cells";
    case RowBindingFailure::rowLabelNotFound: return "no Controls-view AXRow label matched the requested parameter";
    case RowBindingFailure::rowStructureInvalid:
        return "the labelled Controls-view AXRow did not expose one AXCell with its label and control as siblings";
    case RowBindingFailure::controlMissing: return "the labelled Controls-view AXRow exposes no candidate control";
    case RowBindingFailure::controlAmbiguous:
        return "the labelled Controls-view AXRow exposes several candidate controls; no control was chosen by "
               "position";
    case RowBindingFailure::accessibilityReadFailed:
        return "an AX role, child list, or label-value read failed while binding the Controls-view AXRow; no "
               "partially classified control was used";
    case RowBindingFailure::accessibilityReadMalformed:
        return "the Controls-view AXRows attribute returned a malformed payload; an undecodable row list is not "
               "evidence that the table is empty";
    case RowBindingFailure::checkboxNotFound: return "the labelled Controls-view AXRow did not resolve to an AXCheckBox";
    case RowBindingFailure::sliderNotActuable:
        return "Controls-view AXSlider actuation is refused: on 2026-09-02 direct AXValue set and AXIncrement both "
               "reported success but the measured slider did not change";
    case RowBindingFailure::popupNotAddressableByName:
        return "Controls-view AXPopUpButton actuation is refused: measured 2026-09-04, an opened menu exposes only "
               "the current choice or several identically-titled options, so no choice can be named and no menu "
               "action is guessed";
    case RowBindingFailure::unsupportedControlRole:
        return "the labelled Controls-view row resolved to an unsupported control role";
    }
    return {};
}

// Asks the refresher on every call and does not store the answer, so window remains the originally
// bound element. Two calls may return different elements; code that needs several reads from one
// window should keep the result in a local.
AXElement ViewSession::currentWindow() const {
    // An unset refresher and a refresher that answers nothing both lead to the bound window.
    if (windowRefresher)
        if (auto w = windowRefresher()) return *w;
    return window;
}

} // namespace corvane::ControlsViewBooleanParameterWriter
