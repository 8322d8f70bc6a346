#pragma once
// The in-process MIDI bus: the Linux backend of MIDIServices. Every client of the process shares
// one bus; virtual sources and destinations are seen by every client, sends are delivered
// synchronously to the receiving handlers (never under the bus lock, so a handler may call back).

#include "Platform/MIDI/MIDI.hpp"

#include <memory>
#include <mutex>

namespace corvane::platform {

class MIDIBus final : public MIDIServices {
public:
    MIDIBus();
    ~MIDIBus() override;

    std::expected<MIDIClientRef, MIDIStatus> clientCreate(const std::string& name, MIDINotifyHandler notify) override;
    MIDIStatus clientDispose(MIDIClientRef client) override;
    std::expected<MIDIEndpointRef, MIDIStatus> sourceCreate(MIDIClientRef client, const std::string& name) override;
    std::expected<MIDIEndpointRef, MIDIStatus> destinationCreate(MIDIClientRef client, const std::string& name,
                                                                 MIDIProtocol protocol, MIDIReceiveHandler receive) override;
    MIDIStatus endpointDispose(MIDIEndpointRef endpoint) override;
    std::expected<MIDIPortRef, MIDIStatus> outputPortCreate(MIDIClientRef client, const std::string& name) override;
    std::expected<MIDIPortRef, MIDIStatus> inputPortCreate(MIDIClientRef client, const std::string& name,
                                                           MIDIProtocol protocol, MIDIReceiveHandler receive) override;
    MIDIStatus portDispose(MIDIPortRef port) override;
    MIDIStatus portConnectSource(MIDIPortRef port, MIDIEndpointRef source) override;
    MIDIStatus portDisconnectSource(MIDIPortRef port, MIDIEndpointRef source) override;
    std::size_t numberOfSources() override;
    MIDIEndpointRef source(std::size_t index) override;
    std::size_t numberOfDestinations() override;
    MIDIEndpointRef destination(std::size_t index) override;
    std::expected<std::string, MIDIStatus> stringProperty(MIDIObjectRef object, std::string_view property) override;
    std::expected<std::int32_t, MIDIStatus> integerProperty(MIDIObjectRef object, std::string_view property) override;
    MIDIStatus setStringProperty(MIDIObjectRef object, std::string_view property, const std::string& value) override;
    MIDIStatus setIntegerProperty(MIDIObjectRef object, std::string_view property, std::int32_t value) override;
    std::expected<MIDIObjectRef, MIDIStatus> findByUniqueID(MIDIUniqueID id) override;
    MIDIStatus send(MIDIPortRef port, MIDIEndpointRef destination, std::span<const MIDIPacket> packets) override;
    MIDIStatus received(MIDIEndpointRef source, std::span<const MIDIPacket> packets) override;

    // Test hooks: the MIDI server refuses to start (every clientCreate answers serverStartErr).
    void setServerAvailable(bool available);
    // Every MIDI message sent or received through the bus, in order (bytes of each packet): kept
    // only while recording is on (at most the last 20,000); reading it while off throws.
    struct Traffic {
        MIDIEndpointRef endpoint = 0; // destination of a send, source of a received
        bool viaSend = false;
        std::vector<std::uint8_t> bytes;
    };
    void setTrafficRecording(bool on);
    std::vector<Traffic> traffic() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace corvane::platform
