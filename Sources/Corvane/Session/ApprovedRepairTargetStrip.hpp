#pragma once

// What the routing goal captures share: the one target's selected track, its held pair, its strip row
// with a stable Mixer reference and its checked main output, found only in a steady, issued, freshly
// restored capture. Internal to the goal captures.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Corvane/Session/ApprovedRepairPlanners.hpp"

namespace corvane::ApprovedSessionRepair {

struct TargetStrip {
    const ProjectSessionAudit::IntentTarget* target = nullptr;
    const TrackState* row = nullptr; // the selected track row
    SelectionPair pair;
    std::size_t stripIndex = 0;
    TargetReference mixerRef;
    const SessionPopulationObservation::HeldCheckedOutput* output = nullptr; // its checked main output
};

// The project reference the capture issued, if any.
const TargetReference* projectIssuedBy(const Capture& capture);
// Navigation allowed, and the tracks, strips, associations and routing domains requested.
bool requestReadsRouting(const Request& request);
// Equal boundaries, references issued, the requested project, not occluded, and the policy's project.
bool captureIsSteadyAndIssued(const IntentPolicy& policy, const Capture& capture);
// The header's exposure, if it has one, has not ended.
bool exposureLive(const AXTrackBinding::Binding& binding);
// The header's document is the captured project's file, byte for byte.
bool headerShowsTheProject(const AXTrackBinding::Binding& binding, const Capture& capture);
// The one track index issued the reference.
std::optional<std::int64_t> uniqueTrackIndex(const Capture& capture, const TargetReference& reference);
// The one held pair of the header, whose strip no other pair holds, in the header's window and document.
std::optional<SelectionPair> uniquePairOfHeader(const SessionPopulationObservation::FreshPopulation& fresh,
                                                const AXTrackBinding::Binding& header);
// The policy's one target as the one selected track, with its pair, strip and checked main output.
std::optional<TargetStrip> findSelectedTargetStrip(const IntentPolicy& policy, const Capture& capture);

} // namespace corvane::ApprovedSessionRepair
