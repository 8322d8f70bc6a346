#include "Corvane/Core/Registry/OperationSpec.hpp"

namespace corvane {

std::string_view rawValue(Mutability value) {
    return value == Mutability::mutating ? "mutating" : "read_only";
}

std::string_view rawValue(ConfirmationPolicy value) {
    switch (value) {
    case ConfirmationPolicy::none: return "none";
    case ConfirmationPolicy::l1: return "l1";
    case ConfirmationPolicy::l2: return "l2";
    case ConfirmationPolicy::l3: return "l3";
    }
    return "";
}

std::string_view rawValue(TargetPolicy value) {
    return value == TargetPolicy::none ? "none" : "accepts_stable_target";
}

std::string_view rawValue(VerificationPolicy value) {
    switch (value) {
    case VerificationPolicy::none: return "none";
    case VerificationPolicy::readbackRequired: return "readback_required";
    case VerificationPolicy::bestEffort: return "best_effort";
    }
    return "";
}

std::string_view rawValue(RetryPolicy value) {
    switch (value) {
    case RetryPolicy::idempotent: return "idempotent";
    case RetryPolicy::beforeWriteBoundaryOnly: return "before_write_boundary_only";
    case RetryPolicy::neverAutomatic: return "never_automatic";
    }
    return "";
}

std::string_view rawValue(DeadlineClass value) {
    switch (value) {
    case DeadlineClass::short_: return "short";
    case DeadlineClass::medium: return "medium";
    case DeadlineClass::long_: return "long";
    }
    return "";
}

std::string_view rawValue(AvailabilityPolicy value) {
    switch (value) {
    case AvailabilityPolicy::defaultInstall: return "default_install";
    case AvailabilityPolicy::requiresProfile: return "requires_profile";
    case AvailabilityPolicy::requiresKeyBinding: return "requires_key_binding";
    case AvailabilityPolicy::experimental: return "experimental";
    case AvailabilityPolicy::unsupported: return "unsupported";
    }
    return "";
}

std::string_view rawValue(IndexBindingPolicy value) {
    switch (value) {
    case IndexBindingPolicy::refRequired: return "ref_required";
    case IndexBindingPolicy::corroborated: return "corroborated";
    case IndexBindingPolicy::legacyIndexAllowed: return "legacy_index_allowed";
    }
    return "";
}

int deadlineSeconds(DeadlineClass deadline) {
    switch (deadline) {
    case DeadlineClass::short_: return 25;
    case DeadlineClass::medium: return 90;
    case DeadlineClass::long_: return 300;
    }
    return 25;
}

} // namespace corvane
