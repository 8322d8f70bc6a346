/*
 * Turns the text of a region listing into records in two stages: a shared parse that checks
 * encoding, syntax and depth, then a typed decode of the parsed value. A failure in either stage
 * comes back as error text.
 */
#include "Corvane/Tools/ProjectRegionDecoders.hpp"

#include "Corvane/Core/JSONHelpers.hpp"

#include <nlohmann/json.hpp>

namespace corvane::ProjectDispatcher {

namespace {

std::expected<nlohmann::json, std::string> parsed(std::string_view text) {
    if (!isValidUTF8(text))
        return std::unexpected(std::string("the text is not UTF-8"));
    // Listings are shallow; a bound keeps outside text from nesting without limit.
    auto value = parseJSONWithDepthLimit(text, 64);
    // Text nested deeper than the limit gets this same message, even if it is otherwise valid
    // JSON.
    if (!value)
        return std::unexpected(std::string("the text is not JSON"));
    return std::move(*value);
}

} // namespace

std::expected<std::optional<std::vector<RegionInfo>>, std::string> decodeRegionArray(std::string_view text) {
    auto value = parsed(text);
    if (!value)
        return std::unexpected(value.error());
    // Null is a success without a listing, so callers check the expected for an error first and
    // then the optional.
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

} // namespace corvane::ProjectDispatcher
