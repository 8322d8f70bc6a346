#include "Corvane/Server/MCP/MCPServer.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <stdexcept>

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

void RequestCancellation::abandon() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard guard(mutex_);
        if (abandoned_.exchange(true))
            return;
        handlers.swap(abandonHandlers_);
    }
    for (auto& handler : handlers)
        handler();
}

void RequestCancellation::onAbandon(std::function<void()> handler) {
    {
        std::lock_guard guard(mutex_);
        if (answered_)
            return; // nothing left to answer; keeping it would only hold the answer path
        if (!abandoned_.load()) {
            abandonHandlers_.push_back(std::move(handler));
            return;
        }
    }
    handler();
}

void RequestCancellation::dropAbandonHandlers() {
    std::vector<std::function<void()>> dropped;
    std::lock_guard guard(mutex_);
    answered_ = true;
    dropped.swap(abandonHandlers_);
}

namespace {

// How deep a message may nest. The protocol's own messages need a handful of levels; the bound keeps
// every later walk over a request (copies, writes, comparisons) far from the end of a thread's stack.
constexpr std::size_t maxMessageDepth = 128;

constexpr std::string_view nullID = "null";

const std::string unexpectedFailureText = "Internal error: the request failed unexpectedly";

// Answers are written around the id's bytes as the client sent them, so an id that no number type holds
// exactly (an integer beyond 64 bits, "1.0", "1e2") comes back as written and the client can match it.
// Members stay in sorted order: "error", "id", "jsonrpc", "result".
std::string errorFrame(std::string_view id, int code, const std::string& message) {
    auto body = writeJSON(json{{"code", code}, {"message", message}}, true);
    return "{\"error\":" + body.value_or(R"({"code":-32603,"message":"Internal error"})") +
           ",\"id\":" + std::string(id) + ",\"jsonrpc\":\"2.0\"}";
}

// `body`: the result as compact JSON text.
std::string resultFrameAround(std::string_view id, std::string_view body) {
    constexpr std::string_view head = "{\"id\":", middle = ",\"jsonrpc\":\"2.0\",\"result\":";
    std::string frame;
    frame.reserve(head.size() + id.size() + middle.size() + body.size() + 1);
    frame.append(head).append(id).append(middle).append(body).push_back('}');
    return frame;
}

std::string resultFrame(std::string_view id, const json& result) {
    auto body = writeJSON(result, true);
    // A result that cannot be written (a non-finite number) must never reach the client as a success.
    if (!body)
        return errorFrame(id, ErrorCode::internalError,
                          "Internal error: the response could not be encoded as JSON");
    return resultFrameAround(id, *body);
}

bool isValidID(const json& id) { return id.is_string() || id.is_number(); }

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The UTF-16 unit of a "\uXXXX" escape starting at `pos`, if there is one.
std::optional<unsigned> unicodeEscape(std::string_view text, std::size_t pos) {
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u')
        return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = pos + 2; i < pos + 6; ++i) {
        int digit = hexDigit(text[i]);
        if (digit < 0)
            return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
}

// JSON allows a string escape of half a surrogate pair ("\ud83c" alone, as JavaScript writes a string
// cut in the middle of an emoji), but such text is not Unicode and the parser refuses the whole line
// for it. Each lone half is rewritten as "\ufffd", the replacement character: six bytes for six, so
// every offset into the line (the id's bytes among them) stays where it was. Answers whether anything
// changed. A backslash can only stand inside a string in JSON, so stepping over each escape whole is
// enough to tell an escaped backslash followed by "u" from an escape.
bool replaceLoneSurrogateEscapes(std::string& text) {
    bool changed = false;
    for (auto pos = text.find('\\'); pos != std::string::npos; pos = text.find('\\', pos)) {
        auto unit = unicodeEscape(text, pos);
        if (!unit) {
            pos += 2; // any other escape, or a backslash in text that is not JSON anyway
            continue;
        }
        bool high = *unit >= 0xD800 && *unit <= 0xDBFF;
        bool low = *unit >= 0xDC00 && *unit <= 0xDFFF;
        if (high) {
            auto next = unicodeEscape(text, pos + 6);
            if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
                pos += 12; // a whole pair
                continue;
            }
        }
        if (high || low) {
            text.replace(pos + 2, 4, "fffd");
            changed = true;
        }
        pos += 6;
    }
    return changed;
}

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
    std::map<std::string, EncodedHandler> encodedHandlers;
    std::function<void(json&)> messageFilter;
    std::shared_ptr<WorkerPool> workers;

    std::mutex mutex;
    std::shared_ptr<MessageTransport> transport;
    std::condition_variable changed; // a request answered or a frame written
    struct Pending {
        std::string id; // as written
        std::shared_ptr<RequestCancellation> cancellation;
    };
    std::map<std::uint64_t, Pending> inFlight; // deferred requests not yet answered
    std::optional<TransportError> stall;       // standard output stopped taking frames
    std::uint64_t nextRequest = 0;
    std::map<std::string, std::shared_ptr<RequestCancellation>> cancellations;
    std::optional<std::string> negotiated;
    bool intakeStopped = false; // no further line is read or handled
    bool outputClosed = false;  // no further frame is written
    // A shutdown's budget, which cuts short a drain already under way with a longer one.
    std::optional<std::pair<WorkerPool::Clock::time_point, std::chrono::milliseconds>> shutdownLimit;
    bool draining = false;      // the drain has begun (once per server)
    bool drainDone = false;
    std::vector<std::string> abandoned; // what the drain gave up on
    int writing = 0;            // frames being written now

    // Writes one whole frame, unless the output has been closed; a frame once begun is never cut by the
    // closing, which waits for it.
    std::expected<void, TransportError> write(const std::string& frame) {
        std::shared_ptr<MessageTransport> target;
        {
            std::lock_guard guard(mutex);
            if (outputClosed || !transport)
                return std::unexpected(TransportError{TransportError::Kind::posix, 0, 0, ENOTCONN});
            target = transport;
            ++writing;
        }
        auto sent = target->send(frame);
        {
            std::lock_guard guard(mutex);
            --writing;
        }
        changed.notify_all();
        if (!sent && isStall(sent.error()))
            outputStopped(sent.error(), target);
        return sent;
    }

    static bool isStall(const TransportError& error) {
        using Kind = TransportError::Kind;
        return error.kind == Kind::outputStalled || error.kind == Kind::frameCut || error.kind == Kind::writesStopped;
    }

    // Standard output took nothing for the whole write deadline: the client has stopped reading. An answer
    // it cannot read is an answer lost, and a frame cut in the middle leaves a line nothing may continue;
    // so serving ends here, clearly, instead of going on taking requests (and doing writes) of which no
    // client can learn. Nothing further is read, handled or written.
    void outputStopped(const TransportError& error, const std::shared_ptr<MessageTransport>& target) {
        {
            std::lock_guard guard(mutex);
            if (stall)
                return;
            stall = error;
            intakeStopped = true;
            outputClosed = true;
        }
        changed.notify_all();
        Log::error("Standard output stopped taking frames (" + error.description() +
                       "); the client is no longer reading, so serving ends and no further request is taken",
                   Log::Subsystem::server);
        target->disconnect();
    }

    void sendFrame(const std::string& frame) {
        // Once the transport has stopped writing it has said so itself; one line per lost frame would
        // only repeat it.
        if (auto sent = write(frame); !sent && sent.error().code != ENOTCONN && !isStall(sent.error()))
            Log::warn("Failed to send a frame: " + sent.error().description(), Log::Subsystem::server);
    }

    static std::string frameFor(std::string_view id, const Result& result) {
        if (!result)
            return errorFrame(id, result.error().code, result.error().message);
        return resultFrame(id, *result);
    }

    // What an exception says is for the log, not for the client: it names the server's internals.
    static std::string internalErrorFrame(std::string_view id, const std::exception& error) {
        Log::error("Request " + std::string(id) + " failed with an unexpected exception: " + error.what(),
                   Log::Subsystem::server);
        return errorFrame(id, ErrorCode::internalError, unexpectedFailureText);
    }

    static std::string overloadFrame(std::string_view id) {
        return errorFrame(id, ErrorCode::serverOverloaded,
                          "Server overloaded: too many requests are waiting to be handled; retry later");
    }

    // Answers the frame to send now, if any. `inlineAll` waits here for deferred work (tests).
    std::optional<std::string> process(const InboundFrame& frame, bool inlineAll,
                                       const std::shared_ptr<Impl>& self) {
        if (frame.oversized)
            return errorFrame(nullID, ErrorCode::parseError,
                              "Parse error: the message is longer than the 16 MiB line limit");
        std::string_view line = frame.bytes;
        // A byte order mark before the message (some Windows tools write one) is not part of it; left
        // in place it would hide the id from the reader of the id's bytes, and the answer could not be
        // matched to its request.
        if (line.starts_with(byteOrderMark))
            line.remove_prefix(byteOrderMark.size());
        std::optional<std::string> repaired;
        if (line.find("\\u") != std::string_view::npos) {
            repaired.emplace(line);
            if (!replaceLoneSurrogateEscapes(*repaired))
                repaired.reset();
        }
        // The one parse of the line, bounded in depth; the id's bytes are still read from the line as
        // received, which the repair above leaves at the same offsets.
        auto parsed = parseJSONWithDepthLimit(repaired ? std::string_view(*repaired) : line, maxMessageDepth);
        if (!parsed && parsed.error() == JSONInputFailure::notJSON)
            return errorFrame(nullID, ErrorCode::parseError, "Parse error: the line is not valid JSON");
        if (!parsed)
            return errorFrame(validIDText(line, "id").value_or(nullID), ErrorCode::invalidRequest,
                              "Invalid Request: the message nests deeper than " +
                                  std::to_string(maxMessageDepth) + " levels");
        if (messageFilter && parsed->is_object())
            messageFilter(*parsed);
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

        if (auto encoded = encodedHandlers.find(name); encoded != encodedHandlers.end())
            return answerEncoded(encoded->second, idText, params);
        auto found = handlers.find(name);
        if (found == handlers.end())
            return errorFrame(idText, ErrorCode::methodNotFound, "Method not found: " + name);
        return dispatch(found->second, std::string(idText), cancellationKey(id, idText), params, inlineAll, self,
                        message);
    }

    static std::string answerEncoded(const EncodedHandler& handler, std::string_view id, const json& params) {
        EncodedResult result;
        try {
            result = handler(params);
        } catch (const std::exception& error) {
            return internalErrorFrame(id, error);
        }
        if (!result)
            return errorFrame(id, result.error().code, result.error().message);
        if (!*result)
            return internalErrorFrame(id, std::runtime_error("an encoded handler answered no bytes"));
        return resultFrameAround(id, **result);
    }

    // `message` holds the params that handlers and their deferred work read in place.
    std::optional<std::string> dispatch(const SplitHandler& handler, const std::string& id, const std::string& key,
                                        const json& params, bool inlineAll, const std::shared_ptr<Impl>& self,
                                        const std::shared_ptr<const json>& message) {
        auto cancellation = std::make_shared<RequestCancellation>(id);
        {
            std::lock_guard guard(mutex);
            cancellations[key] = cancellation;
        }
        auto forget = [self, key, cancellation] {
            cancellation->dropAbandonHandlers();
            std::lock_guard guard(self->mutex);
            auto entry = self->cancellations.find(key);
            if (entry != self->cancellations.end() && entry->second == cancellation)
                self->cancellations.erase(entry);
        };
        std::variant<Result, Deferred> outcome;
        try {
            outcome = handler(params, cancellation);
        } catch (const std::exception& error) {
            forget();
            return internalErrorFrame(id, error);
        }
        if (auto* immediate = std::get_if<Result>(&outcome)) {
            forget();
            return frameFor(id, *immediate);
        }
        auto deferred = std::get<Deferred>(std::move(outcome));
        // A cancelled request's answer is dropped, unless it asked to be answered whatever happens.
        auto deliverable = [cancellation] { return !cancellation->isCancelled() || cancellation->answerRequired(); };

        if (inlineAll) {
            auto answer = std::make_shared<std::promise<std::string>>();
            auto answered = answer->get_future();
            auto once = std::make_shared<std::atomic<bool>>(false);
            bool started = false;
            try {
                started = deferred([answer, once, id](Result result) {
                    if (!once->exchange(true))
                        answer->set_value(frameFor(id, result));
                });
            } catch (const std::exception& error) {
                forget();
                return internalErrorFrame(id, error);
            }
            if (!started) {
                forget();
                return overloadFrame(id);
            }
            std::string reply;
            try {
                reply = answered.get();
            } catch (const std::future_error& error) {
                reply = internalErrorFrame(id, error); // the work was dropped unrun (the pool stopped)
            }
            forget();
            if (!deliverable())
                return std::nullopt;
            return reply;
        }

        std::uint64_t number;
        {
            std::lock_guard guard(mutex);
            number = nextRequest++;
            inFlight.emplace(number, Pending{id, cancellation});
        }
        auto finish = [self, number] {
            {
                std::lock_guard guard(self->mutex);
                self->inFlight.erase(number);
            }
            self->changed.notify_all();
        };
        auto once = std::make_shared<std::atomic<bool>>(false);
        // The reply travels with the work, so the message outlives every reader of its params.
        Reply reply = [self, id, forget, finish, deliverable, once, message](Result result) {
            if (once->exchange(true))
                return;
            auto frame = frameFor(id, result);
            forget();
            if (deliverable())
                self->sendFrame(frame);
            finish(); // after the write, so a drain waits for the frame too
        };
        bool started = false;
        std::optional<std::string> failure;
        try {
            started = deferred(reply);
        } catch (const std::exception& error) {
            failure = internalErrorFrame(id, error);
        }
        if (started)
            return std::nullopt;
        if (once->exchange(true))
            return std::nullopt; // answered after all
        forget();
        finish();
        return failure ? *failure : overloadFrame(id);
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

    // Gives the requests being handled until `deadline` (or a shutdown's earlier one) to answer, logs
    // those abandoned past it and closes the output once the frame being written is complete. It runs
    // once: whoever comes second (the serving loop after a shutdown, or the reverse) waits for the first.
    std::vector<std::string> drain(WorkerPool::Clock::time_point deadline, std::chrono::milliseconds budget) {
        using Clock = WorkerPool::Clock;
        auto limit = [&] { // caller holds `mutex`
            if (shutdownLimit && shutdownLimit->first < deadline)
                return *shutdownLimit;
            return std::pair{deadline, budget};
        };
        {
            std::unique_lock lock(mutex);
            if (draining) {
                changed.wait(lock, [this] { return drainDone; });
                return abandoned;
            }
            draining = true;
            while (!inFlight.empty() && Clock::now() < limit().first)
                changed.wait_until(lock, limit().first);
        }
        // Past the budget, a request that may have changed Logic Pro answers what is known now, while its
        // answer can still be written: the process may end before its work does.
        std::vector<std::shared_ptr<RequestCancellation>> unanswered;
        {
            std::lock_guard guard(mutex);
            for (const auto& [number, pending] : inFlight)
                if (pending.cancellation && pending.cancellation->answerRequired())
                    unanswered.push_back(pending.cancellation);
        }
        for (const auto& cancellation : unanswered)
            cancellation->abandon();
        // Work answered by its deadline may still run; it gets the same budget.
        for (;;) {
            auto until = [&] {
                std::lock_guard guard(mutex);
                return limit().first;
            }();
            if (workers->waitIdle(std::min(until, Clock::now() + std::chrono::milliseconds(50))) ||
                Clock::now() >= until)
                break;
        }
        std::vector<std::string> left;
        std::chrono::milliseconds spent;
        {
            std::lock_guard guard(mutex);
            for (const auto& [number, pending] : inFlight)
                left.push_back(pending.id);
            spent = limit().second;
        }
        for (auto& label : workers->busyLabels())
            if (!label.empty() && std::find(left.begin(), left.end(), label) == left.end())
                left.push_back(std::move(label));
        if (!left.empty()) {
            std::string ids;
            for (const auto& key : left)
                ids += (ids.empty() ? "" : ", ") + key;
            Log::warn("Calls still running past the " + formatSecondsWithFraction(spent.count() / 1000.0) +
                          "s shutdown budget were abandoned; request ids: " + ids,
                      Log::Subsystem::server);
        }
        {
            std::unique_lock lock(mutex);
            outputClosed = true;
            while (writing != 0 && Clock::now() < limit().first)
                changed.wait_until(lock, limit().first);
        }
        workers->stop();
        {
            std::lock_guard guard(mutex);
            abandoned = left;
            drainDone = true;
        }
        changed.notify_all();
        return left;
    }
};

