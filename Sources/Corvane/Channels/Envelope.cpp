#include "Corvane/Channels/Envelope.hpp"

#include <nlohmann/json.hpp>

#include <set>

// Interim bridge: forwards to the shared result envelope once it is available in this branch.
namespace corvane::envelope {

namespace {
const char* kFallback = "{\"success\":false,\"error\":\"honest_contract_encode_failed\"}";

std::string encode(nlohmann::json base, const nlohmann::json& extras) {
    if (extras.is_object())
        for (auto it = extras.begin(); it != extras.end(); ++it) base[it.key()] = it.value();
    auto text = writeSorted(base);
    return text ? *text : kFallback;
}

std::optional<nlohmann::json> parseObject(std::string_view text, bool requireBrace) {
    if (requireBrace && (text.empty() || text.front() != '{')) return std::nullopt;
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}
} // namespace

std::optional<std::string> writeSorted(const nlohmann::json& value) {
    try {
        std::string out = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

std::string failure(std::string_view code, std::optional<std::string> hint, const nlohmann::json& extras) {
    nlohmann::json base = {{"success", false}, {"state", "C"}, {"error", std::string(code)}};
    if (hint) base["hint"] = *hint;
    return encode(std::move(base), extras);
}

std::string unverified(std::string_view reason, const nlohmann::json& extras) {
    return encode({{"success", true}, {"verified", false}, {"state", "B"}, {"reason", std::string(reason)}}, extras);
}

std::string verified(const nlohmann::json& extras) {
    return encode({{"success", true}, {"verified", true}, {"state", "A"}}, extras);
}

std::optional<std::string> failureErrorCode(std::string_view text) {
    auto j = parseObject(text, true);
    if (!j) return std::nullopt;
    auto s = j->find("success");
    if (s == j->end() || !s->is_boolean() || s->get<bool>()) return std::nullopt;
    auto e = j->find("error");
    if (e == j->end() || !e->is_string()) return std::nullopt;
    return e->get<std::string>();
}

bool isFallbackUnsafeFailure(std::string_view text) {
    auto j = parseObject(text, true);
    if (!j) return false;
    auto s = j->find("success");
    auto st = j->find("state");
    auto e = j->find("error");
    auto f = j->find("fallback_unsafe");
    return s != j->end() && s->is_boolean() && !s->get<bool>() && st != j->end() && *st == "C" && e != j->end() &&
           e->is_string() && f != j->end() && f->is_boolean() && f->get<bool>();
}

bool isTerminalFailureCode(std::string_view code) {
    static const std::set<std::string, std::less<>> codes = {
        "element_not_found", "invalid_params", "not_implemented", "port_unavailable",
        "system_events_automation_denied", "readback_unavailable", "channels_exhausted", "dialog_not_found",
        "unsupported_mode", "project_path_required", "project_identity_mismatch", "unknown_plugin_identity",
        "unsupported_param_readback", "incomplete_inventory", "target_plugin_mismatch",
        "plugin_window_plugin_mismatch", "duplicate_plugin_editor_already_open",
        "duplicate_plugin_editor_count_mismatch", "slot_occupied", "bus_has_no_receiver", "routing_cycle",
        "routing_dependency_unknown", "unexpected_side_effect", "track_selection_failed", "stale_snapshot",
        "stale_target_reference", "window_open_failed", "window_identity_unresolved", "plugin_view_not_confirmed",
        "param_control_not_found", "readback_lost_after_write", "increment_walk_no_progress",
        "increment_walk_budget_exhausted", "increment_walk_overshot", "post_insert_plugin_mismatch",
        "post_insert_readback_unavailable", "insert_not_ax_automatable", "insert_setup_failed",
        "insert_landed_at_different_slot", "rollback_failed", "verified_op_in_progress",
        "mutating_operation_in_progress", "operation_timeout", "unsupported_state", "command_not_exposed",
        "index_out_of_range", "folder_not_preset", "internal_inconsistency", "unknown_category",
        "support_bundle_export_failed", "trace_clear_receipt_failed", "idempotency_key_conflict",
        "saga_journal_capacity_exceeded", "saga_outcome_unavailable"};
    return codes.contains(code);
}

bool isHonestContractResult(std::string_view text) {
    auto j = parseObject(text, false);
    if (!j) return false;
    auto s = j->find("success");
    if (s == j->end() || !s->is_boolean()) return false;
    if (s->get<bool>()) return j->contains("verified");
    auto e = j->find("error");
    return e != j->end() && e->is_string();
}

std::string mergeFields(std::string_view text, const nlohmann::json& extras) {
    auto j = parseObject(text, false);
    if (!j) return std::string(text);
    auto s = j->find("success");
    if (s != j->end() && s->is_boolean() && !s->get<bool>()) return std::string(text);
    if (extras.is_object())
        for (auto it = extras.begin(); it != extras.end(); ++it) (*j)[it.key()] = it.value();
    auto out = writeSorted(*j);
    return out ? *out : std::string(text);
}

} // namespace corvane::envelope
