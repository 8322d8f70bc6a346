#pragma once

// What target resolution reads of the state cache: three sections, each answered as a copy taken in
// one visit to the cache. The cache fills these readers; an absent reader reads as an empty section,
// so a reference that needs that section is refused rather than trusted.

#include <functional>
#include <vector>

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"

namespace corvane::TargetRefResolver {

struct CacheAccess {
    std::function<ProjectInfo()> project;
    std::function<std::vector<ChannelStripState>()> channelStrips;
    std::function<std::vector<TrackState>()> tracks;
};

} // namespace corvane::TargetRefResolver
