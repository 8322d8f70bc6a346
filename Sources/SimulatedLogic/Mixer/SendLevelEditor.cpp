/*
 * Simulates the small numeric editor of a send level knob, from opening to commit. A double click
 * in sendLevelEditorClick stores the track, send index and current text, and that stored track is
 * what marks the editor as open for rendering, focus, keys and writes. Writes change only the
 * stored text; the send itself changes when Return reaches sendLevelEditorTakesKey and the text
 * matches a row of the level table. Return and Escape both end the session by clearing the stored
 * track.
 */
#include "SimulatedLogic/Mixer/SendLevelEditor.hpp"

#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <array>
#include <utility>

// A send level knob's numeric editor, as Logic Pro opens it on a double click at the knob: a small
// window of its own with one text field showing the level ("-6.0", "-95.0", "-∞"), focused. Setting
// the field and pressing Return commits the level (the knob's raw value and its text change), closes
// the window and gives keyboard focus back; Escape closes it unchanged. Only the three qualified
// levels are modelled; any other text commits nothing.

namespace corvane::simlogic {

using nlohmann::ordered_json;
using platform::AXError;
using platform::AXValue;

namespace {

// The field keys must start with this key and a slash, because sendLevelEditorWrite recognises its
// targets by that prefix.
const std::string kSendEditorWindow = "sendleveleditor";
const std::string kSendEditorField = "sendleveleditor/field";

// Read in both directions: scene text to fault when loading, fault to scene text when dumping.
constexpr std::array<std::pair<const char*, SendLevelEditorFault>, 6> kSendEditorFaults{{
    {"keeps_old_value", SendLevelEditorFault::keepsOldValue},
    {"no_editor", SendLevelEditorFault::noEditor},
    {"two_fields", SendLevelEditorFault::twoFields},
    {"knob_moves", SendLevelEditorFault::knobMoves},
    {"play_on_open", SendLevelEditorFault::playOnOpen},
    {"commits_other_level", SendLevelEditorFault::commitsOther},
}};

// The knob's raw value and shown text for each level the editor takes.
struct SendEditorLevel {
    const char* typed;
    double raw;
    const char* shown;
};
// Typed text is matched exactly, so "-6" and "-6.0" need separate rows although both commit raw 91
// and show "-6.0". Text such as "-6.00" matches no row.
constexpr std::array<SendEditorLevel, 5> kSendEditorLevels{{
    {"-95", 2, "-95.0"},
    {"-95.0", 2, "-95.0"},
    {"-6", 91, "-6.0"},
    {"-6.0", 91, "-6.0"},
    {"-\u221e", 0, "-\u221e"},
}};

// The level a knob with the commits-other fault takes instead of `typed`: -95 -> -inf -> -6 -> -95.
const SendEditorLevel& otherSendEditorLevel(const SendEditorLevel& typed) {
    // Chosen by raw value, not by text, so both spellings of a level lead to the same neighbour:
    // "-6" and "-6.0" have raw 91 and go to raw 2, shown as "-95.0".
    const double next = typed.raw == 2 ? 0 : typed.raw == 0 ? 91 : 2;
    for (const auto& level : kSendEditorLevels)
        if (level.raw == next) return level;
    return typed;
}

// "mixer/strip/<track>/send/<i>/level": the track and send index, or nothing.
std::optional<std::pair<std::uint64_t, int>> sendKnobOf(const std::string& key) {
    const std::string prefix = "mixer/strip/";
    if (key.rfind(prefix, 0) != 0) return std::nullopt;
    const std::string tail = key.substr(prefix.size());
    auto slash = tail.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string rest = tail.substr(slash + 1);
    // The shortest match is "send/0/level" with 12 characters: 5 for "send/", one digit and 6 for
    // "/level". That is why 11 is taken off the length to get the index.
    if (rest.rfind("send/", 0) != 0 || rest.size() < 12 || rest.substr(rest.size() - 6) != "/level") return std::nullopt;
    const std::string index = rest.substr(5, rest.size() - 11);
    if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::pair{std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10), std::stoi(index)};
}

// Looks the send up again on each use instead of keeping a pointer, as slots can change while the
// editor is open. Returns null for an unknown track, an index out of range or an empty slot.
SimSend* editedSend(Model& m, std::uint64_t track, int send) {
    auto slots = m.mixer.slots.find(track);
    if (slots == m.mixer.slots.end() || send < 0 || send >= static_cast<int>(slots->second.sends.size())) return nullptr;
    auto& slot = slots->second.sends[static_cast<std::size_t>(send)];
    return slot ? &*slot : nullptr;
}

// The frame and both position attributes have to change together, or readers of the node would get
// conflicting places. Nodes without a frame are left alone.
void moveNode(NodeSpec& n, double dx) {
    if (!n.frame) return;
    n.frame->origin.x += dx;
    n.attributes["AXPosition"] = AXValue(n.frame->origin);
    n.attributes["AXFrame"] = AXValue(*n.frame);
}

} // namespace

