/*
 * Answers the two catalogue lists directly and runs a resource read as a race between a worker and
 * a timer. Both sides share one claim, and whichever takes it first calls the answer callback; the
 * other stays silent. The blocking form wraps the callback form in a promise and waits for its
 * future. Reaching the deadline does not interrupt a read that is already running: it goes on to
 * its end on the worker, and its late result is dropped.
 */
#include "Corvane/Server/ResourceRequestHandlers.hpp"

#include "Corvane/Core/DeadlineRace.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <future>

namespace corvane::ResourceRequestHandlers {

using json = nlohmann::json;

json handleListResources(const Catalogue& catalogue) {
    return json{{"resources", catalogue.staticResources ? catalogue.staticResources() : json::array()}};
}

json handleListResourceTemplates(const Catalogue& catalogue) {
    return json{{"resourceTemplates", catalogue.resourceTemplates ? catalogue.resourceTemplates() : json::array()}};
}

// The timeout travels as ordinary contents, not as an MCPError, so a caller sees a successful read
// whose text is a failure envelope. The message cuts the seconds to a whole number while
// timeout_sec keeps the fraction: 2.9 reads as "2s" beside 2.9.
json resourceDeadlineExceededResult(const std::string& uri, double seconds) {
    auto text = HonestContract::encodeFailure(
        HonestContract::FailureError::operationTimeout,
        "Resource read " + uri + " exceeded the " + std::to_string(static_cast<long long>(std::trunc(seconds))) +
            "s server-side deadline and was abandoned so the stdio loop stays responsive.",
        json{{"uri", uri},
             {"timeout_sec", seconds},
             {"recovery_hint", "Logic Pro may be busy, occluded, or showing a modal dialog. Dismiss any dialog and "
                               "retry; check logic_system.health."}});
    return json{{"contents", json::array({json{{"uri", uri}, {"mimeType", "application/json"}, {"text", text}}})}};
}

bool startResourceReadWithDeadline(const DeadlineRuntime& runtime, const std::string& uri,
                                   std::optional<double> deadlineOverride, ReadWork work,
                                   std::function<void(ReadResult)> answer) {
    double seconds = deadlineOverride.value_or(readDeadlineSeconds);
    // The worker may finish before the timer has even been scheduled, when there is no canceller
    // to call yet. The flag records that case, and the mutex makes the flag and the canceller
    // change together.
    struct Timeout {
        std::mutex mutex;
        std::function<void()> cancel;
        bool cancelled = false;
    };
    auto race = std::make_shared<DeadlineRace>();
    auto timeout = std::make_shared<Timeout>();
    auto cancelTimer = [timeout] {
        std::function<void()> cancel;
        {
            // The canceller is taken out under the lock but called after it is released, so the
            // timer's code never runs while this mutex is held.
            std::lock_guard guard(timeout->mutex);
            timeout->cancelled = true;
            cancel.swap(timeout->cancel);
        }
        if (cancel)
            cancel();
    };
    bool started = runtime.spawn(
        [work = std::move(work), race, answer, cancelTimer, uri] {
            // A read whose deadline answered while it waited for a worker is not started.
            if (race->isClaimed())
                return;
            ReadResult result;
            try {
                result = work();
            } catch (const std::exception& error) {
                // The exception's text names the server's internals: it goes to the log only.
                Log::error("The read of " + uri + " failed with an unexpected exception: " + error.what(),
                           Log::Subsystem::server);
                result = std::unexpected(
                    mcp::MCPError{mcp::ErrorCode::internalError, "Internal error: the request failed unexpectedly"});
            }
            // Losing the claim means that the deadline has already answered, so the result is
            // discarded here.
            if (race->claim()) {
                cancelTimer();
                answer(std::move(result));
            }
        },
        uri);
    // Returning before the timer is scheduled keeps the promise that a refused read never calls
    // the callback.
    if (!started)
        return false;
    // The window starts once the spawn has succeeded, so time spent waiting for a worker counts
    // against it.
    auto canceller = runtime.schedule(ToolCallDeadlines::saturatingAdd(runtime.now(), seconds),
                                      [race, answer, uri, seconds] {
                                          if (race->claim())
                                              answer(resourceDeadlineExceededResult(uri, seconds));
                                      });
    {
        // If the worker has already won, its cancelTimer found nothing to cancel, so the timer is
        // cancelled here instead. Otherwise the canceller is stored for the worker to use.
        std::unique_lock guard(timeout->mutex);
        if (timeout->cancelled) {
            guard.unlock();
            canceller();
        } else {
            timeout->cancel = std::move(canceller);
        }
    }
    return true;
}

ReadResult runResourceReadWithDeadline(const DeadlineRuntime& runtime, const std::string& uri,
                                       std::optional<double> deadlineOverride, ReadWork work) {
    auto answered = std::make_shared<std::promise<ReadResult>>();
    auto answer = answered->get_future();
    if (!startResourceReadWithDeadline(runtime, uri, deadlineOverride, std::move(work),
                                       [answered](ReadResult result) { answered->set_value(std::move(result)); }))
        return std::unexpected(mcp::MCPError{mcp::ErrorCode::serverOverloaded,
                                             "Server overloaded: no worker is free to read " + uri + "; retry later"});
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::unexpected(mcp::MCPError{mcp::ErrorCode::internalError, "The read of " + uri + " was dropped unrun"});
    }
}

// Catalogue and URI are captured by value because the work can outlive the request that started
// it, when the deadline answers first. A missing read function is reported when the work runs, not
// here.
ReadWork catalogueRead(const Catalogue& catalogue, const std::string& uri) {
    return [catalogue, uri]() -> ReadResult {
        if (!catalogue.read)
            return std::unexpected(mcp::MCPError::invalidParams("Unknown resource URI: " + uri));
        return catalogue.read(uri);
    };
}

ReadResult handleReadResource(const DeadlineRuntime& runtime, const Catalogue& catalogue, const std::string& uri) {
    return runResourceReadWithDeadline(runtime, uri, std::nullopt, catalogueRead(catalogue, uri));
}

} // namespace corvane::ResourceRequestHandlers
