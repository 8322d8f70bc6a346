/*
 * Builds the main window as a tree of nodes named by string keys, and answers the actions and
 * writes that come back with those keys. A track's row is keyed by its id and the row's parts
 * append their own names, so trackOfKey can turn a key back into the track and the part meant.
 * mainWindowAction and mainWindowWrite use it to change the model, and return an empty optional
 * for a key they do not handle. Rendering only reads the model, so a change shows once the tree is
 * built again.
 */
#include "SimulatedLogic/LookAlikes.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The main window and its tracks area: the track-header rail and its rows (name, mute, solo, record
// enable, input monitoring, volume, pan, automation, stack disclosure), the workspace, the hidden
// tracks toggle, and what the Track menu does to tracks (the zoom sliders are in Zoom.cpp).

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

std::string_view trackTypeLabel(TrackType type) {
    switch (type) {
    case TrackType::audio: return "Audio Track";
    case TrackType::softwareInstrument: return "Software Instrument Track";
    case TrackType::drummer: return "Drummer Track";
    case TrackType::externalMIDI: return "External MIDI Track";
    case TrackType::aux: return "Aux Track";
    case TrackType::bus: return "Bus Track";
    case TrackType::master: return "Master Track";
    case TrackType::stack: return "Track Stack";
    }
    return "Track";
}

// --- Rendering ------------------------------------------------------------------------------

