/*
 * Turns permission states that were measured beforehand into doctor checks, and compares them with
 * what the macOS TCC databases record. The four permission checks only translate a state they are
 * handed; none of them probes the system. The database side is a pipeline: tccDatabasePaths names
 * the files, readTCCDatabases runs tccQuery on them through sqlite3 and parses the printed rows,
 * and interpretTCCQuery reduces the rows to one probe result. checkTCCCrossContext words such a
 * probe, which it gets from the runtime. Failures along the pipeline become skip reasons, so a
 * database that cannot be read does not fail the doctor.
 */
#include "Corvane/Setup/PermissionChecks.hpp"

#include "Corvane/Core/Registry/AllowedExecutable.hpp"
#include "Corvane/Setup/DoctorText.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace corvane::SetupDoctor {

namespace {

using PermissionChecker::CheckState;

std::string stateText(CheckState state) { return std::string(PermissionChecker::rawValue(state)); }

// Any status other than pass or fail, such as manual, counts as a warning.
Severity severityFor(CheckStatus status) {
    return status == CheckStatus::pass ? Severity::info : status == CheckStatus::fail ? Severity::error : Severity::warning;
}

// Shared shape of the checks that read a CheckState. Granted passes without a remedy, notGranted
// fails, and any other state takes the caller's notVerifiableStatus and text. The evidence keeps
// the measured state, so a reader can tell a refusal from an unanswered probe even where both end
// in the same status.
Check stateCheck(DoctorCheckID id, CheckState state, const char* granted, const char* notGranted,
                 const char* notVerifiable, CheckStatus notVerifiableStatus) {
    if (state == CheckState::granted)
        return makeCheck(id, CheckStatus::pass, granted, {{"state", "granted"}}, noRemediation(), Severity::info);
    auto status = state == CheckState::notGranted ? CheckStatus::fail : notVerifiableStatus;
    return makeCheck(id, status, state == CheckState::notGranted ? notGranted : notVerifiable, {{"state", stateText(state)}},
                     remediationFor(id, SetupRemediationType::systemSettings), severityFor(status));
}

// TCC records a client either as a bundle identifier, kept whole, or as an executable path, cut to
// its last component. This keeps directory names, such as a user's home, out of the printed
// findings.
std::string principalOf(std::string_view client) {
    return client.find('/') == std::string_view::npos ? std::string(client) : text::lastPathComponent(client);
}

// SQL escapes a quote inside a literal by doubling it: a'b becomes 'a''b'. The query travels as
// one text argument with no bound parameters, so each value put into it has to pass through here.
std::string sqlLiteral(std::string_view text) {
    std::string literal = "'";
    for (char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

} // namespace

// Accessibility has no unverified outcome: the last argument is fail and the two texts are equal,
// so every state but granted is an error.
Check checkAccessibility(const PermissionChecker::PermissionStatus& status) {
    return stateCheck(DoctorCheckID::permissionsAccessibility, status.accessibilityState,
                      "Accessibility permission is granted.", "Accessibility permission is not granted.",
                      "Accessibility permission is not granted.", CheckStatus::fail);
}

// A state that is neither granted nor refused becomes manual rather than fail, because the
// permission may well be there and only Logic Pro has to be started to find out.
Check checkAutomationLogicPro(const PermissionChecker::PermissionStatus& status) {
    return stateCheck(DoctorCheckID::permissionsAutomationLogicPro, status.automationState,
                      "Automation permission for Logic Pro is granted.", "Automation permission for Logic Pro is not granted.",
                      "Automation permission could not be verified because Logic Pro is not running.", CheckStatus::manual);
}

Check checkAutomationSystemEvents(const PermissionChecker::PermissionStatus& status) {
    return stateCheck(DoctorCheckID::permissionsAutomationSystemEvents, status.systemEventsAutomationState,
                      "Automation permission for System Events is granted.",
                      "Automation permission for System Events is not granted for the responsible process that launched "
                      "this server; this is a launcher-permission gap, and Logic Pro automation is separate.",
                      "Automation permission for System Events could not be verified.", CheckStatus::manual);
}

// This does not go through stateCheck because it uses its own evidence key and has only two
// outcomes: every state other than granted is reported as denied.
Check checkPostEventAccess(const PermissionChecker::PermissionStatus& status) {
    const auto id = DoctorCheckID::permissionsPostEventAccess;
    if (status.postEventAccessState == CheckState::granted)
        return makeCheck(id, CheckStatus::pass, "PostEvent access for CGEvent-family operations is granted.",
                         {{"post_event_access", "granted"}}, noRemediation(), Severity::info);
    return makeCheck(id, CheckStatus::fail,
                     "PostEvent access is denied; CGEvent-family ops (transport.stop/pause + most edit/view/track fallbacks) will fail.",
                     {{"post_event_access", "denied"}}, remediationFor(id, SetupRemediationType::systemSettings),
                     Severity::error);
}

// Informational, so it passes even for an unknown context. TCC attributes a grant to the app
// responsible for the process, which means the permission results hold for this launcher only; the
// summary tells the user to repeat the run from the app that will really start the server.
Check checkLaunchContext(const Runtime& runtime) {
    auto context = runtime.launchContext();
    std::string summary =
        context.context == "unknown"
            ? "Launch context is unknown; TCC follows the responsible process that launches the server. Re-run doctor "
              "from that app, or run under Terminal, iTerm, or your editor if it already has Automation grants."
            : "This report measures the TCC responsible process of " + context.context +
                  "; re-verify under a different app if it spawns the server, or run under Terminal, iTerm, or your "
                  "editor if it already has Automation grants.";
    return makeCheck(DoctorCheckID::permissionsLaunchContext, CheckStatus::pass, summary,
                     {{"launch_context", context.context}, {"responsible_hint", context.responsibleHint}}, noRemediation(),
                     Severity::info);
}

Check checkTCCCrossContext(const Runtime& runtime) {
    const auto id = DoctorCheckID::permissionsTCCCrossContext;
    auto probe = runtime.tccCrossContextProbe();
    // Used only by the granted and denied cases below. Both rest on rows that were read, which is
    // why readability can be stated as true here.
    Evidence readable{{"tcc_db_readable", "true"}, {"full_disk_access", "true"}, {"findings", probe.findings}};
    switch (probe.kind) {
    case TCCCrossContextProbe::Kind::granted:
        return makeCheck(id, CheckStatus::pass, "TCC database confirms a known MCP host grant.", readable, noRemediation(),
                         Severity::info);
    case TCCCrossContextProbe::Kind::denied:
        return makeCheck(id, CheckStatus::warn, "TCC database shows a known MCP host explicitly denied a required permission.",
                         readable, remediationFor(id, SetupRemediationType::systemSettings), Severity::warning);
    case TCCCrossContextProbe::Kind::skipped: break;
    }
    // The access value follows from how far the query got. Without disk access it is false; if
    // sqlite3 gave no result nothing is known; for other reasons, such as a schema mismatch or no
    // matching principal, a database did answer, so it is true.
    std::string access = probe.reason == DoctorSkipReason::fullDiskAccessUnavailable ? "false"
                         : probe.reason == DoctorSkipReason::tccQueryUnavailable    ? "unknown"
                                                                                    : "true";
    return makeCheck(id, CheckStatus::skipped,
                     "Cross-context TCC enrichment could not answer; live permission probes remain authoritative.",
                     {{"tcc_db_readable", access}, {"full_disk_access", access}, {"reason", std::string(rawValue(probe.reason))}},
                     remediationFor(id, SetupRemediationType::docs), Severity::info, probe.reason);
}

// Reads one line of sqlite3's default list output, whose columns are separated by bars. For
// example, kTCCServiceAccessibility|com.apple.Terminal|2| gives four fields, the last one empty,
// which is how a NULL target prints. The field order is the column order of tccQuery's SELECT, so
// the two must change together. Fields after the fourth are ignored.
std::optional<TCCRow> parseTCCRow(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        auto bar = line.find('|');
        fields.push_back(line.substr(0, bar));
        // The break comes after the push, so the text behind the last bar is kept even when it is
        // empty.
        if (bar == std::string_view::npos) break;
        line.remove_prefix(bar + 1);
    }
    if (fields.size() < 4 || fields[2].empty()) return std::nullopt;
    auto number = fields[2];
    // from_chars accepts a minus sign but no plus sign, so a leading plus is dropped first. A lone
    // plus leaves nothing and is rejected below.
    if (number.front() == '+') number.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole field must be consumed: 2 is accepted, 2x is not, and a number too large for 64
    // bits comes back as an error.
    if (number.empty() || ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return TCCRow{std::string(fields[0]), std::string(fields[1]), value, std::string(fields[3])};
}

// Lines that do not parse are dropped one by one, so a malformed row does not cost the others. A
// last line without a newline is still read.
std::vector<TCCRow> parseTCCRows(std::string_view output) {
    std::vector<TCCRow> rows;
    while (!output.empty()) {
        auto newline = output.find('\n');
        auto line = output.substr(0, newline);
        if (!line.empty())
            if (auto row = parseTCCRow(line)) rows.push_back(std::move(*row));
        if (newline == std::string_view::npos) break;
        output.remove_prefix(newline + 1);
    }
    return rows;
}

// Tries exact bundle identifiers, then exact application names, then loose fragments. A path such
// as /Applications/Cursor.app becomes cursor.app and then cursor, which is in the name list.
// Entries in both lists must be lowercase, since the client is lowered before comparing.
bool isKnownMCPHost(std::string_view client) {
    static const std::vector<std::string> bundleIDs{"com.anthropic.claudefordesktop", "com.exafunction.windsurf",
                                                    "com.microsoft.vscode",           "com.microsoft.vscodeinsiders",
                                                    "com.todesktop.230313mzl4w4u92",  "dev.zed.zed"};
    static const std::vector<std::string> names{"claude desktop", "cursor", "visual studio code", "vs code", "windsurf", "zed"};
    auto lower = text::lowercased(client);
    if (std::find(bundleIDs.begin(), bundleIDs.end(), lower) != bundleIDs.end()) return true;
    auto name = text::lowercased(principalOf(client));
    if (name.ends_with(".app")) name.resize(name.size() - 4);
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    // The fragments are searched in the whole client, not just its last component, so
    // com.apple.Terminal matches through terminal.
    return text::containsAnyIgnoringCase(lower, {"claude", "terminal", "iterm", "corvane"});
}

std::string tccServiceLabel(std::string_view service, std::string_view target) {
    if (service == "kTCCServiceAccessibility") return "accessibility";
    if (service == "kTCCServicePostEvent") return "post_event";
    if (service == "kTCCServiceAppleEvents") {
        if (target == "com.apple.systemevents") return "appleevents:systemevents";
        // The prefix com.apple. is 10 characters long, so com.apple.logic10 is labelled
        // appleevents:logic10.
        if (target.starts_with("com.apple.")) return "appleevents:" + std::string(target.substr(10));
        return "appleevents";
    }
    return "unknown";
}

// Gives one text per row of a known host, for instance
// service=accessibility;principal_hint=com.apple.Terminal;state=granted. interpretTCCQuery
// searches these texts for the state part, so its wording is more than display.
std::vector<std::string> tccFindings(const std::vector<TCCRow>& rows) {
    std::vector<std::string> findings;
    for (const auto& row : rows) {
        if (!isKnownMCPHost(row.client)) continue;
        // Only 2 and 0 are read as an answer; any other value is reported as unknown and decides
        // nothing later.
        std::string state = row.authValue == 2 ? "granted" : row.authValue == 0 ? "denied" : "unknown";
        findings.push_back("service=" + tccServiceLabel(row.service, row.indirectObjectIdentifier) +
                           ";principal_hint=" + principalOf(row.client) + ";state=" + state);
    }
    return findings;
}

// The target filter applies to Apple Events rows alone, because the other two services have no
// target application to choose by. With two targets the list reads 'a', 'b'.
std::string tccQuery(const std::vector<std::string>& appleEventTargets) {
    std::string targets;
    for (const auto& target : appleEventTargets) targets += (targets.empty() ? "" : ", ") + sqlLiteral(target);
    return "SELECT service, client, auth_value, indirect_object_identifier FROM access WHERE service IN "
           "('kTCCServiceAccessibility', 'kTCCServiceAppleEvents', 'kTCCServicePostEvent') AND (service != "
           "'kTCCServiceAppleEvents' OR indirect_object_identifier IN (" +
           targets + "));";
}

std::vector<std::string> tccDatabasePaths(const std::string& home) {
    return {home + "/Library/Application Support/com.apple.TCC/TCC.db", "/Library/Application Support/com.apple.TCC/TCC.db"};
}

TCCQueryOutcome readTCCDatabases(const std::vector<std::string>& databases, const std::vector<std::string>& logicBundleIDs,
                                 const ProcessRunner& runner) {
    std::vector<std::string> existing;
    for (const auto& database : databases) {
        // The error_code overload keeps an inaccessible path from throwing; such a path counts as
        // not present.
        std::error_code error;
        if (std::filesystem::is_regular_file(database, error)) existing.push_back(database);
    }
    if (existing.empty()) return TCCQueryOutcome{TCCQueryOutcome::Kind::noReadableDatabase, {}};
    auto targets = logicBundleIDs;
    targets.push_back("com.apple.systemevents");
    const auto query = tccQuery(targets);
    // The kind stays noReadableDatabase until one database answers, so files that exist but all
    // refuse to open end the same way as files that are absent.
    TCCQueryOutcome outcome{TCCQueryOutcome::Kind::noReadableDatabase, {}};
    for (const auto& database : existing) {
        // With immutable=1 SQLite takes no locks and looks for no changes, so reading does not
        // disturb a database the system is using.
        auto result = runAllowedCommand(runner, "/usr/bin/sqlite3", {"file:" + database + "?immutable=1", query});
        const auto* output = result.completed();
        // A command that did not complete ends the whole read and drops rows already collected,
        // since a partial answer could hide a denial.
        if (!output) return TCCQueryOutcome{TCCQueryOutcome::Kind::queryUnavailable, {}};
        if (output->exitCode != 0) {
            // A missing column means the table has a different layout, which is reported as such.
            // Other sqlite3 errors only skip this database: if the user's file answers and the
            // system's is refused, the user's rows still count.
            if (text::containsIgnoringCase(output->stderrText, "no such column"))
                return TCCQueryOutcome{TCCQueryOutcome::Kind::schemaMismatch, {}};
            continue;
        }
        // Set even when no row is printed, which separates a database without matches from one
        // that could not be read.
        outcome.kind = TCCQueryOutcome::Kind::rows;
        for (auto& row : parseTCCRows(output->stdoutText)) outcome.rows.push_back(std::move(row));
    }
    return outcome;
}

TCCCrossContextProbe interpretTCCQuery(const TCCQueryOutcome& outcome) {
    auto skipped = [](DoctorSkipReason reason) { return TCCCrossContextProbe{TCCCrossContextProbe::Kind::skipped, {}, reason}; };
    switch (outcome.kind) {
    case TCCQueryOutcome::Kind::noReadableDatabase: return skipped(DoctorSkipReason::fullDiskAccessUnavailable);
    case TCCQueryOutcome::Kind::queryUnavailable: return skipped(DoctorSkipReason::tccQueryUnavailable);
    case TCCQueryOutcome::Kind::schemaMismatch: return skipped(DoctorSkipReason::tccSchemaMismatch);
    case TCCQueryOutcome::Kind::rows: break;
    }
    auto findings = tccFindings(outcome.rows);
    auto any = [&](std::string_view state) {
        return std::any_of(findings.begin(), findings.end(), [&](const std::string& f) { return f.find(state) != std::string::npos; });
    };
    // Denied is tested before granted, so one refusal outweighs any number of grants: a host with
    // accessibility granted and post_event denied yields denied. The joined text still lists both.
    if (any("state=denied")) return TCCCrossContextProbe{TCCCrossContextProbe::Kind::denied, text::joined(findings, ","), {}};
    if (any("state=granted")) return TCCCrossContextProbe{TCCCrossContextProbe::Kind::granted, text::joined(findings, ","), {}};
    // Reached with no known host in the rows, and also when their states are all unknown.
    return skipped(DoctorSkipReason::principalNotFound);
}

} // namespace corvane::SetupDoctor
