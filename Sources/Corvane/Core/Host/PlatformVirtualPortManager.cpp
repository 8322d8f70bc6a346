/*
 * Owns one MIDI client and the named virtual ports made on it, and also holds the packet
 * conversions in both directions. start has to succeed before a port can be created, and stop
 * takes the client and all pairs down together. mutex_ guards client_ and pairs_ but is released
 * around the platform calls, so start and create look at the state again afterwards and dispose of
 * what they made if another caller got there first.
 */
#include "Corvane/Core/Host/PlatformVirtualPortManager.hpp"

namespace corvane {
namespace {

MIDITransportError midiError(platform::MIDIStatus status, const std::string& what) {
    return {"MIDIPortError", static_cast<int>(status), what + " (" + std::string(platform::midiStatusName(status)) + ")"};
}

MIDITransportError notRunning() {
    return MIDITransportError{"MIDIPortError", 1, "the MIDI port manager is not running"};
}

} // namespace

// Each packet becomes time stamp low half, high half, word count, then the words. Packets follow
// each other without padding, so a reader finds the next one only through the count.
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
    // The lambda holds its own shared pointer, which keeps the MIDI services alive as long as the
    // sink exists.
    return makeProductionPacketSink(
        [midi](MIDIEndpointRef endpoint, const MIDIPacketList& list) -> std::expected<void, MIDITransportError> {
            std::vector<platform::MIDIPacket> packets;
            for (const auto& p : list.packets) packets.push_back({p.timeStamp, p.bytes});
            auto status = midi->received(endpoint, packets);
            if (status != platform::MIDIStatus::noError)
                return std::unexpected(midiError(status, "the MIDI services refused the packet"));
            return {};
        });
}

PlatformVirtualPortManager::PlatformVirtualPortManager(std::shared_ptr<platform::MIDIServices> midi)
    : midi_(std::move(midi)) {}

PlatformVirtualPortManager::~PlatformVirtualPortManager() { stop(); }

// Calling it on a running manager succeeds and changes nothing. Two overlapping calls may both
// create a client; the second to retake the lock disposes of its own, and both report success.
std::expected<void, MIDITransportError> PlatformVirtualPortManager::start() {
    {
        std::lock_guard guard(mutex_);
        if (client_) return {};
    }
    auto client = midi_->clientCreate("Corvane", nullptr);
    if (!client) return std::unexpected(midiError(client.error(), "cannot create the MIDI client"));
    bool raced = false;
    {
        std::lock_guard guard(mutex_);
        if (client_) raced = true; // another start won meanwhile: keep its client
        else client_ = *client;
    }
    if (raced) midi_->clientDispose(*client);
    return {};
}

// Swapping the members out under the lock gives each pair and the client to exactly one caller, so
// a repeated stop, or the destructor after it, finds nothing to dispose of. Endpoints go before
// the client they were made on.
void PlatformVirtualPortManager::stop() {
    std::map<std::string, MIDIPortPair> pairs;
    std::optional<platform::MIDIClientRef> client;
    {
        std::lock_guard guard(mutex_);
        pairs.swap(pairs_);
        client.swap(client_);
    }
    for (const auto& [name, pair] : pairs) {
        midi_->endpointDispose(pair.source);
        if (pair.destination) midi_->endpointDispose(*pair.destination);
    }
    if (client) midi_->clientDispose(*client);
}

std::expected<MIDIPortPair, MIDITransportError> PlatformVirtualPortManager::createBidirectionalPort(
    const std::string& name, MIDIReadHandler readHandler) {
    return create(name, MIDIPortMode::bidirectional, std::move(readHandler));
}

std::expected<MIDIPortPair, MIDITransportError> PlatformVirtualPortManager::createSendOnlyPort(const std::string& name) {
    return create(name, MIDIPortMode::sendOnly, nullptr);
}

// Compares the endpoints as well as the name, so a pair kept from before a stop does not pass for
// a newer port of the same name that has other endpoints.
bool PlatformVirtualPortManager::isOpen(const MIDIPortPair& pair) {
    std::lock_guard guard(mutex_);
    auto it = pairs_.find(pair.name);
    return client_ && it != pairs_.end() && it->second.source == pair.source &&
           it->second.destination == pair.destination;
}

std::expected<MIDIPortPair, MIDITransportError> PlatformVirtualPortManager::create(const std::string& name,
                                                                                  MIDIPortMode mode,
                                                                                  MIDIReadHandler readHandler) {
    // The pair already made under this name (or the reason none can be made), read under the lock.
    auto existing = [&]() -> std::optional<std::expected<MIDIPortPair, MIDITransportError>> {
        // Reads client_ and pairs_, so mutex_ must be held by the caller. An empty optional means
        // the name is free; otherwise it holds the final answer, a pair or an error.
        if (!client_) return std::unexpected(notRunning());
        auto it = pairs_.find(name);
        if (it == pairs_.end()) return std::nullopt;
        if (it->second.mode != mode)
            return std::unexpected(MIDITransportError{"MIDIPortError", 2, "port '" + name + "' exists in another mode"});
        return it->second;
    };
    platform::MIDIClientRef client;
    {
        std::lock_guard guard(mutex_);
        // Asking again for a name in the same mode returns the existing pair, and the new read
        // handler is dropped: the port keeps its first one.
        if (auto found = existing()) return *found;
        client = *client_;
    }

    // Made without the lock: creating an endpoint notifies every client of the bus at once.
    auto source = midi_->sourceCreate(client, name);
    if (!source) return std::unexpected(midiError(source.error(), "cannot create source '" + name + "'"));
    MIDIPortPair pair{name, *source, std::nullopt, mode};
    if (mode == MIDIPortMode::bidirectional) {
        auto handler = std::move(readHandler);
        auto destination = midi_->destinationCreate(
            client, name, platform::MIDIProtocol::midi1, [handler](const platform::MIDIEventList& list, MIDIEndpointRef) {
                if (!handler) return;
                auto storage = eventListStorage(list);
                // The count is of packets, not words: two packets of one word each give 2 with a
                // storage of eight words.
                handler(MIDIEventListView{static_cast<std::uint32_t>(list.packets.size()), storage});
            });
        if (!destination) {
            // The source is not in pairs_ yet, so stop would not find it; it has to be disposed of
            // here.
            midi_->endpointDispose(*source);
            return std::unexpected(midiError(destination.error(), "cannot create destination '" + name + "'"));
        }
        pair.destination = *destination;
    }

    // Meanwhile the manager may have stopped, or another caller made the same name: then ours goes.
    std::optional<std::expected<MIDIPortPair, MIDITransportError>> winner;
    {
        std::lock_guard guard(mutex_);
        // Comparing the clients also catches a stop followed by a new start: client_ is set again,
        // but these endpoints belong to the old client.
        if (!client_ || *client_ != client) winner = std::unexpected(notRunning());
        else if (auto found = existing()) winner = *found;
        else pairs_[name] = pair;
    }
    if (!winner) return pair;
    // Example: two callers create "A" in the same mode at once. The first to retake the lock
    // stores its pair; the second disposes of its own endpoints and returns the stored pair, so
    // both hold the same port. If the modes differ, the second gets the mode error instead.
    midi_->endpointDispose(pair.source);
    if (pair.destination) midi_->endpointDispose(*pair.destination);
    return *winner;
}

} // namespace corvane
