#pragma once

// The evidence of a verified send-mode change that the routing engine hands to a bound observer,
// and its re-read. The mode itself is never read again here (the send's menu stays closed): the
// re-read proves that the pairs, the source renewal, the send's control, the strip's and every
// peer's sends, the Mixer's strips and the send's level are exactly as the change left them
// (Mixer/Routing/ChangedSendObservations.cpp).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Core/Tracing/TaskLocal.hpp"

namespace corvane::SendModeObservations {

using AC = AccessibilityChannel;
using Pair = AC::HeldSelectionAssociation::Pair;

struct ChangedSendModeObservation {
    Pair original; // the held original-header pair the request started from
    Pair current;  // the renewal's pair when the source was renewed, else `original`
    std::optional<AC::OriginalHeaderSourceRenewal> renewal;
    AXLogicProElements::AssignedSendMenuControl control;
    AC::SendCensus footprint;         // the changed strip's census as the change left it
    std::vector<AXElement> population; // the Mixer's strips in order
    AC::PeerCensuses peerFootprints;   // one per strip of `population`, the changed strip included
    OutputAssignment checkedDestination;
    AC::SendModeState before;
    AC::SendModeState after;
    std::shared_ptr<AC::HeldSelectionAssociation> observation; // acquired at publication
};

using ChangedSendModeObserver = std::function<void(const ChangedSendModeObservation&)>;
struct ChangedSendModeObserverTag;
// Bound by the send-mode saga step around its one dispatch; unbound otherwise.
using ChangedSendModeObserverTaskLocal = TaskLocal<ChangedSendModeObserverTag, ChangedSendModeObserver>;

// Whether the observation still holds, read afresh through `runtime`.
bool readChangedSendMode(const AXLogicProElements::Runtime& runtime, const ChangedSendModeObservation& observation);

// After a verified mode change: true when no observer is bound (nothing is read) or when the
// observation was built, proved current and handed to the observer once; false otherwise.
bool publishChangedSendMode(const std::optional<Pair>& original,
                            const std::optional<AC::OriginalHeaderSourceRenewal>& renewal,
                            const AXLogicProElements::AssignedSendMenuControl& control, const AC::SendCensus& footprint,
                            const std::optional<std::vector<AXElement>>& population,
                            const std::optional<AC::PeerCensuses>& peerFootprints,
                            const std::optional<OutputAssignment>& checkedDestination,
                            const std::optional<AC::SendModeState>& before,
                            const std::optional<AC::SendModeState>& after, const AXLogicProElements::Runtime& runtime);

} // namespace corvane::SendModeObservations
