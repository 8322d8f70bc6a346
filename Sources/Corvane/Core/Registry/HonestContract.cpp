/*
 * Builds result envelopes as JSON text and reads them back. An encoder starts from one of three
 * base objects (stateA, stateB, stateC), adds its own members, and hands over to encode, which
 * merges the caller's extra members, sanitizes the tree and writes it. The readers parse text
 * without throwing and answer with a neutral value when a member is absent or has the wrong type.
 * Apart from constant tables built once on first use, no state is kept between calls.
 */
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <array>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "Corvane/Core/JSONHelpers.hpp"

namespace corvane::HonestContract {

namespace {

using nlohmann::json;

// Indexed by the numeric value of FailureError, so the order must match the enum exactly:
// readbackUnavailable has value 8 and finds "readback_unavailable" at index 8. An entry inserted
// in only one of the two lists shifts the codes after it. One text too many fails to compile, but
// one too few leaves an empty text at the end, so failureErrorCount has to change along with both
// lists.
constexpr std::array<std::string_view, failureErrorCount> failureTexts = {
    "cancelled",
    "ax_write_failed",
    "element_not_found",
    "permission_denied",
    "system_events_automation_denied",
    "logic_not_running",
    "invalid_params",
    "consent_required",
    "readback_unavailable",
    "readback_mismatch",
    "track_state_unreadable",
    "bank_walk_unverified",
    "not_implemented",
    "port_unavailable",
    "channels_exhausted",
    "dialog_not_found",
    "unsupported_mode",
    "project_path_required",
    "project_identity_mismatch",
    "unknown_plugin_identity",
    "unsupported_param_readback",
    "incomplete_inventory",
    "target_plugin_mismatch",
    "plugin_window_plugin_mismatch",
    "duplicate_plugin_editor_already_open",
    "duplicate_plugin_editor_count_mismatch",
    "slot_occupied",
    "bus_has_no_receiver",
    "routing_cycle",
    "routing_dependency_unknown",
    "unexpected_side_effect",
    "track_selection_failed",
    "stale_snapshot",
    "stale_target_reference",
    "ambiguous_target_name",
    "target_ref_unavailable",
    "index_binding_corroboration_required",
    "target_identity_mismatch",
    "stable_target_required",
    "window_open_failed",
    "window_identity_unresolved",
    "plugin_view_not_confirmed",
    "param_control_not_found",
    "readback_lost_after_write",
    "increment_walk_no_progress",
    "increment_walk_budget_exhausted",
    "increment_walk_overshot",
    "post_insert_plugin_mismatch",
    "post_insert_readback_unavailable",
    "insert_not_ax_automatable",
    "insert_setup_failed",
    "insert_landed_at_different_slot",
    "rollback_failed",
    "verified_op_in_progress",
    "mutating_operation_in_progress",
    "operation_timeout",
    "library_panel_unavailable",
    "unsupported_track_type",
    "path_not_in_library",
    "folder_not_preset",
    "internal_inconsistency",
    "unsupported_state",
    "command_not_exposed",
    "index_out_of_range",
    "unknown_category",
    "unhandled_registered_command",
    "trace_disabled",
    "spectral_analysis_failed",
    "support_bundle_export_failed",
    "trace_clear_receipt_failed",
    "saga_in_progress",
    "idempotency_key_conflict",
    "saga_journal_capacity_exceeded",
    "saga_outcome_unavailable",
    "not_supported",
    "saga_execution_failed",
    "transport_state_unknown",
    "selection_not_exclusive",
    "logic_not_frontmost",
    "unsafe_focus_for_synthetic_key",
    "arm_key_config_invalid",
};

// The outcome members belong to the encoder; extra fields may not rewrite them.
bool isProtectedMember(const std::string& name) { return name == "success" || name == "state" || name == "error"; }

// Falls back to a fixed failure text for a non-object tree or a failed write, so callers get an
// envelope in either case. The code in that text is not a FailureError, so
// failureErrorFromRawValue gives nothing for it.
std::string write(const json& tree) {
    if (!tree.is_object()) return std::string(encodeFailedFallback);
    auto text = writeJSON(tree, true);
    if (!text) return std::string(encodeFailedFallback);
    return *text;
}

std::string encode(json base, const json* extra) {
    if (extra != nullptr && extra->is_object()) {
        for (const auto& [name, value] : extra->items()) {
            // Skipping the name keeps the encoder's value: encodeFailure with an extra of
            // {"success": true, "slot": 3} still reports false and gains only "slot". Other names
            // do replace base members, so a "hint" in extra wins over the hint argument.
            if (isProtectedMember(name)) continue;
            base[name] = value;
        }
    }
    // Sanitizing comes after the merge so that binary values brought in by extra are converted
    // too.
    return write(sanitizeJSONValue(base));
}

json stateA() { return json{{"success", true}, {"verified", true}, {"state", "A"}}; }
json stateB(const UnverifiedReason& reason) {
    return json{{"success", true}, {"verified", false}, {"state", "B"}, {"reason", reason.code()}};
}
// Has no "verified" member, unlike states A and B; encodeFailureV2 adds it for its own form.
json stateC(FailureError error) {
    return json{{"success", false}, {"state", "C"}, {"error", std::string(rawValue(error))}};
}

// Readers accept only text that starts with an object and parses as one.
std::optional<json> parseObject(std::string_view text, bool requireBracePrefix) {
    // With the flag set, even leading white space before the brace is refused, before the cost of
    // a parse. mergeFields clears the flag and so accepts such text.
    if (requireBracePrefix && (text.empty() || text.front() != '{')) return std::nullopt;
    // The last argument turns off exceptions: malformed text yields a discarded value, which the
    // next line tests.
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

} // namespace

// The bounds-checked lookup throws std::out_of_range for an enum value cast from a number outside
// the table.
std::string_view rawValue(FailureError error) { return failureTexts.at(static_cast<std::size_t>(error)); }

std::optional<FailureError> failureErrorFromRawValue(std::string_view text) {
    // Inverts failureTexts once, on the first call. The keys are views of string literals, which
    // live as long as the program, so nothing needs copying.
    static const std::unordered_map<std::string_view, FailureError> byText = [] {
        std::unordered_map<std::string_view, FailureError> map;
        for (std::size_t i = 0; i < failureTexts.size(); ++i) map.emplace(failureTexts[i], static_cast<FailureError>(i));
        return map;
    }();
    if (auto it = byText.find(text); it != byText.end()) return it->second;
    return std::nullopt;
}

// The texts are part of the envelope that readers see, so renaming an enumerator must not change
// them.
std::string UnverifiedReason::code() const {
    switch (value_) {
    case Case::readbackUnavailable: return "readback_unavailable";
    case Case::readbackMismatch: return "readback_mismatch";
    case Case::retryExhausted: return "retry_exhausted";
    case Case::importedAsGMDevice: return "imported_as_gm_device";
    case Case::noopUnobservable: return "noop_unobservable";
    case Case::sendOnlyNoReadback: return "send_only_no_readback";
    case Case::sagaReconciliationRequired: return "saga_reconciliation_required";
    case Case::sagaCancellationPending: return "saga_cancellation_pending";
    case Case::modalLeftOpen: return "modal_left_open";
    // The only reason whose text varies: echoTimeout(250) gives "echo_timeout_250ms". Building the
    // reason from Case::echoTimeout directly leaves the time at zero and gives "echo_timeout_0ms".
    case Case::echoTimeout: return "echo_timeout_" + std::to_string(milliseconds_) + "ms";
    }
    // Reached only by a value cast from outside the enum. Leaving out a default case lets
    // compilers warn when a new enumerator has no text.
    return "readback_unavailable";
}

std::string encodeVerified() { return encode(stateA(), nullptr); }
std::string encodeVerified(const json& extra) { return encode(stateA(), &extra); }
std::string encodeUnverified(UnverifiedReason reason) { return encode(stateB(reason), nullptr); }
std::string encodeUnverified(UnverifiedReason reason, const json& extra) { return encode(stateB(reason), &extra); }

std::string encodeFailure(FailureError error, std::optional<std::string> hint) {
    return encodeFailure(error, std::nullopt, std::move(hint), json::object());
}

std::string encodeFailure(FailureError error, std::optional<std::string> hint, const json& extra) {
    return encodeFailure(error, std::nullopt, std::move(hint), extra);
}

// The other encodeFailure overloads end up here. An absent code or hint leaves its member out
// instead of writing null, so a reader can tell "no status code" from a status code of 0.
std::string encodeFailure(FailureError error, std::optional<std::int64_t> axCode, std::optional<std::string> hint,
                          const json& extra) {
    json base = stateC(error);
    if (axCode) base["axCode"] = *axCode;
    if (hint) base["hint"] = *hint;
    return encode(std::move(base), &extra);
}

std::string encodeVerifiedV2() { return encodeVerifiedV2(json::object()); }
std::string encodeVerifiedV2(const json& extra) {
    json base = stateA();
    // Marks the second form of the envelope. It is set before the merge, as in the two other V2
    // encoders.
    base["hc_schema"] = 2;
    return encode(std::move(base), &extra);
}

std::string encodeUnverifiedV2(UnverifiedReason reason) { return encodeUnverifiedV2(reason, json::object()); }
std::string encodeUnverifiedV2(UnverifiedReason reason, const json& extra) {
    json base = stateB(reason);
    base["hc_schema"] = 2;
    return encode(std::move(base), &extra);
}

std::string encodeFailureV2(FailureError error) { return encodeFailureV2(error, json::object()); }
std::string encodeFailureV2(FailureError error, const json& extra) {
    json base = stateC(error);
    // In this form all three states carry "verified", so a reader need not treat failures apart.
    base["verified"] = false;
    base["hc_schema"] = 2;
    return encode(std::move(base), &extra);
}

// Skips encode, so the protected names are not enforced and the caller must supply "success" and
// the rest itself. A value that is not an object gives the fallback text.
std::string encodeFields(const json& fields) { return write(sanitizeJSONValue(fields)); }

// Rebuilds the tree by recursion, so binary data is found at whatever depth it sits: {"a": [binary
// of 16 bytes]} becomes {"a": ["<16 bytes>"]}. The input is left unchanged.
json sanitizeJSONValue(const json& value) {
    switch (value.type()) {
    case json::value_t::object: {
        json out = json::object();
        for (const auto& [name, member] : value.items()) out[name] = sanitizeJSONValue(member);
        return out;
    }
    case json::value_t::array: {
        json out = json::array();
        for (const auto& element : value) out.push_back(sanitizeJSONValue(element));
        return out;
    }
    case json::value_t::binary: {
        // A readable description: the byte count, as no JSON type holds raw bytes.
        return "<" + std::to_string(value.get_binary().size()) + " bytes>";
    }
    case json::value_t::discarded: return nullptr;
    // Strings, numbers, booleans and null are copied as they are.
    default: return value;
    }
}

// Needs "success" to be the boolean false and "error" to be a string. The code is returned as
// found, without a look at "state" or the table of known codes, so the fallback text also yields
// its code.
std::optional<std::string> failureErrorCode(std::string_view text) {
    auto object = parseObject(text, true);
    if (!object) return std::nullopt;
    auto success = object->find("success");
    if (success == object->end() || !success->is_boolean() || success->get<bool>()) return std::nullopt;
    auto error = object->find("error");
    if (error == object->end() || !error->is_string()) return std::nullopt;
    return error->get<std::string>();
}

// Stricter than failureErrorCode: "state" must be "C" as well. No encoder here sets
// "fallback_unsafe" by itself; it arrives among the caller's members, and only the boolean true
// counts, so the string "true" or the number 1 gives false.
bool isFallbackUnsafeFailure(std::string_view text) {
    auto object = parseObject(text, true);
    if (!object) return false;
    auto success = object->find("success");
    if (success == object->end() || !success->is_boolean() || success->get<bool>()) return false;
    auto state = object->find("state");
    if (state == object->end() || !state->is_string() || state->get<std::string>() != "C") return false;
    auto error = object->find("error");
    if (error == object->end() || !error->is_string()) return false;
    auto unsafe = object->find("fallback_unsafe");
    return unsafe != object->end() && unsafe->is_boolean() && unsafe->get<bool>();
}

std::string mergeFields(const json& extra, std::string_view text) {
    auto object = parseObject(text, false);
    if (!object) return std::string(text);
    auto success = object->find("success");
    // Only a boolean false marks a failure here. An object with no "success", or with one of
    // another type, is still merged into.
    if (success != object->end() && success->is_boolean() && !success->get<bool>()) return std::string(text);
    if (extra.is_object()) {
        for (const auto& [name, value] : extra.items()) (*object)[name] = value;
    }
    // The object is written anew, so spacing and member order may differ from the input even when
    // extra adds nothing. If writing fails, the caller keeps the original text.
    auto written = writeJSON(*object, true);
    if (!written) return std::string(text);
    return *written;
}

// Kept by hand apart from the enum: a new failure code is not terminal until its text is added
// here, spelled as in failureTexts. Codes that look alike can differ, as "readback_unavailable" is
// in the set and "readback_mismatch" is not.
const std::set<std::string>& terminalFailureCodes() {
    static const std::set<std::string> codes = {
        "element_not_found",
        "invalid_params",
        "not_implemented",
        "port_unavailable",
        "system_events_automation_denied",
        "readback_unavailable",
        "channels_exhausted",
        "dialog_not_found",
        "unsupported_mode",
        "project_path_required",
        "project_identity_mismatch",
        "unknown_plugin_identity",
        "unsupported_param_readback",
        "incomplete_inventory",
        "target_plugin_mismatch",
        "plugin_window_plugin_mismatch",
        "duplicate_plugin_editor_already_open",
        "duplicate_plugin_editor_count_mismatch",
        "slot_occupied",
        "bus_has_no_receiver",
        "routing_cycle",
        "routing_dependency_unknown",
        "unexpected_side_effect",
        "track_selection_failed",
        "stale_snapshot",
        "stale_target_reference",
        "window_open_failed",
        "window_identity_unresolved",
        "plugin_view_not_confirmed",
        "param_control_not_found",
        "readback_lost_after_write",
        "increment_walk_no_progress",
        "increment_walk_budget_exhausted",
        "increment_walk_overshot",
        "post_insert_plugin_mismatch",
        "post_insert_readback_unavailable",
        "insert_not_ax_automatable",
        "insert_setup_failed",
        "insert_landed_at_different_slot",
        "rollback_failed",
        "verified_op_in_progress",
        "mutating_operation_in_progress",
        "operation_timeout",
        "unsupported_state",
        "command_not_exposed",
        "index_out_of_range",
        "folder_not_preset",
        "internal_inconsistency",
        "unknown_category",
        "support_bundle_export_failed",
        "trace_clear_receipt_failed",
        "idempotency_key_conflict",
        "saga_journal_capacity_exceeded",
        "saga_outcome_unavailable",
    };
    return codes;
}

// The set compares std::string keys, so the view has to be copied for the lookup. An unknown code
// is not terminal.
bool isTerminalFailureCode(std::string_view code) { return terminalFailureCodes().contains(std::string(code)); }

} // namespace corvane::HonestContract

namespace corvane {

// Tests the shape only: a success needs a "verified" member of whatever type, a failure needs a
// string "error", and "state" is not looked at. So {"success":true} alone is refused, while the
// encoders' fallback text passes.
bool isHonestContractResult(std::string_view text) {
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return false;
    auto success = parsed.find("success");
    if (success == parsed.end() || !success->is_boolean()) return false;
    if (success->get<bool>()) return parsed.contains("verified");
    auto error = parsed.find("error");
    return error != parsed.end() && error->is_string();
}

} // namespace corvane
