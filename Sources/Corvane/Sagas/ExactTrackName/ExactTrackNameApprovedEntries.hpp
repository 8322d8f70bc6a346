#pragma once

// The entries approved session repair renames through: the undo of an owned rename, and a rename
// carried out against the session census the repair holds. Both refuse with the one stale-target
// refusal before anything reaches Logic Pro whenever the request no longer matches what they prove.

#include <optional>
#include <vector>

#include "Corvane/Sagas/ExactTrackName/ExactTrackNameSelection.hpp"

namespace corvane::ExactTrackNameAdapter {

// The written name replaced by the one from before, under a mirror captured afresh from the
// inverse's (a mirror that no longer captures refuses). `trackRename` is the caller's tracks-tool call;
// the registry and cache are the inverse's.
Receipt applyOwnedInverse(const OwnedInverse& inverse, const TrackRenameCall& trackRename,
                          const OuterHook& outerHook, const EffectCheck& effectCheck,
                          const std::function<void(std::chrono::milliseconds)>& settleSleep);

// The rename re-proved against the registry and the census, its mirror built from the census (or the
// one captured at approval, once it agrees), brought up to date with the repair's earlier renames.
Receipt renameFromPopulationCapture(const Action& action, const SessionPopulationObservation::Capture& capture,
                                    const RenameServices& services, const std::optional<CapturedCoupledRead>& captured,
                                    const std::vector<OwnedInverse>& earlier,
                                    const std::optional<AXTrackBinding::Binding>& selectionOrigin,
                                    const OuterHook& outerHook, const EffectCheck& effectCheck,
                                    bool restoresMixerFocus,
                                    const std::function<void(std::chrono::milliseconds)>& settleSleep);

} // namespace corvane::ExactTrackNameAdapter
