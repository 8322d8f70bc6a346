/*
 * Settles what a doctor run is measured against and turns its checks into readiness per
 * capability. The two resolve functions choose a doctor and a client profile, each with a text
 * saying which rule decided. From that pair the check catalogue yields the required ids, and
 * enforceRequiredChecks puts a failing check in place of a required one that is absent or marked
 * optional. capabilityReadiness then folds the list it is given and the planner's verdict into one
 * status, keeping the less ready.
 */
#include "Corvane/Setup/DoctorProfiles.hpp"

#include "Corvane/Channels/OperationCapabilityRegistry.hpp"

#include <algorithm>

namespace corvane::SetupDoctor {

namespace {

// Orders statuses from least to most ready so that combined can compare them; notInProfile ranks
// last and therefore loses to any other status.
int rank(CapabilityStatus status) {
    switch (status) {
    case CapabilityStatus::notReady: return 0;
    case CapabilityStatus::unknownLiveVerifyRequired: return 1;
    case CapabilityStatus::ready: return 2;
    case CapabilityStatus::notInProfile: break;
    }
    return 3;
}

// The less ready of the two; a tie keeps the first.
CapabilityStatus combined(CapabilityStatus a, CapabilityStatus b) { return rank(b) < rank(a) ? b : a; }

bool isKnownClientContext(const std::string& context) {
    return context == "claude_code" || context == "claude_desktop" || context == "cursor" || context == "vscode";
}

bool namesAnEntry(const ClaudeRegistration& registration) {
    using Kind = ClaudeRegistration::Kind;
    // Three kinds count as an entry; a registration of another kind lets the automatic client
    // choice move on to its next source.
    return registration.kind == Kind::registered || registration.kind == Kind::nameOnly ||
           registration.kind == Kind::commandOnly;
}

ResolvedProfile<DoctorProfile> automaticDoctorProfile(const Runtime& runtime, const ManualValidationApprovals& approvals) {
    const bool keycmd = approvals.contains(ManualValidationChannel::midiKeyCommands);
    const bool scripter = approvals.contains(ManualValidationChannel::scripter);
    // Both approvals must be tested before either one alone, or the full profile could not be
    // reached. With neither, the profile is core and the launch context changes just the basis
    // text.
    if (keycmd && scripter) return {DoctorProfile::full, "manual_store_all_channels"};
    if (keycmd) return {DoctorProfile::keycmd, "manual_store_midi_key_commands"};
    if (scripter) return {DoctorProfile::legacyScripter, "manual_store_scripter"};
    auto context = runtime.launchContext().context;
    return {DoctorProfile::core, isKnownClientContext(context) ? "launch_context_default_core" : "default_core"};
}

ResolvedProfile<ClientProfile> automaticClientProfile(const Runtime& runtime, const ClaudeRegistration& registration) {
    auto context = runtime.launchContext().context;
    if (context == "claude_code") return {ClientProfile::claudeCode, "launch_context"};
    if (context == "claude_desktop") return {ClientProfile::claudeDesktop, "launch_context"};
    if (context == "cursor") return {ClientProfile::cursor, "launch_context"};
    if (context == "vscode") return {ClientProfile::vscode, "launch_context"};
    // Configuration matters only when the launch context names no known client. The desktop
    // registration is read last, after the one passed in has failed to name an entry, so an entry
    // in both gives claudeCode.
    if (namesAnEntry(registration)) return {ClientProfile::claudeCode, "registration_config"};
    if (namesAnEntry(runtime.readClaudeDesktopRegistration())) return {ClientProfile::claudeDesktop, "registration_config"};
    return {ClientProfile::claudeCode, "default_claude_code"};
}

Check requiredCheckProblem(const std::string& id, const std::string& reason) {
    Check check;
    check.id = id;
    // The first non-empty piece before a dot; an id without a dot has no domain of its own.
    if (id.find('.') != std::string::npos) {
        // Works on a view of the id, so stripping leading dots copies nothing: ".mcp.entry" gives
        // "mcp", while an id of dots alone leaves the domain empty and falls to runtime below.
        std::string_view rest = id;
        while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
        check.domain = std::string(rest.substr(0, rest.find('.')));
    }
    if (check.domain.empty()) check.domain = "runtime";
    check.category = categoryForDomain(check.domain);
    check.status = CheckStatus::fail;
    check.severity = Severity::error;
    check.summary = reason == "required_check_missing"
                        ? "Required doctor check was not emitted; readiness cannot be claimed."
                        : "Required doctor check was emitted as optional; readiness cannot be claimed.";
    check.evidence = sanitizeEvidence({{"reason", reason}});
    check.remediation = {SetupRemediationType::manual, "Report this doctor bug with the missing check id: " + id};
    return check;
}

} // namespace

std::optional<std::string> optionValue(std::string_view flag, const std::vector<std::string>& arguments) {
    auto found = std::find(arguments.begin(), arguments.end(), flag);
    // The first occurrence of the flag counts, and the argument after it is returned as it stands,
    // even if it is itself a flag. A flag in last place has no value and reads as absent;
    // "--profile=core" does not match "--profile".
    if (found == arguments.end() || found + 1 == arguments.end()) return std::nullopt;
    return *(found + 1);
}

ResolvedProfile<DoctorProfile> resolveDoctorProfile(const std::vector<std::string>& arguments, const Runtime& runtime,
                                                    const ManualValidationApprovals& approvals) {
    auto value = optionValue("--profile", arguments);
    auto profile = value ? doctorProfileFromRaw(*value) : std::nullopt;
    // An unknown profile name is handled like an absent flag and raises no error.
    if (!profile) return automaticDoctorProfile(runtime, approvals);
    if (*profile == DoctorProfile::automatic) {
        auto automatic = automaticDoctorProfile(runtime, approvals);
        // Tells a requested automatic choice from a silent one: "default_core" becomes
        // "explicit_auto_default_core".
        automatic.basis = "explicit_auto_" + automatic.basis;
        return automatic;
    }
    return {*profile, "explicit_flag"};
}

ResolvedProfile<ClientProfile> resolveClientProfile(const std::vector<std::string>& arguments, const Runtime& runtime,
                                                    const ClaudeRegistration& registration) {
    auto value = optionValue("--client", arguments);
    auto client = value ? clientProfileFromRaw(*value) : std::nullopt;
    // Unlike the doctor profile, an explicit automatic client keeps the basis of the automatic
    // rule unchanged.
    if (!client || *client == ClientProfile::automatic) return automaticClientProfile(runtime, registration);
    return {*client, "explicit_flag"};
}

std::set<std::string> requiredCheckIDs(DoctorProfile doctor, ClientProfile client) {
    std::set<std::string> required;
    for (const auto& row : checkCatalogue()) {
        // A row that is optional by default is never required. For an automatic client, which has
        // no particular client to match, a row counts only if it carries no client rule.
        if (row.optionalByDefault || !ruleMatches(row.profileRule, profileRuleName(doctor))) continue;
        const bool clientPasses =
            client == ClientProfile::automatic ? !row.clientRule.has_value() : ruleMatches(row.clientRule, rawValue(client));
        if (clientPasses) required.insert(std::string(rawValue(row.id)));
    }
    return required;
}

// Keeps the order of the incoming checks and appends missing ones in catalogue order. With a, b
// and c required, input a, b where b is optional gives a, a failure for b, then a failure for c.
std::vector<Check> enforceRequiredChecks(const std::vector<Check>& checks, DoctorProfile doctor, ClientProfile client) {
    auto required = requiredCheckIDs(doctor, client);
    std::vector<Check> enforced;
    std::set<std::string> present;
    for (const auto& check : checks) {
        // Recorded before the replacement is decided, so a required check marked optional is
        // reported once and not again as missing.
        present.insert(check.id);
        if (required.contains(check.id) && check.optional)
            enforced.push_back(requiredCheckProblem(check.id, "required_check_marked_optional"));
        else
            enforced.push_back(check);
    }
    for (const auto& id : checkIDsInCatalogueOrder())
        if (required.contains(id) && !present.contains(id)) enforced.push_back(requiredCheckProblem(id, "required_check_missing"));
    return enforced;
}

std::map<std::string, CapabilityReadiness> capabilityReadiness(const std::vector<Check>& checks, DoctorProfile doctor) {
    namespace Planner = OperationCapabilityRegistry;
    const auto effective = doctor == DoctorProfile::automatic ? DoctorProfile::core : doctor;
    std::map<std::string, const Check*> byID;
    for (const auto& check : checks) byID.emplace(check.id, &check);
    Planner::CheckResults settled;
    std::set<std::string> unsettled;
    for (const auto& check : checks) {
        // A warning counts as a negative result, just like a failure. Manual and skipped checks
        // have no result yet and go to the planner separately instead of as false.
        if (check.status == CheckStatus::pass) settled[check.id] = true;
        else if (check.status == CheckStatus::warn || check.status == CheckStatus::fail) settled[check.id] = false;
        else unsettled.insert(check.id);
    }

    std::map<std::string, CapabilityReadiness> readiness;
    for (const auto& capability : capabilityCatalogue()) {
        CapabilityReadiness entry;
        entry.liveVerification = capability.liveVerification;
        for (const auto& row : checkCatalogue())
            if (std::find(row.capabilityGroups.begin(), row.capabilityGroups.end(), capability.id) != row.capabilityGroups.end())
                entry.checks.emplace_back(rawValue(row.id));
        if (!capability.profiles.contains(effective)) {
            entry.status = CapabilityStatus::notInProfile;
            readiness[capability.id] = std::move(entry);
            continue;
        }
        bool missing = false, failing = false, unverified = false;
        for (const auto& id : entry.checks) {
            auto found = byID.find(id);
            if (found == byID.end()) {
                missing = true;
                continue;
            }
            auto status = found->second->status;
            failing = failing || status == CheckStatus::fail || status == CheckStatus::warn;
            unverified = unverified || status == CheckStatus::manual || status == CheckStatus::skipped;
        }
        // A missing or failing check outweighs an unverified one: pass plus manual gives
        // unknownLiveVerifyRequired, while pass, manual and warn give notReady. mixer_mcu stays at
        // unknownLiveVerifyRequired even when its checks all pass.
        entry.status = missing || failing ? CapabilityStatus::notReady
                       : unverified       ? CapabilityStatus::unknownLiveVerifyRequired
                       : capability.id == "mixer_mcu" ? CapabilityStatus::unknownLiveVerifyRequired
                                                      : CapabilityStatus::ready;
        auto plans = Planner::plans(capability.id, settled, unsettled);
        // Without an aggregate the status rests on the checks alone and no operation rows are
        // added.
        if (auto aggregate = Planner::readiness(plans)) {
            CapabilityStatus mapped = CapabilityStatus::notReady;
            switch (*aggregate) {
            case Planner::OperationReadiness::readyVerified: mapped = CapabilityStatus::ready; break;
            case Planner::OperationReadiness::readyDegraded:
            case Planner::OperationReadiness::unknownLiveVerifyRequired: mapped = CapabilityStatus::unknownLiveVerifyRequired; break;
            case Planner::OperationReadiness::manualSetupRequired:
            case Planner::OperationReadiness::notReady: mapped = CapabilityStatus::notReady; break;
            }
            // The planner can lower the status but not raise it: ready with readyDegraded becomes
            // unknownLiveVerifyRequired, while notReady with readyVerified stays notReady.
            entry.status = combined(entry.status, mapped);
            for (const auto& plan : plans) {
                OperationReadinessRow row{plan.operation, std::string(Planner::rawValue(plan.readiness)), {}, std::nullopt};
                for (auto channel : Planner::availableChannels(plan.candidates)) row.executableChannels.emplace_back(rawValue(channel));
                auto blocked = std::find_if(plan.candidates.begin(), plan.candidates.end(),
                                            [](const Planner::CandidatePlan& c) { return c.block.has_value(); });
                // The first blocked candidate in plan order names the check, even if other
                // candidates still offer channels.
                if (blocked != plan.candidates.end()) row.blockedBy = blocked->blockingCheck;
                entry.operations.push_back(std::move(row));
            }
        }
        readiness[capability.id] = std::move(entry);
    }
    return readiness;
}

} // namespace corvane::SetupDoctor
