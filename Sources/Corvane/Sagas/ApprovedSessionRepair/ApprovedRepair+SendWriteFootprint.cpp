// The repair's proof after its Send write: the Send operation proves only the slot it changed, so the
// repair samples the whole session again and requires that nothing but that change moved since the
// Send goal was planned (headers, strips, protected scalars, plug-in lists and every other strip's
// sends, the source's own slot masked by the observed change). A pick that also moved another strip's
// send is caught here, after the write, and the step is left unconfirmed for the saga to undo.

#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/HeldInputRead.hpp"

namespace corvane::ApprovedSessionRepair {

bool ApprovedRepair::checkSendWriteFootprint(const Change& change) {
    if (!sendTask) return false;
    const auto& task = *sendTask;
    const ChannelStripState* record = nullptr;
    for (const auto& strip : task.capture.channelStrips)
        if (strip.physicalBinding && strip.physicalBinding->equals(task.pair.strip)) {
            record = &strip;
            break;
        }
    if (!record || !record->output) return false;
    const auto current = knownOutputLabel(*record->output);
    if (!current) return false;
    // The write ended by renewing its source through the original header: that renewal is the custody
    // every later proof of the source reads under, whatever this one answers.
    outputPair = change.source.pair;
    outputRenewal = change.source;
    outputProof = change.source.observation;
    // The Send leaves the output alone: it must show what the census showed, before and after.
    const OutputTask goal{task.reference, task.mixerRef, task.pair, *current, *current, task.capture, task.handle};
    return checkProtectedFootprint(change.source.pair, *current, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, goal, change);
}

} // namespace corvane::ApprovedSessionRepair
