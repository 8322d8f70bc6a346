/*
 * Rebinds an owned inverse to a renewed track and strip pair, provided the renewal provably
 * descends from the pair the inverse was made for. Identity comes first, then the original strip's
 * fate in the Mixer, the registry, and finally the names on the rebuilt mirror. The renewal's
 * currency is proven both before and after this work, as the accessibility reads take time. The
 * given inverse is never altered: success returns a refreshed copy, and each refusal returns
 * nothing after noting the checkpoint that failed.
 */
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameSourceCustody.hpp"

#include <memory>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ExactTrackNameAdapter {

// Always returns nullopt, so a failed check can return it directly. The acquisition state is added
// to tell a mismatch found while acquisition was fine, "checkpoint=original_strip,
// acquisition=current", from one that coincides with an acquisition error.
std::optional<OwnedInverse> refuseOwnedNameRenewal(std::string_view checkpoint) {
    auto error = SessionPopulationObservation::checkAcquisitionCheckpoint();
    const std::string state = error ? SessionPopulationObservation::acquisitionErrorName(*error) : "current";
    const std::string text = "Owned name renewal refused: checkpoint=" + std::string(checkpoint) + ", acquisition=" + state;
    Log::info(text, Log::Subsystem::ax);
    SagaRefusalReasons::note(text);
    return std::nullopt;
}

std::optional<OwnedInverse> checkOriginalSourceCustody(const OwnedInverse& inverse,
                                                       const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal) {
    if (!inverse.mirror) return refuseOwnedNameRenewal("mirror");
    const CoupledMirror& mirror = *inverse.mirror;
    const auto& runtime = mirror.pair.track.runtime;
    // Collects every place where the original strip is still listed; duplicates matter to the
    // retirement test below.
    std::vector<std::size_t> originalPositions;
    if (renewal.observation)
        for (std::size_t i = 0; i < renewal.observation->strips.size(); ++i)
            if (renewal.observation->strips[i] == renewal.original.strip) originalPositions.push_back(i);

    if (!renewal.originalTrack.equals(mirror.pair.track)) return refuseOwnedNameRenewal("original_track");
    if (!renewal.original.equals(mirror.pair.strip)) return refuseOwnedNameRenewal("original_strip");
    // A missing observation is refused here, under the window checkpoint, so the later checks can
    // dereference it.
    if (!renewal.observation || !(renewal.original.window == renewal.observation->window))
        return refuseOwnedNameRenewal("original_window");
    if (!(renewal.original.mixer == renewal.observation->mixer)) return refuseOwnedNameRenewal("original_mixer");
    if (renewal.observation->document != renewal.original.document) return refuseOwnedNameRenewal("original_document");
    if (!renewal.isCurrent(runtime)) return refuseOwnedNameRenewal("source_custody");
    // A kept strip sits only at the renewal's index; a retired one is gone from the Mixer.
    const bool kept = renewal.pair.strip.equals(renewal.original);
    // With a kept strip at index 2, the positions must be exactly {2}; {2, 5} or an empty list
    // refuses. With a replaced strip, any remaining position refuses. The sign is tested before
    // the cast, since -1 would turn into a huge unsigned index.
    const bool retirementHolds =
        kept ? (originalPositions.size() == 1 && renewal.index >= 0 &&
                originalPositions.front() == static_cast<std::size_t>(renewal.index))
             : originalPositions.empty();
    if (!retirementHolds) return refuseOwnedNameRenewal("original_retirement");
    // The registry is compared with the strip it was bound to, which after an earlier renewal can
    // differ from the mirror's current pair. That strip is carried into the renewed mirror, so
    // repeated renewals keep the same reference.
    const auto expectedStrip = mirror.registryStrip.value_or(mirror.pair.strip);
    auto bound = inverse.registry ? inverse.registry->resolveBinding(mirror.reference.rawValue) : std::nullopt;
    if (!bound || !bound->physicalMixerStrip || !bound->physicalMixerStrip->equals(expectedStrip))
        return refuseOwnedNameRenewal("original_registry");

    std::optional<std::string> retained = mirror.retainedStripName;
    // A retained name equal to the one before the rename may be outdated if the strip has since
    // taken the written name, so the renewed strip is read.
    if (retained && *retained == inverse.before) {
        std::optional<std::string> shown;
        {
            // The help-read guard is bound for this single read and released at the end of the
            // block.
            AXHelpers::HelpReadGuardBinding guard(
                std::make_shared<AXHelpers::HelpReadGuard>([] { return operationMustStopWriting(); }, false));
            if (operationMayContinueWriting()) {
                auto read = AXPluginInstanceIdentity::readStripNameField(renewal.pair.strip.strip, runtime.ax);
                // A failed read and an absent value both leave the shown name empty, and the
                // retained name then stays as it was.
                if (read && *read) shown = **read;
            }
        }
        // Only the exact written name replaces the retained one; any other text is left for the
        // mirror check below to judge.
        if (shown && *shown == inverse.written) retained = inverse.written;
    }
    OwnedInverse refreshed = inverse;
    CoupledMirror renewed = mirror;
    renewed.pair = renewal.pair;
    renewed.registryStrip = expectedStrip;
    renewed.renewal = renewal;
    renewed.retainedStripName = retained;
    refreshed.mirror = std::move(renewed);
    if (!refreshed.mirror) return refuseOwnedNameRenewal("renewed_mirror");
    // The expected name is the written one, because the inverse applies to a track that already
    // bears it.
    if (!refreshed.registry || !refreshed.mirror->holdsAgainstRegistry(inverse.written, inverse.project.rawValue,
                                                                       inverse.target.rawValue, *refreshed.registry))
        return refuseOwnedNameRenewal("renewed_names_or_registry");
    // Repeats the earlier currency test, so a source that changed during the strip and registry
    // reads does not yield a renewed inverse.
    if (!renewal.isCurrent(runtime)) return refuseOwnedNameRenewal("final_source_custody");
    return refreshed;
}

} // namespace corvane::ExactTrackNameAdapter
