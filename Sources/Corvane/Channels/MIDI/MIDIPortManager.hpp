#pragma once

// The named virtual ports the server publishes apart from the MIDI engine's own source: the Mackie
// Control pair, the send-only key-command and Scripter sources, and send-only sources made on
// request. One client; each name created once under the ownership rules (cross-process lock, census,
// stable unique IDs); a repeated request answers the port that exists; everything goes at `stop`.
//
// Its lock guards only its own records. Creations of the process pass one at a time through the
// ownership gate, so the MIDI services are called without the lock (they notify every client of the
// bus synchronously, and a handler may call back in).

#include "Corvane/Channels/MIDI/VirtualMIDIEndpoint.hpp"
#include "Corvane/Core/Host/PlatformMIDIPackets.hpp"
#include "Corvane/Core/Host/ProductionMIDITransports.hpp"

#include <map>

namespace corvane {

std::string_view rawValue(MIDIPortMode mode);

struct MIDIPortError {
    enum class Kind {
        clientCreationFailed,
        sourceCreationFailed,
        destinationCreationFailed,
        modeConflict,
        foreignEndpointConflict,
        censusUnknown,
        ownershipLockHeld,
        ownershipLockUnavailable,
        uniqueIDCollision,
        uniqueIDAssignmentFailed,
        notRunning,
        reservedName,
        portLimitReached,
    };
    Kind kind = Kind::notRunning;
    std::string name;
    std::int32_t status = 0;
    MIDIPortMode existing = MIDIPortMode::sendOnly;
    MIDIPortMode requested = MIDIPortMode::sendOnly;
    std::optional<VirtualMIDIEndpointCensus> census;
    std::string reason;
    VirtualMIDIEndpointKind endpointKind = VirtualMIDIEndpointKind::source;
    platform::MIDIUniqueID uniqueID = 0;

    std::string description() const;
    MIDITransportError transportError() const;
};

class MIDIPortManager final : public VirtualPortManaging {
public:
    /// At most this many ports created on a caller's request (the server's own ports do not count).
    static constexpr std::size_t maxCallerPorts = 16;

    struct Runtime {
        std::function<std::expected<platform::MIDIClientRef, std::int32_t>(const std::string&)> createClient;
        std::function<std::expected<platform::MIDIEndpointRef, std::int32_t>(platform::MIDIClientRef, const std::string&)>
            createSource;
        std::function<std::expected<platform::MIDIEndpointRef, std::int32_t>(
            platform::MIDIClientRef, const std::string&, std::function<void(const platform::MIDIEventList&)>)>
            createDestination;
        std::function<std::int32_t(platform::MIDIEndpointRef)> disposeEndpoint;
        std::function<std::int32_t(platform::MIDIClientRef)> disposeClient;
        VirtualMIDIEndpointRuntime endpointRuntime;
        std::function<VirtualMIDIEndpointAcquisition()> acquireOwnershipLock;

        /// Over the platform's MIDI services with the process-wide ownership record and lock group.
        static Runtime live(std::shared_ptr<platform::MIDIServices> midi);
    };

    explicit MIDIPortManager(Runtime runtime);
    ~MIDIPortManager() override;

    std::expected<void, MIDIPortError> start();
    void stop();
    bool isRunning() const;

    std::expected<MIDIPortPair, MIDIPortError> createBidirectional(const std::string& name, MIDIReadHandler readHandler);
    std::expected<MIDIPortPair, MIDIPortError> createSendOnly(const std::string& name);
    /// A send-only port a caller asked for: the server's own names are refused and the count capped.
    std::expected<MIDIPortPair, MIDIPortError> createCallerPort(const std::string& name);

    // VirtualPortManaging, for the transports.
    std::expected<MIDIPortPair, MIDITransportError> createBidirectionalPort(const std::string& name,
                                                                           MIDIReadHandler readHandler) override;
    std::expected<MIDIPortPair, MIDITransportError> createSendOnlyPort(const std::string& name) override;
    bool isOpen(const MIDIPortPair& pair) override;

    VirtualMIDIEndpointCensus census(const std::string& name) const;

private:
    std::expected<MIDIPortPair, MIDIPortError> create(const std::string& name, MIDIPortMode mode,
                                                      MIDIReadHandler readHandler, bool callerPort);
    std::optional<std::expected<MIDIPortPair, MIDIPortError>> reuseLocked(const std::string& name, MIDIPortMode mode);
    bool disposeOwnedEndpoint(platform::MIDIEndpointRef endpoint);
    std::expected<void, MIDIPortError> assignStableUniqueID(platform::MIDIEndpointRef endpoint, const std::string& name,
                                                            VirtualMIDIEndpointKind kind);

    Runtime runtime_;
    mutable std::mutex mutex_; // guards the fields below only
    platform::MIDIClientRef client_ = 0;
    bool running_ = false;
    std::map<std::string, MIDIPortPair> ports_;
    std::set<std::string> callerPorts_;
};

} // namespace corvane
