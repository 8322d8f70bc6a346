/*
 * Carries MIDI bytes between channels and the virtual ports that a port manager creates. Incoming
 * event lists pass through handleIncoming, which bounds-checks each packet, has the runtime's
 * decoder turn its words into MIDI 1.0 bytes and then into events, and hands these to the event
 * sink. Outgoing bytes go through a packet sink to the source endpoint of the stored pair, and a
 * refused send makes the transport forget that pair. The Mackie Control transport must be started
 * before it sends, while the key-command transport prepares its port on demand. Locks guard only
 * stored state: port manager, packet sink and event sinks are called with them released.
 */
#include "Corvane/Core/Host/ProductionMIDITransports.hpp"

#include "Corvane/Core/Host/CommandLineLog.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace corvane {
namespace {

// Words per Universal MIDI Packet message, by message type (the top four bits of the first word).
std::size_t umpMessageWords(std::uint32_t firstWord) {
    // The decoder steps through a packet by this size even for types it does not convert, so a
    // wrong entry would make it read the middle of one message as the start of the next.
    switch (firstWord >> 28) {
    case 0x0: case 0x1: case 0x2: case 0x6: case 0x7: return 1;
    case 0x3: case 0x4: case 0x8: case 0x9: case 0xA: return 2;
    case 0xB: case 0xC: return 3;
    default: return 4;
    }
}

// Length in bytes including the status byte itself. Program change (Cn) and channel pressure (Dn)
// carry one data byte, other channel messages two, so 0xC3 gives 2 and 0x90 gives 3. The caller
// must pass a status byte, 0x80 or above.
std::size_t midi1MessageLength(std::uint8_t status) {
    if (status < 0xF0) {
        auto kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
    }
    switch (status) {
    case 0xF1: case 0xF3: return 2;
    case 0xF2: return 3;
    default: return 1;
    }
}

// Converts types 1, 2 and 3 and counts the words of all others as unconverted. For example,
// 0x20905E7F has type 2, so its lower three bytes come out as 90 5E 7F.
MIDIFeedbackDecoder::Converted standardBytesFromEventWords(std::span<const std::uint32_t> words) {
    MIDIFeedbackDecoder::Converted out;
    std::size_t i = 0;
    while (i < words.size()) {
        const std::uint32_t w = words[i];
        const std::size_t size = umpMessageWords(w);
        // A message that claims more words than remain ends the conversion, since words[i + 1]
        // below relies on this check. The leftover words are counted, not read.
        if (i + size > words.size()) {
            out.unconvertedWords += words.size() - i;
            break;
        }
        const std::uint32_t type = w >> 28;
        if (type == 0x1 || type == 0x2) {
            auto status = static_cast<std::uint8_t>((w >> 16) & 0xFF);
            if (status < 0x80) {
                out.unconvertedWords += size;
            } else {
                // Masking with 0x7F keeps data bytes below 0x80. Otherwise standardParse would
                // take one for a status byte and split the message there.
                std::uint8_t bytes[3] = {status, static_cast<std::uint8_t>((w >> 8) & 0x7F), static_cast<std::uint8_t>(w & 0x7F)};
                out.bytes.insert(out.bytes.end(), bytes, bytes + midi1MessageLength(status));
            }
        } else if (type == 0x3) {
            // Seven-bit system exclusive puts up to six data bytes in two words: form 0 is a
            // complete message, 1 a start, 2 a continuation, 3 an end. The words 0x30030102
            // 0x03000000 have form 0 and count 3, giving F0 01 02 03 F7. The count is capped at 6
            // because data has only six entries.
            const std::uint32_t w1 = words[i + 1];
            const std::uint32_t form = (w >> 20) & 0xF;
            const std::uint32_t count = std::min<std::uint32_t>((w >> 16) & 0xF, 6);
            const std::uint8_t data[6] = {static_cast<std::uint8_t>((w >> 8) & 0x7F), static_cast<std::uint8_t>(w & 0x7F),
                                          static_cast<std::uint8_t>((w1 >> 24) & 0x7F), static_cast<std::uint8_t>((w1 >> 16) & 0x7F),
                                          static_cast<std::uint8_t>((w1 >> 8) & 0x7F), static_cast<std::uint8_t>(w1 & 0x7F)};
            if (form > 3) {
                out.unconvertedWords += size;
            } else {
                if (form == 0 || form == 1) out.bytes.push_back(0xF0);
                out.bytes.insert(out.bytes.end(), data, data + count);
                if (form == 0 || form == 3) out.bytes.push_back(0xF7);
            }
        } else {
            out.unconvertedWords += size;
        }
        i += size;
    }
    return out;
}

// Splits bytes into messages and keeps no state between calls. Running status is not applied: in
// 90 5E 7F 5F 7F the last two bytes count as stray and are skipped.
std::vector<MIDIFeedbackEvent> standardParse(std::span<const std::uint8_t> bytes) {
    std::vector<MIDIFeedbackEvent> events;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t status = bytes[i];
        if (status < 0x80) { // a stray data byte belongs to no message
            ++i;
            continue;
        }
        MIDIFeedbackEvent event;
        if (status == 0xF0) {
            // The scan stops at F7, at another status byte or at the end of input. F7 is kept as
            // part of the event; a different status byte is left in place to start the next one.
            std::size_t end = i + 1;
            while (end < bytes.size() && bytes[end] != 0xF7 && bytes[end] < 0x80) ++end;
            const bool terminated = end < bytes.size() && bytes[end] == 0xF7;
            event.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                               bytes.begin() + static_cast<std::ptrdiff_t>(terminated ? end + 1 : end));
            events.push_back(std::move(event));
            i = terminated ? end + 1 : end;
            continue;
        }
        std::size_t length = midi1MessageLength(status);
        // A status byte or the end of input can cut a message short, so an event may hold fewer
        // bytes than its status calls for. 90 5E F8 yields the two events 90 5E and F8, and
        // receivers must check the size.
        std::size_t end = i + 1;
        while (end < bytes.size() && end < i + length && bytes[end] < 0x80) ++end;
        event.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        events.push_back(std::move(event));
        i = end;
    }
    return events;
}

