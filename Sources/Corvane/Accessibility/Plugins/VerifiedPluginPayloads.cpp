/*
 * Builds the failure texts that the verified operations share, all encoded as schema-2 failures. A
 * window refusal lays its fixed keys over the resolution evidence it is given, and a parameter
 * refusal wraps one observation. The replacing failure discards an earlier result except for its
 * cleanup evidence and the fact that a write was sent, so a late loss of context cannot hide
 * either.
 */
#include "Corvane/Accessibility/Plugins/VerifiedPluginPayloads.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

using HonestContract::FailureError;

namespace VerifiedPluginPayloads {

bool isCarriedCleanupKey(std::string_view key) {
    static constexpr std::array<std::string_view, 6> kept{"editor_close_observed",     "editor_close_attempted",
                                                          "editor_cleanup_unobserved", "editor_still_open",
                                                          "recovery_hint",             "opener_action_attempted"};
    // Prefix and list differ in strictness: any key that starts with this text passes, while a
    // list entry must match whole, so "editor_still_open_now" is not carried.
    if (key.starts_with("plugin_view_")) return true;
    for (auto k : kept)
        if (key == k) return true;
    return false;
}

std::string windowRefusal(const std::string& operation, const nlohmann::json& targetIdentity,
                          const std::string& observed, const nlohmann::json& resolutionEvidence) {
    // Evidence that is not an object is dropped for an empty one, because assigning by key to a
    // JSON array or string throws.
    nlohmann::json payload = resolutionEvidence.is_object() ? resolutionEvidence : nlohmann::json::object();
    payload["operation"] = operation;
    payload["target_identity"] = targetIdentity;
    payload["what_was_attempted"] = "resolve one plugin window before writing";
    payload["what_was_observed"] = observed;
    payload["safe_to_retry"] = false;
    payload["write_attempted"] = false;
    return HonestContract::encodeFailureV2(FailureError::windowIdentityUnresolved, payload);
}

} // namespace VerifiedPluginPayloads

// Suited to refusals made before anything is sent, as write_attempted is fixed at false. The same
// parameters would fail again, hence no retry.
std::string AccessibilityChannel::invalidParameterFailure(const std::string& operation, const std::string& observed) {
    return HonestContract::encodeFailureV2(FailureError::invalidParams,
                                           nlohmann::json{{"operation", operation},
                                                          {"what_was_attempted", "validate request parameters"},
                                                          {"what_was_observed", observed},
                                                          {"safe_to_retry", false},
                                                          {"write_attempted", false}});
}

// Starts from a new payload and copies selectively: a previous result holding observed_normalized
// and editor_still_open passes on just the second.
std::pair<std::string, bool> AccessibilityChannel::verifiedPluginFailurePayload(const std::string& previousText,
                                                                                bool previousIsError,
                                                                                FailureError code,
                                                                                const std::string& operation) {
    (void)previousIsError; // carried by the callers; it never changes the outcome
    nlohmann::json payload{{"operation", operation},
                           {"write_attempted", false},
                           {"parameter_read_status", "unknown"},
                           {"what_was_observed",
                            "the acquired target/project context ended during parameter acquisition or cleanup"}};
    // The false argument turns parse exceptions off; malformed text yields a discarded value, and
    // the caller still gets the base payload.
    auto previous = nlohmann::json::parse(previousText, nullptr, false);
    if (!previous.is_discarded() && previous.is_object()) {
        // No carried key coincides with a base key set above, so copying cannot overwrite the new
        // operation or observation.
        for (const auto& [key, value] : previous.items())
            if (VerifiedPluginPayloads::isCarriedCleanupKey(key)) payload[key] = value;
        // A write that reached Logic Pro stays reported: the replacing failure must not read as
        // "nothing sent", or a client would retry a write that already happened.
        if (auto it = previous.find("write_attempted"); it != previous.end() && it->is_boolean() && it->get<bool>()) {
            // The type test precedes get<bool>, which throws on a value that is not a boolean.
            // Without an earlier write this function adds no safe_to_retry key.
            payload["write_attempted"] = true;
            payload["safe_to_retry"] = false;
        }
    }
    return {HonestContract::encodeFailureV2(code, payload), true};
}

} // namespace corvane
