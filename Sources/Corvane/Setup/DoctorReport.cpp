/*
 * Holds the vocabulary of a doctor report and the rules that build and serialise it. makeCheck
 * turns an id and its outcome into a Check with derived domain, category and cleaned evidence; the
 * finished list then feeds rollUpStatus, makeSummary, makeHeadline and makeFixPlan, which read it
 * without changing it. The name tables tie enum cases to their text in the rawValue functions and
 * in the JSON conversions alike, so a name changed there changes the report format. The to_json
 * and from_json pairs mirror each other key by key, which lets a written report be read back.
 */
#include "Corvane/Setup/DoctorReport.hpp"

#include "Corvane/Core/CorvaneVersion.hpp"
#include "Corvane/Core/Host/SecureFD.hpp"

#include "Corvane/Setup/DoctorText.hpp"
#include "Corvane/Setup/RawValueTable.hpp"
#include "Corvane/Setup/SemanticVersion.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::SetupDoctor {

namespace {

// The strings are part of the written report: reports saved earlier keep the old text if one is
// changed. A new enum case needs a row here, and the count in the type has to grow with it.
constexpr raw::Table<CheckStatus, 5> checkStatusNames{{{CheckStatus::pass, "pass"},
                                                      {CheckStatus::warn, "warn"},
                                                      {CheckStatus::fail, "fail"},
                                                      {CheckStatus::manual, "manual"},
                                                      {CheckStatus::skipped, "skipped"}}};
constexpr raw::Table<ReportStatus, 4> reportStatusNames{{{ReportStatus::ok, "ok"},
                                                        {ReportStatus::degraded, "degraded"},
                                                        {ReportStatus::failed, "failed"},
                                                        {ReportStatus::manualActionRequired, "manual_action_required"}}};
constexpr raw::Table<InstallSource, 4> installSourceNames{{{InstallSource::homebrew, "homebrew"},
                                                          {InstallSource::releaseBinary, "release_binary"},
                                                          {InstallSource::sourceBuild, "source_build"},
                                                          {InstallSource::unknown, "unknown"}}};
constexpr raw::Table<Category, 6> categoryNames{{{Category::installation, "installation"},
                                                {Category::configuration, "configuration"},
                                                {Category::permissions, "permissions"},
                                                {Category::dependencies, "dependencies"},
                                                {Category::runtime, "runtime"},
                                                {Category::updates, "updates"}}};
constexpr raw::Table<Severity, 3> severityNames{
    {{Severity::error, "error"}, {Severity::warning, "warning"}, {Severity::info, "info"}}};
// Row order is also the order in which allDoctorSkipReasons returns the reasons.
constexpr raw::Table<DoctorSkipReason, 18> skipReasonNames{{
    {DoctorSkipReason::binaryPathMissing, "binary_path_missing"},
    {DoctorSkipReason::bundleUnreadable, "bundle_unreadable"},
    {DoctorSkipReason::clientNotSelected, "client_not_selected"},
    {DoctorSkipReason::fullDiskAccessUnavailable, "full_disk_access_unavailable"},
    {DoctorSkipReason::httpError, "http_error"},
    {DoctorSkipReason::intentionallySkipped, "intentionally_skipped"},
    {DoctorSkipReason::offline, "offline"},
    {DoctorSkipReason::parseError, "parse_error"},
    {DoctorSkipReason::pathDependentUnresolved, "path_dependent_unresolved"},
    {DoctorSkipReason::principalNotFound, "principal_not_found"},
    {DoctorSkipReason::profileNotRequired, "profile_not_required"},
    {DoctorSkipReason::shareDirInvalid, "share_dir_invalid"},
    {DoctorSkipReason::sourceBuildNoShareDir, "source_build_no_share_dir"},
    {DoctorSkipReason::sourceUnavailable, "source_unavailable"},
    {DoctorSkipReason::tccQueryUnavailable, "tcc_query_unavailable"},
    {DoctorSkipReason::tccSchemaMismatch, "tcc_schema_mismatch"},
    {DoctorSkipReason::timeout, "timeout"},
    {DoctorSkipReason::versionUnreadable, "version_unreadable"},
}};
constexpr raw::Table<CapabilityStatus, 4> capabilityStatusNames{
    {{CapabilityStatus::ready, "ready"},
     {CapabilityStatus::notReady, "not_ready"},
     {CapabilityStatus::unknownLiveVerifyRequired, "unknown_live_verify_required"},
     {CapabilityStatus::notInProfile, "not_in_profile"}}};

// Durations are whole milliseconds: written as integers, as the shortest form of the number prints them.
nlohmann::json durationJSON(double milliseconds) {
    // Below 9.0e15, a little under 2^53 (9007199254740992), whole doubles are exact and the cast
    // to std::int64_t cannot overflow. 1500.0 is written as 1500 and 12.5 stays a fraction; a NaN
    // or infinity fails the first test and never reaches the cast.
    if (std::isfinite(milliseconds) && milliseconds == std::trunc(milliseconds) && std::fabs(milliseconds) < 9.0e15)
        return static_cast<std::int64_t>(milliseconds);
    return milliseconds;
}

} // namespace

