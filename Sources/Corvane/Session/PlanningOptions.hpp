#pragma once

// What a repair plan may do on its own (create aux strips, move tracks between stacks, replace occupied
// sends) and how it treats ambiguity, and the renames the caller approved for declared targets. Both are
// read strictly from the planning command's parameters: anything malformed refuses the whole request
// before a plan is built, never a partial list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Session/IntentPolicy.hpp"

namespace corvane::ProjectSessionAudit {

inline constexpr std::size_t kMaxApprovedNames = 32;

inline constexpr std::string_view kApprovedNamesRefusal =
    "names must be at most 32 unique declared target/name objects with valid scalar names; no partial plan was created";
inline constexpr std::string_view kPlanningOptionsRefusal =
    "on_ambiguity must be ask or report_only, and allow_create_aux, allow_stack_membership_change and "
    "allow_replace_send must be booleans; no plan was created";

struct PlanningOptions {
    enum class OnAmbiguity { ask, reportOnly };
    OnAmbiguity onAmbiguity = OnAmbiguity::ask;
    bool allowCreateAux = false;
    bool allowStackMembershipChange = false;
    bool allowReplaceSend = false;

    // {"on_ambiguity", "allow_create_aux", "allow_stack_membership_change", "allow_replace_send"}.
    nlohmann::json jsonValue() const;
    friend bool operator==(const PlanningOptions&, const PlanningOptions&) = default;
};

// "ask", "report_only".
std::string_view rawValue(PlanningOptions::OnAmbiguity value);

// The four option keys the planning command admits beside its other parameters.
const std::vector<std::string>& planningOptionParameterKeys();

// The options of the command's parameter object; nothing when an option key holds anything but its
// exact form. Other keys are not looked at.
std::optional<PlanningOptions> parsePlanningOptions(const nlohmann::json& parameters);

struct ApprovedName {
    std::string target; // a declared target's handle
    std::string name;
    friend bool operator==(const ApprovedName&, const ApprovedName&) = default;
};

// The "names" parameter (absent: none) against the accepted policy, sorted by target; nothing when any
// element breaks a rule.
std::optional<std::vector<ApprovedName>> collectApprovedNames(const nlohmann::json* names, const IntentPolicy& policy);

} // namespace corvane::ProjectSessionAudit
