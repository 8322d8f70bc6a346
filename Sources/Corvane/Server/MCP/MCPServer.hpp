#pragma once

// Our own small MCP layer: JSON-RPC 2.0 framing rules, initialize with protocol-version negotiation,
// ping, notifications, and dispatch of the methods the server installs. A bad message is answered
// with the JSON-RPC error it deserves and serving goes on; nothing here ever ends the process.

#include "Corvane/Core/WorkerPool.hpp"
#include "Corvane/Server/SerializedStdioTransport.hpp"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace corvane::mcp {

/// JSON-RPC error codes used by the server.
namespace ErrorCode {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;
/// A request the server could not take on because too many are already waiting to be handled.
inline constexpr int serverOverloaded = -32000;
} // namespace ErrorCode

struct MCPError {
    int code = ErrorCode::internalError;
    std::string message;
    static MCPError invalidParams(std::string message) { return {ErrorCode::invalidParams, std::move(message)}; }
};

/// The protocol versions this server speaks, oldest first; the last is answered when the client asks
/// for one it does not know.
const std::vector<std::string>& supportedProtocolVersions();
/// The version to answer for a requested one.
std::string negotiateProtocolVersion(const nlohmann::json& requested);

/// A request's cancellation flag, set by notifications/cancelled for its id.
class RequestCancellation {
  public:
    RequestCancellation() = default;
    /// `requestID`: the request's id as JSON text, for logs.
    explicit RequestCancellation(std::string requestID) : requestID_(std::move(requestID)) {}

    bool isCancelled() const { return cancelled_.load(); }
    void cancel();
    /// Runs `handler` on cancellation (at once when already cancelled).
    void onCancel(std::function<void()> handler);

    /// The answer of a cancelled request is normally dropped; a request that may change Logic Pro asks
    /// for its answer to be sent all the same, so that a write that happened is never silent.
    void requireAnswer() { answerRequired_.store(true); }
    bool answerRequired() const { return answerRequired_.load(); }

    const std::string& requestID() const { return requestID_; }

    /// The server is ending while the request still runs past its budget: a request that may have changed
    /// Logic Pro answers what it knows now, through `onAbandon`, while its answer can still be written.
    void abandon();
    /// Runs `handler` when the request is abandoned (at once when it already was).
    void onAbandon(std::function<void()> handler);
    /// Forgets the abandon handlers once the request is answered (they hold its answer path); later ones
    /// are not kept.
    void dropAbandonHandlers();

  private:
    std::string requestID_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> answerRequired_{false};
    std::atomic<bool> abandoned_{false};
    std::mutex mutex_;
    bool answered_ = false; // under mutex_
    std::vector<std::function<void()>> handlers_;
    std::vector<std::function<void()>> abandonHandlers_;
};

class MCPServer {
  public:
    struct Info {
        std::string name;
        std::string version;
    };
    using Result = std::expected<nlohmann::json, MCPError>;
    /// A method handler: the request's params (null when absent) and its cancellation flag.
    using Handler = std::function<Result(const nlohmann::json& params, RequestCancellation& cancellation)>;

    /// `capabilities` is the object the initialize answer declares; `workers` bounds the pool that runs
    /// concurrent handlers and the tool calls.
    MCPServer(Info info, nlohmann::json capabilities, WorkerPool::Limits workers = {});
    ~MCPServer();

    /// Answers a request later, from any thread; the first answer counts, later ones are ignored.
    using Reply = std::function<void(Result)>;
    /// The rest of a request's work, started on the serving thread: it hands itself to a worker and
    /// answers through `reply`. It answers false, without ever calling `reply`, when no worker can take it
    /// (the request is then refused as an overload).
    using Deferred = std::function<bool(Reply reply)>;
    /// A handler that answers at once when it can (so cheap refusals cost no thread hop), or hands back
    /// the rest of its work (so slow work never holds up the next line). The params stay valid until the
    /// reply has been given, so deferred work may refer to them instead of copying.
    using SplitHandler = std::function<std::variant<Result, Deferred>(
        const nlohmann::json& params, const std::shared_ptr<RequestCancellation>& cancellation)>;
    void setSplitRequestHandler(const std::string& method, SplitHandler handler);

    /// Installs a handler. `concurrent` handlers run on a worker of the pool so that a slow call does not
    /// hold up the next line; others run inline in arrival order.
    void setRequestHandler(const std::string& method, Handler handler, bool concurrent = false);

    /// A result already encoded as compact JSON text, written into the answer as it is.
    using EncodedResult = std::expected<std::shared_ptr<const std::string>, MCPError>;
    using EncodedHandler = std::function<EncodedResult(const nlohmann::json& params)>;
    /// Installs a handler that answers at once, inline, with stored result bytes: for an answer that
    /// never changes during the server's life, so a request costs no encoding at all.
    void setEncodedRequestHandler(const std::string& method, EncodedHandler handler);

    /// Applied to every well-formed message object before it is handled (the initialize capability
    /// sanitiser): each line is parsed once, and what is handed on is that parsed value.
    void setMessageFilter(std::function<void(nlohmann::json& message)> filter);

    /// Serves until the transport's input ends, or until `shutdown`; then gives the requests still being
    /// handled up to `drainTimeout` to answer, logs the ids of those abandoned past it and stops writing.
    /// Fails when the transport's stream ended with an error, or when standard output stopped taking
    /// frames: a client that no longer reads cannot learn of anything done for it, so serving then ends
    /// (with one log line) instead of going on taking requests.
    std::expected<void, TransportError> serve(std::shared_ptr<MessageTransport> transport,
                                              std::chrono::milliseconds drainTimeout = std::chrono::seconds(10));

    /// Stops serving from another thread: no further line is read or handled, the requests being handled
    /// get up to `budget` to answer, those that may have written are answered with what is known when
    /// they pass it, the ids of the abandoned ones are logged, and once the frame being written (if any)
    /// is complete nothing more is written. Answers the abandoned ids.
    std::vector<std::string> shutdown(std::chrono::milliseconds budget);

    /// The workers of this server: concurrent handlers and the tool calls run on them.
    const std::shared_ptr<WorkerPool>& workers() const;

    /// Sends a notification through the transport being served.
    std::expected<void, TransportError> notify(const std::string& method, const nlohmann::json& params);

    /// Handles one received frame and answers the frame to send back, if any (tests and the benchmark use
    /// this without a transport; deferred work is waited for here).
    std::optional<std::string> handleFrameForTesting(const InboundFrame& frame);

    const Info& info() const { return info_; }
    /// The protocol version agreed at initialize, if one was.
    std::optional<std::string> negotiatedVersion() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_; // shared with the threads of concurrent handlers
    Info info_;
};

} // namespace corvane::mcp
