/*
 * Drives Logic Pro as a Mackie control surface: it sends button messages through the transport and
 * judges their effect by the feedback that comes back. Transport callbacks hand events to an
 * ingress queue, a feedback thread feeds them to the parser, and readers look at the shared
 * surface state. start() sets up that path before it sends the handshake, and stop() takes it down
 * from the transport inwards. The mutex guards the ingress, the thread handle and the bank fields;
 * waits and joins happen outside it. Parameter helpers throw ValidationFailure with a hint for the
 * caller.
 */
#include "Corvane/Channels/Mackie/MCUChannel.hpp"

#include "Corvane/Channels/Envelope.hpp"
#include "Corvane/Core/Log.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace corvane {
namespace {

constexpr const char* kMCUSubsystem = "mcu";

// Strips these six ASCII characters only, whatever the process locale; a text made of nothing else
// becomes empty.
std::string asciiTrimmed(std::string_view text) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::size_t start = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        start = 1;
    }
    // A sign alone is not a number.
    if (start == text.size())
        return std::nullopt;
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    // from_chars accepts a minus but no plus, so "+12" is passed on as "12". The minus stays
    // attached to the digits, which lets -9223372036854775808 through although its magnitude alone
    // would overflow.
    std::string digits = (negative ? "-" : "") + std::string(text.substr(start));
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The whole text as the C library reads a floating-point number in the C locale.
std::optional<double> parseCDouble(const std::string& text) {
    // Needed because strtod on an empty text stops where it began, which the end check below would
    // take for a complete read of 0.
    if (text.empty())
        return std::nullopt;
    // Made once and kept, so the decimal separator is a point even when the process locale uses a
    // comma.
    static locale_t cLocale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = ::strtod_l(text.c_str(), &end, cLocale);
    // The number must use up the whole text: "0.5x" stops after three characters and is refused.
    // "inf" and "nan" do pass, so callers check for finiteness themselves.
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string_view rawValue(MCUAutomationMode mode) {
    switch (mode) {
    case MCUAutomationMode::off:
        return "off";
    case MCUAutomationMode::read:
        return "read";
    case MCUAutomationMode::trim:
        return "trim";
    case MCUAutomationMode::touch:
        return "touch";
    case MCUAutomationMode::latch:
        return "latch";
    case MCUAutomationMode::write:
        return "write";
    }
    // Reached only by a value outside the enumerators.
    return "off";
}

MCUChannel::MCUChannel(Runtime runtime)
    : runtime_(std::move(runtime)), parser_(std::make_shared<MCUFeedbackParser>(runtime_.surface)) {
    // Missing hooks get real implementations here, so the other methods call them without a check.
    // `sleep` has to be filled before `taskSleep`, which copies it.
    if (!runtime_.sleep)
        runtime_.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!runtime_.taskSleep)
        runtime_.taskSleep = runtime_.sleep;
    if (!runtime_.environment)
        runtime_.environment = [](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            if (!value)
                return std::nullopt;
            return std::string(value);
        };
}

MCUChannel::~MCUChannel() {
    // Destroying a std::thread that is still joinable terminates the process, so the feedback
    // thread is joined first.
    stopFeedback();
}

std::optional<std::string> MCUChannel::env(const std::string& name) const {
    return runtime_.environment(name);
}

// Takes the ingress and the thread out of the members under the mutex, then stops and joins
// outside it. A repeated call finds both empty and does nothing. It must not run on the feedback
// thread, which cannot join itself.
void MCUChannel::stopFeedback() {
    std::shared_ptr<MCUFeedbackIngress> ingress;
    std::thread thread;
    {
        std::lock_guard guard(mutex_);
        ingress = std::move(feedbackIngress_);
        thread = std::move(feedbackThread_);
    }
    // The feedback thread leaves its loop only when next() yields no event, so the ingress is
    // stopped before the join.
    if (ingress)
        ingress->stop();
    if (thread.joinable())
        thread.join();
}

