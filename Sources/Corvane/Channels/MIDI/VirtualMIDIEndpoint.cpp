/*
 * Decides whether this process may publish a virtual MIDI endpoint and under which ID. Two file
 * locks come first: a group lock kept for the life of the process, then a creation lock held for
 * one creation at a time. The census then lists the system's endpoints, compares their names and
 * asks the process's ownership record which of the matches are its own. A catalog or name that
 * cannot be read makes the census unknown instead of giving a smaller count. Locks run their
 * release action once, on whichever of release() or destruction comes first.
 */
#include "Corvane/Channels/MIDI/VirtualMIDIEndpoint.hpp"

#include "Corvane/Core/TextLibraries.hpp"
#include "Platform/Files/UserDirectories.hpp"

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane {

using nlohmann::json;

// The comparison is exact and case-sensitive. `defaultVirtual` is not in the list, so that name is
// not reserved.
bool VirtualMIDIEndpointNames::isReserved(const std::string& name) {
    for (const char* own : {mcu, keyCommands, scripter, engine})
        if (name == own) return true;
    return false;
}

std::string_view rawValue(VirtualMIDIEndpointKind kind) {
    return kind == VirtualMIDIEndpointKind::source ? "source" : "destination";
}

// Each call locks the set only for itself, so an answer from contains() can be out of date as soon
// as it is returned.
void VirtualMIDIEndpointProcessOwnership::insert(platform::MIDIEndpointRef endpoint) {
    std::lock_guard guard(lock);
    endpoints.insert(endpoint);
}
void VirtualMIDIEndpointProcessOwnership::remove(platform::MIDIEndpointRef endpoint) {
    std::lock_guard guard(lock);
    endpoints.erase(endpoint);
}
bool VirtualMIDIEndpointProcessOwnership::contains(platform::MIDIEndpointRef endpoint) {
    std::lock_guard guard(lock);
    return endpoints.contains(endpoint);
}
// The static is built on first use, which C++ makes thread-safe. Runtimes made by live() share
// this one record, so an endpoint inserted through one is recognised by the others.
const std::shared_ptr<VirtualMIDIEndpointProcessOwnership>& VirtualMIDIEndpointProcessOwnership::shared() {
    static const auto record = std::make_shared<VirtualMIDIEndpointProcessOwnership>();
    return record;
}

VirtualMIDIEndpointOwnershipLock::VirtualMIDIEndpointOwnershipLock(std::function<void()> releaseAction)
    : releaseAction_(std::move(releaseAction)) {}

VirtualMIDIEndpointOwnershipLock::~VirtualMIDIEndpointOwnershipLock() { release(); }

void VirtualMIDIEndpointOwnershipLock::release() {
    // The action is swapped out under the lock and run after it. A second release, or the
    // destructor after an explicit release, finds an empty function and does nothing, and a slow
    // action does not hold the mutex.
    std::function<void()> action;
    {
        std::lock_guard guard(stateLock_);
        action.swap(releaseAction_);
    }
    if (action) action();
}

VirtualMIDIEndpointAcquisition VirtualMIDIEndpointOwnershipLock::openLockFileIn(const std::string& directory,
                                                                               const std::string& fileName) {
    const std::string path = directory + "/" + fileName;
    // O_CLOEXEC keeps the descriptor out of programs this process executes, where it would keep
    // the lock alive. O_NOFOLLOW refuses a symbolic link in place of the file. The file stays on
    // disk after release; only the flock on it counts, not its existence.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return Unavailable{"could not create virtual MIDI ownership lock file (errno " + std::to_string(errno) + ")"};
    // A flock belongs to the open file description, so a second open of the same file conflicts
    // even within one process and answers Held.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return Acquired{std::make_shared<VirtualMIDIEndpointOwnershipLock>([fd] {
            ::flock(fd, LOCK_UN);
            ::close(fd);
        })};
    }
    // Saved before close(), which may overwrite errno.
    int error = errno;
    ::close(fd);
    // The symbolic value: EWOULDBLOCK is 35 on macOS and 11 on Linux.
    if (error == EWOULDBLOCK) return Held{};
    return Unavailable{"could not acquire virtual MIDI ownership lock (errno " + std::to_string(error) + ")"};
}

