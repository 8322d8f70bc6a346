#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

// The track key commands of Logic Pro's defaults: M toggles Mute and S toggles Solo of the selected
// tracks, and the "Toggle Track Record Enable" chord (Control-Shift-E unless a scene says otherwise)
// toggles their record-enable, or is unmapped, or is bound to Record and starts recording instead.
// A key that arrives as a composed character (a Korean input method) matches no command. A press
// fault on a track's button holds for its key too, as for the control bar. A header check box can be
// forced to read the mixed value 2, as a button standing for several states does.

namespace corvane::simlogic {

namespace {

bool composed(const platform::KeyboardEvent& k) {
    for (char16_t c : k.unicodeText)
        if (c > 0x7F) return true;
    return false;
}

} // namespace

bool SimulatedLogicPro::Impl::trackHeaderTakesKey(const platform::KeyboardEvent& k) {
    namespace ef = platform::eventflags;
    const std::uint64_t mods = k.flags & (ef::command | ef::option | ef::control | ef::shift);
    const auto& ui = model.ui;
    const bool mute = k.virtualKey == 46 && mods == 0;
    const bool solo = k.virtualKey == 1 && mods == 0;
    const bool arm = k.virtualKey == ui.armKeyCode && mods == ui.armKeyFlags && mods != 0;
    if (!mute && !solo && !arm) return false;
    if (composed(k)) return true;
    // Unmapped: only a chord learnt in the Key Commands window can act on it.
    if (arm && ui.armKey == InterfaceState::ArmKey::unmapped) return false;
    if (arm && ui.armKey == InterfaceState::ArmKey::startsRecording) {
        if (!ignoresPress("controlbar/record")) applyAction("controlbar/record", "AXPress");
        return true;
    }
    const char* part = mute ? "mute" : solo ? "solo" : "arm";
    for (auto& t : model.tracks) {
        if (!t.selected) continue;
        if (ignoresPress("track/" + std::to_string(t.id) + "/" + part)) continue;
        if (mute) {
            t.mute = !t.mute;
            model.project.dirty = true;
        } else if (solo) {
            if (t.type == TrackType::master) continue;
            t.solo = !t.solo;
            model.project.dirty = true;
        } else {
            t.arm = !t.arm;
        }
    }
    return true;
}

bool SimulatedLogicPro::forceHeaderCheckboxMixed(std::string_view trackName, std::string_view part, bool mixed) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& t : impl_->model.tracks) {
        if (t.name != trackName) continue;
        const std::string key = "track/" + std::to_string(t.id) + "/" + std::string(part);
        if (mixed) impl_->mixedCheckboxes.insert(key);
        else impl_->mixedCheckboxes.erase(key);
        impl_->render();
        return true;
    }
    return false;
}

bool SimulatedLogicPro::Impl::askTrackDeletion() {
    if (!model.ui.confirmTrackDeletion) return false;
    Dialog sheet;
    sheet.title = label("Delete Tracks");
    sheet.buttons = {label("Cancel"), label("Delete")};
    sheet.defaultButton = sheet.buttons.back();
    sheet.sheet = true;
    model.dialogs.push_back(sheet);
    model.assignIds();
    model.ui.deleteSheet = model.dialogs.back().id;
    return true;
}

void SimulatedLogicPro::Impl::trackDialogAnswered(std::uint64_t dialogId, const std::string& button) {
    if (newTrackSheetAnswered(dialogId, button)) return;
    if (model.ui.deleteSheet != dialogId) return;
    model.ui.deleteSheet.reset();
    if (button == label("Delete")) deleteSelectedTracks();
}

} // namespace corvane::simlogic
