// The approved repair's name proofs. Each resolves or rebuilds a mirror from values it already holds,
// then proves one header name under a fresh help-read guard; nothing here writes to Logic Pro.

#include "Corvane/Sagas/ExactTrackName/ExactTrackNameApprovedFlows.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ExactTrackNameAdapter {

namespace {

// `provenHeaderName` under its own help-read guard, which refuses every help text and stops once the
// request may no longer write.
std::optional<std::string> flowProvenName(const CoupledMirror& mirror, const std::optional<std::string>& expected,
                                          const std::string& projectReference, const std::string& targetReference,
                                          TargetRegistry& registry) {
    // The binding has to stay a named local: it must live until the proof below has returned, so
    // that the proof's reads run under the guard.
    AXHelpers::HelpReadGuardBinding guard(
        std::make_shared<AXHelpers::HelpReadGuard>([] { return operationMustStopWriting(); }, false));
    return mirror.provenHeaderName(expected, projectReference, targetReference, registry);
}

// The census mirror of the action's target: its track binding from the registry, the mirror from the
// census, the captured read's mirror when one is given and agrees.
std::optional<CoupledMirror> flowWorkingMirror(const Action& action,
                                               const SessionPopulationObservation::Capture& capture,
                                               const std::shared_ptr<TargetRegistry>& registry, bool trackKindOnly,
                                               const std::optional<CapturedCoupledRead>& capturedRead) {
    if (!registry) return std::nullopt;
    auto binding = registry->resolveBinding(action.targetReference.rawValue);
    if (!binding) return std::nullopt;
    // The renewal passes false here and takes a binding of another kind too, as long as it has a
    // physical track; the name flow insists on a track.
    if (trackKindOnly && binding->kind != TargetKind::track) return std::nullopt;
    if (!binding->physicalTrack) return std::nullopt;
    auto mirror = CoupledMirror::fromPopulationCapture(action, capture, *binding->physicalTrack);
    if (!mirror) return std::nullopt;
    // Without a captured read the census mirror is the answer. With one, a disagreement gives
    // nothing; it does not fall back on the census mirror.
    if (!capturedRead) return mirror;
    return agreeingCapturedMirror(action, registry.get(), *mirror, *capturedRead);
}

} // namespace

// Reads the header name twice with the registry check in between, and accepts it only if both
// reads agree and the header's index is the same at the end as at the start. "Bass" followed by
// "Bass 2" gives nothing, and so does "Bass" twice while the index went from 4 to 5. Without an
// expected name, whatever name is shown can be proved. Permission to write is asked at both ends,
// so a request stopped during the reads gets no name.
std::optional<std::string> CoupledMirror::provenHeaderName(const std::optional<std::string>& expectedName,
                                                           const std::string& projectReference,
                                                           const std::string& targetReference,
                                                           TargetRegistry& registry) const {
    if (!operationMayContinueWriting()) return std::nullopt;
    const auto firstIndex = pair.track.stableHeaderIndex();
    if (!firstIndex) return std::nullopt;
    const auto first = readHeaderName(pair.track);
    if (!first) return std::nullopt;
    if (expectedName && *first != *expectedName) return std::nullopt;
    if (!holdsAgainstRegistry(*first, projectReference, targetReference, registry)) return std::nullopt;
    const auto second = readHeaderName(pair.track);
    if (!second || *second != *first) return std::nullopt;
    // The first index is known to hold a value here, so an index that can no longer be read also
    // counts as different and refuses.
    if (pair.track.stableHeaderIndex() != firstIndex) return std::nullopt;
    if (!operationMayContinueWriting()) return std::nullopt;
    return second;
}

std::optional<CoupledMirror> agreeingCapturedMirror(const Action& action, const TargetRegistry* registry,
                                                    const CoupledMirror& fresh, const CapturedCoupledRead& captured) {
    const auto& theirs = captured.mirror;
    if (captured.registry.get() != registry) return std::nullopt;
    if (captured.action.projectReference.rawValue != action.projectReference.rawValue ||
        captured.action.targetReference.rawValue != action.targetReference.rawValue)
        return std::nullopt;
    if (captured.action.expectedBefore != action.expectedBefore || captured.action.desiredAfter != action.desiredAfter)
        return std::nullopt;
    // The two mirrors must come from the same epoch and the same topology generation; a match in
    // only one of them is a disagreement.
    if (theirs.snapshot.projectEpoch != fresh.snapshot.projectEpoch ||
        theirs.snapshot.topologyGeneration != fresh.snapshot.topologyGeneration)
        return std::nullopt;
    if (theirs.reference.rawValue != fresh.reference.rawValue) return std::nullopt;
    if (!theirs.pair.track.equals(fresh.pair.track)) return std::nullopt;
    // After a renewal the pair holds the renewal's strip, while registryStrip keeps the one from
    // before it. Comparing the kept strip lets a renewed read still agree with the census; a read
    // that was never renewed compares its pair's strip.
    if (!theirs.registryStrip.value_or(theirs.pair.strip).equals(fresh.pair.strip)) return std::nullopt;
    return theirs;
}

