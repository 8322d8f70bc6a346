// The name goal's saga step: the forward rename of the approved name, run at most once per goal and
// repair against the repair's census, or the owned inverse that puts the captured name back while the
// saga compensates. Both go through the verified rename's own flows with the repair's captured
// context; the output goal's source strip must still show its captured output in either direction.

#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameApprovedEntries.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

// Used for refusals decided before the rename flows are called, hence the fixed write_attempted
// false. The structured content is decoded from the same text, so the two forms of the answer
// cannot disagree.
ToolResult nameStepRefusal(HonestContract::FailureError error) {
    const auto text = HonestContract::encodeFailure(error, std::nullopt, nlohmann::json{{"write_attempted", false}});
    return makeToolResultWithStructuredContent(text, decodeStructuredContent(text), true);
}

// A missing or non-string parameter counts as no match. The type test has to come first, because
// get_ref throws on a value of another type.
bool nameParameterIs(const SagaStep& step, const std::string& name) {
    const auto found = step.params.find("name");
    return found != step.params.end() && found->second.is_string() && found->second.get_ref<const std::string&>() == name;
}

} // namespace

ToolResult ApprovedRepair::executeRenameStep(const SagaStep& step) {
    return executeNameStep(step, nameStepServices.restoredInput ? nameStepServices.restoredInput() : std::nullopt);
}

// The step carries no direction of its own: it is worked out from the goal's execution record and
// the name the step asks for. The checks up to the output reading refuse without changing the
// record, so a step refused there does not use up the goal's single forward run.
ToolResult ApprovedRepair::executeNameStep(const SagaStep& step,
                                           const std::optional<AccessibilityChannel::ChangedInputObservation>& restoredInput) {
    using Error = HonestContract::FailureError;
    if (!admitsStep(step)) return nameStepRefusal(Error::unsupportedState);
    std::optional<NameGoal> found;
    // A step without a target reference, or one whose track has no changing name goal, leaves
    // found empty and is refused below.
    if (step.targetRef)
        for (const auto& goal : changingNameGoals())
            if (goal.reference.rawValue == step.targetRef->rawValue) {
                found = goal;
                break;
            }
    if (!found) return nameStepRefusal(Error::unsupportedState);
    const NameGoal goal = *found;
    if (!renameCapture || !nameStepServices.trackRename) return nameStepRefusal(Error::unsupportedState);

    const auto& key = goal.reference.rawValue;
    const auto record = nameExecutions.find(key);
    // Restoring needs a forward run, an inverse still held and a step that asks for the captured
    // name. With before "Bass" and name "Low Bass", the first step asking for "Low Bass" goes
    // forward; a later one asking for "Bass" restores, provided the forward run left an inverse.
    const bool restoring = record != nameExecutions.end() && record->second.ran && record->second.inverse &&
                           nameParameterIs(step, goal.before);
    if (!checkProjectCustody(restoring)) return nameStepRefusal(Error::staleTargetReference);

    const std::string expectedName = restoring ? goal.name : goal.before;
    const std::string targetName = restoring ? goal.before : goal.name;
    ExactTrackNameAdapter::OuterHook guard;
    ExactTrackNameAdapter::EffectCheck recheck;
    if (const auto task = effectiveOutputTask()) {
        // The strip must still show the output it had before the repair, whichever way the name goes.
        const auto shown = readCanonicalOutput();
        // The name can change in either direction only while the output reads as task->before. If
        // the output has been moved, it must therefore be put back before the name can be
        // restored.
        if (!shown || !(*shown == task->before)) return nameStepRefusal(Error::staleTargetReference);
        std::optional<ExactTrackNameAdapter::VerifiedNameEffect> evidence;
        // A first forward run has no inverse yet, so evidence stays empty. It is filled only from
        // an inverse whose mirror kept the strip's name.
        if (record != nameExecutions.end() && record->second.inverse && record->second.inverse->mirror &&
            record->second.inverse->mirror->retainedStripName)
            evidence = ExactTrackNameAdapter::VerifiedNameEffect{record->second.inverse->mirror->pair,
                                                                 record->second.inverse->written,
                                                                 *record->second.inverse->mirror->retainedStripName};
        // Both hooks share this one capture, and the shared pointer keeps it alive for as long as
        // either hook is held. Without an output task, guard and recheck stay empty.
        auto capture = std::make_shared<RestoredNameCapture>(RestoredNameCapture{
            *task, restoring, expectedName, targetName, evidence, outputProof, goal.binding.runtime,
            ownRestoredNameFootprintServices()});
        guard = [this, capture](bool afterWrite, const std::optional<AXElement>& editor) {
            return checkRestoredNameFootprint(*capture, afterWrite, editor);
        };
        recheck = [this, capture](const std::optional<ExactTrackNameAdapter::NameFocusTransport>& transport,
                                  const std::optional<ExactTrackNameAdapter::VerifiedNameEffect>& effect) {
            return renewRestoredNameFocus(*capture, transport, effect);
        };
    }
    if (restoring) {
        auto& execution = nameExecutions[key];
        if (execution.inverse) {
            // The inverse is taken out of the record before it is applied, so it is used at most
            // once, even if applying it fails. The reset is needed because a moved-from optional
            // still counts as holding a value. A repeated restore then finds no inverse and is
            // refused as already run.
            auto inverse = std::move(*execution.inverse);
            execution.inverse.reset();
            execution.restoredInputControl.reset();
            auto receipt = ExactTrackNameAdapter::applyOwnedInverse(inverse, nameStepServices.trackRename, guard,
                                                                    recheck, nameStepServices.settleSleep);
            return proveRestoredNamePresentation(goal, receipt, restoredInput);
        }
    }

    if (record != nameExecutions.end() && record->second.ran) return nameStepRefusal(Error::staleTargetReference);
    if (!nameParameterIs(step, goal.name)) return nameStepRefusal(Error::staleTargetReference);
    const auto captured = record != nameExecutions.end() ? record->second.capturedRead : std::nullopt;
    // Marked as run before the rename starts, so a failed or throwing attempt also counts and a
    // second forward run is refused.
    nameExecutions.try_emplace(key, emptyNameExecution()).first->second.ran = true;
    const ExactTrackNameAdapter::Action action{projectRef, goal.reference, goal.before, goal.name};
    const ExactTrackNameAdapter::RenameServices services{nameStepServices.trackRename, registry, cache};
    auto receipt = ExactTrackNameAdapter::renameFromPopulationCapture(
        action, *renameCapture, services, captured, executedNameInverses(), selectionOrigin, guard, recheck,
        hasCanonicalSendTask(), nameStepServices.settleSleep);
    // Stored whatever the result says. If the receipt has no inverse, a later step asking for the
    // captured name is refused, since ran is already set.
    nameExecutions[key].inverse = receipt.inverse;
    return receipt.result;
}

} // namespace corvane::ApprovedSessionRepair
