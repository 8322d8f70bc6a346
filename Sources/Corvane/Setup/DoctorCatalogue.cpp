/*
 * Holds the doctor's fixed data: three tables that pair enum values with their external names, the
 * catalogue of checks, and the table of capabilities. The name tables are the base, since anchors,
 * map keys, JSON and profile rules are all spelled with the strings they give. buildCatalogue
 * assembles the rows in evaluation order, and checkCatalogue keeps the single built copy. The
 * lookups by id, the id list, the dependency map and the anchor map are derived from that copy on
 * their first call, so a change to a row reaches them without further edits. Rule matching then
 * decides which profiles a check is required for.
 */
#include "Corvane/Setup/DoctorCatalogue.hpp"

#include "Corvane/Setup/RawValueTable.hpp"

namespace corvane::SetupDoctor {

namespace {

// The strings are external identifiers: they key the derived maps, appear in JSON and shape the
// documentation anchors, so renaming one changes all three. A new check needs an enumerator, a
// pair here with the count raised, and a row in buildCatalogue.
constexpr raw::Table<DoctorCheckID, 27> checkIDNames{{
    {DoctorCheckID::binaryPath, "binary.path"},
    {DoctorCheckID::binaryExecutable, "binary.executable"},
    {DoctorCheckID::binaryVersion, "binary.version"},
    {DoctorCheckID::installSource, "install.source"},
    {DoctorCheckID::installBinaryInventory, "install.binary_inventory"},
    {DoctorCheckID::installShareDir, "install.share_dir"},
    {DoctorCheckID::releaseSignature, "release.signature"},
    {DoctorCheckID::releaseQuarantine, "release.quarantine"},
    {DoctorCheckID::mcpClaudeCodeRegistration, "mcp.claude_code_registration"},
    {DoctorCheckID::mcpRegistrationTarget, "mcp.registration_target"},
    {DoctorCheckID::mcpClaudeDesktopRegistration, "mcp.claude_desktop_registration"},
    {DoctorCheckID::permissionsAccessibility, "permissions.accessibility"},
    {DoctorCheckID::permissionsAutomationLogicPro, "permissions.automation_logic_pro"},
    {DoctorCheckID::permissionsAutomationSystemEvents, "permissions.automation_system_events"},
    {DoctorCheckID::permissionsPostEventAccess, "permissions.post_event_access"},
    {DoctorCheckID::permissionsLaunchContext, "permissions.launch_context"},
    {DoctorCheckID::permissionsTCCCrossContext, "permissions.tcc_cross_context"},
    {DoctorCheckID::systemMacOSVersion, "system.macos_version"},
    {DoctorCheckID::logicInstallation, "logic.installation"},
    {DoctorCheckID::logicVersionSupport, "logic.version_support"},
    {DoctorCheckID::logicApplicationState, "logic.application_state"},
    {DoctorCheckID::logicBlockingDialog, "logic.blocking_dialog"},
    {DoctorCheckID::channelsManualValidation, "channels.manual_validation"},
    {DoctorCheckID::channelsKeycmdReference, "channels.keycmd_reference"},
    {DoctorCheckID::channelsMCUWiringHint, "channels.mcu_wiring_hint"},
    {DoctorCheckID::dependenciesClickFallback, "dependencies.click_fallback"},
    {DoctorCheckID::updatesLatestRelease, "updates.latest_release"},
}};

// These names are also the pieces that profileRule strings are made of, so "legacy-scripter" must
// keep its hyphen in both places.
constexpr raw::Table<DoctorProfile, 6> doctorProfileNames{{
    {DoctorProfile::automatic, "auto"},
    {DoctorProfile::core, "core"},
    {DoctorProfile::mixer, "mixer"},
    {DoctorProfile::keycmd, "keycmd"},
    {DoctorProfile::legacyScripter, "legacy-scripter"},
    {DoctorProfile::full, "full"},
}};

// "claude-code" and "claude-desktop" are repeated as clientRule values in buildCatalogue and must
// stay spelled alike.
constexpr raw::Table<ClientProfile, 7> clientProfileNames{{
    {ClientProfile::automatic, "auto"},
    {ClientProfile::claudeCode, "claude-code"},
    {ClientProfile::claudeDesktop, "claude-desktop"},
    {ClientProfile::cursor, "cursor"},
    {ClientProfile::vscode, "vscode"},
    {ClientProfile::terminal, "terminal"},
    {ClientProfile::custom, "custom"},
}};

// "docs/SETUP.md#doctor-" + the id without its dot and with hyphens for underscores.
std::string anchorFor(DoctorCheckID id) {
    std::string anchor = "docs/SETUP.md#doctor-";
    // For example "install.binary_inventory" loses its dot and swaps its underscore, giving
    // "docs/SETUP.md#doctor-installbinary-inventory". A heading in the guide has to produce the
    // same anchor for the link to land.
    for (char c : rawValue(id)) {
        if (c == '.') continue;
        anchor += c == '_' ? '-' : c;
    }
    return anchor;
}

// The ids must match those in capabilityCatalogue, which lists the same nine; a capability added
// there has to be added here too, or the checks that use this list will not be tied to it.
const std::vector<std::string>& allNineCapabilities() {
    static const std::vector<std::string> all{"core_transport", "track_management",  "midi_import",
                                              "mixer_ax",       "mixer_mcu",         "project_lifecycle",
                                              "keycmd_only_ops", "legacy_scripter", "verified_plugin_applyback"};
    return all;
}

// Works in two passes: the first creates rows with the common fields, the second sets the few
// fields that differ. Row order is evaluation order, so a check must stand after the checks it
// depends on, as logicBlockingDialog stands after both logicApplicationState and
// permissionsAccessibility.
std::vector<DoctorCheckDefinition> buildCatalogue() {
    using ID = DoctorCheckID;
    // Fields not set here keep the struct's defaults: included always, not optional, no profile
    // rule and no client rule. The vectors are taken by value and moved, so passing the shared
    // capability list copies it and leaves the original intact.
    auto row = [](ID id, std::vector<ID> dependencies = {}, std::vector<std::string> groups = {}) {
        DoctorCheckDefinition definition;
        definition.id = id;
        definition.dependencies = std::move(dependencies);
        definition.capabilityGroups = std::move(groups);
        definition.remediationAnchor = anchorFor(id);
        return definition;
    };
    const auto& all = allNineCapabilities();
    std::vector<DoctorCheckDefinition> rows{
        row(ID::binaryPath, {}, all),
        row(ID::binaryExecutable, {}, all),
        row(ID::binaryVersion),
        row(ID::installSource),
        row(ID::installBinaryInventory),
        row(ID::installShareDir),
        row(ID::releaseSignature),
        row(ID::releaseQuarantine),
        row(ID::mcpClaudeCodeRegistration),
        row(ID::mcpRegistrationTarget, {ID::mcpClaudeCodeRegistration}),
        row(ID::mcpClaudeDesktopRegistration),
        row(ID::permissionsAccessibility, {}, all),
        row(ID::permissionsAutomationLogicPro, {},
            {"track_management", "project_lifecycle", "mixer_ax", "verified_plugin_applyback"}),
        row(ID::permissionsAutomationSystemEvents, {}, {"midi_import", "project_lifecycle"}),
        row(ID::permissionsPostEventAccess, {}, all),
        row(ID::permissionsLaunchContext),
        row(ID::permissionsTCCCrossContext),
        row(ID::systemMacOSVersion),
        row(ID::logicInstallation, {}, all),
        row(ID::logicVersionSupport, {ID::logicInstallation}, all),
        row(ID::logicApplicationState, {}, all),
        row(ID::logicBlockingDialog, {ID::logicApplicationState, ID::permissionsAccessibility},
            {"track_management", "mixer_ax", "verified_plugin_applyback"}),
        // Before manual validation, which depends on it.
        row(ID::channelsKeycmdReference, {}, {"keycmd_only_ops"}),
        row(ID::channelsManualValidation, {ID::channelsKeycmdReference}, {"keycmd_only_ops", "legacy_scripter"}),
        row(ID::channelsMCUWiringHint, {}, {"mixer_mcu"}),
        row(ID::dependenciesClickFallback),
        row(ID::updatesLatestRelease),
    };
    // Iterates by reference because the rows themselves are changed; a copy would lose the edits.
    for (auto& definition : rows) {
        switch (definition.id) {
        // row gave this check an anchor like the others; clearing it keeps binary.version out of
        // remediationAnchorsByID, which therefore has 26 entries for 27 rows.
        case ID::binaryVersion: definition.remediationAnchor.reset(); break;
        // The pieces between the bars must equal the raw profile names. "core" is missing from
        // these channel rules, so the automatic profile, which counts as core, does not require
        // these checks.
        case ID::channelsKeycmdReference: definition.profileRule = "keycmd|full"; break;
        case ID::channelsManualValidation: definition.profileRule = "keycmd|legacy-scripter|full"; break;
        case ID::channelsMCUWiringHint: definition.profileRule = "full"; break;
        case ID::mcpClaudeCodeRegistration:
        case ID::mcpRegistrationTarget: definition.clientRule = "claude-code"; break;
        case ID::mcpClaudeDesktopRegistration: definition.clientRule = "claude-desktop"; break;
        // Being optional makes isRequiredForProfile answer false for this check under any profile,
        // although it has no profile rule.
        case ID::updatesLatestRelease:
            definition.inclusionRule = DoctorCheckInclusionRule::latestReleaseLookupAvailable;
            definition.optionalByDefault = true;
            break;
        // A new check without a case here keeps the defaults and so applies to all profiles.
        default: break;
        }
    }
    return rows;
}

} // namespace

const std::vector<DoctorCheckID>& allDoctorCheckIDs() {
    static const std::vector<DoctorCheckID> ids = raw::valuesOf(checkIDNames);
    return ids;
}

std::string_view rawValue(DoctorCheckID id) { return raw::nameOf(checkIDNames, id); }
std::optional<DoctorCheckID> doctorCheckIDFromRaw(std::string_view text) { return raw::valueNamed(checkIDNames, text); }

const std::vector<DoctorProfile>& allDoctorProfiles() {
    static const std::vector<DoctorProfile> profiles = raw::valuesOf(doctorProfileNames);
    return profiles;
}

const std::vector<ClientProfile>& allClientProfiles() {
    static const std::vector<ClientProfile> profiles = raw::valuesOf(clientProfileNames);
    return profiles;
}

std::string_view rawValue(DoctorProfile profile) { return raw::nameOf(doctorProfileNames, profile); }
std::string_view rawValue(ClientProfile profile) { return raw::nameOf(clientProfileNames, profile); }
std::optional<DoctorProfile> doctorProfileFromRaw(std::string_view text) { return raw::valueNamed(doctorProfileNames, text); }
std::optional<ClientProfile> clientProfileFromRaw(std::string_view text) { return raw::valueNamed(clientProfileNames, text); }

// Initialised once on first call, thread-safely, and never changed, so references to it and its
// rows can be kept. buildCatalogue must not call this function or the views derived from it,
// because re-entering a static's initialisation is undefined.
const std::vector<DoctorCheckDefinition>& checkCatalogue() {
    static const std::vector<DoctorCheckDefinition> catalogue = buildCatalogue();
    return catalogue;
}

// Holds copies of the rows, sorted by id text, so iterating it does not give evaluation order. The
// transparent std::less<> lets callers search with a string_view without building a string first.
const std::map<std::string, DoctorCheckDefinition, std::less<>>& checkCatalogueByID() {
    static const auto byID = [] {
        std::map<std::string, DoctorCheckDefinition, std::less<>> map;
        for (const auto& definition : checkCatalogue()) map.emplace(std::string(rawValue(definition.id)), definition);
        return map;
    }();
    return byID;
}

// Keeps the row order that the sorted maps lose, so "channels.keycmd_reference" comes before
// "channels.manual_validation" here, the reverse of allDoctorCheckIDs.
const std::vector<std::string>& checkIDsInCatalogueOrder() {
    static const auto ids = [] {
        std::vector<std::string> list;
        for (const auto& definition : checkCatalogue()) list.emplace_back(rawValue(definition.id));
        return list;
    }();
    return ids;
}

const std::map<std::string, std::vector<std::string>, std::less<>>& checkDependenciesByID() {
    static const auto dependencies = [] {
        std::map<std::string, std::vector<std::string>, std::less<>> map;
        for (const auto& definition : checkCatalogue()) {
            // Skipping before the map access matters, because operator[] would create an empty
            // entry. Four checks remain, among them "logic.blocking_dialog" with
            // "logic.application_state" and "permissions.accessibility".
            if (definition.dependencies.empty()) continue;
            auto& ids = map[std::string(rawValue(definition.id))];
            for (auto dependency : definition.dependencies) ids.emplace_back(rawValue(dependency));
        }
        return map;
    }();
    return dependencies;
}

const std::map<std::string, std::string, std::less<>>& remediationAnchorsByID() {
    static const auto anchors = [] {
        std::map<std::string, std::string, std::less<>> map;
        for (const auto& definition : checkCatalogue())
            if (definition.remediationAnchor) map.emplace(std::string(rawValue(definition.id)), *definition.remediationAnchor);
        return map;
    }();
    return anchors;
}

// The automatic profile is in none of the sets, so a caller has to turn it into core before
// testing membership. The ids must agree with the capabilityGroups strings in the check rows.
const std::vector<DoctorCapabilityDefinition>& capabilityCatalogue() {
    using P = DoctorProfile;
    static const std::vector<DoctorCapabilityDefinition> table{
        {"core_transport", {P::core, P::mixer, P::keycmd, P::legacyScripter, P::full}, std::nullopt},
        {"track_management", {P::core, P::mixer, P::full}, std::nullopt},
        {"midi_import", {P::full}, std::nullopt},
        {"mixer_ax", {P::mixer, P::full}, std::nullopt},
        {"mixer_mcu", {P::full}, "logic://system/health mcu.connected"},
        {"project_lifecycle", {P::core, P::mixer, P::full}, std::nullopt},
        {"keycmd_only_ops", {P::keycmd, P::full}, std::nullopt},
        {"legacy_scripter", {P::legacyScripter, P::full}, std::nullopt},
        {"verified_plugin_applyback", {P::mixer, P::full}, std::nullopt},
    };
    return table;
}

// Compares whole pieces, so "keycmd|legacy-scripter|full" matches "full" but not "legacy". An
// empty piece matches nothing, which means a rule that is present but empty rejects every value,
// while an absent rule accepts every value.
bool ruleMatches(const std::optional<std::string>& rule, std::string_view raw) {
    if (!rule) return true;
    std::string_view rest = *rule;
    while (true) {
        auto bar = rest.find('|');
        // With no bar left, find gives npos and substr takes the whole remainder, so the last
        // piece needs no special case.
        auto piece = rest.substr(0, bar);
        if (!piece.empty() && piece == raw) return true;
        // Must come before remove_prefix: npos + 1 wraps to 0, which would remove nothing and loop
        // forever.
        if (bar == std::string_view::npos) return false;
        rest.remove_prefix(bar + 1);
    }
}

std::string_view profileRuleName(DoctorProfile profile) {
    return profile == DoctorProfile::automatic ? rawValue(DoctorProfile::core) : rawValue(profile);
}

// Looks at the profile rule and the optional flag alone; the client rule and inclusion rule are
// not consulted. For channels.keycmd_reference, automatic becomes "core", which "keycmd|full"
// lacks, so the answer is false, while full gives true.
bool isRequiredForProfile(DoctorCheckID id, DoctorProfile profile) {
    const auto& byID = checkCatalogueByID();
    auto found = byID.find(rawValue(id));
    if (found == byID.end() || found->second.optionalByDefault) return false;
    return ruleMatches(found->second.profileRule, profileRuleName(profile));
}

// nlohmann::json finds these overloads by argument-dependent lookup, so they must stay in the
// enums' namespace. Without them the enums would be written as integers, and reordering the
// enumerators would change the meaning of stored data.
void to_json(nlohmann::json& json, const DoctorCheckID& id) { json = std::string(rawValue(id)); }
void from_json(const nlohmann::json& json, DoctorCheckID& id) { raw::decode(checkIDNames, json, id); }
void to_json(nlohmann::json& json, const DoctorProfile& profile) { json = std::string(rawValue(profile)); }
void from_json(const nlohmann::json& json, DoctorProfile& profile) {
    raw::decode(doctorProfileNames, json, profile);
}
void to_json(nlohmann::json& json, const ClientProfile& profile) { json = std::string(rawValue(profile)); }
void from_json(const nlohmann::json& json, ClientProfile& profile) {
    raw::decode(clientProfileNames, json, profile);
}

} // namespace corvane::SetupDoctor
