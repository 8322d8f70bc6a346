// The live executor's dispatch over recording routes: one owner per step in a fixed order, refusals
// before any route runs, the step's own "target_ref", the trace context each step runs in, and the
// finishing of a dispatched answer.

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/Engine/ProductionSagaStepExecutor.hpp"
#include "Sagas/SagaRegistryFixture.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using nlohmann::json;

const std::string executorVerified = json{{"success", true}, {"verified", true}, {"state", "A"}}.dump();

// Every route records its calls and what the step's trace context answered while it ran.
struct ExecutorRoutes {
    struct Call {
        std::string route;
        std::string command;
        json params;
        bool cancellationRequested = false;
        bool ownsGate = false;
        bool hasDeadline = false;
    };
    std::vector<Call> calls;
    std::string answer = executorVerified;

    ProductionSagaStepExecutor::ToolCommand route(std::string name) {
        return [this, name](const std::string& command, const json& params) {
            auto context = OperationTraceContext::current();
            calls.push_back({name, command, params, context && context->cancellationRequested(),
                             context && context->ownsGate(), context && context->deadline().has_value()});
            return ToolResult{answer, {}, false};
        };
    }

    ProductionSagaStepExecutor executor() {
        ProductionSagaStepExecutor executor;
        executor.routes.mixer = route("mixer");
        executor.routes.tracks = route("tracks");
        executor.routes.navigate = route("navigate");
        executor.routes.verifiedPlugin = route("plugins");
        return executor;
    }
};

struct ExecutorAdapter : SagaCustodyAdapter {
    OperationID owned;
    int executions = 0;
    explicit ExecutorAdapter(OperationID operation) : owned(operation) {}
    bool handlesStep(const SagaStep& step) const override { return step.operationID == owned; }
    std::optional<ObservedState> captureBeforeState(const SagaStep&) override {
        return ObservedState{"adapter", "adapter", std::nullopt};
    }
    StepResult executeStep(const SagaStep&) override {
        executions += 1;
        return {StepResultState::stateB, true, "adapter"};
    }
};

struct ExecutorRepair : SagaApprovedRepair {
    std::set<OperationID> admitted;
    ToolResult renameAnswer{executorVerified, {}, false};
    std::vector<std::string> calls;
    bool admitsStep(const SagaStep& step) const override { return admitted.contains(step.operationID); }
    std::optional<ObservedState> captureStepBeforeState(const SagaStep&) override {
        return ObservedState{"repair", "repair", std::nullopt};
    }
    ToolResult executeRenameStep(const SagaStep&) override {
        calls.push_back("rename");
        return renameAnswer;
    }
    ToolResult executeSortStep(const SagaStep&) override {
        calls.push_back("sort");
        return {executorVerified, {}, false};
    }
    ToolResult executeOutputStep(const SagaStep&) override {
        calls.push_back("output");
        return {executorVerified, {}, false};
    }
    ToolResult withRepairBound(const std::function<ToolResult()>& body) override {
        calls.push_back("bound");
        return body();
    }
};

SagaStep executorStep(OperationID operation, SagaParams params = {}, std::optional<std::string> reference = "trk_A") {
    SagaStep step;
    step.operationID = operation;
    if (reference) step.targetRef = TargetReference{*reference};
    step.params = std::move(params);
    step.expectedInverse = {operation, "value"};
    return step;
}

