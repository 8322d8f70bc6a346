#pragma once

// The two forms in which "region.get_regions" answers its listing: a bare array of regions, or the
// inventory payload that also says whether the listing covers the whole arrangement. Shared by the
// project tool and the track regions resource.

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ProjectDispatcher {

/// The regions of a legacy array; nothing for JSON null; an error for text that is not UTF-8, not JSON
/// or not an array of regions.
std::expected<std::optional<std::vector<RegionInfo>>, std::string> decodeRegionArray(std::string_view text);
/// The inventory payload; an error for anything else.
std::expected<RegionInventoryPayload, std::string> decodeRegionInventoryPayload(std::string_view text);

} // namespace corvane::ProjectDispatcher
