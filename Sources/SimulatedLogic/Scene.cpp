/*
 * Turns scene JSON into a Model and a Model back into scene JSON. loadScene starts from demoScene,
 * lays the given members over it, numbers the tracks and dialogs, and only then reads the members
 * kept in other headers, some of which refer to tracks. The basic members are read through one
 * Reader, whose methods return false on failure and keep the message; the later readers return the
 * message itself. dumpScene goes the other way and leaves out many members that hold their usual
 * value. loadSceneFile and writeSceneFile wrap the two for files.
 */
#include "SimulatedLogic/Scene.hpp"

#include "SimulatedLogic/ArrangeScene.hpp"
#include "SimulatedLogic/GoToPositionScene.hpp"
#include "SimulatedLogic/ControlBarScene.hpp"
#include "SimulatedLogic/PressFaultsScene.hpp"
#include "SimulatedLogic/ControlSurfaceScene.hpp"
#include "SimulatedLogic/DesktopScene.hpp"
#include "SimulatedLogic/InterfaceDriftScene.hpp"
#include "SimulatedLogic/TrackDeletionScene.hpp"
#include "SimulatedLogic/LookAlikes.hpp"
#include "SimulatedLogic/MenuBarScene.hpp"
#include "SimulatedLogic/Mixer/MixerScene.hpp"
#include "SimulatedLogic/LibraryScene.hpp"
#include "SimulatedLogic/RegionsScene.hpp"
#include "SimulatedLogic/ProjectPanelsScene.hpp"
#include "SimulatedLogic/ExportPanel/ExportPanel.hpp"
#include "SimulatedLogic/MIDIExportPanel/MIDIExportPanel.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

namespace corvane::simlogic {

using nlohmann::ordered_json;

// The model a scene starts from: what a scene leaves out keeps the values set here, so a change to
// this function also changes each scene that relies on them.
Model demoScene() {
    Model m;
    m.project = Project{};
    auto track = [](std::string name, TrackType type) {
        Track t;
        t.name = std::move(name);
        t.type = type;
        return t;
    };
    Track bass = track("Bass", TrackType::audio);
    bass.selected = true;
    m.tracks.push_back(bass);
    m.tracks.push_back(track("Keys", TrackType::softwareInstrument));
    m.tracks.push_back(track("Drums", TrackType::drummer));
    Track strings = track("Strings", TrackType::stack);
    m.tracks.push_back(strings);
    Track violins = track("Violins", TrackType::softwareInstrument);
    // Stack membership is a link by name, so this text must equal the stack track's name exactly;
    // readTracks demands the same of scenes.
    violins.stack = "Strings";
    m.tracks.push_back(violins);
    Track cellos = track("Cellos", TrackType::softwareInstrument);
    cellos.stack = "Strings";
    m.tracks.push_back(cellos);
    Track guide = track("Guide Vocal", TrackType::audio);
    guide.hidden = true;
    m.tracks.push_back(guide);
    m.markers = {Marker{"Intro", "1.1.1.1"}, Marker{"Verse", "9.1.1.1"}};
    // Comes last, once all tracks are in the list.
    m.assignIds();
    return m;
}

bool isValidPosition(std::string_view text) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Nine digits at most keep the value below one billion, which fits even a 32-bit long, so
        // the conversion below cannot overflow and its result needs no check.
        if (part.empty() || part.size() > 9) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        long value = 0;
        std::from_chars(part.data(), part.data() + part.size(), value);
        if (value < 1) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        // After a trailing dot start equals the text's length, which substr allows; the next part
        // is then empty and refused, so "1.1.1.1." fails.
        start = dot + 1;
    }
    return parts == 4;
}

namespace {

// Reads single members of a JSON object into existing variables. A missing member is no error and
// leaves the variable as it was, which is how defaults and the demo's values survive.
struct Reader {
    std::string error;

    // Keeps the first message only, so the error reported is the one closest to the cause. It
    // always returns false, which lets callers write return fail(...) or place it in a chain of
    // conditions.
    bool fail(const std::string& where, const std::string& what) {
        if (error.empty()) error = where + ": " + what;
        return false;
    }

