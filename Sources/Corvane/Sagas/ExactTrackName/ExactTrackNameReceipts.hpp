#pragma once

// What the exact rename answers when it cannot claim the name: the stale-target refusal made before
// anything was written, the receipt of a write whose effect the rename could not keep proving, and
// the reading of the writer's answer both start from.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"

namespace corvane::ExactTrackNameAdapter {

inline constexpr std::string_view kStaleTargetHint = "target_ref is stale or does not identify the requested current track";
inline constexpr std::string_view kRereadHint =
    "The writer completed, but the adapter could not retain the exact-source proof. Reread before another action.";

// The refusal before any write: "stale_target_reference" for the action's target, nothing written.
ToolResult staleTargetRefusal(const Action& action);
// That refusal as a receipt: rejected before the write, without names, reference or inverse.
Receipt staleTargetReceipt(const Action& action);

// The writer's answer as the rename reads it back. Nothing of it is ever rewritten here.
struct WriteAnswer {
    std::optional<nlohmann::json> response; // the text's JSON object; none for any other text
    std::optional<std::string> before;      // "before" when a string
    std::optional<std::string> observed;    // "observed" when a string
    bool refusedBeforeWrite = false;        // "state" "C" with "write_attempted" exactly false
    bool writeAttempted = false;            // "write_attempted" when a Boolean, else false
    bool writeOrNoOp = false;               // attempted, or "via" "no-op" with "write_attempted" false

    // "state" "A", "verified" exactly true, and the two names byte for byte those of the action.
    bool claimsExactName(const Action& action) const;
};
WriteAnswer readWriteAnswer(const ToolResult& writeResult);

// How every stage after the write ends without the exact proof: a writer that claimed a verified
// write ("state" "A") is passed on as State B with the hint to reread, every other key kept; any
// other answer stays as the writer gave it. Rejected before the write only when the writer refused.
Receipt unprovenReceipt(const std::optional<nlohmann::json>& response, const ToolResult& writeResult,
                        bool refusedBeforeWrite, std::optional<std::string> before, std::optional<std::string> after);

} // namespace corvane::ExactTrackNameAdapter