std::string_view rawValue(CheckStatus status) { return raw::nameOf(checkStatusNames, status); }
std::string_view rawValue(ReportStatus status) { return raw::nameOf(reportStatusNames, status); }
std::string_view rawValue(InstallSource source) { return raw::nameOf(installSourceNames, source); }
std::string_view rawValue(Category category) { return raw::nameOf(categoryNames, category); }
std::string_view rawValue(Severity severity) { return raw::nameOf(severityNames, severity); }
std::string_view rawValue(DoctorSkipReason reason) { return raw::nameOf(skipReasonNames, reason); }
std::string_view rawValue(CapabilityStatus status) { return raw::nameOf(capabilityStatusNames, status); }
std::optional<DoctorSkipReason> doctorSkipReasonFromRaw(std::string_view text) { return raw::valueNamed(skipReasonNames, text); }

const std::vector<DoctorSkipReason>& allDoctorSkipReasons() {
    // Collected from the name table once, on first use, so a reason added there appears here
    // without further change.
    static const auto reasons = [] {
        std::vector<DoctorSkipReason> list;
        for (const auto& entry : skipReasonNames) list.push_back(entry.first);
        return list;
    }();
    return reasons;
}

const std::string& programVersion() {
    // Kept as a static string so that the reference handed out stays valid.
    static const std::string version(corvaneReleaseVersion);
    return version;
}

Category categoryForDomain(std::string_view domain) {
    if (domain == "binary" || domain == "install" || domain == "release" || domain == "system")
        return Category::installation;
    if (domain == "mcp" || domain == "channels") return Category::configuration;
    if (domain == "permissions") return Category::permissions;
    if (domain == "dependencies") return Category::dependencies;
    if (domain == "updates") return Category::updates;
    // Catches any other domain too, including an empty or unknown one, so each check has a
    // category.
    return Category::runtime;
}

// "permissions.accessibility" gives "permissions"; without a dot, find returns npos and the whole
// id is the domain.
std::string domainOf(std::string_view checkID) { return std::string(checkID.substr(0, checkID.find('.'))); }

std::string remediationAnchor(std::string_view checkID) {
    const auto& anchors = remediationAnchorsByID();
    auto found = anchors.find(checkID);
    // A check without an entry of its own is sent to the general doctor section.
    return found == anchors.end() ? "docs/SETUP.md#doctor" : found->second;
}

std::string remediationValue(std::string_view checkID, SetupRemediationType type) {
    if (type == SetupRemediationType::none) return {};
    // Only three permission checks have a settings pane of their own; another id of this type
    // falls through to the documentation anchor.
    if (type == SetupRemediationType::systemSettings) {
        if (checkID == "permissions.accessibility") return "System Settings > Privacy & Security > Accessibility";
        if (checkID == "permissions.automation_logic_pro")
            return "System Settings > Privacy & Security > Automation > Logic Pro";
        if (checkID == "permissions.automation_system_events")
            return "System Settings > Privacy & Security > Automation > System Events";
    }
    return remediationAnchor(checkID);
}

SetupRemediation remediationFor(DoctorCheckID id, SetupRemediationType type) {
    return SetupRemediation{type, remediationValue(rawValue(id), type)};
}

SetupRemediation noRemediation() { return SetupRemediation{SetupRemediationType::none, {}}; }

Evidence sanitizeEvidence(const Evidence& evidence) { return sanitizeEvidence(evidence, SecureFD::homeDirectory()); }

