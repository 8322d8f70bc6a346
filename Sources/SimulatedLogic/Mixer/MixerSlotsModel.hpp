#pragma once
// A strip's slots in the simulated model: its sends, its audio-effect inserts, its MIDI effects
// and instrument, the plug-in editor windows opened from its inserts, the Mixer's presentation
// controls (view mode and type filters) and the Inspector's left strip. Plain data.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedLogic/Mixer/PluginSliderModel.hpp"
#include "SimulatedLogic/Mixer/SendBypassBoxModel.hpp"

namespace corvane::simlogic {

struct SimSend {
    std::string destination; // "Bus 1"
    double level = 0;        // the knob's raw value
    std::string levelText;   // its value description ("-3.0 dB"); "" for none
    bool bypassed = false;
    std::optional<SendBypassFault> bypassFault{}; // how its bypass check box answers AXPress
    int bypassPresses = 0;                      // presses the check box received
    std::string mode{}; // "post_pan", "post_fader" or "pre_fader"; "": the send pop-ups' shared mode
};

struct SimPlugin {
    std::string name;
    bool bypassed = false;
    std::map<std::string, double> parameters; // described sliders of its editor window
    // The occupied slot is described with the empty-slot label instead of the plug-in's name, as
    // Logic Pro sometimes shows a placeholder.
    bool genericLabel = false;
    std::map<std::string, PluginSliderBehaviour> sliders{}; // how those sliders behave (PluginSliders.cpp)
};

struct StripSlots {
    std::vector<std::optional<SimSend>> sends; // nothing: an empty send slot
    std::vector<SimPlugin> inserts;            // top to bottom; one empty slot is shown below them
    std::vector<std::string> midiEffects;      // shown as one MIDI-effect slot when not empty
    std::optional<SimPlugin> instrument;
};

// An editor window opened from an insert (`insert` -1: the instrument).
struct SimEditorWindow {
    std::uint64_t id = 0;
    std::uint64_t track = 0;
    int insert = 0;
};

struct MixerPresentationState {
    bool shown = false;   // the Mixer's own control group is rendered (labelled area form)
    std::string mode = "all"; // "single", "tracks", "all"
    std::map<std::string, bool> filters{{"audio", true}, {"instrument", true}, {"aux", true},
                                        {"bus", true},   {"input", true},      {"output", true},
                                        {"master_vca", true}, {"midi", true}};
};

} // namespace corvane::simlogic