MCPServer::MCPServer(Info info, json capabilities, WorkerPool::Limits workers)
    : impl_(std::make_shared<Impl>()), info_(info) {
    impl_->info = std::move(info);
    impl_->capabilities = std::move(capabilities);
    impl_->workers = std::make_shared<WorkerPool>("corvane.call", workers);
}

MCPServer::~MCPServer() {
    // Queued work and pending timers hold the server's state; dropping them lets it go.
    impl_->workers->stop();
}

const std::shared_ptr<WorkerPool>& MCPServer::workers() const { return impl_->workers; }

void MCPServer::setRequestHandler(const std::string& method, Handler handler, bool concurrent) {
    impl_->encodedHandlers.erase(method);
    if (!concurrent) {
        impl_->handlers[method] = [handler = std::move(handler)](const json& params,
                                                                 const std::shared_ptr<RequestCancellation>& cancel)
            -> std::variant<Result, Deferred> { return handler(params, *cancel); };
        return;
    }
    std::weak_ptr<WorkerPool> pool = impl_->workers;
    impl_->handlers[method] = [handler = std::move(handler), pool](const json& params,
                                                                    const std::shared_ptr<RequestCancellation>& cancel)
        -> std::variant<Result, Deferred> {
        // The params are read in place: the reply that travels with the work keeps the message alive.
        return Deferred([handler, &params, cancel, pool](Reply reply) {
            auto workers = pool.lock();
            if (!workers)
                return false;
            return workers->submit(
                [handler, &params, cancel, reply] {
                    Result result;
                    try {
                        result = handler(params, *cancel);
                    } catch (const std::exception& error) {
                        Log::error("Request " + cancel->requestID() + " failed with an unexpected exception: " +
                                       error.what(),
                                   Log::Subsystem::server);
                        result = std::unexpected(MCPError{ErrorCode::internalError, unexpectedFailureText});
                    }
                    reply(std::move(result));
                },
                cancel->requestID());
        });
    };
}

