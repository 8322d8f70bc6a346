/*
 * Converts step results to and from JSON, with the state carried as one letter in both directions.
 */
#include "Corvane/Sagas/Engine/StepResult.hpp"

#include "Corvane/Sagas/Engine/SagaJSONReader.hpp"

namespace corvane {

std::string_view rawValue(StepResultState state) {
    switch (state) {
    case StepResultState::stateA: return "A";
    case StepResultState::stateB: return "B";
    case StepResultState::stateC: return "C";
    }
    // Reached only by a value outside the enum, which then counts as failed rather than as
    // verified.
    return "C";
}

std::optional<StepResultState> stepResultStateFromRaw(std::string_view raw) {
    if (raw == "A") return StepResultState::stateA;
    if (raw == "B") return StepResultState::stateB;
    if (raw == "C") return StepResultState::stateC;
    return std::nullopt;
}

nlohmann::json StepResult::toJSON() const {
    return nlohmann::json{
        {"state", std::string(rawValue(state))}, {"writeBoundaryCrossed", writeBoundaryCrossed}, {"detail", detail}};
}

std::expected<StepResult, SagaDecodeError> StepResult::fromJSON(const nlohmann::json& value) {
    SagaJSONReader reader(value);
    StepResult decoded;
    // No field returns early: each is asked of the reader in turn, and finish alone decides
    // between the decoded result and an error.
    decoded.state = reader.enumeration("state", &stepResultStateFromRaw);
    decoded.writeBoundaryCrossed = reader.boolean("writeBoundaryCrossed");
    decoded.detail = reader.text("detail");
    return reader.finish(std::move(decoded));
}

} // namespace corvane