// The rules apply in order and the first match decides: captured output shrinks to whether there
// was any, then a sensitive key name or a sensitive marker in the value hides the whole value, and
// only what remains has the home directory shortened. Keys are kept as they are.
Evidence sanitizeEvidence(const Evidence& evidence, const std::string& home) {
    Evidence sanitized;
    for (const auto& [key, value] : evidence) {
        std::string result = value;
        if (key == "stdout" || key == "stderr") {
            // Values already reduced must pass unchanged, as evidence may be cleaned twice:
            // without this test a second pass would turn "empty" into "present", because the word
            // itself is not blank.
            if (value != "empty" && value != "present") result = trimmedText(value).empty() ? "empty" : "present";
        } else if (text::containsAnyIgnoringCase(key, {"token", "secret", "password", "api_key", "apikey", "authorization"})) {
            result = "redacted";
        } else if (text::containsAnyIgnoringCase(value, {"bearer ", "api_key=", "apikey=", "password=", "secret=", "token="})) {
            result = "redacted";
        } else if (!home.empty() && home != "/") {
            // A root home would turn every path into "~"-soup; there is nothing private to hide then.
            std::string replaced;
            // Copies the text between matches and puts "~" for each one, searching on behind the
            // last match. With home "/Users/me", "/Users/me/a:/Users/me/b" becomes "~/a:~/b".
            std::size_t from = 0;
            for (auto at = value.find(home); at != std::string::npos; at = value.find(home, from)) {
                replaced.append(value, from, at - from);
                replaced += "~";
                from = at + home.size();
            }
            // The tail after the last match, or the whole value when there was none.
            replaced.append(value, from);
            result = std::move(replaced);
        }
        sanitized.emplace(key, std::move(result));
    }
    return sanitized;
}

// Domain and category are worked out from the id, so callers cannot pass a set that disagrees.
// Evidence is cleaned here before it enters the check. The duration is not a parameter and keeps
// its default.
Check makeCheck(DoctorCheckID id, CheckStatus status, std::string summary, Evidence evidence,
                SetupRemediation remediation, Severity severity, std::optional<DoctorSkipReason> skipReason,
                std::optional<std::string> blockedBy, bool optional) {
    Check check;
    check.id = std::string(rawValue(id));
    check.domain = domainOf(check.id);
    check.status = status;
    check.summary = std::move(summary);
    check.evidence = sanitizeEvidence(evidence);
    check.remediation = std::move(remediation);
    check.category = categoryForDomain(check.domain);
    check.severity = severity;
    check.blockedBy = std::move(blockedBy);
    check.skipReason = skipReason;
    check.optional = optional;
    return check;
}

std::optional<std::string> firstBlockingDependency(std::string_view checkID, const std::vector<Check>& earlier) {
    const auto& dependencies = checkDependenciesByID();
    auto found = dependencies.find(checkID);
    if (found == dependencies.end()) return std::nullopt;
    for (const auto& dependency : found->second) {
        auto check = std::find_if(earlier.begin(), earlier.end(), [&](const Check& c) { return c.id == dependency; });
        // Dependencies are tried in their listed order, and one that has no check yet blocks just
        // like one that did not pass, a warning included. The list passed in must therefore hold
        // the results gathered before this check.
        if (check == earlier.end() || check->status != CheckStatus::pass) return dependency;
    }
    return std::nullopt;
}

ReportStatus rollUpStatus(const std::vector<Check>& checks) {
    auto any = [&](auto predicate) { return std::any_of(checks.begin(), checks.end(), predicate); };
    // The tests run from worst to mildest, so one failure outweighs any number of manual checks,
    // and a manual check outweighs a warning. The optional flag matters just for skipped checks:
    // an optional skip leaves the report ok, a required skip makes it degraded, and an optional
    // failure still fails it.
    if (any([](const Check& c) { return c.status == CheckStatus::fail; })) return ReportStatus::failed;
    if (any([](const Check& c) { return c.status == CheckStatus::manual; })) return ReportStatus::manualActionRequired;
    if (checks.empty()) return ReportStatus::ok;
    if (any([](const Check& c) {
            return c.status == CheckStatus::warn || (c.status == CheckStatus::skipped && !c.optional);
        }))
        return ReportStatus::degraded;
    return ReportStatus::ok;
}

Summary makeSummary(const std::vector<Check>& checks, double durationMs) {
    Summary summary;
    summary.total = static_cast<std::int64_t>(checks.size());
    for (const auto& check : checks) {
        // Each check lands in exactly one counter, so the five add up to total.
        switch (check.status) {
        case CheckStatus::pass: ++summary.passed; break;
        case CheckStatus::fail: ++summary.failed; break;
        case CheckStatus::warn: ++summary.warnings; break;
        case CheckStatus::manual: ++summary.manual; break;
        case CheckStatus::skipped: ++summary.skipped; break;
        }
    }
    // Taken from the caller, not summed from the checks' own durations.
    summary.durationMs = durationMs;
    return summary;
}

