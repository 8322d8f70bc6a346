#pragma once

// The two confirmed plug-in workflows run as saga steps: the step's insert must hold the workflow's
// stock plug-in in the current saved project and the step must declare the value it expects to find;
// its parameters become those of a duplicate-applyback verified write, which runs with that expected
// before-state bound to the task. A refusal comes before anything is sent.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/StepResult.hpp"

namespace corvane {

class TargetRegistry;

namespace SagaPluginSteps {

inline constexpr std::string_view compressorRefusal = "Compressor binding/before-state unavailable";
inline constexpr std::string_view selectedEQRefusal = "Selected EQ binding/before-state unavailable";

/// Runs one verified logic_plugins write ("set_param_verified", "set_eq_band_verified") with the given
/// params under the saga's plug-in lease; the plug-ins tool supplies it.
using VerifiedCommandRunner = std::function<ToolResult(const std::string& command, const nlohmann::json& params)>;

/// The write's tool result for the dispatch to finish, or the workflow's refusal (State C, nothing
/// written). `prepared` is the step's params as the dispatch prepared them ("target_ref" set).
std::expected<ToolResult, StepResult> executeCompressorParameterStep(const SagaStep& step, const nlohmann::json& prepared,
                                                                     const TargetRegistry& registry,
                                                                     const VerifiedCommandRunner& run);
std::expected<ToolResult, StepResult> executeSelectedEQBandStep(const SagaStep& step, const nlohmann::json& prepared,
                                                                const TargetRegistry& registry,
                                                                const VerifiedCommandRunner& run);

} // namespace SagaPluginSteps
} // namespace corvane
