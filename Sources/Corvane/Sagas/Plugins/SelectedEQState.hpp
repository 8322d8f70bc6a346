#pragma once

// The selected Channel EQ workflow at run time: which insert a step addresses, what its Peak 1
// frequency or gain holds (the raw value with Logic Pro's own display of it, from one clean verified
// read), and how a read-back compares with a step's target: against the display for a forward step in
// Hz or dB, against the raw value for a compensation step in the raw unit.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Catalogs/ChannelEQBandCatalog.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Sagas/Engine/ObservedState.hpp"
#include "Corvane/Sagas/Engine/SagaComparator.hpp"
#include "Corvane/Sagas/Plugins/SagaInsertBinding.hpp"

namespace corvane {

class TargetRegistry;

/// The step's reference bound to a Channel EQ insert of the saved current project.
std::optional<SagaBoundInsert> resolveSelectedEQBinding(const SagaStep& step, const TargetRegistry& registry);

/// Runs the verified band-state read ("get_channel_eq_state_verified") with the given params under the
/// saga's plug-in lease; the plug-ins tool supplies it.
using SelectedEQStateRead = std::function<ToolResult(const nlohmann::json& params)>;

/// The raw value and the display text of the step's band parameter in a read's answer, accepted only
/// from a complete State A read of exactly the bound insert that wrote nothing and left nothing
/// behind, with the raw value in the catalogue range and the display in the parameter's display unit.
std::optional<std::pair<double, std::string>> selectedEQAnswerReading(const nlohmann::json& answer,
                                                                      const SagaBoundInsert& bound,
                                                                      const ChannelEQBandCatalog::Parameter& parameter,
                                                                      const std::string& parameterName);

/// The step's band parameter read live: bound, read once, the binding and the project unchanged
/// across the read; the raw value with its display and locator, or nothing.
std::optional<ObservedState> readSelectedEQState(const SagaStep& step, const TargetRegistry& registry,
                                                 const SelectedEQStateRead& read, Date now);

/// Exact comparison under the step's unit: the raw read-back for "raw_ax_value", else the number the
/// host display shows in exactly the step's unit; the evidence carries the unit.
SagaComparisonEvidence parameterStepComparison(const std::optional<ObservedState>& readback,
                                               const nlohmann::json& desired, const SagaStep& step);

} // namespace corvane
