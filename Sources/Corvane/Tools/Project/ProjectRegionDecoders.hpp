#pragma once

// The two forms in which "region.get_regions" answers its listing: a bare array of regions, or the
// inventory payload that also says whether the listing covers the whole arrangement. Shared by the
// project tool and the track regions resource.

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Core/Registry/CacheCaptureBoundary.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class StateCache;

namespace ProjectDispatcher {

/// The regions of a legacy array; nothing for JSON null; an error for text that is not UTF-8, not JSON
/// or not an array of regions.
std::expected<std::optional<std::vector<RegionInfo>>, std::string> decodeRegionArray(std::string_view text);
/// The inventory payload; an error for anything else.
std::expected<RegionInventoryPayload, std::string> decodeRegionInventoryPayload(std::string_view text);

/// Stores a successful listing in the cache's regions section: a bare array counts as incomplete, an
/// inventory as complete only when it says so. Refused by the cache when its project is no longer the
/// one `identity` names (taken before the read); a failed route or an undecodable text stores nothing.
void cacheRegionInventory(std::string_view text, bool isError, StateCache& cache,
                          const std::optional<CacheProjectIdentity>& identity);

} // namespace ProjectDispatcher

} // namespace corvane