// Adds the editor to the view only while a track is stored and a project is open. The stored text
// is shown as it stands, even when it is no level the table knows.
void renderSendLevelEditor(ViewBuilder& b, const Model& m, std::vector<std::string>& windows,
                           std::optional<std::string>& focusedWindow) {
    const auto& e = m.mixer.sendLevelEditor;
    // Moves the knobs of all sends, not just the clicked one, and does so even if the editor is
    // closed.
    if (e.knobShifted)
        for (auto& n : b.nodes)
            if (sendKnobOf(n.key)) moveNode(n, 1);
    if (!e.track || !m.project.open) return;
    NodeSpec& w = b.add(kSendEditorWindow, "AXWindow", platform::AXRect{{600, 400}, {120, 40}});
    w.attributes["AXTitle"] = AXValue(std::string());
    w.attributes["AXSubrole"] = AXValue("AXFloatingWindow");
    b.child("app", kSendEditorWindow);
    NodeSpec& field = b.add(kSendEditorField, "AXTextField", platform::AXRect{{610, 410}, {100, 20}});
    field.attributes["AXValue"] = AXValue(e.text);
    field.settable = {"AXValue"};
    b.child(kSendEditorWindow, kSendEditorField);
    // The second field shows the same stored text, and writes to either field go to that one text.
    if (e.hasFault(SendLevelEditorFault::twoFields)) {
        NodeSpec& second = b.add(kSendEditorField + "2", "AXTextField", platform::AXRect{{610, 432}, {100, 6}});
        second.attributes["AXValue"] = AXValue(e.text);
        second.settable = {"AXValue"};
        b.child(kSendEditorWindow, kSendEditorField + "2");
    }
    windows.push_back(kSendEditorWindow);
    // Overwrites whatever window the caller had chosen, so an open editor takes the window focus.
    focusedWindow = kSendEditorWindow;
}

// Tests the same condition as the renderer, so it names the field only when the field is rendered.
std::optional<std::string> sendLevelEditorFocusKey(const Model& m) {
    if (!m.mixer.sendLevelEditor.track || !m.project.open) return std::nullopt;
    return kSendEditorField;
}

// Returns true when the click was on the knob of an existing send and has been dealt with, even if
// no editor opens. False means the click was not for this code.
bool SimulatedLogicPro::Impl::sendLevelEditorClick(const std::string& key, std::int64_t clickCount) {
    auto knob = sendKnobOf(key);
    if (!knob) return false;
    auto& e = model.mixer.sendLevelEditor;
    SimSend* send = editedSend(model, knob->first, knob->second);
    if (!send) return false;
    // A single click only moves focus or triggers the knob shift, both of which can therefore
    // happen before the second click opens the editor.
    if (clickCount < 2) {
        if (e.focusStrip) model.mixer.focusedStrip = knob->first;
        if (e.hasFault(SendLevelEditorFault::knobMoves)) e.knobShifted = true;
        return true;
    }
    if (e.hasFault(SendLevelEditorFault::noEditor)) return true;
    e.track = knob->first;
    e.send = knob->second;
    // Starts from the send's shown text, so pressing Return straight away commits the same level
    // again if the table has it.
    e.text = send->levelText;
    if (e.hasFault(SendLevelEditorFault::playOnOpen) && !model.transport.playing) startPlaying();
    return true;
}

