/*
 * Runs the life of simulated plug-in editor windows around one shared state,
 * `model.mixer.editorBehaviour`. Pressing an insert's open control lists an editor at once or
 * queues it in `pending`, and pluginEditorsDue lists it once the clock has reached its time. Which
 * editor is main and focused is held only in `front`; raises, attribute writes and close presses
 * change it, and decoratePluginEditors turns it into attributes when the view is built. The action
 * and write handlers return an AXError when they settle a request and nullopt when they leave it
 * to others. The functions at the end read and dump what a scene may set.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include "SimulatedLogic/Mixer/MixerSlots.hpp"

#include <algorithm>

// What an editor opener meets around the plug-in editor windows: slot controls with help texts and
// further buttons (one may offer AXShowMenu or a custom "Name:...Menu" action), an editor that shows
// some time after its open control was pressed or never, the front editor (main, focused and the
// application's focused window) with settable AXMain and AXFocused, AXRaise on an editor and on the
// main window, a header that names another plug-in, and a close button that ignores presses, is
// missing or is no element.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;
using Close = PluginEditorBehaviourState::CloseButton;
using MainRaise = PluginEditorBehaviourState::MainRaise;

namespace {

// Shared by the drawing side, which builds window keys from it, and editorIdOf, which takes them
// apart, so the two cannot drift.
constexpr const char* kEditorPrefix = "pluginwindow/";

// Splits a window key into the editor's id and, through `rest`, the part inside the window:
// "pluginwindow/12/close" gives 12 and "close", and "pluginwindow/12" gives 12 and an empty rest.
// Callers take an empty rest to mean the window itself. Text that is no number reads as id 0, so a
// returned id does not prove that such an editor is listed.
std::optional<std::uint64_t> editorIdOf(const std::string& key, std::string* rest = nullptr) {
    if (!startsWith(key, kEditorPrefix)) return std::nullopt;
    std::string tail = key.substr(std::string(kEditorPrefix).size());
    // Without a slash this is npos, and the substr(0, slash) below then takes the whole tail as
    // the id.
    auto slash = tail.find('/');
    if (rest) *rest = slash == std::string::npos ? std::string() : tail.substr(slash + 1);
    return std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10);
}

// "mixer/strip/<track>/insert/<i>/<what>": the track, the insert and what follows.
bool parseInsertControl(const std::string& key, std::uint64_t& track, int& insert, std::string& what) {
    // "mixer/strip/7/insert/2/open" gives track 7, insert 2 and "open". A key that stops at the
    // slot, with nothing after the index, is refused, and so is the "empty" slot, which holds no
    // plug-in. `track` may already be written when the answer is false, so the outputs count only
    // after true.
    const std::string prefix = "mixer/strip/";
    if (!startsWith(key, prefix)) return false;
    std::string tail = key.substr(prefix.size());
    auto slash = tail.find('/');
    if (slash == std::string::npos) return false;
    track = std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10);
    tail = tail.substr(slash + 1);
    if (!startsWith(tail, "insert/")) return false;
    // 7 is the length of "insert/", just checked.
    tail = tail.substr(7);
    slash = tail.find('/');
    if (slash == std::string::npos || tail.substr(0, slash) == "empty") return false;
    insert = std::atoi(tail.substr(0, slash).c_str());
    what = tail.substr(slash + 1);
    return true;
}

// Guards the numbers parsed from a key, since the key alone may name a track without slots or an
// index past its inserts. Negative indexes are refused before the size comparison.
bool insertExists(const Model& m, std::uint64_t track, int insert) {
    auto it = m.mixer.slots.find(track);
    return it != m.mixer.slots.end() && insert >= 0 && insert < static_cast<int>(it->second.inserts.size());
}

// An editor shows: it is listed, may take the front, and may bring another project forward.
void showPluginEditorWindow(Model& m, SimEditorWindow editor) {
    auto& behaviour = m.mixer.editorBehaviour;
    // Replaces whatever id the caller passed (pluginEditorAction passes 0). The counter is shared
    // with the editors a scene lists, so ids stay distinct, and `front` must be set after this
    // line to hold the new one.
    editor.id = m.mixer.nextEditorId++;
    m.mixer.editors.push_back(editor);
    if (behaviour.newEditorsTakeFront) behaviour.front = editor.id;
    if (behaviour.frontProjectOnOpen) {
        const std::string& path = *behaviour.frontProjectOnOpen;
        // "/Songs/Demo.logicx" becomes "Demo": the part after the last slash, less the 7
        // characters of ".logicx". The scene reader accepts absolute .logicx paths only.
        std::string name = path.substr(path.find_last_of('/') + 1);
        if (name.ends_with(".logicx")) name.resize(name.size() - 7);
        m.project.path = path;
        m.project.name = name;
    }
}

} // namespace

// Adds to a slot that is already drawn: the bypass, open and list nodes must exist under `key`
// before this runs, as the help texts are set on them and the extra buttons take their place
// relative to "open".
void decorateInsertSlot(ViewBuilder& b, const Model& m, std::uint64_t track, int insert, const std::string& key,
                        double x, double y) {
    const auto& behaviour = m.mixer.editorBehaviour;
    if (behaviour.slotHelps) {
        b.node(key + "/bypass").attributes["AXHelp"] = AXValue(b.L("bypass") + ": Turns the plug-in off and on.");
        b.node(key + "/open").attributes["AXHelp"] = AXValue(b.L("open") + ": Opens the plug-in window.");
        b.node(key + "/list").attributes["AXHelp"] = AXValue(b.L("list") + ": Chooses another plug-in.");
    }
    auto extras = behaviour.extraButtons.find({track, insert});
    if (extras == behaviour.extraButtons.end()) return;
    // Placed before the open control, so that a button wrongly taken for it would be pressed first.
    auto& children = b.node(key).children;
    // If the slot has no open control this is the end of the list, and the extra buttons come
    // last.
    auto at = std::find(children.begin(), children.end(), key + "/open");
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < extras->second.size(); ++i) {
        // The "extra/" part of the key is what pluginEditorAction recognises to answer presses on
        // these buttons, so both places must change together.
        const std::string k = key + "/extra/" + std::to_string(i);
        NodeSpec& button = b.add(k, "AXButton", rect(x + 10, y, 4, 18));
        button.attributes["AXHelp"] = AXValue(extras->second[i].help);
        button.actions = extras->second[i].actions;
        keys.push_back(k);
    }
    // Inserted in one go after the loop: the scene's order is kept, and `at` is used once, before
    // the insertion can invalidate it.
    children.insert(at, keys.begin(), keys.end());
}

// Overwrites `focusedWindow` only when the front editor is actually drawn; otherwise the caller's
// choice stands.
void decoratePluginEditors(ViewBuilder& b, const Model& m, std::optional<std::string>& focusedWindow) {
    const auto& behaviour = m.mixer.editorBehaviour;
    for (const auto& e : m.mixer.editors) {
        const std::string key = kEditorPrefix + std::to_string(e.id);
        // An editor can be in the model without a window in this view; there is then no node to
        // decorate.
        if (!b.index.contains(key)) continue;
        NodeSpec& w = b.node(key);
        // With no front editor the optional is empty and compares unequal to every id, so no
        // editor reads as main.
        const bool front = behaviour.front == e.id;
        w.attributes["AXMain"] = AXValue(front);
        w.attributes["AXFocused"] = AXValue(front);
        // Offered even when `frontSettable` is false; the refusal comes only when
        // pluginEditorWrite receives the write.
        w.settable = {"AXMain", "AXFocused"};
        if (front) focusedWindow = key;
        if (behaviour.headerName) b.node(key + "/name").attributes["AXValue"] = AXValue(*behaviour.headerName);
        if (behaviour.closeButton == Close::missing) w.elementRefs.erase("AXCloseButton");
        if (behaviour.closeButton == Close::notAnElement) {
            // The real reference goes first, then a plain string takes the attribute's name, so a
            // reader finds a value there that is not an element.
            w.elementRefs.erase("AXCloseButton");
            w.attributes["AXCloseButton"] = AXValue("close");
        }
    }
}

// Tries the main window, then the editor windows, then the insert slots. The faults are checked
// before any state changes, so a raise or press that is meant to do nothing leaves `front` as it
// was.
std::optional<AXError> SimulatedLogicPro::Impl::pluginEditorAction(const std::string& key, const std::string& action) {
    auto& behaviour = model.mixer.editorBehaviour;
    if (key == "main" && action == "AXRaise") {
        if (behaviour.mainRaise == MainRaise::fails) return AXError::cannotComplete;
        if (behaviour.mainRaise == MainRaise::noEffect) return AXError::success;
        behaviour.front.reset();
        return std::nullopt; // the main window's own module answers the raise
    }
    std::string rest;
    if (auto id = editorIdOf(key, &rest)) {
        if (rest.empty() && action == "AXRaise") {
            if (!behaviour.editorRaiseIgnored) behaviour.front = *id;
            return AXError::success;
        }
        if (rest == "close" && action == "AXPress" && behaviour.closeButton == Close::ignoresPresses)
            return AXError::success;
        // Only gives up the front; nullopt then leaves the closing itself to others. This must
        // follow the ignoresPresses check, or a press without effect would still cost the editor
        // its front place.
        if (rest == "close" && action == "AXPress" && behaviour.front == *id) behaviour.front.reset();
        return std::nullopt;
    }
    std::uint64_t track = 0;
    int insert = 0;
    std::string what;
    if (!parseInsertControl(key, track, insert, what) || !insertExists(model, track, insert)) return std::nullopt;
    // Answers every action on an extra button, AXShowMenu and custom ones included, not just
    // AXPress.
    if (startsWith(what, "extra/")) return AXError::success; // pressed, and nothing opens
    if (what != "open" || action != "AXPress") return std::nullopt;
    // Tested before the delay, so `openNever` wins when both are set and nothing is queued.
    if (behaviour.openNever) return AXError::success;
    SimEditorWindow editor{0, track, insert};
    if (behaviour.openDelay > 0) {
        // Success is answered now, while the window appears later: with a delay of 2 and the clock
        // at 10, the editor is due at 12. Its id is given when it shows, not here.
        behaviour.pending.emplace_back(clock() + behaviour.openDelay, editor);
        return AXError::success;
    }
    showPluginEditorWindow(model, editor);
    return AXError::success;
}

// Both attributes steer the one `front`, so writing either changes what both read. Writing true
// moves the front here from any other editor; writing false to an editor that is not front
// succeeds and changes nothing.
std::optional<AXError> SimulatedLogicPro::Impl::pluginEditorWrite(const std::string& key, const std::string& attribute,
                                                                  const AXValue& value) {
    std::string rest;
    auto id = editorIdOf(key, &rest);
    if (!id || !rest.empty() || (attribute != "AXMain" && attribute != "AXFocused")) return std::nullopt;
    auto& behaviour = model.mixer.editorBehaviour;
    // Comes before the value is looked at, so a refused attribute gives the same error for a value
    // that is no boolean.
    if (!behaviour.frontSettable) return AXError::attributeUnsupported;
    auto on = value.boolean();
    if (!on) return AXError::illegalArgument;
    if (*on) behaviour.front = *id;
    else if (behaviour.front == *id) behaviour.front.reset();
    return AXError::success;
}

// Brings the editors up to date with the clock and tells the caller whether anything changed.
// Every queued entry is looked at, since the list is not sorted by time; those due together show
// in the order they were queued.
bool SimulatedLogicPro::Impl::pluginEditorsDue() {
    auto& behaviour = model.mixer.editorBehaviour;
    bool changed = false;
    for (auto it = behaviour.pending.begin(); it != behaviour.pending.end();) {
        if (it->first > clock()) {
            ++it;
            continue;
        }
        // Copied before the erase destroys the entry. Showing an editor does not touch `pending`,
        // so the iterator returned by erase stays valid.
        SimEditorWindow editor = it->second;
        it = behaviour.pending.erase(it);
        showPluginEditorWindow(model, editor);
        changed = true;
    }
    // A closed editor is no longer front.
    if (behaviour.front && std::none_of(model.mixer.editors.begin(), model.mixer.editors.end(),
                                        [&](const SimEditorWindow& e) { return e.id == *behaviour.front; })) {
        behaviour.front.reset();
        changed = true;
    }
    return changed;
}

namespace {

// {"track": "Vocal", "insert": 1}: an editor window open (or hidden) when the scene starts.
std::optional<std::string> readOpenEditorScene(const nlohmann::ordered_json& o, const std::string& where,
                                               const Model& m, MixerState& mx, std::vector<SimEditorWindow>& into) {
    // Both members present and a size of 2 together rule out any further member.
    if (!o.is_object() || !o.contains("track") || !o["track"].is_string() || !o.contains("insert") ||
        !o["insert"].is_number_integer() || o.size() != 2)
        return where + ": must be {\"track\": name, \"insert\": index}";
    const auto name = o["track"].get<std::string>();
    const Track* track = nullptr;
    // There is no break, so of several tracks with the same name the last one is taken.
    for (const auto& t : m.tracks)
        if (t.name == name) track = &t;
    if (!track) return where + ".track: names no track \"" + name + "\"";
    const int insert = o["insert"].get<int>();
    // Looks in the state being read, not in the model, so the scene's slots must be in `mx` before
    // its editors are read.
    auto slots = mx.slots.find(track->id);
    if (slots == mx.slots.end() || insert < 0 || insert >= static_cast<int>(slots->second.inserts.size()))
        return where + ".insert: names no occupied insert of \"" + name + "\"";
    // Listed directly, without showPluginEditorWindow: an editor open at the start neither takes
    // the front nor switches the project.
    into.push_back(SimEditorWindow{mx.nextEditorId++, track->id, insert});
    return std::nullopt;
}

// Writes names and indexes but no ids, since reading hands out new ones. An editor whose track no
// longer exists is left out.
nlohmann::ordered_json dumpEditorList(const Model& m, const std::vector<SimEditorWindow>& editors) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& e : editors)
        if (const Track* t = m.trackById(e.track)) list.push_back({{"track", t->name}, {"insert", e.insert}});
    return list;
}

} // namespace

// Members are applied as they are met, so after an error `mx` keeps those read before it. The
// returned text is the error; nullopt means that all went in.
std::optional<std::string> readPluginEditorBehaviourScene(const nlohmann::ordered_json& o, const Model& m,
                                                          MixerState& mx) {
    if (!o.is_object()) return std::string("mixer.editors: must be an object");
    auto& out = mx.editorBehaviour;
    for (const auto& [key, value] : o.items()) {
        if (key == "slotHelps" || key == "takeFront") {
            if (!value.is_boolean()) return "mixer.editors." + key + ": must be true or false";
            (key == "slotHelps" ? out.slotHelps : out.newEditorsTakeFront) = value.get<bool>();
        } else if (key == "openDelay") {
            if (!value.is_number() || value.get<double>() < 0)
                return std::string("mixer.editors.openDelay: must be a number of seconds >= 0");
            out.openDelay = value.get<double>();
        } else if (key == "frontProjectOnOpen") {
            if (!value.is_string() || !value.get<std::string>().ends_with(".logicx") ||
                !value.get<std::string>().starts_with("/"))
                return std::string("mixer.editors.frontProjectOnOpen: must be the absolute path of a .logicx package");
            out.frontProjectOnOpen = value.get<std::string>();
        } else if (key == "open" || key == "hidden") {
            // Hidden editors are the ones Window > All Plug-in Windows put away.
            auto& into = key == "open" ? mx.editors : mx.insertPopup.hiddenEditors;
            if (!value.is_array()) return "mixer.editors." + key + ": must be a list";
            for (std::size_t i = 0; i < value.size(); ++i)
                if (auto e = readOpenEditorScene(value[i], "mixer.editors." + key + "[" + std::to_string(i) + "]", m,
                                                 mx, into))
                    return e;
        } else {
            return "mixer.editors." + key + ": unknown member \"" + key +
                   "\" (allowed: slotHelps, takeFront, openDelay, frontProjectOnOpen, open, hidden)";
        }
    }
    return std::nullopt;
}

// Covers the same six members the reader accepts, each only when it differs from the default or
// its list is not empty. With nothing to write the answer is nullopt, not an empty object.
std::optional<nlohmann::ordered_json> dumpPluginEditorBehaviourScene(const Model& m) {
    const auto& behaviour = m.mixer.editorBehaviour;
    const PluginEditorBehaviourState plain;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (behaviour.slotHelps != plain.slotHelps) out["slotHelps"] = behaviour.slotHelps;
    if (behaviour.newEditorsTakeFront != plain.newEditorsTakeFront) out["takeFront"] = behaviour.newEditorsTakeFront;
    if (behaviour.openDelay != plain.openDelay) out["openDelay"] = behaviour.openDelay;
    if (behaviour.frontProjectOnOpen) out["frontProjectOnOpen"] = *behaviour.frontProjectOnOpen;
    if (auto open = dumpEditorList(m, m.mixer.editors); !open.empty()) out["open"] = std::move(open);
    if (auto hidden = dumpEditorList(m, m.mixer.insertPopup.hiddenEditors); !hidden.empty())
        out["hidden"] = std::move(hidden);
    if (out.empty()) return std::nullopt;
    return out;
}

} // namespace corvane::simlogic
