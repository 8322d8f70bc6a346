/*
 * Reads a parameter's current value over AX and answers with finished result text. The three route
 * readers check the acquired editor, take a reading, take it again, and check the editor once more
 * before a value is reported. The slider route gets its element from locateParameterSlider, the
 * checkbox route binds a row label to one element and compares later bindings with it, and the
 * typed route hands the label to its reader both times. A confirmed value leaves through the
 * caller's `tails.verified`, while refusals and failures are returned directly. Nothing is kept
 * between calls: the held target comes in with the route.
 */
#include "Corvane/Accessibility/Plugins/VerifiedParameterReads.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/ControlsView/ControlsTableRows.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Plugins/ControlsViewHeaderChecks.hpp"
#include "Corvane/Accessibility/Plugins/PluginWindowEvidence.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

using HonestContract::FailureError;
using nlohmann::json;
namespace H = AXHelpers;
namespace CVR = ControlsViewParameterReader;

namespace {

// Fills the description argument of the typed route's window refusals, where the other two routes
// pass the row label or the slider's description.
constexpr const char* kControlsViewEvidenceDescription = "not required for Controls-view header binding";

// Joins what the route observed with a window resolution failure worked out for the held title at
// the time of refusal, not carried over from the acquisition.
std::string readsWindowRefusal(const ParameterRoute& route, const std::string& observed,
                               const std::string& requestedDescription) {
    return VerifiedPluginPayloads::windowRefusal(
        route.operation, route.targetIdentity, observed,
        pluginWindowResolutionFailureResult(route.held.windowTitle, requestedDescription, route.runtime));
}

// The `true` marks an error result, as on the window refusals; verified and unverified answers
// carry `false`.
TextResult failure(FailureError code, const json& payload) { return {HonestContract::encodeFailureV2(code, payload), true}; }

// An empty optional and an explicit null both count as no value, which lets callers tell "absent"
// from "malformed".
bool isNoValue(const std::optional<AXValue>& value) { return !value || value->isNull(); }

// An AX read failure as a parameter read status: a missing value or attribute is "absent".
std::string statusOfReadError(const H::AXStatusError& error) { return error.isNothingThere() ? "absent" : "unreadable"; }

// Keeps the JSON type of the reading, so 0.5 stays a number and true a Boolean. Whatever is
// neither must be a string: std::get throws std::bad_variant_access otherwise, so a further
// alternative in the variant needs its own branch here.
json jsonOfValue(const CVR::Value& value) {
    if (const auto* n = std::get_if<double>(&value)) return *n;
    if (const auto* b = std::get_if<bool>(&value)) return *b;
    return std::get<std::string>(value);
}

bool readingsAgree(const CVR::Reading& a, const CVR::Reading& b) {
    // Must come first: with equal indexes the std::get<double> on `b` below cannot throw.
    if (a.value.index() != b.value.index()) return false;
    if (const auto* n = std::get_if<double>(&a.value)) {
        if (!(*n == std::get<double>(b.value))) return false; // NaN never agrees
    } else if (a.value != b.value) {
        return false;
    }
    // The same value is not enough. Two readings of 3.0 whose display text or controls differ
    // still disagree, and the typed read then reports "unstable".
    return a.display == b.display && a.controls == b.controls;
}

json readPayloadBase(const ParameterRoute& route, const std::string& rawUnit) {
    // Fields shared by the reads that got past their editor checks; the caller adds the observed
    // values and the read statuses.
    return json{{"operation", route.operation},
                {"target_identity", route.targetIdentity},
                {"param", route.param},
                {"raw_unit", rawUnit},
                {"observation_scope", "current_insert_parameter"},
                {"verify_source", "ax_plugin_window"},
                {"write_attempted", false}};
}

// A checkbox read: a missing value or attribute reads as mixed.
H::Result<AXLogicProElements::TriState> checkboxReading(const AXElement& checkbox, const H::Runtime& ax) {
    auto state = AXLogicProElements::readCheckboxState(checkbox, ax);
    // Only an AX status error meaning "nothing there" becomes the empty state, which the Boolean
    // read answers as "unknown". Any other error is passed on and answered as "unreadable" with
    // its code.
    if (!state && state.error().source == H::AXStatusError::Source::axStatus && state.error().isNothingThere())
        return AXLogicProElements::TriState{};
    return state;
}

} // namespace

TextResult parameterReadFailureResult(const std::string& status, const std::optional<H::AXStatusError>& error,
                                      const std::string& operation, const std::string& param) {
    json payload{{"operation", operation}, {"param", param}, {"parameter_read_status", status}, {"write_attempted", false}};
    // The code separates two kinds of "absent": with a code the AX read itself failed, without one
    // the read succeeded but brought no value.
    if (error) payload["parameter_read_error"] = error->code();
    return failure(FailureError::readbackUnavailable, payload);
}

