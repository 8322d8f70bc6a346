#include "Corvane/Tools/Plugins/CompressorParameterSaga.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Core/Verified/PluginSagaExpectedBefore.hpp"
#include "Corvane/Core/Verified/VerifiedOpGate.hpp"
#include "Corvane/Sagas/SagaComparator.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Tools/SagaAbandonFlag.hpp"

namespace corvane::CompressorParameterSaga {

using nlohmann::json;

namespace {

const char* const compressorSagaThreshold = "threshold";
const char* const compressorSagaLimiter = "limiter_on";
const char* const compressorSagaSliderMethod = "ax_slider_axvalue";
const char* const compressorSagaCheckboxPress = "ax_controls_view_checkbox_press";
const char* const compressorSagaCheckboxValue = "ax_controls_view_checkbox_value";

std::unexpected<SagaWireError> compressorSagaInvalid(std::string_view message) {
    return std::unexpected(SagaWireError::invalid(std::string(message)));
}

std::optional<std::string> compressorSagaText(const SagaParams& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || !it->second.is_string()) return std::nullopt;
    return it->second.get<std::string>();
}

// The Compressor's metadata of one parameter, the first in catalogue order.
std::optional<StockPluginParameterMetadata> compressorSagaMetadata(const StockPluginEntryLookup& catalog,
                                                                   const std::string& parameter) {
    auto entry = catalog ? catalog(pluginID) : std::nullopt;
    if (!entry) return std::nullopt;
    for (const auto& metadata : entry->parameters)
        if (metadata.id == parameter) return metadata;
    return std::nullopt;
}

// An integer (taken as a double) or a finite double; Booleans and texts are no numbers here.
std::optional<double> compressorSagaFiniteNumber(const json& value) {
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    if (value.is_number_float() && std::isfinite(value.get<double>())) return value.get<double>();
    return std::nullopt;
}

bool compressorSagaIsStepOperation(OperationID operation) { return operation == OperationID::pluginsSetParamVerified; }

std::expected<SagaParams, SagaWireError> compressorSagaThresholdStep(const SagaParams& params,
                                                                     const StockPluginParameterMetadata& metadata) {
    const auto unit = *compressorSagaText(params, "unit");
    bool unitAccepted = metadata.unit && *metadata.unit == unit;
    if (!unitAccepted && metadata.acceptedUnits)
        unitAccepted = std::find(metadata.acceptedUnits->begin(), metadata.acceptedUnits->end(), unit) !=
                       metadata.acceptedUnits->end();
    if (!unitAccepted) return compressorSagaInvalid(thresholdMessage);
    auto value = compressorSagaFiniteNumber(params.at("value"));
    auto before = compressorSagaFiniteNumber(params.at("expected_before"));
    if (!value || !before || !metadata.valueRange) return compressorSagaInvalid(thresholdMessage);
    const auto& range = *metadata.valueRange;
    auto inRange = [&](double number) { return range.min <= number && number <= range.max; };
    if (!inRange(*value) || !inRange(*before)) return compressorSagaInvalid(thresholdMessage);
    if (metadata.writeMethod != std::optional<std::string>(compressorSagaSliderMethod) ||
        metadata.readbackMethod != std::optional<std::string>(compressorSagaSliderMethod))
        return compressorSagaInvalid(thresholdMessage);
    return SagaParams{{"param", compressorSagaThreshold},
                      {"unit", "normalized"},
                      {"value", *value},
                      {"expected_before", *before}};
}

std::expected<SagaParams, SagaWireError> compressorSagaLimiterStep(const SagaParams& params,
                                                                   const StockPluginParameterMetadata& metadata) {
    const auto unit = *compressorSagaText(params, "unit");
    if (!metadata.unit || *metadata.unit != unit || unit != "boolean") return compressorSagaInvalid(limiterMessage);
    if (!params.at("value").is_boolean() || !params.at("expected_before").is_boolean())
        return compressorSagaInvalid(limiterMessage);
    if (metadata.writeMethod != std::optional<std::string>(compressorSagaCheckboxPress) ||
        metadata.readbackMethod != std::optional<std::string>(compressorSagaCheckboxValue))
        return compressorSagaInvalid(limiterMessage);
    return params;
}

MonotonicInstant compressorSagaSecondsAfter(MonotonicInstant from, double seconds) {
    return from + std::chrono::duration_cast<MonotonicInstant::duration>(std::chrono::duration<double>(seconds));
}

ToolResult compressorSagaCancelledResult() {
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::cancelled, std::nullopt,
                                                        std::nullopt, json{{"write_attempted", false}}),
                          true);
}

