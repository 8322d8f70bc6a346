// The coupled mirror from a population census, and a mirror brought up to date with the renames
// made earlier in the same run. Both compare values already held; nothing here reads Logic Pro.

#include <algorithm>
#include <set>

#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ExactTrackNameAdapter {

// Looks at positions from first up to but not including last, with last cut to the list's length;
// an empty range gives an empty result. All matches are returned, so the caller can tell a missing
// strip from one listed twice.
std::vector<std::size_t> CoupledMirror::preservedStripPositions(std::size_t first, std::size_t last,
                                                                const CoupledMirror& other) const {
    std::vector<std::size_t> positions;
    last = std::min(last, preservedStrips.size());
    for (std::size_t i = first; i < last; ++i) {
        const auto& binding = preservedStrips[i].physicalBinding;
        if (binding && binding->equals(other.pair.strip)) positions.push_back(i);
    }
    return positions;
}

std::optional<CoupledMirror> CoupledMirror::reconcileEarlierRenames(const std::vector<OwnedInverse>& earlier,
                                                                    const std::string& projectReference,
                                                                    const std::string& targetReference,
                                                                    const TargetRegistry* registry) const {
    // The set drops repeats, so fewer targets than inverses means that two renames name the same
    // target. Their order of effect would then matter, and the whole list is refused.
    std::set<std::string> targets;
    for (const auto& inverse : earlier) targets.insert(inverse.target.rawValue);
    if (targets.size() < earlier.size()) return std::nullopt;
    // Changes go into a copy, and one inverse that does not fit discards them all.
    CoupledMirror working = *this;
    for (const auto& inverse : earlier) {
        // The rename of this very target is passed over, because its track is the mirror's pair
        // and not one of the preserved rows. It still counted in the duplicate test above.
        if (inverse.target.rawValue == targetReference) continue;
        // The registry is compared by address, so an equal registry held in another object does
        // not do. The earlier mirror must also come from the same snapshot for its bindings to be
        // comparable.
        if (inverse.project.rawValue != projectReference || inverse.registry.get() != registry || !inverse.mirror ||
            !(inverse.mirror->snapshot == working.snapshot))
            return std::nullopt;
        const auto& theirs = *inverse.mirror;
        std::vector<std::size_t> trackPositions;
        for (std::size_t i = 0; i < working.preservedTracks.size(); ++i) {
            const auto& binding = working.preservedTracks[i].physicalBinding;
            if (binding && binding->equals(theirs.pair.track)) trackPositions.push_back(i);
        }
        auto stripPositions = working.preservedStripPositions(0, working.preservedStrips.size(), theirs);
        // The earlier pair must match exactly one preserved track and one preserved strip; with
        // none or two there is no telling which row to update.
        if (trackPositions.size() != 1 || stripPositions.size() != 1) return std::nullopt;
        if (!inverse.stripBefore || !theirs.retainedStripName) return std::nullopt;
        auto& track = working.preservedTracks[trackPositions.front()];
        auto& strip = working.preservedStrips[stripPositions.front()];
        // Both names from before the earlier rename, or both from after it: never one of each.
        const bool recordsBefore = track.name == inverse.before && strip.name == inverse.stripBefore;
        // For a rename from "Bass" to "Bass 2" whose strip kept "Bass", the after state is track
        // "Bass 2" with strip "Bass". Had the strip's retained name been "Bass 2", that same mix
        // would be refused.
        const bool recordsAfter = track.name == inverse.written && strip.name == theirs.retainedStripName;
        if (!recordsBefore && !recordsAfter) return std::nullopt;
        // Either accepted state ends as the after state, so a mirror that already records the
        // rename comes out unchanged.
        track.name = inverse.written;
        strip.name = theirs.retainedStripName;
    }
    return working;
}

