/*
 * Carries a named operation along its chain of channels until one succeeds, a failure forbids
 * going on, or the chain is used up. The same object starts, checks and stops the channels, and
 * can put off the MCU start until a routed write needs it. State shared between threads sits under
 * one mutex, which is released around channel calls, so flags are read again after a wait. Once
 * stopAll has set the stopping flag, later MCU starts are refused until startAll clears it.
 */
#include "Corvane/Channels/ChannelRouter.hpp"

#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Channels/Envelope.hpp"
#include "Corvane/Channels/FrontmostGate.hpp"
#include "Corvane/Channels/RoutingTable.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Core/Tracing/TraceTaskLocals.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

namespace corvane {

namespace {

constexpr std::string_view kRouterSubsystem = "router";
constexpr std::string_view kOwnershipExpired = "MCU startup cancelled or ownership expired";
constexpr std::string_view kInterrupted = "MCU startup interrupted by shutdown";

void debug(const std::string& message) { channelLog(ChannelLogLevel::debug, kRouterSubsystem, message); }

std::string str(ChannelID id) { return std::string(rawValue(id)); }

} // namespace

ChannelRouter::Runtime ChannelRouter::Runtime::live() {
    return Runtime{[] { return std::chrono::steady_clock::now(); }, {}, {}};
}

ChannelRouter::ChannelRouter(Runtime runtime) : runtime_(std::move(runtime)) {
    // Deadline tests call the clock without checking it, so an empty one is replaced here; the
    // other two hooks are tested before use and may stay empty.
    if (!runtime_.now) runtime_.now = [] { return std::chrono::steady_clock::now(); };
}

// The start thread is detached and calls a member function through this, so the router has to
// outlive that work.
ChannelRouter::~ChannelRouter() {
    // A Mackie Control start still running refers to a channel we share; let it finish first.
    std::optional<StartTask> task;
    {
        std::lock_guard lock(mutex_);
        task = mcuStartTask_;
    }
    if (task && task->task.valid()) task->task.wait();
}

// A failed start of one of these lands in the report's degraded map; the remaining two, CGEvent
// and AppleScript, land in failures.
const std::set<ChannelID>& ChannelRouter::degradableChannels() {
    static const std::set<ChannelID> set{ChannelID::accessibility, ChannelID::coreMIDI, ChannelID::mcu,
                                         ChannelID::midiKeyCommands, ChannelID::scripter};
    return set;
}

// These neither trigger a deferred MCU start nor pass through the MCU ownership gate; while MCU is
// deferred, the walk moves past it to the next channel.
const std::set<std::string, std::less<>>& ChannelRouter::mcuReadOnlyOperations() {
    static const std::set<std::string, std::less<>> set{"mixer.get_state", "mixer.get_channel_strip"};
    return set;
}

// For these an unavailable channel ends the walk with port_unavailable instead of trying the next
// one, and a channel that is available but not runtime-ready is still used.
const std::set<std::string, std::less<>>& ChannelRouter::bypassOperations() {
    static const std::set<std::string, std::less<>> set{
        "midi.send_cc.keycmd",        "midi.send_note.keycmd",      "midi.send_chord.keycmd",
        "midi.send_program_change.keycmd", "midi.send_pitch_bend.keycmd", "midi.send_aftertouch.keycmd",
        "midi.play_sequence.keycmd"};
    return set;
}

const std::set<std::string, std::less<>>& ChannelRouter::axRecoverableTransportOperations() {
    static const std::set<std::string, std::less<>> set{
        "transport.play",           "transport.stop",          "transport.record",       "transport.toggle_cycle",
        "transport.toggle_metronome", "transport.toggle_count_in", "transport.goto_position"};
    return set;
}

// Registering an id again replaces the channel but keeps its place in the start order; a null
// pointer is ignored. Nothing is started here, and a replaced channel is not told to stop.
void ChannelRouter::registerChannel(std::shared_ptr<Channel> channel) {
    if (!channel) return;
    ChannelID id = channel->id();
    std::lock_guard lock(mutex_);
    if (!channels_.contains(id)) channelStartOrder_.push_back(id);
    channels_[id] = std::move(channel);
}

std::vector<ChannelID> ChannelRouter::channelStartOrder() const {
    std::lock_guard lock(mutex_);
    return channelStartOrder_;
}

std::shared_ptr<Channel> ChannelRouter::channel(ChannelID id) const {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(id);
    return it == channels_.end() ? nullptr : it->second;
}

ChannelRouter::MCUState ChannelRouter::mcuState() const {
    std::lock_guard lock(mutex_);
    return {mcuDeferred_, mcuStarted_, mcuStartTask_.has_value(), stopping_};
}

// Starts channels in registration order from a copy of the list, so no lock is held during a
// start. A failure is filed in the report and the loop goes on. With deferMCU true, an MCU channel
// that has not started yet is left out of the report.
ChannelRouter::StartReport ChannelRouter::startAll(bool deferMCU) {
    std::vector<ChannelID> order;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        order = channelStartOrder_;
    }
    StartReport report;
    for (ChannelID id : order) {
        auto ch = channel(id);
        if (!ch) continue;
        if (id != ChannelID::mcu) {
            auto started = ch->start();
            if (started) {
                channelLog(ChannelLogLevel::info, kRouterSubsystem, "Channel " + str(id) + " started");
                report.started.push_back(id);
            } else {
                const std::string& description = started.error().description;
                channelLog(ChannelLogLevel::warn, kRouterSubsystem,
                           "Channel " + str(id) + " failed to start: " + description);
                (degradableChannels().contains(id) ? report.degraded : report.failures)[id] = description;
            }
            continue;
        }
        bool deferred;
        {
            std::lock_guard lock(mutex_);
            // A started MCU keeps its state, for instance when stopAll was told to spare it;
            // ensureMCUStarted then returns at once and the channel is reported as started without
            // a second start.
            if (!mcuStarted_) mcuDeferred_ = true;
            deferred = mcuDeferred_;
        }
        if (deferMCU && deferred) continue;
        auto failure = ensureMCUStarted();
        if (!failure) {
            channelLog(ChannelLogLevel::info, kRouterSubsystem, "Channel " + str(id) + " started");
            report.started.push_back(id);
        } else {
            report.degraded[id] = *failure;
        }
    }
    std::sort(report.started.begin(), report.started.end(), channelIDRawLessThan);
    return report;
}

