/*
 * Keeps a map from a channel and controller pair to a command name, filled by learnKeyCommand and
 * searched by midiKeyCommand, which acts on the model for a matching control change and then
 * renders.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

// Key commands bound to MIDI control changes with Logic Pro's MIDI Learn. A press is the controller
// at a non-zero value; the release (value 0) does nothing. Nothing is sent back.

namespace corvane::simlogic {

namespace {

// Each name needs a branch in midiKeyCommand: without one it could be learnt, but a press would
// only render.
const std::set<std::string, std::less<>>& knownCommands() {
    static const std::set<std::string, std::less<>> names = {
        "Play", "Stop", "Record", "Cycle Mode", "Metronome Click", "Count-in", "Toggle Record Enable",
        "Show/Hide Mixer", "Create Marker"};
    return names;
}

} // namespace

bool SimulatedLogicPro::learnKeyCommand(std::uint8_t channel, std::uint8_t controller, std::string command) {
    if (channel > 15 || controller > 127 || !knownCommands().contains(command)) return false;
    std::lock_guard lock(impl_->mutex);
    // Assigning through the key lets a second binding for the same pair replace the first.
    impl_->learntKeyCommands[{channel, controller}] = std::move(command);
    return true;
}

void SimulatedLogicPro::Impl::midiKeyCommand(const std::vector<std::uint8_t>& bytes) {
    // For example, B2 14 7F passes and is looked up as channel 2, controller 20; B2 14 00 stops
    // here.
    if (bytes.size() != 3 || (bytes[0] & 0xF0) != 0xB0 || bytes[2] == 0) return;
    auto it = learntKeyCommands.find({static_cast<std::uint8_t>(bytes[0] & 0x0F), bytes[1]});
    if (it == learntKeyCommands.end() || !model.application.running) return;
    const std::string& command = it->second;
    if (command == "Play") startPlaying();
    else if (command == "Stop") applyAction("controlbar/stop", "AXPress");
    else if (command == "Record") applyAction("controlbar/record", "AXPress");
    else if (command == "Cycle Mode") toggle(model.transport.cycle);
    else if (command == "Metronome Click") toggle(model.transport.metronome);
    else if (command == "Count-in") toggle(model.transport.countIn);
    else if (command == "Show/Hide Mixer") toggle(model.windows.mixer);
    else if (command == "Create Marker") createMarker();
    else if (command == "Toggle Record Enable")
        for (auto& track : model.tracks)
            if (track.selected) toggle(track.arm);
    render();
}

} // namespace corvane::simlogic
