#pragma once
// The regions of the arrangement as the simulated Logic Pro keeps them (Regions.cpp renders and
// edits them; RegionsScene.cpp reads and dumps the scene member "regions").

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::simlogic {

// A note of a MIDI region, placed from the region's start at 480 ticks per quarter note.
struct RegionNote {
    long long tick = 0;
    long long length = 480;
    int pitch = 60;
    int velocity = 100;
    int channel = 1; // 1 to 16
    bool operator==(const RegionNote&) const = default;
};

struct Region {
    std::uint64_t id = 0;        // stable identity inside one run (not part of a scene)
    std::string track;           // the name of the track it lies on
    std::string name;
    std::string kind = "midi";   // "midi", "audio" or "drummer"
    long long startBar = 1;
    long long endBar = 2;        // the bar it ends at (exclusive), after startBar
    bool selected = false;
    bool barForm = true;         // its help states where it starts and ends
    std::string quantize = "off"; // the Region inspector's quantize grid ("off", "1/16"...)
    std::vector<RegionNote> notes; // MIDI regions: what an export of the MIDI tracks writes
};

// Faults the scene can arm.
struct RegionFaults {
    bool selectReportsFailure = false; // an AXSelected write answers failure, yet selects
    bool selectToggles = false;        // an AXSelected write toggles whatever was written
    bool moveIgnored = false;          // Edit > Move > To Playhead changes nothing
    bool quantizeMenuStaysOpen = false; // the quantize value menu ignores AXCancel and stays after a choice
    bool quantizeNotApplied = false;    // choosing a grid closes the menu but changes nothing
    bool selectionUnlisted = false;     // the layout area's AXSelectedChildren names no selected region
};

struct RegionsState {
    std::vector<Region> items;
    int nonRegionItems = 0; // layout items in the track content that are not regions
    RegionFaults faults;
    bool quantizeMenuOpen = false; // the Region inspector's quantize value menu is open (Quantize.cpp)
};

} // namespace corvane::simlogic
