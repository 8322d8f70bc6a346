/*
 * Builds the failure texts for steps that stop before a parameter is written, and decides whether
 * an insert reference still holds. The two step failures share one encoder that marks them
 * retryable and unwritten. The reference check compares the slot's read status and identity with
 * what the request expects, and a mismatch gives a refusal that is not retryable.
 */
#include "Corvane/Accessibility/Plugins/DriverRefusals.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

using HonestContract::FailureError;
using Status = AXLogicProElements::SlotReadStatus;

namespace {

std::string retryableRefusal(FailureError error, const std::string& operation, const nlohmann::json& targetIdentity,
                             const std::string& attempted, const std::string& observed) {
    return HonestContract::encodeFailureV2(error, {{"operation", operation},
                                                   {"target_identity", targetIdentity},
                                                   {"what_was_attempted", attempted},
                                                   {"what_was_observed", observed},
                                                   {"safe_to_retry", true},
                                                   {"write_attempted", false}});
}

} // namespace

std::string selectTargetTrackFailure(const std::string& operation, const nlohmann::json& targetIdentity,
                                     const std::string& observed) {
    return retryableRefusal(FailureError::trackSelectionFailed, operation, targetIdentity,
                            "select the target track before writing", observed);
}

std::string insertInventoryFailure(const std::string& operation, const nlohmann::json& targetIdentity,
                                   const std::string& observed) {
    return retryableRefusal(FailureError::incompleteInventory, operation, targetIdentity,
                            "read the insert inventory before writing", observed);
}

std::optional<std::string> confirmInsertReference(const ChannelParams& params,
                                                  const std::optional<std::string>& slotName, Status readStatus,
                                                  const std::string& operation) {
    auto status = params.find("expected_slot_read_status");
    auto identity = params.find("expected_plugin_identity");
    // The comparison runs only when both keys are present; with either one absent the answer is
    // nothing, the same as for a match.
    if (status == params.end() || identity == params.end()) return std::nullopt;

    // Starts false, so an expected status other than "empty" or "ok" is refused.
    bool holds = false;
    if (status->second == "empty") {
        // "empty" must come with an empty identity; an empty slot expected together with a plug-in
        // id is refused.
        holds = readStatus == Status::empty && identity->second.empty();
    } else if (status->second == "ok") {
        std::string observed;
        // The shown name goes through the stock catalogue first, so an expected id also matches a
        // slot that shows an alias of it.
        if (slotName) observed = stockPluginIDForAlias(*slotName).value_or(*slotName);
        holds = readStatus == Status::occupiedReadable && observed == identity->second;
    }
    if (holds) return std::nullopt;
    // Not retryable, because the same request would carry the same outdated expectations again.
    return HonestContract::encodeFailureV2(
        FailureError::staleTargetReference,
        {{"operation", operation},
         {"what_was_attempted", "confirm the insert reference still identifies its observed slot state"},
         {"what_was_observed", "the referenced insert is unreadable or no longer has the observed plug-in identity"},
         {"write_attempted", false},
         {"safe_to_retry", false}});
}

} // namespace corvane::VerifiedPluginChecks
