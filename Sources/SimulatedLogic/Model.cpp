/*
 * Builds the demo project's path, converts track types to and from their scene spelling, finds
 * tracks, hands out ids and works out which tracks show as header rows. An id of 0 means none yet,
 * so a new track needs assignIds before trackById can single it out. The lookups return pointers
 * into the tracks vector, which adding or erasing tracks can invalidate.
 */
#include "SimulatedLogic/Model.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace corvane::simlogic {

namespace {
constexpr std::array<std::pair<TrackType, std::string_view>, 8> kTypeNames{{
    {TrackType::audio, "audio"},
    {TrackType::softwareInstrument, "software_instrument"},
    {TrackType::drummer, "drummer"},
    {TrackType::externalMIDI, "external_midi"},
    {TrackType::aux, "aux"},
    {TrackType::bus, "bus"},
    {TrackType::master, "master"},
    {TrackType::stack, "stack"},
}};
} // namespace

std::string demoProjectPath() {
    std::string home;
    // Only an absolute HOME counts; an unset, empty or relative one falls through to the password
    // database, and failing both leaves the path empty.
    if (const char* variable = std::getenv("HOME"); variable && *variable == '/') {
        home = variable;
    } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir == '/') {
        home = entry->pw_dir;
    }
    if (home.empty()) return {};
    return (std::filesystem::path(home) / "Music" / "Demo.logicx").lexically_normal().string();
}

std::string_view trackTypeName(TrackType type) {
    for (const auto& [t, n] : kTypeNames)
        if (t == type) return n;
    return "audio";
}

std::optional<TrackType> trackTypeFromName(std::string_view name) {
    for (const auto& [t, n] : kTypeNames)
        if (n == name) return t;
    return std::nullopt;
}

Track* Model::trackById(std::uint64_t id) {
    for (auto& t : tracks)
        if (t.id == id) return &t;
    return nullptr;
}
const Track* Model::trackById(std::uint64_t id) const { return const_cast<Model*>(this)->trackById(id); }

Track* Model::trackByName(std::string_view name) {
    for (auto& t : tracks)
        if (t.name == name) return &t;
    return nullptr;
}

// Tracks, dialogs and regions draw on one counter, and nonzero ids are kept, so repeated calls
// renumber nothing.
void Model::assignIds() {
    for (auto& t : tracks)
        if (t.id == 0) t.id = nextId++;
    for (auto& d : dialogs)
        if (d.id == 0) d.id = nextId++;
    for (auto& r : regions.items)
        if (r.id == 0) r.id = nextId++;
}

std::vector<const Track*> Model::visibleTracks() const {
    std::vector<const Track*> out;
    for (const auto& t : tracks) {
        if (t.hidden && !ui.hiddenTracksShown) continue;
        // A member shows only while every stack around it is open (nested stacks included).
        bool shown = true;
        std::optional<std::string> stack = t.stack;
        // The depth limit ends the walk when stacks name each other in a loop.
        for (std::size_t depth = 0; stack && shown && depth < tracks.size(); ++depth) {
            const Track* owner = nullptr;
            for (const auto& s : tracks)
                if (s.type == TrackType::stack && s.name == *stack) owner = &s;
            // A stack name that matches no stack track hides nothing: the walk stops and the track
            // stays shown.
            if (!owner) break;
            if (!owner->stackOpen || (owner->hidden && !ui.hiddenTracksShown)) shown = false;
            stack = owner->stack;
        }
        if (shown) out.push_back(&t);
    }
    return out;
}

const std::vector<std::string>& displayModes() {
    static const std::vector<std::string> modes{"Beats & Project", "Beats", "Time & Project", "Custom"};
    return modes;
}

} // namespace corvane::simlogic
