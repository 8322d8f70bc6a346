/*
 * An in-memory MIDI system in which clients, ports and virtual endpoints are entries of one map
 * keyed by reference. Calls look objects up and change them under a single mutex. Handlers to run
 * are copied out under the lock and called after it is released, because the mutex is not
 * recursive and a handler may call back into the bus. A client has to exist before its ports and
 * endpoints. Sent data goes straight to a destination's handler, while a source's data fans out to
 * the input ports connected to it, both on the caller's thread.
 */
#include "Platform/MIDI/MIDIBus.hpp"

#include "Platform/TestRecord.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace corvane::platform {

namespace {
enum class Kind { client, source, destination, inputPort, outputPort };
}

// Holds the state that the bus methods share. The helper methods do not lock, so the caller must
// already hold mutex.
struct MIDIBus::State {
    struct Object {
        Kind kind = Kind::client;
        // 0 for clients; references start at 0x1000, so 0 does not name an object.
        MIDIClientRef owner = 0;
        std::string name;
        // Properties, split by type. The setters refuse a name the other map holds, so a property
        // has one type per object. std::less<> allows lookup by string_view without building a
        // string.
        std::map<std::string, std::string, std::less<>> strings;
        std::map<std::string, std::int32_t, std::less<>> integers;
        MIDINotifyHandler notify;           // clients
        MIDIReceiveHandler receive;         // destinations and input ports
        std::set<MIDIEndpointRef> sources;  // input ports: connected sources
    };
    mutable std::mutex mutex;
    std::map<MIDIObjectRef, Object> objects;
    // Kept beside objects to serve the index lookups in creation order; an endpoint must be added
    // to and removed from both.
    std::vector<MIDIEndpointRef> sources;
    std::vector<MIDIEndpointRef> destinations;
    // Only incremented, so a disposed object's reference does not come back to name a new one.
    MIDIObjectRef nextRef = 0x1000;
    // Must not be 0, since xorshift would stay at 0 and freshUniqueID would never return.
    std::uint32_t idSeed = 0x2F6A1C3Bu;
    bool serverAvailable = true;
    TestRecord<Traffic> traffic{"MIDI traffic", 20000, false};

    // A virtual endpoint as a client publishes it: named, online, public, with a fresh unique ID.
    Object newEndpoint(Kind kind, MIDIClientRef client, const std::string& name) {
        Object o;
        o.kind = kind;
        o.owner = client;
        o.name = name;
        o.strings["name"] = name;
        o.strings["displayName"] = name;
        o.integers["uniqueID"] = freshUniqueID();
        o.integers["offline"] = 0;
        o.integers["private"] = 0;
        return o;
    }

    // Tries successive values until one is non-zero and held by no object, which also covers IDs
    // set through setIntegerProperty.
    MIDIUniqueID freshUniqueID() {
        while (true) {
            // A simple xorshift keeps the IDs deterministic per bus and spread like the platform's.
            idSeed ^= idSeed << 13;
            idSeed ^= idSeed >> 17;
            idSeed ^= idSeed << 5;
            auto id = static_cast<MIDIUniqueID>(idSeed);
            if (id == 0) continue;
            bool used = false;
            for (const auto& [ref, o] : objects) {
                auto it = o.integers.find("uniqueID");
                used = used || (it != o.integers.end() && it->second == id);
            }
            if (!used) return id;
        }
    }

    // Gives null both for an unknown reference and for an object of another kind. The pointer goes
    // into the map and stays valid until that entry is erased, so use it only under the lock.
    Object* find(MIDIObjectRef ref, std::initializer_list<Kind> kinds) {
        auto it = objects.find(ref);
        if (it == objects.end()) return nullptr;
        for (Kind k : kinds)
            if (it->second.kind == k) return &it->second;
        return nullptr;
    }

    // Returns copies, so the handlers can be called after the lock is gone, even if their client
    // is disposed meanwhile.
    std::vector<MIDINotifyHandler> notifiers() const {
        std::vector<MIDINotifyHandler> out;
        for (const auto& [ref, o] : objects)
            if (o.kind == Kind::client && o.notify) out.push_back(o.notify);
        return out;
    }
};

MIDIBus::MIDIBus() : state_(std::make_unique<State>()) {}
MIDIBus::~MIDIBus() = default;

namespace {
// Must be called without the mutex. Each notification reaches all handlers before the next one
// starts, so every client hears objectAdded before any hears setupChanged.
void deliver(const std::vector<MIDINotifyHandler>& handlers, const std::vector<MIDINotification>& notes) {
    for (const auto& n : notes)
        for (const auto& h : handlers) h(n);
}
} // namespace

