#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/Mixer/ControlsView.hpp"

// What the application does on its own, and the two states a test puts it in from outside: hidden
// (its windows off screen) and a track name being edited.
//
// Scheduled changes are timed on the injected clock from the moment the scene was loaded. They are
// made when the application is next looked at through its state (snapshot, running) — the window
// list reads both, so every reader that starts by asking for Logic Pro's windows sees them.

namespace corvane::simlogic {

bool SimulatedLogicPro::Impl::applyScheduledChanges() {
    if (model.application.running && libraryDue()) render();
    if (model.application.running && mixerVisibilityDue()) render();
    if (model.application.running && pluginEditorsDue()) render();
    if (model.application.running && controlsViewDue(model, clock())) render();
    if (model.application.running && insertMountsDue()) render();
    if (model.application.running && projectPanelsDue()) render();
    if (!model.application.running) return false;
    const double elapsed = clock() - sceneLoadedAt;
    bool changed = handEditsDue(elapsed);
    while (!model.scheduled.empty() && model.scheduled.front().at <= elapsed) {
        Track track = model.scheduled.front().addTrack;
        model.scheduled.erase(model.scheduled.begin());
        track.id = model.nextId++;
        model.tracks.push_back(std::move(track));
        model.project.dirty = true;
        changed = true;
    }
    if (changed) render();
    return changed;
}

void SimulatedLogicPro::setHidden(bool hidden) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.application.hidden = hidden;
    impl_->render();
}

bool SimulatedLogicPro::editTrackName(std::string_view trackName) {
    std::lock_guard lock(impl_->mutex);
    for (const Track* t : impl_->model.visibleTracks()) {
        if (t->name != trackName) continue;
        impl_->focusField("track/" + std::to_string(t->id) + "/name", t->name);
        impl_->render();
        return true;
    }
    return false;
}

} // namespace corvane::simlogic