// Stricter than requestMayContinue: a request that has not taken the mutation gate is refused, and
// the stop exemption is not consulted. A time equal to the deadline already counts as too late.
bool ChannelRouter::mcuOwnershipValid() const {
    auto context = OperationTraceContext::current();
    if (!context) return true;
    if (!context->mutationGateAcquired()) return false;
    if (!context->ownsGate() || context->cancellationRequested()) return false;
    const auto& deadline = context->deadline();
    return !deadline || runtime_.now() < *deadline;
}

bool ChannelRouter::requestMayContinue() const {
    auto context = OperationTraceContext::current();
    if (!context) return true;
    const auto exempt = [this] { return runtime_.stopExempt && runtime_.stopExempt(); };
    if (context->cancellationRequested() && !exempt()) return false;
    // A request that did not take the gate passes this test; one that took it and lost it is
    // stopped even under the exemption.
    if (context->mutationGateAcquired() && !context->ownsGate()) return false;
    const auto& deadline = context->deadline();
    return !deadline || runtime_.now() < *deadline || exempt();
}

// Returns nullopt when MCU is not deferred or has just been started, otherwise a description of
// what went wrong. A caller that arrives while a start is running waits on the same shared future.
std::optional<std::string> ChannelRouter::ensureMCUStarted() {
    StartTask task;
    bool joined = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return std::string(kOwnershipExpired);
    }
    if (!mcuOwnershipValid()) return std::string(kOwnershipExpired);
    {
        std::lock_guard lock(mutex_);
        if (!mcuDeferred_) return std::nullopt;
        auto it = channels_.find(ChannelID::mcu);
        if (it == channels_.end()) return std::string("MCU channel is not registered");
        if (mcuStartTask_) {
            task = *mcuStartTask_;
            joined = true;
        } else {
            // The start runs on its own thread with the caller's task-locals, so the ownership test inside
            // it sees the request that asked for it.
            auto mcu = it->second;
            auto locals = TraceTaskLocals::capture();
            auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
            task.id = ++nextTaskID_;
            task.task = promise->get_future().share();
            // Stored before the thread begins and under the same lock as the test above, so a
            // second caller finds the task and joins it rather than starting MCU twice.
            mcuStartTask_ = task;
            std::thread([this, mcu, locals, promise] {
                TraceTaskLocals::Scope scope(locals);
                // Asked again on the new thread, since the gate can be lost or the deadline can
                // pass in between. The promise must be fulfilled on this path too, or get() below
                // would throw broken_promise.
                if (!mcuOwnershipValid()) {
                    promise->set_value(std::string(kOwnershipExpired));
                    return;
                }
                auto started = mcu->start();
                promise->set_value(started ? std::nullopt : std::optional<std::string>(started.error().description));
            }).detach();
        }
    }
    if (joined && runtime_.joinedStartTask) runtime_.joinedStartTask();
    // Waits without the mutex; otherwise stopAll and mcuState would block until the start is over.
    std::optional<std::string> answer = task.task.get();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return std::string(kInterrupted);
        // The id catches a stop and restart during the wait, after which stopping_ is false again.
        // Say a caller waits on task 1, stopAll clears it, startAll runs and a new start becomes
        // task 2: the ids differ, so the old answer cannot mark MCU as started.
        if (!mcuStartTask_ || mcuStartTask_->id != task.id) return std::string(kInterrupted);
        if (answer) {
            mcuStartTask_.reset();
        } else {
            mcuDeferred_ = false;
            mcuStarted_ = true;
        }
    }
    // A request can expire while it waits. It is refused here, yet MCU stays started for later
    // callers.
    if (!mcuOwnershipValid()) return std::string(kOwnershipExpired);
    return answer;
}

