/*
 * Carries out one confirmed Compressor or Channel EQ step as a verified write through a runner
 * given by the caller. Each public function passes a fixed description of its workflow to
 * sagaPluginRun, which resolves the insert, checks the step, reshapes the prepared params and
 * calls the runner last. The expected before-state does not travel in those params; it is bound
 * around the runner's call instead.
 */
#include "Corvane/Sagas/Plugins/SagaPluginSteps.hpp"

#include <memory>

#include "Corvane/Core/Catalogs/ChannelEQBandCatalog.hpp"
#include "Corvane/Core/Verified/PluginSagaExpectedBefore.hpp"
#include "Corvane/Sagas/Plugins/CompressorSagaChecks.hpp"
#include "Corvane/Sagas/Plugins/SelectedEQPlan.hpp"
#include "Corvane/Sagas/Plugins/SelectedEQState.hpp"

namespace corvane::SagaPluginSteps {

namespace {

// What differs between the two workflows.
struct SagaPluginWorkflow {
    std::string_view pluginID;
    // Key under which the step names its parameter: "param" for the Compressor, "parameter" for
    // the EQ.
    const char* parameterKey;
    std::string_view refusal;
    std::string command;
    bool compressor = false;
};

// Every failed check gives this same result, so the caller learns the workflow but not which check
// failed.
std::unexpected<StepResult> sagaPluginRefusal(const SagaPluginWorkflow& workflow) {
    return std::unexpected(StepResult{StepResultState::stateC, false, std::string(workflow.refusal)});
}

std::expected<ToolResult, StepResult> sagaPluginRun(const SagaPluginWorkflow& workflow, const SagaStep& step,
                                                    const nlohmann::json& prepared, const TargetRegistry& registry,
                                                    const VerifiedCommandRunner& run) {
    auto bound = workflow.compressor ? resolveSagaInsertBinding(step, registry, workflow.pluginID)
                                     : resolveSelectedEQBinding(step, registry);
    // An empty runner is refused here, since calling an empty std::function would throw.
    if (!bound || !run) return sagaPluginRefusal(workflow);

    auto parameter = step.params.find(workflow.parameterKey);
    if (parameter == step.params.end() || !parameter->second.is_string()) return sagaPluginRefusal(workflow);
    std::string param = parameter->second.get<std::string>();
    // The EQ's short name is replaced by the band catalogue's id for the before-state; the
    // Compressor's name is used as it stands.
    if (!workflow.compressor) {
        auto band = ChannelEQBandCatalog::parameter("Peak 1", param);
        if (!band) return sagaPluginRefusal(workflow);
        param = band->id;
    }
    auto expected = step.params.find("expected_before");
    if (expected == step.params.end()) return sagaPluginRefusal(workflow);
    if (!bound->project.projectFilePath || !bound->binding.pluginInsertIndex) return sagaPluginRefusal(workflow);
    // Only the verdict is used, as the params sent come from `prepared`. The EQ check accepts the
    // raw unit here, while validateSelectedEQPlan does not.
    const bool accepted = workflow.compressor ? CompressorParameterSaga::validateSteps(step.params).has_value()
                                              : normalizeSelectedEQStepParams(step.params, true).has_value();
    if (!accepted) return sagaPluginRefusal(workflow);

    // Works on a copy, and anything but an object starts as an empty one, so the erasing and
    // setting below is valid.
    nlohmann::json params = prepared.is_object() ? prepared : nlohmann::json::object();
    params.erase("expected_before");
    if (workflow.compressor) {
        // The write gets a number for a Boolean: true becomes 1.0 and false 0.0. Numbers pass
        // unchanged.
        if (auto value = params.find("value"); value != params.end() && value->is_boolean())
            *value = value->get<bool>() ? 1.0 : 0.0;
        params["plugin"] = std::string(workflow.pluginID);
    } else {
        params.erase("recommendation");
    }
    // Set after the copy, so these two replace whatever `prepared` held under the same keys.
    params["mode"] = "duplicate_applyback";
    params["project_expected_path"] = *bound->project.projectFilePath;

    auto before = std::make_shared<PluginSagaExpectedBefore>();
    before->track = bound->binding.descriptor.trackIndex;
    before->insert = *bound->binding.pluginInsertIndex;
    before->projectPath = *bound->project.projectFilePath;
    before->param = param;
    before->observed = std::make_shared<const nlohmann::json>(expected->second);
    before->pluginID = std::string(workflow.pluginID);
    // Has to be a named local: it lives until run has returned, whereas a temporary would be gone
    // before the call.
    PluginSagaExpectedBefore::Binding scope(before);
    return run(workflow.command, params);
}

} // namespace

std::expected<ToolResult, StepResult> executeCompressorParameterStep(const SagaStep& step, const nlohmann::json& prepared,
                                                                     const TargetRegistry& registry,
                                                                     const VerifiedCommandRunner& run) {
    static const SagaPluginWorkflow workflow{CompressorParameterSaga::pluginID, "param", compressorRefusal,
                                             "set_param_verified", true};
    return sagaPluginRun(workflow, step, prepared, registry, run);
}

std::expected<ToolResult, StepResult> executeSelectedEQBandStep(const SagaStep& step, const nlohmann::json& prepared,
                                                                const TargetRegistry& registry,
                                                                const VerifiedCommandRunner& run) {
    static const SagaPluginWorkflow workflow{"logic.stock.effect.channel_eq", "parameter", selectedEQRefusal,
                                             "set_eq_band_verified", false};
    return sagaPluginRun(workflow, step, prepared, registry, run);
}

} // namespace corvane::SagaPluginSteps
