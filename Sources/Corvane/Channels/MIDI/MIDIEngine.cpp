/*
 * Publishes one virtual MIDI source and sends messages out of it. start() creates the client,
 * takes the ownership lock, checks for endpoints of the same name, creates the source and gives it
 * its unique ID, undoing earlier steps when a later one fails. The message methods build their
 * bytes and pass them through send(), which refuses them unless start() has succeeded. One mutex,
 * lifecycle_, keeps start and stop from overlapping; the other, mutex_, guards the state fields
 * and is not held during platform calls.
 */
#include "Corvane/Channels/MIDI/MIDIEngine.hpp"

#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane {

namespace {
constexpr auto engineLog = Log::Subsystem::midi;
using Kind = MIDIEngineError::Kind;

// Sets just the kind and name. The caller adds the status, census, reason or unique ID that
// description() prints for that kind.
MIDIEngineError engineError(Kind kind, std::string name = {}) {
    MIDIEngineError e;
    e.kind = kind;
    e.name = std::move(name);
    return e;
}
} // namespace

std::string MIDIEngineError::description() const {
    const std::string endpoint = "MIDI endpoint '" + name + "'";
    switch (kind) {
    case Kind::clientCreationFailed: return "MIDI client creation failed (" + std::to_string(status) + ")";
    case Kind::sourceCreationFailed: return "MIDI source creation failed (" + std::to_string(status) + ")";
    case Kind::sendFailed: return "MIDI send failed (" + std::to_string(status) + ")";
    // A missing census or a missing count is printed as 0.
    case Kind::foreignEndpointConflict:
        return endpoint + " ownership conflict: " +
               std::to_string(census && census->endpointCount ? *census->endpointCount : 0) +
               " matching endpoint(s) are held by another process or left by a stale endpoint";
    case Kind::censusUnknown:
        return endpoint + " was not created because its CoreMIDI endpoint census is unknown: " +
               (census && census->reason ? *census->reason : std::string("no reason supplied"));
    case Kind::ownershipLockHeld:
        return endpoint + " was not created because this process did not acquire the virtual MIDI port group or "
                          "endpoint creation lock; stop competing instances and restart the intended server";
    case Kind::ownershipLockUnavailable:
        return endpoint + " was not created because cross-process ownership locking is unavailable: " + reason;
    case Kind::uniqueIDCollision:
        return "MIDI source '" + name + "' cannot claim stable unique ID " + std::to_string(uniqueID) +
               ": another endpoint already holds it";
    case Kind::uniqueIDAssignmentFailed:
        return "MIDI source '" + name + "' could not claim its stable unique ID (" + std::to_string(status) + ")";
    case Kind::notRunning: return "MIDI engine is not running";
    case Kind::invalidSysEx: return "Invalid SysEx";
    }
    return {};
}

// The size test comes first because front() and back() need a non-empty span. F0 F7 alone passes,
// as the loop then has nothing to check.
bool isValidSysEx(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes.front() != 0xF0 || bytes.back() != 0xF7) return false;
    // Data bytes must stay below 0x80, so F0 43 F7 passes and F0 90 F7 does not. Two messages in
    // one buffer fail too, because the inner F7 is above the limit.
    for (std::size_t i = 1; i + 1 < bytes.size(); ++i)
        if (bytes[i] >= 0x80) return false;
    return true;
}

