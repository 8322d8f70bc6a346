/*
 * Finds Logic Pro copies, picks the one the checks should speak about, and builds the results for
 * the system version, installation, supported version, running state and blocking dialogs.
 * Discovery yields a list sorted by path, recognition drops foreign bundles, and selection prefers
 * the desktop edition by the records in the variant policy. The installation and version checks
 * share that selection, so they describe the same copy when given the same list and policy. Checks
 * with prerequisites take the earlier results and are skipped when one of them blocks, so callers
 * must run the checks in dependency order.
 */
#include "Corvane/Setup/LogicChecks.hpp"

#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Setup/DoctorText.hpp"
#include "Corvane/Setup/SemanticVersion.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

namespace corvane::SetupDoctor {

namespace {

// These are the record names that count as editions. The record named "unknown" is not one of
// them, and callers that accept it test for it separately.
bool isEditionName(std::string_view name) { return name == "desktop" || name == "creator_studio"; }

// Creator Studio has no path here because it is matched by bundle identifier alone, whereas
// desktop can also be found by its install path.
struct EditionRecords {
    std::string desktopPath, desktopBundleID, creatorStudioBundleID;
};

// A missing record leaves empty texts, which match no application.
EditionRecords editionRecords(const LogicProVariantTable& policy) {
    EditionRecords records;
    if (auto desktop = policy.recordNamed("desktop")) {
        records.desktopPath = desktop->defaultInstallPath;
        records.desktopBundleID = desktop->bundleID;
    }
    if (auto creatorStudio = policy.recordNamed("creator_studio")) records.creatorStudioBundleID = creatorStudio->bundleID;
    return records;
}

// An empty wanted identifier is refused first; otherwise a policy without the record would match
// an app whose identifier is empty too.
bool hasBundleID(const LogicAppInfo& app, const std::string& bundleID) {
    return !bundleID.empty() && app.bundleID && *app.bundleID == bundleID;
}

bool atPath(const LogicAppInfo& app, const std::string& path) { return !path.empty() && app.path == path; }

std::string joinedPaths(const std::vector<LogicAppInfo>& apps) {
    std::vector<std::string> paths;
    for (const auto& app : apps) paths.push_back(app.path);
    return text::joined(paths, ",");
}

// The supported editions' records in manifest order.
std::vector<LogicProVariantRecord> editionRecordsInOrder(const LogicProVariantTable& policy) {
    std::vector<LogicProVariantRecord> records;
    for (auto variant : policy.supportedVariants()) {
        auto name = rawValue(variant);
        // Supported variants with another name are passed over, so discovery does not search for
        // them.
        if (!isEditionName(name)) continue;
        if (auto record = policy.recordNamed(name)) records.push_back(*record);
    }
    return records;
}

} // namespace

// The two platform lookups may be empty functions, and the readers below test them before calling.
// The policy pointer has no such test and must not be null when apps are searched for.
LogicAppSources LogicAppSources::fromPlatform(const HostPlatform& platform,
                                              std::shared_ptr<const LogicProVariantTable> policy, std::string home) {
    return LogicAppSources{std::move(policy), std::move(home), platform.applicationLocation, platform.bundleInfo};
}

LogicAppSources LogicAppSources::live() {
    return fromPlatform(HostPlatform::live(), LogicProVariantPolicy::shared(), SecureFD::homeDirectory());
}

// Joins what the disk shows with what the platform reports. An existing path that is not a
// directory is refused, as an app bundle is a directory; a path not found on disk is still
// accepted if the platform has information for it.
std::optional<LogicAppInfo> readLogicAppInfo(const std::string& path, const LogicAppSources& sources) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    const bool onDisk = !error && std::filesystem::exists(status);
    if (onDisk && !std::filesystem::is_directory(status)) return std::nullopt;
    auto info = sources.bundleInfo ? sources.bundleInfo(path) : std::nullopt;
    // A bundle that is not on disk exists only as the platform describes it.
    if (!info) {
        if (!onDisk) return std::nullopt;
        // The directory is there but nothing describes it, so it is returned with neither version
        // nor identifier. Recognition later drops such an entry.
        return LogicAppInfo{path, std::nullopt, std::nullopt, false};
    }
    // Readable means that a version was found. An app with an identifier but no version is kept as
    // unreadable, which lets the installation check tell it from a missing one.
    return LogicAppInfo{path, info->shortVersion, info->identifier, info->shortVersion.has_value()};
}

