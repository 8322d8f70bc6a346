// The proofs that a Send read or write of the canonical Send still acts on the renamed track: the
// held exclusive selection focus (the strip binding is the renamed track's strip as the rename
// captured it, and Logic Pro still shows the names the rename wrote and retained), and the captured
// pair a before-read may continue through when the rename left no retained pair of its own.

#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

// A failed read and a read without a name collapse into the same empty answer, and the focus proof
// refuses on either.
std::optional<std::string> focusNameText(AXHelpers::Result<std::optional<std::string>> result) {
    if (!result || !*result) return std::nullopt;
    return **result;
}

// Finding some Mixer is not enough; it must be the very element the strip binding was made in.
bool focusMixerAreaFound(const AXMixerStripBinding::Binding& strip, const AXLogicProElements::Runtime& runtime) {
    const auto lookup = AXLogicProElements::findMainWindowMixerArea(runtime);
    return lookup.mixer && *lookup.mixer == strip.mixer;
}

} // namespace

// The proof ties four things together: the goal, the rename's record, the Send's captured pair,
// and the names Logic Pro shows now. Recorded evidence is compared first and live names are read
// afterwards, so a mismatch in the records ends the check early.
bool ApprovedRepair::heldExclusiveSelectionFocus(const AXMixerStripBinding::Binding& strip) const {
    try {
        // With no name goals there is no rename whose focus could be lost, so the answer is true.
        // Once there are any, a missing Send task is a refusal.
        if (nameGoals.empty()) return true;
        if (!sendTask) return false;
        const auto changing = changingNameGoals();
        if (changing.size() != 1 || changing.front().reference.rawValue != sendTask->reference.rawValue) return false;
        const NameGoal& renamed = changing.front();
        const auto record = nameExecutions.find(renamed.reference.rawValue);
        if (record == nameExecutions.end() || !record->second.inverse) return false;
        const auto& inverse = *record->second.inverse;
        if (!inverse.mirror || !inverse.mirror->retainedStripName) return false;
        const auto& mirror = *inverse.mirror;
        const auto& track = sendTask->pair.track;
        if (!track.equals(mirror.pair.track)) return false;
        if (!strip.equals(mirror.pair.strip)) return false;
        // Together with the header read below this makes one chain: for a goal named "Lead Vox",
        // the inverse must have recorded "Lead Vox" as written and the header must still read it.
        if (renamed.name != inverse.written) return false;
        if (!track.stableHeaderIndex()) return false;
        const auto& ax = track.runtime.ax;
        const auto header = focusNameText(AXLogicProElements::readTrackHeaderName(track.header, ax));
        if (!header || *header != inverse.written) return false;
        const auto stripName = focusNameText(AXPluginInstanceIdentity::readStripNameField(strip.strip, ax));
        // The strip is held to the retained name, not the written one, since the two may differ.
        if (!stripName || *stripName != *mirror.retainedStripName) return false;
        // Asked again after both name reads, so a header that lost its stable place while they ran
        // does not pass.
        if (!track.stableHeaderIndex()) return false;
        return focusMixerAreaFound(strip, track.runtime);
    } catch (...) {
        // An exception counts as unproven focus and does not reach the caller.
        return false;
    }
}

// On success this returns the pair captured with the Send task, not one built from the strip
// passed in. Comparisons of task and record come first, then the cache and registry, and the live
// focus proof last.
std::optional<ApprovedRepair::Pair> ApprovedRepair::sendPairThroughNameEffect(const std::string& mixerRef,
                                                                             const AXMixerStripBinding::Binding& strip) {
    try {
        if (!sendTask || mixerRef != sendTask->mixerRef.rawValue) return std::nullopt;
        const SendTask& task = *sendTask;
        // Bus 4 to Bus 7 qualifies; Bus 4 to Bus 4, or a Bus to the stereo output, does not.
        if (task.before.kind != OutputAssignment::Kind::bus || !task.desired || task.desired->kind != OutputAssignment::Kind::bus ||
            task.desired->bus == task.before.bus)
            return std::nullopt;
        const auto changing = changingNameGoals();
        if (changing.size() != 1 || changing.front().reference.rawValue != task.reference.rawValue) return std::nullopt;
        const auto record = nameExecutions.find(task.reference.rawValue);
        if (record == nameExecutions.end() || !record->second.inverse) return std::nullopt;
        const auto& mirror = record->second.inverse->mirror;
        if (!mirror || !mirror->retainedStripName) return std::nullopt;
        // Both halves must match the pair the rename recorded, because the whole pair is handed
        // back.
        if (!task.pair.track.equals(mirror->pair.track) || !task.pair.strip.equals(mirror->pair.strip))
            return std::nullopt;
        // The capture's inspection must be gone: while it is retained the read has a pair of its own.
        if (!cache) return std::nullopt;
        // The lookup runs inside the cache's isolated access and just a yes or no leaves it, so no
        // reference to the state escapes.
        const bool retained = cache->isolated([&](StateCache::Isolated& state) {
            return state.retainedInspection(task.capture.captureID).has_value();
        });
        if (retained) return std::nullopt;
        if (!registry || !task.capture.targetSnapshot) return std::nullopt;
        const auto now = registry->snapshot();
        // Either counter differing is enough to refuse: a capture made at generation 12 is not
        // continued at 13, even if the track would still resolve.
        if (now.projectEpoch != task.capture.targetSnapshot->projectEpoch ||
            now.topologyGeneration != task.capture.targetSnapshot->topologyGeneration)
            return std::nullopt;
        const auto bound = registry->resolveBinding(task.reference.rawValue);
        if (!bound || bound->kind != TargetKind::track || !bound->physicalTrack ||
            !bound->physicalTrack->equals(task.pair.track))
            return std::nullopt;
        if (!checkProjectCustody(true)) return std::nullopt;
        // This takes the caller's strip. The focus proof compares it with the recorded strip,
        // which the captured one already matched, so all three agree before the pair is returned.
        if (!heldExclusiveSelectionFocus(strip)) return std::nullopt;
        return task.pair;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace corvane::ApprovedSessionRepair
