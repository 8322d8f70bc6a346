#include "Corvane/Core/Host/PlatformVirtualPortManager.hpp"

namespace corvane {
namespace {

MIDITransportError midiError(platform::MIDIStatus status, const std::string& what) {
    return {"MIDIPortError", static_cast<int>(status), what + " (" + std::string(platform::midiStatusName(status)) + ")"};
}

} // namespace

std::vector<std::uint32_t> eventListStorage(const platform::MIDIEventList& list) {
    std::vector<std::uint32_t> storage;
    for (const auto& packet : list.packets) {
        storage.push_back(static_cast<std::uint32_t>(packet.timeStamp & 0xFFFFFFFFu));
        storage.push_back(static_cast<std::uint32_t>(packet.timeStamp >> 32));
        storage.push_back(static_cast<std::uint32_t>(packet.words.size()));
        storage.insert(storage.end(), packet.words.begin(), packet.words.end());
    }
    return storage;
}

MIDIPacketSink makePlatformPacketSink(std::shared_ptr<platform::MIDIServices> midi) {
    return makeProductionPacketSink([midi](MIDIEndpointRef endpoint, const MIDIPacketList& list) {
        std::vector<platform::MIDIPacket> packets;
        for (const auto& p : list.packets) packets.push_back({p.timeStamp, p.bytes});
        midi->received(endpoint, packets);
    });
}

PlatformVirtualPortManager::PlatformVirtualPortManager(std::shared_ptr<platform::MIDIServices> midi)
    : midi_(std::move(midi)) {}

PlatformVirtualPortManager::~PlatformVirtualPortManager() { stop(); }

std::expected<void, MIDITransportError> PlatformVirtualPortManager::start() {
    std::lock_guard guard(mutex_);
    if (client_) return {};
    auto client = midi_->clientCreate("Corvane", nullptr);
    if (!client) return std::unexpected(midiError(client.error(), "cannot create the MIDI client"));
    client_ = *client;
    return {};
}

void PlatformVirtualPortManager::stop() {
    std::lock_guard guard(mutex_);
    for (const auto& [name, pair] : pairs_) {
        midi_->endpointDispose(pair.source);
        if (pair.destination) midi_->endpointDispose(*pair.destination);
    }
    pairs_.clear();
    if (client_) midi_->clientDispose(*client_);
    client_.reset();
}

std::expected<MIDIPortPair, MIDITransportError> PlatformVirtualPortManager::createBidirectionalPort(
    const std::string& name, MIDIReadHandler readHandler) {
    return create(name, MIDIPortMode::bidirectional, std::move(readHandler));
}

std::expected<MIDIPortPair, MIDITransportError> PlatformVirtualPortManager::createSendOnlyPort(const std::string& name) {
    return create(name, MIDIPortMode::sendOnly, nullptr);
}

std::expected<MIDIPortPair, MIDITransportError> PlatformVirtualPortManager::create(const std::string& name,
                                                                                  MIDIPortMode mode,
                                                                                  MIDIReadHandler readHandler) {
    std::lock_guard guard(mutex_);
    if (!client_) return std::unexpected(MIDITransportError{"MIDIPortError", 1, "the MIDI port manager is not running"});
    if (auto it = pairs_.find(name); it != pairs_.end()) {
        if (it->second.mode != mode)
            return std::unexpected(MIDITransportError{"MIDIPortError", 2, "port '" + name + "' exists in another mode"});
        return it->second;
    }
    auto source = midi_->sourceCreate(*client_, name);
    if (!source) return std::unexpected(midiError(source.error(), "cannot create source '" + name + "'"));
    MIDIPortPair pair{name, *source, std::nullopt, mode};
    if (mode == MIDIPortMode::bidirectional) {
        auto handler = std::move(readHandler);
        auto destination = midi_->destinationCreate(
            *client_, name, platform::MIDIProtocol::midi1, [handler](const platform::MIDIEventList& list, MIDIEndpointRef) {
                if (!handler) return;
                auto storage = eventListStorage(list);
                handler(MIDIEventListView{static_cast<std::uint32_t>(list.packets.size()), storage});
            });
        if (!destination) {
            midi_->endpointDispose(*source);
            return std::unexpected(midiError(destination.error(), "cannot create destination '" + name + "'"));
        }
        pair.destination = *destination;
    }
    pairs_[name] = pair;
    return pair;
}

} // namespace corvane
