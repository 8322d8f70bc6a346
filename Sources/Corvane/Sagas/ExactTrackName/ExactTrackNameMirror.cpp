// The coupled mirror's population and name proofs, and its capture. Each only reads; the one state
// a proof may change is a shape record it retires for good (a preserved header that became, or
// stopped being, a stack header) and the exposures a failed capture ends.

#include <algorithm>
#include <memory>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"

namespace corvane::ExactTrackNameAdapter {

namespace {

// A name read that succeeded and gave a name.
std::optional<std::string> mirrorReadName(const AXHelpers::Result<std::optional<std::string>>& read) {
    // A failed read and a good read that found no name both come out as none, so callers treat
    // either one as a refusal. An empty string still counts as a name here.
    if (!read || !*read) return std::nullopt;
    return **read;
}


// Strip names are read through the pair's track runtime, as every strip of the mirror is.
std::optional<std::string> mirrorStripName(const AXElement& strip, const CoupledMirror& mirror) {
    return mirrorReadName(AXPluginInstanceIdentity::readStripNameField(strip, mirror.pair.track.runtime.ax));
}

// Compares where two strips sit, not which strips they are: a preserved strip's name counts only
// while its binding lies in the same mixer of the same window and document as the pair's strip.
bool mirrorSameStripArea(const AXMixerStripBinding::Binding& binding, const AXMixerStripBinding::Binding& pair) {
    return binding.document == pair.document && binding.window == pair.window && binding.mixer == pair.mixer;
}

bool mirrorSameHeaderWindow(const AXTrackBinding::Binding& binding, const AXTrackBinding::Binding& pair) {
    return binding.document == pair.document && binding.window == pair.window;
}

// The exposures of the preserved tracks end: no later proof accepts a binding made through them.
void endMirrorExposures(const CoupledMirror& mirror) {
    // Tracks without a binding, or with a binding that has no exposure, are passed over. The
    // mirror itself is const here; what changes is the record each exposure pointer leads to.
    for (const auto& track : mirror.preservedTracks)
        if (track.physicalBinding && track.physicalBinding->exposure) track.physicalBinding->exposure->end();
}

// A header bound through an exposure keeps its shape: a disclosure triangle that came or went
// retires the shape record, and the header index does not move while its name is read.
bool preservedHeaderNameHolds(const AXTrackBinding::Binding& binding, const std::string& name) {
    // Stays empty for a binding without an exposure; such a header skips the shape and index
    // checks and is judged by its name alone.
    std::optional<int> before;
    if (binding.exposure) {
        // The index found here is the reference for the two later lookups: one after the
        // disclosure read and one after the name read. If either gives another index or none, the
        // name may have come from a header that moved.
        before = binding.resolveHeaderIndex(nullptr, false, std::nullopt);
        if (!before || !operationMayContinueWriting()) return false;
        auto disclosure = AXLogicProElements::readDisclosureExpanded(binding.header, binding.runtime.ax);
        // An unreadable disclosure state or a missing shape record only refuses. Nothing is
        // retired, because no contradiction was seen.
        if (!disclosure.hasDisclosure || !binding.shape || !binding.shape->stackHeader) return false;
        // A record that says stack header while the triangle reads absent is a definite
        // contradiction, as is the reverse, so the record is retired before the refusal and stays
        // unusable for later proofs.
        if (*disclosure.hasDisclosure != *binding.shape->stackHeader) {
            binding.shape->retire();
            return false;
        }
        // A record retired by an earlier proof refuses even when the header looks right again.
        if (binding.shape->retired()) return false;
        if (binding.resolveHeaderIndex(nullptr, false, std::nullopt) != before) return false;
    }
    // The live name arrives trimmed while the expected one is compared as it stands. A failed read
    // gives none, which never equals a name.
    if (CoupledMirror::readHeaderName(binding) != std::optional<std::string>(name)) return false;
    if (binding.exposure && binding.stableHeaderIndex() != before) return false;
    return true;
}

} // namespace

std::optional<std::string> CoupledMirror::readHeaderName(const AXTrackBinding::Binding& binding) {
    auto name = mirrorReadName(AXLogicProElements::readTrackHeaderName(binding.header, binding.runtime.ax));
    if (!name) return std::nullopt;
    return TextRules::trim(*name);
}

std::vector<AXTrackBinding::Binding> CoupledMirror::boundHeaders() const {
    // The pair's header comes first and unbound tracks are dropped, so a missing binding shows up
    // as a short list: three preserved tracks with one unbound give three headers, not the four
    // that populationHolds asks for.
    std::vector<AXTrackBinding::Binding> bound{pair.track};
    for (const auto& track : preservedTracks)
        if (track.physicalBinding) bound.push_back(*track.physicalBinding);
    return bound;
}

std::vector<AXMixerStripBinding::Binding> CoupledMirror::boundStrips() const {
    std::vector<AXMixerStripBinding::Binding> bound{pair.strip};
    for (const auto& strip : preservedStrips)
        if (strip.physicalBinding) bound.push_back(*strip.physicalBinding);
    return bound;
}

bool CoupledMirror::isSingleBoundHeader(const AXElement& row, const std::vector<AXTrackBinding::Binding>& bound) {
    // Counting rather than searching also refuses a header that two bindings claim, which would
    // hide that another binding has no header of its own.
    return std::count_if(bound.begin(), bound.end(), [&](const auto& b) { return b.header == row; }) == 1;
}

bool CoupledMirror::isSingleBoundStrip(const AXElement& strip,
                                       const std::vector<AXMixerStripBinding::Binding>& bound) {
    return std::count_if(bound.begin(), bound.end(), [&](const auto& b) { return b.strip == strip; }) == 1;
}

bool CoupledMirror::stripPopulationHolds(const std::vector<AXElement>& liveStrips,
                                         const std::vector<AXMixerStripBinding::Binding>& bound) const {
    // Without a renewal only membership counts: the live strips may stand in any order, and the
    // caller has already compared the lengths. The renewal path below ignores the bound list and
    // compares against the strips the association observed.
    if (!renewal)
        return std::all_of(liveStrips.begin(), liveStrips.end(),
                           [&](const AXElement& strip) { return isSingleBoundStrip(strip, bound); });
    // Through a renewal the association's strips are the Mixer as it stands, in order: a strip moved
    // since the renewal is a different Mixer.
    if (!renewal->pair.strip.equals(pair.strip) || !renewal->observation) return false;
    const auto& held = renewal->observation->strips;
    // The lengths must be compared before std::equal, which is given no end for the live list and
    // would read past it if that list were shorter.
    if (held.size() != liveStrips.size()) return false;
    if (std::count(held.begin(), held.end(), pair.strip.strip) != 1) return false;
    return std::equal(held.begin(), held.end(), liveStrips.begin());
}

// The editor is not looked up in the population; its presence only switches off the two currency
// checks. A renewal still decides how the strips are compared.
bool CoupledMirror::populationHolds(const std::optional<AXElement>& editor) const {
    const auto headers = boundHeaders();
    const auto strips = boundStrips();
    if (!operationMayContinueWriting()) return false;
    // An open editor moved the keyboard focus the renewal recorded; its currency is asked without one.
    const bool renewed = !editor && renewal;
    if (renewed && !renewal->isCurrent(pair.track.runtime)) return false;
    // The bound lists leave out rows without a binding, so this refuses as soon as one preserved
    // track or strip cannot be matched to an element.
    if (headers.size() != preservedTracks.size() + 1 || strips.size() != preservedStrips.size() + 1) return false;
    const auto& runtime = pair.track.runtime;
    // The project chooser shares the main window's place; only a window with a document is a project.
    if (!AXLogicProElements::passesChooserTitleGuard(pair.track.window, runtime)) return false;
    auto candidates = AXLogicProElements::readTrackHeaderCandidates(pair.track.window,
                                                                    AXLogicProElements::kTrackHeaderWalkDepth, runtime.ax);
    if (!candidates.candidates) return false;
    const auto& c = *candidates.candidates;
    auto rows = AXLogicProElements::trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, runtime.ax);
    // Equal counts come first, then each live row must belong to exactly one binding. A track
    // added or deleted since the capture changes the count; one replaced by another fails the
    // match.
    if (!rows.hasRows() || rows.rows.size() != headers.size()) return false;
    for (const auto& row : rows.rows)
        if (!isSingleBoundHeader(row, headers)) return false;
    auto children = AXLogicProElements::readChildren(pair.strip.mixer, runtime.ax);
    if (!children) return false;
    auto live = AXLogicProElements::filterLayoutItems(*children, runtime.ax);
    // A child whose role could not be read might be a strip, so the live count cannot be relied on
    // and one such child is enough to refuse.
    if (live.unreadableRoles > 0) return false;
    if (live.items.size() != strips.size() || !stripPopulationHolds(live.items, strips)) return false;
    if (!operationMayContinueWriting()) return false;
    // Currency is asked a second time so that a renewal which lapsed during the walk above does
    // not pass.
    return !renewed || renewal->isCurrent(pair.track.runtime);
}

