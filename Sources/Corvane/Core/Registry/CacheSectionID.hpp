#pragma once

#include <optional>
#include <string_view>

namespace corvane {

/// The sections of the state cache; each section's text is its case name.
enum class CacheSectionID {
    transport,
    tracks,
    mixer,
    project,
    pluginInventory,
    libraryInventory,
};

inline std::string_view rawValue(CacheSectionID section) {
    switch (section) {
    case CacheSectionID::transport: return "transport";
    case CacheSectionID::tracks: return "tracks";
    case CacheSectionID::mixer: return "mixer";
    case CacheSectionID::project: return "project";
    case CacheSectionID::pluginInventory: return "pluginInventory";
    case CacheSectionID::libraryInventory: return "libraryInventory";
    }
    return "";
}

} // namespace corvane
