/*
 * Publishes named virtual MIDI ports and keeps one record per name, so a repeated request gets the
 * existing port back. The create calls all end in create(), which looks the name up, takes the
 * ownership lock, looks again, takes a census, makes and identifies the endpoints, and records the
 * pair last. A step that fails undoes the endpoints made before it and releases the lock. start()
 * must have succeeded first, because without a running client each request is refused. stop()
 * empties the records and disposes the endpoints and then the client, after which start() can run
 * again.
 */
#include "Corvane/Channels/MIDI/MIDIPortManager.hpp"

#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {
constexpr auto portManagerLog = Log::Subsystem::midi;
using PortErrorKind = MIDIPortError::Kind;

// Fills in kind and name only. Callers add the fields their kind needs, such as status, census or
// the two modes, and the rest keep the defaults of the struct.
MIDIPortError error(PortErrorKind kind, std::string name = {}) {
    MIDIPortError e;
    e.kind = kind;
    e.name = std::move(name);
    return e;
}
} // namespace

std::string_view rawValue(MIDIPortMode mode) { return mode == MIDIPortMode::sendOnly ? "send_only" : "bidirectional"; }

// Each kind reads just the fields that were set for it, so a new kind needs both a case here and
// the code that fills its fields. Without a default label, compilers can warn about a missing
// case.
std::string MIDIPortError::description() const {
    const std::string port = "MIDI port '" + name + "'";
    switch (kind) {
    case PortErrorKind::clientCreationFailed: return "MIDI client creation failed (" + std::to_string(status) + ")";
    case PortErrorKind::sourceCreationFailed:
        return "MIDI source '" + name + "' creation failed (" + std::to_string(status) + ")";
    case PortErrorKind::destinationCreationFailed:
        return "MIDI destination '" + name + "' creation failed (" + std::to_string(status) + ")";
    case PortErrorKind::modeConflict:
        return port + " already exists as " + std::string(rawValue(existing)) + ", not " + std::string(rawValue(requested));
    case PortErrorKind::foreignEndpointConflict:
        // A missing census or a census without a count prints as 0 instead of dereferencing an
        // empty optional.
        return port + " ownership conflict: " + std::to_string(census && census->endpointCount ? *census->endpointCount : 0) +
               " matching endpoint(s) are held by another process or left by a stale endpoint";
    case PortErrorKind::censusUnknown:
        return port + " was not created because its CoreMIDI endpoint census is unknown: " +
               (census && census->reason ? *census->reason : std::string("no reason supplied"));
    case PortErrorKind::ownershipLockHeld:
        return port + " was not created because this process did not acquire the virtual MIDI port group or endpoint "
                      "creation lock; stop competing instances and restart the intended server";
    case PortErrorKind::ownershipLockUnavailable:
        return port + " was not created because cross-process ownership locking is unavailable: " + reason;
    case PortErrorKind::uniqueIDCollision:
        return "MIDI " + std::string(rawValue(endpointKind)) + " '" + name + "' cannot claim stable unique ID " +
               std::to_string(uniqueID) + ": another endpoint already holds it";
    case PortErrorKind::uniqueIDAssignmentFailed:
        return "MIDI " + std::string(rawValue(endpointKind)) + " '" + name + "' could not claim its stable unique ID (" +
               std::to_string(status) + ")";
    case PortErrorKind::notRunning: return "MIDI port manager is not running";
    case PortErrorKind::reservedName: return port + " is reserved for the server's own ports";
    case PortErrorKind::portLimitReached:
        return port + " was not created: at most " + std::to_string(MIDIPortManager::maxCallerPorts) +
               " virtual ports may be created on request";
    }
    // Reached only if kind holds a value outside the enumerators; the text is then empty.
    return {};
}

// The numeric code is the position of the kind in its enum, for example 3 for modeConflict.
// Inserting or reordering enumerators therefore changes the codes that users of the transport
// error see.
MIDITransportError MIDIPortError::transportError() const {
    return {"MIDIPortError", static_cast<int>(kind), description()};
}

