#pragma once

// The server's one in-memory picture of the open Logic Pro session: transport, tracks, Mixer
// strips, regions, markers, project information, the Mackie Control surface, and a few facts about
// Logic Pro's interface (a document is open, the interface is hidden from reads, a blocking dialog
// is up). Every section has a revision and the project an epoch, so a writer whose reading went
// stale is refused; recent session reports and repair plans are kept for a short time.
//
// An actor: all state sits in `Isolated` behind one mutex. Callers hop in with `isolated(...)`,
// which runs their whole step (read, decide, write, bump) in one turn; log lines produced in the
// turn are written after the lock is released. The named operations below are single-turn hops.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/LogicMutationGate.hpp" // MonotonicInstant
#include "Corvane/Core/Registry/CacheCaptureBoundary.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"

namespace corvane {

namespace ProjectSessionAudit {
// A canonical repair plan as the routing audit built it: stored and answered unchanged.
struct CanonicalRepairPlan {
    std::string id;
    std::string digest;
    std::string json;
    bool operator==(const CanonicalRepairPlan&) const = default;
};
} // namespace ProjectSessionAudit

class StateCache {
  public:
    using SectionVersion = CacheSectionVersion;
    using CaptureBoundary = CacheCaptureBoundary;
    using ProjectIdentity = CacheProjectIdentity;
    using MonotonicClock = std::function<MonotonicInstant()>;
    using WallClock = std::function<Date()>;
    using Abandon = std::function<bool()>;

    struct CacheSnapshot {
        // Nothing until the poller has read the section: an age from the distant past or a count of an
        // unread list would be taken for a reading.
        std::optional<double> transportAge;
        std::optional<std::int64_t> trackCount;
        std::int64_t regionCount = 0;
        std::int64_t markerCount = 0;
        std::string projectName;
        std::string pollMode;
    };

    struct RetainedSessionReport {
        std::string id;
        std::string json;
        std::uint64_t projectEpoch = 0;
        std::optional<std::string> projectPath;
        bool hasDocument = true;
        std::optional<SessionPopulationObservation::Capture> capture;
        std::optional<SessionPopulationObservation::Request> request;
        MonotonicInstant expiresAt;
    };
    struct RetainedRepairPlan {
        ProjectSessionAudit::CanonicalRepairPlan plan;
        std::string snapshotID;
        MonotonicInstant expiresAt;
    };
    struct RetainedInspection {
        SessionPopulationObservation::Capture capture;
        SessionPopulationObservation::Request request;
        MonotonicInstant expiresAt;
    };
    struct InspectionContent {
        ProjectInfo project;
        std::vector<TrackState> tracks;
        std::vector<ChannelStripState> strips;
    };

    static constexpr std::chrono::seconds retentionTime{60};
    static constexpr std::size_t retainedReportLimit = 8;
    static constexpr std::size_t retainedPlanLimit = 8;
    static constexpr std::size_t retainedJSONLimit = 2097152;
    static constexpr int emptyPollsBeforeStore = 3;
    static constexpr double activePollWindowSeconds = 5.0;

    /// The state of the actor and its operations; reachable only through `isolated`.
    class Isolated {
      public:
        // ---- Stored fields (components write them directly, bumping what they wrote) ----
        std::vector<RetainedRepairPlan> repairPlans;
        std::vector<RetainedSessionReport> sessionReports;
        TransportState transport;
        std::vector<TrackState> tracks;
        std::vector<ChannelStripState> channelStrips;
        std::vector<RegionState> regions;
        bool regionsComplete = false;
        std::vector<MarkerState> markers;
        bool markersReadable = false;
        bool markersPollAttempted = false;
        ProjectInfo project;
        MCUConnectionState mcuConnection;
        MCUDisplayState mcuDisplay;
        std::uint64_t mcuUpperRowWriteSequence = 0;
        // The surface's master fader echo: a slot of its own, since the master is no track's strip.
        std::optional<double> mcuMasterVolume;
        std::optional<Date> mcuMasterFaderUpdatedAt;
        std::uint64_t projectEpoch = 0;
        std::optional<ProjectIdentity> tracksProjectIdentity;
        std::optional<ProjectIdentity> regionsProjectIdentity;
        std::map<CacheSectionID, std::uint64_t> sectionRevisions;
        std::map<CacheSectionID, std::uint64_t> droppedStaleWriteCounts;
        std::uint64_t occlusionRevision = 0;
        bool hasDocument = true;
        bool axOccluded = false;
        std::optional<std::vector<std::string>> blockingDialogButtons;
        Date lastToolAccess = distantPast;
        Date tracksFetchedAt = distantPast;
        Date mixerFetchedAt = distantPast;
        Date projectFetchedAt = distantPast;
        Date markersFetchedAt = distantPast;
        Date regionsFetchedAt = distantPast;
        std::map<std::int64_t, Date> faderUpdatedAt;
        std::map<std::int64_t, Date> panUpdatedAt;
        int consecutiveEmptyPolls = 0;

