#pragma once

// The version of a state-cache section and a boundary over several sections. A writer or a census
// takes one before it reads Logic Pro and is refused afterwards when the cache moved underneath it.
// They live here, below the cache, because the interface reads carry a boundary back too.

#include "Corvane/Core/Registry/CacheSectionID.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace corvane {

struct CacheSectionVersion {
    std::uint64_t projectEpoch = 0;
    std::uint64_t sectionRevision = 0;
    bool operator==(const CacheSectionVersion&) const = default;
};

struct CacheCaptureBoundary {
    std::map<CacheSectionID, CacheSectionVersion> versions;
    std::uint64_t occlusionRevision = 0;
    bool hasDocument = true;
    bool axOccluded = false;
    bool operator==(const CacheCaptureBoundary&) const = default;
};

// The project under which a section was stored: the project epoch with the standardized absolute
// path of the project.
struct CacheProjectIdentity {
    std::uint64_t epoch = 0;
    std::string path;
    bool operator==(const CacheProjectIdentity&) const = default;
};

} // namespace corvane
