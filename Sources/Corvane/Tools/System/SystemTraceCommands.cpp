/*
 * Answers three diagnostic commands over the in-process trace store: a bounded listing, one trace
 * as a document, and a clearing that leaves an audit line on disk. handleTraceCommand picks the
 * handler by name, and each handler checks its parameters before the tracing switch, so a
 * malformed request is refused the same way whether tracing is on or off. Clearing depends on its
 * order: confirmation, switch, count, receipt, clear, then an amending receipt if the counts
 * differ. The store, clock, home directory and sync arrive through the runtime structs, so a
 * caller can substitute them.
 */
#include "Corvane/Tools/System/SystemTraceCommands.hpp"

#include "Corvane/Core/CorvaneVersion.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace corvane::SystemDispatcher {

using nlohmann::json;
using HonestContract::FailureError;

namespace {

// Sets the error flag on the encoded failure. The extra object lets a handler pass
// machine-readable facts, such as write_attempted, beside the hint.
ToolResult refusal(FailureError error, const std::string& hint, const json& extra = json::object()) {
    return makeToolResult(HonestContract::encodeFailure(error, hint, extra), true);
}

ToolResult invalidParams(const std::string& hint) { return refusal(FailureError::invalidParams, hint); }

// Returns a pointer into params, so it is valid only while params lives unchanged. A key that is
// present with JSON null still gives a non-null pointer, so the caller has to judge the value
// itself.
const json* member(const json& params, const char* key) {
    if (!params.is_object()) return nullptr;
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
}

ToolResult listRecentTraces(const json& params, const TraceCommandRuntime& runtime) {
    std::int64_t limit = OperationTraceStore::maximumTraceCount;
    if (const json* value = member(params, "limit")) {
        auto converted = intFromParamValue(*value);
        if (!converted) return invalidParams("list_recent_traces 'limit' must be an integer");
        // Out-of-range integers are clamped, not refused: -5 becomes 0 and anything above the
        // store's maximum becomes that maximum. Only a value that does not convert to an integer
        // is an error.
        limit = std::clamp<std::int64_t>(*converted, 0, OperationTraceStore::maximumTraceCount);
    }
    // A disabled trace store is a successful, empty answer here, with a note to tell it from an
    // empty store. getTrace and clearTraces treat the same state as a failure.
    if (!runtime.tracingEnabled())
        return encodedDocumentResult(json{{"note", "trace_disabled"}, {"trace_disabled", true}, {"traces", json::array()}});
    json traces = json::array();
    // Without a current store the list stays empty and the answer carries no note.
    if (auto store = runtime.store())
        for (const auto& trace : store->recentTraces(limit)) traces.push_back(traceSummaryJSON(trace));
    return encodedDocumentResult(json{{"traces", std::move(traces)}});
}

ToolResult getTrace(const json& params, const TraceCommandRuntime& runtime) {
    const json* value = member(params, "trace_id");
    if (!value || !value->is_string()) return invalidParams("get_trace requires string 'trace_id'");
    const std::string text = value->get<std::string>();
    // Checked before a TraceID is built from the text, so the store is never asked about a
    // malformed id.
    if (!TraceID::isWellFormed(text)) return invalidParams("get_trace 'trace_id' is malformed");
    if (!runtime.tracingEnabled())
        return refusal(FailureError::notSupported,
                       "Operation tracing is on by default; it was disabled with CORVANE_ADR005_OPERATION_TRACE=0",
                       json{{"operation", "system.get_trace"}, {"trace_disabled", true}, {"write_attempted", false}});
    auto store = runtime.store();
    // One copy out of the store: events recorded later do not reach this answer.
    auto trace = store ? store->trace(TraceID{text}) : std::nullopt;
    // An absent store and an unknown id both end here, because a null store is turned into an
    // empty optional above.
    if (!trace)
        return refusal(FailureError::elementNotFound, "No operation trace exists for the requested trace_id");
    return encodedDocumentResult(traceJSON(*trace));
}

ToolResult clearTraces(const json& params, const TraceCommandRuntime& runtime) {
    const auto* spec = OperationRegistry::findSpec("logic_system", "clear_traces");
    // A missing registry entry demands confirmation, so losing the spec makes the command
    // stricter, not looser. Only the policies none and l1 skip the check.
    const bool demandsConfirmation =
        !spec || (spec->confirmation != ConfirmationPolicy::none && spec->confirmation != ConfirmationPolicy::l1);
    if (demandsConfirmation) {
        const auto confirmed = readLiteralBoolParam(params, "confirmed");
        // An invalid value keeps the reader's own message. An absent value and an explicit false
        // share the refusal below, which explains why confirmation is needed.
        if (confirmed.kind == LiteralBoolRead::Kind::invalid) return invalidParams("clear_traces " + confirmed.message);
        if (confirmed.kind == LiteralBoolRead::Kind::absent || !confirmed.value)
            return invalidParams(
                "clear_traces requires 'confirmed:true' because it destroys in-process diagnostic evidence");
    }
    if (!runtime.tracingEnabled())
        return refusal(FailureError::traceDisabled,
                       "Operation tracing is on by default; it was disabled with CORVANE_ADR005_OPERATION_TRACE=0, so "
                       "nothing was cleared. Unset the variable (or set it to any value other than \"0\") to record "
                       "and manage traces.",
                       json{{"trace_disabled", true}, {"write_attempted", false}});
    auto store = runtime.store();
    // The shared pointer is held from here through the clearing, so count and clear act on the
    // same store. Without a store the count is 0 and a receipt is still written.
    const std::int64_t snapshot = store ? store->traceCount() : 0;
    // The receipt is written before anything is removed, so a failure here can return with the
    // store intact. Passing no actual count makes this the plain record, not an amendment.
    auto path = writeTraceClearReceipt(makeTraceClearReceipt(snapshot, std::nullopt, runtime.receipt), runtime.receipt);
    if (!path)
        return refusal(FailureError::traceClearReceiptFailed,
                       "clear_traces refused: the durable audit receipt could not be written; the trace store was "
                       "left intact. Fix the audit-log location and retry.",
                       json{{"store_cleared", false}});
    if (runtime.betweenSnapshotAndClear) runtime.betweenSnapshotAndClear();
    // A trace still being written belongs to a request that has not answered yet: it stays, and the
    // answer names it, so that the id that request answers with still resolves.
    const auto outcome = store ? store->clearFinished() : OperationTraceStore::FinishedClear{};
    const std::int64_t cleared = outcome.removed;
    // The two counts can differ because running traces stay and traces may begin or finish after
    // the snapshot. With 5 counted and one still running, 4 are removed, and a second line records
    // 5 at receipt and 4 actually cleared.
    if (cleared != snapshot) {
        auto amended = writeTraceClearReceipt(makeTraceClearReceipt(snapshot, cleared, runtime.receipt), runtime.receipt);
        // The traces are already gone at this point, so a failed amendment is only logged. The
        // answer still succeeds and reports the real cleared count.
        if (!amended)
            Log::warnForSubsystem("clear_traces receipt amendment could not be appended: the durable receipt records " +
                                      std::to_string(snapshot) + " trace(s) at snapshot but " +
                                      std::to_string(cleared) + " were actually cleared",
                                  Log::Subsystem::server);
    }
    json document{{"success", true}, {"receipt_path", *path}, {"cleared_trace_count", cleared}};
    // The field is left out when nothing was kept, so its presence alone tells the caller that
    // some traces survived.
    if (!outcome.kept.empty()) {
        json kept = json::array();
        for (const auto& id : outcome.kept) kept.push_back(id.rawValue);
        document["kept_running_trace_ids"] = std::move(kept);
    }
    return encodedDocumentResult(document);
}

} // namespace

