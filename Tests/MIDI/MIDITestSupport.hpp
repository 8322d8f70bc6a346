/*
 * Gives the MIDI tests time and a bus they fully control. The clock moves only when something
 * waits on it, so timed code finishes at once with exact timestamps. The world hands one bus,
 * process group and ownership record to the runtimes it builds, and reads the engine's output back
 * from the recorded traffic.
 */
#pragma once

// Small fixtures of the MIDI tests: a virtual clock whose waits advance it, and an engine over the
// in-process bus with the traffic recorded.

#include "Corvane/Channels/MIDI/MIDIEngine.hpp"
#include "Corvane/Channels/MIDI/MIDIPortManager.hpp"
#include "Corvane/Channels/MIDI/TimedNotes.hpp"
#include "Platform/MIDI/MIDIBus.hpp"
#include "Support/PrivatePortManager.hpp"

#include <mutex>

namespace corvane::miditest {

struct VirtualClock {
    std::mutex mutex;
    std::uint64_t now = 1'000'000'000;
    std::uint64_t read() {
        std::lock_guard g(mutex);
        return now;
    }
    // The callbacks capture `this`, so the `VirtualClock` must outlive every `MIDIClock` made from
    // it.
    MIDIClock clock() {
        MIDIClock c;
        c.nowNanos = [this] { return read(); };
        c.sleepUntil = [this](std::uint64_t deadline, const std::function<bool()>& interrupted) {
            // Checked before locking, since the mutex is not recursive and a callback that reads
            // the clock would deadlock. An interrupted wait leaves the time unchanged.
            if (interrupted && interrupted()) return;
            std::lock_guard g(mutex);
            // A deadline already past must not turn the clock back.
            now = std::max(now, deadline);
        };
        return c;
    }
};

using corvane::testing::LockDirectory;

struct BusWorld {
    std::shared_ptr<platform::MIDIBus> bus = std::make_shared<platform::MIDIBus>();
    LockDirectory locks;
    std::shared_ptr<VirtualMIDIEndpointOwnershipLock::ProcessGroup> group = locks.group();
    std::shared_ptr<VirtualMIDIEndpointProcessOwnership> ownership = std::make_shared<VirtualMIDIEndpointProcessOwnership>();

    BusWorld() { bus->setTrafficRecording(true); }

    VirtualMIDIEndpointRuntime endpointRuntime() {
        auto r = VirtualMIDIEndpointRuntime::live(bus);
        r.processOwnership = ownership;
        return r;
    }
    MIDIEngine::Runtime engineRuntime() {
        auto r = MIDIEngine::Runtime::live(bus);
        r.endpointRuntime = endpointRuntime();
        // The lambda holds its own shared pointer, so the group stays alive as long as the runtime
        // does.
        r.acquireOwnershipLock = [g = group] { return g->acquire(); };
        return r;
    }
    MIDIPortManager::Runtime portRuntime() { return corvane::testing::privatePortRuntime(bus, group, ownership); }
    /// The bytes emitted from sources, in order.
    std::vector<std::vector<std::uint8_t>> sent() {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& t : bus->traffic())
            if (!t.viaSend) out.push_back(t.bytes);
        return out;
    }
};

} // namespace corvane::miditest
