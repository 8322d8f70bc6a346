// The identity predicates of the fresh population read: two readings are the same interface
// objects only when their elements are equal and their documents are equal byte for byte, never
// by label. Pure functions, except the scope clearing, which touches only the scope.

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Population/FreshPopulation.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackNavigation.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"

namespace corvane::FreshPopulation {

namespace {

using Domain = SessionPopulationObservation::Domain;

bool predicatesContain(const std::vector<Domain>& domains, Domain domain) {
    return std::find(domains.begin(), domains.end(), domain) != domains.end();
}

// A strip without a binding matches nothing, so an unread owner can never pass as the expected
// one.
bool predicatesStripMatches(const std::optional<AXMixerStripBinding::Binding>& binding,
                            const AXMixerStripBinding::Binding& expected) {
    return binding && binding->equals(expected);
}

} // namespace

// The values are given by position, so they depend on the order in which UIEffects declares its
// fields.
Effects neutralEffects() { return Effects{false, "not_applicable", {}, {}, std::nullopt}; }

// Associations appear here and in needsMixerSide because a pair joins a track to a strip. A
// request for hierarchy alone needs only the track side, one for routing alone only the Mixer
// side, and one for associations both.
bool needsTrackSide(const std::vector<Domain>& d) {
    return predicatesContain(d, Domain::tracks) || predicatesContain(d, Domain::hierarchy) ||
           predicatesContain(d, Domain::associations);
}

bool needsMixerSide(const std::vector<Domain>& d) {
    return predicatesContain(d, Domain::strips) || predicatesContain(d, Domain::routing) ||
           predicatesContain(d, Domain::associations);
}

// The comparison goes by position, so the same strips in another order fail. A strip list that was
// read and is empty matches an empty list of bindings.
bool stripsMatchBindings(const Population& population, const std::vector<AXMixerStripBinding::Binding>& bindings) {
    if (!population.strips || population.strips->size() != bindings.size()) return false;
    for (std::size_t i = 0; i < bindings.size(); ++i)
        if (!predicatesStripMatches((*population.strips)[i].physicalBinding, bindings[i])) return false;
    return true;
}

// Counting instead of searching is what rejects duplicates: 0 matches means the owner is gone, 2
// means the reading is ambiguous, and only 1 passes.
bool pairHeldOnceInTracksAndStrips(const corvane::HeldSelectionAssociation::Pair& pair, const Population& population,
                                   const std::vector<ChannelStripState>& strips) {
    if (!population.tracks) return false;
    const auto tracks = std::count_if(population.tracks->begin(), population.tracks->end(), [&](const TrackState& t) {
        return t.physicalBinding && t.physicalBinding->equals(pair.track);
    });
    if (tracks != 1) return false;
    const auto held = std::count_if(strips.begin(), strips.end(), [&](const ChannelStripState& s) {
        return predicatesStripMatches(s.physicalBinding, pair.strip);
    });
    return held == 1;
}

bool populationHoldsPairOnce(const corvane::HeldSelectionAssociation::Pair& pair, const Population& population) {
    if (!population.tracks) return false;
    if (!population.strips) {
        // The track test still decides first: a duplicated track reading fails either way.
        return false;
    }
    return pairHeldOnceInTracksAndStrips(pair, population, *population.strips);
}

// The header element alone is not enough: the window and document must agree too, so a header read
// under another document is refused.
bool trackIsAssociationHeader(const TrackState& track, const AXElement& header, const Association& association) {
    const auto& b = track.physicalBinding;
    return b && b->window == association.window && b->header == header && b->document == association.document;
}

// Compares the Mixer element as well, so a strip read from a different Mixer in the same window
// does not pass.
bool stripIsAssociationStrip(const ChannelStripState& strip, const AXElement& element, const Association& association) {
    const auto& b = strip.physicalBinding;
    return b && b->window == association.window && b->mixer == association.mixer && b->strip == element &&
           b->document == association.document;
}

bool trackIsMixerNavigationHeader(const TrackState& track, const AXElement& header, const MixerNavigation& navigation) {
    const auto& b = track.physicalBinding;
    return b && b->header == header && b->window == navigation.window && b->document == navigation.document;
}

// Nothing and false are different answers: nothing means there was no Mixer navigation to compare,
// false that the two disagree in at least one of the three.
std::optional<bool> selectionStillMatches(const MixerNavigation* mixer, const TrackStackNavigation& tracks) {
    if (!mixer) return std::nullopt;
    return mixer->window == tracks.window && mixer->title == tracks.title && mixer->document == tracks.document;
}

// The general state and project checks come first and the row by row comparison last. An absent
// value in any of the optional readings tested here counts as a refusal, never as agreement.
bool populationShowsHeldAssociation(const Population& population, const Association& association,
                                    const MixerNavigation& mixer) {
    if (population.hiddenTracksShown != std::optional<bool>(true)) return false;
    const auto& presentation = population.mixerPresentation;
    if (!presentation || presentation->mode != std::optional<std::string>("all") || !presentation->typeFilters ||
        presentation->typeFilters->size() != 8)
        return false;
    for (const auto& [name, on] : *presentation->typeFilters)
        if (on != std::optional<bool>(true)) return false;
    if (!population.tracks || population.tracks->empty()) return false;
    // A track whose stack state was not read is refused like a stack header, because it could be
    // hiding rows.
    for (const auto& t : *population.tracks)
        if (t.isStackHeader != std::optional<bool>(false)) return false;
    if (!population.strips || population.strips->empty()) return false;
    // Ties the association to the navigation once; the rows below are compared only with the
    // association and so inherit the navigation's window and document.
    if (!(association.window == mixer.window) || association.document != mixer.document) return false;
    if (!population.project) return false;
    // An absent path is refused before the comparison, since two absent paths would otherwise
    // compare equal.
    const auto documentPath = TrackStackReads::localFileURLPath(association.document);
    if (!documentPath || population.project->filePath != documentPath) return false;
    const auto split = AccessibilityChannel::splitMainWindowTitle(association.title);
    // Uses the same naming rule as readProjectIdentity: the first part of a title that splits,
    // else the whole title. Both sides must keep to it, or an unchanged project would fail here.
    if (population.project->name != (split ? split->first : association.title)) return false;
    // Equal sizes keep the index within both lists and refuse a population with extra rows. The
    // strips below follow the same pattern, and order matters in both.
    if (population.tracks->size() != association.headers.size()) return false;
    for (std::size_t i = 0; i < association.headers.size(); ++i)
        if (!trackIsAssociationHeader((*population.tracks)[i], association.headers[i], association)) return false;
    if (population.strips->size() != association.strips.size()) return false;
    for (std::size_t i = 0; i < association.strips.size(); ++i)
        if (!stripIsAssociationStrip((*population.strips)[i], association.strips[i], association)) return false;
    return true;
}

// Keeps three answers apart: an unread state gives nothing, a stack header false, an ordinary
// track true.
std::optional<bool> notAStackHeader(const TrackState& track) {
    if (!track.isStackHeader) return std::nullopt;
    return !*track.isStackHeader;
}

// A success always carries false; a reason to stop arrives only as the error. The checkpoint goes
// first, so its error is the one reported when the probe would also answer true.
std::expected<bool, SessionPopulationObservation::AcquisitionError> throwingYieldCheck(const Probe& probe) {
    if (auto error = SessionPopulationObservation::checkAcquisitionCheckpoint()) return std::unexpected(*error);
    if (probe && probe()) return std::unexpected(SessionPopulationObservation::AcquisitionError::textEditing);
    return false;
}

// Drops which error the checkpoint raised; use throwingYieldCheck where the caller has to pass it
// on.
bool checkpointPasses() { return !SessionPopulationObservation::checkAcquisitionCheckpoint().has_value(); }

// No tolerance is added here, and a frame that cannot be read counts as changed.
bool elementFrameUnchanged(const AXElement& element, const AXHelpers::Runtime& ax, const AXRect& frame) {
    auto now = AccessibilityChannel::readCheckpointedFrame(element, ax);
    return now && *now == frame;
}

// The scope object stays with its holders; only its navigation is reset.
void clearScope(const std::shared_ptr<ReadFocusScope>& scope) {
    if (scope) scope->setNavigation(nullptr);
}

} // namespace corvane::FreshPopulation