// Proves names only, not that the lists are complete, so callers set it between populationHolds
// calls. The right to write is asked before each read and once more after the last.
bool CoupledMirror::preservedNamesHold() const {
    for (const auto& track : preservedTracks) {
        if (!operationMayContinueWriting()) return false;
        if (!track.physicalBinding || !mirrorSameHeaderWindow(*track.physicalBinding, pair.track)) return false;
        if (!preservedHeaderNameHolds(*track.physicalBinding, track.name)) return false;
    }
    if (renewal) {
        // The renewed association lists the strips; the preserved ones compare by position.
        auto names = readRenewedPreservedStripNames();
        // With strips A, pair, B the names come back as A, B and are compared with preserved
        // strips 0 and 1, so both lists must have the same length and order.
        if (!names || names->size() != preservedStrips.size()) return false;
        for (std::size_t i = 0; i < names->size(); ++i)
            if (preservedStrips[i].name != std::optional<std::string>((*names)[i])) return false;
        return operationMayContinueWriting();
    }
    for (const auto& strip : preservedStrips) {
        if (!operationMayContinueWriting()) return false;
        // The recorded name must be set: a failed read gives none, and none would equal an unset
        // name in the comparison below.
        if (!strip.physicalBinding || !strip.name || !mirrorSameStripArea(*strip.physicalBinding, pair.strip))
            return false;
        if (mirrorStripName(strip.physicalBinding->strip, *this) != strip.name) return false;
    }
    return operationMayContinueWriting();
}