std::string makeHeadline(const std::vector<Check>& checks, ReportStatus status) {
    const Check* pick = nullptr;
    for (const auto& check : checks) {
        if (check.status == CheckStatus::pass) continue;
        // Severity's case order runs from most to least severe.
        if (!pick || check.severity < pick->severity) pick = &check;
    }
    // When the most severe open check is merely informational, the headline names no check and the
    // overall status chooses the wording.
    if (pick && (pick->severity == Severity::error || pick->severity == Severity::warning)) {
        std::string headline = "Next action [" + pick->id + "]: " + pick->summary;
        if (pick->remediation.type != SetupRemediationType::none) headline += " \u2014 " + pick->remediation.value;
        return headline;
    }
    return status == ReportStatus::ok ? "Corvane install is healthy."
                                      : "Corvane install is usable; some checks could not be verified.";
}

std::vector<std::string> makeFixPlan(const std::vector<Check>& checks) {
    std::vector<std::pair<int, const Check*>> ranked;
    for (const auto& check : checks) {
        // A blocked check is left out because its blocker has to be settled first.
        if (check.blockedBy) continue;
        if (check.status == CheckStatus::fail) ranked.emplace_back(0, &check);
        else if (check.status == CheckStatus::warn || check.status == CheckStatus::manual) ranked.emplace_back(1, &check);
    }
    // Stability keeps the report order within each rank: warn a, fail b, manual c, fail d becomes
    // b, d, a, c. Skipped checks never enter the list.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> plan;
    for (const auto& [rank, check] : ranked) plan.push_back(check->id);
    return plan;
}

std::string encodeReport(const Report& report) { return encodeJSONString(report, false); }

// Defines both directions for one enum from a single table, so they cannot drift apart. nlohmann
// finds these functions by argument-dependent lookup, so the macro has to be used in the namespace
// of the enum.
#define CORVANE_DOCTOR_ENUM_JSON(Type, table)                                                                          \
    void to_json(nlohmann::json& json, const Type& value) { json = std::string(raw::nameOf(table, value)); }               \
    void from_json(const nlohmann::json& json, Type& value) { raw::decode(table, json, value); }
CORVANE_DOCTOR_ENUM_JSON(CheckStatus, checkStatusNames)
CORVANE_DOCTOR_ENUM_JSON(ReportStatus, reportStatusNames)
CORVANE_DOCTOR_ENUM_JSON(InstallSource, installSourceNames)
CORVANE_DOCTOR_ENUM_JSON(Category, categoryNames)
CORVANE_DOCTOR_ENUM_JSON(Severity, severityNames)
CORVANE_DOCTOR_ENUM_JSON(DoctorSkipReason, skipReasonNames)
CORVANE_DOCTOR_ENUM_JSON(CapabilityStatus, capabilityStatusNames)
#undef CORVANE_DOCTOR_ENUM_JSON

void to_json(nlohmann::json& json, const Check& check) {
    json = nlohmann::json{{"id", check.id},
                          {"domain", check.domain},
                          {"status", check.status},
                          {"summary", check.summary},
                          {"evidence", check.evidence},
                          {"remediation", check.remediation},
                          {"category", check.category},
                          {"severity", check.severity},
                          {"duration_ms", durationJSON(check.durationMs)},
                          {"optional", check.optional}};
    // An unset optional leaves its key out instead of writing null, and the reader tests for the
    // key with contains.
    if (check.blockedBy) json["blocked_by"] = *check.blockedBy;
    if (check.skipReason) json["skip_reason"] = *check.skipReason;
}

void from_json(const nlohmann::json& json, Check& check) {
    // at throws when a key is missing and get throws on an unfitting type, so a damaged report
    // stops the read with the fields before that point already overwritten.
    check.id = json.at("id").get<std::string>();
    check.domain = json.at("domain").get<std::string>();
    check.status = json.at("status").get<CheckStatus>();
    check.summary = json.at("summary").get<std::string>();
    check.evidence = json.at("evidence").get<Evidence>();
    check.remediation = json.at("remediation").get<SetupRemediation>();
    check.category = json.at("category").get<Category>();
    check.severity = json.at("severity").get<Severity>();
    // get<double> also accepts an integer, which is how durationJSON writes whole values.
    check.durationMs = json.at("duration_ms").get<double>();
    // Cleared first because the target may hold values from earlier use, which an absent key would
    // not replace.
    check.blockedBy.reset();
    check.skipReason.reset();
    if (json.contains("blocked_by")) check.blockedBy = json.at("blocked_by").get<std::string>();
    if (json.contains("skip_reason")) check.skipReason = json.at("skip_reason").get<DoctorSkipReason>();
    check.optional = json.at("optional").get<bool>();
}

