/*
 * Turns the planning command's JSON parameters into typed options and a sorted list of approved
 * names, and writes the options back as JSON. Both parsers give up with nullopt at the first
 * malformed value, while absent input yields defaults or an empty list. The option keys are
 * spelled out separately in the writer, the key list and the parser, so adding or renaming an
 * option means changing all three.
 */
#include "Corvane/Session/PlanningOptions.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"

namespace corvane::ProjectSessionAudit {

// Anything other than reportOnly is written as "ask", so a new enumerator needs its own case here
// and in parsePlanningOptions.
std::string_view rawValue(PlanningOptions::OnAmbiguity value) {
    return value == PlanningOptions::OnAmbiguity::reportOnly ? "report_only" : "ask";
}

nlohmann::json PlanningOptions::jsonValue() const {
    return nlohmann::json{{"on_ambiguity", std::string(rawValue(onAmbiguity))},
                          {"allow_create_aux", allowCreateAux},
                          {"allow_stack_membership_change", allowStackMembershipChange},
                          {"allow_replace_send", allowReplaceSend}};
}

const std::vector<std::string>& planningOptionParameterKeys() {
    static const std::vector<std::string> keys{"on_ambiguity", "allow_create_aux", "allow_stack_membership_change",
                                               "allow_replace_send"};
    return keys;
}

std::optional<PlanningOptions> parsePlanningOptions(const nlohmann::json& parameters) {
    PlanningOptions options;
    // Parameters that are not an object, null included, yield the defaults rather than a refusal.
    if (!parameters.is_object()) return options;
    if (auto found = parameters.find("on_ambiguity"); found != parameters.end()) {
        // A key that is present with null is refused here; only leaving the key out keeps the
        // default.
        if (!found->is_string()) return std::nullopt;
        const auto& text = found->get_ref<const std::string&>();
        if (text == "ask")
            options.onAmbiguity = PlanningOptions::OnAmbiguity::ask;
        else if (text == "report_only")
            options.onAmbiguity = PlanningOptions::OnAmbiguity::reportOnly;
        else
            return std::nullopt;
    }
    // Each key is paired with a pointer to its member, so one loop applies the same rule to all
    // three flags.
    const std::pair<const char*, bool PlanningOptions::*> flags[] = {
        {"allow_create_aux", &PlanningOptions::allowCreateAux},
        {"allow_stack_membership_change", &PlanningOptions::allowStackMembershipChange},
        {"allow_replace_send", &PlanningOptions::allowReplaceSend},
    };
    for (const auto& [key, field] : flags) {
        auto found = parameters.find(key);
        if (found == parameters.end()) continue;
        // No conversion takes place: 1 or "true" refuses the request.
        if (!found->is_boolean()) return std::nullopt;
        options.*field = found->get<bool>();
    }
    return options;
}

std::optional<std::vector<ApprovedName>> collectApprovedNames(const nlohmann::json* names, const IntentPolicy& policy) {
    std::vector<ApprovedName> approved;
    // A null pointer means the parameter was absent. A JSON null is not an array and is refused on
    // the next line.
    if (!names) return approved;
    if (!names->is_array() || names->size() > kMaxApprovedNames) return std::nullopt;
    for (const auto& element : *names) {
        // Size 2 together with both keys rules out extra members. The const operator[] used below
        // also requires that the keys exist.
        if (!element.is_object() || element.size() != 2 || !element.contains("target") || !element.contains("name"))
            return std::nullopt;
        const auto& target = element["target"];
        const auto& name = element["name"];
        if (!target.is_string()) return std::nullopt;
        const auto& handle = target.get_ref<const std::string&>();
        const bool declared = std::any_of(policy.targets.begin(), policy.targets.end(),
                                          [&](const IntentTarget& declaredTarget) {
                                              return auditTextEqual(declaredTarget.handle, handle);
                                          });
        if (!declared) return std::nullopt;
        // Scans the names accepted so far for each element; the cap of 32 keeps this small.
        const bool repeated = std::any_of(approved.begin(), approved.end(),
                                          [&](const ApprovedName& earlier) { return auditTextEqual(earlier.target, handle); });
        if (repeated) return std::nullopt;
        // A result that tests true from validateRenameName means the name is refused.
        if (!name.is_string() || TrackDispatcher::validateRenameName(name.get_ref<const std::string&>()))
            return std::nullopt;
        approved.push_back({handle, name.get<std::string>()});
    }
    // Makes the result follow the handles, not the order in which the caller listed them.
    std::stable_sort(approved.begin(), approved.end(),
                     [](const ApprovedName& a, const ApprovedName& b) { return auditTextLess(a.target, b.target); });
    return approved;
}

} // namespace corvane::ProjectSessionAudit
