#pragma once

// The server's own MIDI client and its one virtual source "Corvane-MIDI-Internal", out of which the
// CoreMIDI channel sends raw MIDI to Logic Pro. It publishes no destination and receives nothing.
// The source is created under the same ownership rules as the port manager's ports.

#include "Corvane/Channels/MIDI/VirtualMIDIEndpoint.hpp"

#include <expected>
#include <span>

namespace corvane {

struct MIDIEngineError {
    enum class Kind {
        clientCreationFailed,
        sourceCreationFailed,
        sendFailed,
        foreignEndpointConflict,
        censusUnknown,
        ownershipLockHeld,
        ownershipLockUnavailable,
        uniqueIDCollision,
        uniqueIDAssignmentFailed,
        notRunning,
        invalidSysEx,
    };
    Kind kind = Kind::notRunning;
    std::int32_t status = 0;
    std::string name;
    std::optional<VirtualMIDIEndpointCensus> census;
    std::string reason;
    platform::MIDIUniqueID uniqueID = 0;

    std::string description() const;
};

/// At least two bytes, F0 first, F7 last, every byte between below 0x80.
bool isValidSysEx(std::span<const std::uint8_t> bytes);
/// "90 3C 64": two upper-case hexadecimal digits per byte, single spaces.
std::string hexBytesText(std::span<const std::uint8_t> bytes);

class MIDIEngine {
public:
    static constexpr const char* sourceName = VirtualMIDIEndpointNames::engine;

    struct Runtime {
        std::function<std::expected<platform::MIDIClientRef, std::int32_t>(const std::string&)> createClient;
        std::function<std::expected<platform::MIDIEndpointRef, std::int32_t>(platform::MIDIClientRef, const std::string&)>
            createSource;
        std::function<std::int32_t(platform::MIDIEndpointRef)> disposeEndpoint;
        std::function<void(platform::MIDIClientRef)> disposeClient;
        std::function<std::int32_t(platform::MIDIEndpointRef, std::span<const std::uint8_t>)> sendMessage;
        VirtualMIDIEndpointRuntime endpointRuntime;
        std::function<VirtualMIDIEndpointAcquisition()> acquireOwnershipLock;

        static Runtime live(std::shared_ptr<platform::MIDIServices> midi);
    };

    explicit MIDIEngine(Runtime runtime);
    ~MIDIEngine();

    std::expected<void, MIDIEngineError> start();
    /// Starts unless running; a failure is kept as `startupFailure`.
    std::expected<void, MIDIEngineError> startIfNeeded();
    void stop();

    bool isRunning() const;
    platform::MIDIClientRef client() const;
    platform::MIDIEndpointRef virtualSource() const;
    std::optional<std::string> startupFailure() const;

    // Channels 0..15; the channel is masked to four bits and data bytes to seven.
    std::expected<void, MIDIEngineError> sendNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
    std::expected<void, MIDIEngineError> sendNoteOff(std::uint8_t channel, std::uint8_t note);
    std::expected<void, MIDIEngineError> sendControlChange(std::uint8_t channel, std::uint8_t controller,
                                                           std::uint8_t value);
    std::expected<void, MIDIEngineError> sendProgramChange(std::uint8_t channel, std::uint8_t program);
    std::expected<void, MIDIEngineError> sendPitchBend(std::uint8_t channel, std::uint16_t value);
    std::expected<void, MIDIEngineError> sendAftertouch(std::uint8_t channel, std::uint8_t pressure);
    std::expected<void, MIDIEngineError> sendSysEx(std::span<const std::uint8_t> bytes);
    /// Exactly the given bytes, unchecked, as one packet.
    std::expected<void, MIDIEngineError> send(std::span<const std::uint8_t> bytes);
    std::expected<void, MIDIEngineError> sendAndTrace(std::span<const std::uint8_t> bytes);

private:
    std::expected<void, MIDIEngineError> startSequence();
    bool disposeOwnedEndpoint(platform::MIDIEndpointRef endpoint);

    Runtime runtime_;
    // Starts and stops run one at a time; the state lock below is never held across a runtime call.
    std::mutex lifecycle_;
    mutable std::mutex mutex_;
    platform::MIDIClientRef client_ = 0;
    platform::MIDIEndpointRef virtualSource_ = 0;
    bool running_ = false;
    std::optional<std::string> startupFailure_;
};

} // namespace corvane
