/*
 * Lists the Track menu's entries, carries out its creating, sorting and hide-view commands, and
 * handles the answer to the New Track sheet. Without the sheet a New item adds its track at once.
 * With it, trackMenuCommand pushes a dialog and keeps its id and the track type in model.ui, and
 * newTrackSheetAnswered recognises the dialog by that id and queues the track in model.scheduled.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>

// The Track menu: the four New … Track items (optionally answered through the New Track sheet,
// whose Create adds the track after a delay and whose Cancel stays disabled), Rename and Delete
// Track, Sort Tracks by with its seven leaves that reorder the headers, and Toggle Hide View.

namespace corvane::simlogic {

using platform::AXError;

namespace {

// These titles are also what sortTracks compares against, so a title changed here but not there
// would drop into its last, mute-based order.
const std::vector<std::string>& sortLeaves() {
    static const std::vector<std::string> leaves{"MIDI Channel", "Audio Channel",  "Output Channel", "Instrument Name",
                                                 "Track Name",   "Used, Unused",   "Creation Date"};
    return leaves;
}

// Nothing means the item creates no track, which lets trackMenuCommand go on to its sort and
// toggle items. The titles must match those in trackMenuEntries to the letter, ellipsis included.
std::optional<TrackType> createdType(const std::string& item) {
    if (item == "New Audio Track") return TrackType::audio;
    if (item == "New Software Instrument Track") return TrackType::softwareInstrument;
    if (item == "New Session Player SI Track\u2026") return TrackType::drummer;
    if (item == "New External MIDI Track") return TrackType::externalMIDI;
    return std::nullopt;
}

// Logic Pro orders by the criterion and keeps the present order among equals.
void sortTracks(std::vector<Track>& tracks, const std::string& leaf) {
    auto by = [&](auto key) {
        std::stable_sort(tracks.begin(), tracks.end(), [&](const Track& a, const Track& b) { return key(a) < key(b); });
    };
    if (leaf == "Track Name") return by([](const Track& t) { return t.name; });
    if (leaf == "Creation Date") return by([](const Track& t) { return t.id; });
    // Both leaves order by the name of the track type, so they give the same result.
    if (leaf == "Instrument Name" || leaf == "MIDI Channel")
        return by([](const Track& t) { return std::string(trackTypeName(t.type)); });
    // Audio tracks get key 0 and the rest 1: Inst 1, Audio 1, MIDI 1, Audio 2 becomes Audio 1,
    // Audio 2, Inst 1, MIDI 1.
    if (leaf == "Audio Channel" || leaf == "Output Channel")
        return by([](const Track& t) { return t.type == TrackType::audio ? 0 : 1; });
    by([](const Track& t) { return t.mute ? 1 : 0; }); // Used, Unused
}

} // namespace

std::vector<MenuEntry> trackMenuEntries(const Model& m) {
    const bool open = m.project.open;
    const bool selection = std::any_of(m.tracks.begin(), m.tracks.end(), [](const Track& t) { return t.selected; });
    // The disabled set can only take an item away; it cannot enable one whose own condition fails.
    auto enabled = [&](const std::string& title, bool when) {
        return when && !m.ui.disabledTrackMenuItems.contains(title);
    };
    std::vector<MenuEntry> leaves;
    for (const auto& leaf : sortLeaves()) leaves.push_back({leaf, enabled(leaf, open && !m.tracks.empty())});
    return {{"New Audio Track", enabled("New Audio Track", open)},
            {"New Software Instrument Track", enabled("New Software Instrument Track", open)},
            {"New Session Player SI Track\u2026", enabled("New Session Player SI Track\u2026", open)},
            {"New External MIDI Track", enabled("New External MIDI Track", open)},
            {"Rename Track", enabled("Rename Track", open && selection)},
            {"Delete Track", enabled("Delete Track", open && selection)},
            {"Sort Tracks by", enabled("Sort Tracks by", open), false, {}, leaves},
            {"Toggle Hide View", enabled("Toggle Hide View", open)}};
}

void disableNewTrackSheetCancel(ViewBuilder& b, const Model& m) {
    if (!m.ui.newTrackSheetId) return;
    // Button 0 is Cancel because trackMenuCommand puts it first in the sheet's buttons; reordering
    // them there would disable the wrong one.
    const std::string cancel = "dialog/" + std::to_string(*m.ui.newTrackSheetId) + "/button/0";
    if (b.index.contains(cancel)) b.node(cancel).attributes["AXEnabled"] = platform::AXValue(false);
}

// Nothing is returned for titles not handled here, such as Rename Track and Delete Track.
std::optional<AXError> SimulatedLogicPro::Impl::trackMenuCommand(const std::string& item) {
    if (auto type = createdType(item)) {
        if (!model.ui.newTrackSheet) {
            addTrack(*type);
            return AXError::success;
        }
        Dialog sheet;
        sheet.title = label("New Track");
        sheet.buttons = {label("Cancel"), label("Create")};
        sheet.defaultButton = sheet.buttons.back();
        sheet.sheet = true;
        model.dialogs.push_back(sheet);
        // The id is read back from the stored dialog after assignIds, since the local sheet is
        // only a copy.
        model.assignIds();
        model.ui.newTrackSheetId = model.dialogs.back().id;
        model.ui.newTrackSheetType = *type;
        return AXError::success;
    }
    // A leaf arrives with its menu path, so "Sort Tracks by/menu/Track Name" leaves "Track Name"
    // for sortTracks.
    const std::string sortPrefix = "Sort Tracks by/menu/";
    if (startsWith(item, sortPrefix)) {
        sortTracks(model.tracks, item.substr(sortPrefix.size()));
        model.project.dirty = true;
        return AXError::success;
    }
    if (item == "Toggle Hide View") return toggle(model.ui.hiddenTracksShown);
    return std::nullopt;
}

// True means the dialog was this sheet, whichever button was pressed; false lets
// trackDialogAnswered try the delete sheet.
bool SimulatedLogicPro::Impl::newTrackSheetAnswered(std::uint64_t dialogId, const std::string& button) {
    if (model.ui.newTrackSheetId != dialogId) return false;
    model.ui.newTrackSheetId.reset();
    if (button != label("Create")) return true;
    // The new track appears only a while after Create, appended below the others.
    const TrackType type = model.ui.newTrackSheetType;
    std::string base = type == TrackType::audio ? "Audio" : type == TrackType::externalMIDI ? "MIDI" : "Inst";
    int n = 1;
    // Tracks still waiting in the schedule count as taken: with Audio 1 present and Audio 2
    // queued, the next one is named Audio 3.
    auto taken = [&](const std::string& name) {
        if (model.trackByName(name)) return true;
        return std::any_of(model.scheduled.begin(), model.scheduled.end(),
                           [&](const ScheduledChange& c) { return c.addTrack.name == name; });
    };
    while (taken(base + " " + std::to_string(n))) ++n;
    ScheduledChange change;
    // The due time is counted from the loading of the scene, not as an absolute clock reading.
    change.at = clock() - sceneLoadedAt + model.ui.newTrackCreateDelay;
    change.addTrack.name = base + " " + std::to_string(n);
    change.addTrack.type = type;
    model.scheduled.push_back(std::move(change));
    return true;
}

} // namespace corvane::simlogic