    // Must run before the other read methods on the same value: they look members up by key and
    // count on having an object. The first unknown member ends the check.
    bool onlyKnown(const ordered_json& object, const std::string& where, std::initializer_list<const char*> known) {
        if (!object.is_object()) return fail(where, "must be an object");
        std::set<std::string> allowed(known.begin(), known.end());
        for (const auto& [key, value] : object.items()) {
            if (!allowed.contains(key)) {
                // At the root where is empty and the member stands alone; deeper down the path is
                // joined, as in "project.tempo".
                std::string path = where.empty() ? key : where + "." + key;
                return fail(path, "unknown member \"" + key + "\" (allowed: " + joinKnown(known) + ")");
            }
        }
        return true;
    }

    // Works from the caller's list and not from the sorted set, so the message names the members
    // in the order the caller wrote them.
    static std::string joinKnown(std::initializer_list<const char*> known) {
        std::string out;
        for (const char* k : known) {
            if (!out.empty()) out += ", ";
            out += k;
        }
        return out;
    }

    static std::string at(const std::string& where, const char* key) { return where.empty() ? key : where + "." + key; }

    // A JSON null counts as present and is refused, as it is not a boolean; only leaving the
    // member out keeps the old value.
    bool readBool(const ordered_json& o, const std::string& where, const char* key, bool& out) {
        if (!o.contains(key)) return true;
        if (!o[key].is_boolean()) return fail(at(where, key), "must be true or false");
        out = o[key].get<bool>();
        return true;
    }
    bool readString(const ordered_json& o, const std::string& where, const char* key, std::string& out) {
        if (!o.contains(key)) return true;
        if (!o[key].is_string()) return fail(at(where, key), "must be a string");
        out = o[key].get<std::string>();
        return true;
    }
    // Whole numbers are accepted too, so a tempo may be written as 120 or 120.5.
    bool readNumber(const ordered_json& o, const std::string& where, const char* key, double& out) {
        if (!o.contains(key)) return true;
        if (!o[key].is_number()) return fail(at(where, key), "must be a number");
        out = o[key].get<double>();
        return true;
    }
    // Only JSON integers pass: 4.0 is refused although its value is whole.
    bool readInt(const ordered_json& o, const std::string& where, const char* key, int& out) {
        if (!o.contains(key)) return true;
        if (!o[key].is_number_integer()) return fail(at(where, key), "must be an integer");
        // Read in 64 bits first so that the range can be checked before narrowing: 3000000000 is
        // reported as out of range and not wrapped to a negative int.
        auto v = o[key].get<std::int64_t>();
        if (v < INT32_MIN || v > INT32_MAX) return fail(at(where, key), "is out of range");
        out = static_cast<int>(v);
        return true;
    }
    // Works on a copy, so out changes only once the text has proved valid. When the member is
    // missing, the value already in out goes through the same check.
    bool readPosition(const ordered_json& o, const std::string& where, const char* key, std::string& out) {
        std::string text = out;
        if (!readString(o, where, key, text)) return false;
        if (!isValidPosition(text)) return fail(at(where, key), "must be a position \"bar.beat.division.tick\"");
        out = text;
        return true;
    }
};

} // namespace

// Gives the spelling used in scenes, for reading and dumping alike. The last return catches a
// value outside the enum.
std::string_view lifecycleFaultName(LifecycleFault fault) {
    switch (fault) {
    case LifecycleFault::none: return "none";
    case LifecycleFault::ignore: return "ignore";
    case LifecycleFault::slow: return "slow";
    case LifecycleFault::fail: return "fail";
    }
    return "none";
}

// Searches by comparing with lifecycleFaultName, so the spellings live in one place. A new fault
// has to be added to this list as well as to the switch, or scenes could not name it.
std::optional<LifecycleFault> lifecycleFaultFromName(std::string_view name) {
    for (auto fault : {LifecycleFault::none, LifecycleFault::ignore, LifecycleFault::slow, LifecycleFault::fail})
        if (lifecycleFaultName(fault) == name) return fault;
    return std::nullopt;
}

