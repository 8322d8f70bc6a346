// How a dispatched answer becomes a step result, when the surface executor refreshes, and the one
// trace event of a saga's first write.

#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Sagas/Engine/SagaExecution.hpp"
#include "Corvane/Sagas/Engine/SagaFirstWriteBoundary.hpp"
#include "Corvane/Sagas/Engine/SagaStepExecutor.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using nlohmann::json;

// The conversion errs towards a write having happened: an answer that cannot be read or
// contradicts itself becomes State C with the boundary crossed. The cases all pass the same flag
// to the converter, so only the text and the operation decide.
TEST(SagaStepResults, EveryDispatchedAnswerBecomesOneHonestResult) {
    struct Case {
        const char* name;
        std::string text;
        OperationID operation;
        StepResultState state;
        // True when the step may have written, not only when it surely did.
        bool crossed;
        std::string detail;
    };
    const auto mute = OperationID::tracksMute;
    const auto volume = OperationID::mixerSetVolume;
    // Shared by the malformed cases, and valid only for those that use `mute`, as the operation's
    // name is part of the text.
    const std::string malformed = "tracks.mute: error=malformed_hc_response";
    auto text = [](json object) { return object.dump(); };
    // State A needs `success` and `verified` both true; State B needs `verified` false and a
    // reason that is not empty. In State C a boolean `write_attempted` outweighs the error code:
    // `invalid_params` alone is not crossed but becomes so with true, and `readback_unavailable`
    // alone is crossed but not with false. An error outside the known codes is reported as
    // `unknown` and counts as crossed. A text `verified` is ignored in State C, while a text
    // `write_attempted` makes the whole answer malformed.
    const std::vector<Case> cases = {
        {"State A", text({{"success", true}, {"verified", true}, {"state", "A"}}), mute, StepResultState::stateA, true,
         "tracks.mute: verified=true"},
        {"State B with its reason", text({{"success", true}, {"verified", false}, {"state", "B"}, {"reason", "x"}}), mute,
         StepResultState::stateB, true, "tracks.mute: verified=false"},
        {"State B with an empty reason", text({{"success", true}, {"verified", false}, {"state", "B"}, {"reason", ""}}),
         mute, StepResultState::stateC, true, malformed},
        {"State B claiming verified", text({{"success", true}, {"verified", true}, {"state", "B"}, {"reason", "x"}}),
         mute, StepResultState::stateC, true, malformed},
        {"State A without success", text({{"success", false}, {"verified", true}, {"state", "A"}}), mute,
         StepResultState::stateC, true, malformed},
        {"a lower-case state", text({{"success", true}, {"verified", true}, {"state", "a"}}), mute,
         StepResultState::stateC, true, malformed},
        {"a refusal before any write",
         text({{"success", false}, {"state", "C"}, {"error", "stale_target_reference"}}), volume,
         StepResultState::stateC, false, "mixer.set_volume: error=stale_target_reference"},
        {"invalid params", text({{"success", false}, {"state", "C"}, {"error", "invalid_params"}}), mute,
         StepResultState::stateC, false, "tracks.mute: error=invalid_params"},
        {"invalid params after an attempted write",
         text({{"success", false}, {"state", "C"}, {"error", "invalid_params"}, {"write_attempted", true}}), mute,
         StepResultState::stateC, true, "tracks.mute: error=invalid_params"},
        {"a failure that did not write",
         text({{"success", false}, {"state", "C"}, {"error", "readback_unavailable"}, {"write_attempted", false}}), mute,
         StepResultState::stateC, false, "tracks.mute: error=readback_unavailable"},
        {"a failure that may have written", text({{"success", false}, {"state", "C"}, {"error", "readback_unavailable"}}),
         mute, StepResultState::stateC, true, "tracks.mute: error=readback_unavailable"},
        {"an error that is no failure code", text({{"success", false}, {"state", "C"}, {"error", "gremlins"}}), mute,
         StepResultState::stateC, true, "tracks.mute: error=unknown"},
        {"a State C claiming verified", text({{"success", false}, {"verified", true}, {"state", "C"}, {"error", "x"}}),
         mute, StepResultState::stateC, true, malformed},
        {"a State C with a text verified",
         text({{"success", false}, {"verified", "no"}, {"state", "C"}, {"error", "invalid_params"}}), mute,
         StepResultState::stateC, false, "tracks.mute: error=invalid_params"},
        {"a State C with a text write_attempted",
         text({{"success", false}, {"state", "C"}, {"error", "invalid_params"}, {"write_attempted", "no"}}), mute,
         StepResultState::stateC, true, malformed},
        {"a State C without error", text({{"success", false}, {"state", "C"}}), mute, StepResultState::stateC, true,
         malformed},
        {"no text", "", mute, StepResultState::stateC, true, malformed},
        {"no JSON", "State A", mute, StepResultState::stateC, true, malformed},
        {"an array", "[{\"state\":\"A\"}]", mute, StepResultState::stateC, true, malformed},
        {"bytes that are not UTF-8", std::string("{\"state\":\"A\",\"x\":\"\xff\"}"), mute, StepResultState::stateC, true,
         malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = SagaExecution::stepResultFromDispatchResponse(ToolResult{c.text, {}, false}, c.operation);
        EXPECT_EQ(result.state, c.state);
        EXPECT_EQ(result.writeBoundaryCrossed, c.crossed);
        EXPECT_EQ(result.detail, c.detail);
    }
}

// Stands beneath the surface executor: it gives a fixed answer whatever the step and counts the
// calls, so a test can see that each was passed on once.
class SagaRecordingExecutor : public SagaStepExecutor {
  public:
    explicit SagaRecordingExecutor(StepResult result) : result_(std::move(result)) {}
    std::optional<ObservedState> captureBeforeState(const SagaStep&) override {
        captures += 1;
        return ObservedState{0.5, "e", std::nullopt};
    }
    StepResult executeStep(const SagaStep&) override {
        executions += 1;
        return result_;
    }
    int captures = 0;
    int executions = 0;

  private:
    StepResult result_;
};

// The refresh follows the crossed flag, not the state: the malformed answer and the refusal are
// both State C, yet the first refreshes once and the second not at all.
TEST(SagaSurfaceExecutor, RefreshesOnlyAfterAStepThatMayHaveWritten) {
    struct Case {
        const char* name;
        StepResult result;
        int refreshes;
    };
    const std::vector<Case> cases = {
        {"a verified write", {StepResultState::stateA, true, "a"}, 1},
        {"a malformed answer", SagaExecution::stepResultFromDispatchResponse(ToolResult{"", {}, true}, OperationID::tracksMute), 1},
        {"a refusal before the write", {StepResultState::stateC, false, "c"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The wrapper works on `base` itself, whose counters are read below, so `base` is declared
        // first and outlives it.
        SagaRecordingExecutor base(c.result);
        int refreshes = 0;
        SagaSurfaceStepExecutor surface(base, [&] { refreshes += 1; });
        // An empty step is enough because the recording executor never looks at it. The result
        // must come back unchanged.
        EXPECT_EQ(surface.executeStep(SagaStep{}), c.result);
        EXPECT_EQ(refreshes, c.refreshes);
        auto before = surface.captureBeforeState(SagaStep{});
        ASSERT_TRUE(before.has_value());
        EXPECT_EQ(before->value, 0.5);
        // The same count as before the capture: a read passes through without causing a refresh.
        EXPECT_EQ(refreshes, c.refreshes);
        EXPECT_EQ(base.executions, 1);
        EXPECT_EQ(base.captures, 1);
    }
}

TEST(SagaFirstWriteBoundaryTrace, RecordsOneEventForTheFirstWriteWithATrace) {
    auto store = std::make_shared<OperationTraceStore>();
    // `markCrossed` gets an id but no store, so this binding has to be in place for the event to
    // arrive in `store`.
    OperationTraceStore::Binding binding(store);
    auto id = store->begin("system.saga_execute");
    // Reads the trace afresh on every call; a missing trace fails the test and counts as 0.
    auto crossings = [&] {
        auto trace = store->trace(id);
        EXPECT_TRUE(trace.has_value());
        int count = 0;
        if (trace)
            for (const auto& event : trace->events) count += event.phase == TracePhase::writeBoundaryCrossed;
        return count;
    };
    // A baseline, so whatever `begin` itself recorded does not matter.
    const int before = crossings();

    SagaFirstWriteBoundary boundary;
    // Without a trace id the call neither records nor latches. If it latched, the next call would
    // find the boundary already crossed and the event would be lost.
    boundary.markCrossed(std::nullopt);
    EXPECT_FALSE(boundary.crossed());
    EXPECT_EQ(crossings(), before);
    boundary.markCrossed(id);
    // The repeat adds nothing, so the count ends one above the baseline, not two.
    boundary.markCrossed(id);
    EXPECT_TRUE(boundary.crossed());
    EXPECT_EQ(crossings(), before + 1);
}

} // namespace
} // namespace corvane