void to_json(nlohmann::json& json, const Summary& summary) {
    json = nlohmann::json{{"total", summary.total},       {"passed", summary.passed},
                          {"failed", summary.failed},     {"warnings", summary.warnings},
                          {"manual", summary.manual},     {"skipped", summary.skipped},
                          {"duration_ms", durationJSON(summary.durationMs)}};
}

void from_json(const nlohmann::json& json, Summary& summary) {
    // The counts are taken as stored and not compared with one another or with the checks.
    summary.total = json.at("total").get<std::int64_t>();
    summary.passed = json.at("passed").get<std::int64_t>();
    summary.failed = json.at("failed").get<std::int64_t>();
    summary.warnings = json.at("warnings").get<std::int64_t>();
    summary.manual = json.at("manual").get<std::int64_t>();
    summary.skipped = json.at("skipped").get<std::int64_t>();
    summary.durationMs = json.at("duration_ms").get<double>();
}

void to_json(nlohmann::json& json, const OperationReadinessRow& row) {
    // readiness is already text here, as capabilityReadiness stores the planner's name for it, so
    // no enum table is involved.
    json = nlohmann::json{
        {"operation", row.operation}, {"readiness", row.readiness}, {"executable_channels", row.executableChannels}};
    if (row.blockedBy) json["blocked_by"] = *row.blockedBy;
}

void from_json(const nlohmann::json& json, OperationReadinessRow& row) {
    row.operation = json.at("operation").get<std::string>();
    row.readiness = json.at("readiness").get<std::string>();
    row.executableChannels = json.at("executable_channels").get<std::vector<std::string>>();
    // Without the reset a reused row would keep an old blocker.
    row.blockedBy.reset();
    if (json.contains("blocked_by")) row.blockedBy = json.at("blocked_by").get<std::string>();
}

void to_json(nlohmann::json& json, const CapabilityReadiness& readiness) {
    // checks holds ids only, while the results themselves stand in the report's own check list.
    json = nlohmann::json{{"status", readiness.status}, {"checks", readiness.checks}, {"operations", readiness.operations}};
    if (readiness.liveVerification) json["live_verification"] = *readiness.liveVerification;
}

void from_json(const nlohmann::json& json, CapabilityReadiness& readiness) {
    readiness.status = json.at("status").get<CapabilityStatus>();
    readiness.checks = json.at("checks").get<std::vector<std::string>>();
    readiness.liveVerification.reset();
    if (json.contains("live_verification")) readiness.liveVerification = json.at("live_verification").get<std::string>();
    // An empty operations list is still written as a key, so its absence is an error here.
    readiness.operations = json.at("operations").get<std::vector<OperationReadinessRow>>();
}

void to_json(nlohmann::json& json, const Report& report) {
    // Checks, summary and capabilities go through the conversions above. checks and fix_plan
    // become arrays and keep their order; capabilities becomes an object keyed by capability id.
    json = nlohmann::json{{"schema", report.schema},
                          {"status", report.status},
                          {"version", report.version},
                          {"install_source", report.installSource},
                          {"checks", report.checks},
                          {"summary", report.summary},
                          {"headline", report.headline},
                          {"fix_plan", report.fixPlan},
                          {"doctor_profile", report.doctorProfile},
                          {"doctor_profile_basis", report.doctorProfileBasis},
                          {"client_profile", report.clientProfile},
                          {"client_profile_basis", report.clientProfileBasis},
                          {"capabilities", report.capabilities}};
}

void from_json(const nlohmann::json& json, Report& report) {
    // The schema is stored as read; deciding whether it is a supported one is left to the caller.
    report.schema = json.at("schema").get<std::string>();
    report.status = json.at("status").get<ReportStatus>();
    report.version = json.at("version").get<std::string>();
    report.installSource = json.at("install_source").get<InstallSource>();
    report.checks = json.at("checks").get<std::vector<Check>>();
    report.summary = json.at("summary").get<Summary>();
    // Headline, fix plan and profiles are restored as stored; none is worked out again from the
    // checks.
    report.headline = json.at("headline").get<std::string>();
    report.fixPlan = json.at("fix_plan").get<std::vector<std::string>>();
    report.doctorProfile = json.at("doctor_profile").get<DoctorProfile>();
    report.doctorProfileBasis = json.at("doctor_profile_basis").get<std::string>();
    report.clientProfile = json.at("client_profile").get<ClientProfile>();
    report.clientProfileBasis = json.at("client_profile_basis").get<std::string>();
    report.capabilities = json.at("capabilities").get<std::map<std::string, CapabilityReadiness>>();
}

} // namespace corvane::SetupDoctor