namespace {

// Writes straight into the given application, so after a failure some members may already have
// changed; loadScene then throws the whole model away.
bool readApplication(Reader& r, const ordered_json& o, Application& a) {
    const std::string w = "application";
    if (!r.onlyKnown(o, w, {"running", "trusted", "installed", "locale", "version", "build", "hidden", "bundlePath", "activateFault",
                            "quitFault", "lifecycleDelay", "openFault", "perturbProjectPath"}))
        return false;
    auto readFault = [&](const char* key, LifecycleFault& out) {
        // Starting from the current fault's name lets a missing member pass through the conversion
        // and come out as the same fault.
        std::string text = std::string(lifecycleFaultName(out));
        if (!r.readString(o, w, key, text)) return false;
        auto fault = lifecycleFaultFromName(text);
        if (!fault) return r.fail(w + "." + key, "must be one of none, ignore, slow, fail");
        out = *fault;
        return true;
    };
    if (!readFault("activateFault", a.activateFault) || !readFault("quitFault", a.quitFault) ||
        !r.readInt(o, w, "lifecycleDelay", a.lifecycleDelay))
        return false;
    if (a.lifecycleDelay < 0) return r.fail("application.lifecycleDelay", "must not be negative");
    if (!r.readString(o, w, "openFault", a.openFault) || !r.readString(o, w, "perturbProjectPath", a.perturbProjectPath))
        return false;
    if (a.openFault != "none" && a.openFault != "refuse" && a.openFault != "perturb")
        return r.fail("application.openFault", "must be one of none, refuse, perturb");
    // Checked only after both members are read, since the path is required by the value of
    // openFault. The test for empty comes first because front needs at least one character.
    if (a.openFault == "perturb" && (a.perturbProjectPath.empty() || a.perturbProjectPath.front() != '/'))
        return r.fail("application.perturbProjectPath", "must be an absolute path when openFault is perturb");
    // Each rule in the chain has the form "holds, or fail": fail records the message and its false
    // ends the chain. An empty bundlePath is allowed, an empty locale is not.
    return r.readBool(o, w, "running", a.running) && r.readBool(o, w, "trusted", a.trusted) &&
           r.readBool(o, w, "installed", a.installed) && r.readBool(o, w, "hidden", a.hidden) && r.readString(o, w, "bundlePath", a.bundlePath) &&
           (a.bundlePath.empty() || a.bundlePath.front() == '/' || r.fail("application.bundlePath", "must be an absolute path")) &&
           r.readString(o, w, "locale", a.locale) && r.readString(o, w, "version", a.version) &&
           r.readString(o, w, "build", a.build) &&
           (!a.locale.empty() || r.fail("application.locale", "must not be empty"));
}

bool readProject(Reader& r, const ordered_json& o, Project& p) {
    const std::string w = "project";
    if (!r.onlyKnown(o, w, {"name", "path", "tempo", "signature", "sampleRate", "savedTrackCount"})) return false;
    if (!(r.readString(o, w, "name", p.name) && r.readString(o, w, "path", p.path) &&
          r.readNumber(o, w, "tempo", p.tempo) && r.readString(o, w, "signature", p.signature) &&
          r.readInt(o, w, "sampleRate", p.sampleRate)))
        return false;
    // Set only when the scene has the member, so that no count given stays distinct from a count
    // of 0.
    if (o.contains("savedTrackCount")) {
        int count = 0;
        if (!r.readInt(o, w, "savedTrackCount", count)) return false;
        if (count < 0) return r.fail("project.savedTrackCount", "must not be negative");
        p.savedTrackCount = count;
    }
    if (p.name.empty()) return r.fail("project.name", "must not be empty");
    if (!p.path.empty() && p.path.front() != '/') return r.fail("project.path", "must be an absolute path");
    // Both ends are allowed. Written as a negation, the test would refuse a value that is not a
    // number as well.
    if (!(p.tempo >= 5.0 && p.tempo <= 990.0)) return r.fail("project.tempo", "must lie between 5 and 990");
    // The signature is split at its first slash, and each side must be one or two digits and not
    // zero: "12/8" passes, "4/0" fails, and "4/4/4" fails because its right side is "4/4".
    auto slash = p.signature.find('/');
    auto digits = [](std::string_view s) {
        if (s.empty() || s.size() > 2) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return s != "0" && s != "00";
    };
    // The test for a missing slash has to come first, because the parts after it use its position.
    if (slash == std::string::npos || !digits(std::string_view(p.signature).substr(0, slash)) ||
        !digits(std::string_view(p.signature).substr(slash + 1)))
        return r.fail("project.signature", "must look like \"4/4\"");
    if (p.sampleRate <= 0) return r.fail("project.sampleRate", "must be positive");
    return true;
}

bool readTransport(Reader& r, const ordered_json& o, Transport& t) {
    const std::string w = "transport";
    if (!r.onlyKnown(o, w,
                     {"playing", "recording", "paused", "cycle", "metronome", "countIn", "autopunch", "position",
                      "cycleStart", "cycleEnd", "locatorFields"}))
        return false;
    // The chain stops at the first refused member, so with several faulty ones the message names
    // the earliest in this order, not in the scene's.
    return r.readBool(o, w, "playing", t.playing) && r.readBool(o, w, "recording", t.recording) &&
           r.readBool(o, w, "paused", t.paused) && r.readBool(o, w, "cycle", t.cycle) &&
           r.readBool(o, w, "metronome", t.metronome) && r.readBool(o, w, "countIn", t.countIn) &&
           r.readBool(o, w, "autopunch", t.autopunch) &&
           r.readPosition(o, w, "position", t.position) && r.readPosition(o, w, "cycleStart", t.cycleStart) &&
           r.readPosition(o, w, "cycleEnd", t.cycleEnd) && r.readBool(o, w, "locatorFields", t.locatorFields);
}

// Serves both the track list and the tracks of scheduled changes; w is the path that goes in front
// of each message, such as "tracks[2]" or "scheduled[0].addTrack".
bool readTrack(Reader& r, const ordered_json& o, const std::string& w, Track& t) {
    if (!r.onlyKnown(o, w, {"name", "type", "mute", "solo", "arm", "selected", "hidden", "stack", "volume", "pan",
                          "stripName"}))
        return false;
    // The type is read as text and converted further down; a track that gives none is an audio
    // track.
    std::string type = "audio";
    if (!(r.readString(o, w, "name", t.name) && r.readString(o, w, "type", type) && r.readBool(o, w, "mute", t.mute) &&
          r.readBool(o, w, "solo", t.solo) && r.readBool(o, w, "arm", t.arm) &&
          r.readBool(o, w, "selected", t.selected) && r.readBool(o, w, "hidden", t.hidden) &&
          r.readNumber(o, w, "volume", t.volume) && r.readInt(o, w, "pan", t.pan)))
        return false;
    // Tested apart from the empty name, so that the message can tell a forgotten member from an
    // empty one.
    if (!o.contains("name")) return r.fail(w + ".name", "is required");
    if (t.name.empty()) return r.fail(w + ".name", "must not be empty");
    auto parsed = trackTypeFromName(type);
    if (!parsed)
        return r.fail(w + ".type", "unknown track type \"" + type +
                                       "\" (audio, software_instrument, drummer, external_midi, aux, bus, "
                                       "master, stack)");
    t.type = *parsed;
    // A null means the same as leaving the member out, because trackJSON writes null for a track
    // without a stack. Whether the named stack exists is checked in readTracks, which knows all
    // tracks.
    if (o.contains("stack") && !o["stack"].is_null()) {
        if (!o["stack"].is_string()) return r.fail(w + ".stack", "must be a string or null");
        t.stack = o["stack"].get<std::string>();
    }
    // Unlike the stack, null is refused here; trackJSON leaves the member out when there is no
    // strip name.
    if (o.contains("stripName")) {
        if (!o["stripName"].is_string()) return r.fail(w + ".stripName", "must be a string");
        t.stripName = o["stripName"].get<std::string>();
    }
    if (t.pan < -64 || t.pan > 63) return r.fail(w + ".pan", "must lie between -64 and 63");
    if (!(t.volume >= -96.0 && t.volume <= 6.0)) return r.fail(w + ".volume", "must lie between -96 and 6 dB");
    return true;
}

// Writes what readTrack reads, so a member added to one belongs in the other too. The scheduled
// tracks are dumped through it as well.
ordered_json trackJSON(const Track& t) {
    ordered_json j = {{"name", t.name}, {"type", std::string(trackTypeName(t.type))},
                      {"mute", t.mute}, {"solo", t.solo},
                      {"arm", t.arm},   {"selected", t.selected},
                      {"hidden", t.hidden}};
    // Both branches are made into JSON values because the conditional operator needs a common
    // type.
    j["stack"] = t.stack ? ordered_json(*t.stack) : ordered_json(nullptr);
    j["volume"] = t.volume;
    j["pan"] = t.pan;
    if (t.stripName) j["stripName"] = *t.stripName;
    return j;
}

// The scene's own behaviour: [{"at": seconds after loading, "addTrack": {a track}}].
bool readScheduled(Reader& r, const ordered_json& list, std::vector<ScheduledChange>& out) {
    if (!list.is_array()) return r.fail("scheduled", "must be a list");
    // Gathered apart and handed over at the end, so an error halfway leaves out as it was; the
    // track, marker and dialog lists are read the same way.
    std::vector<ScheduledChange> changes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string w = "scheduled[" + std::to_string(i) + "]";
        const auto& o = list[i];
        if (!r.onlyKnown(o, w, {"at", "addTrack"})) return false;
        ScheduledChange c;
        if (!r.readNumber(o, w, "at", c.at)) return false;
        if (!(c.at >= 0)) return r.fail(w + ".at", "must be 0 or more seconds");
        if (!o.contains("addTrack")) return r.fail(w + ".addTrack", "is required");
        if (!readTrack(r, o["addTrack"], w + ".addTrack", c.addTrack)) return false;
        // readTrack accepts a stack, so it has to be refused here afterwards. A null stack passes,
        // as it leaves the track without one.
        if (c.addTrack.stack) return r.fail(w + ".addTrack.stack", "an added track belongs to no stack");
        changes.push_back(std::move(c));
    }
    out = std::move(changes);
    return true;
}