        // ---- Retention of session reports and repair plans ----
        bool retainSessionReport(const std::string& id, const std::string& json, std::uint64_t projectEpoch,
                                 const std::optional<std::string>& projectPath,
                                 const std::optional<SessionPopulationObservation::Capture>& capture,
                                 const std::optional<SessionPopulationObservation::Request>& request,
                                 const Abandon& abandon);
        std::optional<std::string> retainedSessionReportJSON(const std::string& snapshotID);
        std::optional<RetainedInspection> retainedInspection(const std::string& snapshotID);
        std::optional<HeldSelectionAssociation::Pair>
        retainedSelectionPair(const std::string& mixerReference, const AXMixerStripBinding::Binding& strip,
                              const TargetRegistrySnapshot& snapshot);
        std::optional<HeldSelectionAssociation::Pair>
        retainedSelectionPairForTrack(const std::string& trackReference, const AXTrackBinding::Binding& track,
                                      const TargetRegistrySnapshot& snapshot);
        bool isCaptureCurrent(const SessionPopulationObservation::Capture& capture) const;
        bool retainRepairPlan(const ProjectSessionAudit::CanonicalRepairPlan& plan, const std::string& snapshotID);
        std::optional<std::string> retainedRepairPlanJSON(const std::string& planID,
                                                          const std::optional<std::string>& expectedDigest);
        std::optional<std::pair<ProjectSessionAudit::CanonicalRepairPlan, RetainedInspection>>
        retainedRepairPlan(const std::string& planID, const std::optional<std::string>& expectedDigest);

        // ---- The cache core ----
        CaptureBoundary captureBoundary(const std::vector<CacheSectionID>& sections) const;
        /// (project epoch, the section's revision): what a writer notes before it reads.
        SectionVersion sectionVersion(CacheSectionID section) const;
        std::optional<SessionPopulationObservation::AcceptedPopulation>
        acceptFreshPopulation(const SessionPopulationObservation::FreshPopulation& population,
                              const CaptureBoundary& expected,
                              const std::optional<SessionPopulationObservation::Request>& request,
                              const Abandon& abandon);
        /// Forgets the project: the default record, no read time, no open document, a new epoch and the
        /// project-scoped sections cleared. The poller's next pass reads the document afresh.
        void resetProject();
        std::optional<ProjectIdentity> currentProjectIdentity() const;
        void clearProjectScopedSections();
        void ensureTrackPlaceholders(std::int64_t index);
        void ensureStripPlaceholders(std::int64_t index);
        void bumpSectionRevision(CacheSectionID section);
        bool admitVersionedWrite(const SectionVersion& observed, CacheSectionID section);
        /// Stores the list (two empty reads of a non-empty one in a row are ignored); the revision
        /// moves only when the list or its project differs from what was held.
        void updateTracks(const std::vector<TrackState>& list);
        /// Whether the list was stored: refused as stale, or an ignored empty list, answers false.
        bool updateTracksIfCurrent(const std::vector<TrackState>& list, const SectionVersion& observed);
        /// A Mixer read stored; the revision moves only when the strips differ from what was held.
        void storeStrips(const std::vector<ChannelStripState>& strips);
        void markSelectedTrack(std::int64_t index);
        bool updateRegions(const std::vector<RegionState>& list, bool complete,
                           const std::optional<ProjectIdentity>& writer);
        void updateMarkers(const std::vector<MarkerState>& list);
        void updateProject(const ProjectInfo& information);
        void updateStripVolume(std::int64_t index, double volume);
        void updateStripPan(std::int64_t index, double pan);
        std::pair<std::optional<double>, std::optional<Date>> faderUpdatedAtIndex(std::int64_t index) const;
        std::pair<std::optional<double>, std::optional<Date>> panUpdatedAtIndex(std::int64_t index) const;
        void writeMCUDisplay(bool upperRow, const std::string& text, std::int64_t displayOffset);
        /// Stores the control surface's connection; true when it changed. The connection carries no
        /// Mixer data, so no section revision moves: a connected surface's feedback (which stamps
        /// every event) must not make every versioned Mixer write stale.
        bool updateMCUConnection(const MCUConnectionState& connection);
        CacheSnapshot snapshot() const;