// Only an object that serialises to valid UTF-8 goes out as a success. An array or scalar, a
// serialisation error and bad text all drop through to the fallback.
ToolResult encodedDocumentResult(const json& document) {
    const json sanitized = HonestContract::sanitizeJSONValue(document);
    if (sanitized.is_object())
        if (auto text = writeJSON(sanitized, true); text && isValidUTF8(*text))
            return makeToolResult(std::move(*text), false);
    // The fixed fallback says "success": false: it goes out as the failure it is.
    return makeToolResult(std::string(HonestContract::encodeFailedFallback), true);
}

// ---- The receipt ----

std::string TraceClearReceiptError::description() const {
    switch (kind) {
    case Kind::encodingFailed: return "the receipt is not UTF-8 text";
    case Kind::writeFailed: return "the receipt could not be written" + (detail.empty() ? "" : ": " + detail);
    // fileError is optional, so a generic text stands in when the kind is file but no descriptor
    // error was attached.
    case Kind::file: return fileError ? fileError->description() : "a file step failed";
    case Kind::serialisation: return "the receipt could not be serialised: " + detail;
    }
    // Reached only if kind holds a value outside the four enumerators. Without it control could
    // run off the end of a function that must return a string.
    return detail;
}

TraceClearReceiptRuntime TraceClearReceiptRuntime::live() {
    TraceClearReceiptRuntime runtime;
    runtime.homeDirectory = [] { return SecureFD::homeDirectory(); };
    runtime.fullSync = [](int fd) { return SecureFD::fullSync(fd); };
    runtime.now = [] { return std::chrono::system_clock::now(); };
    // The pid is read once when the runtime is built, whereas the clock and home directory are
    // called anew for each use.
    runtime.pid = static_cast<std::int64_t>(::getpid());
    return runtime;
}