// Each lambda that calls the services captures its own copy of the shared pointer, so the MIDI
// services stay alive as long as the Runtime or a copy of it does. Platform statuses are turned
// into plain 32-bit integers here, which lets the manager work with any set of functions of the
// same shape.
MIDIPortManager::Runtime MIDIPortManager::Runtime::live(std::shared_ptr<platform::MIDIServices> midi) {
    auto status = [](platform::MIDIStatus s) { return static_cast<std::int32_t>(s); };
    Runtime runtime;
    runtime.createClient = [midi, status](const std::string& name) -> std::expected<platform::MIDIClientRef, std::int32_t> {
        // Notifications are logged and change no state, so the port records follow the manager's
        // own calls and not what the system reports.
        auto client = midi->clientCreate(name, [](const platform::MIDINotification& n) {
            Log::debug("MIDIPortManager notification: " + std::to_string(static_cast<std::int32_t>(n.kind)), portManagerLog);
        });
        if (!client) return std::unexpected(status(client.error()));
        return *client;
    };
    runtime.createSource = [midi, status](platform::MIDIClientRef client,
                                          const std::string& name) -> std::expected<platform::MIDIEndpointRef, std::int32_t> {
        auto source = midi->sourceCreate(client, name);
        if (!source) return std::unexpected(status(source.error()));
        return *source;
    };
    runtime.createDestination =
        [midi, status](platform::MIDIClientRef client, const std::string& name,
                       std::function<void(const platform::MIDIEventList&)> receive)
        -> std::expected<platform::MIDIEndpointRef, std::int32_t> {
        // Asks for MIDI 1 protocol delivery and drops the endpoint argument, since the receive
        // function is already tied to one port.
        auto destination = midi->destinationCreate(
            client, name, platform::MIDIProtocol::midi1,
            [receive](const platform::MIDIEventList& list, platform::MIDIEndpointRef) { receive(list); });
        if (!destination) return std::unexpected(status(destination.error()));
        return *destination;
    };
    runtime.disposeEndpoint = [midi, status](platform::MIDIEndpointRef e) { return status(midi->endpointDispose(e)); };
    runtime.disposeClient = [midi, status](platform::MIDIClientRef c) { return status(midi->clientDispose(c)); };
    runtime.endpointRuntime = VirtualMIDIEndpointRuntime::live(midi);
    runtime.acquireOwnershipLock = [] { return VirtualMIDIEndpointOwnershipLock::ProcessGroup::shared().acquire(); };
    return runtime;
}

MIDIPortManager::MIDIPortManager(Runtime runtime) : runtime_(std::move(runtime)) {}

// The check looks at the client and the ports as well as the flag, so a manager that was never
// started skips stop() and its log line. The guard's scope ends before the call because stop()
// locks the same non-recursive mutex.
MIDIPortManager::~MIDIPortManager() {
    bool running;
    {
        std::lock_guard guard(mutex_);
        running = running_ || client_ != 0 || !ports_.empty();
    }
    if (running) stop();
}

// Calling it while running succeeds without doing anything. The client is created with the mutex
// free, so two threads may both get that far; the second check decides which client is kept.
std::expected<void, MIDIPortError> MIDIPortManager::start() {
    {
        std::lock_guard guard(mutex_);
        if (running_) return {};
    }
    auto client = runtime_.createClient("Corvane");
    if (!client) {
        auto e = error(PortErrorKind::clientCreationFailed);
        e.status = client.error();
        return std::unexpected(e);
    }
    bool raced = false;
    {
        std::lock_guard guard(mutex_);
        if (running_) raced = true;
        else {
            client_ = *client;
            running_ = true;
        }
    }
    // Another call won the race. The surplus client is disposed and the result is still success,
    // because the manager is running either way.
    if (raced) {
        runtime_.disposeClient(*client);
        return {};
    }
    Log::info("MIDIPortManager started (client: " + std::to_string(*client) + ")", portManagerLog);
    return {};
}

