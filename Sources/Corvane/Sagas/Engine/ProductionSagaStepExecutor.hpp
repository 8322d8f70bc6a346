#pragma once

// The live saga step executor's dispatch: one owner per step, asked in a fixed order (the custody
// adapters, the approved session repair, the confirmed plug-in workflows, the six live-readback track
// operations); anything no owner accepts is refused before any press. A dispatched step runs inside a
// trace context of its own and its tool answer becomes one honest step result. The tool handlers are
// above this layer, so the server hands their entries in as functions.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Sagas/Engine/SagaLiveReadback.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/SagaStepExecutor.hpp"
#include "Corvane/Sagas/Engine/StepResult.hpp"
#include "Corvane/Sagas/Plugins/SagaPluginSteps.hpp"
#include "Corvane/Sagas/Plugins/SelectedEQState.hpp"

namespace corvane {

class TargetRegistry;

/// A custody adapter that owns one exact change of a plan, its forward step and, once it holds the
/// change, that change's inverse.
class SagaCustodyAdapter {
  public:
    virtual ~SagaCustodyAdapter() = default;
    virtual bool handlesStep(const SagaStep& step) const = 0;
    virtual std::optional<ObservedState> captureBeforeState(const SagaStep& step) = 0;
    virtual StepResult executeStep(const SagaStep& step) = 0;
};

/// The approved session repair a saga carries out: which steps it admits and the routes of its own
/// steps. Absent until the repair exists.
class SagaApprovedRepair {
  public:
    virtual ~SagaApprovedRepair() = default;
    virtual bool admitsStep(const SagaStep& step) const = 0;
    /// The state of the repair goal the step serves.
    virtual std::optional<ObservedState> captureStepBeforeState(const SagaStep& step) = 0;
    virtual ToolResult executeRenameStep(const SagaStep& step) = 0;
    virtual ToolResult executeSortStep(const SagaStep& step) = 0;
    virtual ToolResult executeOutputStep(const SagaStep& step) = 0;
    /// Runs `body` with the repair bound as the task's approved repair.
    virtual ToolResult withRepairBound(const std::function<ToolResult()>& body) = 0;
};

struct ProductionSagaStepExecutor : SagaStepExecutor {
    using ToolCommand = std::function<ToolResult(const std::string& command, const nlohmann::json& params)>;

    /// The tool entries a step is dispatched to, bound by the server with its router, cache, registry,
    /// live track readers and the process-wide verified-operation gate.
    struct Routes {
        ToolCommand mixer;    // logic_mixer: "set_volume", "set_pan"
        ToolCommand tracks;   // logic_tracks: "rename", "mute", "solo", "arm"
        ToolCommand navigate; // logic_navigate: "toggle_view"
        /// logic_plugins verified writes under the saga's plug-in lease.
        SagaPluginSteps::VerifiedCommandRunner verifiedPlugin;
        /// Runs an approved output step inside a logic_mixer "set_output_verified" command trace.
        std::function<ToolResult(const std::function<ToolResult()>& body)> outputCommandTrace;
        /// The Compressor parameter's before-state read through the plug-ins tool's verified read.
        std::function<std::optional<ObservedState>(const SagaStep& step, Date sampledAt)> compressorBeforeState;
        /// The Channel EQ band state read through the plug-ins tool's verified read.
        SelectedEQStateRead selectedEQStateRead;
    };

    std::shared_ptr<TargetRegistry> targetRegistry;
    Routes routes;
    SagaLiveReadback liveReadback;
    /// The clock of before-state timestamps.
    std::function<Date()> now;
    std::shared_ptr<SagaApprovedRepair> approvedSessionRepair;
    bool confirmedCompressorPlan = false;
    bool confirmedSelectedEQPlan = false;
    std::shared_ptr<SagaCustodyAdapter> inputBus;
    std::shared_ptr<SagaCustodyAdapter> sendLevel;
    std::shared_ptr<SagaCustodyAdapter> sendMode;
    std::shared_ptr<SagaCustodyAdapter> sendRemoval;

    static constexpr std::string_view notAllowlisted = "operation not saga-allowlisted";

    /// tracks.rename, mixer.set_volume, mixer.set_pan, tracks.mute, tracks.solo and tracks.arm.
    static const std::set<OperationID>& liveReadbackOperations();

    /// Asks the step's owners in the dispatch's order: an owning adapter, the two plug-in readers, the
    /// approved repair, then the live track readback; nothing for any other step.
    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override;
    /// Runs the step through its one owner; never throws. Refusals are State C with nothing written.
    StepResult executeStep(const SagaStep& step) override;

    /// The step result of a dispatched answer: the envelope's reading, with a Boolean "write_attempted"
    /// deciding the boundary for repair-admitted and Compressor steps, and an admitted rename naming
    /// its selection restoration.
    StepResult finishDispatchedStep(const SagaStep& step, const ToolResult& result) const;

  private:
    bool admittedByRepair(const SagaStep& step) const;
    StepResult dispatch(const SagaStep& step) const;
};

} // namespace corvane