std::map<ChannelID, ChannelHealth> ChannelRouter::healthAll() {
    std::map<ChannelID, std::shared_ptr<Channel>> channels;
    {
        std::lock_guard lock(mutex_);
        channels = channels_;
    }
    std::map<ChannelID, ChannelHealth> out;
    for (const auto& [id, ch] : channels) {
        bool deferred;
        {
            std::lock_guard lock(mutex_);
            // A deferred MCU is not asked for its health and gets a fixed unavailable answer. The
            // flag is read inside the loop because a start may finish while other channels are
            // being checked.
            deferred = id == ChannelID::mcu && mcuDeferred_;
        }
        if (deferred)
            out[id] = ChannelHealth{false, std::nullopt, std::string(mcuDeferredDetail),
                                    ChannelVerificationStatus::unavailable};
        else
            out[id] = ch->healthCheck();
    }
    return out;
}

// The stopping flag goes up first, so calls to ensureMCUStarted that come later are refused. A
// start already recorded is then awaited, even when except names MCU, so its start() has returned
// before stop() is called on that channel.
void ChannelRouter::stopAll(const std::set<ChannelID>& except) {
    std::optional<StartTask> task;
    std::map<ChannelID, std::shared_ptr<Channel>> channels;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        task = mcuStartTask_;
    }
    if (task && task->task.valid()) task->task.wait(); // awaited, not cancelled
    {
        std::lock_guard lock(mutex_);
        channels = channels_;
    }
    for (const auto& [id, ch] : channels)
        if (!except.contains(id)) ch->stop();
    if (!except.contains(ChannelID::mcu)) {
        std::lock_guard lock(mutex_);
        mcuStartTask_.reset();
        mcuStarted_ = false;
        // MCU goes back to deferred, but stopping_ stays true, so ensureMCUStarted keeps refusing
        // until startAll clears the flag.
        mcuDeferred_ = channels_.contains(ChannelID::mcu);
    }
}