std::optional<CoupledMirror> CoupledMirror::fromPopulationCapture(const Action& action,
                                                                  const SessionPopulationObservation::Capture& capture,
                                                                  const AXTrackBinding::Binding& track) {
    // The two sides of the census must agree, or the rows between them could describe different
    // moments.
    if (!(capture.before == capture.after)) return std::nullopt;
    if (!capture.referencesEnabled || capture.needsReferenceIssuance()) return std::nullopt;
    const auto& fresh = capture.freshPopulation;
    if (!fresh || !fresh->stable || fresh->uiEffects.restoration != "restored") return std::nullopt;
    if (!capture.targetSnapshot || !capture.projectIssuance) return std::nullopt;
    const auto* issued = std::get_if<ProjectIssuance::Issued>(&capture.projectIssuance->outcome);
    if (!issued || issued->reference.rawValue != action.projectReference.rawValue) return std::nullopt;

    const auto& pairs = fresh->selectionAssociations;
    const HeldSelectionAssociation::Pair* pair = nullptr;
    for (const auto& candidate : pairs) {
        if (!candidate.track.equals(track)) continue;
        // A second association for the same track refuses at once instead of letting the first one
        // win.
        if (pair) return std::nullopt;
        pair = &candidate;
    }
    if (!pair) return std::nullopt;
    // A strip held by two associations (with another header) proves nothing about either.
    if (std::count_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.strip.equals(pair->strip); }) != 1)
        return std::nullopt;

    const auto boundToTrack = [&](const TrackState& row) { return row.physicalBinding && row.physicalBinding->equals(track); };
    const auto trackRow = std::find_if(capture.tracks.begin(), capture.tracks.end(), boundToTrack);
    if (trackRow == capture.tracks.end() ||
        std::count_if(capture.tracks.begin(), capture.tracks.end(), boundToTrack) != 1 ||
        trackRow->name != action.expectedBefore)
        return std::nullopt;

    const auto boundToStrip = [&](const ChannelStripState& row) {
        return row.physicalBinding && row.physicalBinding->equals(pair->strip);
    };
    std::optional<std::size_t> stripIndex;
    for (std::size_t i = 0; i < capture.channelStrips.size(); ++i) {
        if (!boundToStrip(capture.channelStrips[i])) continue;
        if (stripIndex) return std::nullopt;
        stripIndex = i;
    }
    if (!stripIndex) return std::nullopt;
    // The reference is looked up by position in channelStrips, which is why the loop keeps an
    // index and not a pointer to the row.
    auto reference = capture.stableMixerReference(*stripIndex);
    if (!reference) return std::nullopt;
    if (capture.channelStrips[*stripIndex].name != std::optional<std::string>(action.expectedBefore))
        return std::nullopt;

    // The braces fill the fields by position, so a change to the field order of CoupledMirror must
    // be followed here. The preserved lists start empty and the last three fields start unset.
    CoupledMirror mirror{*pair, *reference, *capture.targetSnapshot, {}, {}, std::nullopt, std::nullopt, std::nullopt};
    // Rows keep the capture's order, which the comparison by position after a renewal depends on.
    // A row without a binding is kept too, and makes populationHolds refuse later.
    for (const auto& row : capture.tracks)
        if (!boundToTrack(row)) mirror.preservedTracks.push_back(row);
    for (const auto& row : capture.channelStrips)
        if (!boundToStrip(row)) mirror.preservedStrips.push_back(row);
    return mirror;
}

bool uniqueCapturedTrackForName(const Action& action, const SessionPopulationObservation::Capture& capture) {
    // The validation returns a value when it objects to the name, so a result here means refusal.
    if (TrackDispatcher::validateRenameName(action.desiredAfter)) return false;
    if (!capture.issued) return false;
    std::vector<std::int64_t> indices;
    // The map leads from index to reference, so it is searched backwards. A reference issued for
    // two indices, or for none, is refused.
    for (const auto& [index, reference] : capture.issued->byTrackIndex)
        if (reference.rawValue == action.targetReference.rawValue) indices.push_back(index);
    if (indices.size() != 1) return false;
    const auto hasIndex = [&](const TrackState& row) { return row.id == indices.front(); };
    if (std::count_if(capture.tracks.begin(), capture.tracks.end(), hasIndex) != 1) return false;
    const auto row = std::find_if(capture.tracks.begin(), capture.tracks.end(), hasIndex);
    if (!row->physicalBinding) return false;
    // The mirror is built in full and dropped; only whether it could be built counts, so this
    // answer follows the same rules as the capture itself.
    return CoupledMirror::fromPopulationCapture(action, capture, *row->physicalBinding).has_value();
}

} // namespace corvane::ExactTrackNameAdapter
