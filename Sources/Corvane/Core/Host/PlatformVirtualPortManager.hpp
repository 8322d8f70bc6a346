#pragma once

// An in-process stand-in for the MIDI engine's virtual port manager, over the platform's MIDI
// services: one client, named virtual sources and destinations, pairs reused by name. It takes no
// cross-process ownership locks and keeps no endpoint census; those belong to the MIDI engine.
//
// Its lock guards only its own records: every call into the MIDI services (which notify every client
// of the bus synchronously) is made after releasing it, so a notification handler may call back in.

#include "Corvane/Core/Host/ProductionMIDITransports.hpp"

#include "Platform/MIDI/MIDI.hpp"

#include <map>
#include <memory>
#include <mutex>

namespace corvane {

class PlatformVirtualPortManager final : public VirtualPortManaging {
public:
    explicit PlatformVirtualPortManager(std::shared_ptr<platform::MIDIServices> midi);
    ~PlatformVirtualPortManager() override;

    std::expected<void, MIDITransportError> start();
    /// Disposes every endpoint and the client.
    void stop();

    std::expected<MIDIPortPair, MIDITransportError> createBidirectionalPort(const std::string& name,
                                                                           MIDIReadHandler readHandler) override;
    std::expected<MIDIPortPair, MIDITransportError> createSendOnlyPort(const std::string& name) override;
    bool isOpen(const MIDIPortPair& pair) override;

private:
    std::expected<MIDIPortPair, MIDITransportError> create(const std::string& name, MIDIPortMode mode,
                                                           MIDIReadHandler readHandler);

    std::shared_ptr<platform::MIDIServices> midi_;
    std::mutex mutex_; // guards client_ and pairs_ only; never held across a MIDI services call
    std::optional<platform::MIDIClientRef> client_;
    std::map<std::string, MIDIPortPair> pairs_;
};

/// The production packet sink over the platform: one immediate packet, emitted from the virtual source.
MIDIPacketSink makePlatformPacketSink(std::shared_ptr<platform::MIDIServices> midi);

/// A received event list laid out as packet storage (time stamp words, word count, words), so the
/// feedback reader's bounds checks apply to it unchanged.
std::vector<std::uint32_t> eventListStorage(const platform::MIDIEventList& list);

} // namespace corvane
