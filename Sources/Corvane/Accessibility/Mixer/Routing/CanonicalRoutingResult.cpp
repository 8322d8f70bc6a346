// The result a verified routing operation answers when its target or project context ended before
// the answer went out: the value is withheld, and only what the operation did to the interface is
// kept, so the client knows what to restore.

#include <array>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Core/ToolResult.hpp"

namespace corvane {

namespace {

constexpr std::array<const char*, 14> kCanonicalRoutingEffectKeys = {
    "navigation_attempted", "popup_menu_state", "popup_cancel_succeeded", "focus_restoration",
    "popup_press_succeeded", "source_custody_after_cleanup", "menu_custody_at_read",
    "output_checkmark_reads_observed", "output_checkmark_reads_agree", "send_ordinal", "ui_effects",
    "source_renewal", "reference_reread_required", "source_index_after"};

} // namespace

ToolResult AccessibilityChannel::canonicalRoutingOutput(const std::string& text, const std::string& operation) {
    nlohmann::json extra{{"operation", operation}, {"write_attempted", false}};
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        for (const char* key : kCanonicalRoutingEffectKeys)
            if (auto found = parsed.find(key); found != parsed.end()) extra[key] = *found;
        // A write that reached Logic Pro stays reported, or a client could retry it.
        if (auto attempted = parsed.find("write_attempted");
            attempted != parsed.end() && attempted->is_boolean() && attempted->get<bool>())
            extra["write_attempted"] = true;
    }
    return makeFailureToolResult(HonestContract::FailureError::staleTargetReference,
                                 "The original target/project context ended; the output is withheld and known UI "
                                 "effects are preserved.",
                                 extra);
}

} // namespace corvane
