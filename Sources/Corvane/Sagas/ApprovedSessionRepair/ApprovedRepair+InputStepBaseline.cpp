// The input step's baseline: once the input-bus adapter reached the input strip again through its
// original track header, the repair anchors its own custody to that renewal: the pending rename of the
// same track gets its coupled read renewed on it (or a rename already made carries its owned inverse
// over), and the effective output goal holds the renewed pair from then on. Reads only.

#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameApprovedFlows.hpp"

namespace corvane::ApprovedSessionRepair {

bool ApprovedRepair::captureInputStepBaseline(const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal) {
    if (!inputTask) return false;
    const auto changes = changingNameGoals();
    const auto ran = [&](const NameGoal& goal) {
        const auto record = nameExecutions.find(goal.reference.rawValue);
        return record != nameExecutions.end() && record->second.ran;
    };
    if (!changes.empty() && !ran(changes.front())) {
        // A rename still to run: its coupled read must follow the strip the renewal now holds.
        const auto& goal = changes.front();
        if (changes.size() != 1 || !(goal.reference == inputTask->reference) ||
            !renewal.originalTrack.equals(inputTask->pair.track) || !renameCapture)
            return false;
        const ExactTrackNameAdapter::Action action{projectRef, goal.reference, goal.before, goal.name};
        std::optional<ExactTrackNameAdapter::CapturedCoupledRead> earlier;
        if (const auto record = nameExecutions.find(goal.reference.rawValue); record != nameExecutions.end())
            earlier = record->second.capturedRead;
        auto read = ExactTrackNameAdapter::renewCapturedCoupledRead(action, *renameCapture, registry, earlier, renewal);
        if (!read) return false;
        nameExecutions.try_emplace(goal.reference.rawValue, emptyNameExecution()).first->second.capturedRead =
            std::move(*read);
    } else if (!renewNameInverseCustody(renewal, inputTask->reference.rawValue, inputTask->pair)) {
        return false;
    }
    if (effectiveOutputTask()) {
        outputPair = renewal.pair;
        outputRenewal = renewal;
        outputProof = renewal.observation;
    }
    return true;
}

} // namespace corvane::ApprovedSessionRepair
