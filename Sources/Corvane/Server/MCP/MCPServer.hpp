#pragma once

// Our own small MCP layer: JSON-RPC 2.0 framing rules, initialize with protocol-version negotiation,
// ping, notifications, and dispatch of the methods the server installs. A bad message is answered
// with the JSON-RPC error it deserves and serving goes on; nothing here ever ends the process.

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
    bool isCancelled() const { return cancelled_.load(); }
    void cancel();
    /// Runs `handler` on cancellation (at once when already cancelled).
    void onCancel(std::function<void()> handler);

  private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::vector<std::function<void()>> handlers_;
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

    /// `capabilities` is the object the initialize answer declares.
    MCPServer(Info info, nlohmann::json capabilities);
    ~MCPServer();

    /// A handler that answers at once when it can, or hands back the rest of its work to run on a
    /// thread of its own (so cheap refusals cost no thread hop and slow work never holds up the next line).
    /// The params and the cancellation flag stay valid until the deferred work has returned, so it may
    /// refer to them instead of copying.
    using Deferred = std::function<Result()>;
    using SplitHandler =
        std::function<std::variant<Result, Deferred>(const nlohmann::json& params, RequestCancellation& cancellation)>;
    void setSplitRequestHandler(const std::string& method, SplitHandler handler);

    /// Installs a handler. `concurrent` handlers run on a thread of their own so that a slow call does not
    /// hold up the next line; others run inline in arrival order.
    void setRequestHandler(const std::string& method, Handler handler, bool concurrent = false);

    /// Serves until the transport's input ends; then waits up to `drainTimeout` for answers still owed.
    /// Fails only when the transport's stream ended with an error.
    std::expected<void, TransportError> serve(std::shared_ptr<MessageTransport> transport,
                                              std::chrono::milliseconds drainTimeout = std::chrono::seconds(10));

    /// Sends a notification through the transport being served.
    std::expected<void, TransportError> notify(const std::string& method, const nlohmann::json& params);

    /// Handles one received frame and answers the frame to send back, if any (tests and the benchmark use
    /// this without a transport; concurrent handlers run inline here).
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
