#pragma once

// The logic_system trace commands: "list_recent_traces", "get_trace" and "clear_traces" over the
// request's operation trace store. Clearing destroys diagnostic evidence, so it demands a literal
// confirmation and first appends a durable receipt line to an append-only audit log below the home
// directory (~/Library/Logs/Corvane/audit/trace-clear.log); a second, amending line follows when the
// store removed a different number of traces than the receipt recorded. None of them opens a trace.

#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/ToolResult.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {
class OperationTraceStore;
}

namespace corvane::SystemDispatcher {

// ---- The receipt ----

struct TraceClearReceiptError {
    // encodingFailed: the record is not UTF-8 text; writeFailed: append mode could not be set on a new
    // file, the write was short, or the directory sync failed; file: a descriptor step failed;
    // serialisation: the record could not be written as JSON.
    enum class Kind { encodingFailed, writeFailed, file, serialisation };
    Kind kind = Kind::writeFailed;
    std::optional<SecureFD::FDError> fileError;
    std::string detail;
    std::string description() const;
};

struct TraceClearReceiptRuntime {
    std::function<std::string()> homeDirectory;    // SecureFD::homeDirectory
    std::function<SecureFD::Result<void>(int fd)> fullSync; // flushes the file to stable storage
    std::function<Date()> now;
    std::int64_t pid = 0;

    static TraceClearReceiptRuntime live();
};

/// The record: schema, cleared_at, trace_count_at_receipt, authorization, server_version, pid; with an
/// actual count also "amends": true and "actual_cleared_count".
nlohmann::json makeTraceClearReceipt(std::int64_t snapshotCount, std::optional<std::int64_t> actualCount,
                                     const TraceClearReceiptRuntime& runtime);
/// "<home>/Library/Logs/Corvane/audit/trace-clear.log", standardised.
std::string traceClearReceiptPath(const std::string& home);
/// Appends the record as one line (compact, sorted keys) in one write, synced; the file's path.
std::expected<std::string, TraceClearReceiptError> writeTraceClearReceipt(const nlohmann::json& record,
                                                                          const TraceClearReceiptRuntime& runtime);

// ---- The commands ----

struct TraceCommandRuntime {
    std::function<std::shared_ptr<OperationTraceStore>()> store; // the request's current store
    std::function<bool()> tracingEnabled;
    TraceClearReceiptRuntime receipt;
    // Called between the snapshot count and the clearing (a test begins a trace there).
    std::function<void()> betweenSnapshotAndClear;

    static TraceCommandRuntime live();
};

/// The answer to one of the three commands; nothing for any other command.
std::optional<ToolResult> handleTraceCommand(const std::string& command, const nlohmann::json& params,
                                             const TraceCommandRuntime& runtime);

/// Sanitised, compact, sorted keys; the fixed fallback (error flag set) when that fails.
ToolResult encodedDocumentResult(const nlohmann::json& document);

} // namespace corvane::SystemDispatcher