TEST(SagaStepDispatch, EachStepGoesToItsOneOwnerOrIsRefusedBeforeAnyRoute) {
    struct Case {
        const char* name;
        SagaStep step;
        std::function<void(ProductionSagaStepExecutor&, ExecutorRepair&)> configure;
        std::string route;   // empty: no route ran
        std::string command; // of the route
        std::string detail;
    };
    auto none = [](ProductionSagaStepExecutor&, ExecutorRepair&) {};
    auto withRepair = [](std::set<OperationID> admitted) {
        return [admitted](ProductionSagaStepExecutor& executor, ExecutorRepair& repair) {
            repair.admitted = admitted;
            executor.approvedSessionRepair = std::shared_ptr<SagaApprovedRepair>(&repair, [](SagaApprovedRepair*) {});
        };
    };
    const std::vector<Case> cases = {
        {"a volume step", executorStep(OperationID::mixerSetVolume, {{"value", 0.5}}), none, "mixer", "set_volume",
         "mixer.set_volume: verified=true"},
        {"a pan step", executorStep(OperationID::mixerSetPan, {{"value", 0.0}}), none, "mixer", "set_pan",
         "mixer.set_pan: verified=true"},
        {"a rename", executorStep(OperationID::tracksRename, {{"name", "Bass"}}), none, "tracks", "rename",
         "tracks.rename: verified=true"},
        {"an arm step", executorStep(OperationID::tracksArm, {{"enabled", true}}), none, "tracks", "arm",
         "tracks.arm: verified=true"},
        {"arm only", executorStep(OperationID::tracksArmOnly, {{"enabled", true}}), none, "", "",
         "operation not saga-allowlisted"},
        {"an output change without repair", executorStep(OperationID::mixerSetOutputVerified), none, "", "",
         "operation not saga-allowlisted"},
        {"an unconfirmed Compressor step", executorStep(OperationID::pluginsSetParamVerified), none, "", "",
         "operation not saga-allowlisted"},
        {"a confirmed Compressor step on no insert", executorStep(OperationID::pluginsSetParamVerified),
         [](ProductionSagaStepExecutor& e, ExecutorRepair&) { e.confirmedCompressorPlan = true; }, "", "",
         "Compressor binding/before-state unavailable"},
        {"a confirmed EQ step on no insert", executorStep(OperationID::pluginsSetEQBandVerified),
         [](ProductionSagaStepExecutor& e, ExecutorRepair&) { e.confirmedSelectedEQPlan = true; }, "", "",
         "Selected EQ binding/before-state unavailable"},
        {"an admitted input step without its adapter", executorStep(OperationID::mixerSetInputBusVerified),
         withRepair({OperationID::mixerSetInputBusVerified}), "", "", "operation not saga-allowlisted"},
        {"an admitted view toggle", executorStep(OperationID::navigateToggleView),
         withRepair({OperationID::navigateToggleView}), "navigate", "toggle_view", "navigate.toggle_view: verified=true"},
        {"an input step its adapter owns", executorStep(OperationID::mixerSetInputBusVerified),
         [](ProductionSagaStepExecutor& e, ExecutorRepair&) {
             e.inputBus = std::make_shared<ExecutorAdapter>(OperationID::mixerSetInputBusVerified);
         },
         "", "", "adapter"},
        {"a volume step beside an adapter", executorStep(OperationID::mixerSetVolume, {{"value", 0.5}}),
         [](ProductionSagaStepExecutor& e, ExecutorRepair&) {
             e.sendLevel = std::make_shared<ExecutorAdapter>(OperationID::mixerSetSendLevelVerified);
         },
         "mixer", "set_volume", "mixer.set_volume: verified=true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecutorRoutes routes;
        ExecutorRepair repair;
        SagaRegistryRig rig;
        auto executor = routes.executor();
        executor.targetRegistry = rig.registry;
        c.configure(executor, repair);
        auto result = executor.executeStep(c.step);
        EXPECT_EQ(result.detail, c.detail);
        if (c.route.empty()) {
            EXPECT_TRUE(routes.calls.empty());
        } else {
            ASSERT_EQ(routes.calls.size(), 1u);
            EXPECT_EQ(routes.calls[0].route, c.route);
            EXPECT_EQ(routes.calls[0].command, c.command);
        }
        if (c.route.empty() && c.detail != "adapter") {
            EXPECT_EQ(result.state, StepResultState::stateC);
            EXPECT_FALSE(result.writeBoundaryCrossed);
        }
    }
}

TEST(SagaStepDispatch, TheStepsOwnReferenceReplacesAnyInItsParamsExceptForARepairsSteps) {
    ExecutorRoutes routes;
    auto executor = routes.executor();
    executor.executeStep(executorStep(OperationID::tracksMute, {{"enabled", true}, {"target_ref", "trk_OTHER"}}));
    ASSERT_EQ(routes.calls.size(), 1u);
    EXPECT_EQ(routes.calls[0].params, (json{{"enabled", true}, {"target_ref", "trk_A"}}));

    ExecutorRepair repair;
    repair.admitted = {OperationID::tracksSolo};
    executor.approvedSessionRepair = std::shared_ptr<SagaApprovedRepair>(&repair, [](SagaApprovedRepair*) {});
    executor.executeStep(executorStep(OperationID::tracksSolo, {{"enabled", false}}));
    ASSERT_EQ(routes.calls.size(), 2u);
    EXPECT_EQ(routes.calls[1].command, "solo");
    EXPECT_EQ(routes.calls[1].params, (json{{"enabled", false}}));
}

TEST(SagaStepDispatch, AStandaloneStepKeepsTheGateButNotTheSagasCancellationOrDeadline) {
    OperationTraceContext::Fields saga;
    saga.mutationGateAcquired = true;
    saga.ownsGate = [] { return true; };
    saga.deadline = MonotonicInstant{} + std::chrono::hours(1);
    saga.cancellationRequested = [] { return true; };
    OperationTraceContext::Binding sagaContext(OperationTraceContext::make(std::move(saga)));

    ExecutorRoutes routes;
    auto executor = routes.executor();
    executor.executeStep(executorStep(OperationID::mixerSetVolume, {{"value", 0.5}}));
    // With an adapter present the same step derives everything from the saga.
    executor.sendMode = std::make_shared<ExecutorAdapter>(OperationID::mixerSetSendModeVerified);
    executor.executeStep(executorStep(OperationID::mixerSetVolume, {{"value", 0.5}}));
    ASSERT_EQ(routes.calls.size(), 2u);
    EXPECT_FALSE(routes.calls[0].cancellationRequested);
    EXPECT_TRUE(routes.calls[0].ownsGate);
    EXPECT_FALSE(routes.calls[0].hasDeadline);
    EXPECT_TRUE(routes.calls[1].cancellationRequested);
    EXPECT_TRUE(routes.calls[1].ownsGate);
    EXPECT_TRUE(routes.calls[1].hasDeadline);
}

TEST(SagaStepDispatch, ADerivedStepWithoutASagaContextIsCancelledAndOwnsNoGate) {
    ExecutorRoutes routes;
    auto executor = routes.executor();
    executor.sendMode = std::make_shared<ExecutorAdapter>(OperationID::mixerSetSendModeVerified);
    executor.executeStep(executorStep(OperationID::tracksSolo, {{"enabled", true}}));
    ASSERT_EQ(routes.calls.size(), 1u);
    EXPECT_TRUE(routes.calls[0].cancellationRequested);
    EXPECT_FALSE(routes.calls[0].ownsGate);
}

TEST(SagaStepDispatch, AnAdmittedRenameTakesItsWriteBoundaryAndSelectionRestorationFromItsAnswer) {
    const std::string answer = json{{"success", true},
                                    {"verified", true},
                                    {"state", "A"},
                                    {"write_attempted", false},
                                    {"track_selection_effects", {{"restoration", "restored"}}}}
                                   .dump();
    ExecutorRoutes routes;
    routes.answer = answer;
    auto executor = routes.executor();
    auto plain = executor.executeStep(executorStep(OperationID::tracksRename, {{"name", "Bass"}}));
    EXPECT_EQ(plain, (StepResult{StepResultState::stateA, true, "tracks.rename: verified=true"}));

    ExecutorRepair repair;
    repair.admitted = {OperationID::tracksRename};
    repair.renameAnswer = ToolResult{answer, {}, false};
    executor.approvedSessionRepair = std::shared_ptr<SagaApprovedRepair>(&repair, [](SagaApprovedRepair*) {});
    auto admitted = executor.executeStep(executorStep(OperationID::tracksRename, {{"name", "Bass"}}));
    EXPECT_EQ(admitted, (StepResult{StepResultState::stateA, false,
                                    "tracks.rename: verified=true; track_selection_restoration=restored"}));
    EXPECT_EQ(repair.calls, std::vector<std::string>{"rename"});
    EXPECT_EQ(routes.calls.size(), 1u);
}

TEST(SagaStepCapture, AsksTheSameOwnersInTheSameOrder) {
    struct Case {
        const char* name;
        std::function<SagaStep(SagaRegistryRig&)> step;
        std::function<void(ProductionSagaStepExecutor&, ExecutorRepair&)> configure;
        std::optional<json> value; // none: no before-state
    };
    auto none = [](ProductionSagaStepExecutor&, ExecutorRepair&) {};
    auto on = [](OperationID operation, bool withTarget = true) {
        return [=](SagaRegistryRig& rig) {
            return executorStep(operation, {}, withTarget ? std::optional<std::string>(rig.track(1)) : std::nullopt);
        };
    };
    auto admitting = [](ProductionSagaStepExecutor& executor, ExecutorRepair& repair) {
        repair.admitted = {OperationID::tracksRename};
        executor.approvedSessionRepair = std::shared_ptr<SagaApprovedRepair>(&repair, [](SagaApprovedRepair*) {});
    };
    const std::vector<Case> cases = {
        {"a live volume step", on(OperationID::mixerSetVolume), none, json(0.25)},
        {"a live rename", on(OperationID::tracksRename), none, json("Keys")},
        {"a rename the repair admits", on(OperationID::tracksRename), admitting, json("repair")},
        {"a volume step without target", on(OperationID::mixerSetVolume, false), none, std::nullopt},
        {"an arm-only step", on(OperationID::tracksArmOnly), none, std::nullopt},
        {"an unconfirmed Compressor step", on(OperationID::pluginsSetParamVerified), none, json("compressor")},
        {"an input step its adapter owns", on(OperationID::mixerSetInputBusVerified),
         [](ProductionSagaStepExecutor& e, ExecutorRepair&) {
             e.inputBus = std::make_shared<ExecutorAdapter>(OperationID::mixerSetInputBusVerified);
         },
         json("adapter")},
        {"an input step no adapter owns", on(OperationID::mixerSetInputBusVerified), none, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SagaRegistryRig rig;
        ExecutorRoutes routes;
        ExecutorRepair repair;
        auto executor = routes.executor();
        executor.targetRegistry = rig.registry;
        executor.now = [] { return Date{}; };
        executor.liveReadback.readTrackName = [](std::int64_t index) -> std::optional<std::string> {
            if (index == 1) return std::string("Keys");
            return std::nullopt;
        };
        executor.liveReadback.readTrackVolume = [](std::int64_t) -> std::optional<double> { return 0.25; };
        executor.routes.compressorBeforeState = [](const SagaStep&, Date) -> std::optional<ObservedState> {
            return ObservedState{"compressor", "compressor", std::nullopt};
        };
        c.configure(executor, repair);
        auto state = executor.captureBeforeState(c.step(rig));
        EXPECT_EQ(state.has_value(), c.value.has_value());
        if (state && c.value) {
            EXPECT_EQ(state->value, *c.value);
        }
        EXPECT_TRUE(routes.calls.empty());
    }
}

} // namespace
} // namespace corvane
