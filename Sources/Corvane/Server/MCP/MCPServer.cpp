#include "Corvane/Server/MCP/MCPServer.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Log.hpp"

#include <nlohmann/json.hpp>

#include <thread>

namespace corvane::mcp {

using json = nlohmann::json;

const std::vector<std::string>& supportedProtocolVersions() {
    static const std::vector<std::string> versions{"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};
    return versions;
}

std::string negotiateProtocolVersion(const json& requested) {
    const auto& versions = supportedProtocolVersions();
    if (requested.is_string())
        for (const auto& version : versions)
            if (requested.get_ref<const std::string&>() == version)
                return version;
    return versions.back();
}

void RequestCancellation::cancel() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard guard(mutex_);
        if (cancelled_.exchange(true))
            return;
        handlers.swap(handlers_);
    }
    for (auto& handler : handlers)
        handler();
}

void RequestCancellation::onCancel(std::function<void()> handler) {
    {
        std::lock_guard guard(mutex_);
        if (!cancelled_.load()) {
            handlers_.push_back(std::move(handler));
            return;
        }
    }
    handler();
}

namespace {

// How deep a message may nest. The protocol's own messages need a handful of levels; the bound keeps
// every later walk over a request (copies, writes, comparisons) far from the end of a thread's stack.
constexpr std::size_t maxMessageDepth = 128;

constexpr std::string_view nullID = "null";

// Answers are written around the id's bytes as the client sent them, so an id that no number type holds
// exactly (an integer beyond 64 bits, "1.0", "1e2") comes back as written and the client can match it.
// Members stay in sorted order: "error", "id", "jsonrpc", "result".
std::string errorFrame(std::string_view id, int code, const std::string& message) {
    auto body = writeJSON(json{{"code", code}, {"message", message}}, true);
    return "{\"error\":" + body.value_or(R"({"code":-32603,"message":"Internal error"})") +
           ",\"id\":" + std::string(id) + ",\"jsonrpc\":\"2.0\"}";
}

std::string resultFrame(std::string_view id, const json& result) {
    auto body = writeJSON(result, true);
    // A result that cannot be written (a non-finite number) must never reach the client as a success.
    if (!body)
        return errorFrame(id, ErrorCode::internalError,
                          "Internal error: the response could not be encoded as JSON");
    return "{\"id\":" + std::string(id) + ",\"jsonrpc\":\"2.0\",\"result\":" + *body + "}";
}

bool isValidID(const json& id) { return id.is_string() || id.is_number(); }

// The text of a valid id member of a well-formed object text, as written.
std::optional<std::string_view> validIDText(std::string_view objectText, std::string_view name) {
    auto raw = rawJSONMember(objectText, name);
    if (!raw || raw->empty())
        return std::nullopt;
    char first = raw->front();
    if (first == '"' || first == '-' || (first >= '0' && first <= '9'))
        return raw;
    return std::nullopt;
}

// Requests are matched to cancellations by id: strings by their value (however they were escaped),
// numbers by their text, which tells apart integers that a double would merge.
std::string cancellationKey(const json& id, std::string_view text) {
    return id.is_string() ? id.dump() : std::string(text);
}

} // namespace

struct MCPServer::Impl {
    Info info;
    json capabilities;
    std::map<std::string, SplitHandler> handlers;

    std::mutex mutex;
    std::shared_ptr<MessageTransport> transport;
    int inFlight = 0;
    std::condition_variable drained;
    std::map<std::string, std::shared_ptr<RequestCancellation>> cancellations;
    std::optional<std::string> negotiated;

    void sendFrame(const std::string& frame) {
        std::shared_ptr<MessageTransport> target;
        {
            std::lock_guard guard(mutex);
            target = transport;
        }
        if (!target)
            return;
        // Once the transport has stopped writing it has said so itself; one line per lost frame would
        // only repeat it.
        if (auto sent = target->send(frame);
            !sent && sent.error().kind != TransportError::Kind::writesStopped)
            Log::warn("Failed to send a frame: " + sent.error().description(), Log::Subsystem::server);
    }

    static std::string frameFor(std::string_view id, const Result& result) {
        if (!result)
            return errorFrame(id, result.error().code, result.error().message);
        return resultFrame(id, *result);
    }

    static std::string internalErrorFrame(std::string_view id, const std::exception& error) {
        return errorFrame(id, ErrorCode::internalError, std::string("Internal error: ") + error.what());
    }

