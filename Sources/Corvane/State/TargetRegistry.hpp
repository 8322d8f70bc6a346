#pragma once

// The server's one authority over target references. It issues a reference for a project, track,
// Mixer strip or plug-in insert, retains what the reference was bound to and under which registry
// state, and resolves a reference a client passes back into that binding, or into nothing when it is
// malformed, unknown, issued by another server run or no longer current. Advancing the project epoch
// or the topology generation makes every reference issued before stale at once.
//
// An actor: one mutex guards its state, every operation runs to completion under it, and no
// operation reads Logic Pro's interface while holding it.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/State/TargetReference.hpp"

namespace corvane {

class TargetRegistry {
  public:
    struct Runtime {
        /// The monotonic clock stamped on new bindings.
        std::function<TargetBinding::Instant()> now;
        /// A new random UUID in its canonical upper-case text.
        std::function<std::string()> makeUUID;
        static Runtime live();
    };

    TargetRegistry();
    explicit TargetRegistry(Runtime runtime);
    TargetRegistry(const TargetRegistry&) = delete;
    TargetRegistry& operator=(const TargetRegistry&) = delete;

    /// This server run's identity, fixed for the registry's life.
    const std::string& serverSessionID() const { return serverSessionID_; }
    std::uint64_t projectEpoch() const;
    std::uint64_t topologyGeneration() const;
    std::optional<TargetDescriptor> currentProjectDescriptor() const;
    std::size_t bindingCount() const;

    TargetRegistrySnapshot snapshot() const;

    /// Records the open project's identity. Nothing (and no change) when `isCancelled` answers true or
    /// the caller's snapshot is no longer the registry's. An identity equal to the recorded one answers
    /// the present snapshot, and so does the identity last recorded in this epoch when a topology
    /// advance has since cleared it (it is recorded again); any other (also one without a usable name
    /// and path) advances the project epoch, dropping every binding, records the new identity and
    /// answers the new snapshot.
    std::optional<TargetRegistrySnapshot> noteProjectIdentity(const ProjectInfo& info, TargetRegistrySnapshot snapshot,
                                                              const std::function<bool()>& isCancelled);

    /// Answers the reference of a matching current binding, or of a new one. A project reference for
    /// another descriptor first replaces the recorded project and drops the older project bindings; a
    /// track reference with a header proof first retires the shapes of older proofs of that header
    /// made against another header layout.
    TargetReference issueReference(TargetKind kind, const TargetDescriptor& descriptor, const std::string& fingerprint,
                                   std::optional<std::int64_t> pluginInsertIndex = std::nullopt,
                                   std::optional<AXTrackBinding::Binding> physicalTrack = std::nullopt,
                                   std::optional<AXMixerStripBinding::Binding> physicalMixerStrip = std::nullopt);

    /// A track reference issued as `issueReference` does, in the same turn as its checks: only while
    /// `stop` answers false, the registry still has `snapshot` and, for a row with a header proof, the
    /// proof's document file is the recorded project's path (when one is recorded); nothing otherwise.
    std::optional<TargetReference> issueTrackReferenceIfCurrent(const TargetRegistrySnapshot& snapshot,
                                                                const TargetDescriptor& descriptor,
                                                                const std::string& fingerprint,
                                                                std::optional<AXTrackBinding::Binding> physicalTrack,
                                                                const std::function<bool()>& stop);

    /// A Mixer strip reference issued as `issueReference` does, in the same turn as its checks: only
    /// while `stop` answers false, the registry still has `snapshot`, and the strip proof's document
    /// is a URL whose path is the recorded project's file path; nothing otherwise.
    std::optional<TargetReference> issueMixerStripReferenceIfCurrent(const TargetRegistrySnapshot& snapshot,
                                                                     const TargetDescriptor& descriptor,
                                                                     const std::string& fingerprint,
                                                                     const AXMixerStripBinding::Binding& strip,
                                                                     const std::function<bool()>& stop);
    /// The project reference for `descriptor`, issued only while `stop` answers false and the registry
    /// still has `snapshot`; nothing otherwise.
    std::optional<TargetReference> issueProjectReferenceIfCurrent(const TargetRegistrySnapshot& snapshot,
                                                                  const TargetDescriptor& descriptor,
                                                                  const std::function<bool()>& stop);

    /// The retained binding of a well-formed, known, current reference whose physical proof (if any)
    /// still belongs to the recorded project; nothing otherwise. Changes nothing.
    std::optional<TargetBinding> resolveBinding(std::string_view rawValue) const;
    /// As `resolveBinding`, for a project reference that still names the recorded project.
    std::optional<TargetBinding> resolveProjectReference(std::string_view rawValue) const;
    /// How many resolutions were asked for so far, whatever they answered: shows whether a check was
    /// decided before the registry was asked.
    std::uint64_t resolutionCount() const;

    /// After a verified rename: the binding gets the new identity (keeping its reference, proofs and
    /// creation time) and other references to the same header under the new name are dropped. No
    /// change when the reference does not resolve or its held track stack is no longer open.
    void rebindAfterRename(std::string_view rawValue, const TargetDescriptor& descriptor);

    /// Epoch + 1 (generation + 1), every binding removed, the recorded project cleared. Only the epoch's
    /// advance also forgets which project the epoch was recorded for.
    void advanceProjectEpoch();
    void advanceTopologyGeneration();

  private:
    enum class Counter { projectEpoch, topologyGeneration };
    void advanceCounterLocked(Counter counter);
    TargetReference issueReferenceLocked(TargetKind kind, const TargetDescriptor& descriptor,
                                         const std::string& fingerprint, std::optional<std::int64_t> pluginInsertIndex,
                                         std::optional<AXTrackBinding::Binding> physicalTrack,
                                         std::optional<AXMixerStripBinding::Binding> physicalMixerStrip);
    bool isCurrentLocked(const TargetBinding& binding) const;
    std::optional<TargetBinding> resolveBindingLocked(std::string_view rawValue) const;

    Runtime runtime_;
    const std::string serverSessionID_;
    mutable std::mutex mutex_;
    std::uint64_t projectEpoch_ = 0;
    std::uint64_t topologyGeneration_ = 0;
    std::unordered_map<TargetReference, TargetBinding> bindings_;
    std::optional<TargetDescriptor> currentProjectDescriptor_;
    // The project last recorded in this epoch. A topology advance clears the current descriptor but
    // leaves the project as it was, so noting it again must not drop what was issued since.
    std::optional<TargetDescriptor> epochProject_;
    mutable std::uint64_t resolutions_ = 0;
};

} // namespace corvane