// Ends one nested call's work exactly once: the lease's worker goes first, then the flag tells the
// caller that the work is over. A work the race dropped without running ends when it is destroyed.
class CompressorSagaWorkEnd {
  public:
    CompressorSagaWorkEnd(std::shared_ptr<VerifiedPluginSagaLease> lease, std::shared_ptr<SagaAbandonFlag> flag)
        : lease_(std::move(lease)), flag_(std::move(flag)) {}
    ~CompressorSagaWorkEnd() { finish(); }
    CompressorSagaWorkEnd(const CompressorSagaWorkEnd&) = delete;
    CompressorSagaWorkEnd& operator=(const CompressorSagaWorkEnd&) = delete;

    void finish() {
        std::call_once(once_, [this] {
            if (lease_) lease_->endWorker();
            flag_->set();
        });
    }

  private:
    std::shared_ptr<VerifiedPluginSagaLease> lease_;
    std::shared_ptr<SagaAbandonFlag> flag_;
    std::once_flag once_;
};

// Finishes the work when the body leaves, on every way out.
struct CompressorSagaWorkScope {
    std::shared_ptr<CompressorSagaWorkEnd> end;
    ~CompressorSagaWorkScope() { end->finish(); }
};

} // namespace

bool planHasSetParamStep(const SagaPlan& plan) {
    return std::any_of(plan.steps.begin(), plan.steps.end(),
                       [](const SagaStep& step) { return compressorSagaIsStepOperation(step.operationID); });
}

bool stepsShareInsertTarget(const std::vector<SagaStep>& steps, const std::string& targetRef) {
    for (const auto& step : steps) {
        if (!compressorSagaIsStepOperation(step.operationID)) return false;
        if (!step.targetRef || step.targetRef->rawValue != targetRef) return false;
        if (!compressorSagaIsStepOperation(step.expectedInverse.operationID) ||
            step.expectedInverse.valueParameter != "value")
            return false;
    }
    return true;
}

std::expected<void, SagaWireError> validateWorkflowSelection(const SagaPlan& plan, const StockPluginEntryLookup& catalog) {
    if (!planHasSetParamStep(plan)) return {};
    const auto& steps = plan.steps;
    if (steps.size() != 2) return compressorSagaInvalid(workflowShapeMessage);
    std::set<std::string> parameters;
    for (const auto& step : steps) {
        auto parameter = compressorSagaText(step.params, "param");
        if (!parameter) return compressorSagaInvalid(workflowShapeMessage);
        parameters.insert(*parameter);
    }
    if (parameters != std::set<std::string>{compressorSagaThreshold, compressorSagaLimiter})
        return compressorSagaInvalid(workflowShapeMessage);
    const auto& first = steps.front().targetRef;
    if (!first || !first->rawValue.starts_with(insertReferencePrefix))
        return compressorSagaInvalid(workflowShapeMessage);
    if (!stepsShareInsertTarget(steps, first->rawValue)) return compressorSagaInvalid(workflowShapeMessage);
    for (const auto& step : steps)
        if (auto checked = validateSteps(step.params, catalog); !checked) return std::unexpected(checked.error());
    return {};
}

std::expected<void, SagaWireError> validateWorkflowSelection(const SagaPlan& plan) {
    return validateWorkflowSelection(plan, stockPluginCatalogEntry);
}

std::expected<SagaParams, SagaWireError> validateSteps(const SagaParams& params, const StockPluginEntryLookup& catalog) {
    static const std::set<std::string> keys{"param", "unit", "value", "expected_before"};
    std::set<std::string> given;
    for (const auto& [key, value] : params) given.insert(key);
    if (given != keys) return compressorSagaInvalid(keySetMessage);
    auto parameter = compressorSagaText(params, "param");
    if (!parameter || !compressorSagaText(params, "unit")) return compressorSagaInvalid(keySetMessage);
    auto metadata = compressorSagaMetadata(catalog, *parameter);
    if (!metadata) return compressorSagaInvalid(keySetMessage);
    if (*parameter == compressorSagaThreshold) return compressorSagaThresholdStep(params, *metadata);
    if (*parameter != compressorSagaLimiter) return compressorSagaInvalid(otherParameterMessage);
    return compressorSagaLimiterStep(params, *metadata);
}