    // Answers the frame to send now, if any; `spawn` runs a concurrent handler elsewhere.
    std::optional<std::string> process(const InboundFrame& frame, bool inlineAll,
                                       const std::shared_ptr<Impl>& self) {
        if (frame.oversized)
            return errorFrame(nullID, ErrorCode::parseError,
                              "Parse error: the message is longer than the 16 MiB line limit");
        const std::string_view line = frame.bytes;
        auto parsed = parseJSONWithDepthLimit(line, maxMessageDepth);
        if (!parsed && parsed.error() == JSONInputFailure::notJSON)
            return errorFrame(nullID, ErrorCode::parseError, "Parse error: the line is not valid JSON");
        if (!parsed)
            return errorFrame(validIDText(line, "id").value_or(nullID), ErrorCode::invalidRequest,
                              "Invalid Request: the message nests deeper than " +
                                  std::to_string(maxMessageDepth) + " levels");
        // Shared with deferred work, which reads the params in place instead of copying them.
        auto message = std::make_shared<const json>(std::move(*parsed));
        if (message->is_array())
            return errorFrame(nullID, ErrorCode::invalidRequest,
                              "Invalid Request: batches are not supported");
        if (!message->is_object())
            return errorFrame(nullID, ErrorCode::invalidRequest,
                              "Invalid Request: a message must be a JSON object");

        static const json absent;
        auto idMember = message->find("id");
        bool hasID = idMember != message->end();
        const json& id = hasID ? *idMember : absent;
        std::string_view idText = isValidID(id) ? validIDText(line, "id").value_or(nullID) : nullID;
        auto method = message->find("method");
        auto version = message->find("jsonrpc");
        if (version == message->end() || *version != "2.0")
            return errorFrame(idText, ErrorCode::invalidRequest,
                              "Invalid Request: \"jsonrpc\" must be \"2.0\"");
        if (method == message->end()) {
            if (hasID && (message->contains("result") || message->contains("error")))
                return std::nullopt; // a response to a request we never send; nothing to answer
            return errorFrame(idText, ErrorCode::invalidRequest, "Invalid Request: \"method\" is missing");
        }
        if (!method->is_string())
            return errorFrame(idText, ErrorCode::invalidRequest,
                              "Invalid Request: \"method\" must be a string");
        const auto& name = method->get_ref<const std::string&>();
        auto paramsMember = message->find("params");
        const json& params = paramsMember != message->end() ? *paramsMember : absent;

        if (!hasID) {
            handleNotification(name, params, line);
            return std::nullopt;
        }
        if (!isValidID(id))
            return errorFrame(nullID, ErrorCode::invalidRequest,
                              "Invalid Request: \"id\" must be a string or a number");
        if (!params.is_null() && !params.is_object())
            return errorFrame(idText, ErrorCode::invalidParams,
                              "Invalid params: \"params\" must be an object");

        if (name == "initialize") {
            auto requested = params.find("protocolVersion"); // end() unless params is an object
            auto agreed = negotiateProtocolVersion(requested != params.end() ? *requested : absent);
            {
                std::lock_guard guard(mutex);
                negotiated = agreed;
            }
            return resultFrame(idText, {{"protocolVersion", agreed},
                                        {"capabilities", capabilities},
                                        {"serverInfo", {{"name", info.name}, {"version", info.version}}}});
        }
        if (name == "ping")
            return resultFrame(idText, json::object());

        auto found = handlers.find(name);
        if (found == handlers.end())
            return errorFrame(idText, ErrorCode::methodNotFound, "Method not found: " + name);

        auto cancellation = std::make_shared<RequestCancellation>();
        auto key = cancellationKey(id, idText);
        const auto& handler = found->second;
        {
            std::lock_guard guard(mutex);
            cancellations[key] = cancellation;
        }
        auto forget = [self, key, cancellation] {
            std::lock_guard guard(self->mutex);
            auto entry = self->cancellations.find(key);
            if (entry != self->cancellations.end() && entry->second == cancellation)
                self->cancellations.erase(entry);
        };
        std::variant<Result, Deferred> outcome;
        try {
            outcome = handler(params, *cancellation);
        } catch (const std::exception& error) {
            forget();
            return internalErrorFrame(idText, error);
        }
        if (auto* immediate = std::get_if<Result>(&outcome)) {
            forget();
            return frameFor(idText, *immediate);
        }
        auto deferred = std::get<Deferred>(std::move(outcome));
        if (inlineAll) {
            forget();
            try {
                return frameFor(idText, deferred());
            } catch (const std::exception& error) {
                return internalErrorFrame(idText, error);
            }
        }
        {
            std::lock_guard guard(mutex);
            ++inFlight;
        }
        // The thread holds the message so that the params the deferred work refers to outlive it.
        std::thread([self, deferred = std::move(deferred), id = std::string(idText), cancellation, forget,
                     message] {
            std::string reply;
            try {
                reply = frameFor(id, deferred());
            } catch (const std::exception& error) {
                reply = internalErrorFrame(id, error);
            }
            forget();
            if (!cancellation->isCancelled())
                self->sendFrame(reply);
            {
                std::lock_guard guard(self->mutex);
                --self->inFlight;
            }
            self->drained.notify_all();
        }).detach();
        return std::nullopt;
    }