// Searches the usual places first and then asks the platform where each bundle identifier lives,
// which also finds copies kept elsewhere. Keying by path means a copy found both ways appears
// once.
std::vector<LogicAppInfo> findLogicApps(const LogicAppSources& sources) {
    std::map<std::string, LogicAppInfo> found;
    auto read = [&](const std::string& path) {
        if (auto info = readLogicAppInfo(path, sources)) found[path] = *info;
    };
    const auto records = editionRecordsInOrder(*sources.policy);
    for (const auto& record : records) {
        auto name = text::lastPathComponent(record.defaultInstallPath);
        // A default path of "/Applications/Logic Pro.app" and a home of "/Users/me" give that path
        // and "/Users/me/Applications/Logic Pro.app".
        for (const auto& candidate : {record.defaultInstallPath, sources.home + "/Applications/" + name})
            read(candidate);
    }
    for (const auto& record : records) {
        if (!sources.applicationLocation) break;
        auto location = sources.applicationLocation(record.bundleID);
        // A location that was already read is not read again; a new one still has to pass the same
        // reader before it is listed.
        if (location && !found.contains(*location)) read(*location);
    }
    std::vector<LogicAppInfo> apps;
    // The map keeps its paths in ascending order.
    for (const auto& [path, info] : found) apps.push_back(info);
    return apps;
}

std::vector<LogicAppInfo> findLogicApps() { return findLogicApps(LogicAppSources::live()); }

// An app with an identifier stays only if the policy knows it as an edition or under the record
// named "unknown". Without an identifier there is nothing to look up, so a readable version is
// enough. The input order is preserved.
std::vector<LogicAppInfo> recognizedLogicApps(const std::vector<LogicAppInfo>& apps, const LogicProVariantTable& policy) {
    std::vector<LogicAppInfo> recognized;
    for (const auto& app : apps) {
        bool keep = false;
        if (app.bundleID) {
            auto record = policy.recordWithBundleID(*app.bundleID);
            keep = record && (isEditionName(record->name) || record->name == "unknown");
        } else {
            keep = app.readable;
        }
        if (keep) recognized.push_back(app);
    }
    return recognized;
}

// Tries three rules from strongest to weakest: desktop path with desktop identifier, that
// identifier at any path, then the path alone. A genuine desktop copy in the home folder therefore
// beats another bundle sitting at the default path. Within a rule the first app in the list wins,
// and a policy without a desktop record selects nothing.
std::optional<LogicAppInfo> selectPrimaryLogicApp(const std::vector<LogicAppInfo>& apps, const LogicProVariantTable& policy) {
    auto records = editionRecords(policy);
    auto first = [&](auto predicate) -> std::optional<LogicAppInfo> {
        auto match = std::find_if(apps.begin(), apps.end(), predicate);
        if (match == apps.end()) return std::nullopt;
        return *match;
    };
    if (auto app = first([&](const LogicAppInfo& a) { return atPath(a, records.desktopPath) && hasBundleID(a, records.desktopBundleID); }))
        return app;
    if (auto app = first([&](const LogicAppInfo& a) { return hasBundleID(a, records.desktopBundleID); })) return app;
    return first([&](const LogicAppInfo& a) { return atPath(a, records.desktopPath); });
}

// True only if no app can be selected as desktop and at least one carries the Creator Studio
// identifier. An empty list gives false.
bool onlyUnshippedVariantFound(const std::vector<LogicAppInfo>& apps, const LogicProVariantTable& policy) {
    if (selectPrimaryLogicApp(apps, policy)) return false;
    auto creatorStudio = editionRecords(policy).creatorStudioBundleID;
    return std::any_of(apps.begin(), apps.end(), [&](const LogicAppInfo& app) { return hasBundleID(app, creatorStudio); });
}

// Filters before selecting, because an unreadable copy at the default path would otherwise win and
// hide a readable one elsewhere. A returned app has a version, so callers may dereference it once
// they have tested the app itself.
std::optional<LogicAppInfo> primaryReadableLogicApp(const std::vector<LogicAppInfo>& apps,
                                                    const LogicProVariantTable& policy) {
    std::vector<LogicAppInfo> readable;
    for (const auto& app : recognizedLogicApps(apps, policy))
        if (app.readable && app.version) readable.push_back(app);
    return selectPrimaryLogicApp(readable, policy);
}

