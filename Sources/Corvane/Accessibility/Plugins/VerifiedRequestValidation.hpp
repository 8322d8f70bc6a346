#pragma once

// The front doors of the four verified plug-in parameter operations, before anything of Logic Pro is
// read: the request's texts parsed strictly (a number is wholly consumed or refused), the keys a read
// must carry and must not carry, and for a read the catalogue's decision whether the parameter has a
// verified read at all and in which unit. Every refusal is a finished State C result text.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Corvane/Accessibility/ControlsView/ControlsViewParameterReader.hpp"
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"

namespace corvane::VerifiedPluginRequests {

inline constexpr const char* kSetParamOperation = "logic_plugins.set_param_verified";
inline constexpr const char* kSetEQBandOperation = "logic_plugins.set_eq_band_verified";
inline constexpr const char* kGetParamOperation = "logic_plugins.get_param_verified";
inline constexpr const char* kGetEQStateOperation = "logic_plugins.get_channel_eq_state_verified";
inline constexpr const char* kChannelEQPluginID = "logic.stock.effect.channel_eq";

// A decimal integer with an optional sign, nothing else, at least 0 and small enough to index.
std::optional<int> parseIndex(const std::string& text);
// A C-locale decimal (or hexadecimal floating-point) number consuming the whole text, finite.
std::optional<double> parseFiniteValue(const std::string& text);

// ---- Writes ----

struct ValidatedWrite {
    int track = 0;
    int insert = 0;
    std::string identity;  // "plugin", or the band; untrimmed
    std::string parameter; // "param", or the band's parameter; untrimmed
    double value = 0;
    std::optional<std::string> unit;
    std::string mode; // absent: empty
    std::optional<std::string> projectExpectedPath;
};

// The checks in order (track, insert, name, parameter, value); the first failing one answers its
// "invalid_params" refusal.
std::variant<ValidatedWrite, std::string> validateWriteRequest(const ChannelParams& params, bool channelEQBand);

// ---- Reads ----

struct ValidatedParamRead {
    int track = 0;
    int insert = 0;
    std::string pluginID;
    std::string paramKey;   // canonical
    std::string paramAlias; // "param" as given
    std::string readUnit;
    std::string projectExpectedPath;
    bool checkboxReadable = false;
    std::optional<ControlsViewParameterReader::Kind> controlsViewKind;
};

// The read's validation and its catalogue decision (nothing of Logic Pro read).
std::variant<ValidatedParamRead, std::string> validateParamRead(const ChannelParams& params,
                                                                const StockPluginEntryLookup& lookup);

struct ValidatedEQStateRead {
    int track = 0;
    int insert = 0;
    std::string projectExpectedPath;
};

std::variant<ValidatedEQStateRead, std::string> validateEQStateRead(const ChannelParams& params);

} // namespace corvane::VerifiedPluginRequests
