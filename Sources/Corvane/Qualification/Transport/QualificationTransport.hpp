#pragma once

// The qualification run's MCP client over one child server session: the initialize handshake,
// one request and its response with strict envelope checks, tool texts decoded into their reply
// shapes, and the run-level probes (health, catalogue, trace round trip, fail-closed negative
// probe, saga seed). Every exchange leaves its request and response in the session's transcript
// under the caller's label, and every failure's detail begins with that label.

#include "Corvane/Core/Registry/OperationCatalog.hpp"
#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Qualification/Transport/QualificationReplyShapes.hpp"
#include "Corvane/Qualification/Transport/QualificationSubprocessSession.hpp"
#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class QualificationTransport {
  public:
    template <class T> using Result = std::expected<T, QualificationTransportError>;

    struct ToolResult {
        std::vector<QualificationReplies::ToolCallResult::Content> content;
        std::optional<bool> isError;
    };
    struct HealthProbe {
        QualificationHealth health;
        std::string stableJSON;
    };
    struct CatalogRead {
        OperationCatalogSnapshot snapshot;
        std::string stableJSON;
    };
    struct TraceSeed {
        bool toolIsError = false;
        QualificationReplies::OperationProbeResult reply;
        std::string text;
    };
    struct NegativeProbe {
        bool toolIsError = false;
        std::string state;
        std::string error;
        bool writeAttempted = false;
        std::string text;
    };
    struct TraceRoundTrip {
        TraceSeed seed;
        QualificationTraceList traceList;
        QualificationTraceDetail traceDetail;
    };

    double handshakeTimeout = 45;
    double requestTimeout = 10;
    double shutdownGrace = 1;

    // Client.
    Result<QualificationHandshake> performHandshake(QualificationSubprocessSession& session) const;
    Result<QualificationReplies::InitializeResult> initialize(std::int64_t id, const nlohmann::json& params,
                                                             const std::string& label, std::optional<double> timeout,
                                                             QualificationSubprocessSession& session) const;
    Result<ToolResult> callTool(std::int64_t id, const std::string& tool, const std::string& command,
                                const nlohmann::json& params, const std::string& label, std::optional<double> timeout,
                                QualificationSubprocessSession& session) const;
    Result<std::vector<QualificationReplies::ResourceReadResult::Content>>
    readResource(std::int64_t id, const std::string& uri, const std::string& label, std::optional<double> timeout,
                 QualificationSubprocessSession& session) const;
    static Result<std::string> textContent(const std::string& label,
                                           const std::vector<QualificationReplies::ToolCallResult::Content>& content);
    template <class T> static Result<T> decodeTyped(const std::string& text, const std::string& label);
    /// Lenient: a text that does not decode gives no probe fields and no error.
    static std::optional<QualificationReplies::OperationProbeResult> decodeOperationProbe(const std::string& text,
                                                                                         OperationID operation);

    // Run-level probes.
    Result<HealthProbe> probeHealth(QualificationSubprocessSession& session, std::int64_t id, const std::string& label) const;
    static Result<std::string> stableHealthJSON(const std::string& text, const std::string& label);
    Result<CatalogRead> readCatalog(QualificationSubprocessSession& session, std::int64_t id, const std::string& label) const;
    static Result<std::string> stableCatalogJSON(const std::string& text, const std::string& label);
    Result<std::vector<QualificationTraceEntry>> listRecentTraces(QualificationSubprocessSession& session, std::int64_t id) const;
    Result<TraceSeed> seedTrace(QualificationSubprocessSession& session, std::int64_t id) const;
    Result<QualificationTraceDetail> getTrace(QualificationSubprocessSession& session, std::int64_t id,
                                              const std::string& traceID) const;
    /// The traces of `after` not in `before` that are traced saga executions with events.
    static std::vector<QualificationTraceEntry> newSagaExecuteTraces(const std::vector<QualificationTraceEntry>& before,
                                                                     const std::vector<QualificationTraceEntry>& after);
    static Result<void> checkTraceDetail(const QualificationTraceEntry& entry, const QualificationTraceDetail& detail);
    /// The round trip with the ids `firstID` to `firstID` + 3: list, seed, list, read.
    Result<TraceRoundTrip> traceRoundTrip(QualificationSubprocessSession& session, std::int64_t firstID) const;
    Result<NegativeProbe> probeNegativeFailClosed(QualificationSubprocessSession& session, std::int64_t id) const;
    Result<std::optional<bool>> seedSaga(QualificationSubprocessSession& session, std::int64_t id) const;

  private:
    template <class R>
    Result<R> sendRequest(std::int64_t id, const std::string& method, const nlohmann::json& params, const std::string& label,
                          std::optional<double> timeout, QualificationSubprocessSession& session) const;
};

} // namespace corvane