std::expected<MIDIClientRef, MIDIStatus> MIDIBus::clientCreate(const std::string& name, MIDINotifyHandler notify) {
    std::lock_guard lock(state_->mutex);
    // The only place that reads serverAvailable: clients made earlier keep working when it is
    // turned off.
    if (!state_->serverAvailable) return std::unexpected(MIDIStatus::serverStartErr);
    MIDIObjectRef ref = state_->nextRef++;
    State::Object o;
    o.kind = Kind::client;
    o.name = name;
    o.strings["name"] = name;
    o.notify = std::move(notify);
    state_->objects.emplace(ref, std::move(o));
    return ref;
}

MIDIStatus MIDIBus::clientDispose(MIDIClientRef client) {
    // The references are gathered first, because disposing erases map entries and takes the mutex
    // itself.
    std::vector<MIDIObjectRef> owned;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->find(client, {Kind::client})) return MIDIStatus::invalidClient;
        for (const auto& [ref, o] : state_->objects)
            if (o.owner == client) owned.push_back(ref);
    }
    for (auto ref : owned) {
        // Endpoint or port is found out by trying: endpointDispose answers unknownEndpoint for a
        // port, which portDispose then removes.
        if (endpointDispose(ref) != MIDIStatus::noError) portDispose(ref);
    }
    std::lock_guard lock(state_->mutex);
    // The client goes last, so its own handler still hears about the removal of its endpoints.
    state_->objects.erase(client);
    return MIDIStatus::noError;
}

std::expected<MIDIEndpointRef, MIDIStatus> MIDIBus::sourceCreate(MIDIClientRef client, const std::string& name) {
    std::vector<MIDINotifyHandler> handlers;
    MIDIObjectRef ref;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->find(client, {Kind::client})) return std::unexpected(MIDIStatus::invalidClient);
        ref = state_->nextRef++;
        State::Object o = state_->newEndpoint(Kind::source, client, name);
        state_->objects.emplace(ref, std::move(o));
        state_->sources.push_back(ref);
        handlers = state_->notifiers();
    }
    deliver(handlers, {{MIDINotificationKind::objectAdded, ref, {}}, {MIDINotificationKind::setupChanged, 0, {}}});
    return ref;
}

std::expected<MIDIEndpointRef, MIDIStatus> MIDIBus::destinationCreate(MIDIClientRef client, const std::string& name,
                                                                      MIDIProtocol protocol, MIDIReceiveHandler receive) {
    std::vector<MIDINotifyHandler> handlers;
    MIDIObjectRef ref;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->find(client, {Kind::client})) return std::unexpected(MIDIStatus::invalidClient);
        ref = state_->nextRef++;
        State::Object o = state_->newEndpoint(Kind::destination, client, name);
        o.receive = std::move(receive);
        (void)protocol;
        state_->objects.emplace(ref, std::move(o));
        state_->destinations.push_back(ref);
        handlers = state_->notifiers();
    }
    deliver(handlers, {{MIDINotificationKind::objectAdded, ref, {}}, {MIDINotificationKind::setupChanged, 0, {}}});
    return ref;
}

MIDIStatus MIDIBus::endpointDispose(MIDIEndpointRef endpoint) {
    std::vector<MIDINotifyHandler> handlers;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->find(endpoint, {Kind::source, Kind::destination})) return MIDIStatus::unknownEndpoint;
        state_->objects.erase(endpoint);
        std::erase(state_->sources, endpoint);
        std::erase(state_->destinations, endpoint);
        // Drops the connections too; otherwise input ports would keep a reference to a source that
        // is gone.
        for (auto& [ref, o] : state_->objects) o.sources.erase(endpoint);
        handlers = state_->notifiers();
    }
    deliver(handlers,
            {{MIDINotificationKind::objectRemoved, endpoint, {}}, {MIDINotificationKind::setupChanged, 0, {}}});
    return MIDIStatus::noError;
}

// Ports are not announced: neither creating nor disposing one sends a notification.
std::expected<MIDIPortRef, MIDIStatus> MIDIBus::outputPortCreate(MIDIClientRef client, const std::string& name) {
    std::lock_guard lock(state_->mutex);
    if (!state_->find(client, {Kind::client})) return std::unexpected(MIDIStatus::invalidClient);
    MIDIObjectRef ref = state_->nextRef++;
    State::Object o;
        o.kind = Kind::outputPort;
        o.owner = client;
        o.name = name;
    o.strings["name"] = name;
    state_->objects.emplace(ref, std::move(o));
    return ref;
}

