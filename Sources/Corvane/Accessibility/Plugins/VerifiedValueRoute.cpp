/*
 * Lets a step inside a saga go ahead only if the target and its current value are what the saga
 * expects to find.
 */
#include "Corvane/Accessibility/Plugins/VerifiedValueRoute.hpp"

#include "Corvane/Core/Verified/PluginSagaExpectedBefore.hpp"

namespace corvane::VerifiedPluginChecks {

bool sagaExpectedBeforeHolds(int trackIndex, int insertIndex, const std::string& pluginID, const std::string& param,
                             const std::string& projectExpectedPath, const nlohmann::json& current) {
    auto expected = PluginSagaExpectedBefore::current();
    // Without an expectation there is nothing to contradict, so the check passes.
    if (!expected) return true;
    // The target is compared before the value, so an equal value on another parameter does not
    // count.
    return expected->track == trackIndex && expected->insert == insertIndex && expected->pluginID == pluginID &&
           expected->param == param && expected->projectPath == projectExpectedPath &&
           expected->observedMatches(current);
}

} // namespace corvane::VerifiedPluginChecks