void MCPServer::setEncodedRequestHandler(const std::string& method, EncodedHandler handler) {
    impl_->handlers.erase(method);
    impl_->encodedHandlers[method] = std::move(handler);
}

void MCPServer::setMessageFilter(std::function<void(json& message)> filter) {
    impl_->messageFilter = std::move(filter);
}

void MCPServer::setSplitRequestHandler(const std::string& method, SplitHandler handler) {
    impl_->encodedHandlers.erase(method);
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
        if (impl_->intakeStopped)
            return {}; // stopped before serving began
        impl_->transport = transport;
    }
    transport->connect();
    while (auto frame = transport->receive()) {
        {
            std::lock_guard guard(impl_->mutex);
            if (impl_->intakeStopped)
                break;
        }
        if (auto reply = impl_->process(*frame, false, impl_))
            impl_->sendFrame(*reply);
    }
    impl_->drain(WorkerPool::Clock::now() + drainTimeout, drainTimeout);
    {
        std::lock_guard guard(impl_->mutex);
        impl_->transport.reset();
    }
    {
        std::lock_guard guard(impl_->mutex);
        if (impl_->stall)
            return std::unexpected(*impl_->stall);
    }
    if (auto stdio = std::dynamic_pointer_cast<SerializedStdioTransport>(transport))
        if (auto failure = stdio->streamError())
            return std::unexpected(*failure);
    return {};
}

std::vector<std::string> MCPServer::shutdown(std::chrono::milliseconds budget) {
    auto deadline = WorkerPool::Clock::now() + budget;
    std::shared_ptr<MessageTransport> transport;
    {
        std::lock_guard guard(impl_->mutex);
        impl_->intakeStopped = true;
        if (!impl_->shutdownLimit || deadline < impl_->shutdownLimit->first)
            impl_->shutdownLimit = std::pair{deadline, budget};
        transport = impl_->transport;
    }
    impl_->changed.notify_all(); // a drain under way takes the shorter budget
    if (transport)
        transport->disconnect(); // stop reading: the serving loop ends with the stream
    return impl_->drain(deadline, budget);
}

std::expected<void, TransportError> MCPServer::notify(const std::string& method, const json& params) {
    json frame = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
    auto text = writeJSON(frame, true);
    if (!text)
        return std::unexpected(TransportError{TransportError::Kind::posix, 0, 0, EINVAL});
    return impl_->write(*text);
}

} // namespace corvane::mcp