namespace {

void renderTrackRow(ViewBuilder& b, const Model& m, const Track& t, double y) {
    // The key uses the id rather than the position, so it stays with the track when rows are
    // added, removed or moved. Track 12's mute button, for example, is "track/12/mute".
    const std::string key = "track/" + std::to_string(t.id);
    NodeSpec& row = b.add(key, "AXLayoutItem", rect(0, y, 300, kRowHeight));
    row.attributes["AXDescription"] =
        AXValue(b.L(trackTypeLabel(t.type)) + " \u2018" + t.name + "\u2019");
    row.attributes["AXSelected"] = AXValue(t.selected);
    row.settable = {"AXSelected"};
    // With a lag the reading depends on how often it has been read, which headerSelectionValue
    // works out, so the attribute is marked dynamic.
    if (m.ui.headerSelectionReadLag != 0) row.dynamic.push_back("AXSelected");
    row.actions = {"AXPress"};
    b.child("rail", key);
    if (t.type == TrackType::stack) {
        NodeSpec& d = b.add(key + "/disclosure", "AXDisclosureTriangle", rect(4, y + 18, 12, 12));
        d.attributes["AXDescription"] = AXValue(b.L("Disclosure Triangle"));
        d.attributes["AXValue"] = AXValue(t.stackOpen ? 1 : 0);
        d.settable = {"AXValue"};
        d.actions = {"AXPress"};
        b.child(key, key + "/disclosure");
    }
    renderTrackNameElement(b, m, t, key, y);
    const bool isMaster = t.type == TrackType::master;
    // Only these four types can be armed; aux, bus, master and stack rows get neither record
    // enable nor input monitoring.
    const bool recordable = t.type == TrackType::audio || t.type == TrackType::softwareInstrument ||
                            t.type == TrackType::drummer || t.type == TrackType::externalMIDI;
    checkBox(b, key, key + "/mute", "Mute", t.mute, rect(20, y + 26, 20, 18));
    if (!isMaster) checkBox(b, key, key + "/solo", "Solo", t.solo, rect(44, y + 26, 20, 18));
    if (recordable) {
        checkBox(b, key, key + "/arm", "Record Enable", t.arm, rect(68, y + 26, 20, 18));
        checkBox(b, key, key + "/monitor", "Input Monitoring", t.inputMonitoring, rect(92, y + 26, 20, 18));
    }
    // The Hide Track button shows while the hidden tracks are shown; it reads whether the track is hidden.
    if (m.ui.hiddenTracksShown) checkBox(b, key, key + "/hide", "Hide Track", t.hidden, rect(4, y + 4, 12, 12));
    // A stack's row gets no volume, pan or automation.
    if (t.type != TrackType::stack) {
        slider(b, key, key + "/volume", "Volume", t.volume, -96, 6, rect(120, y + 26, 80, 18), true);
        NodeSpec& vol = b.node(key + "/volume");
        char db[32];
        std::snprintf(db, sizeof db, "%.1f dB", t.volume);
        vol.attributes["AXValueDescription"] = AXValue(std::string(db));
        slider(b, key, key + "/pan", "Pan", t.pan, -64, 64, rect(210, y + 26, 30, 18), true);
        NodeSpec& automation = b.add(key + "/automation", "AXGroup", rect(250, y + 4, 45, 18));
        automation.attributes["AXDescription"] = AXValue(b.L("Automation") + ": " + b.L(t.automation));
        b.child(key, key + "/automation");
    }
}

void renderTracksArea(ViewBuilder& b, const Model& m) {
    // The Arrange area: two groups above the outer split group, the zoom sliders in a group of the outer one.
    renderArrangeArea(b, m);
    b.add("tracks/split", "AXSplitGroup", rect(0, 108, kScreenWidth, 792));
    b.child("arrange/area", "tracks/split");
    b.add("tracks/inner", "AXSplitGroup", rect(0, kHeaderTop, kScreenWidth, kHeaderBottom - kHeaderTop));
    b.child("tracks/split", "tracks/inner");
    NodeSpec& headers = b.add("tracks/headers", "AXScrollArea", rect(0, kHeaderTop, 300, kHeaderBottom - kHeaderTop));
    headers.attributes["AXDescription"] = AXValue(b.L("Tracks"));
    b.child("tracks/inner", "tracks/headers");
    NodeSpec& rail = b.add("rail", "AXGroup", rect(0, kHeaderTop, 300, kHeaderBottom - kHeaderTop));
    rail.attributes["AXDescription"] = AXValue(b.L("Track Headers"));
    rail.settable = {"AXSelectedChildren"};
    b.child("tracks/headers", "rail");

    // Rows are laid out from the top at a fixed height and are not cut off at the bottom of the
    // area, so later rows may have positions below it.
    auto visible = m.visibleTracks();
    std::vector<std::string> selected;
    double y = kHeaderTop;
    for (const Track* t : visible) {
        renderTrackRow(b, m, *t, y);
        // Only rows drawn here are listed, so a selected track that visibleTracks leaves out is
        // missing from the rail's selection.
        if (t->selected) selected.push_back("track/" + std::to_string(t->id));
        y += kRowHeight;
    }
    b.node("rail").elementListRefs["AXSelectedChildren"] = selected;
    // Rows that fill the area exactly still fit; one more enables the scroll bar.
    const bool allFit = kHeaderTop + kRowHeight * static_cast<double>(visible.size()) <= kHeaderBottom;

    NodeSpec& work = b.add("tracks/workspace", "AXScrollArea", rect(300, kHeaderTop, 1140, kHeaderBottom - kHeaderTop));
    work.elementRefs["AXVerticalScrollBar"] = "tracks/vscroll";
    b.child("tracks/inner", "tracks/workspace");
    NodeSpec& contents = b.add("tracks/contents", "AXGroup", rect(300, kHeaderTop, 1125, kHeaderBottom - kHeaderTop));
    contents.attributes["AXDescription"] = AXValue(b.L("Track Contents"));
    b.child("tracks/workspace", "tracks/contents");
    renderRegions(b, m);
    NodeSpec& scroll = b.add("tracks/vscroll", "AXScrollBar", rect(1425, kHeaderTop, 15, kHeaderBottom - kHeaderTop));
    scroll.attributes["AXOrientation"] = AXValue("AXVerticalOrientation");
    scroll.attributes["AXEnabled"] = AXValue(!allFit);
    scroll.attributes["AXValue"] = AXValue(0.0);
    b.child("tracks/workspace", "tracks/vscroll");

    b.add("tracks/legend", "AXSplitGroup", rect(0, 108, kScreenWidth, 32));
    b.child("tracks/split", "tracks/legend");
    b.add("tracks/legend/group", "AXGroup", rect(0, 108, kScreenWidth, 32));
    b.child("tracks/legend", "tracks/legend/group");
    checkBox(b, "tracks/legend/group", "tracks/hiddentoggle", "Show/Hide Hidden Tracks", m.ui.hiddenTracksShown,
             rect(270, 112, 24, 24));
    b.addNodes("tracks/legend/group", legendLookAlikes(m, [&b](std::string_view e) { return b.L(e); },
                                                       rect(320, 112, 60, 24)));
}

} // namespace

