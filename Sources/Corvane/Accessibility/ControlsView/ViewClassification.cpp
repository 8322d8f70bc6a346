/*
 * Decides whether a plug-in window currently shows its Controls or its editor view, and finds the
 * menu button that switches between them. The first evidence is a slider with a description, which
 * means editor; without one, and if no read failed, the table structure decides. When slider
 * descriptions could not be read, a caller-supplied witness can still settle the view, but it is
 * asked again after the other evidence was read, so that a window changing midway is not
 * misjudged. Lookups that hit an invalid element are repeated a few times with short pauses.
 * Nothing here presses or changes a control.
 */
#include "Corvane/Accessibility/ControlsView/ViewClassification.hpp"

#include <unistd.h>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/ControlsView/ControlsTableRows.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane::ControlsViewBooleanParameterWriter {

namespace H = AXHelpers;
using Source = ViewEvidenceReadFailure::Source;

namespace {

// Seconds between attempts. Three attempts have two pauses between them, so a lookup that runs out
// of attempts spends 0.1 seconds pausing, besides the reads themselves.
constexpr double kRereadPause = 0.05;

// Returns either the whole list or an error. Elements gathered before a failed walk are dropped,
// so a caller cannot mistake a partial list for a complete census.
H::Result<std::vector<AXElement>> descendantsWithRole(const AXElement& root, const char* role, int depth,
                                                      const H::Runtime& ax) {
    std::vector<AXElement> out;
    auto walk = H::collectDescendantsWithStatus(root, H::WalkFilter{.role = std::string(role)}, depth, ax, false, {},
                                                {}, {}, out);
    if (!walk) return std::unexpected(walk.error());
    return out;
}

// A description: the text, absent when nothing is there, or the failure.
H::Result<std::optional<std::string>> description(const AXElement& e, const H::Runtime& ax) {
    // Callers have to test twice: first the result for a failed read, then the optional for an
    // absent description. Treating "nothing there" as a failure would make an ordinary undescribed
    // control look like a broken read.
    auto r = H::readStringAttributeResult(e, "AXDescription", ax);
    if (!r && r.error().isNothingThere()) return std::optional<std::string>{};
    return r;
}

// Ignores case but not surrounding blanks, so the caller trims first.
bool equalsAnyForm(const std::string& text, const AXLocalePolicy::LabelSet& set) {
    for (const auto& form : set.allLabels())
        if (TextRules::equalsIgnoringCase(text, form)) return true;
    return false;
}

// The measured switcher of `window`, trying again on the same window while the refusal is -25202.
MeasuredViewSwitcherResult switcherRereadingSameWindow(const AXElement& window, const H::Runtime& ax,
                                                       const ViewTiming& timing) {
    // Only an invalid-element refusal is repeated; a found switcher, an ambiguity or any other
    // failure returns at once. The third such refusal is replaced by an exhausted one that keeps
    // the source but drops the status, so isInvalidElement is false for it and an outer loop will
    // not start over.
    for (int attempt = 1;; ++attempt) {
        auto r = findMeasuredViewSwitcher(window, ax);
        const auto& f = r.refused;
        if (!f || f->kind != ViewSwitchFailure::Kind::viewEvidenceReadFailed || !f->evidenceFailure ||
            !f->evidenceFailure->isInvalidElement())
            return r;
        if (attempt == 3)
            return {std::nullopt, ViewSwitchFailure::evidence(
                                      ViewEvidenceReadFailure::rereadExhausted(f->evidenceFailure->source, 3))};
        timing.pause(kRereadPause);
    }
}

std::string optionalDebug(const std::optional<int>& n) {
    return n ? "Optional(" + std::to_string(*n) + ")" : std::string("nil");
}

// The header-bound fallback: a view or unconfirmed when the table or switcher evidence and the
// witness agree; otherwise nothing, after one diagnostic line.
std::optional<Classification> headerBoundFallback(const AXElement& window, const HeaderWitness& witness,
                                                  const H::Runtime& ax, const ViewTiming& timing) {
    // Requires a callable witness, which classifyWindowView checks beforehand. An empty optional
    // means "undecided" and makes the caller report its slider failure, while an empty
    // Classification is itself a decision: unconfirmed, with no failure.
    switch (controlsTableEvidence(window, ax)) {
    case ControlsTableEvidence::controls: {
        // Asked before the switcher lookup, so a refusal here avoids that lookup and its possible
        // pauses.
        if (!witness(PluginWindowView::controls)) {
            logBoundPluginView("controls row_witness=false");
            return std::nullopt;
        }
        auto switcher = switcherRereadingSameWindow(window, ax, timing);
        if (!switcher.found) {
            logBoundPluginView("controls switcher=" + (switcher.refused ? switcher.refused->message() : std::string()));
            return std::nullopt;
        }
        auto title = H::readStringAttributeResult(*switcher.found, "AXTitle", ax);
        // A failed title read and an absent title are merged here; the diagnostic line shows both
        // as "<unread>".
        std::optional<std::string> text = title ? *title : std::nullopt;
        // Three things must agree: the table, the switcher's title and the witness. The witness is
        // asked a second time because the switcher lookup may have paused, and the window could
        // have changed since the first answer.
        if (AXLocalePolicy::pluginControlsViewMenuItem().matches(text, AXLocalePolicy::MatchMode::exactStrict) &&
            witness(PluginWindowView::controls))
            return Classification{PluginWindowView::controls, std::nullopt};
        logBoundPluginView("controls title=" + text.value_or("<unread>"));
        return std::nullopt;
    }
    case ControlsTableEvidence::noTable: {
        if (!witness(PluginWindowView::editor)) {
            logBoundPluginView("editor header_witness=false");
            return std::nullopt;
        }
        // A missing table may only mean the window is still being built, so the structure is read
        // twice, with the witness asked before and after. No table both times gives editor.
        const auto second = controlsTableEvidence(window, ax);
        if (second == ControlsTableEvidence::noTable && witness(PluginWindowView::editor))
            return Classification{PluginWindowView::editor, std::nullopt};
        // A table that appeared between the two reads while the witness still says editor is
        // contradictory evidence. It yields unconfirmed rather than a choice of either view.
        if (second == ControlsTableEvidence::controls && witness(PluginWindowView::editor)) return Classification{};
        logBoundPluginView("editor second_structure=" + caseName(second));
        return std::nullopt;
    }
    case ControlsTableEvidence::unconfirmed: {
        // This observation only feeds the diagnostic line; no waiting took place, hence the 0.
        auto o = observeViewStructure(window, 0, ax);
        logBoundPluginView("unconfirmed tables=" + optionalDebug(o.tableCount) + " rows=" + optionalDebug(o.rowCount));
        return std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace

// One described slider is enough, so the search stops there and forgets earlier read failures. If
// slider 1 fails and slider 2 is described, the result is found; if slider 2 is blank instead, the
// result is the failure of slider 1. An empty result therefore means every slider was read and
// none had a description.
DescribedSliderCensus describedSliderCensus(const AXElement& window, const H::Runtime& ax) {
    auto sliders = descendantsWithRole(window, "AXSlider", 8, ax);
    if (!sliders) return {false, ViewEvidenceReadFailure::of(Source::sliderCensus, sliders.error())};
    std::optional<H::AXStatusError> remembered;
    for (const auto& s : *sliders) {
        auto d = description(s, ax);
        if (!d) {
            // Keeps the first error only, and goes on, because a later slider may still settle the
            // question.
            if (!remembered) remembered = d.error();
            continue;
        }
        if (*d && !TextRules::isBlank(**d)) return {true, std::nullopt};
    }
    if (remembered) return {false, ViewEvidenceReadFailure::of(Source::sliderDescription, *remembered)};
    return {};
}

// Matches by description, never by position. A failed description read does not stop the search,
// and it is reported only when no button matched.
MeasuredViewSwitcherResult findMeasuredViewSwitcher(const AXElement& window, const H::Runtime& ax) {
    auto buttons = descendantsWithRole(window, "AXMenuButton", 5, ax);
    if (!buttons)
        return {std::nullopt,
                ViewSwitchFailure::evidence(ViewEvidenceReadFailure::of(Source::switcherCensus, buttons.error()))};
    std::optional<H::AXStatusError> remembered;
    std::vector<AXElement> matches;
    for (const auto& b : *buttons) {
        auto d = description(b, ax);
        if (!d) {
            if (!remembered) remembered = d.error();
            continue;
        }
        if (!*d) continue;
        const std::string trimmed = TextRules::trim(**d);
        if (trimmed.empty()) continue;
        // The same element can turn up twice in a walk; without the duplicate check, one button
        // would be counted as two and refused as ambiguous.
        if (equalsAnyForm(trimmed, AXLocalePolicy::pluginViewMenuButton()) &&
            std::find(matches.begin(), matches.end(), b) == matches.end())
            matches.push_back(b);
    }
    // The order of these checks sets the priority: one match, several matches, a failed read, then
    // nothing matched. The last splits in two: no menu button at all is "not found", while buttons
    // that were read but carry no known description count as an unmeasured locale.
    if (matches.size() == 1) return {matches.front(), std::nullopt};
    if (matches.size() > 1) return {std::nullopt, ViewSwitchFailure::of(ViewSwitchFailure::Kind::viewSwitcherAmbiguous)};
    if (remembered)
        return {std::nullopt,
                ViewSwitchFailure::evidence(ViewEvidenceReadFailure::of(Source::switcherDescription, *remembered))};
    return {std::nullopt, ViewSwitchFailure::of(buttons->empty() ? ViewSwitchFailure::Kind::viewSwitcherNotFound
                                                                 : ViewSwitchFailure::Kind::unmeasuredLocale)};
}

// Unlike the same-window variant, this one asks the refresher before each attempt, the first
// included, so an element that became invalid can be replaced by a fresh one.
MeasuredViewSwitcherResult findMeasuredViewSwitcherRereading(const AXElement& boundWindow,
                                                             const WindowRefresher& refresher, const H::Runtime& ax,
                                                             const ViewTiming& timing) {
    for (int attempt = 1;; ++attempt) {
        // Starts from the bound window each time, so when the refresher answers nothing, the
        // attempt does not continue with a window obtained in an earlier round.
        AXElement window = boundWindow;
        if (refresher)
            if (auto w = refresher()) window = *w;
        auto r = findMeasuredViewSwitcher(window, ax);
        const auto& f = r.refused;
        if (!f || f->kind != ViewSwitchFailure::Kind::viewEvidenceReadFailed || !f->evidenceFailure ||
            !f->evidenceFailure->isInvalidElement())
            return r;
        if (attempt == 3)
            return {std::nullopt, ViewSwitchFailure::evidence(
                                      ViewEvidenceReadFailure::rereadExhausted(f->evidenceFailure->source, 3))};
        timing.pause(kRereadPause);
    }
}

// Slider evidence comes first and overrides the table. The result has a view when decided, a
// failure when a read prevented a decision, and neither when the structure was read but fits no
// view.
Classification classifyWindowView(const AXElement& window, const HeaderWitness& witness, const H::Runtime& ax,
                                  const ViewTiming& timing) {
    auto census = describedSliderCensus(window, ax);
    if (census.found) return {PluginWindowView::editor, std::nullopt};
    if (!census.failure) {
        // Each case returns, so the code below runs only with census.failure set and may
        // dereference it. A new evidence value needs a returning case here too.
        switch (controlsTableEvidence(window, ax)) {
        case ControlsTableEvidence::controls: return {PluginWindowView::controls, std::nullopt};
        case ControlsTableEvidence::noTable: return {PluginWindowView::editor, std::nullopt};
        case ControlsTableEvidence::unconfirmed: return {};
        }
    }
    // If the slider walk itself failed there is no list to reason about, so the witness is not
    // consulted. It helps only when sliders were found but a description could not be read.
    if (census.failure->source == Source::sliderCensus || !witness) return {std::nullopt, census.failure};
    if (auto decided = headerBoundFallback(window, witness, ax, timing)) return *decided;
    return {std::nullopt, census.failure};
}

// Gathers counts for reporting and decides nothing. Each count is filled independently, and one
// that could not be completed stays absent instead of showing a partial number.
ViewStructureObservation observeViewStructure(const AXElement& window, int waitedMilliseconds, const H::Runtime& ax) {
    ViewStructureObservation o;
    o.waitedMilliseconds = waitedMilliseconds;
    // Uses the same depth as describedSliderCensus so both look at the same sliders, but is
    // stricter: a single failed description voids the count, since a total with gaps would be
    // wrong.
    if (auto sliders = descendantsWithRole(window, "AXSlider", 8, ax)) {
        int described = 0;
        bool failed = false;
        for (const auto& s : *sliders) {
            auto d = description(s, ax);
            if (!d) {
                failed = true;
                break;
            }
            if (*d && !TextRules::isBlank(**d)) ++described;
        }
        if (!failed) o.describedSliderCount = described;
    }
    if (auto tables = tablesBelow(window, ax)) {
        // Set before the rows are read, so it survives a row failure. Two tables, the first with 5
        // rows and the second unreadable, give a table count of 2 and no row count, not 5.
        o.tableCount = static_cast<int>(tables->size());
        int rows = 0;
        bool failed = false;
        for (const auto& t : *tables) {
            auto r = tableRows(t, ax);
            if (!r) {
                failed = true;
                break;
            }
            rows += static_cast<int>(r->size());
        }
        if (!failed) o.rowCount = rows;
    }
    return o;
}

// Writes one prefixed line to standard error. A write may accept only part of the bytes, so the
// loop continues from where it stopped; an error or a zero result drops the rest, which keeps
// logging from looping forever.
void logBoundPluginView(const std::string& text) {
    const std::string line = "[BoundPluginView] " + text + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

} // namespace corvane::ControlsViewBooleanParameterWriter