std::optional<double> finiteDoubleValue(const std::optional<AXValue>& value) {
    if (!value) return std::nullopt;
    // A number is settled in this branch and never tried as text, so NaN or infinity gives no
    // value.
    if (value->isNumber()) {
        auto n = value->number();
        if (!n || !std::isfinite(*n)) return std::nullopt;
        return n;
    }
    if (auto text = value->string()) return TextRules::strictDouble(*text);
    return std::nullopt;
}

// The description is secondary to the value: the Boolean and slider reads do not fail on a bad
// status here, but report a null display beside it.
std::pair<std::optional<std::string>, std::string> readValueDescription(const AXElement& control, const H::Runtime& ax) {
    auto read = H::readAttributeResult(control, "AXValueDescription", ax);
    if (!read) return {std::nullopt, read.error().isNothingThere() ? "absent" : "unreadable"};
    if (isNoValue(*read)) return {std::nullopt, "absent"};
    // Both tests must hold; a value that is present but not a string falls through to "malformed".
    if (auto text = (*read)->string(); text && (*read)->isString()) return {*text, "read"};
    return {std::nullopt, "malformed"};
}

std::optional<SliderIncrementWalk::Reading> readSliderValueDescription(const H::Runtime& ax, const AXElement& slider,
                                                                       bool displayRequired) {
    // Every failure here collapses into "no reading" without a status, whether AXValue is missing,
    // is neither a number nor parsable text, or lacks a required display. Callers that must name
    // the cause use readAttributeResult with finiteDoubleValue, as the slider read does.
    auto raw = ax.attributeValue(slider, "AXValue");
    if (!raw) return std::nullopt;
    std::optional<double> value;
    if (raw->isNumber()) value = raw->number();
    else if (auto text = raw->string()) value = TextRules::strictDouble(*text);
    if (!value) return std::nullopt;
    auto display = H::readStringAttribute(slider, "AXValueDescription", ax);
    if (displayRequired && !display) return std::nullopt;
    return SliderIncrementWalk::Reading{*value, display.value_or("")};
}

std::variant<AcquiredSlider, TextResult> locateParameterSlider(const ParameterRoute& route,
                                                               const std::string& description) {
    const std::string attempted = "locate the '" + description + "' AXSlider in the plugin window";
    auto found = AXLogicProElements::findSliderByDescription(route.window, description, route.runtime.ax);
    // A failed lookup is kept apart from "not found": when another slider's description could not
    // be read, that slider might be the requested one, so absence is not proven.
    if (!found)
        return failure(FailureError::windowIdentityUnresolved,
                       json{{"operation", route.operation},
                            {"target_identity", route.targetIdentity},
                            {"param", route.param},
                            {"slider_description_read_failure", found.error().code()},
                            {"what_was_attempted", attempted},
                            {"what_was_observed",
                             "no slider with that AX description was observed, and another slider's AXDescription "
                             "read failed (AX status " +
                                 found.error().code() + "); the control was not treated as absent"},
                            {"safe_to_retry", false},
                            {"write_attempted", false}});
    using Kind = AXLogicProElements::PluginSliderLookup::Kind;
    // Several matches are answered as a window refusal and no candidate is picked, since nothing
    // here tells which slider is meant.
    if (found->kind == Kind::ambiguous)
        return TextResult{readsWindowRefusal(route,
                                             "more than one slider exposed the requested AXDescription in the "
                                             "confirmed native plugin view",
                                             description),
                          true};
    // The test on `slider` also protects the dereference below.
    if (found->kind != Kind::found || !found->slider)
        return failure(FailureError::paramControlNotFound,
                       json{{"operation", route.operation},
                            {"target_identity", route.targetIdentity},
                            {"param", route.param},
                            {"what_was_attempted", attempted},
                            {"what_was_observed", "no slider with that AX description was found in the plugin window"},
                            {"safe_to_retry", false},
                            {"write_attempted", false}});
    AcquiredSlider acquired{route.window, *found->slider, description};
    // Runs after the lookup, so a slider is handed out only if its window is still the unique
    // match once the search is over.
    if (auto refusal = recheckAcquiredWindowUnique(
            route.held, acquired, route.operation, route.targetIdentity,
            "the acquired plugin window was no longer the unique matching window before the write", route.runtime))
        return TextResult{*refusal, true};
    return acquired;
}

