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

std::string writeOrFallback(const json& message, const json& id) {
    if (auto text = writeJSON(message, true))
        return std::move(*text);
    // A result that cannot be written (a non-finite number) must never reach the client as a success.
    json failure = {{"jsonrpc", "2.0"},
                    {"id", id},
                    {"error", {{"code", ErrorCode::internalError},
                               {"message", "Internal error: the response could not be encoded as JSON"}}}};
    return writeJSON(failure, true).value_or(R"({"error":{"code":-32603,"message":"Internal error"},"id":null,"jsonrpc":"2.0"})");
}

std::string errorFrame(const json& id, int code, const std::string& message) {
    json frame = {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
    return writeOrFallback(frame, id);
}

std::string resultFrame(const json& id, const json& result) {
    json frame = {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
    return writeOrFallback(frame, id);
}

bool isValidID(const json& id) { return id.is_string() || id.is_number(); }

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
        if (auto sent = target->send(frame); !sent)
            Log::warn("Failed to send a frame: " + sent.error().description(), Log::Subsystem::server);
    }

    static std::string frameFor(const json& id, const Result& result) {
        if (!result)
            return errorFrame(id, result.error().code, result.error().message);
        return resultFrame(id, *result);
    }

    static std::string internalErrorFrame(const json& id, const std::exception& error) {
        return errorFrame(id, ErrorCode::internalError, std::string("Internal error: ") + error.what());
    }

    // Answers the frame to send now, if any; `spawn` runs a concurrent handler elsewhere.
    std::optional<std::string> process(const InboundFrame& frame, bool inlineAll,
                                       const std::shared_ptr<Impl>& self) {
        if (frame.oversized)
            return errorFrame(nullptr, ErrorCode::parseError,
                              "Parse error: the message is longer than the 16 MiB line limit");
        json message = json::parse(frame.bytes, nullptr, false);
        if (message.is_discarded())
            return errorFrame(nullptr, ErrorCode::parseError, "Parse error: the line is not valid JSON");
        if (message.is_array())
            return errorFrame(nullptr, ErrorCode::invalidRequest, "Invalid Request: batches are not supported");
        if (!message.is_object())
            return errorFrame(nullptr, ErrorCode::invalidRequest, "Invalid Request: a message must be a JSON object");

        bool hasID = message.contains("id");
        json id = hasID ? message["id"] : json(nullptr);
        json replyID = (hasID && isValidID(id)) ? id : json(nullptr);
        auto method = message.find("method");
        auto version = message.find("jsonrpc");
        if (version == message.end() || *version != "2.0")
            return errorFrame(replyID, ErrorCode::invalidRequest, "Invalid Request: \"jsonrpc\" must be \"2.0\"");
        if (method == message.end()) {
            if (hasID && (message.contains("result") || message.contains("error")))
                return std::nullopt; // a response to a request we never send; nothing to answer
            return errorFrame(replyID, ErrorCode::invalidRequest, "Invalid Request: \"method\" is missing");
        }
        if (!method->is_string())
            return errorFrame(replyID, ErrorCode::invalidRequest, "Invalid Request: \"method\" must be a string");
        const auto& name = method->get_ref<const std::string&>();
        json params = message.contains("params") ? message["params"] : json(nullptr);

        if (!hasID) {
            handleNotification(name, params);
            return std::nullopt;
        }
        if (!isValidID(id))
            return errorFrame(nullptr, ErrorCode::invalidRequest,
                              "Invalid Request: \"id\" must be a string or a number");
        if (!params.is_null() && !params.is_object())
            return errorFrame(id, ErrorCode::invalidParams, "Invalid params: \"params\" must be an object");

        if (name == "initialize") {
            json requested = params.is_object() && params.contains("protocolVersion") ? params["protocolVersion"]
                                                                                        : json(nullptr);
            auto agreed = negotiateProtocolVersion(requested);
            {
                std::lock_guard guard(mutex);
                negotiated = agreed;
            }
            return resultFrame(id, {{"protocolVersion", agreed},
                                    {"capabilities", capabilities},
                                    {"serverInfo", {{"name", info.name}, {"version", info.version}}}});
        }
        if (name == "ping")
            return resultFrame(id, json::object());

        auto found = handlers.find(name);
        if (found == handlers.end())
            return errorFrame(id, ErrorCode::methodNotFound, "Method not found: " + name);

        auto cancellation = std::make_shared<RequestCancellation>();
        auto key = id.dump();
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
            return internalErrorFrame(id, error);
        }
        if (auto* immediate = std::get_if<Result>(&outcome)) {
            forget();
            return frameFor(id, *immediate);
        }
        auto deferred = std::get<Deferred>(std::move(outcome));
        if (inlineAll) {
            forget();
            try {
                return frameFor(id, deferred());
            } catch (const std::exception& error) {
                return internalErrorFrame(id, error);
            }
        }
        {
            std::lock_guard guard(mutex);
            ++inFlight;
        }
        std::thread([self, deferred = std::move(deferred), id, cancellation, forget] {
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

    void handleNotification(const std::string& name, const json& params) {
        if (name != "notifications/cancelled" || !params.is_object() || !params.contains("requestId"))
            return; // notifications/initialized and the rest need no action
        std::shared_ptr<RequestCancellation> target;
        {
            std::lock_guard guard(mutex);
            auto found = cancellations.find(params["requestId"].dump());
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
    impl_->handlers[method] = [handler = std::move(handler)](const json& params, RequestCancellation& cancel)
        -> std::variant<Result, Deferred> {
        return Deferred([handler, params, &cancel] { return handler(params, cancel); });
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
