// The approved output step inside the saga: the forward move of the source strip's output, or once
// the inverse after a proven forward move, routed only while everything the repair retained still
// holds, re-proved in a fixed order (direction and destination, the retained before-read, project
// and operation, the source strip). The footprint hook rides along with the write; afterwards a strip
// Logic Pro rebuilt is renewed through its original header and, with a rename in the plan, the new
// output is read back natively and the rename's inverse carried over to the renewed strip.

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameSourceCustody.hpp"

namespace corvane::ApprovedSessionRepair {

using json = nlohmann::json;

namespace {

ToolResult outputRefusal(HonestContract::FailureError error, const char* logged = nullptr) {
    if (logged) {
        Log::info(logged, "saga");
        SagaRefusalReasons::note(logged);
    }
    return makeToolResult(HonestContract::encodeFailure(error, std::nullopt, json{{"write_attempted", false}}), true);
}

ToolResult outputStale(const char* logged = nullptr) {
    return outputRefusal(HonestContract::FailureError::staleTargetReference, logged);
}

ToolResult outputUnverified() {
    return makeToolResult(HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable,
                                                           json{{"write_attempted", true}}),
                          true);
}

bool sameOutput(const OutputAssignment& a, const OutputAssignment& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case OutputAssignment::Kind::bus: return a.bus == b.bus;
    case OutputAssignment::Kind::physical: return a.firstPort == b.firstPort && a.secondPort == b.secondPort;
    default: return true;
    }
}

} // namespace

ToolResult ApprovedRepair::executeOutputStep(const SagaStep& step) {
    if (!goalStepServices.router)
        return outputRefusal(HonestContract::FailureError::unsupportedState);
    return executeOutputGoalStep(step, *goalStepServices.router);
}

ToolResult ApprovedRepair::executeOutputGoalStep(const SagaStep& step, ChannelRouter& router) {
    bool written = false;
    try {
        // 1: the goal, the step exactly as approved.
        if (!outputTask || !admitsStep(step)) return outputRefusal(HonestContract::FailureError::unsupportedState);
        const auto task = *outputTask;
        // 2: forward until a write was attempted; the inverse only once, after a proven forward write.
        const bool attemptedAtStart = outputAttempted;
        if (attemptedAtStart && (!outputApplied || outputInverseConsumed)) return outputStale();
        const OutputAssignment expectedOutput = attemptedAtStart ? task.desired : task.before;
        const OutputAssignment targetOutput = attemptedAtStart ? task.before : task.desired;
        const Pair heldPair = outputPair ? *outputPair : Pair(task.pair);
        // 3: the destination this direction writes.
        const auto destination = step.params.find("destination");
        if (destination == step.params.end() || !destination->second.is_string() ||
            destination->second.get<std::string>() != targetOutput.canonicalText())
            return outputStale();
        // 4: the retained before-read: read again natively when a rename changes a name, else held.
        const bool renames = !changingNameGoals().empty();
        if (renames) {
            const auto read = readCanonicalOutput();
            if (!read || !sameOutput(*read, expectedOutput)) return outputStale();
        } else if (!outputProof || !outputProof->isStillHeld()) {
            return outputStale("Canonical output refused: retained before-read custody expired");
        }
        // 5: project and operation; the inverse goes on past a requested cancellation.
        if (!checkProjectCustody(attemptedAtStart))
            return outputStale("Canonical output refused: project or operation custody changed before routing");
        // 6: the retained source strip, exactly once in its Mixer.
        const auto& runtime = heldPair.track.runtime;
        const auto index = heldPair.strip.revalidate(runtime);
        if (!index) return outputStale("Canonical output refused: retained source is no longer uniquely current");
        // 7
        if (attemptedAtStart) outputInverseConsumed = true;
        // 8: the footprint hook bound for exactly this write.
        ToolResult answer;
        {
            // The binding keeps a pointer: the hook lives in this scope.
            const OutputFootprintCheck hook = outputWriteHook(heldPair, expectedOutput);
            FootprintCheckBinding footprint(hook);
            answer = dispatchOutputWrite(heldPair, router, *index, targetOutput, expectedOutput);
        }
        // 9, 10
        const auto body = json::parse(answer.text, nullptr, false);
        if (!body.is_object()) return answer;
        const auto attempted = body.find("write_attempted");
        if (attempted == body.end() || !attempted->is_boolean() || !attempted->get<bool>()) return answer;
        outputAttempted = true;
        written = true;

        // 11: renew the source when its strip is gone or Logic Pro rebuilt the Mixer's strips.
        std::vector<AXElement> retained;
        if (outputRenewal && outputRenewal->observation) {
            retained = outputRenewal->observation->strips;
        } else {
            for (const auto& strip : task.capture.channelStrips)
                if (strip.physicalBinding) retained.push_back(strip.physicalBinding->strip);
        }
        std::optional<std::vector<AXElement>> currentStrips;
        if (const auto children = AXLogicProElements::readChildren(heldPair.strip.mixer, runtime.ax)) {
            auto layout = AXLogicProElements::filterLayoutItems(*children, runtime.ax);
            if (layout.unreadableRoles == 0) currentStrips = std::move(layout.items);
        }
        std::optional<bool> renewWithStripCurrent;
        if (!heldPair.strip.revalidate(runtime)) {
            renewWithStripCurrent = false;
        } else if (retained.size() == task.capture.channelStrips.size() && currentStrips &&
                   currentStrips->size() == retained.size() && !elementsMatchCommonPrefix(retained, *currentStrips)) {
            renewWithStripCurrent = true;
        }
        // 12
        std::optional<SourceRenewal> renewal;
        if (renewWithStripCurrent) {
            auto renewed = AccessibilityChannel::renewOriginalHeaderSource(heldPair, heldPair.strip, runtime, false,
                                                                           *renewWithStripCurrent, std::nullopt);
            if (!renewed.renewal || !renewed.renewal->isCurrent(runtime)) return outputUnverified();
            renewal = renewed.renewal;
            outputRenewal = renewal;
            outputPair = renewal->pair;
        }
        // 13, 14: only a plan that renames proves the new output here.
        if (!renames) return answer;
        const auto after = readCanonicalOutput();
        if (!after || !sameOutput(*after, targetOutput)) return answer;
        // 15
        const auto settle = [&] {
            outputApplied = !attemptedAtStart;
            return answer;
        };
        if (!renewal) return settle();
        std::optional<NameGoal> renamed;
        for (const auto& goal : changingNameGoals())
            if (goal.reference == task.reference) {
                renamed = goal;
                break;
            }
        if (!renamed) return settle();
        const auto execution = nameExecutions.find(renamed->reference.rawValue);
        if (execution == nameExecutions.end() || !execution->second.inverse) return settle();
        auto carried = ExactTrackNameAdapter::checkOriginalSourceCustody(*execution->second.inverse, *renewal);
        if (!carried) return outputUnverified();
        execution->second.inverse = std::move(*carried);
        return settle();
    } catch (...) {
        return written ? outputUnverified() : outputStale();
    }
}

} // namespace corvane::ApprovedSessionRepair
