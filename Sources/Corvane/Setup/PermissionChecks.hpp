#pragma once
// The macOS privacy permissions as the permission checker measured them, the launch context they
// follow, and what the privacy (TCC) databases record for known MCP host applications.

#include "Corvane/Core/Host/PermissionChecker.hpp"
#include "Corvane/Setup/DoctorCommands.hpp"
#include "Corvane/Setup/DoctorRuntime.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane::SetupDoctor {

Check checkAccessibility(const PermissionChecker::PermissionStatus& status);
Check checkAutomationLogicPro(const PermissionChecker::PermissionStatus& status);
Check checkAutomationSystemEvents(const PermissionChecker::PermissionStatus& status);
Check checkPostEventAccess(const PermissionChecker::PermissionStatus& status);
Check checkLaunchContext(const Runtime& runtime);
Check checkTCCCrossContext(const Runtime& runtime);

struct TCCRow {
    std::string service;
    std::string client;
    std::int64_t authValue = 0;
    std::string indirectObjectIdentifier;
    friend bool operator==(const TCCRow&, const TCCRow&) = default;
};

struct TCCQueryOutcome {
    enum class Kind { rows, noReadableDatabase, queryUnavailable, schemaMismatch };
    Kind kind = Kind::noReadableDatabase;
    std::vector<TCCRow> rows;
    friend bool operator==(const TCCQueryOutcome&, const TCCQueryOutcome&) = default;
};

std::optional<TCCRow> parseTCCRow(std::string_view line);
std::vector<TCCRow> parseTCCRows(std::string_view output);
bool isKnownMCPHost(std::string_view client);
std::string tccServiceLabel(std::string_view service, std::string_view target);
std::vector<std::string> tccFindings(const std::vector<TCCRow>& rows);
// The read-only query of the access table, its Apple Events targets as escaped string literals.
std::string tccQuery(const std::vector<std::string>& appleEventTargets);
// The databases, in order, read through sqlite3 with an immutable URI.
TCCQueryOutcome readTCCDatabases(const std::vector<std::string>& databases, const std::vector<std::string>& logicBundleIDs,
                                 const ProcessRunner& runner);
TCCCrossContextProbe interpretTCCQuery(const TCCQueryOutcome& outcome);
// The user's database under `home`, then the system's.
std::vector<std::string> tccDatabasePaths(const std::string& home);

} // namespace corvane::SetupDoctor
