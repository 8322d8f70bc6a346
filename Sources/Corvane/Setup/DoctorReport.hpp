/*
 * Declares the value types a doctor run fills in and the functions that build, judge and serialise
 * them. A run collects `Check` values in catalogue order, derives a status from some of them, and
 * takes the summary, headline and fix plan from the full list before storing everything in one
 * `Report`. The structs are plain data that own their strings, so a report can be copied, compared
 * and rendered without the runtime that produced it. JSON is only forward-declared here, so code
 * that calls the conversions has to include the full library.
 */
#pragma once
// The doctor's report model: one check, the counts, the whole report with its JSON document
// "corvane_doctor.v4", and the shared rules every check builder and the run use (category, remediation
// value, evidence sanitising, blocking dependency, roll-up, headline, fix plan).

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Setup/DoctorCatalogue.hpp"
#include "Corvane/Setup/SetupRemediation.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::SetupDoctor {

inline constexpr std::string_view reportSchema = "corvane_doctor.v4";

// The running program's version, which the report carries and staleness is judged against.
const std::string& programVersion();

enum class CheckStatus { pass, warn, fail, manual, skipped };
// `doctorExitStatus` turns these into process exit codes: in strict mode ok gives 0, failed 1,
// manualActionRequired 2 and degraded 3, while otherwise failed gives 1 and the rest give 0.
enum class ReportStatus { ok, degraded, failed, manualActionRequired };
enum class InstallSource { homebrew, releaseBinary, sourceBuild, unknown };
enum class Category { installation, configuration, permissions, dependencies, runtime, updates };
// Most severe first.
enum class Severity { error, warning, info };
// A check carries one of these in an optional field, and a skipped TCC probe names one as its
// answer.
enum class DoctorSkipReason {
    binaryPathMissing,
    bundleUnreadable,
    clientNotSelected,
    fullDiskAccessUnavailable,
    httpError,
    intentionallySkipped,
    offline,
    parseError,
    pathDependentUnresolved,
    principalNotFound,
    profileNotRequired,
    shareDirInvalid,
    sourceBuildNoShareDir,
    sourceUnavailable,
    tccQueryUnavailable,
    tccSchemaMismatch,
    timeout,
    versionUnreadable,
};
// The text report words these differently from their names: `notReady` is listed as blocked,
// `unknownLiveVerifyRequired` as incomplete and `notInProfile` as outside the selected profile.
enum class CapabilityStatus { ready, notReady, unknownLiveVerifyRequired, notInProfile };

// The text report prints these strings unchanged, as in "status: " followed by the raw value, so
// altering one alters what users and scripts read.
std::string_view rawValue(CheckStatus status);
std::string_view rawValue(ReportStatus status);
std::string_view rawValue(InstallSource source);
std::string_view rawValue(Category category);
std::string_view rawValue(Severity severity);
std::string_view rawValue(DoctorSkipReason reason);
std::string_view rawValue(CapabilityStatus status);
// The result is optional because a given text need not name a reason, so test it before use.
std::optional<DoctorSkipReason> doctorSkipReasonFromRaw(std::string_view raw);
const std::vector<DoctorSkipReason>& allDoctorSkipReasons();

using Evidence = std::map<std::string, std::string>;

// Equality compares every field, including the timing, so the same check from two runs can differ
// by `durationMs` alone.
struct Check {
    std::string id;
    std::string domain;
    CheckStatus status = CheckStatus::pass;
    std::string summary;
    Evidence evidence;
    SetupRemediation remediation;
    Category category = Category::runtime;
    Severity severity = Severity::info;
    // `evaluateChecks` overwrites this after the builder returns, with whole milliseconds that are
    // never negative, so a value set inside a builder does not last.
    double durationMs = 0;
    std::optional<std::string> blockedBy;
    std::optional<DoctorSkipReason> skipReason;
    // A true value keeps the check out of the status roll-up in `run`, but it is still handed to
    // the summary, headline and fix plan.
    bool optional = false;
    friend bool operator==(const Check&, const Check&) = default;
};

// The shared way to build a check: domain and category from the id, evidence sanitised.
Check makeCheck(DoctorCheckID id, CheckStatus status, std::string summary, Evidence evidence,
                SetupRemediation remediation, Severity severity, std::optional<DoctorSkipReason> skipReason = std::nullopt,
                std::optional<std::string> blockedBy = std::nullopt, bool optional = false);
// A remediation of this type for this check, its value by `remediationValue`.
SetupRemediation remediationFor(DoctorCheckID id, SetupRemediationType type);
// The remediation that asks nothing.
SetupRemediation noRemediation();

struct Summary {
    std::int64_t total = 0;
    std::int64_t passed = 0;
    std::int64_t failed = 0;
    std::int64_t warnings = 0;
    std::int64_t manual = 0;
    std::int64_t skipped = 0;
    // `run` passes the sum of the checks' rounded times here, not the wall time of the whole run:
    // checks of 3 and 4 ms give 7, whatever time was spent between them.
    double durationMs = 0;
    friend bool operator==(const Summary&, const Summary&) = default;
};