std::optional<std::vector<std::string>> CoupledMirror::readRenewedPreservedStripNames() const {
    if (!renewal || !renewal->observation) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& strip : renewal->observation->strips) {
        // The pair's strip is left out because its name is the one being changed; the rest keep
        // the association's order, which is what ties them to the preserved strips.
        if (strip == pair.strip.strip) continue;
        if (!operationMayContinueWriting()) return std::nullopt;
        auto name = mirrorStripName(strip, *this);
        // One unreadable name gives up the whole list, since leaving it out would shift each later
        // name to the wrong strip.
        if (!name) return std::nullopt;
        names.push_back(std::move(*name));
    }
    if (names.size() != preservedStrips.size() || !operationMayContinueWriting()) return std::nullopt;
    return names;
}

std::optional<CoupledMirror> CoupledMirror::recapturePreservedNames() const {
    // The opening checks and the closing check of the pair end the exposures when they fail.
    // Failures in between return none and leave the exposures as they are.
    const auto failAndEnd = [&]() -> std::optional<CoupledMirror> {
        endMirrorExposures(*this);
        return std::nullopt;
    };
    if (!pair.track.stableHeaderIndex()) return failAndEnd();
    if (!pair.strip.revalidate(pair.track.runtime)) return failAndEnd();
    if (!populationHolds(std::nullopt)) return failAndEnd();

    // New names go into a copy, so a failure halfway leaves the caller's mirror with the names it
    // had.
    CoupledMirror fresh = *this;
    for (auto& track : fresh.preservedTracks) {
        if (!operationMayContinueWriting()) return std::nullopt;
        if (!track.physicalBinding || !mirrorSameHeaderWindow(*track.physicalBinding, pair.track)) return std::nullopt;
        const auto& binding = *track.physicalBinding;
        std::optional<int> index;
        if (binding.exposure) {
            index = binding.stableHeaderIndex();
            if (!index) return std::nullopt;
        }
        auto name = CoupledMirror::readHeaderName(binding);
        if (!name) return std::nullopt;
        // The index must be the same before and after the name read, or the name could belong to a
        // header that had moved meanwhile.
        if (binding.exposure && binding.stableHeaderIndex() != index) return std::nullopt;
        track.name = *name;
    }
    if (renewal) {
        // The association's strips carry no bindings of their own: names go over by position.
        if (!populationHolds(std::nullopt)) return std::nullopt;
        auto names = readRenewedPreservedStripNames();
        if (!names || !populationHolds(std::nullopt) || !operationMayContinueWriting() ||
            names->size() != fresh.preservedStrips.size())
            return std::nullopt;
        for (std::size_t i = 0; i < names->size(); ++i) fresh.preservedStrips[i].name = (*names)[i];
    } else {
        for (auto& strip : fresh.preservedStrips) {
            if (!operationMayContinueWriting()) return std::nullopt;
            if (!strip.physicalBinding || !mirrorSameStripArea(*strip.physicalBinding, pair.strip))
                return std::nullopt;
            auto name = mirrorStripName(strip.physicalBinding->strip, *this);
            if (!name) return std::nullopt;
            strip.name = *name;
        }
    }
    // Each preserved name is read a second time against the copy, between two population proofs; a
    // name that changed after its first read is refused here.
    if (!fresh.populationHolds(std::nullopt) || !fresh.preservedNamesHold() || !fresh.populationHolds(std::nullopt) ||
        !operationMayContinueWriting())
        return std::nullopt;
    if (!pair.strip.revalidate(pair.track.runtime) || !pair.track.stableHeaderIndex() ||
        !operationMayContinueWriting())
        return failAndEnd();
    return fresh;
}

std::optional<CoupledMirror> captureUnderHelpReadGuard(const CoupledMirror& mirror) {
    // The binding is a named local so that it lasts until the recapture has returned.
    AXHelpers::HelpReadGuardBinding guard(
        std::make_shared<AXHelpers::HelpReadGuard>([] { return operationMustStopWriting(); }, false));
    return mirror.recapturePreservedNames();
}

} // namespace corvane::ExactTrackNameAdapter