Check checkMacOSVersion(const Runtime& runtime) {
    const auto id = DoctorCheckID::systemMacOSVersion;
    auto version = runtime.macOSVersion();
    if (!version)
        return makeCheck(id, CheckStatus::skipped, "macOS version could not be determined.",
                         {{"reason", "version_unreadable"}}, remediationFor(id, SetupRemediationType::docs), Severity::info,
                         DoctorSkipReason::versionUnreadable);
    const auto text = versionText(*version);
    const auto minimum = std::to_string(minimumMacOSMajor);
    Evidence evidence{{"version", text}, {"minimum_major", minimum}};
    if (version->major >= minimumMacOSMajor)
        return makeCheck(id, CheckStatus::pass, "macOS " + text + " meets the minimum (" + minimum + "+).", evidence,
                         noRemediation(), Severity::info);
    return makeCheck(id, CheckStatus::fail, "macOS " + text + " is below the required minimum (" + minimum + "+).",
                     evidence, remediationFor(id, SetupRemediationType::docs), Severity::error);
}

// The exits run from nothing recognised, through Creator Studio alone and no readable desktop
// copy, to a pass. Each later step relies on the earlier ones having returned.
Check checkLogicInstallation(const std::vector<LogicAppInfo>& apps, const LogicProVariantTable& policy) {
    const auto id = DoctorCheckID::logicInstallation;
    const auto docs = remediationFor(id, SetupRemediationType::docs);
    auto recognized = recognizedLogicApps(apps, policy);
    if (recognized.empty())
        return makeCheck(id, CheckStatus::fail,
                         "Logic Pro.app was not found in /Applications or ~/Applications (desktop or Creator Studio).",
                         {{"path", "not_found"}}, docs, Severity::error);
    // Must come before the search for a readable primary app. That search finds nothing for
    // Creator Studio alone, and the result would then be a skipped check about an unreadable
    // version instead of this failure.
    if (onlyUnshippedVariantFound(recognized, policy))
        return makeCheck(id, CheckStatus::fail,
                         "Only Logic Pro Creator Studio was found. This release ships for desktop Logic Pro only; Creator "
                         "Studio is recognised so it is not driven by mistake.",
                         {{"reason", "unshipped_variant_only"}, {"path", joinedPaths(recognized)}}, docs, Severity::error);
    auto primary = primaryReadableLogicApp(recognized, policy);
    if (!primary)
        return makeCheck(id, CheckStatus::skipped, "Logic Pro.app exists but its version could not be read.",
                         {{"reason", "bundle_unreadable"}, {"path", joinedPaths(recognized)}}, docs, Severity::info,
                         DoctorSkipReason::bundleUnreadable);
    Evidence evidence{{"version", *primary->version}, {"bundle_id", primary->bundleID.value_or("")}, {"path", primary->path}};
    // The variant key is left out when the app has no identifier or the policy has no accepted
    // record for it, so readers of the evidence cannot count on it.
    if (primary->bundleID)
        if (auto record = policy.recordWithBundleID(*primary->bundleID);
            record && (isEditionName(record->name) || record->name == "unknown"))
            evidence["variant"] = record->name;
    std::vector<std::string> others;
    bool anyOther = false;
    for (const auto& app : recognized) {
        // Path and identifier together mark the primary app, and everything else counts as another
        // copy. An extra copy without an identifier sets "second_copy" but adds nothing to
        // "additional_variants", which can then be empty.
        if (app.path == primary->path && app.bundleID == primary->bundleID) continue;
        anyOther = true;
        if (app.bundleID) others.push_back(*app.bundleID);
    }
    if (anyOther) {
        evidence["second_copy"] = "present";
        evidence["additional_variants"] = text::joined(others, ",");
    }
    return makeCheck(id, CheckStatus::pass, "Logic Pro " + *primary->version + " is installed.", evidence, noRemediation(),
                     Severity::info);
}

