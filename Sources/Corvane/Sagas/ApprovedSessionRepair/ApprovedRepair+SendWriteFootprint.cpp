// The repair's proofs around its Send write. The Send operation proves only the slot it changed, so the
// repair samples the whole session and requires that nothing moved since the Send goal was planned
// (headers, strips, protected scalars, plug-in lists and every other strip's sends): before the write,
// from the Send step's before-state, so that a session changed after planning is refused before the
// plan's first write; and after it, with the source's own slot masked by the observed change, so that a
// pick that also moved another strip's send is caught and the step left unconfirmed for the saga to undo.

#include <algorithm>

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/HeldInputRead.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

// The output the census showed on the Send task's source strip: the Send leaves it alone, so the
// footprint expects it before and after the write.
std::optional<OutputAssignment> censusSourceOutput(const SendTask& task) {
    const auto& strips = task.capture.channelStrips;
    const auto record = std::find_if(strips.begin(), strips.end(), [&](const ChannelStripState& strip) {
        return strip.physicalBinding && strip.physicalBinding->equals(task.pair.strip);
    });
    if (record == strips.end() || !record->output) return std::nullopt;
    return knownOutputLabel(*record->output);
}

OutputTask sendFootprintGoal(const SendTask& task, const OutputAssignment& output) {
    return OutputTask{task.reference, task.mixerRef, task.pair, output, output, task.capture, task.handle};
}

} // namespace

bool ApprovedRepair::checkSendBeforeWrite(const Pair& pair, const Control& control, const OutputAssignment& current,
                                          const RequiredBeforeState& observed) {
    try {
        if (!sendTask) return false;
        const auto output = censusSourceOutput(*sendTask);
        if (!output) return false;
        const auto custody = initialSendReadCustody(pair, control, current, std::nullopt,
                                                    hasCanonicalSendTask() ? std::optional(observed) : std::nullopt);
        if (!custody) return false;
        // A read that renewed the source proved the footprint on the renewed strip already.
        if (custody->renewal) return true;

        // The Send's track is still the one selection in its Mixer and document, the source strip there once.
        const auto association = AccessibilityChannel::acquireHeldSelectionAssociation(
            pair.track.window, pair.track.runtime, std::nullopt, false, nullptr, std::nullopt, nullptr, std::nullopt);
        if (!association) return false;
        const auto& held = *association;
        if (held.originalIndex >= held.headers.size() || !(held.headers[held.originalIndex] == pair.track.header) ||
            !(held.mixer == pair.strip.mixer) || held.document != document ||
            std::count(held.strips.begin(), held.strips.end(), pair.strip.strip) != 1 || !association->isStillHeld())
            return false;
        // The footprint proves custody through the output proof: this association, for this check alone.
        struct ProofScope {
            std::shared_ptr<HeldAssociation>& proof;
            std::shared_ptr<HeldAssociation> kept;
            ~ProofScope() { proof = std::move(kept); }
        } scope{outputProof, outputProof};
        outputProof = association;
        return checkProtectedFootprint(pair, *output, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, sendFootprintGoal(*sendTask, *output), std::nullopt);
    } catch (...) {
        return false;
    }
}

bool ApprovedRepair::checkSendWriteFootprint(const Change& change) {
    if (!sendTask) return false;
    const auto output = censusSourceOutput(*sendTask);
    if (!output) return false;
    // The write ended by renewing its source through the original header: that renewal is the custody
    // every later proof of the source reads under, whatever this one answers.
    outputPair = change.source.pair;
    outputRenewal = change.source;
    outputProof = change.source.observation;
    return checkProtectedFootprint(change.source.pair, *output, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, sendFootprintGoal(*sendTask, *output), change);
}

} // namespace corvane::ApprovedSessionRepair
