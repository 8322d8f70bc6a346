/*
 * Draws plug-in and send slots, presentation controls and editor windows from the model as view
 * nodes, and applies presses on them to the model. Both halves meet in the node keys: a render
 * function builds a key such as "insert/1/bypass" below the strip, and an action function takes it
 * apart to find the state to change, so a key must be altered on both sides. Actions touch only
 * the model, and the nodes follow when they are built again. In the action and value functions
 * nullopt means the request was not answered here.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include "SimulatedLogic/Mixer/MixerSlots.hpp"
#include "SimulatedLogic/Mixer/ControlsView.hpp"
#include "SimulatedLogic/Mixer/InsertPopupMenu.hpp"
#include "SimulatedLogic/Mixer/PluginSliders.hpp"
#include "SimulatedLogic/Mixer/SendBypassBox.hpp"

#include <algorithm>

// A strip's slots, drawn as Logic Pro's Accessibility tree shows them: a MIDI-effect slot and the
// instrument slot on instrument strips, then the audio-effect inserts (each under a thin separator,
// occupied ones as a group of bypass, open and list controls) with one empty "audio plug-in" slot
// below, then the sends (a send-slot button; for an assigned send, a group of bypass check box and
// destination button and the send level knob). Also the Mixer's presentation controls, the
// Inspector's left strip and the plug-in editor windows opened from an insert.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

// Plug-in groups, separators and the empty insert slot share this width, which makes them one
// column; the send controls are measured from it too.
constexpr double kSlotWidth = 48;
constexpr double kSlotHeight = 18;
// The send controls' interface-builder identifiers, the same on every strip and send.
constexpr const char* kSendSlotIdentifier = "_NS:212";
constexpr const char* kSendGroupIdentifier = "_NS:228";
constexpr const char* kSendBypassIdentifier = "_NS:236";
constexpr const char* kSendDestinationIdentifier = "_NS:244";

// Uses find because indexing the map would create an entry, and a track with an entry is drawn
// with slots. Null means the track has none.
const StripSlots* slotsOf(const Model& m, std::uint64_t track) {
    auto it = m.mixer.slots.find(track);
    return it == m.mixer.slots.end() ? nullptr : &it->second;
}
StripSlots* slotsOf(Model& m, std::uint64_t track) {
    auto it = m.mixer.slots.find(track);
    return it == m.mixer.slots.end() ? nullptr : &it->second;
}

// A control whose help is read; the help-refusal fault makes that read fail.
void help(NodeSpec& n, const Model& m, std::uint64_t track, std::string text) {
    // Under the fault the text is not stored; the attribute is only listed as dynamic, and
    // stripSlotsValue answers its read with cannotComplete.
    if (m.mixer.hasFault(MixerFaultKind::helpRefused, track))
        n.dynamic.push_back("AXHelp");
    else
        n.attributes["AXHelp"] = AXValue(std::move(text));
}

// An occupied slot: a group described with the plug-in's name holding bypass, open and list.
void pluginGroup(ViewBuilder& b, const std::string& parent, const std::string& key, const SimPlugin& p, double x,
                 double y) {
    NodeSpec& g = b.add(key, "AXGroup", rect(x, y, kSlotWidth, kSlotHeight));
    // With genericLabel the group reads the same as the empty insert slot, so its description no
    // longer tells which plug-in it holds. The editor window still shows the real name.
    g.attributes["AXDescription"] = AXValue(p.genericLabel ? b.L("audio plug-in") : p.name);
    b.child(parent, key);
    // The three controls fill the group exactly: 10 + 28 + 10 = 48 points. Their key endings are
    // the words stripSlotsAction compares.
    NodeSpec& bypass = b.add(key + "/bypass", "AXCheckBox", rect(x, y, 10, kSlotHeight));
    bypass.attributes["AXDescription"] = AXValue(b.L("bypass"));
    // Here 1 means bypassed, the opposite of the check box in the editor window.
    bypass.attributes["AXValue"] = AXValue(p.bypassed ? 1 : 0);
    bypass.actions = {"AXPress"};
    b.child(key, key + "/bypass");
    NodeSpec& open = b.add(key + "/open", "AXButton", rect(x + 10, y, 28, kSlotHeight));
    open.attributes["AXDescription"] = AXValue(b.L("open"));
    open.actions = {"AXPress"};
    b.child(key, key + "/open");
    // stripSlotsAction has no branch for this button, so a press on it comes back from there as
    // nullopt.
    NodeSpec& list = b.add(key + "/list", "AXButton", rect(x + 38, y, 10, kSlotHeight));
    list.attributes["AXDescription"] = AXValue(b.L("list"));
    list.actions = {"AXPress"};
    b.child(key, key + "/list");
}

bool shownByFilters(const MixerPresentationState& p, TrackType type) {
    // A filter missing from the map counts as on, so only an entry set to false hides a strip.
    auto on = [&](const char* key) {
        auto it = p.filters.find(key);
        return it == p.filters.end() || it->second;
    };
    switch (type) {
    case TrackType::audio:
        return on("audio");
    case TrackType::softwareInstrument:
    case TrackType::drummer:
        return on("instrument");
    case TrackType::externalMIDI:
        return on("midi");
    case TrackType::aux:
        return on("aux");
    case TrackType::bus:
        return on("bus");
    case TrackType::master:
        return on("master_vca");
    // No filter hides a stack; in stripShown only the single mode can.
    case TrackType::stack:
        return true;
    }
    return true;
}

// Each word serves as the stored mode, as the end of the radio button's key and, capitalised, as
// its label.
const char* const kModes[] = {"single", "tracks", "all"};
// The first text is the key in the filter map and in the node key, the second the English label.
// They are kept apart because they differ in more than case, as with "instrument" and "Inst".
const std::pair<const char*, const char*> kFilters[] = {
    {"audio", "Audio"}, {"instrument", "Inst"}, {"aux", "Aux"},           {"bus", "Bus"},
    {"input", "Input"}, {"output", "Output"},   {"master_vca", "Master/VCA"}, {"midi", "MIDI"}};

// Changes the first character only, "tracks" to "Tracks". The cast to unsigned char is needed
// because toupper is undefined for negative values; an empty string is returned as it is.
std::string capitalised(std::string s) {
    if (!s.empty())
        s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// Null means the type has no such control, and the inspector strip then leaves it out.
const char* typeHelpOf(TrackType type) {
    switch (type) {
    case TrackType::audio:
        return "Input slot: Choose the channel strip's input source.";
    case TrackType::softwareInstrument:
    case TrackType::drummer:
        return "MIDI Effect slot: Click to add a MIDI effect.";
    case TrackType::externalMIDI:
        return "Assign control: Assigns a hardware controller to the track.";
    default:
        return nullptr;
    }
}

} // namespace

// top is a running cursor that each drawn block moves down. With y = 100, one MIDI effect, an
// instrument and one insert, the MIDI slot lies at 100, the instrument at 118, a separator at 138,
// the insert at 140, the next separator at 160, the empty slot at 162, and the sends start at 184.
void renderStripSlots(ViewBuilder& b, const Model& m, const std::string& strip, const Track& t, double x, double y) {
    const StripSlots* s = slotsOf(m, t.id);
    if (!s)
        return;
    double top = y;
    if (!s->midiEffects.empty() || s->instrument) {
        // Narrower than an insert slot: it never reads as one of the column.
        NodeSpec& fx = b.add(strip + "/midifx", "AXButton", rect(x, top, 40, 16));
        help(fx, m, t.id, "MIDI Effect slot: Click to add a MIDI effect.");
        std::string names;
        // Several effects share one button, described by their names joined with commas. With an
        // instrument but no effects the button still appears, as "MIDI FX".
        for (const auto& n : s->midiEffects)
            names += (names.empty() ? "" : ", ") + n;
        fx.attributes["AXDescription"] = AXValue(names.empty() ? std::string("MIDI FX") : names);
        fx.actions = {"AXPress"};
        b.child(strip, strip + "/midifx");
        top += 18;
    }
    if (s->instrument) {
        pluginGroup(b, strip, strip + "/instrument", *s->instrument, x, top);
        top += 20;
    }
    // Moves the shared cursor by its own 2 points, so a slot's position has to be read after this
    // call.
    auto separator = [&](const std::string& key) {
        NodeSpec& sep = b.add(key, "AXButton", rect(x, top, kSlotWidth, 2));
        (void)sep;
        b.child(strip, key);
        top += 2;
    };
    double previousTop = top;
    // The slots drawn are those insertsAsRead returns, while a press uses the number in the key as
    // an index into the model's own inserts.
    const auto& inserts = insertsAsRead(m, t.id, s->inserts);
    for (std::size_t i = 0; i < inserts.size(); ++i) {
        const std::string key = strip + "/insert/" + std::to_string(i);
        separator(key + "/separator");
        double at = top;
        // Only the second insert is moved, and top is left alone. With the first at 140, the
        // second goes from 162 to 140.5 and the third stays at 184.
        if (i == 1 && m.mixer.hasFault(MixerFaultKind::slotOffColumn, t.id))
            at = previousTop + 0.5; // half a point below the slot above it
        pluginGroup(b, strip, key, inserts[i], x, at);
        decorateInsertSlot(b, m, t.id, static_cast<int>(i), key, x, at);
        previousTop = at;
        top += 20;
    }
    // Drawn even when there are no inserts. The word "empty" stands where other keys have a
    // number, and stripSlotsAction excludes it by name.
    separator(strip + "/insert/empty/separator");
    NodeSpec& empty = b.add(strip + "/insert/empty", "AXButton", rect(x, top, kSlotWidth, kSlotHeight));
    help(empty, m, t.id, "Audio Effect slot: Click to add an audio plug-in.");
    empty.attributes["AXDescription"] = AXValue(b.L("audio plug-in"));
    empty.actions = {"AXPress"};
    b.child(strip, strip + "/insert/empty");
    decorateEmptyInsertSlot(b, m, strip + "/insert/empty");
    top += 22;
    // Each slot takes 16 points and an assigned one 18 more for its controls. Starting at 184, an
    // assigned send has its button at 184 and its group at 200, and the next slot follows at 218.
    for (std::size_t i = 0; i < s->sends.size(); ++i) {
        const std::string key = strip + "/send/" + std::to_string(i);
        NodeSpec& slot = b.add(key, "AXButton", rect(x, top, kSlotWidth, 14));
        help(slot, m, t.id, "Send slot: Click to choose where the channel strip sends to.");
        slot.attributes["AXIdentifier"] = AXValue(kSendSlotIdentifier);
        slot.actions = {"AXPress"};
        b.child(strip, key);
        top += 16;
        // An empty slot shows only its button but still uses up its index, so the numbers in later
        // keys keep matching the positions in sends.
        if (!s->sends[i])
            continue;
        const SimSend& send = *s->sends[i];
        // The group is 28 points wide, 10 for the bypass box and 18 for the destination; the knob
        // stands to the right of it, from 30 to 46.
        NodeSpec& group = b.add(key + "/group", "AXGroup", rect(x, top, kSlotWidth - 20, 16));
        group.attributes["AXDescription"] = AXValue(send.destination);
        group.attributes["AXIdentifier"] = AXValue(kSendGroupIdentifier);
        b.child(strip, key + "/group");
        NodeSpec& bypass = b.add(key + "/bypass", "AXCheckBox", rect(x, top, 10, 16));
        bypass.attributes["AXDescription"] = AXValue(b.L("bypass"));
        bypass.attributes["AXValue"] = AXValue(send.bypassed ? 1 : 0);
        bypass.attributes["AXIdentifier"] = AXValue(kSendBypassIdentifier);
        // The actions offered depend on the send, unlike the fixed AXPress of the plug-in bypass
        // boxes.
        bypass.actions = sendBypassActions(send);
        // The box is a child of the group, yet its key leaves "group" out: "send/0/bypass" has the
        // three parts stripSlotsAction expects.
        b.child(key + "/group", key + "/bypass");
        // The destination shows as the button's title: a description reading "Bus 1" would pass
        // for an input slot in disguise.
        NodeSpec& destination = b.add(key + "/destination", "AXButton", rect(x + 10, top, kSlotWidth - 30, 16));
        destination.attributes["AXTitle"] = AXValue(send.destination);
        destination.attributes["AXIdentifier"] = AXValue(kSendDestinationIdentifier);
        destination.actions = {"AXPress"};
        b.child(key + "/group", key + "/destination");
        // The knob hangs from the strip itself, not from the send's group, so only its key and
        // position tie it to the send.
        NodeSpec& knob = b.add(key + "/level", "AXSlider", rect(x + kSlotWidth - 18, top, 16, 16));
        help(knob, m, t.id, "Send Level knob: Sets how much of the signal is sent.");
        knob.attributes["AXValue"] = AXValue(send.level);
        knob.attributes["AXMinValue"] = AXValue(0);
        knob.attributes["AXMaxValue"] = AXValue(127);
        // Without a level text the attribute is absent, not present and empty.
        if (!send.levelText.empty())
            knob.attributes["AXValueDescription"] = AXValue(send.levelText);
        b.child(strip, key + "/level");
        top += 18;
    }
}

// Mode and filters count only while the presentation controls are shown. In single mode the
// selected track must pass its type's filter as well; "tracks" and "all" make no difference here.
bool stripShown(const Model& m, const Track& t) {
    const auto& p = m.mixer.presentation;
    if (!p.shown)
        return true;
    if (p.mode == "single" && !t.selected)
        return false;
    return shownByFilters(p, t.type);
}

// Adds nothing when the controls are not shown. The 600 points are three modes of 50, a gap of 10
// and eight filters of 55.
void renderMixerPresentation(ViewBuilder& b, const Model& m, const std::string& container, double x, double y) {
    const auto& p = m.mixer.presentation;
    if (!p.shown)
        return;
    NodeSpec& controls = b.add("mixer/controls", "AXGroup", rect(x, y, 600, 20));
    controls.attributes["AXDescription"] = AXValue(b.L("Mixer"));
    b.child(container, "mixer/controls");
    NodeSpec& modes = b.add("mixer/controls/mode", "AXRadioGroup", rect(x, y, 150, 20));
    (void)modes;
    b.child("mixer/controls", "mixer/controls/mode");
    double cx = x;
    for (const char* mode : kModes) {
        const std::string key = std::string("mixer/controls/mode/") + mode;
        NodeSpec& radio = b.add(key, "AXRadioButton", rect(cx, y, 50, 20));
        radio.attributes["AXDescription"] = AXValue(b.L(capitalised(mode)));
        // One button reads 1 as long as the stored mode is a word from kModes; with any other text
        // all three read 0.
        radio.attributes["AXValue"] = AXValue(p.mode == mode ? 1 : 0);
        radio.actions = {"AXPress"};
        b.child("mixer/controls/mode", key);
        cx += 50;
    }
    NodeSpec& filters = b.add("mixer/controls/filters", "AXGroup", rect(x + 160, y, 440, 20));
    (void)filters;
    b.child("mixer/controls", "mixer/controls/filters");
    cx = x + 160;
    for (const auto& [key, english] : kFilters) {
        const std::string k = std::string("mixer/controls/filter/") + key;
        // at() throws for a missing key, so the filter map must hold all eight keys of kFilters
        // whenever the controls are shown.
        checkBox(b, "mixer/controls/filters", k, english, p.filters.at(key), rect(cx, y, 55, 20));
        cx += 55;
    }
    // These controls belong to no strip, so the fault counts whichever track it names. The extra
    // texts go straight under the controls group, beside the modes and filters, and all lie on the
    // same point.
    if (m.mixer.hasFault(MixerFaultKind::presentationOverflow, 0) ||
        std::any_of(m.mixer.faults.begin(), m.mixer.faults.end(),
                    [](const MixerFault& f) { return f.kind == MixerFaultKind::presentationOverflow; }))
        for (int i = 0; i < 65; ++i) {
            const std::string k = "mixer/controls/extra/" + std::to_string(i);
            b.add(k, "AXStaticText", rect(x, y, 1, 1));
            b.child("mixer/controls", k);
        }
}

void renderInspectorStrip(ViewBuilder& b, const Model& m) {
    if (!m.mixer.inspector || !m.project.open)
        return;
    // The inspector shows one track: with several selected, the first in track order. With none
    // selected neither strip is drawn.
    const Track* selected = nullptr;
    for (const auto& t : m.tracks)
        if (t.selected) {
            selected = &t;
            break;
        }
    if (!selected)
        return;
    const std::string key = "inspector/strip";
    NodeSpec& strip = b.add(key, "AXLayoutItem", rect(4, 140, 76, 700));
    strip.attributes["AXHelp"] = AXValue("Left Inspector Channel Strip: Shows the selected track's channel strip.");
    strip.attributes["AXDescription"] = AXValue(selected->name);
    b.child("main", key);
    // The right strip names the left one only in its second sentence.
    NodeSpec& right = b.add("inspector/right", "AXLayoutItem", rect(84, 140, 76, 700));
    right.attributes["AXHelp"] =
        AXValue("Right Inspector Channel Strip: Shows the output. It mirrors the left inspector channel strip.");
    // Both strips carry the selected track's name, so only the help text and the position tell
    // them apart.
    right.attributes["AXDescription"] = AXValue(selected->name);
    b.child("main", "inspector/right");
    // Collected first so that the rows close up whatever the type. An audio track gets type,
    // insert, send, output and fader at 150, 170, 190, 210 and 230; an external MIDI track only
    // type and fader, at 150 and 170.
    std::vector<std::pair<std::string, std::string>> controls;
    if (const char* first = typeHelpOf(selected->type))
        controls.emplace_back("type", first);
    if (selected->type == TrackType::softwareInstrument || selected->type == TrackType::drummer)
        controls.emplace_back("instrument", "Instrument slot: Click to choose an instrument.");
    if (selected->type != TrackType::externalMIDI) {
        controls.emplace_back("insert", "Audio Effect slot: Click to add an audio plug-in.");
        controls.emplace_back("send", "Send slot: Click to choose where the channel strip sends to.");
        controls.emplace_back("output", "Output slot: Choose where the channel strip is routed.");
    }
    controls.emplace_back("fader", "Volume fader");
    double y = 150;
    for (const auto& [name, text] : controls) {
        NodeSpec& c = b.add(key + "/" + name, "AXButton", rect(6, y, 70, 18));
        c.attributes["AXHelp"] = AXValue(text);
        b.child(key, key + "/" + name);
        y += 20;
    }
}

// Returns the keys of the windows actually drawn, in the order of the editor list. An editor whose
// track, slots or plug-in cannot be found is passed over but stays in the model.
std::vector<std::string> renderPluginWindows(ViewBuilder& b, const Model& m) {
    std::vector<std::string> windows;
    double offset = 0;
    for (const auto& e : m.mixer.editors) {
        const Track* t = m.trackById(e.track);
        const StripSlots* s = slotsOf(m, e.track);
        if (!t || !s)
            continue;
        // A negative insert stands for the instrument, as openEditor(-1) stores it. Any other
        // number is an index and is checked against the current inserts, so one past the end skips
        // the window.
        const SimPlugin* p = e.insert < 0 ? (s->instrument ? &*s->instrument : nullptr)
                                          : (e.insert < static_cast<int>(s->inserts.size())
                                                 ? &s->inserts[static_cast<std::size_t>(e.insert)]
                                                 : nullptr);
        if (!p)
            continue;
        // Keyed by the editor's id and not its place in the list, so a window keeps its key when
        // an earlier one is closed.
        const std::string key = "pluginwindow/" + std::to_string(e.id);
        NodeSpec& w = b.add(key, "AXWindow", rect(300 + offset, 200 + offset, 420, 300));
        w.attributes["AXSubrole"] = AXValue("AXDialog");
        w.attributes["AXTitle"] = AXValue(t->name);
        w.attributes["AXMain"] = AXValue(false);
        w.attributes["AXModal"] = AXValue(false);
        // Refers to the close button by key; the button is added just below under the same key,
        // and the two must stay equal.
        w.elementRefs["AXCloseButton"] = key + "/close";
        w.actions = {"AXRaise"};
        b.child("app", key);
        NodeSpec& close = b.add(key + "/close", "AXButton", rect(305 + offset, 203 + offset, 14, 14));
        close.attributes["AXSubrole"] = AXValue("AXCloseButton");
        close.actions = {"AXPress"};
        b.child(key, key + "/close");
        NodeSpec& bypass = b.add(key + "/bypass", "AXCheckBox", rect(330 + offset, 225 + offset, 60, 18));
        bypass.attributes["AXDescription"] = AXValue(b.L("Bypass"));
        // The editor's toggle reads the plug-in's on state: 1 while it runs, 0 while bypassed.
        bypass.attributes["AXValue"] = AXValue(p->bypassed ? 0 : 1);
        bypass.actions = {"AXPress"};
        b.child(key, key + "/bypass");
        NodeSpec& name = b.add(key + "/name", "AXStaticText", rect(400 + offset, 225 + offset, 120, 18));
        name.attributes["AXValue"] = AXValue(p->name);
        b.child(key, key + "/name");
        NodeSpec& controls = b.add(key + "/controls", "AXGroup", rect(305 + offset, 250 + offset, 400, 240));
        (void)controls;
        b.child(key, key + "/controls");
        double y = 255 + offset;
        int i = 0;
        // Sliders run from 0 to 1 and are keyed by their place in the iteration, not by parameter
        // name, with rows 22 points apart.
        for (const auto& [parameter, value] : p->parameters) {
            const std::string k = key + "/parameter/" + std::to_string(i++);
            slider(b, key + "/controls", k, parameter, value, 0, 1, rect(310 + offset, y, 200, 18), true);
            decoratePluginSlider(b, k, *p, parameter);
            y += 22;
        }
        // Left out for the instrument's editor, whose insert is negative.
        if (e.insert >= 0) renderControlsView(b, m, e, *p, key, 305 + offset, 220 + offset);
        windows.push_back(key);
        // Moved on only for drawn windows, so a skipped editor leaves no gap in the cascade: the
        // first lies at 300, 200 and the second at 324, 224.
        offset += 24;
    }
    return windows;
}

// --- Behaviour ------------------------------------------------------------------------------

std::optional<AXError> mixerSlotsAction(Model& m, const std::string& key, const std::string& action) {
    // Asked before the AXPress test, so it also sees other actions, and before the window branch
    // below, whose keys share the "pluginwindow/" start.
    if (auto r = controlsViewAction(m, key, action))
        return r;
    if (action != "AXPress")
        return std::nullopt;
    if (startsWith(key, "mixer/controls/mode/")) {
        // The number is the length of the prefix, so "mixer/controls/mode/all" stores "all". The
        // 22 and 13 below are prefix lengths too and must change with the key text.
        m.mixer.presentation.mode = key.substr(20);
        return AXError::success;
    }
    if (startsWith(key, "mixer/controls/filter/")) {
        auto it = m.mixer.presentation.filters.find(key.substr(22));
        if (it == m.mixer.presentation.filters.end())
            return AXError::attributeUnsupported;
        it->second = !it->second;
        return AXError::success;
    }
    if (startsWith(key, "pluginwindow/")) {
        std::string rest = key.substr(13);
        auto slash = rest.find('/');
        // A key without a further slash is the window itself, which has no press of its own here.
        if (slash == std::string::npos)
            return std::nullopt;
        // "pluginwindow/7/close" gives id 7 and the word "close".
        const std::uint64_t id = std::strtoull(rest.substr(0, slash).c_str(), nullptr, 10);
        const std::string what = rest.substr(slash + 1);
        auto it = std::find_if(m.mixer.editors.begin(), m.mixer.editors.end(),
                               [&](const SimEditorWindow& e) { return e.id == id; });
        // The window was closed after the key was handed out, so the element no longer exists.
        if (it == m.mixer.editors.end())
            return AXError::invalidUIElement;
        if (what == "close") {
            // Erasing invalidates the iterator, hence the return straight after it.
            m.mixer.editors.erase(it);
            return AXError::success;
        }
        // Flips the plug-in in the strip's slots, the state the strip's own bypass box is drawn
        // from, so both boxes change together, with opposite values.
        if (what == "bypass")
            if (StripSlots* s = slotsOf(m, it->track)) {
                SimPlugin* p = it->insert < 0 ? (s->instrument ? &*s->instrument : nullptr)
                                              : &s->inserts.at(static_cast<std::size_t>(it->insert));
                if (p)
                    p->bypassed = !p->bypassed;
            }
        // Other parts of an open window, such as its name, also answer success, without any
        // change.
        return AXError::success;
    }
    return std::nullopt;
}

// rest is the key below the strip, for instance "insert/1/bypass". A track without slots, or an
// action other than AXPress, is left to the caller.
std::optional<AXError> stripSlotsAction(Model& m, Track& t, const std::string& rest, const std::string& action) {
    StripSlots* s = slotsOf(m, t.id);
    if (!s || action != "AXPress")
        return std::nullopt;
    // Splits at each slash, so "insert/1/bypass" gives three parts. An empty text gives one empty
    // part, so parts[0] exists in every case.
    auto parts = [&]() {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (;;) {
            auto slash = rest.find('/', start);
            out.push_back(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            if (slash == std::string::npos)
                return out;
            start = slash + 1;
        }
    }();
    // Each press adds a window with a fresh id, so opening the same plug-in twice gives two
    // editors.
    auto openEditor = [&](int insert) {
        m.mixer.editors.push_back({m.mixer.nextEditorId++, t.id, insert});
        return AXError::success;
    };
    // There is a single instrument slot, so its keys have no number and only two parts.
    if (parts.size() == 2 && parts[0] == "instrument" && s->instrument) {
        if (parts[1] == "open")
            return openEditor(-1);
        if (parts[1] == "bypass") {
            s->instrument->bypassed = !s->instrument->bypassed;
            return AXError::success;
        }
    }
    // "empty" has to be ruled out first: strtoul would read it as 0, and the press would reach the
    // first insert.
    if (parts.size() == 3 && parts[0] == "insert" && parts[1] != "empty") {
        const auto i = std::strtoul(parts[1].c_str(), nullptr, 10);
        // Covers a key that points beyond the current list, for example insert 2 when two are
        // left.
        if (i >= s->inserts.size())
            return AXError::invalidUIElement;
        if (parts[2] == "open")
            return openEditor(static_cast<int>(i));
        if (parts[2] == "bypass") {
            s->inserts[i].bypassed = !s->inserts[i].bypassed;
            return AXError::success;
        }
    }
    // An unassigned or missing send falls through to nullopt, whereas a missing insert is answered
    // with invalidUIElement.
    if (parts.size() == 3 && parts[0] == "send" && parts[2] == "bypass") {
        const auto i = std::strtoul(parts[1].c_str(), nullptr, 10);
        if (i < s->sends.size() && s->sends[i])
            return pressSendBypass(*s->sends[i]);
    }
    return std::nullopt;
}

std::optional<std::expected<AXValue, AXError>> stripSlotsValue(const Model& m, const Track& t,
                                                               const std::string& rest) {
    // The optional is set for an error as well as for a value, so a failed read reported by the
    // controls view is passed on and not taken for no answer.
    if (auto v = controlsViewValue(m, t, rest))
        return v;
    // Only the help of the slot controls is answered live, and only under the refusal fault.
    if (m.mixer.hasFault(MixerFaultKind::helpRefused, t.id))
        return std::unexpected(AXError::cannotComplete);
    // Without the fault nothing has to be answered live, as help() stored the text on the node
    // itself.
    return std::nullopt;
}

} // namespace corvane::simlogic
