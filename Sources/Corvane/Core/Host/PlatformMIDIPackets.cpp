/*
 * Adapts the platform's MIDI services to the packet types of the transports. Outgoing lists are
 * converted packet by packet and handed to the services under a virtual source's endpoint, with a
 * refusal returned as an error; incoming event lists are flattened into 32-bit words.
 */
#include "Corvane/Core/Host/PlatformMIDIPackets.hpp"

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane {

std::vector<std::uint32_t> eventListStorage(const platform::MIDIEventList& list) {
    std::vector<std::uint32_t> storage;
    for (const auto& packet : list.packets) {
        // The low half of the time stamp goes first: 0x100000002 is stored as 2, then 1. With its
        // word count, each packet takes three words plus its data, so a packet of two words fills
        // five.
        storage.push_back(static_cast<std::uint32_t>(packet.timeStamp & 0xFFFFFFFFu));
        storage.push_back(static_cast<std::uint32_t>(packet.timeStamp >> 32));
        storage.push_back(static_cast<std::uint32_t>(packet.words.size()));
        storage.insert(storage.end(), packet.words.begin(), packet.words.end());
    }
    return storage;
}

MIDIPacketSink makePlatformPacketSink(std::shared_ptr<platform::MIDIServices> midi) {
    return makeProductionPacketSink(
        [midi](MIDIEndpointRef endpoint, const MIDIPacketList& list) -> std::expected<void, MIDITransportError> {
            // A packet is a write to Logic Pro: a request stopped before its first write sends none.
            if (!OperationTraceContext::admitWriteOnCurrentRequest())
                return std::unexpected(MIDITransportError{"MIDIPortError",
                                                          static_cast<int>(platform::MIDIStatus::messageSendErr),
                                                          "the request stopped before its first write to Logic Pro"});
            std::vector<platform::MIDIPacket> packets;
            for (const auto& p : list.packets) packets.push_back({p.timeStamp, p.bytes});
            // The whole list goes out in one call, so one status stands for all its packets.
            auto status = midi->received(endpoint, packets);
            if (status != platform::MIDIStatus::noError)
                return std::unexpected(MIDITransportError{
                    "MIDIPortError", static_cast<int>(status),
                    "the MIDI services refused the packet (" + std::string(platform::midiStatusName(status)) + ")"});
            return {};
        });
}

} // namespace corvane