void renderMainWindow(ViewBuilder& b, const Model& m) {
    NodeSpec& main = b.add("main", "AXWindow", rect(0, 25, kScreenWidth, 875));
    main.attributes["AXTitle"] = AXValue(m.project.name + " - " + b.L("Tracks"));
    main.attributes["AXSubrole"] = AXValue("AXStandardWindow");
    main.attributes["AXMain"] = AXValue(true);
    main.attributes["AXModal"] = AXValue(false);
    main.attributes["AXMinimized"] = AXValue(false);
    // A project without a path has no file to name, so the attribute holds an empty value instead
    // of a URL.
    main.attributes["AXDocument"] = m.project.path.empty() ? AXValue() : AXValue(fileURL(m.project.path));
    main.elementRefs["AXCloseButton"] = "main/close";
    main.actions = {"AXRaise"};
    b.child("app", "main");
    NodeSpec& close = b.add("main/close", "AXButton", rect(8, 31, 14, 14));
    close.attributes["AXSubrole"] = AXValue("AXCloseButton");
    close.actions = {"AXPress"};
    b.child("main", "main/close");
    renderControlBar(b, m);
    renderTracksArea(b, m);
    renderTrackStackFocus(b, m);
}

// --- Behaviour ------------------------------------------------------------------------------

Track* SimulatedLogicPro::Impl::trackOfKey(const std::string& key, std::string* rest) {
    // Splits "track/12/mute" into id 12 and rest "mute"; for "track/12" rest is empty, which
    // callers use to tell the row from its parts. A null result means another kind of key, with
    // rest left as it was, or an id that no track has.
    if (!startsWith(key, "track/")) return nullptr;
    std::string tail = key.substr(6);
    auto slash = tail.find('/');
    std::uint64_t id = std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10);
    if (rest) *rest = slash == std::string::npos ? "" : tail.substr(slash + 1);
    return model.trackById(id);
}

// An id that no track has clears the whole selection.
void SimulatedLogicPro::Impl::selectOnly(std::uint64_t id) {
    for (auto& t : model.tracks) t.selected = t.id == id;
}

// Turns the elements written to the rail into track ids, all or nothing: one unsuitable element
// fails the whole write before any selection changes. Duplicates collapse in the set, and an empty
// list gives an empty set, which deselects everything.
std::expected<std::set<std::uint64_t>, AXError> SimulatedLogicPro::Impl::railSelectionIds(const AXValue& value) {
    auto list = value.elementArray();
    if (!list) return std::unexpected(AXError::illegalArgument);
    std::set<std::uint64_t> ids;
    for (const auto& e : *list) {
        auto k = keysBySerial.find(e.serial());
        if (k == keysBySerial.end()) return std::unexpected(AXError::illegalArgument);
        auto known = elements.find(k->second);
        // The serial only finds a candidate; comparing it with the element now held under that key
        // refuses one that has since been replaced.
        if (known == elements.end() || !(known->second == e)) return std::unexpected(AXError::illegalArgument);
        std::string rest;
        Track* t = trackOfKey(k->second, &rest);
        // A part of a row, such as its mute button, does not stand for the track.
        if (!t || !rest.empty()) return std::unexpected(AXError::illegalArgument);
        ids.insert(t->id);
    }
    return ids;
}

// A click on a row, or on something in it that does not take the press itself, selects its track.
void SimulatedLogicPro::Impl::selectTrackOf(const std::string& key) {
    std::string rest;
    if (Track* t = trackOfKey(key, &rest)) selectOnly(t->id);
}