// Each call takes its own timestamp, so an amendment carries its own cleared_at and not that of
// the line it amends.
json makeTraceClearReceipt(std::int64_t snapshotCount, std::optional<std::int64_t> actualCount,
                           const TraceClearReceiptRuntime& runtime) {
    json record = {{"schema", "corvane_trace_clear_receipt.v1"},
                   {"cleared_at", formatISO8601Fractional(runtime.now ? runtime.now() : std::chrono::system_clock::now())},
                   {"trace_count_at_receipt", snapshotCount},
                   {"authorization", "mcp_confirmed_param"},
                   {"server_version", std::string(corvaneReleaseVersion)},
                   {"pid", runtime.pid}};
    // Tests for presence, not for a non-zero value: an actual count of 0 is still written as an
    // amendment. trace_count_at_receipt stays in the record, which ties it to the earlier line.
    if (actualCount) {
        record["amends"] = true;
        record["actual_cleared_count"] = *actualCount;
    }
    return record;
}

// Normalising is purely textual and resolves no symbolic links: "/a/./b" gives
// "/a/b/Library/Logs/Corvane/audit/trace-clear.log". The trailing slash survives it, which is why
// the file name can be appended directly.
std::string traceClearReceiptPath(const std::string& home) {
    return (std::filesystem::path(home) / "Library/Logs/Corvane/audit/").lexically_normal().string() +
           "trace-clear.log";
}

