// The name set's evidence as the verifiers, the Send step and the saga's after-write check ask for it:
// every approved track name read twice under the same project custody, byte for byte, optionally with
// the Mixer shown as the Mixer goal wants after each pass. Reads only; nothing at the first failure.

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

using json = nlohmann::json;

bool sameBytes(const json& first, const json& second) {
    return first.is_string() && second.is_string() &&
           first.get_ref<const std::string&>() == second.get_ref<const std::string&>();
}

} // namespace

std::optional<json> ApprovedRepair::evidenceJSONObject(const SagaReadEvidence& evidence) {
    const auto written = writeJSON(evidence.toJSON(), true);
    if (!written) return std::nullopt;
    json parsed = json::parse(*written, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

std::optional<json> ApprovedRepair::nameGoalEvidence(bool requireMixerGoal, bool expectApprovedNames) const {
    if (nameGoals.empty() || !isMutationSagaEnabled() || !registry || !checkProjectCustody(false)) return std::nullopt;
    if (!registry->resolveProjectReference(projectRef.rawValue)) return std::nullopt;
    // The Mixer is read through the runtime the captured tracks were bound under.
    const auto& runtime = nameGoals.front().binding.runtime;
    const auto mixerAsApproved = [&] {
        if (!mixerTask) return false;
        const auto census = readVerificationMixerCensus(runtime);
        return census && census->visible == mixerTask->desired;
    };
    std::vector<SagaReadEvidence> first;
    for (const auto& goal : nameGoals) {
        auto read = readTrackNameEvidence(goal, expectApprovedNames);
        if (!read) return std::nullopt;
        first.push_back(std::move(*read));
    }
    if (requireMixerGoal && !mixerAsApproved()) return std::nullopt;
    json entries = json::array();
    for (std::size_t i = 0; i < nameGoals.size(); ++i) {
        const auto second = readTrackNameEvidence(nameGoals[i], expectApprovedNames);
        if (!second) return std::nullopt;
        // Byte for byte: a name written in another normal form is another name.
        if (!sameBytes(first[i].observed, second->observed)) return std::nullopt;
        auto before = evidenceJSONObject(first[i]);
        auto read = evidenceJSONObject(*second);
        if (!before || !read) return std::nullopt;
        entries.push_back({{"target_ref", nameGoals[i].reference.rawValue}, {"before", *before}, {"read", *read}});
    }
    if (requireMixerGoal && !mixerAsApproved()) return std::nullopt;
    if (!checkProjectCustody(false) || !registry->resolveProjectReference(projectRef.rawValue) ||
        !selectionOriginHolds())
        return std::nullopt;
    return entries;
}

bool ApprovedRepair::readNameGoalEvidence(bool requireMixerGoal, bool expectApprovedNames) {
    return nameGoalEvidence(requireMixerGoal, expectApprovedNames).has_value();
}

} // namespace corvane::ApprovedSessionRepair