// Takes the records out under the mutex and disposes them afterwards from local copies. From the
// moment the mutex is free, new requests see a stopped manager, and a second stop() finds no ports
// and client 0, so nothing is disposed twice.
void MIDIPortManager::stop() {
    std::map<std::string, MIDIPortPair> ports;
    platform::MIDIClientRef client = 0;
    {
        std::lock_guard guard(mutex_);
        ports.swap(ports_);
        // Clearing this set gives back the whole allowance of caller ports for the next run.
        callerPorts_.clear();
        client = client_;
        client_ = 0;
        running_ = false;
    }
    for (const auto& [name, pair] : ports) {
        bool sourceGone = disposeOwnedEndpoint(pair.source);
        if (pair.destination) disposeOwnedEndpoint(*pair.destination);
        if (!sourceGone)
            Log::warn("Could not dispose source for port '" + name +
                          "'; retaining process ownership until a successful disposal",
                      portManagerLog);
        Log::info("Disposed port: " + name, portManagerLog);
    }
    // Comes after the endpoints, which were created on this client. Zero means there was no client
    // to dispose.
    if (client != 0) runtime_.disposeClient(client);
    Log::info("MIDIPortManager stopped", portManagerLog);
}

bool MIDIPortManager::isRunning() const {
    std::lock_guard guard(mutex_);
    return running_;
}

// The caller must hold mutex_. There are three outcomes: an empty optional means the name is free
// and creation may go on, a pair means reuse, and an error means refusal, either because the
// manager is stopped or because the name exists in the other mode.
std::optional<std::expected<MIDIPortPair, MIDIPortError>> MIDIPortManager::reuseLocked(const std::string& name,
                                                                                        MIDIPortMode mode) {
    if (!running_) return std::unexpected(error(PortErrorKind::notRunning));
    auto it = ports_.find(name);
    if (it == ports_.end()) return std::nullopt;
    // A port never changes its mode. Asking for "X" as bidirectional while it exists as send-only
    // is an error that carries both modes for the message.
    if (it->second.mode != mode) {
        auto e = error(PortErrorKind::modeConflict, name);
        e.existing = it->second.mode;
        e.requested = mode;
        return std::unexpected(e);
    }
    return it->second;
}

// The ownership record is removed only once the platform confirms the disposal. After a failure
// the endpoint may still exist, so it stays recorded as belonging to this process. Returns whether
// the endpoint is gone.
bool MIDIPortManager::disposeOwnedEndpoint(platform::MIDIEndpointRef endpoint) {
    auto status = runtime_.disposeEndpoint(endpoint);
    if (status == 0) {
        if (runtime_.endpointRuntime.processOwnership) runtime_.endpointRuntime.processOwnership->remove(endpoint);
        return true;
    }
    Log::warn("Could not dispose virtual MIDI endpoint " + std::to_string(endpoint) + " (" + std::to_string(status) +
                  "); retaining process ownership",
              portManagerLog);
    return false;
}

// The ID is computed from name and kind, so the same port asks for the same ID on each run. On
// failure the endpoint is left in place, and the caller has to dispose it.
std::expected<void, MIDIPortError> MIDIPortManager::assignStableUniqueID(platform::MIDIEndpointRef endpoint,
                                                                         const std::string& name,
                                                                         VirtualMIDIEndpointKind kind) {
    auto id = VirtualMIDIEndpointRuntime::stableUniqueID(name, kind);
    auto status = runtime_.endpointRuntime.setUniqueID(endpoint, id);
    if (status == 0) return {};
    const std::string kindText(rawValue(kind));
    // A status saying the ID is taken gets its own kind, so that a clash with another endpoint can
    // be told apart from other platform failures.
    auto e = error(status == midiIDNotUniqueStatus ? PortErrorKind::uniqueIDCollision : PortErrorKind::uniqueIDAssignmentFailed, name);
    e.endpointKind = kind;
    e.uniqueID = id;
    e.status = status;
    if (status == midiIDNotUniqueStatus)
        Log::warn("Stable unique ID " + std::to_string(id) + " for virtual MIDI " + kindText + " '" + name +
                      "' is already held by another endpoint",
                  portManagerLog);
    else
        Log::warn("Could not assign stable unique ID " + std::to_string(id) + " to virtual MIDI " + kindText + " '" +
                      name + "': " + std::to_string(status),
                  portManagerLog);
    return std::unexpected(e);
}

VirtualMIDIEndpointCensus MIDIPortManager::census(const std::string& name) const {
    return runtime_.endpointRuntime.census(name);
}

