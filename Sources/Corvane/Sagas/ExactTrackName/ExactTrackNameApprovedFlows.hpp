#pragma once

// The read-only name proofs approved session repair asks between its steps: the coupled read of a
// pending rename renewed after a routing step reached the strip again through its original header,
// a rename the repair already made that still stands, and the name a track shows right now against
// the census the repair holds. None of them presses, selects or types; every failure is the empty
// answer (the mirror check's own log lines are its only trace).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"

namespace corvane::ExactTrackNameAdapter {

// The captured read agrees with the census mirror `fresh` for `action` on `registry` (the same
// registry object, the same references and exact names, the same snapshot, reference, header and
// strip): its mirror, whole, is then the working mirror; none at the first disagreement.
std::optional<CoupledMirror> agreeingCapturedMirror(const Action& action, const TargetRegistry* registry,
                                                    const CoupledMirror& fresh, const CapturedCoupledRead& captured);

// The pending rename's coupled read rebased on the pair `renewal` now holds, once the renewal still
// names the census's track and strip, the header still shows `expectedBefore` and the renewal is
// still current after the proof.
std::optional<CapturedCoupledRead>
renewCapturedCoupledRead(const Action& action, const SessionPopulationObservation::Capture& capture,
                         const std::shared_ptr<TargetRegistry>& registry,
                         const std::optional<CapturedCoupledRead>& capturedRead,
                         const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal);

// The inverse's written name, proved on its mirror brought up to date: captured afresh with
// `recapture`, otherwise reconciled with the earlier renames of the same repair.
std::optional<std::string> verifyOwnedName(const OwnedInverse& inverse, bool recapture,
                                           const std::vector<OwnedInverse>& earlierInverses);

// The name the action's target track shows now, proved by the mirror built from the census (or the
// agreeing captured read), reconciled with the earlier renames and, with `recapture`, captured afresh.
std::optional<std::string> runApprovedNameFlow(const Action& action,
                                               const SessionPopulationObservation::Capture& capture,
                                               const std::shared_ptr<TargetRegistry>& registry, bool recapture,
                                               const std::optional<CapturedCoupledRead>& capturedRead,
                                               const std::vector<OwnedInverse>& earlierInverses);

} // namespace corvane::ExactTrackNameAdapter
