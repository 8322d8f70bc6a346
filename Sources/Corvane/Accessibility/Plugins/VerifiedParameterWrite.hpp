#pragma once

// Writing one plug-in parameter exposed as a slider: a finite before-value held, the window, slot
// and slider proven again, then one AXValue write or a bounded increment walk, read back and
// compared within the parameter's tolerance. A write that was refused, lost its read-back or landed
// outside the tolerance is rolled back (only from a known after-state) and refused with the
// rollback's evidence.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/PluginSliderStep.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedPluginPayloads.hpp"
#include "Corvane/Accessibility/Plugins/SliderIncrementWalk.hpp"

namespace corvane::VerifiedPluginChecks {

using VerifiedPluginPayloads::TextResult;

inline constexpr int kVerifiedWriteBudget = 1100;

struct SliderWriteRequest {
    double requested = 0;
    std::optional<SliderIncrementWalk::Target> walkTarget;
    std::string displayUnit;
    int budget = kVerifiedWriteBudget;
    std::string sliderDescription;
    std::string writeMethod; // kSliderAXValueWrite or kSliderIncrementWalk, compared exactly
    double tolerance = 0;
};

// The slider write, first steps included; a verified write ends through `tails.verified`.
TextResult writeSliderParameter(const ParameterRoute& route, const SliderWriteRequest& request,
                                const ClosingTails& tails);

// The refusal when the before-value or the target no longer held right before the first write.
TextResult beforeStateChangedResult(const std::string& operation, const nlohmann::json& targetIdentity,
                                    const std::string& param, double before);

// Whether the rollback left the parameter away from `before` (beyond the tolerance); null when the
// rollback observed nothing.
nlohmann::json parameterLeftChangedValue(double before, double tolerance, const SliderRollback& rollback);

// The rollback keys every refused slider write carries.
void addRollbackEvidence(nlohmann::json& payload, double before, double tolerance, const SliderRollback& rollback);

} // namespace corvane::VerifiedPluginChecks