// The list replaces the demo's tracks as a whole, and an empty list is accepted and leaves none.
bool readTracks(Reader& r, const ordered_json& list, std::vector<Track>& out) {
    if (!list.is_array()) return r.fail("tracks", "must be a list");
    std::vector<Track> tracks;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string w = "tracks[" + std::to_string(i) + "]";
        Track t;
        if (!readTrack(r, list[i], w, t)) return false;
        tracks.push_back(std::move(t));
    }
    // Needs a pass of its own after all tracks are read, because a stack may be listed below its
    // members.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!tracks[i].stack) continue;
        const std::string w = "tracks[" + std::to_string(i) + "].stack";
        // Stacks therefore do not nest: membership is one level deep.
        if (tracks[i].type == TrackType::stack) return r.fail(w, "a stack track cannot belong to a stack");
        bool found = false;
        // Type and name must both match, so an audio track called "Strings" does not count as the
        // stack "Strings".
        for (const auto& s : tracks)
            if (s.type == TrackType::stack && s.name == *tracks[i].stack) found = true;
        if (!found) return r.fail(w, "names no stack track \"" + *tracks[i].stack + "\"");
    }
    out = std::move(tracks);
    return true;
}

bool readMarkers(Reader& r, const ordered_json& list, std::vector<Marker>& out) {
    if (!list.is_array()) return r.fail("markers", "must be a list");
    std::vector<Marker> markers;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string w = "markers[" + std::to_string(i) + "]";
        if (!r.onlyKnown(list[i], w, {"name", "position"})) return false;
        Marker m;
        // A position that is present must be valid, and one left out falls back on Marker's own
        // value, which passes through the same check.
        if (!(r.readString(list[i], w, "name", m.name) && r.readPosition(list[i], w, "position", m.position)))
            return false;
        if (m.name.empty()) return r.fail(w + ".name", "must not be empty");
        markers.push_back(std::move(m));
    }
    out = std::move(markers);
    return true;
}

