#pragma once

// A small simulated project for the slot readers: an audio strip with two inserts (the second
// bypassed) and an assigned send, an instrument strip (MIDI effect, instrument, one insert, an
// empty send slot), an aux strip with only its empty insert slot and a bus strip without slots.

#include "MixerFixture.hpp"

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

namespace corvane::mixertest {

inline simlogic::Model slotsScene(const std::function<void(simlogic::Model&)>& change = {}) {
    auto m = simlogic::demoScene();
    m.tracks.clear();
    auto add = [&](std::string name, simlogic::TrackType type) {
        simlogic::Track t;
        t.name = std::move(name);
        t.type = type;
        m.tracks.push_back(t);
    };
    add("Vocal", simlogic::TrackType::audio);
    add("Synth", simlogic::TrackType::softwareInstrument);
    add("Echo", simlogic::TrackType::aux);
    add("Drum Bus", simlogic::TrackType::bus);
    m.tracks[0].selected = true;
    m.tracks[0].volume = -6;
    m.tracks[1].pan = 20;
    m.windows.mixer = true;
    m.assignIds();
    simlogic::StripSlots vocal;
    vocal.inserts = {{"Channel EQ", false, {{"Gain", 0.5}}}, {"Compressor", true, {{"Threshold", 0.3}, {"Ratio", 0.2}}}};
    vocal.sends = {simlogic::SimSend{"Bus 1", 90, "-3.0 dB", false}};
    simlogic::StripSlots synth;
    synth.midiEffects = {"Arpeggiator"};
    synth.instrument = simlogic::SimPlugin{"Alchemy", false, {}};
    synth.inserts = {{"Gain", false, {}}};
    synth.sends = {std::nullopt};
    m.mixer.slots[m.tracks[0].id] = vocal;
    m.mixer.slots[m.tracks[1].id] = synth;
    m.mixer.slots[m.tracks[2].id] = simlogic::StripSlots{};
    if (change)
        change(m);
    return m;
}

} // namespace corvane::mixertest