// Copies the sink under the lock and calls the copy after release, so a sink may itself call
// stop(), which takes the same non-recursive mutex. It follows that a sink copied just before
// stop() can still run once after it. An empty sink is skipped.
template <class Sink, class... Args> void callUnlocked(std::mutex& lock, const Sink& field, Args&&... args) {
    Sink copy;
    {
        std::lock_guard guard(lock);
        copy = field;
    }
    if (copy) copy(std::forward<Args>(args)...);
}

} // namespace

bool requestMayStillWrite() {
    // Outside any request nothing stops the write; inside one it must hold and still own the gate, not
    // be asked to stop, and be within its deadline.
    auto context = OperationTraceContext::current();
    if (!context) return true;
    if (!context->mutationGateAcquired() || !context->ownsGate() || context->cancellationRequested()) return false;
    // Reaching the deadline exactly already counts as too late. A context without a deadline is
    // limited only by the checks above.
    if (context->deadline() && std::chrono::steady_clock::now() >= *context->deadline()) return false;
    return true;
}

MIDIFeedbackDecoder MIDIFeedbackDecoder::standard() { return {standardBytesFromEventWords, standardParse}; }

MIDIPacketSink makeProductionPacketSink(
    std::function<std::expected<void, MIDITransportError>(MIDIEndpointRef, const MIDIPacketList&)> received) {
    return [received = std::move(received)](MIDIEndpointRef endpoint,
                                            std::span<const std::uint8_t> bytes) -> std::expected<void, MIDITransportError> {
        // Calling an empty std::function would throw, so a missing service is answered as an
        // ordinary send error that the transports already handle.
        if (!received)
            return std::unexpected(MIDITransportError{"MIDIPortError", 1, "no MIDI services to send through"});
        MIDIPacketList list;
        // The span is only borrowed from the caller, so the packet gets its own copy of the bytes.
        // Time stamp 0 asks for immediate delivery.
        list.packets.push_back({0, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        return received(endpoint, list);
    };
}

std::string formatMCUTraceLine(bool outgoing, std::span<const std::uint8_t> bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string line = outgoing ? "MCU TX:" : "MCU RX:";
    // Each byte becomes a space and two lowercase digits, high half first: 0x5E gives " 5e".
    for (std::uint8_t byte : bytes) {
        line += ' ';
        line += hex[byte >> 4];
        line += hex[byte & 0xF];
    }
    return line;
}

MIDITransportRuntime MIDITransportRuntime::live() {
    MIDITransportRuntime runtime;
    runtime.writeMayProceed = [] { return requestMayStillWrite(); };
    runtime.traceEnabled = [] {
        // The function-local static makes the environment lookup happen once, on the first call.
        // Later changes to the variable have no effect in this process.
        static const bool enabled = [] {
            const char* value = std::getenv("MCU_TRACE");
            return value != nullptr && std::string_view(value) == "1";
        }();
        return enabled;
    };
    runtime.writeStandardError = [](std::string_view text) {
        // A failed or partial write is ignored, because losing trace text must not disturb the
        // MIDI path.
        [[maybe_unused]] auto n = ::write(2, text.data(), text.size());
    };
    runtime.warn = [](std::string_view subsystem, std::string_view message) { commandline::logWarn(subsystem, message); };
    runtime.decoder = MIDIFeedbackDecoder::standard();
    return runtime;
}

// MARK: - Mackie Control transport

ProductionMCUTransport::ProductionMCUTransport(std::shared_ptr<VirtualPortManaging> portManager, MIDIPacketSink packetSink,
                                               MIDITransportRuntime runtime)
    : portManager_(std::move(portManager)), packetSink_(std::move(packetSink)), runtime_(std::move(runtime)),
      feedbackSink_(std::make_shared<FeedbackSink>()) {}

std::expected<void, MIDITransportError> ProductionMCUTransport::start(EventSink eventSink, DropSink ingressDropSink,
                                                                      DropSink callbackWorkBudgetDropSink) {
    {
        // The sinks are installed before the port exists, so an event that arrives as soon as it
        // is created already finds them.
        std::lock_guard guard(feedbackSink_->lock);
        feedbackSink_->eventSink = std::move(eventSink);
        feedbackSink_->ingressDropSink = std::move(ingressDropSink);
        feedbackSink_->callbackWorkBudgetDropSink = std::move(callbackWorkBudgetDropSink);
    }
    // Checked before the port manager is asked, so a cancelled or expired request creates no port.
    if (runtime_.writeMayProceed && !runtime_.writeMayProceed()) {
        MIDITransportError error{"Corvane.Cancellation", 1, "The operation was cancelled before the MCU port was created"};
        runtime_.warn("mcu", "MCU port creation failed: " + error.description);
        return std::unexpected(error);
    }
    // The read handler captures the shared sink and a copy of the runtime, not the transport
    // itself, so a callback arriving after the transport is destroyed still has valid objects to
    // work with.
    auto sink = feedbackSink_;
    auto runtime = runtime_;
    auto pair = portManager_->createBidirectionalPort(
        portName, [sink, runtime](const MIDIEventListView& list) { handleIncoming(list, *sink, runtime); });
    if (!pair) {
        runtime_.warn("mcu", "MCU port creation failed: " + pair.error().description);
        return std::unexpected(pair.error());
    }
    // Taken only to store the finished pair. port_ stays as it was while the port manager works
    // and when it reports an error.
    std::lock_guard guard(mutex_);
    port_ = std::move(*pair);
    return {};
}

// Works on a copy of the pair so that a slow packet sink does not hold up port(), stop() or
// another send. Failures are logged and not returned, so the caller gets no answer about delivery.
void ProductionMCUTransport::send(std::span<const std::uint8_t> bytes) {
    std::optional<MIDIPortPair> port;
    {
        std::lock_guard guard(mutex_);
        port = port_;
    }
    if (!port) {
        runtime_.warn("mcu", "MCU port not started \xE2\x80\x94 dropping " + std::to_string(bytes.size()) + " bytes");
        return;
    }
    if (auto sent = packetSink_(port->source, bytes); !sent) {
        // The pair is gone (the port manager stopped): forget it, so later sends say the port is not
        // started instead of claiming bytes that reached nobody, and a new start makes a fresh pair.
        {
            std::lock_guard guard(mutex_);
            // The sources are compared because start() may have stored a newer pair while this
            // send was running, and that one must be kept.
            if (port_ && port_->source == port->source) port_.reset();
        }
        runtime_.warn("mcu", "MCU send failed: " + sent.error().description);
        return;
    }
    // Traced after the sink has accepted the bytes, so a TX line means the send was not refused.
    if (runtime_.traceEnabled && runtime_.traceEnabled()) runtime_.writeStandardError(formatMCUTraceLine(true, bytes) + "\n");
}

// Clears the sinks first, so later callbacks deliver nothing, and then forgets the pair. The port
// manager interface has no close call, so nothing is asked of it here. The two locks are taken one
// after the other, never nested.
void ProductionMCUTransport::stop() {
    {
        std::lock_guard guard(feedbackSink_->lock);
        feedbackSink_->eventSink = nullptr;
        feedbackSink_->ingressDropSink = nullptr;
        feedbackSink_->callbackWorkBudgetDropSink = nullptr;
    }
    std::lock_guard guard(mutex_);
    port_.reset();
}

std::optional<MIDIPortPair> ProductionMCUTransport::port() const {
    std::lock_guard guard(mutex_);
    return port_;
}

// Works through at most maxPacketsPerCall packets, to bound the time spent on the platform's MIDI
// thread. A list of 70 has 64 handled and 6 reported to the work-budget sink. If instead packet
// index 3 of those 70 is malformed, 67 are reported to the ingress sink and the budget sink is not
// called.
void ProductionMCUTransport::handleIncoming(const MIDIEventListView& list, FeedbackSink& sink,
                                            const MIDITransportRuntime& runtime) {
    const std::uint32_t count = list.numPackets;
    if (count == 0) return;
    const std::uint32_t budget = std::min(count, maxPacketsPerCall);
    const bool tracing = runtime.traceEnabled && runtime.traceEnabled();
    std::size_t offset = 0;
    for (std::uint32_t index = 0; index < budget; ++index) {
        // A packet is two time-stamp words, a word count and its words. A packet that claims more than
        // 64 words, or more words than the list actually holds, is malformed: it and the rest of the
        // list are dropped and counted, and nothing past the list's storage is ever read.
        const std::size_t available = list.storage.size() > offset ? list.storage.size() - offset : 0;
        const bool headerFits = available >= 3;
        const std::uint32_t wordCount = headerFits ? list.storage[offset + 2] : 0;
        // The test order matters: available - 3 is unsigned and would wrap without a full header,
        // so headerFits must be ruled on first.
        if (!headerFits || wordCount > maxWordsPerPacket || wordCount > available - 3) {
            callUnlocked(sink.lock, sink.ingressDropSink, static_cast<std::int64_t>(count - index));
            return;
        }
        std::span<const std::uint32_t> words = list.storage.subspan(offset + 3, wordCount);
        offset += 3 + wordCount;
        // An empty packet delivers nothing but still uses up one place in the budget.
        if (wordCount == 0) continue;
        std::vector<std::uint32_t> copy(words.begin(), words.end());
        auto converted = runtime.decoder.bytesFromEventWords
                             ? runtime.decoder.bytesFromEventWords(copy)
                             : MIDIFeedbackDecoder::Converted{};
        if (tracing && converted.unconvertedWords > 0)
            runtime.writeStandardError("MCU NOTE: " + std::to_string(converted.unconvertedWords) + " word(s) not read\n");
        if (tracing) runtime.writeStandardError(formatMCUTraceLine(false, converted.bytes) + "\n");
        // Without a parser the bytes are still converted and traced, but no event is delivered.
        if (!runtime.decoder.parse) continue;
        for (const auto& event : runtime.decoder.parse(converted.bytes)) callUnlocked(sink.lock, sink.eventSink, event);
    }
    if (count > maxPacketsPerCall)
        callUnlocked(sink.lock, sink.callbackWorkBudgetDropSink, static_cast<std::int64_t>(count - maxPacketsPerCall));
}

// MARK: - Key-command transport

ProductionKeyCmdTransport::ProductionKeyCmdTransport(std::shared_ptr<VirtualPortManaging> portManager, std::string portName,
                                                     MIDIPacketSink packetSink, MIDITransportRuntime runtime)
    : portManager_(std::move(portManager)), portName_(std::move(portName)), packetSink_(std::move(packetSink)),
      runtime_(std::move(runtime)) {}

std::string ProductionKeyCmdTransport::unavailableText() const {
    return "Virtual MIDI port '" + portName_ + "' is unavailable";
}

// May be called repeatedly: an open pair is kept, and send() relies on this by calling it each
// time. The result is also recorded in port_ and startupError_, from which status() builds its
// text.
std::expected<void, MIDITransportError> ProductionKeyCmdTransport::prepare() {
    std::optional<MIDIPortPair> current;
    {
        std::lock_guard guard(mutex_);
        current = port_;
    }
    // A pair the port manager has since disposed is no port: make a fresh one (or learn why not).
    if (current && portManager_->isOpen(*current)) return {};
    auto pair = portManager_->createSendOnlyPort(portName_);
    if (!pair) {
        {
            std::lock_guard guard(mutex_);
            // The old pair is dropped along with recording the error, because status() looks at
            // port_ first and would otherwise not get to the reason for the failure.
            port_.reset();
            startupError_ = "Failed to create virtual MIDI port '" + portName_ + "': " + pair.error().description;
        }
        runtime_.warn("keycmd", "KeyCmd port creation failed: " + pair.error().description);
        return std::unexpected(pair.error());
    }
    std::lock_guard guard(mutex_);
    port_ = std::move(*pair);
    startupError_.reset();
    return {};
}

std::expected<void, MIDITransportError> ProductionKeyCmdTransport::send(std::span<const std::uint8_t> bytes) {
    if (auto prepared = prepare(); !prepared) return prepared;
    // Read again under the lock, since another thread's failed send can drop the pair after
    // prepare() returned. The empty case below covers that.
    std::optional<MIDIPortPair> port;
    {
        std::lock_guard guard(mutex_);
        port = port_;
    }
    if (!port) return std::unexpected(MIDITransportError{"Corvane.ProductionKeyCmdTransport", 1, unavailableText()});
    if (auto sent = packetSink_(port->source, bytes); !sent) {
        // Nothing reached the bus: report it, and drop the pair so the next send prepares afresh.
        {
            std::lock_guard guard(mutex_);
            if (port_ && port_->source == port->source) port_.reset();
            // Kept so that status() can still explain the failure after the pair is gone. The next
            // successful prepare() clears it.
            startupError_ = unavailableText() + ": " + sent.error().description;
        }
        runtime_.warn("keycmd", "KeyCmd send failed: " + sent.error().description);
        return std::unexpected(MIDITransportError{"Corvane.ProductionKeyCmdTransport", 1,
                                                  unavailableText() + ": " + sent.error().description});
    }
    return {};
}

// Only reports and creates no port. A stored pair decides first, then the last recorded error,
// then the text for a port that was not prepared. Both fields are copied under one lock so that
// they belong together.
ProductionKeyCmdTransport::Status ProductionKeyCmdTransport::status() const {
    std::optional<MIDIPortPair> port;
    std::optional<std::string> startupError;
    {
        std::lock_guard guard(mutex_);
        port = port_;
        startupError = startupError_;
    }
    if (port) {
        // Asked outside the lock: the port manager is another component.
        if (portManager_->isOpen(*port)) return {true, "Virtual MIDI port '" + port->name + "' is ready"};
        return {false, unavailableText()};
    }
    if (startupError) return {false, *startupError};
    return {false, "Virtual MIDI port '" + portName_ + "' has not been prepared"};
}

} // namespace corvane
