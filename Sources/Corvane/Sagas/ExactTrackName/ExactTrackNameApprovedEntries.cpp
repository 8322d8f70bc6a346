/*
 * Prepares two kinds of rename and hands both to renameWithTrackSelectionEffects. The undo starts
 * from the mirror kept in the inverse, while the census rename starts from the registry's binding
 * and the capture and may switch to the read captured at approval. Either way the mirror is
 * brought up to date first, and a step that fails on the way returns the stale-target receipt
 * before the options are even filled in.
 */
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameApprovedEntries.hpp"

#include "Corvane/Sagas/ExactTrackName/ExactTrackNameApprovedFlows.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameReceipts.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ExactTrackNameAdapter {

Receipt applyOwnedInverse(const OwnedInverse& inverse, const TrackRenameCall& trackRename,
                          const OuterHook& outerHook, const EffectCheck& effectCheck,
                          const std::function<void(std::chrono::milliseconds)>& settleSleep) {
    const Action undo = undoAction(inverse);
    std::optional<CoupledMirror> mirror;
    // An inverse without a mirror goes on with none set. One that has a mirror must capture again,
    // and a failed capture refuses instead of falling back on the old mirror.
    if (inverse.mirror) {
        mirror = captureUnderHelpReadGuard(*inverse.mirror);
        if (!mirror) return staleTargetReceipt(undo);
    }
    RenameOptions options;
    options.mirror = std::move(mirror);
    options.outerHook = outerHook;
    options.effectCheck = effectCheck;
    options.expectedStripName = inverse.stripBefore;
    options.restoresMixerFocus = inverse.restoresMixerFocus;
    return renameWithTrackSelectionEffects(undo, {trackRename, inverse.registry, inverse.cache}, options,
                                           inverse.selectionOrigin, settleSleep);
}

Receipt renameFromPopulationCapture(const Action& action, const SessionPopulationObservation::Capture& capture,
                                    const RenameServices& services, const std::optional<CapturedCoupledRead>& captured,
                                    const std::vector<OwnedInverse>& earlier,
                                    const std::optional<AXTrackBinding::Binding>& selectionOrigin,
                                    const OuterHook& outerHook, const EffectCheck& effectCheck,
                                    bool restoresMixerFocus,
                                    const std::function<void(std::chrono::milliseconds)>& settleSleep) {
    const auto& registry = services.registry;
    if (!capture.targetSnapshot || !registry) return staleTargetReceipt(action);
    const auto now = registry->snapshot();
    // Both counters must match. A capture taken at epoch 3, generation 7 is refused once the
    // registry stands at epoch 3, generation 8, although the epoch is unchanged.
    if (now.projectEpoch != capture.targetSnapshot->projectEpoch ||
        now.topologyGeneration != capture.targetSnapshot->topologyGeneration)
        return staleTargetReceipt(action);
    // The kind and the physical track are checked before the mirror is built, because the mirror
    // is made from that physical binding.
    auto binding = registry->resolveBinding(action.targetReference.rawValue);
    if (!binding || !binding->physicalTrack || binding->kind != TargetKind::track) return staleTargetReceipt(action);
    auto mirror = CoupledMirror::fromPopulationCapture(action, capture, *binding->physicalTrack);
    if (!mirror) return staleTargetReceipt(action);
    if (captured) {
        // The read captured at approval, once it agrees, stands in for the census mirror whole.
        mirror = agreeingCapturedMirror(action, registry.get(), *mirror, *captured);
        if (!mirror) return staleTargetReceipt(action);
    }
    // This comes after the choice of mirror, so the repair's earlier renames are reconciled into a
    // read captured at approval just as into the census mirror.
    auto reconciled = mirror->reconcileEarlierRenames(earlier, action.projectReference.rawValue,
                                                     action.targetReference.rawValue, registry.get());
    if (!reconciled) return staleTargetReceipt(action);
    RenameOptions options;
    options.mirror = std::move(reconciled);
    options.outerHook = outerHook;
    options.effectCheck = effectCheck;
    options.restoresMixerFocus = restoresMixerFocus;
    return renameWithTrackSelectionEffects(action, services, options, selectionOrigin, settleSleep);
}

} // namespace corvane::ExactTrackNameAdapter
