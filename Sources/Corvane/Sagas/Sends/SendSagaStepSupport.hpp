#pragma once

// What the send level and send mode saga adapters share: the child trace context their reads and
// writes run under, the retained pair a fresh read starts from, the project check, the before-state
// record, refusals, and the step result of a dispatched write whose "write_attempted" decides the
// write boundary.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Association/HeldSelectionAssociationValues.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/Engine/ObservedState.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/StepResult.hpp"

namespace corvane {

class StateCache;
class TargetRegistry;

namespace SendSagaStepSupport {

using Pair = HeldSelectionAssociation::Pair;
/// A logic_mixer command as the tool layer runs it (MixerDispatcher::handle with the handler's
/// router, cache and registry, no live track-name readers and the process-wide verified gate).
using MixerCommand = std::function<ToolResult(const std::string& command, const nlohmann::json& params)>;

/// What a send saga step reads and writes through.
struct Services {
    std::shared_ptr<StateCache> cache;
    std::shared_ptr<TargetRegistry> registry;
    MixerCommand mixer;
};

/// The pop-up open, settle, close and poll timings the channel's own dispatcher passes (milliseconds).
const std::vector<int>& routingTimings();

StepResult refusal(std::string_view detail);

/// A child of the caller's trace context: the caller's gate and cancellation (plus the task's own),
/// and the earlier of the caller's deadline and now plus the deadline class of the logic_mixer
/// command `command`.
std::shared_ptr<OperationTraceContext> childContext(std::string_view command);

/// `forward`'s params do not name a project other than the open one.
bool projectReferenceHolds(const SagaStep& forward, TargetRegistry& registry, std::string_view label);

/// The retained pair of `forward`'s physical Mixer strip reference, for the registry's current
/// epoch and topology generation.
std::optional<Pair> retainedPair(const SagaStep& forward, StateCache& cache, TargetRegistry& registry);

/// The same strip binding (window, Mixer area, strip, document) and the same track binding.
bool samePair(const Pair& a, const Pair& b);

/// "ordinal" as a JSON integer.
std::optional<std::int64_t> ordinalOf(const SagaStep& step);

/// `step` with `key` set to the JSON string `value`.
SagaStep withTextParam(SagaStep step, const std::string& key, const std::string& value);

/// `forward`'s params with "target_ref" set to its reference's text.
nlohmann::json forwardParams(const SagaStep& forward);

/// The live independent read of `field` on `track`, sampled now.
ObservedState observedText(const std::string& value, SagaReadSource source, const std::string& field,
                           const AXTrackBinding::Binding& track);

/// The dispatched answer's step result; a Boolean "write_attempted" in its JSON text replaces the
/// write-boundary flag, nothing else changes.
StepResult resultOfWrite(const SagaStep& step, const ToolResult& result);

} // namespace SendSagaStepSupport

} // namespace corvane
