#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Core/Registry/CacheSectionID.hpp"

namespace corvane {

enum class Mutability { mutating, readOnly };
enum class ConfirmationPolicy { none, l1, l2, l3 };
enum class TargetPolicy { none, acceptsStableTarget };
enum class VerificationPolicy { none, readbackRequired, bestEffort };
enum class RetryPolicy { idempotent, beforeWriteBoundaryOnly, neverAutomatic };
// `short` and `long` are keywords, hence the trailing underscore.
enum class DeadlineClass { short_, medium, long_ };
enum class AvailabilityPolicy { defaultInstall, requiresProfile, requiresKeyBinding, experimental, unsupported };
enum class IndexBindingPolicy { refRequired, corroborated, legacyIndexAllowed };

// The published snake_case texts of the policy cases.
std::string_view rawValue(Mutability value);
std::string_view rawValue(ConfirmationPolicy value);
std::string_view rawValue(TargetPolicy value);
std::string_view rawValue(VerificationPolicy value);
std::string_view rawValue(RetryPolicy value);
std::string_view rawValue(DeadlineClass value);
std::string_view rawValue(AvailabilityPolicy value);
std::string_view rawValue(IndexBindingPolicy value);

/// The three index-binding cases in their declared order.
inline constexpr IndexBindingPolicy allIndexBindingPolicies[] = {
    IndexBindingPolicy::refRequired, IndexBindingPolicy::corroborated, IndexBindingPolicy::legacyIndexAllowed};

/// Server-side deadline of a tools/call for the class: 25, 90 or 300 seconds.
int deadlineSeconds(DeadlineClass deadline);

/// One operation's policies; rows of the operation table never change once built.
struct OperationSpec {
    OperationID id;
    ToolID tool;
    std::string command;
    Mutability mutability;
    ConfirmationPolicy confirmation;
    TargetPolicy target;
    VerificationPolicy verification;
    RetryPolicy retry;
    DeadlineClass deadline;
    AvailabilityPolicy availability;
    std::set<std::string> allowedParams;
    CapabilityID capability;
    std::set<CacheSectionID> dirtySections;
    std::optional<IndexBindingPolicy> indexBinding;

    friend bool operator==(const OperationSpec&, const OperationSpec&) = default;
};

} // namespace corvane
