#pragma once

// The child server's answers as the qualification client reads them: the JSON-RPC envelope, the
// results of initialize, tools/call and resources/read, and the tool texts of the run-level probes.
// Decoding is strict for the declared members (a Bool only true or false, an integer only an integral
// number within 64 bits, a text only a string; a required member absent or null fails; an optional
// one absent or null gives nothing) and skips every member not declared. Decode only, never encode.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::QualificationReplies {

struct RPCError {
    std::int64_t code = 0;
    std::string message;
    friend bool operator==(const RPCError&, const RPCError&) = default;
};

template <class Result> struct RPCResponse {
    std::string jsonrpc;
    std::int64_t id = 0;
    std::optional<Result> result;
    std::optional<RPCError> error;
};

struct InitializeResult {
    struct ServerInfo {
        std::string name;
        std::string version;
    };
    std::string protocolVersion;
    ServerInfo serverInfo;
};

struct ToolCallResult {
    struct Content {
        std::string type;
        std::optional<std::string> text;
    };
    std::vector<Content> content;
    std::optional<bool> isError;
};

struct ResourceReadResult {
    struct Content {
        std::string uri;
        std::optional<std::string> text;
    };
    std::vector<Content> contents;
};

struct HealthResult {
    struct VariantAvailability {
        std::string variant;
        std::string bundleID;
        bool installed = false;
        bool running = false;
        friend bool operator==(const VariantAvailability&, const VariantAvailability&) = default;
    };
    bool logicProRunning = false;
    std::string logicProVersion;
    std::string logicProBundleID;
    std::string logicProVariant;
    std::string logicProUILocale;
    bool processMetadataResolved = false;
    std::vector<VariantAvailability> variants;
    friend bool operator==(const HealthResult&, const HealthResult&) = default;
};

struct TraceListResult {
    struct Trace {
        std::string traceID;
        std::string operationID;
        std::int64_t phaseCount = 0;
        std::optional<std::string> readbackState;
    };
    std::vector<Trace> traces;
    std::optional<bool> traceDisabled;
};

struct TraceDetailResult {
    struct Event {
        std::string phase;
    };
    std::string traceID;
    std::string operationID;
    std::vector<Event> events;
};

struct NegativeResult {
    std::string state;
    std::string error;
    bool writeAttempted = false;
};

struct OperationProbeResult {
    std::optional<std::string> state;
    std::optional<std::string> error;
    std::optional<std::string> hint;
    std::optional<bool> writeAttempted;
    std::optional<std::string> traceID;
    friend bool operator==(const OperationProbeResult&, const OperationProbeResult&) = default;
};

struct SessionInspectionSeed {
    std::string snapshotID;
};

struct SessionSeedReadRefusal {
    struct Effects {
        std::vector<std::string> attempted;
        std::vector<std::string> changed;
        bool navigationPerformed = false;
        std::string restoration;
        std::optional<std::string> reason;
    };
    std::string state;
    bool success = false;
    std::string error;
    bool writeAttempted = false;
    bool navigationPerformed = false;
    Effects effects;
    std::optional<std::string> snapshotID;
};

/// Decodes one JSON value into a reply type; nothing when a declared member breaks the rules.
template <class T> std::optional<T> decode(const nlohmann::json& value);

} // namespace corvane::QualificationReplies