std::optional<std::int64_t> ChannelRouter::intFromJSONNumber(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            auto u = value.get<std::uint64_t>();
            // The JSON library stores the non-negative integers it parses as unsigned. One above
            // INT64_MAX, such as 9223372036854775808, is refused here rather than wrapped to a
            // negative number.
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

// Lets the walk go on after an element_not_found from Accessibility on the listed transport
// operations, even where that code counts as terminal. The same code from another channel, or for
// another operation, gets no such exception.
bool ChannelRouter::isRecoverableAXTransportMiss(std::string_view operation, ChannelID channel, std::string_view text) {
    if (channel != ChannelID::accessibility) return false;
    if (!axRecoverableTransportOperations().contains(operation)) return false;
    auto code = envelope::failureErrorCode(text);
    return code && *code == "element_not_found";
}

std::optional<std::pair<std::string, std::string>> ChannelRouter::classifyResultJSON(std::string_view text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto s = j.find("success");
    if (s == j.end() || !s->is_boolean() || s->get<bool>()) return std::nullopt;
    auto e = j.find("error");
    if (e == j.end() || !e->is_string()) return std::nullopt;
    auto h = j.find("hint");
    return std::pair{e->get<std::string>(), h != j.end() && h->is_string() ? h->get<std::string>() : std::string()};
}

// An unknown operation gets a plain-text error, and one with an empty chain succeeds at once.
// Otherwise channels are tried in order: one that cannot be used is normally passed over, one that
// fails hands on to the next unless its failure forbids that, and the first success is returned.
ChannelResult ChannelRouter::route(const std::string& operation, const ChannelParams& params) {
    const auto& table = routingTable();
    auto entry = table.find(operation);
    if (entry == table.end()) return ChannelResult::error("Unknown operation: " + operation);
    const auto& chain = entry->second;
    if (chain.empty()) return ChannelResult::success("No channel required for " + operation);

    OperationTraceContext::recordOnCurrentTrace(TracePhase::routeEvaluated, {{"chain", joinedChain(chain)}});

    const bool bypass = bypassOperations().contains(operation);
    const bool mcuReadOnly = mcuReadOnlyOperations().contains(operation);
    std::string lastError = "No channels available";
    struct Origin {
        std::string channel, error, hint;
    };
    std::optional<Origin> origin;
    // The first channel that ran the operation and failed: when every channel fails, that failure is
    // the one that explains why (a later channel's failure may only say it cannot carry the operation).
    std::optional<Origin> firstFailure;

    auto isStopping = [&] {
        std::lock_guard lock(mutex_);
        return stopping_;
    };
    auto isMCUDeferred = [&] {
        std::lock_guard lock(mutex_);
        return mcuDeferred_;
    };
    auto cancelled = [&](const std::string& hint, bool withWriteFlag) {
        nlohmann::json extras = {{"operation", operation}};
        if (withWriteFlag) extras["write_attempted"] = false;
        return ChannelResult::error(envelope::failure("cancelled", hint, extras));
    };
    auto portUnavailable = [&](const std::string& hint) {
        return ChannelResult::error(envelope::failure("port_unavailable", hint, {{"operation", operation}}));
    };
    // A request that was cancelled, passed its deadline or lost its gate must not reach another channel.
    auto requestGate = [&](ChannelID x) -> std::optional<ChannelResult> {
        if (requestMayContinue()) return std::nullopt;
        debug(operation + " request cancelled, expired or no longer owning the mutation gate before " + str(x));
        return cancelled("Request cancelled, past its deadline or no longer holding the mutation gate; " +
                             operation + " was not executed via " + str(x),
                         true);
    };
    auto mcuGate = [&](ChannelID x) -> std::optional<ChannelResult> {
        if (x != ChannelID::mcu || mcuReadOnly) return std::nullopt;
        if (isStopping() || !mcuOwnershipValid()) return cancelled("MCU execution cancelled or ownership expired", true);
        return std::nullopt;
    };

    for (ChannelID x : chain) {
        auto ch = channel(x);
        if (!ch) {
            debug("Channel " + str(x) + " not registered, skipping");
            continue;
        }
        if (x == ChannelID::mcu && isMCUDeferred() && !mcuReadOnly) {
            if (auto failure = ensureMCUStarted()) {
                // A stop or lost ownership ends the whole walk as cancelled. A start that failed
                // for the channel's own reasons leaves later channels to try.
                if (isStopping() || !mcuOwnershipValid()) return cancelled(*failure, false);
                lastError = "Channel MCU: " + *failure;
                continue;
            }
        }
        if (x == ChannelID::mcu && isMCUDeferred()) {
            std::string reason(mcuDeferredDetail);
            if (bypass) {
                debug(operation + " bypass op blocked: channel " + str(x) + " unavailable (" + reason + ")");
                return portUnavailable(reason);
            }
            debug("Channel MCU unhealthy: " + reason + ", trying next");
            lastError = "Channel MCU: " + reason;
            continue;
        }
        ChannelHealth health = ch->healthCheck();
        if (!health.available) {
            if (bypass) {
                debug(operation + " bypass op blocked: channel " + str(x) + " unavailable (" + health.detail + ")");
                return portUnavailable(health.detail);
            }
            debug("Channel " + str(x) + " unhealthy: " + health.detail + ", trying next");
            lastError = "Channel " + str(x) + ": " + health.detail;
            continue;
        }
        if (!bypass && health.verificationStatus != ChannelVerificationStatus::runtimeReady) {
            debug("Channel " + str(x) + " requires manual validation: " + health.detail + ", trying next");
            lastError = "Channel " + str(x) + " is not runtime-ready: " + health.detail;
            continue;
        }
        if (auto refused = mcuGate(x)) return *refused;
        if (auto refused = requestGate(x)) return *refused;

        OperationTraceContext::recordOnCurrentTrace(TracePhase::channelStarted, {{"channel", str(x)}});
        OperationTraceWriteBoundaryArm::commitIfArmed();

        // The gates are asked again because a stop, a cancellation or the deadline may have come
        // during the trace calls.
        if (auto refused = mcuGate(x)) return *refused;
        if (auto refused = requestGate(x)) return *refused;
        // The Accessibility channel's walk asks the request's write latch at each of its own writes, so
        // that a stop before its first one still writes nothing; every other channel writes as soon as
        // it is handed the operation, and its hand-off is the request's write.
        if (x != ChannelID::accessibility) {
            auto context = OperationTraceContext::current();
            // Under the stop exemption the latch is committed directly, since the ordinary
            // admission can refuse a cancelled or expired request and the clean-up has to go
            // through.
            if (context && context->writeLatch() && runtime_.stopExempt && runtime_.stopExempt())
                context->writeLatch()->commit();
            else if (!OperationTraceContext::admitWriteOnCurrentRequest())
                return cancelled("Request cancelled or past its deadline; " + operation + " was not executed via " +
                                     str(x),
                                 true);
        }

        ChannelResult result = ch->execute(operation, params);
        const std::string& text = result.text;

        TraceAttributes completed = frontmostEvidence(text);
        completed["channel"] = str(x);
        completed["outcome"] = result.isSuccess() ? "success" : "error";
        OperationTraceContext::recordOnCurrentTrace(TracePhase::channelCompleted, completed);

        if (result.isSuccess()) {
            debug(operation + " succeeded via " + str(x));
            // Without an earlier classified failure the answer goes out untouched; channels passed
            // over as unhealthy leave no mark on it. Otherwise it gains three fields describing
            // the first such failure.
            if (!origin) return result;
            return ChannelResult::success(envelope::mergeFields(text, {{"fallback_from_channel", origin->channel},
                                                                       {"fallback_from_error", origin->error},
                                                                       {"fallback_from_hint", origin->hint}}));
        }
        // Tested before the codes below, so an answer marked this way ends the walk even where the
        // transport exception would have let it go on.
        if (envelope::isFallbackUnsafeFailure(text)) {
            debug(operation + " State C via " + str(x) + " forbids fallback");
            return result;
        }
        auto code = envelope::failureErrorCode(text);
        if (code && envelope::isTerminalFailureCode(*code)) {
            if (isRecoverableAXTransportMiss(operation, x, text)) {
                debug(operation + " terminal State C via " + str(x) + " is recoverable by fallback: " + text);
                lastError = text;
                continue;
            }
            debug(operation + " terminal State C via " + str(x) + ", suppressing fallback");
            return result;
        }
        debug(operation + " failed via " + str(x) + ": " + text + ", trying next");
        lastError = text;
        auto classified = classifyResultJSON(text);
        // The two records differ: origin needs a JSON failure envelope and keeps an empty hint as
        // it is, while firstFailure takes plain text too and uses the whole text where the hint is
        // empty.
        if (!origin && classified)
            origin = Origin{str(x), classified->first, classified->second};
        if (!firstFailure)
            firstFailure = classified ? Origin{str(x), classified->first,
                                               classified->second.empty() ? text : classified->second}
                                      : Origin{str(x), text, text};
    }

    // With one channel in the chain there is no other failure to report beside it, so its own
    // envelope and error code are returned instead of being wrapped in channels_exhausted.
    if (chain.size() == 1 && envelope::failureErrorCode(lastError)) {
        debug(operation + " single-channel non-terminal State C surfaced verbatim (no fallback target to mask)");
        return ChannelResult::error(lastError);
    }
    // Say the first channel is unavailable, the second fails with error e1 and hint h1, and the
    // third fails as well without ending the walk. The answer then has h1 as its hint, while
    // last_error holds the third channel's text. If no channel ran, the hint is lastError itself.
    nlohmann::json extras{{"operation", operation}, {"last_error", lastError}};
    std::string hint = lastError;
    if (firstFailure) {
        hint = firstFailure->hint;
        extras["fallback_from_channel"] = firstFailure->channel;
        extras["fallback_from_error"] = firstFailure->error;
        extras["fallback_from_hint"] = firstFailure->hint;
    }
    return ChannelResult::error(envelope::failure("channels_exhausted", hint, extras));
}

// Copies selected members into flat text attributes and drops a value that fails its check. Text
// that is not a JSON object yields an empty map, so route can pass plain-text answers here too.
std::map<std::string, std::string> ChannelRouter::frontmostEvidence(std::string_view text) {
    std::map<std::string, std::string> out;
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return out;
    if (auto p = j.find("frontmost_preparation"); p != j.end() && p->is_string())
        if (auto prep = FrontmostGate::preparationFromRaw(p->get<std::string>()))
            out["frontmost_preparation"] = std::string(FrontmostGate::rawValue(*prep));
    auto o = j.find("frontmost_observation");
    if (o == j.end() || !o->is_object()) return out;
    if (auto r = o->find("reason"); r != o->end() && r->is_string())
        if (FrontmostGate::isObservationReason(r->get<std::string>())) out["frontmost_reason"] = r->get<std::string>();
    if (auto f = o->find("focus_read"); f != o->end() && f->is_string()) {
        auto v = f->get<std::string>();
        if (v == "read" || v == "unavailable" || v == "not_attempted") out["frontmost_focus_read"] = v;
    }
    auto pidAttribute = [&](const char* member, const char* attribute) {
        auto m = o->find(member);
        if (m == o->end()) return;
        auto pid = intFromJSONNumber(*m);
        // Keeps to the positive range of a signed 32-bit integer: 1 and 2147483647 are written, 0
        // and 2147483648 are dropped.
        if (pid && *pid >= 1 && *pid <= 2147483647) out[attribute] = std::to_string(*pid);
    };
    pidAttribute("keyboard_owner_pid", "frontmost_keyboard_owner_pid");
    pidAttribute("focused_application_pid", "frontmost_focused_application_pid");
    if (auto l = o->find("keyboard_window_layer"); l != o->end())
        if (auto layer = intFromJSONNumber(*l); layer && FrontmostGate::isKeyboardWindowLayer(*layer))
            out["frontmost_keyboard_window_layer"] = std::to_string(*layer);
    if (auto b = o->find("keyboard_owner_bundle_id"); b != o->end() && b->is_string())
        if (FrontmostGate::isReportableBundleIdentifier(b->get<std::string>()))
            out["frontmost_keyboard_owner_bundle_id"] = b->get<std::string>();
    return out;
}

} // namespace corvane
