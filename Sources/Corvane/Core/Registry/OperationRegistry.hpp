#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Core/Registry/OperationSpec.hpp"

namespace corvane::OperationRegistry {

/// The 135 rows, built once on first use (the trace flag is read then and never again).
const std::vector<OperationSpec>& specs();

/// Builds a fresh table with the given trace-flag answer. `specs()` is this with the flag read once;
/// tests use it to see the table a process with the flag off would hold.
std::vector<OperationSpec> buildSpecs(bool operationTraceEnabled);

/// The first row whose tool text and command equal the arguments exactly, or nullptr.
/// The pointer refers into the immutable process-wide table.
const OperationSpec* findSpec(std::string_view tool, std::string_view command);
/// The row of an operation (every operation has exactly one).
const OperationSpec& spec(OperationID id);

/// The commands of one tool's rows, computed on every call.
std::set<std::string> commandsForTool(ToolID tool);

// Build rules, exposed for the table's own checks.
std::optional<IndexBindingPolicy> indexBindingPolicy(OperationID id, TargetPolicy target, Mutability mutability);
std::set<std::string> makeAllowedParams(OperationID id, TargetPolicy target, Mutability mutability,
                                        const std::set<std::string>& baseNames);
std::set<CacheSectionID> dirtySectionsForCommand(std::string_view projectCommand);

// Companion tables, built once.
const std::map<OperationID, std::set<std::string>>& additionalAllowedParams();
const std::set<OperationID>& refRequiredOperations();
const std::set<OperationID>& corroboratedOperations();
const std::set<OperationID>& traceOperations();
/// Names the tools/call unknown-parameter check accepts beyond a row's allowed parameters.
const std::map<OperationID, std::set<std::string>>& toleratedParams();
/// The four saga operations that skip the parameter checks and keep open schemas.
const std::set<OperationID>& paramCheckExemptOperations();
/// Same tables under the names the server core uses.
inline const std::map<OperationID, std::set<std::string>>& extraAcceptedParams() { return toleratedParams(); }
inline const std::set<OperationID>& sagaOperationIDs() { return paramCheckExemptOperations(); }

// Reference lists declared independently of the table, for the consistency checks.
const std::map<std::string, std::set<std::string>>& expectedOperationIDsByTool();
const std::map<std::string, std::set<std::string>>& expectedCommandsByTool();
const std::set<std::string>& expectedToolNames();
const std::set<std::string>& expectedOperationIDs();
const std::map<std::string, std::string>& domainByTool();

/// One row to judge, as plain texts so rows outside the table can be judged too.
struct ValidationEntry {
    std::string operationID;
    std::string tool;
    std::string command;
    friend bool operator==(const ValidationEntry&, const ValidationEntry&) = default;
};

std::vector<ValidationEntry> validationEntries(std::span<const OperationSpec> rows);
/// Ordered problem texts; empty means the entries match the reference lists.
std::vector<std::string> validate(std::span<const ValidationEntry> entries);
/// The table check: `validate(validationEntries(specs()))`.
std::vector<std::string> tableProblems();

} // namespace corvane::OperationRegistry