    void handleNotification(const std::string& name, const json& params, std::string_view line) {
        if (name != "notifications/cancelled" || !params.is_object() || !params.contains("requestId"))
            return; // notifications/initialized and the rest need no action
        auto rawParams = rawJSONMember(line, "params");
        auto rawRequestID = rawParams ? rawJSONMember(*rawParams, "requestId") : std::nullopt;
        auto key = cancellationKey(params["requestId"], rawRequestID.value_or(std::string_view{}));
        std::shared_ptr<RequestCancellation> target;
        {
            std::lock_guard guard(mutex);
            auto found = cancellations.find(key);
            if (found != cancellations.end())
                target = found->second;
        }
        if (target)
            target->cancel();
    }
};

MCPServer::MCPServer(Info info, json capabilities) : impl_(std::make_shared<Impl>()), info_(info) {
    impl_->info = std::move(info);
    impl_->capabilities = std::move(capabilities);
}

MCPServer::~MCPServer() = default;

void MCPServer::setRequestHandler(const std::string& method, Handler handler, bool concurrent) {
    if (!concurrent) {
        impl_->handlers[method] = [handler = std::move(handler)](const json& params, RequestCancellation& cancel)
            -> std::variant<Result, Deferred> { return handler(params, cancel); };
        return;
    }
    impl_->handlers[method] =
        [handler = std::move(handler)](const json& params,
                                       RequestCancellation& cancel) -> std::variant<Result, Deferred> {
        // The request stays alive until its deferred work has run: no copy of the params is needed.
        return Deferred([handler, &params, &cancel] { return handler(params, cancel); });
    };
}

void MCPServer::setSplitRequestHandler(const std::string& method, SplitHandler handler) {
    impl_->handlers[method] = std::move(handler);
}

std::optional<std::string> MCPServer::negotiatedVersion() const {
    std::lock_guard guard(impl_->mutex);
    return impl_->negotiated;
}

std::optional<std::string> MCPServer::handleFrameForTesting(const InboundFrame& frame) {
    return impl_->process(frame, true, impl_);
}

std::expected<void, TransportError> MCPServer::serve(std::shared_ptr<MessageTransport> transport,
                                                     std::chrono::milliseconds drainTimeout) {
    {
        std::lock_guard guard(impl_->mutex);
        impl_->transport = transport;
    }
    transport->connect();
    while (auto frame = transport->receive()) {
        if (auto reply = impl_->process(*frame, false, impl_))
            impl_->sendFrame(*reply);
    }
    {
        // Answers still owed are written before serving ends, within a bound.
        std::unique_lock lock(impl_->mutex);
        impl_->drained.wait_for(lock, drainTimeout, [this] { return impl_->inFlight == 0; });
        impl_->transport.reset();
    }
    if (auto stdio = std::dynamic_pointer_cast<SerializedStdioTransport>(transport))
        if (auto failure = stdio->streamError())
            return std::unexpected(*failure);
    return {};
}

std::expected<void, TransportError> MCPServer::notify(const std::string& method, const json& params) {
    std::shared_ptr<MessageTransport> target;
    {
        std::lock_guard guard(impl_->mutex);
        target = impl_->transport;
    }
    if (!target)
        return std::unexpected(TransportError{TransportError::Kind::posix, 0, 0, ENOTCONN});
    json frame = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
    auto text = writeJSON(frame, true);
    if (!text)
        return std::unexpected(TransportError{TransportError::Kind::posix, 0, 0, EINVAL});
    return target->send(*text);
}

} // namespace corvane::mcp