std::expected<MIDIPortRef, MIDIStatus> MIDIBus::inputPortCreate(MIDIClientRef client, const std::string& name,
                                                                MIDIProtocol protocol, MIDIReceiveHandler receive) {
    std::lock_guard lock(state_->mutex);
    if (!state_->find(client, {Kind::client})) return std::unexpected(MIDIStatus::invalidClient);
    MIDIObjectRef ref = state_->nextRef++;
    State::Object o;
        o.kind = Kind::inputPort;
        o.owner = client;
        o.name = name;
    o.strings["name"] = name;
    // Nothing arrives until portConnectSource adds a source; received then calls this handler.
    o.receive = std::move(receive);
    (void)protocol;
    state_->objects.emplace(ref, std::move(o));
    return ref;
}

MIDIStatus MIDIBus::portDispose(MIDIPortRef port) {
    std::lock_guard lock(state_->mutex);
    if (!state_->find(port, {Kind::inputPort, Kind::outputPort})) return MIDIStatus::invalidPort;
    state_->objects.erase(port);
    return MIDIStatus::noError;
}

MIDIStatus MIDIBus::portConnectSource(MIDIPortRef port, MIDIEndpointRef source) {
    std::lock_guard lock(state_->mutex);
    auto* p = state_->find(port, {Kind::inputPort});
    if (!p) return MIDIStatus::invalidPort;
    if (!state_->find(source, {Kind::source})) return MIDIStatus::unknownEndpoint;
    // A set, so connecting the same source twice still delivers its data once and one disconnect
    // undoes it.
    p->sources.insert(source);
    return MIDIStatus::noError;
}

MIDIStatus MIDIBus::portDisconnectSource(MIDIPortRef port, MIDIEndpointRef source) {
    std::lock_guard lock(state_->mutex);
    auto* p = state_->find(port, {Kind::inputPort});
    if (!p) return MIDIStatus::invalidPort;
    // erase returns the number removed; 0 means that this port was not connected, whether or not
    // the source exists.
    if (!p->sources.erase(source)) return MIDIStatus::noConnection;
    return MIDIStatus::noError;
}

std::size_t MIDIBus::numberOfSources() {
    std::lock_guard lock(state_->mutex);
    return state_->sources.size();
}
MIDIEndpointRef MIDIBus::source(std::size_t index) {
    std::lock_guard lock(state_->mutex);
    // 0 marks an index out of range, which can happen when an endpoint is disposed between the
    // count and this call.
    return index < state_->sources.size() ? state_->sources[index] : 0;
}
std::size_t MIDIBus::numberOfDestinations() {
    std::lock_guard lock(state_->mutex);
    return state_->destinations.size();
}
MIDIEndpointRef MIDIBus::destination(std::size_t index) {
    std::lock_guard lock(state_->mutex);
    return index < state_->destinations.size() ? state_->destinations[index] : 0;
}

std::expected<std::string, MIDIStatus> MIDIBus::stringProperty(MIDIObjectRef object, std::string_view property) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->objects.find(object);
    if (it == state_->objects.end()) return std::unexpected(MIDIStatus::objectNotFound);
    if (auto s = it->second.strings.find(property); s != it->second.strings.end()) return s->second;
    // An object that has the property as an integer answers wrongPropertyType; unknownProperty
    // means that neither map has it.
    if (it->second.integers.contains(property)) return std::unexpected(MIDIStatus::wrongPropertyType);
    return std::unexpected(MIDIStatus::unknownProperty);
}

std::expected<std::int32_t, MIDIStatus> MIDIBus::integerProperty(MIDIObjectRef object, std::string_view property) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->objects.find(object);
    if (it == state_->objects.end()) return std::unexpected(MIDIStatus::objectNotFound);
    if (auto s = it->second.integers.find(property); s != it->second.integers.end()) return s->second;
    if (it->second.strings.contains(property)) return std::unexpected(MIDIStatus::wrongPropertyType);
    return std::unexpected(MIDIStatus::unknownProperty);
}