// The shared path behind each public create call. callerPort marks a port that counts towards
// maxCallerPorts. Once the ownership lock is acquired, every return has to release it, and every
// failure after the source exists has to dispose what was made so far.
std::expected<MIDIPortPair, MIDIPortError> MIDIPortManager::create(const std::string& name, MIDIPortMode mode,
                                                                   MIDIReadHandler readHandler, bool callerPort) {
    {
        std::lock_guard guard(mutex_);
        // Reuse is tested before the limit, so a caller asking again for one of 16 existing ports
        // still gets it. The outer optional says whether there is an answer; the inner value may
        // itself be an error, which is why the log line has its own test.
        if (auto found = reuseLocked(name, mode)) {
            if (*found) Log::info("Reusing existing port: " + name, portManagerLog);
            return *found;
        }
        if (callerPort && callerPorts_.size() >= maxCallerPorts)
            return std::unexpected(error(PortErrorKind::portLimitReached, name));
    }

    // Ownership: the process group's lock (and its gate, which keeps creations of this process apart).
    auto acquisition = runtime_.acquireOwnershipLock();
    // Neither this refusal nor the next one has a lock to release, since nothing was acquired.
    if (std::holds_alternative<VirtualMIDIEndpointOwnershipLock::Held>(acquisition)) {
        Log::warn("Virtual MIDI port '" + name + "' ownership lock is held by another process; skipping creation",
                  portManagerLog);
        return std::unexpected(error(PortErrorKind::ownershipLockHeld, name));
    }
    if (auto* unavailable = std::get_if<VirtualMIDIEndpointOwnershipLock::Unavailable>(&acquisition)) {
        Log::warn("Virtual MIDI port '" + name + "' ownership lock is unavailable; skipping creation (" +
                      unavailable->reason + ")",
                  portManagerLog);
        auto e = error(PortErrorKind::ownershipLockUnavailable, name);
        e.reason = unavailable->reason;
        return std::unexpected(e);
    }
    auto lock = std::get<VirtualMIDIEndpointOwnershipLock::Acquired>(acquisition).lock;

    // Another creation of the same name may have finished while this one waited at the gate.
    platform::MIDIClientRef client;
    {
        std::lock_guard guard(mutex_);
        if (auto found = reuseLocked(name, mode)) {
            lock->release();
            return *found;
        }
        // The limit is tested again because the first test was made before the wait. With 15
        // caller ports, two requests for new names can both pass it; the one that gets here second
        // finds 16 and is refused.
        if (callerPort && callerPorts_.size() >= maxCallerPorts) {
            lock->release();
            return std::unexpected(error(PortErrorKind::portLimitReached, name));
        }
        // Remembered so that the final step can tell whether the manager still runs on the same
        // client.
        client = client_;
    }

    // Taken while the ownership lock is held and before this call makes an endpoint, so the new
    // endpoints cannot appear in the count. An incomplete census refuses the port instead of being
    // read as zero matches.
    auto census = runtime_.endpointRuntime.census(name);
    if (!census.isComplete()) {
        Log::warn("Virtual MIDI port '" + name + "' census is unknown; skipping creation (" +
                      census.reason.value_or("no reason supplied") + ")",
                  portManagerLog);
        lock->release();
        auto e = error(PortErrorKind::censusUnknown, name);
        e.census = census;
        return std::unexpected(e);
    }
    if (census.hasForeignConflict()) {
        Log::warn("Virtual MIDI port '" + name + "' is owned by another instance or is stale; skipping creation (" +
                      std::to_string(*census.endpointCount) + " matching endpoint(s))",
                  portManagerLog);
        lock->release();
        auto e = error(PortErrorKind::foreignEndpointConflict, name);
        e.census = census;
        return std::unexpected(e);
    }

    // May be null, hence the test before each insert.
    auto& ownership = runtime_.endpointRuntime.processOwnership;
    auto source = runtime_.createSource(client, name);
    if (!source) {
        lock->release();
        auto e = error(PortErrorKind::sourceCreationFailed, name);
        e.status = source.error();
        return std::unexpected(e);
    }
    // Recorded straight after creation and before the ID is assigned, so that disposeOwnedEndpoint
    // finds a matching entry to remove if a later step fails.
    if (ownership) ownership->insert(*source);
    if (auto assigned = assignStableUniqueID(*source, name, VirtualMIDIEndpointKind::source); !assigned) {
        disposeOwnedEndpoint(*source);
        lock->release();
        return std::unexpected(assigned.error());
    }
    MIDIPortPair pair{name, *source, std::nullopt, mode};
    if (mode == MIDIPortMode::bidirectional) {
        auto handler = std::move(readHandler);
        // The lambda keeps its own copy of the handler, which lives as long as the destination's
        // callback. With an empty handler, incoming events are dropped. The view's first value is
        // the number of packets in the list.
        auto destination = runtime_.createDestination(client, name, [handler](const platform::MIDIEventList& list) {
            if (!handler) return;
            auto storage = eventListStorage(list);
            handler(MIDIEventListView{static_cast<std::uint32_t>(list.packets.size()), storage});
        });
        if (!destination) {
            // The source already exists here, and a bidirectional port is not left with one half.
            disposeOwnedEndpoint(*source);
            lock->release();
            auto e = error(PortErrorKind::destinationCreationFailed, name);
            e.status = destination.error();
            return std::unexpected(e);
        }
        if (ownership) ownership->insert(*destination);
        if (auto assigned = assignStableUniqueID(*destination, name, VirtualMIDIEndpointKind::destination); !assigned) {
            disposeOwnedEndpoint(*destination);
            disposeOwnedEndpoint(*source);
            lock->release();
            return std::unexpected(assigned.error());
        }
        pair.destination = *destination;
    }

    // The manager may have stopped meanwhile: then the new endpoints go again.
    bool stored = false;
    {
        std::lock_guard guard(mutex_);
        // The flag alone is not enough. If stop() and start() both ran meanwhile, running_ is true
        // again but the client is new, say 6 instead of 5, and endpoints made on client 5 must not
        // be recorded under it.
        if (running_ && client_ == client) {
            ports_[name] = pair;
            if (callerPort) callerPorts_.insert(name);
            stored = true;
        }
    }
    if (!stored) {
        if (pair.destination) disposeOwnedEndpoint(*pair.destination);
        disposeOwnedEndpoint(pair.source);
        lock->release();
        return std::unexpected(error(PortErrorKind::notRunning));
    }
    if (pair.destination)
        Log::info("Created bidirectional port: " + name + " (src: " + std::to_string(pair.source) +
                      ", dst: " + std::to_string(*pair.destination) + ")",
                  portManagerLog);
    else
        Log::info("Created send-only port: " + name + " (src: " + std::to_string(pair.source) + ")", portManagerLog);
    // Released after the pair is stored, so a creation of the same name waiting at the gate finds
    // it in its second lookup.
    lock->release();
    return pair;
}