// Writes two upper-case digits per byte, high half first, with single spaces between: the bytes
// 144, 60, 100 give "90 3C 64". Empty input gives an empty string.
std::string hexBytesText(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// Each closure that captures the services holds its own shared pointer, so they outlive whoever
// created the runtime. Statuses become plain integers, with 0 for success.
MIDIEngine::Runtime MIDIEngine::Runtime::live(std::shared_ptr<platform::MIDIServices> midi) {
    auto status = [](platform::MIDIStatus s) { return static_cast<std::int32_t>(s); };
    Runtime runtime;
    runtime.createClient = [midi, status](const std::string& name) -> std::expected<platform::MIDIClientRef, std::int32_t> {
        // The notification handler only logs and captures nothing, so it does not depend on the
        // engine's lifetime.
        auto client = midi->clientCreate(name, [](const platform::MIDINotification& n) {
            switch (static_cast<std::int32_t>(n.kind)) {
            case 1: Log::debug("MIDI setup changed", engineLog); break;
            case 2: Log::debug("MIDI object added", engineLog); break;
            case 3: Log::debug("MIDI object removed", engineLog); break;
            default: Log::debug("MIDI notification: " + std::to_string(static_cast<std::int32_t>(n.kind)), engineLog);
            }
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
    // Handle 0 stands for no endpoint and reports success, so the caller treats it as already
    // gone.
    runtime.disposeEndpoint = [midi, status](platform::MIDIEndpointRef e) {
        return e == 0 ? 0 : status(midi->endpointDispose(e));
    };
    runtime.disposeClient = [midi](platform::MIDIClientRef c) {
        if (c != 0) midi->clientDispose(c);
    };
    // A write the request context does not admit returns a non-zero status, so send() reports it
    // as sendFailed just like a platform error.
    runtime.sendMessage = [midi, status](platform::MIDIEndpointRef source, std::span<const std::uint8_t> bytes) {
        // A message is a write to Logic Pro: a request stopped before its first write sends none.
        if (!OperationTraceContext::admitWriteOnCurrentRequest()) return status(platform::MIDIStatus::messageSendErr);
        platform::MIDIPacket packet{0, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
        return status(midi->received(source, std::span<const platform::MIDIPacket>(&packet, 1)));
    };
    runtime.endpointRuntime = VirtualMIDIEndpointRuntime::live(midi);
    runtime.acquireOwnershipLock = [] { return VirtualMIDIEndpointOwnershipLock::ProcessGroup::shared().acquire(); };
    return runtime;
}

MIDIEngine::MIDIEngine(Runtime runtime) : runtime_(std::move(runtime)) {}

MIDIEngine::~MIDIEngine() { stop(); }

// lifecycle_ is held for the whole start. A second caller waits, then finds the engine running and
// returns success without creating anything.
std::expected<void, MIDIEngineError> MIDIEngine::start() {
    std::lock_guard lifecycle(lifecycle_);
    {
        std::lock_guard guard(mutex_);
        if (running_) return {};
        startupFailure_.reset();
    }
    // mutex_ has been released by now because startSequence() locks it itself when it stores the
    // handles.
    auto started = startSequence();
    if (!started) {
        std::lock_guard guard(mutex_);
        startupFailure_ = started.error().description();
    }
    return started;
}

// start() already succeeds on a running engine, so no separate check is needed.
std::expected<void, MIDIEngineError> MIDIEngine::startIfNeeded() { return start(); }

// Expects lifecycle_ to be held by the caller. No member handle changes until all steps have
// succeeded, so a failure leaves the engine not running.
std::expected<void, MIDIEngineError> MIDIEngine::startSequence() {
    const std::string name = sourceName;
    auto client = runtime_.createClient(name);
    if (!client) {
        auto e = engineError(Kind::clientCreationFailed);
        e.status = client.error();
        return std::unexpected(e);
    }
    // The lock is taken before the census and kept until the source has its ID. Otherwise another
    // process using the same lock could create its source between the count and the creation here.
    auto acquisition = runtime_.acquireOwnershipLock();
    if (std::holds_alternative<VirtualMIDIEndpointOwnershipLock::Held>(acquisition)) {
        Log::warn("Virtual MIDI endpoint '" + name + "' ownership lock is held by another process; skipping creation",
                  engineLog);
        // There is no lock to release on this path or the next, so the client is disposed
        // directly.
        runtime_.disposeClient(*client);
        return std::unexpected(engineError(Kind::ownershipLockHeld, name));
    }
    if (auto* unavailable = std::get_if<VirtualMIDIEndpointOwnershipLock::Unavailable>(&acquisition)) {
        Log::warn("Virtual MIDI endpoint '" + name + "' ownership lock is unavailable; skipping creation (" +
                      unavailable->reason + ")",
                  engineLog);
        runtime_.disposeClient(*client);
        auto e = engineError(Kind::ownershipLockUnavailable, name);
        e.reason = unavailable->reason;
        return std::unexpected(e);
    }
    auto lock = std::get<VirtualMIDIEndpointOwnershipLock::Acquired>(acquisition).lock;
    // Undo for failures after the lock is acquired. The client goes while the lock is still held;
    // a source that was already created must be disposed before this is called.
    auto fail = [&](MIDIEngineError e) {
        runtime_.disposeClient(*client);
        lock->release();
        return std::unexpected(std::move(e));
    };

    auto census = runtime_.endpointRuntime.census(name);
    // An incomplete census refuses the start; it is not read as zero endpoints.
    if (!census.isComplete()) {
        Log::warn("Virtual MIDI endpoint '" + name + "' census is unknown; skipping creation (" +
                      census.reason.value_or("no reason supplied") + ")",
                  engineLog);
        auto e = engineError(Kind::censusUnknown, name);
        // The census travels with the error so that description() can print its reason.
        e.census = census;
        return fail(e);
    }
    if (census.hasForeignConflict()) {
        Log::warn("Virtual MIDI endpoint '" + name + "' is owned by another instance or is stale; skipping creation (" +
                      std::to_string(*census.endpointCount) + " matching endpoint(s))",
                  engineLog);
        auto e = engineError(Kind::foreignEndpointConflict, name);
        e.census = census;
        return fail(e);
    }
    auto source = runtime_.createSource(*client, name);
    if (!source) {
        auto e = engineError(Kind::sourceCreationFailed, name);
        e.status = source.error();
        return fail(e);
    }
    // Ownership is recorded as soon as the source exists, before the ID step can fail, so that
    // disposeOwnedEndpoint() has an entry to remove. Without an ownership record this is skipped.
    if (runtime_.endpointRuntime.processOwnership) runtime_.endpointRuntime.processOwnership->insert(*source);
    auto id = VirtualMIDIEndpointRuntime::stableUniqueID(name, VirtualMIDIEndpointKind::source);
    if (auto status = runtime_.endpointRuntime.setUniqueID(*source, id); status != 0) {
        // The not-unique status means another endpoint holds the ID and is reported as a
        // collision; other non-zero statuses are plain assignment failures. Either way the start
        // fails, so the engine does not run with a source that lacks its ID.
        auto e = engineError(status == midiIDNotUniqueStatus ? Kind::uniqueIDCollision : Kind::uniqueIDAssignmentFailed,
                             name);
        e.status = status;
        e.uniqueID = id;
        if (status == midiIDNotUniqueStatus)
            Log::warn("Stable unique ID " + std::to_string(id) + " for virtual MIDI source '" + name +
                          "' is already held by another endpoint",
                      engineLog);
        else
            Log::warn("Could not assign stable unique ID " + std::to_string(id) + " to virtual MIDI source '" + name +
                          "': " + std::to_string(status),
                      engineLog);
        // The source goes first, while its client still exists and the lock is still held.
        disposeOwnedEndpoint(*source);
        return fail(e);
    }
    {
        // The handles and the flag change together under the mutex, so a sender on another thread
        // sees either no running engine or a complete one.
        std::lock_guard guard(mutex_);
        client_ = *client;
        virtualSource_ = *source;
        running_ = true;
    }
    Log::info("MIDIEngine started \u2014 source: " + name + ", no inbound destination (#755)", engineLog);
    lock->release();
    return {};
}

// Returns whether the endpoint is gone. The ownership entry is dropped only after a successful
// disposal, since an endpoint that could not be disposed may still exist and belong to this
// process.
bool MIDIEngine::disposeOwnedEndpoint(platform::MIDIEndpointRef endpoint) {
    auto status = runtime_.disposeEndpoint(endpoint);
    if (status == 0) {
        if (runtime_.endpointRuntime.processOwnership) runtime_.endpointRuntime.processOwnership->remove(endpoint);
        return true;
    }
    Log::warn("Could not dispose virtual MIDI endpoint " + std::to_string(endpoint) + " (" + std::to_string(status) +
                  "); retaining process ownership",
              engineLog);
    return false;
}

void MIDIEngine::stop() {
    std::lock_guard lifecycle(lifecycle_);
    platform::MIDIEndpointRef source;
    platform::MIDIClientRef client;
    {
        std::lock_guard guard(mutex_);
        // Nothing to tear down, as on a second stop or after a failed start. Returning here also
        // keeps the text of a failed start readable.
        if (!running_ && virtualSource_ == 0 && client_ == 0) return;
        // Sends refuse from here on, so nothing reaches the source while it goes.
        running_ = false;
        source = virtualSource_;
        client = client_;
    }
    // The source is disposed before the client that created it, using the copied handles so that
    // mutex_ is free during the platform calls.
    bool sourceGone = source == 0 || disposeOwnedEndpoint(source);
    if (client != 0) runtime_.disposeClient(client);
    {
        std::lock_guard guard(mutex_);
        // After a failed disposal the handle stays, so the early return above does not apply and a
        // later stop() tries again.
        if (sourceGone) virtualSource_ = 0;
        client_ = 0;
        startupFailure_.reset();
    }
    Log::info("MIDIEngine stopped", engineLog);
}

// This and the getters below return a snapshot taken under the mutex; the state may change as soon
// as they return.
bool MIDIEngine::isRunning() const {
    std::lock_guard guard(mutex_);
    return running_;
}
platform::MIDIClientRef MIDIEngine::client() const {
    std::lock_guard guard(mutex_);
    return client_;
}
platform::MIDIEndpointRef MIDIEngine::virtualSource() const {
    std::lock_guard guard(mutex_);
    return virtualSource_;
}
// Empty unless the latest start attempt failed; a new attempt clears the earlier text first.
std::optional<std::string> MIDIEngine::startupFailure() const {
    std::lock_guard guard(mutex_);
    return startupFailure_;
}

// Copies the handle under the mutex and sends after releasing it, so a slow platform call does not
// block the getters or other senders.
std::expected<void, MIDIEngineError> MIDIEngine::send(std::span<const std::uint8_t> bytes) {
    platform::MIDIEndpointRef source;
    {
        std::lock_guard guard(mutex_);
        // The flag is checked as well as the handle, because a source whose disposal failed keeps
        // its handle after stop().
        if (!running_) source = 0;
        else source = virtualSource_;
    }
    if (source == 0) {
        Log::warn("MIDIEngine not running \u2014 dropping message", engineLog);
        return std::unexpected(engineError(Kind::notRunning));
    }
    auto status = runtime_.sendMessage(source, bytes);
    if (status == 0) return {};
    Log::error("MIDIReceived failed with status " + std::to_string(status), engineLog);
    auto e = engineError(Kind::sendFailed);
    e.status = status;
    return std::unexpected(e);
}

// Logs the bytes only after a successful send, so the debug trace holds no dropped or failed
// messages.
std::expected<void, MIDIEngineError> MIDIEngine::sendAndTrace(std::span<const std::uint8_t> bytes) {
    auto sent = send(bytes);
    if (sent) Log::debug("MIDI out: " + hexBytesText(bytes), engineLog);
    return sent;
}

namespace {
// Joins the message kind in the high half with a zero-based channel in the low half: 0x90 on
// channel 2 gives 0x92. Channels above 15 wrap, so 16 becomes 0.
std::uint8_t status(std::uint8_t kind, std::uint8_t channel) { return kind | (channel & 0x0F); }
} // namespace

std::expected<void, MIDIEngineError> MIDIEngine::sendNoteOn(std::uint8_t channel, std::uint8_t note,
                                                            std::uint8_t velocity) {
    // Data bytes are cut to seven bits, not refused: note 130 becomes 2. Velocity 128 becomes 0,
    // which MIDI receivers treat as a note-off, so callers need to stay within 0 to 127.
    const std::uint8_t bytes[] = {status(0x90, channel), std::uint8_t(note & 0x7F), std::uint8_t(velocity & 0x7F)};
    return sendAndTrace(bytes);
}
std::expected<void, MIDIEngineError> MIDIEngine::sendNoteOff(std::uint8_t channel, std::uint8_t note) {
    const std::uint8_t bytes[] = {status(0x80, channel), std::uint8_t(note & 0x7F), 0x00};
    return sendAndTrace(bytes);
}
std::expected<void, MIDIEngineError> MIDIEngine::sendControlChange(std::uint8_t channel, std::uint8_t controller,
                                                                   std::uint8_t value) {
    const std::uint8_t bytes[] = {status(0xB0, channel), std::uint8_t(controller & 0x7F), std::uint8_t(value & 0x7F)};
    return sendAndTrace(bytes);
}
std::expected<void, MIDIEngineError> MIDIEngine::sendProgramChange(std::uint8_t channel, std::uint8_t program) {
    // Program change carries a single data byte, so the message is two bytes long.
    const std::uint8_t bytes[] = {status(0xC0, channel), std::uint8_t(program & 0x7F)};
    return sendAndTrace(bytes);
}
std::expected<void, MIDIEngineError> MIDIEngine::sendPitchBend(std::uint8_t channel, std::uint16_t value) {
    // Pitch bend has 14 bits, sent low seven first. Larger values are clamped, since the high byte
    // would otherwise pass 0x7F: the centre 0x2000 gives 00 40, and 0x3FFF or more gives 7F 7F.
    const std::uint16_t v = std::min<std::uint16_t>(value, 0x3FFF);
    const std::uint8_t bytes[] = {status(0xE0, channel), std::uint8_t(v & 0x7F), std::uint8_t(v >> 7)};
    return sendAndTrace(bytes);
}
// This is channel pressure, one value for the whole channel, and not the per-note message.
std::expected<void, MIDIEngineError> MIDIEngine::sendAftertouch(std::uint8_t channel, std::uint8_t pressure) {
    const std::uint8_t bytes[] = {status(0xD0, channel), std::uint8_t(pressure & 0x7F)};
    return sendAndTrace(bytes);
}
// Bad framing is refused unchanged and before the running check, so invalidSysEx is returned even
// on a stopped engine. Valid data goes straight to send() and its bytes are not written to the
// debug trace.
std::expected<void, MIDIEngineError> MIDIEngine::sendSysEx(std::span<const std::uint8_t> bytes) {
    if (!isValidSysEx(bytes)) {
        Log::error("Invalid SysEx: must start with F0, end with F7, middle bytes < 0x80", engineLog);
        return std::unexpected(engineError(Kind::invalidSysEx));
    }
    return send(bytes);
}

} // namespace corvane