std::expected<void, ChannelStartError> MCUChannel::start() {
    // A restart first ends the earlier feedback thread; assigning over a joinable std::thread
    // would terminate the process.
    stopFeedback();
    // Strip feedback is placed by the bank the window shows; the provider outlives nothing it reads.
    parser_->setBankOffsetProvider([bank = windowBank_] { return bank->load(); });
    auto ingress = std::make_shared<MCUFeedbackIngress>(256);
    // The thread captures shared pointers and not the channel. done() follows parser->handle(), so
    // an event is reported done once its effect is on the surface, not when it is taken from the
    // queue.
    std::thread thread([ingress, parser = parser_] {
        while (auto event = ingress->next()) {
            parser->handle(*event);
            ingress->done();
        }
        ingress->done();
    });
    {
        // Published before the transport starts, so the first callback already has a running
        // consumer.
        std::lock_guard guard(mutex_);
        feedbackIngress_ = ingress;
        feedbackThread_ = std::move(thread);
    }
    // The callbacks only pass events and drop counts to the ingress; parsing is left to the
    // feedback thread.
    auto started =
        runtime_.transport->start([ingress](const MIDIFeedbackEvent& e) { ingress->yield(e); },
                                  [ingress](std::int64_t n) { ingress->recordIngressDrop(n); },
                                  [ingress](std::int64_t n) { ingress->recordCallbackWorkBudgetDrop(n); });
    // The not-connected record is written before the handshake goes out, so an answer that arrives at
    // once is not overwritten by it.
    runtime_.surface->resetConnection(portName, runtime_.transport->census(portName));
    if (started)
        send(MCUProtocol::handshakeQuery);
    // A failed start returns without a handshake or a wait, but the surface has already been reset
    // with the current census.
    if (!started)
        return std::unexpected(ChannelStartError{started.error()});
    Log::info("MCU Channel started, handshake query sent; waiting for feedback", kMCUSubsystem);
    // The health check that follows a start judges the surface by its feedback: give Logic Pro's
    // answer to the handshake its bounded time to arrive first. No answer is not a failed start; the
    // health check then reports it.
    awaitHandshakeReply();
    return {};
}

// Polls the surface until feedback marks it connected or the timeout is used up. The time is the
// sum of the steps, not a clock reading, so a replaced sleep that returns at once still ends after
// the same number of polls. A timeout of 100 ms would give 11 checks and 10 sleeps.
bool MCUChannel::awaitHandshakeReply() {
    constexpr std::chrono::milliseconds step{10};
    for (std::chrono::milliseconds waited{0};; waited += step) {
        settleBeforeRead();
        // Checked before the timeout, so an answer that came during the last step still counts.
        if (runtime_.surface->connection().isConnected)
            return true;
        if (waited >= handshakeTimeout)
            return false;
        runtime_.sleep(step);
    }
}

void MCUChannel::stop() {
    // The source of events stops first, then the feedback thread is joined, and only then is the
    // surface marked disconnected. Marked earlier, it could be changed again by an event still
    // being handled.
    runtime_.transport->stop();
    stopFeedback();
    runtime_.surface->markDisconnected();
    Log::info("MCU Channel stopped", kMCUSubsystem);
}

// Answers true when the queue went idle in time, and also when there is no ingress, since then
// nothing is pending. The pointer is copied so that the wait does not hold the mutex.
bool MCUChannel::settleFeedback(std::chrono::milliseconds timeout) {
    std::shared_ptr<MCUFeedbackIngress> ingress;
    {
        std::lock_guard guard(mutex_);
        ingress = feedbackIngress_;
    }
    return !ingress || ingress->waitIdle(timeout);
}

// Called before surface reads so that queued feedback is applied first; the runtime flag can turn
// the wait off.
void MCUChannel::settleBeforeRead() {
    if (runtime_.settleFeedbackBeforeReads)
        settleFeedback();
}

void MCUChannel::send(std::span<const std::uint8_t> bytes) {
    runtime_.transport->send(bytes);
}

