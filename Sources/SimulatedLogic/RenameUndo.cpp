#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

// A track rename's undo history: each rename puts a "Track Name" entry on top of the Edit menu's
// Undo; undoing it gives the track its old name back, redoing it the new one again. The track is
// found by its identity, so a rename undone after the track moved still reaches it.

namespace corvane::simlogic {

namespace {
constexpr const char* kRenameUndoAction = "Track Name";
}

void SimulatedLogicPro::Impl::noteRenameUndo(std::uint64_t track, const std::string& before, const std::string& after) {
    model.menus.undo.push_back(kRenameUndoAction);
    model.trackRename.undoRenames.push_back({track, before, after});
}

bool SimulatedLogicPro::Impl::nextUndoIsRename(bool redo) const {
    const auto& history = redo ? model.menus.redo : model.menus.undo;
    const auto& renames = redo ? model.trackRename.redoRenames : model.trackRename.undoRenames;
    return !history.empty() && history.back() == kRenameUndoAction && !renames.empty();
}

void SimulatedLogicPro::Impl::stepRenameHistory(bool redo) {
    auto& from = redo ? model.trackRename.redoRenames : model.trackRename.undoRenames;
    auto& to = redo ? model.trackRename.undoRenames : model.trackRename.redoRenames;
    auto entry = from.back();
    from.pop_back();
    for (auto& t : model.tracks) {
        if (t.id != entry.track) continue;
        const std::string& name = redo ? entry.after : entry.before;
        model.mixer.noteRename(t.id, t.stripName.has_value(), t.name, name);
        t.name = name;
        model.project.dirty = true;
    }
    to.push_back(std::move(entry));
}

} // namespace corvane::simlogic
