/*
 * Issues references for projects, tracks, mixer strips and plug-in inserts, and resolves them
 * while the state they were issued in still holds. Two counters, the project epoch and the
 * topology generation, mark that state; advancing either one drops all bindings. A caller takes a
 * snapshot, reads the interface without the lock, then hands the snapshot back, and the issue is
 * refused if a counter has moved. One mutex guards the counters, the bindings and the recorded
 * project; methods ending in Locked expect it to be held. Callers' predicates run before it is
 * taken.
 */
#include "Corvane/State/TargetRegistry.hpp"

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/State/ProjectIssuance.hpp"

namespace corvane {

TargetRegistry::Runtime TargetRegistry::Runtime::live() {
    Runtime runtime;
    runtime.now = [] { return std::chrono::steady_clock::now(); };
    runtime.makeUUID = [] { return makeRandomUUIDString(); };
    return runtime;
}

TargetRegistry::TargetRegistry() : TargetRegistry(Runtime::live()) {}

// The initializer of serverSessionID_ reads runtime_, so runtime_ must be declared first in the
// class. It needs its own fallback because the body fills in missing functions only later. A
// supplied makeUUID spends its first value on the session ID. After the body both functions are
// set, and issuing calls them without a test.
TargetRegistry::TargetRegistry(Runtime runtime)
    : runtime_(std::move(runtime)), serverSessionID_(runtime_.makeUUID ? runtime_.makeUUID() : makeRandomUUIDString()) {
    if (!runtime_.now) runtime_.now = [] { return std::chrono::steady_clock::now(); };
    if (!runtime_.makeUUID) runtime_.makeUUID = [] { return makeRandomUUIDString(); };
}

std::uint64_t TargetRegistry::projectEpoch() const {
    std::lock_guard lock(mutex_);
    return projectEpoch_;
}

std::uint64_t TargetRegistry::topologyGeneration() const {
    std::lock_guard lock(mutex_);
    return topologyGeneration_;
}

std::optional<TargetDescriptor> TargetRegistry::currentProjectDescriptor() const {
    std::lock_guard lock(mutex_);
    return currentProjectDescriptor_;
}

std::size_t TargetRegistry::bindingCount() const {
    std::lock_guard lock(mutex_);
    return bindings_.size();
}

// Reads both counters under one lock. Calling the two getters in turn could pair an old epoch with
// a new generation.
TargetRegistrySnapshot TargetRegistry::snapshot() const {
    std::lock_guard lock(mutex_);
    return {projectEpoch_, topologyGeneration_};
}

// Returns the counters as they stand after the call, or nothing when the call was cancelled or the
// snapshot is out of date; in both of those cases the registry is unchanged.
std::optional<TargetRegistrySnapshot> TargetRegistry::noteProjectIdentity(const ProjectInfo& info,
                                                                          TargetRegistrySnapshot snapshot,
                                                                          const std::function<bool()>& isCancelled) {
    // The caller's predicate is asked before the registry is touched, so it never waits on the registry.
    if (isCancelled && isCancelled()) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (snapshot.projectEpoch != projectEpoch_ || snapshot.topologyGeneration != topologyGeneration_)
        return std::nullopt;
    std::optional<std::string_view> path;
    if (info.filePath) path = *info.filePath;
    // Built with the epoch still in force, so that it can be compared with descriptors recorded
    // during this epoch.
    auto candidate = ProjectIssuance::issueProjectReference(info.name, path, projectEpoch_);
    if (candidate && currentProjectDescriptor_ && *candidate == *currentProjectDescriptor_)
        return TargetRegistrySnapshot{projectEpoch_, topologyGeneration_};
    // Cleared by a topology advance, not by another project: recorded again, nothing dropped.
    if (candidate && !currentProjectDescriptor_ && epochProject_ && *candidate == *epochProject_) {
        currentProjectDescriptor_ = candidate;
        return TargetRegistrySnapshot{projectEpoch_, topologyGeneration_};
    }
    // Reached for another project, for the first one, and when no candidate could be made, since
    // an empty candidate matches neither test above. The descriptor is built again because the
    // epoch passed to it has just changed. From epoch 4 and generation 8, a different project
    // yields 5 and 8, while the same project after a topology advance keeps 4 and 8.
    advanceCounterLocked(Counter::projectEpoch);
    currentProjectDescriptor_ = ProjectIssuance::issueProjectReference(info.name, path, projectEpoch_);
    epochProject_ = currentProjectDescriptor_;
    return TargetRegistrySnapshot{projectEpoch_, topologyGeneration_};
}

bool TargetRegistry::isCurrentLocked(const TargetBinding& binding) const {
    return binding.serverSessionID == serverSessionID_ && binding.projectEpoch == projectEpoch_ &&
           binding.topologyGeneration == topologyGeneration_;
}

// Makes no snapshot test: the reference is tied to whatever the counters hold once the lock is
// taken. Callers that gathered their data earlier need one of the IfCurrent forms.
TargetReference TargetRegistry::issueReference(TargetKind kind, const TargetDescriptor& descriptor,
                                               const std::string& fingerprint,
                                               std::optional<std::int64_t> pluginInsertIndex,
                                               std::optional<AXTrackBinding::Binding> physicalTrack,
                                               std::optional<AXMixerStripBinding::Binding> physicalMixerStrip) {
    std::lock_guard lock(mutex_);
    return issueReferenceLocked(kind, descriptor, fingerprint, pluginInsertIndex, std::move(physicalTrack),
                                std::move(physicalMixerStrip));
}

std::optional<TargetReference> TargetRegistry::issueTrackReferenceIfCurrent(
    const TargetRegistrySnapshot& snapshot, const TargetDescriptor& descriptor, const std::string& fingerprint,
    std::optional<AXTrackBinding::Binding> physicalTrack, const std::function<bool()>& stop) {
    // The document path is read before the lock: it is the proof's own record, not the interface.
    std::optional<std::string> document;
    // A track may come without a proof, but a proof whose document cannot be named is refused.
    if (physicalTrack) {
        document = documentFilePath(*physicalTrack);
        if (!document) return std::nullopt;
    }
    // The caller's stop test is its own code: asked before the lock, so it never runs inside the
    // registry's turn (it may read the registry, or wait on something that does).
    if (stop && stop()) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Compared only now, under the same lock as the issue, so an advance during the steps above is
    // noticed and none can slip in before the binding is stored.
    if (projectEpoch_ != snapshot.projectEpoch || topologyGeneration_ != snapshot.topologyGeneration)
        return std::nullopt;
    // The paths are compared only when both are known; a track without a proof, or one seen before
    // a project path is recorded, passes.
    if (document && currentProjectDescriptor_ && currentProjectDescriptor_->projectFilePath &&
        *currentProjectDescriptor_->projectFilePath != *document)
        return std::nullopt;
    return issueReferenceLocked(TargetKind::track, descriptor, fingerprint, std::nullopt, std::move(physicalTrack),
                                std::nullopt);
}

std::optional<TargetReference> TargetRegistry::issueMixerStripReferenceIfCurrent(
    const TargetRegistrySnapshot& snapshot, const TargetDescriptor& descriptor, const std::string& fingerprint,
    const AXMixerStripBinding::Binding& strip, const std::function<bool()>& stop) {
    auto document = documentURLPath(strip.document);
    if (!document) return std::nullopt;
    if (stop && stop()) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (projectEpoch_ != snapshot.projectEpoch || topologyGeneration_ != snapshot.topologyGeneration)
        return std::nullopt;
    // Stricter than for tracks: a strip needs a recorded project with a path. document holds a
    // value here, so a missing projectFilePath compares unequal and is refused.
    if (!currentProjectDescriptor_ || currentProjectDescriptor_->projectFilePath != document) return std::nullopt;
    return issueReferenceLocked(TargetKind::mixerStrip, descriptor, fingerprint, std::nullopt, std::nullopt, strip);
}

std::optional<TargetReference> TargetRegistry::issueProjectReferenceIfCurrent(const TargetRegistrySnapshot& snapshot,
                                                                            const TargetDescriptor& descriptor,
                                                                            const std::function<bool()>& stop) {
    if (stop && stop()) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (projectEpoch_ != snapshot.projectEpoch || topologyGeneration_ != snapshot.topologyGeneration)
        return std::nullopt;
    return issueReferenceLocked(TargetKind::project, descriptor, descriptor.fingerprint(), std::nullopt,
                                std::nullopt, std::nullopt);
}

// Returns an existing reference when a current binding matches, so repeated issues for an
// unchanged target give the client the same text; otherwise it stores a new binding.
TargetReference TargetRegistry::issueReferenceLocked(TargetKind kind, const TargetDescriptor& descriptor,
                                                     const std::string& fingerprint,
                                                     std::optional<std::int64_t> pluginInsertIndex,
                                                     std::optional<AXTrackBinding::Binding> physicalTrack,
                                                     std::optional<AXMixerStripBinding::Binding> physicalMixerStrip) {
    // Issuing a reference for a different project makes that project the recorded one and drops
    // the older project references. The counters do not move, so track, strip and insert bindings
    // stay. epochProject_ is set as well, so that the project is recognized after a topology
    // advance.
    if (kind == TargetKind::project && !(currentProjectDescriptor_ && *currentProjectDescriptor_ == descriptor)) {
        currentProjectDescriptor_ = descriptor;
        epochProject_ = descriptor;
        std::erase_if(bindings_, [](const auto& entry) { return entry.second.kind == TargetKind::project; });
    }
    if (kind == TargetKind::track && physicalTrack) {
        // An older proof of this header made against another header layout can never be re-proved.
        for (const auto& [reference, stored] : bindings_)
            if (stored.kind == TargetKind::track && isCurrentLocked(stored) && stored.physicalTrack)
                stored.physicalTrack->retireDivergedShape(*physicalTrack);
    }

    for (const auto& [reference, stored] : bindings_) {
        if (!isCurrentLocked(stored)) continue;
        bool matches = false;
        // With a track proof, the proof, index, exact name and fingerprint must all agree, so a
        // header seen under a new name gets a new reference until rebindAfterRename joins the two.
        // With a strip proof, kind and proof decide alone.
        if (physicalTrack) {
            matches = kind == TargetKind::track && stored.kind == TargetKind::track && stored.physicalTrack &&
                      stored.physicalTrack->equals(*physicalTrack) &&
                      stored.descriptor.trackIndex == descriptor.trackIndex &&
                      stored.descriptor.trackName == descriptor.trackName && stored.observedFingerprint == fingerprint;
        } else if (physicalMixerStrip) {
            matches = stored.kind == kind && stored.physicalMixerStrip && *stored.physicalMixerStrip == *physicalMixerStrip;
        } else {
            // Without a proof only bindings that have none either can match. Descriptor equality
            // is canonical, so kinds other than project also compare the name byte for byte: two
            // spellings of one accented name get separate references.
            matches = !stored.physicalTrack && !stored.physicalMixerStrip && stored.kind == kind &&
                      stored.descriptor == descriptor &&
                      (kind == TargetKind::project
                           ? TextRules::canonicallyEqual(stored.observedFingerprint, fingerprint)
                           : stored.descriptor.trackName == descriptor.trackName &&
                                 stored.observedFingerprint == fingerprint);
        }
        if (matches) return reference;
    }

    TargetBinding binding;
    binding.reference = TargetReference{std::string(referencePrefix(kind)) + "_" + runtime_.makeUUID()};
    binding.kind = kind;
    binding.serverSessionID = serverSessionID_;
    binding.projectEpoch = projectEpoch_;
    binding.topologyGeneration = topologyGeneration_;
    binding.descriptor = descriptor;
    binding.observedFingerprint = fingerprint;
    // An index from the caller wins over the one in the fingerprint; for other kinds a passed
    // index is ignored.
    if (kind == TargetKind::pluginInsert)
        binding.pluginInsertIndex = pluginInsertIndex ? pluginInsertIndex : TargetBinding::parseInsertIndex(fingerprint);
    binding.physicalTrack = std::move(physicalTrack);
    binding.physicalMixerStrip = std::move(physicalMixerStrip);
    binding.createdAt = runtime_.now();
    // Copied first, because the binding is moved into the map and the text is still needed for the
    // return.
    auto reference = binding.reference;
    bindings_.insert_or_assign(reference, std::move(binding));
    return reference;
}

std::optional<TargetBinding> TargetRegistry::resolveBinding(std::string_view rawValue) const {
    std::lock_guard lock(mutex_);
    return resolveBindingLocked(rawValue);
}

std::optional<TargetBinding> TargetRegistry::resolveBindingLocked(std::string_view rawValue) const {
    // Counts attempts, not successes: malformed and unknown texts are included, and one
    // rebindAfterRename can add two.
    ++resolutions_;
    auto underscore = rawValue.find('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    // Either case parses, but only the issued (upper-case) text is a key below.
    if (!isUUIDText(rawValue.substr(underscore + 1))) return std::nullopt;
    if (bindings_.empty()) return std::nullopt;
    auto found = bindings_.find(TargetReference{std::string(rawValue)});
    if (found == bindings_.end()) return std::nullopt;
    const TargetBinding& binding = found->second;
    auto prefix = std::string(referencePrefix(binding.kind)) + "_";
    if (!rawValue.starts_with(prefix)) return std::nullopt;
    if (!isCurrentLocked(binding)) return std::nullopt;
    // Points into the recorded descriptor, so it is valid only while the lock is held. It is null
    // when no project or path is recorded, and the document tests below are then skipped.
    const auto* recordedPath = currentProjectDescriptor_ && currentProjectDescriptor_->projectFilePath
                                   ? &*currentProjectDescriptor_->projectFilePath
                                   : nullptr;
    if (recordedPath && binding.physicalTrack) {
        auto path = documentFilePath(*binding.physicalTrack);
        if (!path || *path != *recordedPath) return std::nullopt;
    }
    if (recordedPath && binding.physicalMixerStrip) {
        auto path = documentURLPath(binding.physicalMixerStrip->document);
        if (!path || *path != *recordedPath) return std::nullopt;
    }
    // Handed out as a copy, so it outlives the lock but does not follow later changes in the
    // registry.
    return binding;
}

std::uint64_t TargetRegistry::resolutionCount() const {
    std::lock_guard lock(mutex_);
    return resolutions_;
}

// Uses the locked lookup so that the binding and the recorded project are compared in one state. A
// project reference resolves only while its project is the recorded one.
std::optional<TargetBinding> TargetRegistry::resolveProjectReference(std::string_view rawValue) const {
    std::lock_guard lock(mutex_);
    auto binding = resolveBindingLocked(rawValue);
    if (!binding || binding->kind != TargetKind::project) return std::nullopt;
    if (!currentProjectDescriptor_ || !(*currentProjectDescriptor_ == binding->descriptor)) return std::nullopt;
    if (!TextRules::canonicallyEqual(binding->observedFingerprint, currentProjectDescriptor_->fingerprint()))
        return std::nullopt;
    return binding;
}

// Keeps the client's reference text usable after a rename by giving its binding the new
// descriptor. It gives up silently when the reference does not resolve, before or after the check
// outside the lock.
void TargetRegistry::rebindAfterRename(std::string_view rawValue, const TargetDescriptor& descriptor) {
    std::optional<TargetBinding> resolved = resolveBinding(rawValue);
    if (!resolved) return;
    if (resolved->physicalTrack && resolved->physicalTrack->exposure) {
        // Proving that the held stack is still open reads the interface, so it runs outside the lock and
        // the reference is resolved again afterwards.
        if (!resolved->physicalTrack->exposure->isIntact()) return;
    }
    std::lock_guard lock(mutex_);
    resolved = resolveBindingLocked(rawValue);
    if (!resolved) return;
    if (resolved->kind == TargetKind::track && resolved->physicalTrack) {
        // The renamed header may already have been issued a second reference under its new name.
        // If "Bass" was renamed to "Sub" and a scan stored "3:3:Sub" first, that entry is removed
        // here; otherwise two references would match the same header, proof and name. The
        // reference being rebound is spared by the first test.
        std::erase_if(bindings_, [&](const auto& entry) {
            const TargetBinding& other = entry.second;
            return other.reference.rawValue != rawValue && other.kind == TargetKind::track &&
                   other.serverSessionID == resolved->serverSessionID &&
                   other.projectEpoch == resolved->projectEpoch &&
                   other.topologyGeneration == resolved->topologyGeneration && other.physicalTrack &&
                   other.physicalTrack->equals(*resolved->physicalTrack) &&
                   other.descriptor.trackName == descriptor.trackName &&
                   other.observedFingerprint == other.descriptor.fingerprint();
        });
    }
    // Starts from the stored binding, so reference, counters, proofs and creation time carry over.
    // The key is still in the map, so this replaces the entry instead of adding one.
    TargetBinding rebound = *resolved;
    rebound.descriptor = descriptor;
    rebound.observedFingerprint = descriptor.fingerprint();
    bindings_.insert_or_assign(rebound.reference, std::move(rebound));
}

void TargetRegistry::advanceProjectEpoch() {
    std::lock_guard lock(mutex_);
    advanceCounterLocked(Counter::projectEpoch);
}

void TargetRegistry::advanceTopologyGeneration() {
    std::lock_guard lock(mutex_);
    advanceCounterLocked(Counter::topologyGeneration);
}

// Both counters drop the bindings and the recorded project, but only an epoch advance forgets
// epochProject_. That leftover lets noteProjectIdentity recognize the same project after a
// topology change without starting another epoch.
void TargetRegistry::advanceCounterLocked(Counter counter) {
    if (counter == Counter::projectEpoch) {
        ++projectEpoch_;
        epochProject_.reset();
    } else {
        ++topologyGeneration_;
    }
    // clear() keeps the buckets for the bindings issued next.
    bindings_.clear();
    currentProjectDescriptor_.reset();
}

} // namespace corvane