// Maps an operation name to its handler, with an exact match.
ChannelResult MCUChannel::execute(const std::string& operation, const ChannelParams& params) {
    using F = MCUProtocol::ButtonFunction;
    using T = MCUProtocol::TransportCommand;
    if (operation == "mixer.set_volume")
        return setVolume(params);
    if (operation == "mixer.set_pan")
        return setPan(params);
    if (operation == "mixer.set_master_volume")
        return setMasterVolume(params);
    if (operation == "mixer.bank")
        return bankCommand(params);
    // This and `mixer.set_plugin_param` are known names that are refused on purpose, each with its
    // own text, so a caller can tell them from an unknown operation.
    if (operation == "mixer.set_send")
        return ChannelResult::error(
            "MCU send targeting is not deterministic enough for the production MCP contract");
    if (operation == "transport.play")
        return pressTransport(T::play);
    if (operation == "transport.stop")
        return pressTransport(T::stop);
    if (operation == "transport.record")
        return pressTransport(T::record);
    if (operation == "transport.toggle_cycle")
        return pressTransport(T::cycle);
    if (operation == "track.set_mute")
        return setTrackButton(F::mute, operation, params);
    if (operation == "track.set_solo")
        return setTrackButton(F::solo, operation, params);
    if (operation == "track.set_arm")
        return setTrackButton(F::recArm, operation, params);
    if (operation == "track.select")
        return setTrackButton(F::select, operation, params);
    if (operation == "mixer.set_plugin_param")
        return ChannelResult::error(
            "Use plugin.set_param via the Scripter channel for deterministic plugin parameter control");
    if (operation == "track.set_automation")
        return setAutomationMode(params);
    return ChannelResult::error("Unknown MCU operation: " + operation);
}

// Judges in order: an overflowed queue, then a live connection, then the port census, which serves
// to explain why no feedback came.
ChannelHealth MCUChannel::healthCheck() {
    const auto census = runtime_.transport->census(portName);
    // Stored before connection() is read below, so the explanation rests on the census taken by
    // this check.
    runtime_.surface->setPortCensus(census);
    std::shared_ptr<MCUFeedbackIngress> ingress;
    {
        std::lock_guard guard(mutex_);
        ingress = feedbackIngress_;
    }
    std::string suffix;
    if (ingress) {
        auto counters = ingress->counters();
        // Overflow outranks a connected surface, because events were lost and the state built from
        // them may be wrong.
        if (counters.state == MCUFeedbackIngress::State::overflowed)
            return ChannelHealth{false, std::nullopt,
                                 "MCU feedback overflow: dropped " +
                                     std::to_string(counters.droppedEventCount) +
                                     " event(s); MCU is unavailable until the server restarts",
                                 ChannelVerificationStatus::unavailable};
        // These drops only add a note to the detail; the verdict stays with the connection.
        if (counters.callbackWorkBudgetDroppedEventCount > 0)
            suffix = "; callback work budget dropped " +
                     std::to_string(counters.callbackWorkBudgetDroppedEventCount) + " event(s)";
    }
    const auto connection = runtime_.surface->connection();
    // Feedback alone is enough for ready; device registration changes only the wording.
    if (connection.isConnected)
        return ChannelHealth{true, std::nullopt,
                             std::string("MCU ") +
                                 (connection.registeredAsDevice
                                      ? "device registration confirmed"
                                      : "MIDI feedback active, device registration not confirmed") +
                                 suffix,
                             ChannelVerificationStatus::runtimeReady};
    const std::string name = connection.portName.empty() ? std::string(portName) : connection.portName;
    const auto& c = connection.portCensus;
    std::string detail;
    // Unknown also covers a census without a count or without the foreign flag, which protects the
    // dereferences in the branches below.
    if (c.state == VirtualMIDIEndpointCensusState::unknown || !c.endpointCount || !c.hasForeignEndpoint) {
        detail = "MCU feedback not detected: CoreMIDI endpoint census for '" + name +
                 "' is unknown; this server refused to infer port ownership or publish a duplicate (" +
                 c.reason.value_or("no reason supplied") + ").";
    } else if (*c.endpointCount > 0 && *c.hasForeignEndpoint) {
        detail =
            "MCU feedback not detected: " + std::to_string(*c.endpointCount) + " endpoint(s) named '" + name +
            "' include one this server did not create. Another server instance or a stale endpoint owns this "
            "name; this server did not publish a duplicate.";
    } else {
        // A count of 0 ends up here too and is reported as "0 endpoint(s) visible".
        detail =
            "MCU feedback not detected: no feedback has been received on '" + name + "' (" +
            std::to_string(*c.endpointCount) +
            " endpoint(s) visible, all owned by this server). Check the Logic Pro > Control Surfaces > Setup "
            "binding.";
    }
    return ChannelHealth{false, std::nullopt, detail + suffix, ChannelVerificationStatus::unavailable};
}

