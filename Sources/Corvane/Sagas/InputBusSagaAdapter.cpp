/*
 * Decides from a plan's contents alone whether it is one change of an input between two Buses.
 * recognizePlan refuses at the first rule that fails and reads both Bus values through
 * parseBusValue, so a missing key and a malformed value end the same way, as nothing. No state is
 * kept, so the two rules can be called in any order.
 */
#include "Corvane/Sagas/InputBusSagaAdapter.hpp"

#include "Corvane/Sagas/SagaParamRules.hpp"

namespace corvane {

namespace {

std::optional<std::int64_t> inputBusParam(const SagaParams& params, const char* key) {
    auto found = params.find(key);
    if (found == params.end()) return std::nullopt;
    return InputBusSagaAdapter::parseBusValue(found->second);
}

} // namespace

bool InputBusSagaAdapter::recognizePlan(const SagaPlan& plan) {
    if (!SagaParamRules::isSingleSubmittedStep(plan)) return false;
    const auto& step = plan.steps.front();
    if (step.operationID != OperationID::mixerSetInputBusVerified || !step.targetRef) return false;
    if (!SagaParamRules::hasOnlyKeys(step.params, {"destination", "expected_current", "replace_existing", "project_ref"}))
        return false;
    auto expected = inputBusParam(step.params, "expected_current");
    auto destination = inputBusParam(step.params, "destination");
    // A change from a Bus to itself is refused, as there would be nothing to write or undo.
    if (!expected || !destination || *expected == *destination) return false;
    return SagaParamRules::equals(step.params, "replace_existing", true) &&
           SagaParamRules::declaresInverse(step, OperationID::mixerSetInputBusVerified, "destination") &&
           SagaParamRules::projectReferenceAcceptable(step.params);
}

std::optional<std::int64_t> InputBusSagaAdapter::parseBusValue(const std::optional<nlohmann::json>& value) {
    if (!value || !value->is_object() || value->size() != 2) return std::nullopt;
    auto kind = value->find("kind");
    auto number = value->find("number");
    if (kind == value->end() || number == value->end()) return std::nullopt;
    if (!kind->is_string() || kind->get_ref<const std::string&>() != "bus" || !number->is_number_integer())
        return std::nullopt;
    // Unsigned values are tested in their own type before the cast. Read as signed,
    // 18446744073709551615 would wrap to -1.
    if (number->is_number_unsigned()) {
        auto n = number->get<std::uint64_t>();
        return n >= 1 && n <= 256 ? std::optional<std::int64_t>(static_cast<std::int64_t>(n)) : std::nullopt;
    }
    // Signed storage is where negative numbers arrive, and they fail the lower bound.
    auto n = number->get<std::int64_t>();
    return n >= 1 && n <= 256 ? std::optional<std::int64_t>(n) : std::nullopt;
}

} // namespace corvane