std::expected<MIDIPortPair, MIDIPortError> MIDIPortManager::createBidirectional(const std::string& name,
                                                                                MIDIReadHandler readHandler) {
    return create(name, MIDIPortMode::bidirectional, std::move(readHandler), false);
}

std::expected<MIDIPortPair, MIDIPortError> MIDIPortManager::createSendOnly(const std::string& name) {
    return create(name, MIDIPortMode::sendOnly, nullptr, false);
}

// The reserved names are tested here and not in create(), which the server's own ports also pass
// through.
std::expected<MIDIPortPair, MIDIPortError> MIDIPortManager::createCallerPort(const std::string& name) {
    if (VirtualMIDIEndpointNames::isReserved(name)) return std::unexpected(error(PortErrorKind::reservedName, name));
    return create(name, MIDIPortMode::sendOnly, nullptr, true);
}

std::expected<MIDIPortPair, MIDITransportError> MIDIPortManager::createBidirectionalPort(const std::string& name,
                                                                                        MIDIReadHandler readHandler) {
    auto made = createBidirectional(name, std::move(readHandler));
    if (!made) return std::unexpected(made.error().transportError());
    return *made;
}

std::expected<MIDIPortPair, MIDITransportError> MIDIPortManager::createSendOnlyPort(const std::string& name) {
    auto made = createSendOnly(name);
    if (!made) return std::unexpected(made.error().transportError());
    return *made;
}

// Compares the endpoints as well as the name. A pair kept from before a stop() therefore does not
// count as open when a port of that name has since been created with other endpoints.
bool MIDIPortManager::isOpen(const MIDIPortPair& pair) {
    std::lock_guard guard(mutex_);
    auto it = ports_.find(pair.name);
    return running_ && it != ports_.end() && it->second.source == pair.source &&
           it->second.destination == pair.destination;
}

} // namespace corvane
