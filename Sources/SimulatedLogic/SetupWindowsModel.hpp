#pragma once
// The model of Logic Pro's Control Surface Setup window (with its Install picker and the neighbouring
// control-surface settings window) and of its Key Commands window. Transient interface state plus
// the configuration they edit; not part of a scene.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::simlogic {

struct ControlSurfaceCatalogueRow {
    std::string manufacturer;
    std::string model;
};

struct ControlSurfaceState {
    // The installed device's model; nothing: no control surface installed.
    std::optional<std::string> installedModel;
    std::string outputPort = "Off";
    std::string inputPort = "Off";
    // The MIDI ports the pop-ups offer.
    std::vector<std::string> ports = {"Off", "IAC Driver Bus 1", "Corvane-MCU-Internal"};
    // The items of Logic Pro > Control Surfaces, in order (canonical English).
    std::vector<std::string> menuItems = {"Setup…", "Bypass All Control Surfaces", "Settings…"};
    std::vector<ControlSurfaceCatalogueRow> catalogue = {
        {"Behringer", "BCF2000"},
        {"Loud Technologies / Mackie", "Mackie Control"},
        {"Loud Technologies / Mackie", "Mackie Control Extender"},
        {"Loud Technologies / Mackie", "Mackie Control C"},
    };
    // Whether Logic Pro talks to a surface on "Corvane-MCU-Internal" at all: a scene that says no
    // surface is installed starts silent until the Setup window binds one. A scene that does not say
    // keeps the surface talking whatever the Setup window shows.
    bool answering = true;
    // Logic Pro sends the bound surface nothing at all (the scene's "silent").
    bool silent = false;
    bool setupOpen = false;
    bool newMenuOpen = false;
    bool installOpen = false;
    bool settingsOpen = false;
    std::optional<std::size_t> selectedRow;   // in the Install picker
    std::optional<std::string> openPortMenu;  // "output" or "input"
};

// A Mackie Control installed with both ports on the server's internal port pair.
inline bool mackieControlBound(const ControlSurfaceState& cs) {
    return cs.installedModel == std::optional<std::string>("Mackie Control") &&
           cs.outputPort == "Corvane-MCU-Internal" && cs.inputPort == "Corvane-MCU-Internal";
}

struct KeyCommandEntry {
    std::string name; // canonical English
    std::optional<std::pair<std::uint16_t, std::uint64_t>> chord; // key code and modifier flags
};

struct KeyCommandsState {
    bool open = false;
    bool learn = false;
    bool searchFocused = false;
    std::string search;
    std::optional<std::size_t> selected; // index into `commands`
    std::vector<KeyCommandEntry> commands = {
        {"Record", std::pair<std::uint16_t, std::uint64_t>{15, 0}},
        {"Toggle Track Record Enable", std::nullopt},
        {"Toggle Track Mute", std::nullopt},
        {"Toggle Track Solo", std::nullopt},
        {"Open Marker List", std::pair<std::uint16_t, std::uint64_t>{40, 0x180000}},
    };
    // The chord that Learn met on another command, waiting for the user's answer in a sheet.
    struct Conflict {
        std::size_t owner;
        std::pair<std::uint16_t, std::uint64_t> chord;
    };
    std::optional<Conflict> conflict;
};

} // namespace corvane::simlogic