MIDIStatus MIDIBus::setStringProperty(MIDIObjectRef object, std::string_view property, const std::string& value) {
    std::vector<MIDINotifyHandler> handlers;
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->objects.find(object);
        if (it == state_->objects.end()) return MIDIStatus::objectNotFound;
        if (it->second.integers.contains(property)) return MIDIStatus::wrongPropertyType;
        // Creates the property when it is new, so callers can add their own names.
        it->second.strings[std::string(property)] = value;
        if (property == "name") it->second.name = value;
        handlers = state_->notifiers();
    }
    // Sent even when the value did not change, and to the client that made the change as well.
    deliver(handlers, {{MIDINotificationKind::propertyChanged, object, std::string(property)}});
    return MIDIStatus::noError;
}

MIDIStatus MIDIBus::setIntegerProperty(MIDIObjectRef object, std::string_view property, std::int32_t value) {
    std::vector<MIDINotifyHandler> handlers;
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->objects.find(object);
        if (it == state_->objects.end()) return MIDIStatus::objectNotFound;
        if (it->second.strings.contains(property)) return MIDIStatus::wrongPropertyType;
        if (property == "uniqueID") {
            for (const auto& [ref, o] : state_->objects) {
                // Skipping the object itself lets it be given the ID it already holds.
                if (ref == object) continue;
                auto u = o.integers.find("uniqueID");
                if (u != o.integers.end() && u->second == value) return MIDIStatus::idNotUnique;
            }
        }
        it->second.integers[std::string(property)] = value;
        handlers = state_->notifiers();
    }
    deliver(handlers, {{MIDINotificationKind::propertyChanged, object, std::string(property)}});
    return MIDIStatus::noError;
}

std::expected<MIDIObjectRef, MIDIStatus> MIDIBus::findByUniqueID(MIDIUniqueID id) {
    std::lock_guard lock(state_->mutex);
    // Linear search; at most one object can match, as freshUniqueID and setIntegerProperty keep
    // the IDs distinct.
    for (const auto& [ref, o] : state_->objects) {
        auto u = o.integers.find("uniqueID");
        if (u != o.integers.end() && u->second == id) return ref;
    }
    return std::unexpected(MIDIStatus::objectNotFound);
}

namespace {
MIDIEventList eventList(std::span<const MIDIPacket> packets) {
    MIDIEventList list;
    // Each packet is converted on its own: its timestamp is kept, and running status does not
    // carry over from the packet before.
    for (const auto& p : packets) list.packets.push_back({p.timeStamp, umpWordsFromMIDI1Bytes(p.data)});
    return list;
}
} // namespace

MIDIStatus MIDIBus::send(MIDIPortRef port, MIDIEndpointRef destination, std::span<const MIDIPacket> packets) {
    MIDIReceiveHandler handler;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->find(port, {Kind::outputPort})) return MIDIStatus::invalidPort;
        auto* d = state_->find(destination, {Kind::destination});
        // Tells a reference to another kind of object from one that names nothing: a source passed
        // here gives wrongEndpointType, a disposed destination unknownEndpoint.
        if (!d) return state_->objects.contains(destination) ? MIDIStatus::wrongEndpointType : MIDIStatus::unknownEndpoint;
        handler = d->receive;
        // Takes the bytes as given, before conversion to words; true marks data sent to a
        // destination, false in received marks data from a source.
        for (const auto& p : packets) state_->traffic.append({destination, true, p.data});
    }
    if (handler) handler(eventList(packets), 0);
    return MIDIStatus::noError;
}

MIDIStatus MIDIBus::received(MIDIEndpointRef source, std::span<const MIDIPacket> packets) {
    std::vector<MIDIReceiveHandler> handlers;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->find(source, {Kind::source}))
            return state_->objects.contains(source) ? MIDIStatus::wrongEndpointType : MIDIStatus::unknownEndpoint;
        // Ports are visited in order of reference, which is creation order; ports without a
        // handler are left out.
        for (const auto& [ref, o] : state_->objects)
            if (o.kind == Kind::inputPort && o.sources.contains(source) && o.receive) handlers.push_back(o.receive);
        for (const auto& p : packets) state_->traffic.append({source, false, p.data});
    }
    // Converted once, after the lock is released, and shared by all handlers by const reference.
    auto list = eventList(packets);
    for (const auto& h : handlers) h(list, source);
    return MIDIStatus::noError;
}

void MIDIBus::setServerAvailable(bool available) {
    std::lock_guard lock(state_->mutex);
    state_->serverAvailable = available;
}

void MIDIBus::setTrafficRecording(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->traffic.setEnabled(on);
}

std::vector<MIDIBus::Traffic> MIDIBus::traffic() const {
    std::lock_guard lock(state_->mutex);
    // Returned by value, so the caller can read the result without holding the lock.
    return state_->traffic.snapshot();
}

} // namespace corvane::platform
