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

#include "Corvane/Accessibility/PopulationTypes.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/CacheCaptureBoundary.hpp"
#include "Corvane/State/ProjectIssuance.hpp"
#include "Corvane/State/TargetReference.hpp"

namespace corvane {

class StateCache;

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

    /// The strip's Mixer reference, only while the capture is stable: equal boundaries and, when
    /// present, a stable fresh population.
    std::optional<TargetReference> stableMixerReference(std::size_t stripIndex) const;
};

/// Builds the census capture around an accepted population (or around the cache alone): the
/// boundary before, the accepted reading's project, tracks and strips, and the boundary after.
/// References are issued by the target registry, which this build does not wire into captures, so
/// `referencesEnabled` is false. Never fails.
Capture capture(StateCache& cache, const std::optional<std::string>& projectRef, const std::function<Date()>& clock,
                const std::optional<AcceptedPopulation>& accepted, const std::function<bool()>& stop);

} // namespace SessionPopulationObservation

} // namespace corvane
