#pragma once

// Whether a verified write may touch a parameter at all, decided from the stock plug-in catalogue
// alone: the plug-in and parameter names resolved to catalogue keys, the parameter admitted (listed,
// actuable, with a write and a read-back method), the value checked against its declared units and
// range, and the walk target and reporting unit worked out. Reads nothing from Logic Pro; the same
// inputs always give the same answer.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Plugins/SliderIncrementWalk.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"

namespace corvane::VerifiedPluginChecks {

// The names as the caller gave them (untrimmed); for a Channel EQ band request `identity` is the
// band and `parameter` the band's parameter.
struct RequestedVerifiedParameter {
    std::string identity;
    std::string parameter;
    bool isChannelEQ = false;
};

struct ResolvedVerifiedParameter {
    std::string pluginID;
    std::string paramKey;   // the catalogue parameter's id
    std::string paramAlias; // the parameter as named (EQ: band, one space, parameter)
    StockPluginParameterMetadata metadata;
    std::optional<SliderIncrementWalk::Target> walkTarget; // slider walks only
    std::string responseDisplayUnit;
};

// The resolution, or the complete State C result text to answer.
using VerifiedParameterResolution = std::variant<ResolvedVerifiedParameter, std::string>;

using ParameterAliasResolver =
    std::function<std::optional<std::string>(std::string_view pluginID, std::string_view alias)>;

struct PreflightRequest {
    RequestedVerifiedParameter requested;
    std::optional<std::string> unit; // untrimmed
    std::string operation;
    int track = 0;
    double value = 0; // finite: the request's validation refuses other values
    int insert = 0;
};

// "plugin_id_requested" (and for a band "band_requested" and "parameter_requested"); the handler adds
// "track_index". The target identity of the refusals that come before the catalogue is consulted.
nlohmann::json requestedPluginIdentity(const RequestedVerifiedParameter& requested);

// The checks in order, the first failing one answering. Production binds `lookup` to
// stockPluginCatalogEntry and `resolveAlias` to stockParameterAlias.
VerifiedParameterResolution preflightVerifiedParameter(const PreflightRequest& request,
                                                       const StockPluginEntryLookup& lookup,
                                                       const ParameterAliasResolver& resolveAlias,
                                                       const nlohmann::json& requestedTargetIdentity);
// The same with stockParameterAlias as the resolver (a band request never consults it).
VerifiedParameterResolution preflightVerifiedEQBandParameter(const PreflightRequest& request,
                                                             const StockPluginEntryLookup& lookup,
                                                             const nlohmann::json& requestedTargetIdentity);

// An integral value within the signed 64-bit range prints as an integer (minus zero as 0); any other
// as its shortest round-trip decimal text.
std::string formatParameterNumber(double value);

} // namespace corvane::VerifiedPluginChecks