struct OperationReadinessRow {
    std::string operation;
    std::string readiness;
    std::vector<std::string> executableChannels;
    std::optional<std::string> blockedBy;
    friend bool operator==(const OperationReadinessRow&, const OperationReadinessRow&) = default;
};

struct CapabilityReadiness {
    // Starts as `notReady`, so a capability whose status is never set shows as blocked rather than
    // ready.
    CapabilityStatus status = CapabilityStatus::notReady;
    std::vector<std::string> checks;
    std::optional<std::string> liveVerification;
    std::vector<OperationReadinessRow> operations;
    friend bool operator==(const CapabilityReadiness&, const CapabilityReadiness&) = default;
};

struct Report {
    // Needs the brace form: a string's constructor from a `string_view` is explicit, so
    // initialising with `=` would not compile.
    std::string schema{reportSchema};
    ReportStatus status = ReportStatus::ok;
    std::string version;
    InstallSource installSource = InstallSource::unknown;
    std::vector<Check> checks;
    // Counted over all of `checks`, whereas `status` comes from a subset, so the two need not
    // agree: a failed optional check adds to the counts without reaching the roll-up.
    Summary summary;
    std::string headline;
    // Holds check ids in the order to show them. The text report looks each up in `checks` and
    // leaves out an id it cannot find.
    std::vector<std::string> fixPlan;
    // `run` replaces this with the resolved profile. The basis beside it is shown in parentheses
    // after the profile's name.
    DoctorProfile doctorProfile = DoctorProfile::automatic;
    std::string doctorProfileBasis;
    ClientProfile clientProfile = ClientProfile::automatic;
    std::string clientProfileBasis;
    // Keyed by capability id. The text report walks the capability catalogue instead of this map,
    // so a key without a catalogue entry is not listed there.
    std::map<std::string, CapabilityReadiness> capabilities;
    friend bool operator==(const Report&, const Report&) = default;
};

Category categoryForDomain(std::string_view domain);
// The id's first dot-separated word.
std::string domainOf(std::string_view checkID);
std::string remediationValue(std::string_view checkID, SetupRemediationType type);
// The catalogue row's anchor for a check id, or "docs/SETUP.md#doctor".
std::string remediationAnchor(std::string_view checkID);
// Outputs reduced to "empty"/"present", credentials "redacted", the home directory shown as "~".
Evidence sanitizeEvidence(const Evidence& evidence);
// Takes the home directory as an argument, so the result can be determined without depending on
// the current user's home.
Evidence sanitizeEvidence(const Evidence& evidence, const std::string& homeDirectory);
// `earlier` holds only the checks already finished, so a dependency has to come before its
// dependent in the catalogue to be found.
std::optional<std::string> firstBlockingDependency(std::string_view checkID, const std::vector<Check>& earlier);

// Judges just the list it is given. `run` filters that list first and may afterwards lower ok to
// degraded for a missing permission.
ReportStatus rollUpStatus(const std::vector<Check>& checks);
Summary makeSummary(const std::vector<Check>& checks, double durationMs);
// The status is a separate argument because it cannot be worked out from `checks` alone: `run`
// derives it from a filtered list and from the permissions.
std::string makeHeadline(const std::vector<Check>& checks, ReportStatus status);
std::vector<std::string> makeFixPlan(const std::vector<Check>& checks);

// The pretty JSON document (keys sorted at every level).
std::string encodeReport(const Report& report);

// The JSON library finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of their types. Without its own overload an enum would be written as its number, and
// reordering the enumerators would then change the document.
void to_json(nlohmann::json& json, const CheckStatus& value);
void from_json(const nlohmann::json& json, CheckStatus& value);
void to_json(nlohmann::json& json, const ReportStatus& value);
void from_json(const nlohmann::json& json, ReportStatus& value);
void to_json(nlohmann::json& json, const InstallSource& value);
void from_json(const nlohmann::json& json, InstallSource& value);
void to_json(nlohmann::json& json, const Category& value);
void from_json(const nlohmann::json& json, Category& value);
void to_json(nlohmann::json& json, const Severity& value);
void from_json(const nlohmann::json& json, Severity& value);
void to_json(nlohmann::json& json, const DoctorSkipReason& value);
void from_json(const nlohmann::json& json, DoctorSkipReason& value);
void to_json(nlohmann::json& json, const CapabilityStatus& value);
void from_json(const nlohmann::json& json, CapabilityStatus& value);
void to_json(nlohmann::json& json, const Check& check);
void from_json(const nlohmann::json& json, Check& check);
void to_json(nlohmann::json& json, const Summary& summary);
void from_json(const nlohmann::json& json, Summary& summary);
void to_json(nlohmann::json& json, const OperationReadinessRow& row);
void from_json(const nlohmann::json& json, OperationReadinessRow& row);
void to_json(nlohmann::json& json, const CapabilityReadiness& readiness);
void from_json(const nlohmann::json& json, CapabilityReadiness& readiness);
void to_json(nlohmann::json& json, const Report& report);
void from_json(const nlohmann::json& json, Report& report);

} // namespace corvane::SetupDoctor

namespace corvane {
// The encoder's failure texts name the report "Report".
template <> struct JSONTypeName<SetupDoctor::Report> {
    static std::string name() { return "Report"; }
};
} // namespace corvane