        /// The clocks: the monotonic one of every retention deadline and the wall clock of the
        /// fetch and update times.
        MonotonicInstant sessionNow() const { return sessionCaptureNow_(); }
        Date now() const { return now_(); }

      private:
        friend class StateCache;
        Isolated(MonotonicClock sessionCaptureNow, WallClock now)
            : sessionCaptureNow_(std::move(sessionCaptureNow)), now_(std::move(now)) {}
        void log(Log::Level level, std::string text, const char* subsystem) {
            pendingLogs_.push_back({level, std::move(text), subsystem});
        }
        void pruneReportsForRetention(MonotonicInstant now);
        void pruneReportsForLookup(MonotonicInstant now);
        void prunePlans(MonotonicInstant now);
        bool storeTracks(const std::vector<TrackState>& list);
        const RetainedSessionReport* firstReport(const std::string& id) const;

        struct PendingLog {
            Log::Level level;
            std::string text;
            const char* subsystem;
        };
        MonotonicClock sessionCaptureNow_;
        WallClock now_;
        std::vector<PendingLog> pendingLogs_;
    };

    /// Every field at its initial value. `now` is the wall clock (the system clock when absent).
    static std::shared_ptr<StateCache> makeDefault(MonotonicClock sessionCaptureNow, WallClock now = {});
    StateCache(MonotonicClock sessionCaptureNow, WallClock now = {});
    StateCache(const StateCache&) = delete;
    StateCache& operator=(const StateCache&) = delete;

    /// Runs `step` on the state in one turn and answers what it answers.
    template <class Step> auto isolated(Step&& step) -> std::invoke_result_t<Step, Isolated&> {
        std::vector<Isolated::PendingLog> logs;
        if constexpr (std::is_void_v<std::invoke_result_t<Step, Isolated&>>) {
            {
                std::lock_guard guard(mutex_);
                step(state_);
                logs.swap(state_.pendingLogs_);
            }
            emit(logs);
        } else {
            auto result = [&] {
                std::lock_guard guard(mutex_);
                auto answer = step(state_);
                logs.swap(state_.pendingLogs_);
                return answer;
            }();
            emit(logs);
            return result;
        }
    }

    // ---- Single-turn hops onto the operations above ----
    CaptureBoundary captureBoundary(const std::vector<CacheSectionID>& sections);
    SectionVersion sectionVersion(CacheSectionID section);
    std::optional<SessionPopulationObservation::AcceptedPopulation>
    acceptFreshPopulation(const SessionPopulationObservation::FreshPopulation& population,
                          const CaptureBoundary& expected,
                          const std::optional<SessionPopulationObservation::Request>& request, const Abandon& abandon);
    bool admitVersionedWrite(const SectionVersion& observed, CacheSectionID section);
    bool isCaptureCurrent(const SessionPopulationObservation::Capture& capture);
    CacheSnapshot snapshot();
    Date now();

    /// Trimmed text beginning with "/".
    static bool isAbsoluteProjectPath(const std::optional<std::string>& path);
    /// The path trimmed, made absolute-only, with "." and ".." resolved lexically (links are not
    /// followed) and without a trailing slash; nothing for an absent or relative path.
    static std::optional<std::string> standardizedProjectPath(const std::optional<std::string>& path);

  private:
    static void emit(const std::vector<Isolated::PendingLog>& logs);

    std::mutex mutex_;
    Isolated state_;
};

} // namespace corvane