// The new track takes the lowest free number, so with "Audio 1" and "Audio 3" present it becomes
// "Audio 2". It goes after the last selected track, or to the end if none is selected, and becomes
// the only selection.
void SimulatedLogicPro::Impl::addTrack(TrackType type) {
    std::string base = type == TrackType::audio                ? "Audio"
                       : type == TrackType::softwareInstrument ? "Inst"
                                                               : "MIDI";
    int n = 1;
    while (model.trackByName(base + " " + std::to_string(n))) ++n;
    Track t;
    t.name = base + " " + std::to_string(n);
    t.type = type;
    auto pos = model.tracks.end();
    for (auto it = model.tracks.begin(); it != model.tracks.end(); ++it)
        if (it->selected) pos = it + 1;
    t.id = model.nextId++;
    const std::uint64_t id = t.id;
    model.tracks.insert(pos, std::move(t));
    selectOnly(id);
    model.project.dirty = true;
}

void SimulatedLogicPro::Impl::renameSelectedTrack() { openTrackRenameEditor(); }

// Tracks inside a deleted stack stay unless they are selected too, and only lose their membership.
// That is held as the stack's name, so the names are collected before the stacks are erased.
void SimulatedLogicPro::Impl::deleteSelectedTracks() {
    std::set<std::string> stacks;
    for (const auto& t : model.tracks)
        if (t.selected && t.type == TrackType::stack) stacks.insert(t.name);
    std::erase_if(model.tracks, [](const Track& t) { return t.selected; });
    for (auto& t : model.tracks)
        if (t.stack && stacks.contains(*t.stack)) t.stack.reset();
    model.project.dirty = true;
}

// Simulates a selection that reads late. With a lag of 2 a selected row reads false twice and true
// from the third read on; a lag of 0 reads true at once, and a negative one never does. An empty
// result means the key or attribute is not a row's selection.
std::optional<std::expected<AXValue, AXError>> SimulatedLogicPro::Impl::headerSelectionValue(const std::string& key,
                                                                                           const std::string& attribute) {
    if (attribute != "AXSelected") return std::nullopt;
    std::string rest;
    Track* t = trackOfKey(key, &rest);
    if (!t || !rest.empty()) return std::nullopt;
    auto& left = model.ui.headerSelectionReadsLeft;
    // A track that lost its selection starts counting afresh once it is selected again.
    std::erase_if(left, [&](const auto& entry) {
        const Track* other = model.trackById(entry.first);
        return !other || !other->selected;
    });
    if (!t->selected) return AXValue(false);
    const int lag = model.ui.headerSelectionReadLag;
    if (lag < 0) return AXValue(false);
    // Starts the count on the first read after the selection; later reads find the entry and use
    // it up.
    auto [it, fresh] = left.try_emplace(t->id, lag);
    (void)fresh;
    if (it->second > 0) {
        --it->second;
        return AXValue(false);
    }
    return AXValue(true);
}

// Performs a press or a step on a main-window key. Mute, solo, hide, volume and pan mark the
// project dirty, while selection, arm, input monitoring and the stack's disclosure do not.
std::optional<AXError> SimulatedLogicPro::Impl::mainWindowAction(const std::string& key, const std::string& action) {
    if (key == "tracks/hiddentoggle") return toggle(model.ui.hiddenTracksShown);
    if (key == "main/close") {
        model.project.open = false;
        model.windows.markerList = false;
        return AXError::success;
    }
    std::string rest;
    if (Track* t = trackOfKey(key, &rest)) {
        if (rest.empty()) {
            selectOnly(t->id);
            return AXError::success;
        }
        if (rest == "mute") return model.project.dirty = true, toggle(t->mute);
        if (rest == "solo") return model.project.dirty = true, toggle(t->solo);
        if (rest == "arm") return toggle(t->arm);
        if (rest == "monitor") return toggle(t->inputMonitoring);
        if (rest == "disclosure") return toggle(t->stackOpen);
        if (rest == "hide") return model.project.dirty = true, toggle(t->hidden);
        if (rest == "volume") {
            // Any action but AXIncrement steps down. The clamp shortens the last step: 5.5 goes up
            // to 6, not 6.5.
            t->volume = std::clamp(t->volume + (action == "AXIncrement" ? 1.0 : -1.0), -96.0, 6.0);
            model.project.dirty = true;
            return AXError::success;
        }
        if (rest == "pan") {
            t->pan = std::clamp(t->pan + (action == "AXIncrement" ? 1 : -1), -64, 63);
            model.project.dirty = true;
            return AXError::success;
        }
        if (rest == "name") {
            // A press opens the field for editing, as a click into it does; AXConfirm commits it.
            if (action == "AXPress") {
                // Another field that is open is committed before the focus moves to this one.
                if (model.ui.focusedField && *model.ui.focusedField != key) commitField();
                // A second press on the open field leaves the text being edited alone.
                if (model.ui.focusedField != key) focusField(key, t->name);
            } else if (model.ui.focusedField == key) {
                confirmTrackNameField();
            }
            return AXError::success;
        }
    }
    return std::nullopt;
}

