/*
 * Turns a step's reference into its insert binding and the current project, giving both or
 * nothing.
 */
#include "Corvane/Sagas/Plugins/SagaInsertBinding.hpp"

#include <string>

#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

std::optional<SagaBoundInsert> resolveSagaInsertBinding(const SagaStep& step, const TargetRegistry& registry,
                                                        std::string_view pluginID) {
    if (!step.targetRef) return std::nullopt;
    auto binding = registry.resolveBinding(step.targetRef->rawValue);
    if (!binding || binding->kind != TargetKind::pluginInsert || !binding->pluginInsertIndex) return std::nullopt;
    if (binding->boundPluginName() != std::optional<std::string>(std::string(pluginID))) return std::nullopt;
    auto project = registry.currentProjectDescriptor();
    if (!project || !project->projectFilePath) return std::nullopt;
    // A returned pair has an insert index and a project file path, which callers may dereference;
    // selectedEQAnswerReading does so without testing.
    return SagaBoundInsert{std::move(*binding), std::move(*project)};
}

} // namespace corvane
