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

namespace corvane {

class StateCache;

namespace SessionPopulationObservation {

// The target registry's generation when references were issued (its project epoch and topology
// generation); a retained capture answers only while the registry still has it.
struct TargetRegistryGeneration {
    std::uint64_t projectEpoch = 0;
    std::uint64_t topologyGeneration = 0;
    bool operator==(const TargetRegistryGeneration&) const = default;
};

// The track references issued with a listing, by their raw reference texts.
struct IssuedTrackReferences {
    std::vector<std::optional<std::string>> byRow;
    std::map<std::int64_t, std::string> byTrackIndex;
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

struct Capture {
    CacheCaptureBoundary before;
    CacheCaptureBoundary after;
    std::uint64_t projectEpoch = 0;
    ProjectInfo project;
    std::vector<TrackState> tracks;
    std::vector<ChannelStripState> channelStrips;
    bool referencesEnabled = false;
    std::optional<TargetRegistryGeneration> targetSnapshot;
    std::optional<IssuedTrackReferences> issued;
    std::optional<std::vector<std::optional<std::string>>> mixerReferences;
    std::string captureID;
    std::optional<FreshPopulation> freshPopulation;

    /// The raw text of the strip's Mixer reference, only while the capture is stable: equal
    /// boundaries and, when present, a stable fresh population.
    std::optional<std::string> stableMixerReference(std::size_t stripIndex) const;
};

/// Builds the census capture around an accepted population (or around the cache alone): the
/// boundary before, the accepted reading's project, tracks and strips, and the boundary after.
/// References are issued by the target registry, which this build does not wire into captures, so
/// `referencesEnabled` is false. Never fails.
Capture capture(StateCache& cache, const std::optional<std::string>& projectRef, const std::function<Date()>& clock,
                const std::optional<AcceptedPopulation>& accepted, const std::function<bool()>& stop);

} // namespace SessionPopulationObservation

} // namespace corvane
