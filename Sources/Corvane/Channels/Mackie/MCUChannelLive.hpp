#pragma once

// The production Mackie Control channel: the transport over the port manager's internal pair.

#include <memory>

#include "Corvane/Channels/Mackie/MCUChannel.hpp"

namespace corvane {

class MIDIPortManager;
class ProductionMCUTransport;

/// The port pair's production transport as the channel holds it, with the port manager's census.
class ProductionMCUTransportLink final : public MCUTransport {
  public:
    ProductionMCUTransportLink(std::shared_ptr<ProductionMCUTransport> transport,
                               std::shared_ptr<MIDIPortManager> portManager);
    std::expected<void, std::string> start(EventSink event, DropSink ingressDrop,
                                           DropSink budgetDrop) override;
    void send(std::span<const std::uint8_t> bytes) override;
    void stop() override;
    VirtualMIDIEndpointCensus census(const std::string& name) override;

  private:
    std::shared_ptr<ProductionMCUTransport> transport_;
    std::shared_ptr<MIDIPortManager> portManager_;
};

namespace MCUChannelLive {

std::shared_ptr<MCUChannel> makeChannel(std::shared_ptr<MIDIPortManager> portManager,
                                        MIDIPacketSink packetSink, std::shared_ptr<MCUSurfaceState> surface,
                                        std::optional<MCUChannel::AXReadback> axReadback);

} // namespace MCUChannelLive
} // namespace corvane