// Lays single switches over the existing ones: a scene that sets only the mixer leaves the marker
// list window as it was.
bool readWindows(Reader& r, const ordered_json& o, Windows& win) {
    if (!r.onlyKnown(o, "windows", {"markerList", "mixer"})) return false;
    return r.readBool(o, "windows", "markerList", win.markerList) && r.readBool(o, "windows", "mixer", win.mixer);
}

bool readDialogs(Reader& r, const ordered_json& list, std::vector<Dialog>& out) {
    if (!list.is_array()) return r.fail("dialogs", "must be a list");
    std::vector<Dialog> dialogs;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string w = "dialogs[" + std::to_string(i) + "]";
        const auto& o = list[i];
        if (!r.onlyKnown(o, w, {"title", "blocking", "buttons", "default", "sheet", "lookAlike"})) return false;
        Dialog d;
        if (!(r.readString(o, w, "title", d.title) && r.readBool(o, w, "blocking", d.blocking) &&
              r.readBool(o, w, "sheet", d.sheet) && r.readString(o, w, "lookAlike", d.lookAlike)))
            return false;
        // An empty text stands for no look-alike, so only a text that is given is looked up.
        if (!d.lookAlike.empty() && !isKnownLookAlike(d.lookAlike))
            return r.fail(w + ".lookAlike", "must be \"plugin_editor\", \"smart_controls\" or \"input_source\"");
        if (o.contains("buttons")) {
            if (!o["buttons"].is_array()) return r.fail(w + ".buttons", "must be a list of strings");
            for (const auto& b : o["buttons"]) {
                if (!b.is_string() || b.get<std::string>().empty())
                    return r.fail(w + ".buttons", "must be a list of non-empty strings");
                d.buttons.push_back(b.get<std::string>());
            }
        }
        // Comes after the buttons because the default must be one of them; without any buttons,
        // every default is refused. A null means no default, which is also how dumpScene writes
        // it.
        if (o.contains("default") && !o["default"].is_null()) {
            if (!o["default"].is_string()) return r.fail(w + ".default", "must be a string or null");
            d.defaultButton = o["default"].get<std::string>();
            if (std::find(d.buttons.begin(), d.buttons.end(), *d.defaultButton) == d.buttons.end())
                return r.fail(w + ".default", "names no button of the dialog");
        }
        dialogs.push_back(std::move(d));
    }
    out = std::move(dialogs);
    return true;
}

} // namespace