VirtualMIDIEndpointAcquisition VirtualMIDIEndpointOwnershipLock::openLockFile(const std::string& fileName) {
    auto directory = platform::UserDirectories().privateTemporary();
    if (!directory)
        return Unavailable{"could not create virtual MIDI ownership lock file (errno " +
                           std::to_string(directory.error().code) + ")"};
    return openLockFileIn(directory->string(), fileName);
}

VirtualMIDIEndpointOwnershipLock::ProcessGroup::ProcessGroup(std::function<Acquisition()> acquireGroup,
                                                             std::function<Acquisition()> acquireCreation)
    : acquireGroup_(std::move(acquireGroup)), acquireCreation_(std::move(acquireCreation)) {}

// Passes three stages in order: the cached group answer, the in-process gate, then the creation
// lock. The caller gets Acquired only when all three are held, and blocks at the gate while
// another creation in this process is under way.
VirtualMIDIEndpointAcquisition VirtualMIDIEndpointOwnershipLock::ProcessGroup::acquire() {
    Acquisition group;
    {
        // The group attempt runs under the lock so that it runs once per process.
        std::lock_guard guard(stateLock_);
        // The first answer is kept whatever it is, so a Held or Unavailable group is returned by
        // later calls without another attempt.
        if (!group_) group_ = acquireGroup_();
        group = *group_;
    }
    if (!std::holds_alternative<Acquired>(group)) return group;
    // A semaphore, not a mutex, because the returned lock may be released on a different thread
    // from the one that acquired it.
    creationGate_.acquire();
    auto creation = acquireCreation_();
    auto* acquired = std::get_if<Acquired>(&creation);
    if (!acquired) {
        // The gate must be handed back on this path, or the next acquire() in this process would
        // wait forever.
        creationGate_.release();
        return creation;
    }
    auto held = acquired->lock;
    // The file lock goes before the gate. In the reverse order a waiting thread could pass the
    // gate and find this process's own flock still in place. The action captures `this`, so the
    // group must outlive the locks it hands out.
    return Acquired{std::make_shared<VirtualMIDIEndpointOwnershipLock>([this, held] {
        held->release();
        creationGate_.release();
    })};
}

VirtualMIDIEndpointOwnershipLock::ProcessGroup& VirtualMIDIEndpointOwnershipLock::ProcessGroup::shared() {
    static ProcessGroup group([] { return openLockFile(VirtualMIDIEndpointNames::groupLockFile); },
                              [] { return openLockFile(VirtualMIDIEndpointNames::creationLockFile); });
    return group;
}

VirtualMIDIEndpointRuntime::CatalogRead VirtualMIDIEndpointRuntime::readEndpointCatalog(platform::MIDIServices& midi) {
    // The counts and references below carry no error status, so a lookup of ID 0 before and after
    // the enumeration shows whether the service is answering. Finding nothing is a good answer
    // here; another error makes the catalog unknown.
    auto probe = [&midi](const char* when) -> std::optional<std::string> {
        auto found = midi.findByUniqueID(0);
        if (found || found.error() == platform::MIDIStatus::objectNotFound) return std::nullopt;
        return std::string("CoreMIDI endpoint catalog probe failed ") + when + " enumeration (" +
               std::to_string(static_cast<std::int32_t>(found.error())) + ")";
    };
    if (auto failed = probe("before")) return {std::nullopt, *failed};
    std::vector<platform::MIDIEndpointRef> endpoints;
    const auto sources = midi.numberOfSources();
    for (std::size_t i = 0; i < sources; ++i) {
        auto ref = midi.source(i);
        // A zero reference discards the whole read: a list with a gap could hide an endpoint of
        // the wanted name.
        if (ref == 0) return {std::nullopt, "CoreMIDI returned no source for catalog index " + std::to_string(i)};
        endpoints.push_back(ref);
    }
    const auto destinations = midi.numberOfDestinations();
    for (std::size_t i = 0; i < destinations; ++i) {
        auto ref = midi.destination(i);
        if (ref == 0) return {std::nullopt, "CoreMIDI returned no destination for catalog index " + std::to_string(i)};
        endpoints.push_back(ref);
    }
    if (auto failed = probe("after")) return {std::nullopt, *failed};
    return {std::move(endpoints), {}};
}

