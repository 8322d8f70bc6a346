#pragma once
// Which yardstick a doctor run uses: the doctor and client profiles (from the options or an automatic
// rule, each with its basis), the checks they require, and the readiness of every capability.

#include "Corvane/Core/Host/ManualValidationStore.hpp"
#include "Corvane/Setup/DoctorRuntime.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane::SetupDoctor {

template <class Profile> struct ResolvedProfile {
    Profile profile;
    std::string basis;
    friend bool operator==(const ResolvedProfile&, const ResolvedProfile&) = default;
};

std::optional<std::string> optionValue(std::string_view flag, const std::vector<std::string>& arguments);
ResolvedProfile<DoctorProfile> resolveDoctorProfile(const std::vector<std::string>& arguments, const Runtime& runtime,
                                                    const ManualValidationApprovals& approvals);
ResolvedProfile<ClientProfile> resolveClientProfile(const std::vector<std::string>& arguments, const Runtime& runtime,
                                                    const ClaudeRegistration& registration);
std::set<std::string> requiredCheckIDs(DoctorProfile doctor, ClientProfile client);
std::vector<Check> enforceRequiredChecks(const std::vector<Check>& checks, DoctorProfile doctor, ClientProfile client);
std::map<std::string, CapabilityReadiness> capabilityReadiness(const std::vector<Check>& checks, DoctorProfile doctor);

} // namespace corvane::SetupDoctor
