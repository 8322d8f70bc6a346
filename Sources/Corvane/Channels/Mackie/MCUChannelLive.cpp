/*
 * Adapts the production transport to the interface the channel works with and assembles a channel
 * around it. Start, send and stop go straight to the shared transport, while the endpoint census
 * is answered by the port manager. The factory gives the same port manager to both, then passes
 * the surface state and the optional readback on to the channel.
 */
#include "Corvane/Channels/Mackie/MCUChannelLive.hpp"

#include "Corvane/Channels/MIDI/MIDIPortManager.hpp"
#include "Corvane/Core/Host/ProductionMIDITransports.hpp"

namespace corvane {

ProductionMCUTransportLink::ProductionMCUTransportLink(std::shared_ptr<ProductionMCUTransport> transport,
                                                       std::shared_ptr<MIDIPortManager> portManager)
    : transport_(std::move(transport)), portManager_(std::move(portManager)) {}

// The transport's error type stops here: a failed start hands the caller just its description
// text. The transport pointer is used unchecked, so it must not be null.
std::expected<void, std::string> ProductionMCUTransportLink::start(EventSink event, DropSink ingressDrop,
                                                                   DropSink budgetDrop) {
    auto started = transport_->start(std::move(event), std::move(ingressDrop), std::move(budgetDrop));
    if (!started)
        return std::unexpected(started.error().description);
    return {};
}

void ProductionMCUTransportLink::send(std::span<const std::uint8_t> bytes) {
    transport_->send(bytes);
}

void ProductionMCUTransportLink::stop() {
    transport_->stop();
}

VirtualMIDIEndpointCensus ProductionMCUTransportLink::census(const std::string& name) {
    // Without a port manager the census reports unknown with a reason instead of failing.
    if (!portManager_)
        return VirtualMIDIEndpointCensus::unknown("no MIDI port manager");
    return portManager_->census(name);
}

namespace MCUChannelLive {

std::shared_ptr<MCUChannel> makeChannel(std::shared_ptr<MIDIPortManager> portManager,
                                        MIDIPacketSink packetSink, std::shared_ptr<MCUSurfaceState> surface,
                                        std::optional<MCUChannel::AXReadback> axReadback) {
    MCUChannel::Runtime runtime;
    // The port manager is copied, not moved, because the transport and the link both keep using
    // it.
    runtime.transport = std::make_shared<ProductionMCUTransportLink>(
        std::make_shared<ProductionMCUTransport>(portManager, std::move(packetSink)), portManager);
    runtime.surface = std::move(surface);
    runtime.axReadback = std::move(axReadback);
    return std::make_shared<MCUChannel>(std::move(runtime));
}

} // namespace MCUChannelLive
} // namespace corvane