nlohmann::json MCUChannel::connectionEvidence(Date at) {
    const auto connection = runtime_.surface->connection();
    nlohmann::json out;
    out["mcu_connected"] = connection.isConnected;
    out["mcu_registered"] = connection.registeredAsDevice;
    // The key is present in both cases; null means that no age could be given.
    if (auto age = connection.millisecondsSinceLastFeedback(at))
        out["mcu_last_feedback_age_ms"] = *age;
    else
        out["mcu_last_feedback_age_ms"] = nullptr;
    return out;
}

// Polls every 25 ms for a value within tolerance of the target, the bounds included. When time
// runs out it returns the last reading even if that is off target, so callers must compare the
// result themselves. With target 0.5 and tolerance 0.01, a fresh 0.505 returns at once, while a
// fresh 0.6 returns only after the deadline.
std::optional<double> MCUChannel::waitForEcho(const std::function<MCUEchoReading()>& read, int timeoutMs,
                                              std::optional<Date> since, double target, double tolerance) {
    // The deadline follows the surface's clock while the pause uses the runtime's sleep. A
    // replaced clock must move on, or the loop does not end without a matching echo.
    const Date deadline = runtime_.surface->now() + std::chrono::milliseconds(timeoutMs);
    // With `since` given, a reading must be stamped strictly later, and one without a stamp is
    // refused. That keeps a value cached before the command from passing as its echo.
    auto fresh = [&](const MCUEchoReading& r) { return !since || (r.updatedAt && *r.updatedAt > *since); };
    while (runtime_.surface->now() < deadline) {
        settleBeforeRead();
        auto reading = read();
        if (reading.value && std::fabs(*reading.value - target) <= tolerance && fresh(reading))
            return reading.value;
        runtime_.sleep(std::chrono::milliseconds(25));
    }
    // One more read after the deadline catches an echo that landed during the last sleep. With a
    // timeout of 0 it is the only read.
    settleBeforeRead();
    auto last = read();
    if (!since)
        return last.value;
    return fresh(last) ? last.value : std::nullopt;
}

std::optional<double> MCUChannel::waitForFaderEcho(std::int64_t trackIndex, int timeoutMs,
                                                   std::optional<Date> since, double target,
                                                   double tolerance) {
    return waitForEcho([&] { return runtime_.surface->faderReading(trackIndex); }, timeoutMs, since, target,
                       tolerance);
}

std::optional<double> MCUChannel::waitForPanEcho(std::int64_t trackIndex, int timeoutMs,
                                                 std::optional<Date> since, double target, double tolerance) {
    return waitForEcho([&] { return runtime_.surface->panReading(trackIndex); }, timeoutMs, since, target,
                       tolerance);
}

// Here `since` is required, unlike in the strip waits, so a master value from before the command
// is not returned.
std::optional<double> MCUChannel::waitForMasterEcho(int timeoutMs, Date since, double target,
                                                    double tolerance) {
    return waitForEcho([&] { return runtime_.surface->masterReading(); }, timeoutMs, since, target,
                       tolerance);
}

// Accepts exactly 250, 500 or 1000. Another number such as 750, or a text with spaces around it,
// gives 500, because the value is not trimmed before parsing.
int MCUChannel::echoTimeoutMs() const {
    auto value = env("MCU_ECHO_TIMEOUT_MS");
    if (!value || value->empty())
        return 500;
    auto parsed = parseDecimal(*value);
    if (parsed && (*parsed == 250 || *parsed == 500 || *parsed == 1000))
        return static_cast<int>(*parsed);
    return 500;
}