// Returns a complete model or an error text, never a half-read model. Apart from the demo's
// starting values, nothing is carried over between calls.
std::expected<Model, SceneError> loadScene(std::string_view jsonText) {
    ordered_json root;
    try {
        root = ordered_json::parse(jsonText);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(SceneError{std::string("scene is not valid JSON: ") + e.what()});
    }
    Reader r;
    // A scene with only a "transport" member therefore still has the demo's seven tracks and two
    // markers.
    Model m = demoScene();
    if (!r.onlyKnown(root, "",
                     {"application", "project", "transport", "tracks", "markers", "windows", "dialogs", "scheduled", "mixer", "library", "pluginPresets", "midiImport", "tempoList", "regions", "menus", "trackRename", "markerList", "projectPanels", "exportPanel", "midiExportPanel", "arrange", "controlSurface", "trackDeletion", "goToPosition", "desktop", "interfaceDrift", "pressFaults", "controlBar"})) {
        // With an empty path the reader's own message would begin with a bare colon, so a root
        // that is not an object gets a sentence of its own.
        if (!root.is_object()) return std::unexpected(SceneError{"scene must be a JSON object"});
        return std::unexpected(SceneError{"scene " + r.error});
    }
    // A member that is absent counts as read. The first failure stops the rest, so r.error belongs
    // to the member that failed.
    bool ok = (!root.contains("application") || readApplication(r, root["application"], m.application)) &&
              (!root.contains("project") || readProject(r, root["project"], m.project)) &&
              (!root.contains("transport") || readTransport(r, root["transport"], m.transport)) &&
              (!root.contains("tracks") || readTracks(r, root["tracks"], m.tracks)) &&
              (!root.contains("markers") || readMarkers(r, root["markers"], m.markers)) &&
              (!root.contains("windows") || readWindows(r, root["windows"], m.windows)) &&
              (!root.contains("dialogs") || readDialogs(r, root["dialogs"], m.dialogs)) &&
              (!root.contains("scheduled") || readScheduled(r, root["scheduled"], m.scheduled));
    if (!ok) return std::unexpected(SceneError{"scene " + r.error});
    // A scene that lists its own tracks replaced the demo's; ids restart with them.
    m.nextId = 1;
    // The demo's tracks already have ids from demoScene. They go back to 0 before numbering begins
    // again at 1, so that no old id can meet a new one.
    for (auto& t : m.tracks) t.id = 0;
    for (auto& d : m.dialogs) d.id = 0;
    m.assignIds();
    // The Mixer's strips and faults name tracks, so they are read once the tracks have their ids.
    if (root.contains("mixer"))
        if (auto error = readMixerScene(root["mixer"], m)) return std::unexpected(SceneError{"scene " + *error});
    // From here on a returned text is the error and an empty result is success, the opposite sense
    // of the Reader's methods. Each error ends the load at once.
    if (root.contains("library"))
        if (auto error = readLibraryScene(root["library"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("pluginPresets"))
        if (auto error = readPluginPresetsScene(root["pluginPresets"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("midiImport"))
        if (auto error = readMIDIImportScene(root["midiImport"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("tempoList"))
        if (auto error = readTempoListScene(root["tempoList"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("projectPanels"))
        if (auto error = readProjectPanelsScene(root["projectPanels"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("exportPanel"))
        if (auto error = readExportPanelScene(root["exportPanel"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("midiExportPanel"))
        if (auto error = readMIDIExportPanelScene(root["midiExportPanel"], m)) return std::unexpected(SceneError{"scene " + *error});
    // Must stay below the numbering: readRegionsScene looks up each region's track and draws ids
    // from m.nextId, which is only reset to 1 above. Read earlier, regions could take numbers that
    // the tracks get again.
    if (root.contains("regions"))
        if (auto error = readRegionsScene(root["regions"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("markerList"))
        if (auto error = readMarkerListScene(root["markerList"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("menus"))
        if (auto error = readMenuBarScene(root["menus"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("trackRename"))
        if (auto error = readTrackRenameScene(root["trackRename"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("arrange"))
        if (auto error = readArrangeScene(root["arrange"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("controlSurface"))
        if (auto error = readControlSurfaceScene(root["controlSurface"], m))
            return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("trackDeletion"))
        if (auto error = readTrackDeletionScene(root["trackDeletion"], m))
            return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("goToPosition"))
        if (auto error = readGoToPositionScene(root["goToPosition"], m))
            return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("desktop"))
        if (auto error = readDesktopScene(root["desktop"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("interfaceDrift"))
        if (auto error = readInterfaceDriftScene(root["interfaceDrift"], m))
            return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("pressFaults"))
        if (auto error = readPressFaultsScene(root["pressFaults"], m)) return std::unexpected(SceneError{"scene " + *error});
    if (root.contains("controlBar"))
        if (auto error = readControlBarScene(root["controlBar"], m)) return std::unexpected(SceneError{"scene " + *error});
    return m;
}

// Reads the whole file into memory and puts the path in front of any error from loadScene. An
// empty file opens well enough and is then reported as invalid JSON.
std::expected<Model, SceneError> loadSceneFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(SceneError{"cannot read scene file " + path.string()});
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto model = loadScene(buffer.str());
    if (!model) return std::unexpected(SceneError{path.string() + ": " + model.error().message});
    return model;
}

// Members come out in the order they are added here, since ordered_json keeps insertion order;
// that keeps dumps of the same model alike and easy to compare.
std::string dumpScene(const Model& m) {
    ordered_json root;
    root["application"] = {{"running", m.application.running},
                           {"trusted", m.application.trusted},
                           {"locale", m.application.locale},
                           {"version", m.application.version},
                           {"build", m.application.build},
                           {"hidden", m.application.hidden}};
    // This member and those down to the project path are written only when they say something out
    // of the ordinary, which keeps the usual dump short.
    if (!m.application.installed) root["application"]["installed"] = false;
    if (!m.application.bundlePath.empty()) root["application"]["bundlePath"] = m.application.bundlePath;
    if (m.application.activateFault != LifecycleFault::none)
        root["application"]["activateFault"] = lifecycleFaultName(m.application.activateFault);
    if (m.application.quitFault != LifecycleFault::none)
        root["application"]["quitFault"] = lifecycleFaultName(m.application.quitFault);
    if (m.application.lifecycleDelay != 0) root["application"]["lifecycleDelay"] = m.application.lifecycleDelay;
    if (m.application.openFault != "none") root["application"]["openFault"] = m.application.openFault;
    if (!m.application.perturbProjectPath.empty())
        root["application"]["perturbProjectPath"] = m.application.perturbProjectPath;
    root["project"] = {{"name", m.project.name},
                       {"path", m.project.path},
                       {"tempo", m.project.tempo},
                       {"signature", m.project.signature},
                       {"sampleRate", m.project.sampleRate}};
    // Tests whether a count is set, not whether it is above zero, so a saved count of 0 is still
    // written.
    if (m.project.savedTrackCount) root["project"]["savedTrackCount"] = *m.project.savedTrackCount;
    root["transport"] = {{"playing", m.transport.playing},      {"recording", m.transport.recording},
                         {"paused", m.transport.paused},        {"cycle", m.transport.cycle},
                         {"metronome", m.transport.metronome},  {"countIn", m.transport.countIn},
                         {"position", m.transport.position},    {"cycleStart", m.transport.cycleStart},
                         {"cycleEnd", m.transport.cycleEnd}};
    if (m.transport.autopunch) root["transport"]["autopunch"] = true;
    if (m.transport.locatorFields) root["transport"]["locatorFields"] = true;
    ordered_json tracks = ordered_json::array();
    for (const auto& t : m.tracks) tracks.push_back(trackJSON(t));
    root["tracks"] = std::move(tracks);
    ordered_json markers = ordered_json::array();
    for (const auto& mk : m.markers) markers.push_back({{"name", mk.name}, {"position", mk.position}});
    root["markers"] = std::move(markers);
    root["windows"] = {{"markerList", m.windows.markerList}, {"mixer", m.windows.mixer}};
    ordered_json dialogs = ordered_json::array();
    for (const auto& d : m.dialogs) {
        ordered_json j = {{"title", d.title}, {"blocking", d.blocking}, {"buttons", d.buttons}};
        // Always written, with null for a dialog that has no default button, which readDialogs
        // takes back as none.
        j["default"] = d.defaultButton ? ordered_json(*d.defaultButton) : ordered_json(nullptr);
        if (d.sheet) j["sheet"] = true;
        if (!d.lookAlike.empty()) j["lookAlike"] = d.lookAlike;
        dialogs.push_back(std::move(j));
    }
    root["dialogs"] = std::move(dialogs);
    // The changes are written with their times as the model holds them, each track in the same
    // form as in the main list.
    if (!m.scheduled.empty()) {
        ordered_json scheduled = ordered_json::array();
        for (const auto& c : m.scheduled) scheduled.push_back({{"at", c.at}, {"addTrack", trackJSON(c.addTrack)}});
        root["scheduled"] = std::move(scheduled);
    }
    root["mixer"] = dumpMixerScene(m);
    // Only a scene with a Library says so, so scenes without one dump as before.
    if (m.library.shown || !m.library.categories.empty() || !m.library.patches.empty())
        root["library"] = dumpLibraryScene(m);
    // Likewise the plug-in preset windows, MIDI imports and the Tempo List.
    if (!m.pluginPresets.windows.empty()) root["pluginPresets"] = dumpPluginPresetsScene(m);
    // Compares with the dump of a blank model, so the member appears as soon as anything in it
    // differs, without a list of fields to keep up to date here.
    if (dumpMIDIImportScene(m) != dumpMIDIImportScene(Model{})) root["midiImport"] = dumpMIDIImportScene(m);
    if (m.tempoList.open || !m.tempoList.events.empty()) root["tempoList"] = dumpTempoListScene(m);
    // The same test decides in renderRegions whether there is anything to draw.
    if (!m.regions.items.empty() || m.regions.nonRegionItems) root["regions"] = dumpRegionsScene(m);
    // This function and those tested the same way below decide for themselves: an empty result
    // means there is nothing to write, and the member is left out.
    if (auto markerList = dumpMarkerListScene(m)) root["markerList"] = *markerList;
    if (auto menus = dumpMenuBarScene(m)) root["menus"] = std::move(*menus);
    if (auto rename = dumpTrackRenameScene(m)) root["trackRename"] = std::move(*rename);
    if (auto arrange = dumpArrangeScene(m)) root["arrange"] = std::move(*arrange);
    if (auto goTo = dumpGoToPositionScene(m)) root["goToPosition"] = std::move(*goTo);
    if (auto deletion = dumpTrackDeletionScene(m)) root["trackDeletion"] = std::move(*deletion);
    if (auto panels = dumpProjectPanelsScene(m)) root["projectPanels"] = std::move(*panels);
    // The panel is written when it is open, when its faults differ from the defaults or when it
    // has a folder, so a closed panel with an armed fault is not lost.
    if (m.exportPanel.open || m.exportPanel.faults != ExportPanelFaults{} || !m.exportPanel.folder.empty())
        root["exportPanel"] = dumpExportPanelScene(m);
    if (m.midiExportPanel.open || m.midiExportPanel.faults != MIDIExportPanelFaults{} || !m.midiExportPanel.written.empty())
        root["midiExportPanel"] = dumpMIDIExportPanelScene(m);
    if (auto surface = dumpControlSurfaceScene(m)) root["controlSurface"] = std::move(*surface);
    if (auto desktop = dumpDesktopScene(m)) root["desktop"] = std::move(*desktop);
    if (auto drift = dumpInterfaceDriftScene(m)) root["interfaceDrift"] = std::move(*drift);
    if (auto faults = dumpPressFaultsScene(m)) root["pressFaults"] = std::move(*faults);
    if (auto controlBar = dumpControlBarScene(m)) root["controlBar"] = std::move(*controlBar);
    // Indents by two spaces and ends the text with a line break.
    return root.dump(2) + "\n";
}

// Opening with trunc empties an existing file before the new text is written, so after an error
// the old scene is no longer there.
std::expected<void, SceneError> writeSceneFile(const Model& model, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(SceneError{"cannot write scene file " + path.string()});
    out << dumpScene(model);
    // Closed by hand before the last check because the stream buffers its output: a full disk may
    // show only when the rest is flushed, and the destructor would not report it.
    out.close();
    if (!out) return std::unexpected(SceneError{"cannot write scene file " + path.string()});
    return {};
}

} // namespace corvane::simlogic