std::expected<std::string, TraceClearReceiptError> writeTraceClearReceipt(const json& record,
                                                                          const TraceClearReceiptRuntime& runtime) {
    using Error = TraceClearReceiptError;
    auto fileFailure = [](const SecureFD::FDError& error) {
        return std::unexpected(Error{Error::Kind::file, error, {}});
    };
    // Serialising and checking the text come before any file step, so a record that cannot be
    // encoded creates neither directory nor file.
    auto text = writeJSON(record, true);
    if (!text) return std::unexpected(Error{Error::Kind::serialisation, std::nullopt, text.error().description()});
    if (!isValidUTF8(*text)) return std::unexpected(Error{Error::Kind::encodingFailed, std::nullopt, {}});
    const std::string line = *text + "\n";

    const std::string home = runtime.homeDirectory ? runtime.homeDirectory() : SecureFD::homeDirectory();
    const std::string path = traceClearReceiptPath(home);
    auto anchored = SecureFD::resolveUnderHome(path, home);
    if (!anchored) return fileFailure(anchored.error());
    // These names refer into anchored, which therefore has to outlive the use of homeFD below.
    auto& [homeFD, components] = *anchored;
    // The last component is the file name; once it is removed, the remaining ones are the
    // directories to open or create.
    const std::string name = components.back();
    components.pop_back();
    auto directory = SecureFD::openDirectoryChain(homeFD.get(), components, 0700);
    if (!directory) return fileFailure(directory.error());

    bool isNew = true;
    SecureFD::UniqueFD file;
    // Trying an exclusive creation first settles in one step whether the file is new, with no gap
    // between an existence test and the open. isNew later decides whether the directory needs a
    // sync.
    if (auto created = SecureFD::createExclusiveFile(directory->get(), name, 0600)) {
        file = std::move(*created);
        // The current flags are read first so that adding O_APPEND keeps the others. F_SETFL
        // replaces the whole set of status flags it can change.
        const int flags = ::fcntl(file.get(), F_GETFL);
        if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags | O_APPEND) != 0)
            return std::unexpected(Error{Error::Kind::writeFailed, std::nullopt, "append mode could not be set"});
    } else if (created.error().kind == SecureFD::FDError::Kind::componentOpenFailed && created.error().error == EEXIST) {
        // EEXIST is the ordinary case from the second receipt on. Any other creation error is
        // returned, not retried as an append.
        auto existing = SecureFD::openExistingForAppend(directory->get(), name);
        if (!existing) return fileFailure(existing.error());
        file = std::move(*existing);
        isNew = false;
    } else {
        return fileFailure(created.error());
    }

    // One write call on an append descriptor: concurrent receipts never interleave within a line.
    const ssize_t written = ::write(file.get(), line.data(), line.size());
    // The sign is tested before the cast, since -1 turned into an unsigned size would be a huge
    // number.
    if (written < 0 || static_cast<std::size_t>(written) != line.size())
        return std::unexpected(Error{Error::Kind::writeFailed, std::nullopt, "short write"});
    // The caller clears traces on the strength of this return, so success is reported only after
    // the line has been flushed.
    auto synced = runtime.fullSync ? runtime.fullSync(file.get()) : SecureFD::fullSync(file.get());
    if (!synced) return fileFailure(synced.error());
    // A new directory entry is durable only once its directory is synced.
    if (isNew && ::fsync(directory->get()) != 0)
        return std::unexpected(Error{Error::Kind::writeFailed, std::nullopt, "directory sync failed"});
    return path;
}

// ---- The commands ----

TraceCommandRuntime TraceCommandRuntime::live() {
    TraceCommandRuntime runtime;
    // The store is looked up on each call, not captured when the runtime is built.
    // betweenSnapshotAndClear stays empty here, which clearTraces tests for before calling it.
    runtime.store = [] { return OperationTraceStore::current(); };
    runtime.tracingEnabled = [] { return isOperationTraceEnabled(); };
    runtime.receipt = TraceClearReceiptRuntime::live();
    return runtime;
}

// Names are matched exactly. An empty optional means the command is not one of these, which
// differs from an error result and lets the caller try elsewhere.
std::optional<ToolResult> handleTraceCommand(const std::string& command, const json& params,
                                             const TraceCommandRuntime& runtime) {
    if (command == "list_recent_traces") return listRecentTraces(params, runtime);
    if (command == "get_trace") return getTrace(params, runtime);
    if (command == "clear_traces") return clearTraces(params, runtime);
    return std::nullopt;
}

} // namespace corvane::SystemDispatcher
