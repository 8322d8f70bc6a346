// One input requirement judged over the capture's own chain of evidence, not the routing graph: the
// issued reference gives a track index, the captured track its header binding, the fresh population's
// selection associations tie that header to exactly one Mixer strip, and that strip's Input menu
// checkmark gives the reading. Every link must be unique.

#include <algorithm>

#include "Corvane/Session/IntentAssessment.hpp"

namespace corvane::ProjectSessionAudit {

namespace {

// The number and ports are added only when the reading has them, so a missing key means "not read"
// and not zero.
nlohmann::json inputObservationJSON(const SessionPopulationObservation::CheckedInputObservation& observation) {
    nlohmann::json value{{"kind", observation.kind}, {"source", observation.source}};
    if (observation.number) value["number"] = *observation.number;
    if (observation.ports) value["ports"] = *observation.ports;
    return value;
}

} // namespace

IntentInputFinding assessInput(const std::string& handle, std::int64_t bus, const std::string& trackRef,
                               const IntentPrecondition& precondition,
                               const SessionPopulationObservation::Capture& capture) {
    // The identifying fields are filled in before any check, so each early return still says which
    // target and bus it concerns.
    IntentInputFinding finding;
    finding.id = "input.target." + handle;
    finding.rule = "input_assignment";
    finding.basis = IntentBasis::approvedPolicy;
    finding.target.handle = handle;
    finding.target.trackRef = trackRef;
    finding.expected = IntentInput{handle, bus};

    // Completes the shared finding and returns a copy of it. Fields set between two calls, such as
    // the track index, therefore appear only in the results decided later.
    auto decide = [&](IntentStatus status, std::vector<std::string> reasons) {
        finding.status = status;
        finding.reasons = std::move(reasons);
        return finding;
    };
    auto word = [](IntentReason reason) { return std::string(rawValue(reason)); };
    const std::string associationUnverified(kCapturedInputAssociationUnverified);

    if (precondition) return decide(precondition->first, {word(precondition->second)});
    if (!capture.referencesEnabled) return decide(IntentStatus::unverified, {word(IntentReason::referencesUnavailable)});
    // Stricter than the main output check: references that exist but need to be issued again are
    // treated as stale too.
    if (!capture.issued || capture.needsReferenceIssuance())
        return decide(IntentStatus::unverified, {word(IntentReason::targetSnapshotStale)});
    auto resolved = trackIndexForReference(trackRef, capture.issued->byTrackIndex);
    if (!resolved) return decide(resolved.error().first, {word(resolved.error().second)});
    if (!capture.freshPopulation || !capture.freshPopulation->stable)
        return decide(IntentStatus::unverified, {associationUnverified});
    // The count proves the id unique, which find_if alone would not show.
    const auto tracks = std::count_if(capture.tracks.begin(), capture.tracks.end(),
                                      [&](const TrackState& track) { return track.id == *resolved; });
    auto track = std::find_if(capture.tracks.begin(), capture.tracks.end(),
                              [&](const TrackState& track) { return track.id == *resolved; });
    // The count is tested first on purpose: with no match the iterator is end() and must not be
    // dereferenced.
    if (tracks != 1 || !track->physicalBinding) return decide(IntentStatus::unverified, {associationUnverified});

    // From here on the finding names the track it resolved to.
    finding.target.trackIndex = *resolved;
    const auto& associations = capture.freshPopulation->selectionAssociations;
    // First direction of the link: the track's header must appear in exactly one association.
    const auto byTrack = std::count_if(associations.begin(), associations.end(), [&](const auto& pair) {
        return pair.track.equals(*track->physicalBinding);
    });
    if (byTrack != 1) return decide(IntentStatus::unverified, {associationUnverified});
    const auto& association = *std::find_if(associations.begin(), associations.end(), [&](const auto& pair) {
        return pair.track.equals(*track->physicalBinding);
    });
    // Second direction: the strip must not be claimed by another header. If headers A and B were
    // both tied to strip S, A would pass the check above, yet the reading of S could not be given
    // to A alone.
    const auto byStrip = std::count_if(associations.begin(), associations.end(),
                                       [&](const auto& pair) { return pair.strip.equals(association.strip); });
    if (byStrip != 1) return decide(IntentStatus::unverified, {associationUnverified});

    // A strip without a physical binding cannot match, and the binding is tested before it is
    // used.
    const auto boundStrip = [&](const ChannelStripState& strip) {
        return strip.physicalBinding && strip.physicalBinding->equals(association.strip);
    };
    const auto strips = std::count_if(capture.channelStrips.begin(), capture.channelStrips.end(), boundStrip);
    // From here on the failure word changes: the association holds, but the strip's reading cannot
    // be had.
    if (strips != 1) return decide(IntentStatus::unverified, {std::string(kCheckedInputUnavailable)});
    const auto& strip = *std::find_if(capture.channelStrips.begin(), capture.channelStrips.end(), boundStrip);
    const bool stable = capture.before == capture.after && !capture.needsReferenceIssuance();
    auto observation = capture.checkedInputObservations(strip, stable);
    if (!observation) return decide(IntentStatus::unverified, {std::string(kCheckedInputUnavailable)});

    finding.observed = inputObservationJSON(*observation);
    // The kind must be a bus, the number must be present and it must be equal. With bus 4
    // required, a reading of bus 3 is a violation, and so is a reading of another kind that
    // happens to carry the number 4.
    const bool matches = observation->kind == "bus" && observation->number && *observation->number == bus;
    return decide(matches ? IntentStatus::compliant : IntentStatus::violation, {});
}

} // namespace corvane::ProjectSessionAudit
