#pragma once

// One census capture of the open project: the population the cache accepted, bracketed by two
// cache boundaries, with the target references issued for its rows. The state cache accepts,
// retains and answers these; the census operations build on them.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Population/PopulationCensus.hpp"
#include "Corvane/Accessibility/Population/PopulationTypes.hpp"
#include "Corvane/Core/Host/LogicProjectFileReader.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/CacheCaptureBoundary.hpp"
#include "Corvane/State/ProjectIssuance.hpp"
#include "Corvane/State/RoutingGraph.hpp"
#include "Corvane/State/TargetReference.hpp"

namespace corvane {

class StateCache;
class TargetRegistry;

namespace SessionPopulationObservation {

// The track references issued for one listing: one slot per row (absent where the row's identity
// was not proved), the unique reference per track index, and the indices listed more than once.
struct IssuedTrackReferences {
    std::vector<std::optional<TargetReference>> byRow;
    std::map<std::int64_t, TargetReference> byTrackIndex;
    std::vector<std::int64_t> ambiguousTrackIndices;
};

// One cache reading: the cache's state with the population's project, tracks and strips.
struct Reading {
    struct State {
        bool hasDocument = true;
        bool axOccluded = false;
        std::uint64_t projectEpoch = 0;
        ProjectInfo project;
        Date projectFetchedAt = distantPast;
        TransportState transport;
        std::vector<TrackState> tracks;
        Date tracksFetchedAt = distantPast;
        std::optional<CacheProjectIdentity> tracksProjectIdentity;
        std::vector<RegionState> regions;
        Date regionsFetchedAt = distantPast;
        bool regionsComplete = false;
        std::optional<CacheProjectIdentity> regionsProjectIdentity;
        std::vector<MarkerState> markers;
        Date markersFetchedAt = distantPast;
        std::vector<ChannelStripState> channelStrips;
        Date mixerFetchedAt = distantPast;
    };
    State state;
    std::optional<int> fileTrackCount;
    bool projectFileNotBound = false;
};

// A strip's input proven by the checkmark of its own input menu during the request's fresh read:
// "bus" with its number, "physical" with its ports, or "no_input".
struct CheckedInputObservation {
    std::string kind;
    std::optional<std::int64_t> number;
    std::optional<std::vector<std::int64_t>> ports;
    std::string source = "ax_input_menu_checkmark";
    bool operator==(const CheckedInputObservation&) const = default;
};

// The report's routing domain: its grade and reasons, the graph's per-domain coverage, its nodes and
// edges and the snapshot they were captured in.
struct RoutingSection {
    Coverage coverage = Coverage::unavailable;
    std::vector<Reason> reasons;
    RoutingCoverage graph;
    std::vector<RoutingNode> nodes;
    std::vector<RoutingEdge> edges;
    std::string snapshotId;
};

struct AcceptedPopulation {
    Reading reading;
    CacheCaptureBoundary boundary;
    FreshPopulation population;
};

// One frozen census capture: the two cache boundaries that bracket it, what the cache (or the
// accepted population) held, and what was issued. Holds live elements; never encoded.
struct Capture {
    CacheCaptureBoundary before;
    CacheCaptureBoundary after;
    std::uint64_t projectEpoch = 0;
    ProjectInfo project;
    std::vector<TrackState> tracks;
    Date tracksFetchedAt = distantPast;
    std::vector<ChannelStripState> channelStrips;
    Date mixerFetchedAt = distantPast;
    std::optional<int> fileTrackCount;
    bool projectFileNotBound = false;
    std::optional<bool> requestedProjectMatches; // absent when the request named no project
    bool referencesEnabled = false;
    std::optional<TargetRegistrySnapshot> targetSnapshot;
    std::optional<IssuedTrackReferences> issued;
    std::optional<std::vector<std::optional<TargetReference>>> mixerReferences; // one slot per strip
    std::optional<ProjectIssuance> projectIssuance;
    Date beganAt = distantPast;
    Date endedAt = distantPast;
    std::string captureID;
    std::optional<FreshPopulation> freshPopulation;

    /// Equal boundaries and, when the capture has one, a stable fresh population.
    bool isSettled() const;
    /// Why the capture cannot vouch for anything: the live population moved, or the cache did.
    std::optional<Reason> stabilityReason() const;
    /// The reasons of the tracks domain, in their fixed order.
    std::vector<Reason> trackReasons() const;
    /// The strip's Mixer reference, only while the capture is settled.
    std::optional<TargetReference> stableMixerReference(std::size_t stripIndex) const;
    /// Whether references were meant to be issued and some are missing.
    bool needsReferenceIssuance() const;
    /// The strip's type label, only when the capture is settled, the label was read from the strip's
    /// own bound control, no other strip shares the binding and the texts agree.
    std::optional<StripTypeLabelObservation> stableTypeLabel(const ChannelStripState& strip) const;
    /// The strip's input as the request's own held input-menu read proved it, when the switch is on,
    /// the capture names the requested project, its fresh population is stable and every binding and
    /// text agrees exactly once; nothing otherwise.
    std::optional<CheckedInputObservation> checkedInputObservations(const ChannelStripState& strip,
                                                                    bool enabled) const;
    /// The routing graph of the capture's observations (the project state derived from its issuance).
    RoutingGraph::Graph routingGraph() const;
    /// The routing domain of the report; `unstable` when the capture has a stability reason.
    RoutingSection routingSection(bool unstable) const;
};

/// The sections every capture boundary covers: tracks, mixer, project.
const std::vector<CacheSectionID>& boundarySections();
/// Whether the project file at `bundlePath` is the cached project: its trimmed path is absolute and
/// both resolve (links followed, standardised) to the same path.
bool projectFileBinds(std::string_view bundlePath, const std::optional<std::string>& filePath);
/// One reading of the cache: the project file first, then the cache's sections at one instant.
Reading readCache(StateCache& cache, const LogicProjectFileReader::Runtime& projectFileReader);
/// One entry per strip: a reference for each strip with its own binding whose document is the
/// registry's project, while the registry stays at `snapshot`; nothing at all once stopped.
std::optional<std::vector<std::optional<TargetReference>>>
issueMixerReferences(const std::vector<ChannelStripState>& strips, TargetRegistry& registry,
                     const TargetRegistrySnapshot& snapshot, const std::function<bool()>& stop);

/// Takes one census capture between two cache boundaries, issuing project, track and Mixer
/// references only while the registry stays at one snapshot and withdrawing them when it moved.
/// Without a registry nothing is issued. Never fails: every shortfall is data in the capture.
Capture capture(StateCache& cache, TargetRegistry* registry, const LogicProjectFileReader::Runtime& projectFileReader,
                const std::optional<std::string>& projectRef, const std::function<Date()>& now,
                const std::optional<AcceptedPopulation>& accepted, const std::function<bool()>& stop);

/// The capture without a registry (nothing issued) and with a project-file reader that reads nothing.
Capture capture(StateCache& cache, const std::optional<std::string>& projectRef, const std::function<Date()>& clock,
                const std::optional<AcceptedPopulation>& accepted, const std::function<bool()>& stop);

} // namespace SessionPopulationObservation

namespace RoutingGraph {
/// The one place routing graphs are built from observations: a pure function of the capture and
/// the state of its project reference that never fails; every shortfall is a domain state and reason.
Graph captureFromObservations(const SessionPopulationObservation::Capture& capture, const ProjectIssuance& project);
} // namespace RoutingGraph

} // namespace corvane