// Needs the installation result among the earlier checks, as the search for a blocking dependency
// looks only there. A skipped result names the blocker and carries no version evidence.
Check checkLogicVersionSupport(const std::vector<LogicAppInfo>& apps, const std::vector<Check>& earlier,
                               const LogicProVariantTable& policy) {
    const auto id = DoctorCheckID::logicVersionSupport;
    const auto docs = remediationFor(id, SetupRemediationType::docs);
    if (auto blocker = firstBlockingDependency(rawValue(id), earlier))
        return makeCheck(id, CheckStatus::skipped,
                         "Logic Pro version support cannot be checked until Logic Pro installation is readable.", {}, docs,
                         Severity::info, std::nullopt, *blocker);
    auto primary = primaryReadableLogicApp(apps, policy);
    std::string version = primary && primary->version ? *primary->version : "";
    Evidence evidence{{"detected_version", version},
                      {"minimum_supported", std::string(supportedLogicFloor)},
                      {"latest_validated", std::string(latestValidatedLogic)}};
    // The floor is tested first because a version below it also differs from the latest validated
    // one, and the reverse order would turn this failure into a warning.
    if (compareVersions(version, supportedLogicFloor) < 0)
        return makeCheck(id, CheckStatus::fail,
                         "Logic Pro " + version + " is below the supported floor " + std::string(supportedLogicFloor) + ".",
                         evidence, docs, Severity::error);
    // Any difference warns, in either direction: with a floor of 11.0 and a validated version of
    // 11.2, both 11.1 and 11.3 end here, while 10.8 has already failed.
    if (compareVersions(version, latestValidatedLogic) != 0)
        return makeCheck(id, CheckStatus::warn,
                         "Logic Pro " + version + " is outside the latest validated version " +
                             std::string(latestValidatedLogic) + ".",
                         evidence, docs, Severity::warning);
    return makeCheck(id, CheckStatus::pass, "Logic Pro " + version + " matches the latest validated version.", evidence,
                     noRemediation(), Severity::info);
}

// Asks about windows only once the program is known to be running. A program that is not running
// gives a manual result and not a failure, because the user can simply start it and check again.
Check checkLogicApplicationState(const Runtime& runtime) {
    const auto id = DoctorCheckID::logicApplicationState;
    const auto manual = remediationFor(id, SetupRemediationType::manual);
    if (!runtime.logicProRunning())
        return makeCheck(id, CheckStatus::manual, "Logic Pro is not running; live setup checks need manual validation.",
                         {{"running", "false"}, {"visible_window", "false"}}, manual, Severity::warning);
    if (!runtime.logicProHasVisibleWindow())
        return makeCheck(id, CheckStatus::warn, "Logic Pro is running, but no visible project window was detected.",
                         {{"running", "true"}, {"visible_window", "false"}}, manual, Severity::warning);
    return makeCheck(id, CheckStatus::pass, "Logic Pro is running with a visible window.",
                     {{"running", "true"}, {"visible_window", "true"}}, noRemediation(), Severity::info);
}

// The prerequisites are tested before the scan, so the runtime is not asked for a dialog when an
// earlier check blocks. A pass therefore means that the scan took place and found none.
Check checkLogicBlockingDialog(const Runtime& runtime, const std::vector<Check>& earlier) {
    const auto id = DoctorCheckID::logicBlockingDialog;
    const auto manual = remediationFor(id, SetupRemediationType::manual);
    if (auto blocker = firstBlockingDependency(rawValue(id), earlier))
        return makeCheck(id, CheckStatus::skipped, "Blocking-dialog scan skipped because a prerequisite is not passing.", {},
                         manual, Severity::info, std::nullopt, *blocker);
    auto dialog = runtime.blockingDialogInfo();
    if (!dialog)
        return makeCheck(id, CheckStatus::pass, "No blocking Logic Pro modal dialog was detected.",
                         {{"dialog_present", "false"}}, noRemediation(), Severity::info);
    // The evidence carries the dialog's title, role, buttons and suggested recovery, so the user
    // can identify it and close it by hand; nothing here presses a button.
    return makeCheck(id, CheckStatus::warn, "Logic Pro has a blocking modal dialog.",
                     {{"dialog_present", "true"},
                      {"dialog_title", dialog->title},
                      {"role", dialog->role},
                      {"buttons", text::joined(dialog->buttonTitles, ",")},
                      {"recovery_action", dialog->recoveryAction}},
                     manual, Severity::warning);
}

// Keeps only the description of the target that was found and drops the rest of it, so callers can
// report the dialog but get no handle to act on it.
std::optional<AXLogicProElements::BlockingDialogInfo> blockingDialogInfo(const AXLogicProElements::Runtime& runtime) {
    auto target = AXLogicProElements::findBlockingDialogTarget(runtime);
    if (!target) return std::nullopt;
    return target->info;
}

} // namespace corvane::SetupDoctor
