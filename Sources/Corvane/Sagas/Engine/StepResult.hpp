#pragma once

// The result of running one saga step (or its inverse), as the operation's honest contract reported
// it: its outcome class, whether it may have written to Logic Pro, and one line for people.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Corvane/Sagas/Engine/SagaPlan.hpp"

namespace corvane {

/// "A" verified, "B" not confirmed, "C" failed.
enum class StepResultState { stateA, stateB, stateC };

std::string_view rawValue(StepResultState state);
/// Exactly "A", "B" or "C"; the lower-case letters are no states.
std::optional<StepResultState> stepResultStateFromRaw(std::string_view raw);

struct StepResult {
    StepResultState state = StepResultState::stateC;
    bool writeBoundaryCrossed = false;
    /// "<operation>: verified=true|false|unknown", "<operation>: error=<code>", or the cancellation text.
    std::string detail;

    /// {"state", "writeBoundaryCrossed", "detail"}.
    nlohmann::json toJSON() const;
    static std::expected<StepResult, SagaDecodeError> fromJSON(const nlohmann::json& value);

    friend bool operator==(const StepResult&, const StepResult&) = default;
};

} // namespace corvane
