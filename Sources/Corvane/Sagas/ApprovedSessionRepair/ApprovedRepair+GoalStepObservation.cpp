// What the saga executor observes of a repair's goal step before it dispatches the step and again
// afterwards: the output and the track order through their own readers, a track's name for a name
// goal and the Mixer's visibility for the Mixer goal. Each live read follows a fresh proof of the
// custody it depends on; every failed proof answers nothing, and tells a preflight that asks which
// proof it was. Nothing here presses, logs or records.

#include <chrono>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameApprovedFlows.hpp"
#include "Corvane/State/StateCache.hpp"

namespace corvane::ApprovedSessionRepair {

namespace E = AXLogicProElements;

namespace {

std::string sampledNow(const std::shared_ptr<StateCache>& cache) {
    return formatISO8601Fractional(cache ? cache->now() : std::chrono::system_clock::now());
}

// The owner strip occurs exactly once among the channel strips of the Mixer it was bound in, in the
// same main window and document (the area's owners are its ancestors, not its strips).
bool ownerFoundOnce(const AXMixerStripBinding::Binding& owner, const E::Runtime& runtime) {
    return owner.revalidate(runtime).has_value();
}

} // namespace

std::optional<ObservedState> ApprovedRepair::captureStepBeforeState(const SagaStep& step) {
    return observeGoalStep(step, goalStepRuntime());
}

const AXLogicProElements::Runtime& ApprovedRepair::goalStepRuntime() const {
    return nameGoals.empty() ? E::Runtime::live() : nameGoals.front().binding.runtime;
}

std::optional<ObservedState> ApprovedRepair::observeGoalStep(const SagaStep& step, const E::Runtime& runtime) {
    try {
        // The output and sort steps are their readers' alone; nothing is checked in front of them.
        if (step.operationID == OperationID::mixerSetOutputVerified && outputTask)
            return readOutputGoalEvidence(step, [this] { return readCanonicalOutput(); });
        if (step.operationID == OperationID::tracksSortVerified && sortTask) return readTrackOrderEvidence(step);
        if (step.targetRef && renameCapture)
            for (const auto& goal : changingNameGoals())
                if (goal.reference == *step.targetRef) {
                    if (!admitsStep(step)) return std::nullopt;
                    return observeNameGoalStep(step, goal);
                }
        if (admitsStep(step)) return observeMixerGoalStep(runtime);
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<ObservedState> ApprovedRepair::observeNameGoalStep(const SagaStep& step, const NameGoal& goal) const {
    const auto refused = [](const char* stage) {
        SagaRefusalReasons::note(std::string("Name goal read refused at ") + stage);
        return std::nullopt;
    };
    if (!checkProjectCustody(true)) return refused("project_custody");
    if (!selectionOriginHolds()) return refused("selection_origin");
    const auto parameter = step.params.find("name");
    // The inverse of the rename carries the goal's `before` as its name.
    const bool restoresBefore = parameter != step.params.end() && parameter->second.is_string() &&
                                parameter->second.get<std::string>() == goal.before;

    const ExactTrackNameAdapter::Action action{projectRef, goal.reference, goal.before, goal.name};
    const auto executed = executedNameInverses();
    const auto flow = [&](const std::optional<ExactTrackNameAdapter::CapturedCoupledRead>& capturedRead) {
        return ExactTrackNameAdapter::runApprovedNameFlow(action, *renameCapture, registry, false, capturedRead,
                                                          restoresBefore ? std::vector<ExactTrackNameAdapter::OwnedInverse>{}
                                                                         : executed);
    };
    const auto record = nameExecutions.find(goal.reference.rawValue);
    const NameExecution* execution = record == nameExecutions.end() ? nullptr : &record->second;
    std::optional<std::string> name;
    if (!execution) {
        name = flow(std::nullopt);
    } else if (execution->inverse) {
        name = ExactTrackNameAdapter::verifyOwnedName(*execution->inverse, restoresBefore, executed);
    } else if (execution->ran && restoresBefore) {
        if (!execution->restored) return refused("restored_record");
        name = ExactTrackNameAdapter::verifyOwnedName(*execution->restored, false, {});
    } else {
        name = flow(execution->capturedRead);
    }
    if (!name) return refused("name_read");

    auto index = goal.binding.stableHeaderIndex();
    if (!index) return refused("header_index");
    if (!checkProjectCustody(true)) return refused("project_custody");
    if (!selectionOriginHolds()) return refused("selection_origin");

    if (restoresBefore && execution && execution->restoredInputControl) {
        const auto& recorded = *execution->restoredInputControl;
        const auto& interface = goal.binding.runtime;
        if (!ownerFoundOnce(recorded.owner, interface)) return std::nullopt;
        const auto [reading, control] = E::readInputSlot(recorded.owner.strip, interface.ax);
        if (reading.kind != E::InputSlotReading::Kind::source || !control) return std::nullopt;
        if (!sameInputControl(AXMixerInputSlotBinding{recorded.owner, *control, reading.source}, recorded))
            return std::nullopt;
        if (!ownerFoundOnce(recorded.owner, interface)) return std::nullopt;
        index = goal.binding.stableHeaderIndex();
        if (!index || !checkProjectCustody(true) || !selectionOriginHolds()) return std::nullopt;
        const auto shown = E::documentText(E::readWindowDocument(recorded.owner.window, interface));
        if (!shown || *shown != document) return std::nullopt;
    }

    SagaReadEvidence read;
    read.readSource = SagaReadSource::axTrackName;
    read.provenance = SagaProvenance::liveIndependent;
    read.trackIndex = *index;
    read.projectReference = projectRef.rawValue;
    read.field = "name";
    read.observed = *name;
    read.sampledAt = sampledNow(cache);
    const std::string evidence = "ax_live tracks[" + std::to_string(*index) + "]." + "name" + " (" + "track_name" + ")";
    return ObservedState{*name, evidence, read};
}

std::optional<ObservedState> ApprovedRepair::observeMixerGoalStep(const E::Runtime& runtime) const {
    const auto census = readVerificationMixerCensus(runtime);
    if (!census) return std::nullopt;
    SagaReadEvidence read;
    read.readSource = SagaReadSource::axProjectMixerVisibility;
    read.provenance = SagaProvenance::liveIndependent;
    read.projectReference = (sortProject ? *sortProject : projectRef).rawValue;
    read.field = "mixer_visible";
    read.observed = census->visible;
    read.sampledAt = sampledNow(cache);
    return ObservedState{census->visible, read.locator(), read};
}

} // namespace corvane::ApprovedSessionRepair