bool recheckControlsViewEditor(const ParameterRoute& route, const std::function<bool()>& contextIsCurrent,
                               const std::string& rowLabel, const AXElement& checkbox) {
    // An empty callback counts as an ended context; calling an empty std::function would throw
    // std::bad_function_call.
    if (!contextIsCurrent || !contextIsCurrent()) return false;
    if (!trackStillHeld(route.held, route.runtime) ||
        !slotStillHeld(route.held, route.held.heldSlotElement(), route.runtime) ||
        !windowStillListed(route.held, route.window, route.runtime))
        return false;
    // Binds the label afresh and compares the result with the element acquired earlier. A row that
    // still carries the label but now holds another checkbox element fails, so a reading cannot be
    // credited to a replaced control.
    auto bound = ControlsViewBooleanParameterWriter::uniqueRowCheckbox(rowLabel, route.window, route.runtime.ax);
    return bound && bound->kind == ControlsViewBooleanParameterWriter::RowControl::Kind::checkBox &&
           bound->checkBox && *bound->checkBox == checkbox;
}

TextResult readTypedControlsViewParameter(const ParameterRoute& route, const CVR::Kind& kind,
                                          const std::string& rowLabel, const std::function<bool()>& contextIsCurrent,
                                          const std::string& rawUnit, bool& contextEnded, const ClosingTails& tails) {
    auto headerHolds = [&] {
        return controlsViewHeaderStillBound(contextIsCurrent, route.held, route.window, route.runtime);
    };
    // The only place that raises `contextEnded`, so the caller can tell an ended context from a
    // failed read without parsing the result text.
    auto contextRefusal = [&](const char* observed) {
        contextEnded = true;
        return TextResult{readsWindowRefusal(route, observed, kControlsViewEvidenceDescription), true};
    };
    if (!headerHolds()) return contextRefusal("the acquired target/editor context ended before its Controls-view read");
    std::optional<CVR::Reading> agreed;
    std::string status;
    auto first = CVR::readValue(kind, rowLabel, route.window, route.runtime.ax);
    // When the first reading fails there is no second one; its own status is the one reported.
    if (!first) {
        status = first.error().status;
    } else {
        auto second = CVR::readValue(kind, rowLabel, route.window, route.runtime.ax);
        if (!second) status = second.error().status;
        else if (!readingsAgree(*first, *second)) status = "unstable";
        else agreed = std::move(*first);
    }
    // Checked before either outcome is used, so an ended context outranks a read status. If the
    // editor changed between the two readings and they differ, the answer is a window refusal, not
    // "unstable".
    if (!headerHolds()) return contextRefusal("the acquired target/editor context ended during its Controls-view read");
    json payload = readPayloadBase(route, rawUnit);
    if (agreed) {
        payload["observed_raw"] = jsonOfValue(agreed->value);
        payload["observed_display"] = agreed->display;
        payload["display_read_status"] = "read";
        payload["parameter_read_status"] = "read";
        // `verified` is called without a test and must be supplied, whereas `closeInPlace` below
        // may be empty.
        return {tails.verified(std::move(payload)), false};
    }
    payload["parameter_read_status"] = status;
    // Called while the payload is still JSON; the next step turns it into the final text.
    if (tails.closeInPlace) tails.closeInPlace(payload);
    // A missing or unstable value is an unconfirmed answer here, not an error, unlike in the
    // Boolean and slider reads, which return readback failures for it.
    return {HonestContract::encodeUnverifiedV2(HonestContract::UnverifiedReason{}, payload), false};
}

TextResult readControlsViewBooleanParameter(const ParameterRoute& route, const std::string& rowLabel,
                                            const std::function<bool()>& contextIsCurrent,
                                            const std::string& rawUnit, const ClosingTails& tails) {
    const auto& ax = route.runtime.ax;
    auto bound = ControlsViewBooleanParameterWriter::uniqueRowCheckbox(rowLabel, route.window, ax);
    if (!bound || bound->kind != ControlsViewBooleanParameterWriter::RowControl::Kind::checkBox || !bound->checkBox)
        return failure(FailureError::paramControlNotFound, json{{"operation", route.operation},
                                                                {"param", route.param},
                                                                {"parameter_read_status", "unknown"},
                                                                {"write_attempted", false}});
    // Kept as the reference element that both editor checks compare a fresh binding against.
    const AXElement checkbox = *bound->checkBox;
    if (!recheckControlsViewEditor(route, contextIsCurrent, rowLabel, checkbox))
        return {readsWindowRefusal(route, "the read's acquired target/editor/control context ended", rowLabel), true};
    auto first = checkboxReading(checkbox, ax);
    if (!first)
        return failure(FailureError::readbackUnavailable, json{{"operation", route.operation},
                                                               {"param", route.param},
                                                               {"parameter_read_status", "unreadable"},
                                                               {"parameter_read_error", first.error().code()},
                                                               {"write_attempted", false}});
    // A mixed checkbox has no Boolean to report, so the read ends here and `**first` below is sure
    // to hold a value.
    if (!*first)
        return failure(FailureError::readbackUnavailable, json{{"operation", route.operation},
                                                               {"param", route.param},
                                                               {"parameter_read_status", "unknown"},
                                                               {"write_attempted", false}});
    // Read between the two state reads, so the display is paired with a state seen both before and
    // after it.
    auto [display, displayStatus] = readValueDescription(checkbox, ax);
    auto second = checkboxReading(checkbox, ax);
    if (!second) return parameterReadFailureResult("unreadable", second.error(), route.operation, route.param);
    if (!*second) return parameterReadFailureResult("unknown", std::nullopt, route.operation, route.param);
    // The first dereference opens the result, the second the tri-state. Checked then unchecked,
    // for example, gives "unstable".
    if (**second != **first) return parameterReadFailureResult("unstable", std::nullopt, route.operation, route.param);
    if (!recheckControlsViewEditor(route, contextIsCurrent, rowLabel, checkbox))
        return {readsWindowRefusal(route, "the read's acquired target/editor/control context ended after its Boolean read",
                                   rowLabel),
                true};
    json payload = readPayloadBase(route, rawUnit);
    payload["observed_raw"] = **first;
    payload["observed_display"] = display ? json(*display) : json(nullptr);
    payload["display_read_status"] = displayStatus;
    payload["parameter_read_status"] = "read";
    return {tails.verified(std::move(payload)), false};
}

