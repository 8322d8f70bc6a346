#pragma once

// The rename of a track other than the one Logic Pro shows selected: the selection moved to the
// target, the exact rename, the selection moved back to the origin, and the report of what was
// attempted, what changed and whether the origin's selection was proven restored. Before and after
// every step the custody checks prove that nothing else moved.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRename.hpp"

namespace corvane::ExactTrackNameAdapter {

inline constexpr std::string_view kSelectionNotRestoredHint =
    "The original physical track selection could not be verified restored.";

// The per-call state the custody checks share with the selection wrapper and its guards.
struct TrackSelectionCustody {
    bool writeAttempted = false;
    std::vector<std::shared_ptr<PassiveHeaderReadFocus>> heldHeaderFocuses;
    std::optional<PassiveMixerReadFocus> heldMixerFocus;
    bool focusExamined = false;
    bool focusLost = false; // sticky
};

// Logic Pro is the focused application and its keyboard focus is outside text editing or on an
// element the call holds a passive read focus for (the coupled strip, the origin's or the target's
// header); a failure marks the custody's focus lost for good.
bool focusCustodyHolds(TrackSelectionCustody& custody, const AXTrackBinding::Binding& target,
                       const CoupledMirror& mirror, const AXTrackBinding::Binding& origin);
// The header still has (or still lacks) its disclosure triangle as when it was bound; a change retires
// the binding's shape for good.
bool headerShapeHolds(const AXTrackBinding::Binding& binding);
// The permission tests of the two selection steps: the selection is still on the origin or the target
// (the origin examined first when moving away, the target first when moving back) and the custody holds.
bool selectionStepGuard(const AXTrackBinding::Binding& origin, const AXTrackBinding::Binding& target,
                        TrackSelectionCustody& custody, const CoupledMirror& mirror, const Action& action);
bool restorationStepGuard(const AXTrackBinding::Binding& origin, const AXTrackBinding::Binding& target,
                          TrackSelectionCustody& custody, const CoupledMirror& mirror, const Action& action);

// The exact rename with the selection moved to the mirror's track and back to `selectionOrigin`,
// reported under "track_selection_effects". Without an origin or a mirror: the exact rename alone.
// `settleSleep` waits between the settle passes (80 ms each) on the request's own thread.
Receipt renameWithTrackSelectionEffects(const Action& action, const RenameServices& services,
                                        const RenameOptions& options,
                                        const std::optional<AXTrackBinding::Binding>& selectionOrigin,
                                        const std::function<void(std::chrono::milliseconds)>& settleSleep);

} // namespace corvane::ExactTrackNameAdapter
