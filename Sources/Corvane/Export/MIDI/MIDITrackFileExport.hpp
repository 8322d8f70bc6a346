#pragma once

// What a per-track MIDI export observed of the open project before it touched anything: the project's
// reference and file, how completely the track list was read, and the tracks in header order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Population/PopulationCensus.hpp"

namespace corvane::MIDITrackFileExport {

struct Track {
    std::int64_t index = 0;
    std::optional<std::string> reference;
    std::string name;
    bool operator==(const Track&) const = default;
};

struct Observation {
    std::optional<std::string> projectReference;
    std::optional<std::string> projectPath;
    SessionPopulationObservation::Coverage coverage = SessionPopulationObservation::Coverage::unavailable;
    std::vector<Track> tracks;
    bool operator==(const Observation&) const = default;
};

} // namespace corvane::MIDITrackFileExport
