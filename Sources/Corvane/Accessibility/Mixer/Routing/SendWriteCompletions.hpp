#pragma once

// The three send writes whose press Logic Pro answers by rebuilding the source strip: a fresh send
// created in the strip's sole empty slot, a singleton send removed, and a removed send put back. The
// routing engine hands each of them its press once the pop-up has gone; each renews the source
// through its original track header, proves the send (or the empty slot) and the whole Mixer
// independently and answers the write's reading: State A, or State B naming the proof that broke,
// never State C (the press has reached Logic Pro). None presses anything but the nested checked
// read of the send's own pop-up (Mixer/Routing/SendWriteCompletions.cpp).

#include <string>
#include <vector>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"

namespace corvane::SendWriteCompletions {

using AC = AccessibilityChannel;

// State B "readback_unavailable" with the hint stored in the evidence; every other field empty.
AC::CheckedOutputReading makeUnverifiedCheckedOutputReading(const std::string& hint, const AC::EvidenceCell& evidence);

// A strip other than the renewed one is an unchanged peer: its census as before, or a single empty
// slot that now shows two empty slots (ordinals 0 and 1).
bool unchangedPeer(const AC::SendCensus& before, const AC::SendCensus& now);

// `timings`: the pop-up wait, the cleanup wait, the third value and the poll interval (ms).
AC::CheckedOutputReading verifyFreshSendCreation(const AXMixerStripBinding::Binding& source,
                                                 const std::vector<AXElement>& strips, const AC::PeerCensuses& peerSlots,
                                                 const AC::EvidenceCell& evidence,
                                                 const AXLogicProElements::Runtime& runtime,
                                                 const std::vector<int>& timings);
AC::CheckedOutputReading verifySendRemoval(const AXMixerStripBinding::Binding& source, const AC::SendCensus& footprint,
                                           const OutputAssignment& checkedDestination,
                                           const std::vector<std::string>& nonRoutingChecks,
                                           const std::vector<AXElement>& population, const AC::EvidenceCell& evidence,
                                           const AXLogicProElements::Runtime& runtime);
AC::CheckedOutputReading verifyExplicitSendInverse(const AC::RemovedSendObservation& removed,
                                                   const AXMixerStripBinding::Binding& held,
                                                   const std::vector<AXElement>& strips, const AC::EvidenceCell& evidence,
                                                   const AXLogicProElements::Runtime& runtime,
                                                   const std::vector<int>& timings);

// The renewed strip's one send when its census is a singleton footprint whose occupied record has
// exactly the level and bypass the removed send had; nothing otherwise.
std::optional<AXLogicProElements::AssignedSendMenuControl> readRestoredSendControl(
    const AC::OriginalHeaderSourceRenewal& renewal, const AXHelpers::Runtime& ax, const AC::RemovedSendObservation& removed);

// Whether a saga step bound an observer for changed sends around this request.
bool changedSendObserverBound();

} // namespace corvane::SendWriteCompletions