// Writes are checked before anything changes: a value of the wrong type or out of range returns
// illegalArgument and leaves the model as it was.
std::optional<AXError> SimulatedLogicPro::Impl::mainWindowWrite(const std::string& key, const std::string& attribute,
                                                                const AXValue& value) {
    if (key == "rail" && attribute == "AXSelectedChildren") {
        // Reports success although the selection stays as it was, so a caller has to read it back
        // to notice.
        if (model.mixer.routingPopups.railIgnored) return AXError::success;
        auto ids = railSelectionIds(value);
        if (!ids) return ids.error();
        for (auto& t : model.tracks) t.selected = ids->contains(t.id);
        // Runs in ascending id order, as ids is a set, not in the order of the written list.
        for (auto id : *ids) model.mixer.noteHeaderSelected(id);
        return AXError::success;
    }
    std::string rest;
    if (Track* t = trackOfKey(key, &rest)) {
        if (rest.empty() && attribute == "AXSelected") {
            auto on = value.boolean();
            if (!on) return AXError::illegalArgument;
            // Writing true replaces the whole selection, unlike the rail's list, which can select
            // several tracks; writing false takes only this track out.
            if (*on) {
                selectOnly(t->id);
                model.mixer.noteHeaderSelected(t->id);
            } else {
                t->selected = false;
            }
            return AXError::success;
        }
        if (rest == "name" && attribute == "AXValue") {
            auto text = value.string();
            // Trimming serves only this test for a blank name; the text is passed on as written.
            if (!text || trim(*text).empty()) return AXError::illegalArgument;
            // While the field is open the text is only staged, and the track's name is not touched
            // here.
            if (model.ui.focusedField == key) return stageTrackNameField(*text), AXError::success;
            // If takeRename refuses, the old name stays, yet the write still reports success.
            if (model.trackRename.takeRename()) {
                // Both notes need the old name, so they come before the assignment.
                noteRenameUndo(t->id, t->name, *text);
                model.mixer.noteRename(t->id, t->stripName.has_value(), t->name, *text);
                t->name = *text;
            }
            if (model.ui.focusedField == key) cancelField();
            model.project.dirty = true;
            return AXError::success;
        }
        if (rest == "name" && attribute == "AXFocused") {
            auto on = value.boolean();
            if (!on) return AXError::illegalArgument;
            // Taking the focus away commits only this field's own edit; another open field is left
            // alone.
            if (*on) focusField(key, t->name);
            else if (model.ui.focusedField == key) commitField();
            return AXError::success;
        }
        if (rest == "volume") {
            auto v = value.number();
            // Values out of range are refused here, where the step actions clamp instead.
            if (!v || *v < -96 || *v > 6) return AXError::illegalArgument;
            t->volume = *v;
            model.project.dirty = true;
            return AXError::success;
        }
        if (rest == "pan") {
            auto v = value.number();
            if (!v || *v < -64 || *v > 64) return AXError::illegalArgument;
            // 64 is accepted because the slider's range ends there, but the stored pan ends at 63,
            // so 64 becomes 63. Fractions are rounded first, 10.5 to 11.
            t->pan = std::clamp(static_cast<int>(std::lround(*v)), -64, 63);
            model.project.dirty = true;
            return AXError::success;
        }
        if (rest == "disclosure") {
            auto v = value.integer();
            if (!v || (*v != 0 && *v != 1)) return AXError::illegalArgument;
            t->stackOpen = *v == 1;
            return AXError::success;
        }
    }
    return std::nullopt;
}

} // namespace corvane::simlogic
