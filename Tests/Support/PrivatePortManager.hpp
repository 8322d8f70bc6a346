#pragma once

// The production virtual port manager for tests: over any MIDI services, with its ownership lock files
// in a directory of the test's own and an ownership record of its own, so tests (and test programs run
// side by side) never meet the process-wide lock group.

#include "Corvane/Channels/MIDI/MIDIPortManager.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace corvane::testing {

/// A process-private lock group in a fresh directory, removed with it.
struct LockDirectory {
    std::filesystem::path path;
    LockDirectory() {
        char pattern[] = "/tmp/corvane-midi-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~LockDirectory() { std::filesystem::remove_all(path); }
    LockDirectory(const LockDirectory&) = delete;
    LockDirectory& operator=(const LockDirectory&) = delete;
    std::shared_ptr<VirtualMIDIEndpointOwnershipLock::ProcessGroup> group() {
        auto dir = path.string();
        return std::make_shared<VirtualMIDIEndpointOwnershipLock::ProcessGroup>(
            [dir] { return VirtualMIDIEndpointOwnershipLock::openLockFileIn(dir, VirtualMIDIEndpointNames::groupLockFile); },
            [dir] {
                return VirtualMIDIEndpointOwnershipLock::openLockFileIn(dir, VirtualMIDIEndpointNames::creationLockFile);
            });
    }
};

/// The live port manager runtime over `midi`, with a private lock group and ownership record.
inline MIDIPortManager::Runtime privatePortRuntime(std::shared_ptr<platform::MIDIServices> midi,
                                                   std::shared_ptr<VirtualMIDIEndpointOwnershipLock::ProcessGroup> group,
                                                   std::shared_ptr<VirtualMIDIEndpointProcessOwnership> ownership) {
    auto r = MIDIPortManager::Runtime::live(midi);
    r.endpointRuntime = VirtualMIDIEndpointRuntime::live(midi);
    r.endpointRuntime.processOwnership = std::move(ownership);
    r.acquireOwnershipLock = [g = std::move(group)] { return g->acquire(); };
    return r;
}

/// The manager itself, with what it needs kept alive beside it (not started).
struct PrivatePortManager {
    LockDirectory locks;
    std::shared_ptr<VirtualMIDIEndpointProcessOwnership> ownership =
        std::make_shared<VirtualMIDIEndpointProcessOwnership>();
    std::shared_ptr<MIDIPortManager> manager;

    explicit PrivatePortManager(std::shared_ptr<platform::MIDIServices> midi)
        : manager(std::make_shared<MIDIPortManager>(privatePortRuntime(midi, locks.group(), ownership))) {}
    ~PrivatePortManager() { manager->stop(); }
    PrivatePortManager(const PrivatePortManager&) = delete;
    PrivatePortManager& operator=(const PrivatePortManager&) = delete;
};

} // namespace corvane::testing