VirtualMIDIEndpointRuntime::NameRead VirtualMIDIEndpointRuntime::readEndpointName(platform::MIDIServices& midi,
                                                                                  platform::MIDIEndpointRef endpoint) {
    auto name = midi.stringProperty(endpoint, platform::midiproperty::name);
    if (name) return {*name, {}};
    return {std::nullopt, "Could not read CoreMIDI endpoint name for " + std::to_string(endpoint) + " (" +
                              std::to_string(static_cast<std::int32_t>(name.error())) + ")"};
}

VirtualMIDIEndpointRuntime VirtualMIDIEndpointRuntime::live(std::shared_ptr<platform::MIDIServices> midi) {
    VirtualMIDIEndpointRuntime runtime;
    // The closures each hold the shared pointer, so the services live as long as the runtime or a
    // copy of it.
    runtime.allEndpoints = [midi] { return readEndpointCatalog(*midi); };
    runtime.endpointName = [midi](platform::MIDIEndpointRef endpoint) { return readEndpointName(*midi, endpoint); };
    runtime.setUniqueID = [midi](platform::MIDIEndpointRef endpoint, platform::MIDIUniqueID id) {
        return static_cast<std::int32_t>(midi->setIntegerProperty(endpoint, platform::midiproperty::uniqueID, id));
    };
    runtime.processOwnership = VirtualMIDIEndpointProcessOwnership::shared();
    return runtime;
}

namespace {
// Names are compared under canonical equivalence: both sides in NFC.
std::string canonical(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = TextLibraries::nfc();
    // Without a normalizer the text is compared byte for byte.
    if (!nfc) return text;
    // After this step "é" stored as U+00E9 equals "e" followed by U+0301.
    auto normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}
} // namespace

VirtualMIDIEndpointCensus VirtualMIDIEndpointRuntime::census(const std::string& name) const {
    auto catalog = allEndpoints();
    if (!catalog.endpoints) return VirtualMIDIEndpointCensus::unknown(catalog.unknownReason);
    const auto wanted = canonical(name);
    std::vector<platform::MIDIEndpointRef> kept;
    for (auto endpoint : *catalog.endpoints) {
        auto read = endpointName(endpoint);
        // One unreadable name makes the whole answer unknown, since that endpoint could be the one
        // that carries the wanted name.
        if (!read.name) return VirtualMIDIEndpointCensus::unknown(read.unknownReason);
        if (canonical(*read.name) == wanted) kept.push_back(endpoint);
    }
    // One match outside the record is enough: three matches of which two are owned give a count of
    // 3 and a foreign endpoint. With no record at all, a match counts as foreign.
    for (auto endpoint : kept)
        if (!processOwnership || !processOwnership->contains(endpoint))
            return VirtualMIDIEndpointCensus::observed(static_cast<std::int64_t>(kept.size()), true);
    return VirtualMIDIEndpointCensus::observed(static_cast<std::int64_t>(kept.size()), false);
}

// A 32-bit FNV-1a hash over the text below. The text, the separator and the XOR-then-multiply
// order must stay as they are, or the same endpoint would get a different ID from one build to the
// next.
platform::MIDIUniqueID VirtualMIDIEndpointRuntime::stableUniqueID(const std::string& name, VirtualMIDIEndpointKind kind) {
    // The separator is the six characters \u{1F}, written out, not the control character.
    const std::string text = std::string("Corvane") + "\\u{1F}" + std::string(rawValue(kind)) + "\\u{1F}" + name;
    std::uint32_t hash = 0x811C9DC5u;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 16777619u;
    }
    // Clearing the top bit keeps the signed ID non-negative. Zero is replaced by 1, so a hash of
    // 0x80000000 becomes 0 here and 1 on return.
    hash &= 0x7FFFFFFFu;
    return static_cast<platform::MIDIUniqueID>(hash == 0 ? 1 : hash);
}

} // namespace corvane