TextResult readSliderParameter(const ParameterRoute& route, const std::string& description,
                               const std::function<bool()>& contextIsCurrent, const std::string& rawUnit,
                               const ClosingTails& tails) {
    auto located = locateParameterSlider(route, description);
    if (auto* refusal = std::get_if<TextResult>(&located)) return *refusal;
    // Refers into `located`, which therefore has to outlive every use of the slider below.
    const auto& slider = std::get<AcquiredSlider>(located);
    const auto& ax = route.runtime.ax;
    // Locating the slider proved the window unique but did not consult `contextIsCurrent`; this
    // check brings it in before the first value is read.
    if (!recheckEditorAfterRead(route.held, slider, contextIsCurrent, route.runtime))
        return {readsWindowRefusal(route, "the read's acquired target/editor/control context ended", description), true};
    auto first = H::readAttributeResult(slider.slider, "AXValue", ax);
    if (!first)
        return failure(FailureError::readbackUnavailable, json{{"operation", route.operation},
                                                               {"param", route.param},
                                                               {"write_attempted", false},
                                                               {"parameter_read_status", statusOfReadError(first.error())},
                                                               {"parameter_read_error", first.error().code()}});
    auto firstValue = finiteDoubleValue(*first);
    // A null value is "absent"; one that is present but unusable is "malformed". The text "0.5"
    // gives 0.5, while "0.5 dB" does not parse whole and NaN is not finite, so both are malformed.
    if (!firstValue)
        return failure(FailureError::readbackUnavailable,
                       json{{"operation", route.operation},
                            {"param", route.param},
                            {"write_attempted", false},
                            {"parameter_read_status", isNoValue(*first) ? "absent" : "malformed"}});
    // Taken between the two value reads, so a value that moves while the display is fetched shows
    // up as a difference.
    auto [display, displayStatus] = readValueDescription(slider.slider, ax);
    auto second = H::readAttributeResult(slider.slider, "AXValue", ax);
    if (!second)
        return parameterReadFailureResult(statusOfReadError(second.error()), second.error(), route.operation,
                                          route.param);
    auto secondValue = finiteDoubleValue(*second);
    if (!secondValue)
        return parameterReadFailureResult(isNoValue(*second) ? "absent" : "malformed", std::nullopt, route.operation,
                                          route.param);
    // No tolerance in a read: any difference between the two readings is instability.
    if (*secondValue != *firstValue)
        return parameterReadFailureResult("unstable", std::nullopt, route.operation, route.param);
    // Comes after the comparison, so differing values answer "unstable" even if the editor has
    // ended too; the typed read decides these in the opposite order.
    if (!recheckEditorAfterRead(route.held, slider, contextIsCurrent, route.runtime))
        return {readsWindowRefusal(route, "the read's acquired target/editor/control context ended after its value read",
                                   description),
                true};
    json payload = readPayloadBase(route, rawUnit);
    // Finite by now, which matters because nlohmann/json would print NaN or infinity as null.
    payload["observed_raw"] = *firstValue;
    // A verified answer can carry a null display; `display_read_status` then gives the reason.
    payload["observed_display"] = display ? json(*display) : json(nullptr);
    payload["display_read_status"] = displayStatus;
    payload["parameter_read_status"] = "read";
    return {tails.verified(std::move(payload)), false};
}

} // namespace corvane::VerifiedPluginChecks