// Takes the working mirror, checks that the renewal speaks of the same track and strip, swaps in
// the renewal's pair and proves the header name on the outcome. The result carries the caller's
// action and registry, so it can be passed back in later as the captured read.
std::optional<CapturedCoupledRead>
renewCapturedCoupledRead(const Action& action, const SessionPopulationObservation::Capture& capture,
                         const std::shared_ptr<TargetRegistry>& registry,
                         const std::optional<CapturedCoupledRead>& capturedRead,
                         const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal) {
    auto working = flowWorkingMirror(action, capture, registry, false, capturedRead);
    if (!working) return std::nullopt;
    // The strip is matched with the renewal's original, not with the strip the renewal now holds,
    // which may be a replacement.
    if (!working->pair.track.equals(renewal.originalTrack) || !working->pair.strip.equals(renewal.original))
        return std::nullopt;
    const auto& runtime = working->pair.track.runtime;
    // A surviving original strip must still sit where the renewal found it; a replaced one must be gone.
    const auto originalIndex = renewal.original.revalidate(runtime);
    // With an unchanged strip and a renewal at index 3, the original must revalidate at 3; finding
    // it at 4 or not at all refuses. With a replaced strip, finding the original at any index
    // refuses.
    if (renewal.pair.strip.equals(renewal.original)) {
        if (originalIndex != std::optional<int>(renewal.index)) return std::nullopt;
    } else if (originalIndex) {
        return std::nullopt;
    }
    if (!renewal.isCurrent(runtime)) return std::nullopt;

    CoupledMirror renewed = *working;
    renewed.pair = renewal.pair;
    // Repeated renewals keep the first strip. If the pair moves from strip S to T, S is recorded;
    // a later move to U finds S already there and leaves it, so agreeingCapturedMirror still has
    // the census strip to compare.
    renewed.registryStrip = working->registryStrip.value_or(working->pair.strip);
    renewed.renewal = renewal;
    // Without a retained name the check requires the strip to show the track's own name.
    renewed.retainedStripName.reset();
    if (!flowProvenName(renewed, action.expectedBefore, action.projectReference.rawValue,
                        action.targetReference.rawValue, *registry))
        return std::nullopt;
    // Asked a second time because the proof makes several reads, during which the renewal may have
    // stopped being current.
    if (!renewal.isCurrent(runtime)) return std::nullopt;
    return CapturedCoupledRead{action, registry, std::move(renewed)};
}

std::optional<std::string> verifyOwnedName(const OwnedInverse& inverse, bool recapture,
                                           const std::vector<OwnedInverse>& earlierInverses) {
    if (!inverse.mirror || !inverse.registry) return std::nullopt;
    // The two ways exclude each other: a fresh capture does not look at the earlier renames, and
    // reconciling does not capture again. Either may come back empty, which ends the check.
    const auto current = recapture ? captureUnderHelpReadGuard(*inverse.mirror)
                                   : inverse.mirror->reconcileEarlierRenames(earlierInverses, inverse.project.rawValue,
                                                                            inverse.target.rawValue,
                                                                            inverse.registry.get());
    if (!current) return std::nullopt;
    // The written name is the expected one, so a track that has since been given another name
    // yields nothing, not its present name.
    return flowProvenName(*current, inverse.written, inverse.project.rawValue, inverse.target.rawValue,
                          *inverse.registry);
}

std::optional<std::string> runApprovedNameFlow(const Action& action,
                                               const SessionPopulationObservation::Capture& capture,
                                               const std::shared_ptr<TargetRegistry>& registry, bool recapture,
                                               const std::optional<CapturedCoupledRead>& capturedRead,
                                               const std::vector<OwnedInverse>& earlierInverses) {
    auto working = flowWorkingMirror(action, capture, registry, true, capturedRead);
    if (!working) return std::nullopt;
    // Reconciling comes before the optional recapture, so the fresh capture starts from a mirror
    // that already takes the earlier renames into account.
    auto reconciled = working->reconcileEarlierRenames(earlierInverses, action.projectReference.rawValue,
                                                       action.targetReference.rawValue, registry.get());
    if (!reconciled) return std::nullopt;
    if (recapture) {
        reconciled = captureUnderHelpReadGuard(*reconciled);
        if (!reconciled) return std::nullopt;
    }
    // No name is expected, since the caller is asking which one is shown; the two reads inside the
    // proof must still agree.
    return flowProvenName(*reconciled, std::nullopt, action.projectReference.rawValue,
                          action.targetReference.rawValue, *registry);
}

} // namespace corvane::ExactTrackNameAdapter
