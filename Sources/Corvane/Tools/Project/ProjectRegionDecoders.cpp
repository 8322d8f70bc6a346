/*
 * Decodes the text of a region listing and stores it in the state cache. Both decoders share one
 * parsing step that checks encoding, syntax and nesting depth before a record is read. The caching
 * function tries the bare array, then the inventory payload, converts the regions, and hands them
 * to the cache in one turn together with the project identity its caller took earlier.
 */
#include "Corvane/Tools/Project/ProjectRegionDecoders.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/State/StateCache.hpp"

#include <nlohmann/json.hpp>

namespace corvane::ProjectDispatcher {

namespace {

// The encoding is tested first, so malformed bytes get an error of their own and never reach the
// JSON parser.
std::expected<nlohmann::json, std::string> parsed(std::string_view text) {
    if (!isValidUTF8(text))
        return std::unexpected(std::string("the text is not UTF-8"));
    // Listings are shallow; a bound keeps outside text from nesting without limit.
    auto value = parseJSONWithDepthLimit(text, 64);
    if (!value)
        return std::unexpected(std::string("the text is not JSON"));
    return std::move(*value);
}

} // namespace

std::expected<std::optional<std::vector<RegionInfo>>, std::string> decodeRegionArray(std::string_view text) {
    auto value = parsed(text);
    if (!value)
        return std::unexpected(value.error());
    // JSON null is a success without a list, which differs from "[]", a success with a list of no
    // regions.
    if (value->is_null())
        return std::optional<std::vector<RegionInfo>>();
    auto regions = decodeRecord<std::vector<RegionInfo>>(*value);
    if (!regions)
        return std::unexpected(regions.error());
    return std::optional<std::vector<RegionInfo>>(std::move(*regions));
}

std::expected<RegionInventoryPayload, std::string> decodeRegionInventoryPayload(std::string_view text) {
    auto value = parsed(text);
    if (!value)
        return std::unexpected(value.error());
    return decodeRecord<RegionInventoryPayload>(*value);
}

void cacheRegionInventory(std::string_view text, bool isError, StateCache& cache,
                          const std::optional<CacheProjectIdentity>& identity) {
    if (isError)
        return;
    // The legacy array first; JSON null, an object or anything else tries the inventory payload.
    std::optional<std::pair<std::vector<RegionInfo>, bool>> listing;
    // The second test looks at the inner optional, so "[]" passes and is stored as an empty,
    // incomplete listing, while null goes on to the payload.
    if (auto array = decodeRegionArray(text); array && *array)
        listing.emplace(std::move(**array), false);
    else if (auto payload = decodeRegionInventoryPayload(text))
        listing.emplace(std::move(payload->regions), payload->complete.value_or(false));
    if (!listing)
        return;
    std::vector<RegionState> regions;
    for (const auto& info : listing->first)
        regions.push_back(RegionState::fromRegionInfo(info));
    // The regions are converted before this point, so the cache's turn covers only the update.
    const bool complete = listing->second;
    cache.isolated([&](StateCache::Isolated& state) {
        // Refused when the project changed while Logic Pro was being read.
        state.updateRegions(regions, complete, identity);
    });
}

} // namespace corvane::ProjectDispatcher
