#pragma once

// The transports over the server's virtual MIDI ports: the Mackie Control port pair (sends to the
// surface, hands incoming feedback to the channel) and the send-only key-command and Scripter ports.
// The channels never touch the port manager or the MIDI platform themselves; they hold one of these.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

using MIDIEndpointRef = std::uint32_t;

enum class MIDIPortMode { sendOnly, bidirectional };

struct MIDIPortPair {
    std::string name;
    MIDIEndpointRef source = 0;
    std::optional<MIDIEndpointRef> destination;
    MIDIPortMode mode = MIDIPortMode::sendOnly;
};

/// A failure of the port manager or of a transport, shown by its description text.
struct MIDITransportError {
    std::string domain;
    int code = 0;
    std::string description;
};

/// One incoming Universal MIDI Packet event list as the platform delivers it: the packet count the
/// list claims and the packet storage that follows its header. Each packet is two words of time
/// stamp, one word count, then that many words. The claims are not trusted: the reader checks every
/// packet against the storage it was given.
struct MIDIEventListView {
    std::uint32_t numPackets = 0;
    std::span<const std::uint32_t> storage;
};

using MIDIReadHandler = std::function<void(const MIDIEventListView&)>;

/// What the transports need of the virtual port manager.
class VirtualPortManaging {
public:
    virtual ~VirtualPortManaging() = default;
    virtual std::expected<MIDIPortPair, MIDITransportError> createBidirectionalPort(const std::string& name,
                                                                                   MIDIReadHandler readHandler) = 0;
    virtual std::expected<MIDIPortPair, MIDITransportError> createSendOnlyPort(const std::string& name) = 0;
    /// Whether a pair it handed out still stands (false once the manager has stopped and disposed
    /// it). A manager that cannot tell answers true, and a failed send then says so.
    virtual bool isOpen(const MIDIPortPair& pair) {
        (void)pair;
        return true;
    }
};

/// One decoded incoming MIDI 1.0 message, as the feedback parser hands it to the Mackie Control channel.
struct MIDIFeedbackEvent {
    std::vector<std::uint8_t> bytes;
    bool operator==(const MIDIFeedbackEvent&) const = default;
};

/// Conversion of packet words to MIDI 1.0 bytes and of bytes to messages. The defaults handle system,
/// MIDI 1.0 channel-voice and 7-bit system-exclusive packets; the MIDI engine may supply its own.
struct MIDIFeedbackDecoder {
    struct Converted {
        std::vector<std::uint8_t> bytes;
        std::size_t unconvertedWords = 0;
    };
    std::function<Converted(std::span<const std::uint32_t>)> bytesFromEventWords;
    std::function<std::vector<MIDIFeedbackEvent>(std::span<const std::uint8_t>)> parse;

    static MIDIFeedbackDecoder standard();
};

/// Hands bytes to the MIDI services for a virtual source and answers what they said: a send the bus
/// refused (the port manager stopped and its endpoints are gone) is a failure, never a silent success.
using MIDIPacketSink =
    std::function<std::expected<void, MIDITransportError>(MIDIEndpointRef, std::span<const std::uint8_t>)>;

/// One MIDI 1.0 packet list with a single packet, as handed to the platform's "received" call on a
/// virtual source.
struct MIDIPacketList {
    struct Packet {
        std::uint64_t timeStamp = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Packet> packets;
};

/// The shared production packet sink: one immediate packet holding all bytes, handed to `received`
/// for the endpoint (the platform passes it to every client listening to that virtual source), whose
/// answer is the sink's.
MIDIPacketSink makeProductionPacketSink(
    std::function<std::expected<void, MIDITransportError>(MIDIEndpointRef, const MIDIPacketList&)> received);

/// "MCU TX: 90 5e 7f" (or "MCU RX: ..."); "MCU TX:" without bytes.
std::string formatMCUTraceLine(bool outgoing, std::span<const std::uint8_t> bytes);

/// The write checkpoint of the calling request: true outside any request; inside one only while it
/// holds and owns the mutation gate, has not been asked to stop and is within its deadline.
bool requestMayStillWrite();

/// What the transports read of their surroundings.
struct MIDITransportRuntime {
    /// Whether the calling request may still write (cancelled, gate lost or deadline passed: false).
    std::function<bool()> writeMayProceed;
    /// `MCU_TRACE` equals "1" (read once per process in production).
    std::function<bool()> traceEnabled;
    /// Straight to standard error in one write, not through the logger.
    std::function<void(std::string_view)> writeStandardError;
    std::function<void(std::string_view subsystem, std::string_view message)> warn;
    MIDIFeedbackDecoder decoder;

    static MIDITransportRuntime live();
};

class ProductionMCUTransport {
public:
    static constexpr const char* portName = "Corvane-MCU-Internal";
    static constexpr std::uint32_t maxPacketsPerCall = 64;
    static constexpr std::uint32_t maxWordsPerPacket = 64;

    using EventSink = std::function<void(const MIDIFeedbackEvent&)>;
    using DropSink = std::function<void(std::int64_t)>;

    /// Shared by the read handler (on the platform's MIDI thread) and the transport. Sinks are read
    /// and replaced under the lock and called after it is released.
    struct FeedbackSink {
        std::mutex lock;
        EventSink eventSink;
        DropSink ingressDropSink;
        DropSink callbackWorkBudgetDropSink;
    };

    ProductionMCUTransport(std::shared_ptr<VirtualPortManaging> portManager, MIDIPacketSink packetSink,
                           MIDITransportRuntime runtime = MIDITransportRuntime::live());

    std::expected<void, MIDITransportError> start(EventSink eventSink, DropSink ingressDropSink,
                                                  DropSink callbackWorkBudgetDropSink);
    void send(std::span<const std::uint8_t> bytes);
    void stop();

    std::optional<MIDIPortPair> port() const;

    /// The read handler given to the port manager; public so the feedback path can be driven directly.
    static void handleIncoming(const MIDIEventListView& list, FeedbackSink& sink, const MIDITransportRuntime& runtime);

private:
    std::shared_ptr<VirtualPortManaging> portManager_;
    MIDIPacketSink packetSink_;
    MIDITransportRuntime runtime_;
    std::shared_ptr<FeedbackSink> feedbackSink_;
    mutable std::mutex mutex_; // the transport's actor lock
    std::optional<MIDIPortPair> port_;
};

class ProductionKeyCmdTransport {
public:
    static constexpr const char* keyCommandPortName = "Corvane-KeyCmd-Internal";
    static constexpr const char* scripterPortName = "Corvane-Scripter-Internal";

    struct Status {
        bool ready = false;
        std::string text;
    };

    ProductionKeyCmdTransport(std::shared_ptr<VirtualPortManaging> portManager, std::string portName,
                              MIDIPacketSink packetSink, MIDITransportRuntime runtime = MIDITransportRuntime::live());

    std::expected<void, MIDITransportError> prepare();
    std::expected<void, MIDITransportError> send(std::span<const std::uint8_t> bytes);
    Status status() const;

    const std::string& portName() const { return portName_; }

private:
    std::string unavailableText() const;

    std::shared_ptr<VirtualPortManaging> portManager_;
    std::string portName_;
    MIDIPacketSink packetSink_;
    MIDITransportRuntime runtime_;
    mutable std::mutex mutex_;
    std::optional<MIDIPortPair> port_;
    std::optional<std::string> startupError_;
};

} // namespace corvane
