#pragma once

// Writing an on/off parameter through the Controls view: the row label bound to exactly one control,
// that control a checkbox, pressed at most once and proven by reading it back. Sliders and pop-up
// buttons found there are refused with the reason; no press is ever undone by a second one.

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/ControlsView/CheckboxPress.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedPluginPayloads.hpp"

namespace corvane::VerifiedPluginChecks {

using CheckboxSuccess = std::function<std::string(nlohmann::json)>;
using CheckboxFailureEncoder = std::function<std::string(HonestContract::FailureError, const nlohmann::json&)>;

// `requested` asks for on exactly when it is 1. The flag of the answer is false only when `success`
// produced it.
VerifiedPluginPayloads::TextResult
writeControlsViewCheckbox(const std::string& operation, const nlohmann::json& targetIdentity, const std::string& param,
                          const std::string& rowLabel, double requested, const AXElement& window,
                          const AXHelpers::Runtime& ax, const CheckboxSuccess& success,
                          const CheckboxFailureEncoder& encodeFailure,
                          const ControlsViewBooleanParameterWriter::PressGuard& beforePress);

} // namespace corvane::VerifiedPluginChecks
