// The checks a coupled rename asks before it relies on its mirror and again after each write: the
// screen check (the pair's names, the population and every other name), the retained strip name,
// and the full check against the target registry with its bookend. Only the registry check and the
// strip-name rule log; every check answers true or false and changes nothing.

#include <algorithm>
#include <memory>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameCustody.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ExactTrackNameAdapter {

namespace {

// The three texts tell the stages of holdsAgainstRegistry apart: before any name is read, the
// first name check, and the closing comparison.
constexpr std::string_view kMirrorSnapshotRefusal = "Owned name mirror refused: operation or registry snapshot";
constexpr std::string_view kMirrorNamesRefusal = "Owned name mirror refused: native names or membership";
constexpr std::string_view kMirrorBookendRefusal = "Owned name mirror refused: final name or registry bookend";

// Returns false so that a caller can log and refuse in one return statement.
bool refuseMirror(std::string_view text) {
    Log::info(text, Log::Subsystem::ax);
    return false;
}

// Each call makes a new guard, so no two proofs share one.
std::shared_ptr<AXHelpers::HelpReadGuard> freshMirrorHelpGuard() {
    return std::make_shared<AXHelpers::HelpReadGuard>([] { return operationMustStopWriting(); }, false);
}

bool mirrorEditorProofUnderGuard(const CoupledMirror& mirror, const AXElement& editor,
                           const std::vector<std::string>& accepted) {
    // Bound for this one proof only. nameEffectHolds calls it before and after its own reads, each
    // time with a new guard.
    AXHelpers::HelpReadGuardBinding guard(freshMirrorHelpGuard());
    return readFocusedNameEditor(mirror.pair.track.runtime, editor, accepted, mirror.pair);
}

std::optional<std::string> mirrorCheckedName(const AXHelpers::Result<std::optional<std::string>>& read) {
    if (!read || !*read) return std::nullopt;
    return **read;
}

} // namespace

bool CoupledMirror::retainedStripNameHolds(const std::string& observed, const std::string& trackName,
                                           const std::optional<std::string>& alternateName) const {
    // A recorded retained name takes the place of the track name: with "Bass" retained and the
    // track now "Bass 2", a strip reading "Bass" passes and one reading "Bass 2" is refused.
    // Without a record the strip must follow the track.
    const std::string& retained = retainedStripName ? *retainedStripName : trackName;
    if (observed == retained) return true;
    // The alternate name is open to the strip only where its expected name is the track name
    // itself. A strip that keeps a different name has no second choice.
    if (alternateName && trackName == retained && observed == *alternateName) return true;
    // The text says whether the strip took the track's name but gives neither name. The same text
    // goes to the log and to the saga's refusal reasons.
    const std::string text = std::string("Owned name mirror refused: retained strip name changed (matches track name: ") +
                             (observed == trackName ? "true" : "false") + ")";
    Log::info(text, Log::Subsystem::ax);
    SagaRefusalReasons::note(text);
    return false;
}

bool CoupledMirror::renewedNameEffectHolds(const std::string& trackName,
                                           const std::optional<std::string>& alternateName,
                                           const AccessibilityChannel::OriginalHeaderSourceRenewal& renewed) const {
    const auto headers = boundHeaders();
    const auto& runtime = pair.track.runtime;
    // Values already held are compared first, down to the strip count; live reads start only once
    // the renewal is known to describe this same pair and these same headers.
    if (!renewed.pair.track.equals(pair.track) || !renewed.originalTrack.equals(pair.track) ||
        !renewed.pair.strip.equals(pair.strip))
        return false;
    if (headers.size() != preservedTracks.size() + 1) return false;
    for (const auto& strip : preservedStrips)
        if (!strip.physicalBinding) return false;
    if (!renewed.observation) return false;
    const auto& held = *renewed.observation;
    if (held.headers.size() != headers.size()) return false;
    for (const auto& row : held.headers)
        if (!isSingleBoundHeader(row, headers)) return false;
    // The renewal must list the preserved strips plus the pair's strip, and the pair's strip
    // exactly once, since the other names are matched by their position around it.
    if (held.strips.size() != preservedStrips.size() + 1 ||
        std::count(held.strips.begin(), held.strips.end(), pair.strip.strip) != 1)
        return false;
    // The renewal is asked for its currency before the names are read and again after the last
    // one, so names read across a change do not pass.
    if (!operationMayContinueWriting() || !renewed.isCurrent(runtime) || !preservedNamesHold()) return false;
    auto strip = mirrorCheckedName(AXPluginInstanceIdentity::readStripNameField(pair.strip.strip, runtime.ax));
    if (!strip || !retainedStripNameHolds(*strip, trackName, alternateName)) return false;
    auto header = readHeaderName(pair.track);
    if (!header || !(*header == trackName || (alternateName && *header == *alternateName))) return false;
    if (!renewed.isCurrent(runtime)) return false;
    return operationMayContinueWriting();
}