bool SimulatedLogicPro::Impl::sendLevelEditorTakesKey(const platform::KeyboardEvent& k) {
    auto& e = model.mixer.sendLevelEditor;
    if (!e.track) return false;
    if (isReturnKey(k)) {
        // If the send has gone since the editor opened, or the text matches no row, nothing is
        // committed, but the editor still closes below.
        if (SimSend* send = editedSend(model, *e.track, e.send))
            for (const auto& typed : kSendEditorLevels)
                if (e.text == typed.typed) {
                    const auto& level = e.hasFault(SendLevelEditorFault::commitsOther) ? otherSendEditorLevel(typed) : typed;
                    // The raw level and its text are set from the same row so that they cannot
                    // disagree.
                    send->level = level.raw;
                    send->levelText = level.shown;
                    model.project.dirty = true;
                }
        e.track.reset();
        e.text.clear();
        return true;
    }
    if (k.virtualKey == platform::keycode::escape) {
        e.track.reset();
        e.text.clear();
    }
    return true; // the editor holds the keyboard while open
}

std::optional<AXError> SimulatedLogicPro::Impl::sendLevelEditorWrite(const std::string& key,
                                                                      const std::string& attribute,
                                                                      const AXValue& value) {
    // An empty result leaves keys outside the editor to other handlers. The window's own key has
    // no slash after it and so is not taken either.
    if (key.rfind(kSendEditorWindow + "/", 0) != 0) return std::nullopt;
    auto& e = model.mixer.sendLevelEditor;
    // Also answers writes to a field whose editor has already closed.
    if (!e.track || attribute != "AXValue") return AXError::attributeUnsupported;
    auto text = value.string();
    if (!text) return AXError::illegalArgument;
    // With keeps_old_value the write reports success but the old text stays, so a following Return
    // works on the old text.
    if (!e.hasFault(SendLevelEditorFault::keepsOldValue)) e.text = *text;
    return AXError::success;
}

// The object and its member names are checked before e is reset, so those errors leave it
// untouched. The reset also closes an open editor.
std::optional<std::string> readSendLevelEditorScene(const ordered_json& o, SendLevelEditorState& e) {
    const std::string w = "mixer.sendLevelEditor";
    if (!o.is_object()) return w + ": must be an object";
    for (const auto& [key, value] : o.items())
        if (key != "focusStrip" && key != "faults") return w + "." + key + ": unknown member \"" + key + "\"";
    e = SendLevelEditorState{};
    if (o.contains("focusStrip")) {
        if (!o["focusStrip"].is_boolean()) return w + ".focusStrip: must be true or false";
        e.focusStrip = o["focusStrip"].get<bool>();
    }
    if (o.contains("faults")) {
        if (!o["faults"].is_array()) return w + ".faults: must be a list";
        for (const auto& f : o["faults"]) {
            if (!f.is_string()) return w + ".faults: each fault must be a string";
            const auto name = f.get<std::string>();
            bool found = false;
            for (const auto& [text, fault] : kSendEditorFaults)
                if (name == text) {
                    e.faults.push_back(fault);
                    found = true;
                }
            if (!found) return w + ".faults: unknown fault \"" + name + "\"";
        }
    }
    return std::nullopt;
}

// Returns nothing when the settings are at their defaults, so the caller can omit the member. An
// open editor and its text are not dumped.
std::optional<ordered_json> dumpSendLevelEditorScene(const SendLevelEditorState& e) {
    if (!e.focusStrip && e.faults.empty()) return std::nullopt;
    ordered_json out;
    out["focusStrip"] = e.focusStrip;
    ordered_json faults = ordered_json::array();
    for (auto f : e.faults)
        for (const auto& [text, fault] : kSendEditorFaults)
            if (fault == f) faults.push_back(text);
    out["faults"] = std::move(faults);
    return out;
}

} // namespace corvane::simlogic
