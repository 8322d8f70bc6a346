/*
 * Combines the result of the setup run with the caller's effect verdict into one Outcome, and
 * flattens evidence into JSON. A drive that failed or needs consent passes through whatever the
 * verdict says; the two configured results go through judged, which may stamp the observed effect
 * into its own copy of the evidence. In the JSON an optional field gets a key when it is set, so a
 * missing key means nothing was recorded, not false.
 */
#include "Corvane/Accessibility/Setup/ControlSurfaceSetup.hpp"

#include <nlohmann/json.hpp>

// The final outcome once the caller has tested the surface's effect, and the evidence object merged
// into the tool's result.

namespace corvane::ControlSurfaceSetup {

namespace {

constexpr std::string_view kNoFeedbackHint =
    "Both ports now read \"Corvane-MCU-Internal\" but Logic still sends this server no MCU feedback, so the surface "
    "is configured and not working. Check that Logic Pro > Control Surfaces > Bypass All Control Surfaces is off.";

// Success is the type returned for an observed effect, which lets AlreadyBound and
// ConfiguredAndVerified share one mapping. A verdict of NotObserved turns even an already
// configured surface into Failed.
template <class Success>
Outcome judged(Evidence evidence, const EffectVerdict& verdict) {
    if (std::holds_alternative<Observed>(verdict)) {
        evidence.mcuEffectObserved = true;
        return Success{evidence};
    }
    if (std::holds_alternative<NotObserved>(verdict)) {
        evidence.mcuEffectObserved = false;
        return Failed{"verify_mcu_effect", std::string(kNoFeedbackHint), evidence};
    }
    // std::get throws on any other alternative, so a new kind of verdict needs its own branch
    // above. mcuEffectObserved stays as it came in, because nothing was proved either way.
    return ConfiguredUnverified{std::get<Unverified>(verdict).note, evidence};
}

} // namespace

Outcome outcome(const DriveOutcome& drive, const EffectVerdict& verdict) {
    if (auto* failed = std::get_if<Failed>(&drive)) return *failed;
    if (std::holds_alternative<ConsentRequired>(drive)) return ConsentRequired{};
    if (auto* already = std::get_if<AlreadyConfigured>(&drive))
        return judged<AlreadyBound>(already->evidence, verdict);
    return judged<ConfiguredAndVerified>(std::get<Configured>(drive).evidence, verdict);
}

nlohmann::json evidenceJSON(const Evidence& e) {
    nlohmann::json j = nlohmann::json::object();
    j["write_source"] = std::string(rawValue(e.writeSource));
    j["configuration_write_attempted"] = e.configurationWriteAttempted;
    j["device_model"] = std::string(kDeviceModel);
    j["port_name"] = std::string(kPortName);
    j["setup_window_opened"] = e.setupWindowOpened;
    if (e.setupMenuCandidates) j["setup_menu_candidates"] = *e.setupMenuCandidates;
    if (e.wrongWindowOpened) j["wrong_window_opened"] = *e.wrongWindowOpened;
    // These keys describe the install path; for another write source they are left out even when
    // the evidence holds values for them.
    if (e.writeSource == WriteSource::deviceInstalled) {
        j["install_window_opened"] = e.installWindowOpened;
        if (e.deviceRowMatches) j["device_row_matches"] = *e.deviceRowMatches;
        j["selection_readback"] = e.selectionReadback;
        j["add_pressed"] = e.addPressed;
        if (e.modelAfterInstall) j["model_after_install"] = *e.modelAfterInstall;
    }
    if (e.outputPortBefore) j["output_port_before"] = *e.outputPortBefore;
    if (e.outputPortAfter) j["output_port_after"] = *e.outputPortAfter;
    if (e.inputPortBefore) j["input_port_before"] = *e.inputPortBefore;
    if (e.inputPortAfter) j["input_port_after"] = *e.inputPortAfter;
    j["setup_window_closed"] = e.setupWindowClosed;
    if (e.mcuEffectObserved) j["mcu_effect_observed"] = *e.mcuEffectObserved;
    return j;
}

} // namespace corvane::ControlSurfaceSetup
