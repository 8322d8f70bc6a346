#pragma once
// The doctor's check catalogue: the 27 check identities, the doctor and client profiles that select
// them, the static rows that fix the evaluation order, dependencies, rules and anchors, and the
// capability table that readiness is computed over. Data only; the checks live beside it.

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::SetupDoctor {

enum class DoctorCheckID {
    binaryPath,
    binaryExecutable,
    binaryVersion,
    installSource,
    installBinaryInventory,
    installShareDir,
    releaseSignature,
    releaseQuarantine,
    mcpClaudeCodeRegistration,
    mcpRegistrationTarget,
    mcpClaudeDesktopRegistration,
    permissionsAccessibility,
    permissionsAutomationLogicPro,
    permissionsAutomationSystemEvents,
    permissionsPostEventAccess,
    permissionsLaunchContext,
    permissionsTCCCrossContext,
    systemMacOSVersion,
    logicInstallation,
    logicVersionSupport,
    logicApplicationState,
    logicBlockingDialog,
    channelsManualValidation,
    channelsKeycmdReference,
    channelsMCUWiringHint,
    dependenciesClickFallback,
    updatesLatestRelease,
};

// Every case, in case order (not the catalogue's order).
const std::vector<DoctorCheckID>& allDoctorCheckIDs();
std::string_view rawValue(DoctorCheckID id);
// Exact, case-sensitive match of one of the 27 check ids.
std::optional<DoctorCheckID> doctorCheckIDFromRaw(std::string_view raw);

enum class DoctorProfile { automatic, core, mixer, keycmd, legacyScripter, full };
enum class ClientProfile { automatic, claudeCode, claudeDesktop, cursor, vscode, terminal, custom };

const std::vector<DoctorProfile>& allDoctorProfiles();
const std::vector<ClientProfile>& allClientProfiles();
std::string_view rawValue(DoctorProfile profile);
std::string_view rawValue(ClientProfile profile);
std::optional<DoctorProfile> doctorProfileFromRaw(std::string_view raw);
std::optional<ClientProfile> clientProfileFromRaw(std::string_view raw);

enum class DoctorCheckInclusionRule { always, latestReleaseLookupAvailable };

struct DoctorCheckDefinition {
    DoctorCheckID id = DoctorCheckID::binaryPath;
    std::vector<DoctorCheckID> dependencies;
    DoctorCheckInclusionRule inclusionRule = DoctorCheckInclusionRule::always;
    bool optionalByDefault = false;
    std::vector<std::string> capabilityGroups;
    std::optional<std::string> remediationAnchor;
    std::optional<std::string> profileRule;
    std::optional<std::string> clientRule;
    friend bool operator==(const DoctorCheckDefinition&, const DoctorCheckDefinition&) = default;
};

struct DoctorCapabilityDefinition {
    std::string id;
    std::set<DoctorProfile> profiles;
    std::optional<std::string> liveVerification;
    friend bool operator==(const DoctorCapabilityDefinition&, const DoctorCapabilityDefinition&) = default;
};

// The catalogue in evaluation order, built once on first use.
const std::vector<DoctorCheckDefinition>& checkCatalogue();
const std::map<std::string, DoctorCheckDefinition, std::less<>>& checkCatalogueByID();
const std::vector<std::string>& checkIDsInCatalogueOrder();
// Check id → dependency ids (rows that have any) and check id → anchor (rows that have one).
const std::map<std::string, std::vector<std::string>, std::less<>>& checkDependenciesByID();
const std::map<std::string, std::string, std::less<>>& remediationAnchorsByID();
const std::vector<DoctorCapabilityDefinition>& capabilityCatalogue();

// Whether a "|"-separated rule names the raw value as one whole piece; an absent rule names every value.
bool ruleMatches(const std::optional<std::string>& rule, std::string_view rawValue);
// The profile's name in rules: `automatic` counts as "core".
std::string_view profileRuleName(DoctorProfile profile);
// The row exists, is not optional by default, and its profile rule admits the profile.
bool isRequiredForProfile(DoctorCheckID id, DoctorProfile profile);

void to_json(nlohmann::json& json, const DoctorCheckID& id);
void from_json(const nlohmann::json& json, DoctorCheckID& id);
void to_json(nlohmann::json& json, const DoctorProfile& profile);
void from_json(const nlohmann::json& json, DoctorProfile& profile);
void to_json(nlohmann::json& json, const ClientProfile& profile);
void from_json(const nlohmann::json& json, ClientProfile& profile);

} // namespace corvane::SetupDoctor