std::expected<SagaParams, SagaWireError> validateSteps(const SagaParams& params) {
    return validateSteps(params, stockPluginCatalogEntry);
}

std::optional<double> thresholdParameterMetadata(const SagaStep& step, const StockPluginEntryLookup& catalog) {
    if (compressorSagaText(step.params, "param") != std::optional<std::string>(compressorSagaThreshold))
        return std::nullopt;
    auto metadata = compressorSagaMetadata(catalog, compressorSagaThreshold);
    if (!metadata || !metadata->tolerance) return std::nullopt;
    double tolerance = *metadata->tolerance;
    if (!std::isfinite(tolerance) || tolerance < 0) return std::nullopt;
    return tolerance;
}

std::optional<double> thresholdParameterMetadata(const SagaStep& step) {
    return thresholdParameterMetadata(step, stockPluginCatalogEntry);
}

std::optional<BoundInsert> resolveTargetBinding(const SagaStep& step, const TargetRegistry& registry) {
    if (!step.targetRef) return std::nullopt;
    auto binding = registry.resolveBinding(step.targetRef->rawValue);
    if (!binding || binding->kind != TargetKind::pluginInsert || !binding->pluginInsertIndex) return std::nullopt;
    if (binding->boundPluginName() != std::optional<std::string>(std::string(pluginID))) return std::nullopt;
    auto project = registry.currentProjectDescriptor();
    if (!project || !project->projectFilePath) return std::nullopt;
    return BoundInsert{std::move(*binding), std::move(*project)};
}

bool nestedCallOwnsGate(const std::shared_ptr<OperationTraceContext>& sagaTrace, std::string_view command) {
    if (sagaTrace) return sagaTrace->ownsGate();
    return command == "get_param_verified" || command == "get_channel_eq_state_verified";
}

bool nestedCallCancellationRequested(const std::shared_ptr<OperationTraceContext>& sagaTrace,
                                     const std::shared_ptr<OperationTraceContext>& raceTrace,
                                     const std::function<bool()>& isTaskCancelled) {
    bool taskCancelled = isTaskCancelled ? isTaskCancelled() : SessionPopulationObservation::isCurrentTaskCancelled();
    return taskCancelled || (sagaTrace && sagaTrace->cancellationRequested()) ||
           (raceTrace && raceTrace->cancellationRequested());
}

ToolResult invokeVerifiedPluginTool(const std::string& command, const std::function<ToolResult()>& operation,
                                    const NestedCallServices& services) {
    auto trace = OperationTraceContext::current();
    auto lease = VerifiedPluginSagaLease::current();
    auto expected = PluginSagaExpectedBefore::current();
    auto hook = OperationTraceWriteBoundaryArm::writeBoundaryObserver();

    if (lease && !lease->admitWorker()) return compressorSagaCancelledResult();
    auto flag = std::make_shared<SagaAbandonFlag>();
    auto end = std::make_shared<CompressorSagaWorkEnd>(lease, flag);
    if (!services.runWithDeadline || !services.now) {
        // Without the server's race nothing may run unbounded.
        end->finish();
        return compressorSagaCancelledResult();
    }

    const auto now = services.now();
    const auto cap = compressorSagaSecondsAfter(now, nestedCallSeconds);
    auto deadline = trace && trace->deadline() ? *trace->deadline() : cap;
    deadline = std::min(deadline, cap);

    auto work = [command, operation, trace, lease, expected, hook, end, deadline, clock = services.now,
                 taskCancelled = services.isTaskCancelled]() -> ToolResult {
        CompressorSagaWorkScope scope{end};
        auto raceTrace = OperationTraceContext::current();
        OperationTraceContext::Fields fields;
        if (trace) {
            fields.parentTraceID = trace->currentTraceID();
            fields.mutationGateAcquired = trace->mutationGateAcquired();
        }
        fields.ownsGate = [trace, command] { return nestedCallOwnsGate(trace, command); };
        fields.deadline = deadline;
        fields.cancellationRequested = [trace, raceTrace, taskCancelled] {
            return nestedCallCancellationRequested(trace, raceTrace, taskCancelled);
        };
        auto child = OperationTraceContext::make(std::move(fields));
        if (!nestedCallOwnsGate(trace, command) || child->cancellationRequested() || !(deadline > clock()))
            return compressorSagaCancelledResult();
        VerifiedPluginSagaLease::Binding leaseScope(lease);
        PluginSagaExpectedBefore::Binding expectedScope(expected);
        OperationTraceWriteBoundaryArm::ObserverBinding hookScope(hook);
        OperationTraceContext::Binding traceScope(child);
        return operation();
    };

    NestedCall call{"logic_plugins", command, nestedCallSeconds, deadline, true};
    end.reset();
    auto result = services.runWithDeadline(call, std::move(work));
    // A work still running after the race answered was abandoned at its deadline: the saga may not go on,
    // and the gate is given back when that work ends.
    if (!flag->isSet() && lease) lease->close();
    return result;
}