bool CoupledMirror::nameEffectHolds(const std::optional<AXElement>& editor, const std::string& trackName,
                                    const std::optional<std::string>& alternateName) const {
    // An open editor takes the longer path even when a renewal exists, because the editor holds
    // the keyboard focus that the renewal's currency depends on.
    if (!editor && renewal) return renewedNameEffectHolds(trackName, alternateName, *renewal);
    std::vector<std::string> accepted{trackName};
    if (alternateName) accepted.push_back(*alternateName);
    // The editor may show either accepted name. It is proved here and again as the last step, so
    // an editor that closed or changed during the reads between is refused.
    if (editor && !mirrorEditorProofUnderGuard(*this, *editor, accepted)) return false;
    const auto& runtime = pair.track.runtime;
    // The order matters: the population is proved before the pair's bindings are resolved, again
    // before the preserved names are read, and once more after them, so that each set of reads is
    // enclosed by proofs of the same headers and strips.
    if (!operationMayContinueWriting() || !populationHolds(editor) || !pair.track.stableHeaderIndex() ||
        !pair.strip.revalidate(runtime) || !populationHolds(editor) || !preservedNamesHold() ||
        !populationHolds(editor) || !operationMayContinueWriting())
        return false;
    auto strip = mirrorCheckedName(AXPluginInstanceIdentity::readStripNameField(pair.strip.strip, runtime.ax));
    if (!strip || !retainedStripNameHolds(*strip, trackName, alternateName)) return false;
    auto header = readHeaderName(pair.track);
    // The header may read either name whatever the strip retains; only the strip is held to the
    // retained name.
    if (!header || !(*header == trackName || (alternateName && *header == *alternateName))) return false;
    // The pair's bindings are resolved once more after both names were read, so the names belong
    // to elements that still stand where they did.
    if (!pair.strip.revalidate(runtime) || !pair.track.stableHeaderIndex() || !operationMayContinueWriting())
        return false;
    if (!editor) return true;
    return mirrorEditorProofUnderGuard(*this, *editor, accepted);
}

bool nameEffectHoldsUnderHelpReadGuard(const CoupledMirror& mirror, const std::string& name,
                                       const std::optional<std::string>& alternateName,
                                       const std::optional<AXElement>& editor) {
    AXHelpers::HelpReadGuardBinding guard(freshMirrorHelpGuard());
    return mirror.nameEffectHolds(editor, name, alternateName);
}

bool CoupledMirror::holdsAgainstRegistry(const std::string& name, const std::string& projectReference,
                                         const std::string& targetReference, TargetRegistry& registry) const {
    if (!operationMayContinueWriting()) return refuseMirror(kMirrorSnapshotRefusal);
    // This snapshot must equal the one the mirror was made from, and it is kept for comparison
    // after the name check. A registry that changed in between refuses even if each lookup
    // succeeded.
    const auto first = registry.snapshot();
    if (!(first == snapshot)) return refuseMirror(kMirrorSnapshotRefusal);
    auto project = registry.resolveProjectReference(projectReference);
    if (!project || !project->descriptor.projectFilePath) return refuseMirror(kMirrorSnapshotRefusal);
    // The strip's document names the registry's project file, byte for byte, and the header's too.
    if (pair.strip.document != pair.track.document) return refuseMirror(kMirrorSnapshotRefusal);
    auto path = AXTrackBinding::Binding::documentPath(pair.track);
    // One trailing slash is dropped before the exact comparison: "/Songs/Demo.logicx/" becomes
    // "/Songs/Demo.logicx". The size test leaves a lone "/" whole.
    if (path && path->size() > 1 && path->back() == '/') path->pop_back();
    if (!path || *path != *project->descriptor.projectFilePath) return refuseMirror(kMirrorSnapshotRefusal);
    auto target = registry.resolveBinding(targetReference);
    if (!target || !target->physicalTrack || !target->physicalTrack->equals(pair.track))
        return refuseMirror(kMirrorSnapshotRefusal);
    auto strip = registry.resolveBinding(reference.rawValue);
    // Where registryStrip is set, the registry's strip is compared with that one instead of the
    // pair's strip.
    if (!strip || !strip->physicalMixerStrip || !strip->physicalMixerStrip->equals(registryStrip.value_or(pair.strip)))
        return refuseMirror(kMirrorSnapshotRefusal);

    // No editor and no alternate name are passed, so only the given name counts for the header. A
    // failure here logs both the names text and the bookend text.
    if (!nameEffectHoldsUnderHelpReadGuard(*this, name, std::nullopt, std::nullopt)) {
        refuseMirror(kMirrorNamesRefusal);
        return refuseMirror(kMirrorBookendRefusal);
    }
    if (!(registry.snapshot() == first)) return refuseMirror(kMirrorBookendRefusal);
    // The descriptors compare as the registry compares them (canonically equivalent texts are equal).
    auto again = registry.resolveProjectReference(projectReference);
    if (!again || !(again->descriptor == project->descriptor)) return refuseMirror(kMirrorBookendRefusal);
    // The names are read again after the registry was compared, so the answer rests on names that
    // held on both sides of that comparison.
    if (!nameEffectHoldsUnderHelpReadGuard(*this, name, std::nullopt, std::nullopt) || !operationMayContinueWriting())
        return refuseMirror(kMirrorBookendRefusal);
    return true;
}

} // namespace corvane::ExactTrackNameAdapter
