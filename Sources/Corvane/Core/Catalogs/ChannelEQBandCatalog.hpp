#pragma once

// The stock Channel EQ's 24 band parameters (eight bands of three parameters each) with their raw
// Accessibility value ranges. The plug-ins tool reads and writes the bands through it; the stock plug-in
// catalogue derives its Channel EQ parameter metadata from it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ChannelEQBandCatalog {

struct Parameter {
    std::string id;            // "peak_2_gain"
    std::string bandName;      // "Peak 2"
    std::string parameterName; // "Frequency", "Gain", "Order" or "Q"
    std::string displayName;   // "Peak 2 Gain"
    std::string axDescription;
    std::string rawUnit;                    // "raw_ax_value"
    std::optional<std::string> displayUnit; // "Hz", "dB", "Q"; none for Order
    double lower = 0;
    double upper = 0;

    /// The raw unit, then the display unit when there is one.
    std::vector<std::string> acceptedUnits() const;
};

/// The bands in order (Low Cut, Low Shelf, Peak 1 to 4, High Shelf, High Cut), three parameters each:
/// Frequency; Order on the Cut bands, Gain elsewhere; Q.
const std::vector<Parameter>& parameters();

/// The parameter a caller names by band and parameter ("peak 2", "GAIN"): both names trimmed and
/// lower-cased (full Unicode, locale-independent) before they are compared with the catalogue's;
/// nothing when either is unknown.
std::optional<Parameter> parameter(std::string_view bandName, std::string_view parameterName);

} // namespace corvane::ChannelEQBandCatalog