std::optional<ObservedState> readBeforeState(const SagaStep& step, ChannelRouter& router,
                                             const PluginsDispatcher::Runtime& tool, WallClockInstant sampledAt,
                                             const NestedCallServices& services) {
    if (!tool.registry) return std::nullopt;
    auto& registry = *tool.registry;
    auto bound = resolveTargetBinding(step, registry);
    if (!bound) return std::nullopt;
    auto parameter = compressorSagaText(step.params, "param");
    auto unit = compressorSagaText(step.params, "unit");
    if (!parameter || !unit) return std::nullopt;
    const std::string reference = bound->binding.reference.rawValue;

    const json request{{"target_ref", reference}, {"param", *parameter}, {"unit", *unit}};
    // The operation may outlive this call when its deadline passes, so it holds its own copies of the
    // request and the tool's services (the router is the server's, which outlives every call).
    auto operation = [&router, tool, request] {
        return PluginsDispatcher::runVerifiedCommand("get_param_verified", request, router, tool);
    };
    auto result = invokeVerifiedPluginTool("get_param_verified", operation, services);

    auto document = parseJSONObject(result.text);
    if (!document) return std::nullopt;
    const auto& answer = *document;
    auto textIs = [&](const char* key, const std::string& expected) {
        auto it = answer.find(key);
        return it != answer.end() && it->is_string() && it->get<std::string>() == expected;
    };
    if (!textIs("state", "A") || !textIs("raw_unit", *unit) || !textIs("param", *parameter)) return std::nullopt;
    auto identity = answer.find("target_identity");
    if (identity == answer.end() || !identity->is_object()) return std::nullopt;
    auto integerIs = [&](const char* key, std::int64_t expected) {
        auto it = identity->find(key);
        return it != identity->end() && it->is_number_integer() && it->get<std::int64_t>() == expected;
    };
    auto plugin = identity->find("plugin_id");
    if (!integerIs("track_index", bound->binding.descriptor.trackIndex) ||
        !integerIs("insert", *bound->binding.pluginInsertIndex) || plugin == identity->end() ||
        !plugin->is_string() || plugin->get<std::string>() != pluginID)
        return std::nullopt;
    for (const char* flag : {"editor_cleanup_unobserved", "plugin_view_left_changed"})
        if (auto it = answer.find(flag); it != answer.end() && it->is_boolean() && it->get<bool>()) return std::nullopt;

    // The project must be the one the step was bound in on both sides of the read.
    if (!registry.resolveBinding(reference)) return std::nullopt;
    if (registry.currentProjectDescriptor() != std::optional<TargetDescriptor>(bound->project)) return std::nullopt;

    auto raw = answer.find("observed_raw");
    if (raw == answer.end()) return std::nullopt;
    json value;
    if (*parameter == compressorSagaLimiter) {
        if (!raw->is_boolean()) return std::nullopt;
        value = raw->get<bool>();
    } else {
        if (!raw->is_number()) return std::nullopt;
        double number = raw->get<double>();
        if (!std::isfinite(number) || number < 0 || number > 100) return std::nullopt;
        value = number;
    }

    SagaReadEvidence read;
    read.readSource = SagaReadSource::axPluginParameter;
    read.provenance = SagaProvenance::liveIndependent;
    read.trackIndex = bound->binding.descriptor.trackIndex;
    read.field = *parameter;
    read.observed = value;
    read.sampledAt = formatRecordDate(sampledAt);
    return ObservedState{value, read.locator(), read};
}

bool expectedBeforeMatches(const std::optional<ObservedState>& observed, const SagaStep& step) {
    if (!observed) return false;
    auto expected = step.params.find("expected_before");
    if (expected == step.params.end()) return false;
    return SagaComparator::compareValues(observed->value, expected->second).equal;
}

} // namespace corvane::CompressorParameterSaga
