#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

// The monotonic clock of traces and deadlines, and the wall clock that is the only time ever rendered.
using MonotonicInstant = std::chrono::steady_clock::time_point;
using WallClockInstant = std::chrono::system_clock::time_point;

using TraceAttributes = std::map<std::string, std::string>;

struct TraceID {
    std::string rawValue;

    // "crvqx_" followed by the upper-case text of a new random UUID.
    static TraceID generate();
    // A client-supplied trace id is well formed when it is "crvqx_" followed by a UUID in either case.
    static bool isWellFormed(std::string_view text);

    friend bool operator==(const TraceID&, const TraceID&) = default;
    friend auto operator<=>(const TraceID&, const TraceID&) = default;
};

// A new random (version 4) UUID in its canonical upper-case text form.
std::string makeRandomUUIDString();
// Whether the text is a UUID in canonical 8-4-4-4-12 form, hexadecimal digits in either case.
bool isUUIDText(std::string_view text);

enum class TracePhase {
    requestReceived,
    inputValidated,
    targetResolved,
    mutationGateWaitStarted,
    mutationGateAcquired,
    routeEvaluated,
    channelStarted,
    writeBoundaryCrossed,
    scriptSegmentCompleted,
    channelCompleted,
    verificationPoll,
    verificationCompleted,
    compensationStarted,
    resultEmitted,
};

const std::vector<TracePhase>& allTracePhases();
std::string_view rawValue(TracePhase phase);
std::optional<TracePhase> tracePhaseFromRaw(std::string_view raw);

enum class TracePrivacyClass { publicDiagnostic, hashed, presenceOnly, secret };

std::string_view rawValue(TracePrivacyClass privacyClass);
std::optional<TracePrivacyClass> tracePrivacyClassFromRaw(std::string_view raw);

struct TraceEvent {
    TracePhase phase{};
    MonotonicInstant timestamp{};
    WallClockInstant wallClock{};
    TraceAttributes attributes;
    std::map<std::string, TracePrivacyClass> privacyClasses;

    // The fixed table of attribute keys that may be stored, with their privacy classes.
    static const std::map<std::string, TracePrivacyClass>& attributePrivacyClasses();

    // Keeps only the keys of the attribute table; others are dropped silently.
    static std::pair<TraceAttributes, std::map<std::string, TracePrivacyClass>>
    classifyAttributes(const TraceAttributes& attributes);

    friend bool operator==(const TraceEvent&, const TraceEvent&) = default;
};

struct OperationTrace {
    TraceID traceID;
    std::string operationID;
    MonotonicInstant startedAt{};
    std::vector<TraceEvent> events;
    std::optional<MonotonicInstant> completedAt;

    // The store's only measure of size: an estimate of the rendered size from text lengths.
    std::int64_t estimatedByteCount() const;

    friend bool operator==(const OperationTrace&, const OperationTrace&) = default;
};

// ISO 8601 internet date-time in UTC with milliseconds, such as 2026-03-04T05:06:07.890Z.
std::string iso8601UTC(WallClockInstant instant);

// Lower-case hexadecimal SHA-256 digest of the text's bytes.
std::string sha256Hex(std::string_view text);

// The in-process form: "trace_id", "operation_id" and "events" with "phase", "timestamp", "attributes".
nlohmann::json traceJSON(const OperationTrace& trace);

// One entry of the recent-traces listing: "trace_id", "operation_id", "phase_count" and, when any event
// carries it, the latest "readback_state".
nlohmann::json traceSummaryJSON(const OperationTrace& trace);

// The exported form for a support bundle. `redact` is the exporter's general redaction, applied to
// values of public diagnostic attributes; other classes are rendered by their privacy rules.
nlohmann::json exportedTraceJSON(const OperationTrace& trace,
                                 const std::function<std::string(std::string_view)>& redact);

} // namespace corvane

template <> struct std::hash<corvane::TraceID> {
    std::size_t operator()(const corvane::TraceID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};