void MCUChannel::pressButton(MCUProtocol::ButtonFunction function, int strip) {
    const std::uint8_t note = MCUProtocol::buttonNote(function, strip);
    // Press and release are both note-on messages; velocity 0 means release, by MIDI convention.
    const std::uint8_t press[3] = {0x90, note, 0x7F};
    const std::uint8_t release[3] = {0x90, note, 0x00};
    // Sent back to back, so a call leaves no button held down.
    send(press);
    send(release);
}

// MARK: - Parameter parsers

std::int64_t MCUChannel::requireInteger(const std::optional<std::string>& value, const std::string& key,
                                        std::int64_t min, std::int64_t max, const std::string& op,
                                        const std::string& range) {
    // Built first because a missing, unreadable or out-of-range value all throw the same hint.
    const std::string hint = op + " requires '" + key + "' as an integer in " + range;
    if (!value)
        throw ValidationFailure{hint};
    auto parsed = parseDecimal(asciiTrimmed(*value));
    // Both bounds are allowed. Surrounding spaces are trimmed, so " 7 " passes, while "7.0" is
    // refused as not an integer.
    if (!parsed || *parsed < min || *parsed > max)
        throw ValidationFailure{hint};
    return *parsed;
}

double MCUChannel::requireUnitInterval(const std::optional<std::string>& value, const std::string& key,
                                       const std::string& op) {
    const std::string hint = op + " requires '" + key + "' as a finite number between 0.0 and 1.0";
    if (!value)
        throw ValidationFailure{hint};
    auto parsed = parseCDouble(asciiTrimmed(*value));
    // The finiteness test is needed for NaN, which makes both range comparisons false and would
    // otherwise pass. 0.0 and 1.0 themselves are valid.
    if (!parsed || !std::isfinite(*parsed) || *parsed < 0.0 || *parsed > 1.0)
        throw ValidationFailure{hint};
    return *parsed;
}

double MCUChannel::requirePan(const std::optional<std::string>& value, const std::string& op) {
    const std::string hint = op + " requires 'pan' as a finite number between -1.0 and 1.0";
    if (!value)
        throw ValidationFailure{hint};
    auto parsed = parseCDouble(asciiTrimmed(*value));
    // The same checks as for the unit interval, with -1.0 and 1.0 both allowed.
    if (!parsed || !std::isfinite(*parsed) || *parsed < -1.0 || *parsed > 1.0)
        throw ValidationFailure{hint};
    return *parsed;
}

bool MCUChannel::requireBool(const std::optional<std::string>& value, const std::string& key,
                             const std::string& op) {
    const std::string hint = op + " requires '" + key + "' as true/false or 1/0";
    if (!value)
        throw ValidationFailure{hint};
    std::string text = asciiTrimmed(*value);
    // Case is ignored, so "TRUE" passes. The unsigned char parameter matters: tolower is undefined
    // for the negative values a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    throw ValidationFailure{hint};
}

std::string MCUChannel::requireDirection(const std::optional<std::string>& value, const std::string& op) {
    const std::string hint = op + " requires 'direction' as left or right";
    if (!value)
        throw ValidationFailure{hint};
    std::string text = asciiTrimmed(*value);
    // Case counts here, unlike in requireBool: "Left" is refused.
    if (text != "left" && text != "right")
        throw ValidationFailure{hint};
    return text;
}

// A missing or blank count means 1. A count that is given must be valid: "0" and "32" throw
// instead of being clamped.
std::int64_t MCUChannel::optionalCount(const std::optional<std::string>& value, const std::string& op) {
    if (!value || asciiTrimmed(*value).empty())
        return 1;
    return requireInteger(value, "count", 1, 31, op, "1...31");
}

// Turns a thrown hint into an error result that names the operation and the channel.
ChannelResult MCUChannel::validationFailureResult(const std::string& hint, const std::string& operation) {
    return ChannelResult::error(envelope::failure(
        "invalid_params", hint, nlohmann::json{{"operation", operation}, {"channel", "MCU"}}));
}

// Copies the bank fields under the mutex and returns them by value. The window bank is read with
// load() because the provider given to the parser in start() reads it without this mutex.
MCUChannel::BankState MCUChannel::bankState() const {
    std::lock_guard guard(mutex_);
    return {currentBank_, windowOffsetUnaligned_, windowBank_->load()};
}

} // namespace corvane
