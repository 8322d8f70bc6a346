/*
 * Sets one labelled checkbox in a plug-in's Controls view and turns the outcome into a JSON
 * result. The row label is first bound to a single control, which must be a checkbox; a failure
 * there is refused before the press routine is called. The requested number then becomes on or
 * off, and the press routine gets the caller's guard and reports what it observed. One payload
 * grows through these steps and ends in the caller's success or failure encoder, so later keys
 * join the identity fields set at the start.
 */
#include "Corvane/Accessibility/Plugins/ControlsViewCheckboxWrite.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/ControlsView/ControlsTableRows.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

using HonestContract::FailureError;
using nlohmann::json;
namespace CVW = ControlsViewBooleanParameterWriter;

namespace {

// An absent value becomes JSON null, so a reader can tell "not known" from false.
json optionalBoolean(const std::optional<bool>& value) { return value ? json(*value) : json(nullptr); }

std::string restoreText(const std::optional<bool>& restoreObserved) {
    if (!restoreObserved) return "restore not observed: the after-state is unknown and no inverse was sent";
    return *restoreObserved ? "restore observed: AXValue returned to the pre-press state"
                            : "restore not observed: AXValue did not return to the pre-press state";
}

} // namespace

VerifiedPluginPayloads::TextResult
writeControlsViewCheckbox(const std::string& operation, const json& targetIdentity, const std::string& param,
                          const std::string& rowLabel, double requested, const AXElement& window,
                          const AXHelpers::Runtime& ax, const CheckboxSuccess& success,
                          const CheckboxFailureEncoder& encodeFailure, const CVW::PressGuard& beforePress) {
    json payload{{"operation", operation},
                 {"target_identity", targetIdentity},
                 {"param", param},
                 {"controls_view_row_label", rowLabel}};
    // Captures the payload by reference and serves only the exits ahead of the press routine,
    // which is why it can state write_attempted as false outright. The true in the result marks an
    // error.
    auto refuseBinding = [&](FailureError code, const char* attempted, const std::string& observed) {
        payload["what_was_attempted"] = attempted;
        payload["what_was_observed"] = observed;
        payload["safe_to_retry"] = false;
        payload["write_attempted"] = false;
        return VerifiedPluginPayloads::TextResult{encodeFailure(code, payload), true};
    };
    auto bound = CVW::uniqueRowCheckbox(rowLabel, window, ax);
    if (!bound)
        return refuseBinding(FailureError::paramControlNotFound, "bind the Controls-view AXRow label to one control",
                             ControlsViewBooleanParameterWriter::message(bound.error()));
    using Kind = CVW::RowControl::Kind;
    // The kind alone is not enough, because the element is dereferenced below. A checkbox row
    // without its element falls through to unsupportedControlRole.
    if (bound->kind != Kind::checkBox || !bound->checkBox) {
        const auto refused = bound->kind == Kind::slider        ? CVW::RowBindingFailure::sliderNotActuable
                             : bound->kind == Kind::popUpButton ? CVW::RowBindingFailure::popupNotAddressableByName
                                                                : CVW::RowBindingFailure::unsupportedControlRole;
        return refuseBinding(FailureError::unsupportedParamReadback,
                             "confirm the labelled Controls-view control is a measured AXCheckBox",
                             CVW::message(refused));
    }

    // Only exactly 1 asks for on; 0.5 asks for off.
    const bool wanted = requested == 1.0;
    const auto outcome = CVW::readCheckboxBeforePress(*bound->checkBox, wanted, ax, beforePress);
    payload["requested_normalized"] = requested;
    payload["requested_boolean"] = wanted;
    // Both tests are needed, since the observed value is dereferenced here. A request of 0.5 that
    // verifies as off reports requested_normalized 0.5, requested_boolean false and
    // observed_normalized 0.0.
    if (outcome.verified && outcome.observedBoolean) {
        payload["observed_normalized"] = *outcome.observedBoolean ? 1.0 : 0.0;
        payload["observed_boolean"] = *outcome.observedBoolean;
        payload["write_source"] = "ax_controls_view_checkbox";
        payload["verify_source"] = "ax_controls_view_checkbox";
        payload["write_attempted"] = outcome.writeAttempted;
        return {success(std::move(payload)), false};
    }
    // From here on the state is unproven, so values that could not be read are published as null
    // instead of being left out.
    payload["before_boolean"] = optionalBoolean(outcome.beforeBoolean);
    payload["observed_boolean"] = optionalBoolean(outcome.observedBoolean);
    payload["restore_attempted"] = outcome.restoreAttempted;
    payload["restore_observed"] = optionalBoolean(outcome.restoreObserved);
    payload["restore_observed_boolean"] = optionalBoolean(outcome.restoreObservedBoolean);
    payload["parameter_left_changed"] = outcome.observedBoolean ? json(false) : json(nullptr);
    payload["what_was_attempted"] = "AXPress the labelled Controls-view AXCheckBox then require changed AXValue readback";
    payload["what_was_observed"] =
        outcome.failure.value_or("Controls-view checkbox verification did not establish the requested state") + "; " +
        restoreText(outcome.restoreObserved);
    payload["safe_to_retry"] = false;
    payload["write_attempted"] = outcome.writeAttempted;
    // The error code depends only on whether a value was read back; whether a press was tried is
    // told separately by write_attempted.
    return {encodeFailure(outcome.observedBoolean ? FailureError::readbackMismatch : FailureError::readbackLostAfterWrite,
                          payload),
            true};
}

} // namespace corvane::VerifiedPluginChecks
