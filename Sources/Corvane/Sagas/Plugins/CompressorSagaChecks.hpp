#pragma once

// The pure checks of the one plug-in parameter workflow a saga accepts: a confirmed two-step plan that
// changes the stock Compressor's threshold and limiter_on on one occupied insert. The plan's shape,
// each step's parameters, the threshold tolerance and the before-state comparison; the request decoder
// and the value comparison call them, the plug-ins tool runs the workflow.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Sagas/Engine/ObservedState.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"

namespace corvane::CompressorParameterSaga {

inline constexpr std::string_view pluginID = "logic.stock.effect.compressor";
inline constexpr std::string_view insertReferencePrefix = "ins_";

inline constexpr std::string_view workflowShapeMessage =
    "the selected workflow requires exactly threshold and limiter_on on one occupied insert";
inline constexpr std::string_view keySetMessage = "Compressor steps require only param, unit, value and expected_before";
inline constexpr std::string_view thresholdMessage = "threshold requires finite raw 0..100 percent values and before-state";
inline constexpr std::string_view otherParameterMessage = "only Compressor threshold and limiter_on are selected";
inline constexpr std::string_view limiterMessage = "limiter_on requires literal Boolean value and before-state";

/// True when any step is a verified plug-in parameter write.
bool planHasSetParamStep(const SagaPlan& plan);

/// Nothing for a plan without a parameter step or for the Compressor workflow in its one shape; the
/// workflow text for any other shape, or the first step's own validation failure.
std::expected<void, SagaWireError> validateWorkflowSelection(const SagaPlan& plan,
                                                             const StockPluginEntryLookup& catalog);
std::expected<void, SagaWireError> validateWorkflowSelection(const SagaPlan& plan);

/// Every step is a verified parameter write on exactly `targetRef`, declaring that same write with
/// "value" as its inverse; true for no steps.
bool stepsShareInsertTarget(const std::vector<SagaStep>& steps, const std::string& targetRef);

/// One step's parameters checked against the catalogue's Compressor entry: a threshold step comes back
/// normalised (unit "normalized", values as doubles), a limiter_on step unchanged.
std::expected<SagaParams, SagaWireError> validateSteps(const SagaParams& params, const StockPluginEntryLookup& catalog);
std::expected<SagaParams, SagaWireError> validateSteps(const SagaParams& params);

/// The catalogue's threshold tolerance for a threshold step, when finite and not negative.
std::optional<double> thresholdParameterMetadata(const SagaStep& step, const StockPluginEntryLookup& catalog);
std::optional<double> thresholdParameterMetadata(const SagaStep& step);

/// True when both the observed before-state and the step's "expected_before" exist and compare equal.
bool expectedBeforeMatches(const std::optional<ObservedState>& observed, const SagaStep& step);

} // namespace corvane::CompressorParameterSaga
