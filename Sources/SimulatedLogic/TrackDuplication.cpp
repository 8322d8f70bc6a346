#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

// Command-D (New Track With Duplicate Settings): each selected track that is not a stack gets a copy
// right below it, of the same type and settings but not record-enabled, named after it with " copy"
// (then " copy 2", " copy 3"... while that name is taken). The copies end up the selected tracks.

namespace corvane::simlogic {

void SimulatedLogicPro::Impl::duplicateSelectedTracks() {
    std::vector<std::uint64_t> copies;
    for (std::size_t i = 0; i < model.tracks.size(); ++i) {
        const Track& original = model.tracks[i];
        if (!original.selected || original.type == TrackType::stack || original.type == TrackType::master) continue;
        Track copy = original;
        copy.arm = false;
        copy.selected = false;
        std::string name = original.name + " copy";
        for (int n = 2; model.trackByName(name); ++n) name = original.name + " copy " + std::to_string(n);
        copy.name = name;
        copy.id = model.nextId++;
        copies.push_back(copy.id);
        model.tracks.insert(model.tracks.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(copy));
        ++i; // past the copy
    }
    if (copies.empty()) return;
    for (auto& t : model.tracks) t.selected = std::find(copies.begin(), copies.end(), t.id) != copies.end();
    model.project.dirty = true;
}

} // namespace corvane::simlogic
