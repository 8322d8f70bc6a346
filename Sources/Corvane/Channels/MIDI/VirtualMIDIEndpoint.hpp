#pragma once

// Ownership of the server's virtual MIDI endpoints: one server process of a user owns them (a
// cross-process lock taken with flock), an endpoint is never published while another of the same
// name exists that this process did not create (the census), and every owned endpoint carries a
// unique ID computed from its name and kind, the same on every run.

#include "Corvane/Core/Host/VirtualMIDIEndpointCensus.hpp"
#include "Platform/MIDI/MIDI.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

namespace VirtualMIDIEndpointNames {
inline constexpr const char* mcu = "Corvane-MCU-Internal";
inline constexpr const char* keyCommands = "Corvane-KeyCmd-Internal";
inline constexpr const char* scripter = "Corvane-Scripter-Internal";
inline constexpr const char* engine = "Corvane-MIDI-Internal";
inline constexpr const char* defaultVirtual = "Corvane-Virtual";
inline constexpr const char* groupLockFile = "corvane-virtual-midi-group-ownership.lock";
inline constexpr const char* creationLockFile = "corvane-virtual-midi-ownership.lock";
/// The server's own names, which a caller-created port may not take.
bool isReserved(const std::string& name);
} // namespace VirtualMIDIEndpointNames

enum class VirtualMIDIEndpointKind { source, destination };
std::string_view rawValue(VirtualMIDIEndpointKind kind);

/// The endpoints this process created and has not yet disposed of with success; one per process.
struct VirtualMIDIEndpointProcessOwnership {
    std::mutex lock;
    std::set<platform::MIDIEndpointRef> endpoints;

    void insert(platform::MIDIEndpointRef endpoint);
    void remove(platform::MIDIEndpointRef endpoint);
    bool contains(platform::MIDIEndpointRef endpoint);
    static const std::shared_ptr<VirtualMIDIEndpointProcessOwnership>& shared();
};

/// A held lock; releasing it runs its release action once (destruction releases it too).
class VirtualMIDIEndpointOwnershipLock {
public:
    explicit VirtualMIDIEndpointOwnershipLock(std::function<void()> releaseAction);
    ~VirtualMIDIEndpointOwnershipLock();
    VirtualMIDIEndpointOwnershipLock(const VirtualMIDIEndpointOwnershipLock&) = delete;
    VirtualMIDIEndpointOwnershipLock& operator=(const VirtualMIDIEndpointOwnershipLock&) = delete;

    void release();

    struct Acquired {
        std::shared_ptr<VirtualMIDIEndpointOwnershipLock> lock;
    };
    struct Unavailable {
        std::string reason;
    };
    struct Held {};
    using Acquisition = std::variant<Acquired, Unavailable, Held>;

    /// The lock file's name in the private temporary directory, opened 0600 and locked without
    /// waiting. Another holder answers `Held`; anything else that fails answers `Unavailable`.
    static Acquisition openLockFile(const std::string& fileName);
    /// The same in a directory of the caller's choice (the private temporary one in production).
    static Acquisition openLockFileIn(const std::string& directory, const std::string& fileName);

    /// One per process: the group lock is tried once and kept for the life of the process; creations
    /// of this process pass one at a time through the gate, then take the creation lock.
    class ProcessGroup {
    public:
        ProcessGroup(std::function<Acquisition()> acquireGroup, std::function<Acquisition()> acquireCreation);
        Acquisition acquire();
        static ProcessGroup& shared();

    private:
        std::mutex stateLock_;
        std::binary_semaphore creationGate_{1};
        std::function<Acquisition()> acquireGroup_;
        std::function<Acquisition()> acquireCreation_;
        std::optional<Acquisition> group_;
    };

private:
    std::mutex stateLock_;
    std::function<void()> releaseAction_;
};

using VirtualMIDIEndpointAcquisition = VirtualMIDIEndpointOwnershipLock::Acquisition;

struct VirtualMIDIEndpointRuntime {
    struct CatalogRead {
        std::optional<std::vector<platform::MIDIEndpointRef>> endpoints;
        std::string unknownReason;
    };
    struct NameRead {
        std::optional<std::string> name;
        std::string unknownReason;
    };
    std::function<CatalogRead()> allEndpoints;
    std::function<NameRead(platform::MIDIEndpointRef)> endpointName;
    std::function<std::int32_t(platform::MIDIEndpointRef, platform::MIDIUniqueID)> setUniqueID;
    std::shared_ptr<VirtualMIDIEndpointProcessOwnership> processOwnership;

    /// Over the platform's MIDI services, with the process's shared ownership record.
    static VirtualMIDIEndpointRuntime live(std::shared_ptr<platform::MIDIServices> midi);
    static CatalogRead readEndpointCatalog(platform::MIDIServices& midi);
    static NameRead readEndpointName(platform::MIDIServices& midi, platform::MIDIEndpointRef endpoint);

    VirtualMIDIEndpointCensus census(const std::string& name) const;
    static platform::MIDIUniqueID stableUniqueID(const std::string& name, VirtualMIDIEndpointKind kind);
};

inline constexpr std::int32_t midiIDNotUniqueStatus = -10843;

} // namespace corvane
