/*
 * Turns a saga step's stored parameters and strip reference into the values a send read or write
 * needs, and turns the answer back into an observed state or a step result. The functions keep no
 * state beyond one constant timing list; what they work from comes from their arguments and, for a
 * child context, the caller's current trace context. A strip reference is resolved in the registry
 * first and then looked up in the cache, so one that no longer resolves yields nothing.
 */
#include "Corvane/Sagas/Sends/SendSagaStepSupport.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Registry/OperationSpec.hpp"
#include "Corvane/Sagas/Engine/SagaExecution.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRefResolver.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::SendSagaStepSupport {

const std::vector<int>& routingTimings() {
    static const std::vector<int> timings{1500, 1000, 2000, 80};
    return timings;
}

StepResult refusal(std::string_view detail) { return {StepResultState::stateC, false, std::string(detail)}; }

std::shared_ptr<OperationTraceContext> childContext(std::string_view command) {
    auto parent = OperationTraceContext::current();
    const auto* spec = OperationRegistry::findSpec("logic_mixer", std::string(command));
    // The operation table always holds both send commands; without one the build itself is broken.
    if (!spec) std::abort();
    // The parent's clock is used when there is one, so the new deadline and the parent's are
    // measured on the same clock.
    const auto now = parent ? parent->now() : std::chrono::steady_clock::now();
    const MonotonicInstant candidate = now + std::chrono::seconds(deadlineSeconds(spec->deadline));
    OperationTraceContext::Fields fields;
    if (parent) {
        fields.parentTraceID = parent->currentTraceID();
        fields.mutationGateAcquired = parent->mutationGateAcquired();
        // The child can shorten the parent's deadline but not extend it: with 10 s left on the
        // parent and a 30 s class it gets 10 s, with 60 s left it gets 30 s.
        fields.deadline = parent->deadline() ? std::min(*parent->deadline(), candidate) : candidate;
        fields.clock = [parent] { return parent->now(); };
    } else {
        fields.deadline = candidate;
    }
    // The lambdas hold the parent's shared pointer, which keeps it alive, and ask for gate
    // ownership and cancellation at each call; the acquired flag above is copied once.
    fields.ownsGate = [parent] { return parent && parent->ownsGate(); };
    fields.cancellationRequested = [parent] {
        return SessionPopulationObservation::isCurrentTaskCancelled() || (parent && parent->cancellationRequested());
    };
    return OperationTraceContext::make(std::move(fields), parent ? parent->writeLatch() : nullptr);
}

bool projectReferenceHolds(const SagaStep& forward, TargetRegistry& registry, std::string_view label) {
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [key, value] : forward.params) params[key] = value;
    // The check returns a value when it objects, so an empty result means the reference holds.
    return !TargetRefResolver::checkProjectRef(params, &registry, std::string(label)).has_value();
}

std::optional<Pair> retainedPair(const SagaStep& forward, StateCache& cache, TargetRegistry& registry) {
    if (!forward.targetRef) return std::nullopt;
    const std::string reference = forward.targetRef->rawValue;
    auto binding = registry.resolveBinding(reference);
    if (!binding || binding->kind != TargetKind::mixerStrip || !binding->physicalMixerStrip) return std::nullopt;
    const auto strip = *binding->physicalMixerStrip;
    const auto snapshot = registry.snapshot();
    return cache.isolated(
        [&](StateCache::Isolated& state) { return state.retainedSelectionPair(reference, strip, snapshot); });
}

bool samePair(const Pair& a, const Pair& b) { return a.strip.equals(b.strip) && a.track.equals(b.track); }

std::optional<std::int64_t> ordinalOf(const SagaStep& step) {
    auto found = step.params.find("ordinal");
    if (found == step.params.end() || !found->second.is_number_integer()) return std::nullopt;
    // An unsigned JSON number also counts as an integer, so it is range-checked here:
    // 9223372036854775808 gives nullopt instead of wrapping to a negative number. A float such as
    // 2.0 was already turned away, and negative integers pass through for the caller to judge.
    if (found->second.is_number_unsigned()) {
        auto n = found->second.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    return found->second.get<std::int64_t>();
}

SagaStep withTextParam(SagaStep step, const std::string& key, const std::string& value) {
    step.params[key] = value;
    return step;
}

nlohmann::json forwardParams(const SagaStep& forward) {
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [key, value] : forward.params) params[key] = value;
    // Set last, so the step's own reference replaces a "target_ref" already among the params.
    if (forward.targetRef) params["target_ref"] = forward.targetRef->rawValue;
    return params;
}

ObservedState observedText(const std::string& value, SagaReadSource source, const std::string& field,
                           const AXTrackBinding::Binding& track) {
    SagaReadEvidence read;
    read.readSource = source;
    read.provenance = SagaProvenance::liveIndependent;
    if (auto index = track.stableHeaderIndex()) read.trackIndex = *index;
    read.field = field;
    read.observed = value;
    read.sampledAt = formatISO8601Fractional(std::chrono::system_clock::now());
    return ObservedState{value, read.locator(), read};
}

StepResult resultOfWrite(const SagaStep& step, const ToolResult& result) {
    auto answer = SagaExecution::stepResultFromDispatchResponse(result, step.operationID);
    if (!isValidUTF8(result.text)) return answer;
    auto object = parseJSONWithDepthLimit(result.text, 64);
    if (!object || !object->is_object()) return answer;
    auto attempted = object->find("write_attempted");
    // Only a real Boolean counts: false clears the flag whatever the mapping above set, while the
    // string "false" leaves the mapping's value standing, as does text that is not a JSON object.
    if (attempted == object->end() || !attempted->is_boolean()) return answer;
    answer.writeBoundaryCrossed = attempted->get<bool>();
    return answer;
}

} // namespace corvane::SendSagaStepSupport
