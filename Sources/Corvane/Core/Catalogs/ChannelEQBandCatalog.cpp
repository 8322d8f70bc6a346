/*
 * Generates the Channel EQ parameter list from a table of eight bands and looks entries up by band
 * and parameter name. The list is built at first use and shared by reference from then on.
 */
#include "Corvane/Core/Catalogs/ChannelEQBandCatalog.hpp"

#include "Corvane/Core/Catalogs/CatalogText.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace corvane::ChannelEQBandCatalog {

std::vector<std::string> Parameter::acceptedUnits() const {
    std::vector<std::string> units{rawUnit};
    if (displayUnit)
        units.push_back(*displayUnit);
    return units;
}

const std::vector<Parameter>& parameters() {
    // The lambda runs once, during the thread-safe initialisation of the static, and yields 8 x 3
    // = 24 entries in table order.
    static const std::vector<Parameter> list = [] {
        const std::array<std::pair<const char*, const char*>, 8> bands{{{"low_cut", "Low Cut"},
                                                                         {"low_shelf", "Low Shelf"},
                                                                         {"peak_1", "Peak 1"},
                                                                         {"peak_2", "Peak 2"},
                                                                         {"peak_3", "Peak 3"},
                                                                         {"peak_4", "Peak 4"},
                                                                         {"high_shelf", "High Shelf"},
                                                                         {"high_cut", "High Cut"}}};
        std::vector<Parameter> out;
        for (const auto& [key, band] : bands) {
            std::string bandName = band;
            // The band's kind is read from the end of its name, so renaming a band can change
            // which parameters and limits it gets.
            bool cut = bandName.ends_with("Cut");
            bool shelf = bandName.ends_with("Shelf");
            auto add = [&](const std::string& name, std::optional<std::string> unit, double upper) {
                std::string lower = name;
                for (auto& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Fields are filled by position, so this order must follow the struct. Key
                // "peak_2" with "Gain" gives id "peak_2_gain", and "Peak 2 Gain" serves as both
                // display name and Accessibility description.
                out.push_back(Parameter{std::string(key) + "_" + lower, bandName, name, bandName + " " + name,
                                        bandName + " " + name, "raw_ax_value", std::move(unit), 0.0, upper});
            };
            add("Frequency", "Hz", 1050.0);
            if (cut)
                add("Order", std::nullopt, 5.0);
            else
                add("Gain", "dB", 480.0);
            // The upper limit of Q depends on the band: 52 on the two shelves, 127 on the cuts and
            // peaks.
            add("Q", "Q", shelf ? 52.0 : 127.0);
        }
        return out;
    }();
    return list;
}

std::optional<Parameter> parameter(std::string_view bandName, std::string_view parameterName) {
    // The same normalisation is applied to the caller's names and the catalogue's, so " peak 2 "
    // matches "Peak 2". Blanks inside a name still count: "peak2" finds nothing.
    auto key = [](std::string_view text) { return CatalogText::lowercased(CatalogText::trimmed(text)); };
    const std::string band = key(bandName);
    const std::string name = key(parameterName);
    for (const auto& p : parameters())
        if (key(p.bandName) == band && key(p.parameterName) == name)
            return p;
    return std::nullopt;
}

} // namespace corvane::ChannelEQBandCatalog
