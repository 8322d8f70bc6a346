// The judgements of the fresh population read's association stages: which tracks a capture walks,
// whether a verification read shows the population the capture began on, and which pairs and
// selected strips survive a verification read. Pure: the stages ask the live proofs themselves.

#include <algorithm>

#include "Corvane/Accessibility/Population/FreshPopulation.hpp"

namespace corvane::FreshPopulation {

namespace {

// Both absent, or both present with equal elements position by position.
bool associationsSameReadbacks(const std::optional<std::vector<TrackState>>& a,
                               const std::optional<std::vector<TrackState>>& b,
                               std::optional<bool> TrackState::*field) {
    if (!a && !b) return true;
    if (!a || !b || a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i)
        if ((*a)[i].*field != (*b)[i].*field) return false;
    return true;
}

} // namespace

std::vector<AXTrackBinding::Binding> associationCaptureTargets(const Population& population) {
    std::vector<AXTrackBinding::Binding> targets;
    if (!population.tracks) return targets;
    for (const auto& t : *population.tracks)
        if (t.isStackHeader == std::optional<bool>(false) && t.physicalBinding) targets.push_back(*t.physicalBinding);
    return targets;
}

bool verificationShowsSamePopulation(const Population& current, const std::optional<std::vector<TrackState>>& tracksBefore,
                                     const std::optional<Population>& verification) {
    if (!verification || !verification->stable) return false;
    if (!AccessibilityChannel::sameEncodedProjectInfo(current.project, verification->project)) return false;
    if (!AccessibilityChannel::sameEncodedArrays(tracksBefore, verification->tracks)) return false;
    // The encoding leaves both readbacks out.
    if (!associationsSameReadbacks(tracksBefore, verification->tracks, &TrackState::selectionReadback)) return false;
    if (!associationsSameReadbacks(tracksBefore, verification->tracks, &TrackState::hideButtonReadback)) return false;
    return AccessibilityChannel::sameEncodedArrays(current.strips, verification->strips);
}

bool verificationShowsSelection(const Population& verification,
                                const std::vector<AXMixerStripBinding::Binding>& selection) {
    return verification.stable && stripsMatchBindings(verification, selection);
}

std::vector<Pair> pairsHeldOnce(const std::vector<Pair>& pairs, const Population& verification) {
    std::vector<Pair> kept;
    if (!verification.strips) return kept;
    for (const auto& pair : pairs)
        if (pairHeldOnceInTracksAndStrips(pair, verification, *verification.strips)) kept.push_back(pair);
    return kept;
}

} // namespace corvane::FreshPopulation
