#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

// Logic Pro's default key commands, for keys nothing else took (no open menu, no field being
// edited, no modal dialog). Other keys and modifier combinations do nothing.

namespace corvane::simlogic {

void SimulatedLogicPro::Impl::keyCommand(std::uint16_t key, std::uint64_t flags) {
    namespace ef = platform::eventflags;
    const std::uint64_t mods = flags & (ef::command | ef::option | ef::control | ef::shift);
    const bool plain = mods == 0;
    const bool cmd = mods == ef::command;
    const bool cmdOpt = mods == (ef::command | ef::option);
    if (assignedKeyCommand(key, flags)) return;
    switch (key) {
    case 49: // space
        if (!plain || ignoresPress("controlbar/play")) return;
        if (model.transport.playing && !model.transport.paused) stopPlaying();
        else startPlaying();
        return;
    case 76: // keypad Enter: Play
        if (plain && !ignoresPress("controlbar/play")) startPlaying();
        return;
    case 82: // keypad 0: Stop
        if (plain && !ignoresPress("controlbar/stop")) applyAction("controlbar/stop", "AXPress");
        return;
    case 65: // keypad decimal: Pause
        if (plain) togglePause();
        return;
    case 44: // /: Go To Position
        if (plain) {
            model.ui.goToPositionOpen = true;
            model.ui.goToPositionText.clear();
        }
        return;
    case 36: // Return: go to the beginning
        if (plain) setPosition(0);
        return;
    case 15: // R: Record
        if (plain && !ignoresPress("controlbar/record")) applyAction("controlbar/record", "AXPress");
        return;
    case 43: // ,: Rewind
        if (plain) applyAction("controlbar/rewind", "AXPress");
        return;
    case 47: // .: Forward
        if (plain) applyAction("controlbar/forward", "AXPress");
        return;
    case 8: // C: Cycle
        if (plain && !ignoresPress("controlbar/cycle")) toggle(model.transport.cycle);
        return;
    case 40: // K: Metronome; Option-K: Key Commands; Option-Command-K: Open Marker List
        if (plain && !ignoresPress("controlbar/metronome")) toggle(model.transport.metronome);
        else if (mods == ef::option) openKeyCommandsWindow();
        else if (cmdOpt) openMarkerListWindow();
        return;
    case 39: // Option-': Create Marker
        if (mods == ef::option) createMarker();
        return;
    case 7: // X: Mixer
        if (plain && !model.mixerNavigation.keyXIgnored) toggle(model.windows.mixer);
        return;
    case 1: // Command-S: Save; Option-Command-S: New Software Instrument Track
        if (cmd) saveLocked(std::nullopt);
        else if (cmdOpt) addTrack(TrackType::softwareInstrument);
        return;
    case 0: // Option-Command-A: New Audio Track
        if (cmdOpt) addTrack(TrackType::audio);
        return;
    case 13: // Option-Command-W: Close Project
        if (cmdOpt) {
            model.project.open = false;
            model.windows.markerList = false;
            stopPlaying();
        }
        return;
    case 2: // Command-D: New Track With Duplicate Settings
        if (cmd) duplicateSelectedTracks();
        return;
    case 51: // Command-Delete: Delete Track
        if (cmd) menuCommand("Track", "Delete Track");
        return;
    default: return;
    }
}

} // namespace corvane::simlogic
