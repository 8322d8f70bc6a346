/*
 * Draws the Mixer's accessibility nodes from the model and turns actions, writes, clicks and keys
 * back into changes of that model. Node keys link the two directions: renderStrip builds them from
 * a track's id, and stripTrack takes them apart again to find the track. mixerAction and
 * mixerTakesKey ask the viewport and the pop-ups first and reach the strip's own controls or name
 * editor only when none of those claims the event. A name edit lives in editingStrip and
 * editBuffer, apart from the track, until commitEditor stores it or Escape drops it.
 */
#include "SimulatedLogic/Mixer/InsertPopupMenu.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include "SimulatedLogic/Mixer/MixerSlots.hpp"
#include "SimulatedLogic/Mixer/MixerInputPopup.hpp"
#include "SimulatedLogic/Mixer/RoutingPopups.hpp"
#include "SimulatedLogic/Mixer/MixerViewport.hpp"

#include <algorithm>
#include <cmath>

// The Mixer: an area of the main window (or a window of its own) holding one channel strip per
// track. A strip shows its name as a static text and in a "Name" field, its input and output slot
// buttons (told apart by their help texts), a pan knob (-64...63) and a volume fader (raw
// 0...233). AXIncrement and AXDecrement move a fader or knob to the next 10-unit detent; an AXValue
// write moves it one raw unit toward the written value (or as the scene's fader mode says). A
// double click on the name field opens a focused, settable name editor; Return commits its text
// byte for byte, Escape abandons it.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

// Step of AXIncrement and AXDecrement, in raw units for the fader and in pan units for the knob.
constexpr double kDetent = 10;
// Distance from one strip's left edge to the next. A strip is drawn 4 narrower, which leaves the
// gap between neighbours.
constexpr double kStripWidth = 80;
// A child of the Mixer area that is no strip, shown while its fault is armed.
constexpr const char* kStrayMixerChild = "mixer/stray";
// The strips are 10 shorter than the area, and the Mixer's own window is 40 taller than it.
constexpr double kAreaHeight = 330;
// Every strip carries the same interface-builder identifier, as views made from one nib do: it
// names the kind of element, never the track.
constexpr const char* kStripIdentifier = "_NS:104";
// Top of the area inside the main window; in a window of its own the area starts at 150.
constexpr double kMainAreaTop = 560;

// The fader is linear in decibels: 102 dB, from -96 to +6, spread over the raw range. With a raw
// maximum of 233 one unit is about 0.438 dB.
double decibelsPerRaw() {
    return 102.0 / kFaderRawMax;
}

// stripTrack and the input pop-up's inputSlotTrack parse this form with a fixed prefix length of
// 12, and other Mixer code spells the prefix out by hand, so a change here has to be made there
// too.
std::string stripKey(std::uint64_t id) {
    return "mixer/strip/" + std::to_string(id);
}

// Stands in as long as the routing table holds no input for the track.
std::string defaultInput(TrackType type) {
    return type == TrackType::audio ? "Input 1" : "";
}
std::string defaultOutput(TrackType type) {
    return type == TrackType::master ? "Output 1-2" : "Stereo Output";
}

// Input and output of a routing entry are separate optionals. An entry made for a new output alone
// leaves the input on its default, so finding the entry is not enough.
std::string inputOf(const Model& m, const Track& t) {
    auto it = m.mixer.routing.find(t.id);
    if (it != m.mixer.routing.end() && it->second.input)
        return *it->second.input;
    return defaultInput(t.type);
}
std::string outputOf(const Model& m, const Track& t) {
    auto it = m.mixer.routing.find(t.id);
    if (it != m.mixer.routing.end() && it->second.output)
        return *it->second.output;
    return defaultOutput(t.type);
}

// The next detent above or below a value, within the range.
double detentUp(double v, double max) {
    // A value already on a detent moves a whole step: raw 219 goes to 220, 220 to 230, and 230 to
    // 240, cut to 233. Since floor rounds toward minus infinity, negative pan works too: -64 gives
    // -70 + 10 = -60.
    return std::min(max, std::floor(v / kDetent) * kDetent + kDetent);
}
// Uses ceil so that a value between detents stops at the nearest one below: raw 219 goes to 210
// and 233 to 230. Pan -60 would reach -70 and is cut to -64.
double detentDown(double v, double min) {
    return std::max(min, std::ceil(v / kDetent) * kDetent - kDetent);
}

// Computes where a control stands after an AXValue write; the caller stores the result on the
// track.
double writeResult(FaderWriteMode mode, double current, double written, double min, double max) {
    auto toward = [&](double sign) { return std::clamp(current + sign, min, max); };
    // Unit and away modes use only the sign of the difference. From 100, a write of 180 gives 101
    // in unit mode and 99 in away mode, so reaching a distant value in unit mode takes repeated
    // writes. Writing the current value moves nothing.
    const double direction = written > current ? 1 : (written < current ? -1 : 0);
    switch (mode) {
    case FaderWriteMode::unit:
        return direction == 0 ? current : toward(direction);
    case FaderWriteMode::exact:
        // The callers cast the result to int, which would cut 99.6 down to 99; rounding first
        // gives 100.
        return std::clamp(std::round(written), min, max);
    case FaderWriteMode::none:
        return current;
    case FaderWriteMode::away:
        return direction == 0 ? current : toward(-direction);
    }
    return current;
}

// Adds one strip and its children under the area, with x and y as the strip's top left corner. The
// faults only change what is drawn or how it reads; the track itself stays untouched.
void renderStrip(ViewBuilder& b, const Model& m, const std::string& area, const Track& t, double x,
                 double y) {
    const MixerState& mx = m.mixer;
    const std::string key = stripKey(t.id);
    NodeSpec& strip = b.add(key, "AXLayoutItem", rect(x, y, kStripWidth - 4, kAreaHeight - 10));
    strip.attributes["AXIdentifier"] = AXValue(kStripIdentifier);
    // Attributes listed as dynamic are answered live, and mixerValue fails them for a strip with
    // one of these faults. The two places have to name the same faults.
    if (mx.hasFault(MixerFaultKind::roleUnreadable, t.id))
        strip.dynamic.push_back("AXRole");
    if (mx.hasFault(MixerFaultKind::childrenUnreadable, t.id))
        strip.dynamic.push_back("AXChildren");
    // A string where a client expects a list of elements.
    if (mx.hasFault(MixerFaultKind::childrenMalformed, t.id))
        strip.attributes["AXChildren"] = AXValue("strips");
    b.child(area, key);

    NodeSpec& text = b.add(key + "/nametext", "AXStaticText", rect(x + 2, y + 4, 72, 16));
    text.attributes["AXDescription"] = AXValue(b.L("Track Name"));
    // A strip name of its own wins over the track's name here, while the name editor starts from
    // the track's name and commits to it.
    const std::string& shownName = t.stripName ? *t.stripName : t.name;
    if (mx.presentNames || mx.presentTitles) {
        // Titles that lag show the name from before the rename; AXValue always follows.
        auto lag = mx.laggingTitles.find(t.id);
        const std::string& title = lag != mx.laggingTitles.end() ? lag->second : shownName;
        strip.attributes["AXTitle"] = AXValue(title);
        strip.attributes["AXDescription"] = AXValue(title);
        // Only presentNames adds a value to the strip; with presentTitles alone it has a title and
        // a description.
        if (mx.presentNames) strip.attributes["AXValue"] = AXValue(shownName);
    }
    text.attributes["AXValue"] = AXValue(shownName);
    b.child(key, key + "/nametext");

    // editingStrip is an optional, so with no edit open this compares false for each strip.
    const bool editing = mx.editingStrip == t.id;
    const double fieldWidth = mx.hasFault(MixerFaultKind::nameFieldZeroWidth, t.id) ? 0 : 72;
    // A quarter point moves the field without changing its size.
    const double fieldX = x + 2 + (mx.hasFault(MixerFaultKind::nameFieldNudged, t.id) ? 0.25 : 0);
    // The editor is a field of its own: the shown name field gets a new identity once it closes.
    const std::string fieldKey = key + (editing ? "/editor" : "/name");
    NodeSpec& field = b.add(fieldKey, "AXTextField", rect(fieldX, y + 22, fieldWidth, 18));
    field.attributes["AXDescription"] = AXValue(b.L("Name"));
    field.attributes["AXValue"] = AXValue(editing ? mx.editBuffer : shownName);
    field.attributes["AXFocused"] = AXValue(editing);
    // Only the open editor accepts a written AXValue; the plain name field is read-only.
    if (editing)
        field.settable = {"AXValue"};
    b.child(key, fieldKey);
    // The twin has the same role, description and value as the name field, so a search by those
    // finds two. Only its frame, near the strip's bottom, differs.
    if (mx.hasFault(MixerFaultKind::duplicateNameField, t.id)) {
        NodeSpec& twin = b.add(key + "/name2", "AXTextField", rect(x + 2, y + 300, 72, 12));
        twin.attributes["AXDescription"] = AXValue(b.L("Name"));
        twin.attributes["AXValue"] = AXValue(shownName);
        b.child(key, key + "/name2");
    }

    const std::string input = inputOf(m, t);
    // A strip whose source is empty gets no input button at all, rather than a button without a
    // description.
    if (!input.empty()) {
        NodeSpec& in = b.add(key + "/input", "AXButton", rect(x + 2, y + 44, 72, 18));
        in.attributes["AXHelp"] = AXValue("Input slot: Choose the channel strip's input source.");
        in.attributes["AXDescription"] = AXValue(input);
        in.actions = {"AXPress"};
        b.child(key, key + "/input");
    }
    const std::string output = outputOf(m, t);
    if (!output.empty()) {
        NodeSpec& out = b.add(key + "/output", "AXButton", rect(x + 2, y + 66, 72, 18));
        out.attributes["AXHelp"] = AXValue("Output slot: Choose where the channel strip is routed.");
        out.attributes["AXDescription"] = AXValue(output);
        // The lagging label replaces the real output only on the strip it was recorded for and
        // only while lagLeft is above zero.
        if (const auto& p = m.mixer.routingPopups; p.laggingOn == t.id && p.lagLeft > 0) {
            // A pick Logic Pro has not drawn yet: the slot answers live until it has.
            out.attributes["AXDescription"] = AXValue(p.laggingLabel);
            out.dynamic.push_back("AXDescription");
        }
        out.actions = {"AXPress"};
        b.child(key, key + "/output");
    }

    const bool noMin = mx.hasFault(MixerFaultKind::noMinValue, t.id);
    slider(b, key, key + "/pan", "Pan", t.pan, -64, 63, rect(x + 22, y + 90, 32, 32), true);
    slider(b, key, key + "/volume", "Volume", faderRaw(t.volume), 0, kFaderRawMax,
           rect(x + 30, y + 130, 16, 180), true);
    // Rewrites both values as whole numbers after the slider helper has set them, so the nodes
    // have to exist by now. The noMinValue fault takes the minimum from the pan knob and the fader
    // alike.
    for (const char* control : {"/pan", "/volume"}) {
        NodeSpec& n = b.node(key + control);
        n.attributes["AXValue"] = AXValue(static_cast<int>(n.attributes["AXValue"].number().value_or(0)));
        n.attributes["AXOrientation"] = AXValue("AXVerticalOrientation");
        if (noMin)
            n.attributes.erase("AXMinValue");
    }
    renderStripSlots(b, m, key, t, x + 2, y + 128);
}

} // namespace

// Lets the pop-ups read the same routing-or-default answer as the strip shows, so that a check
// mark and a slot's text agree.
std::string mixerStripInput(const Model& m, const Track& t) { return inputOf(m, t); }
std::string mixerStripOutput(const Model& m, const Track& t) { return outputOf(m, t); }

// Raw 0 is -96 dB and raw 233 is +6 dB; a raw value outside the range is clamped first.
double faderDecibels(int raw) {
    return -96.0 + std::clamp(raw, 0, kFaderRawMax) * decibelsPerRaw();
}
// Rounds to the nearest raw unit: 0 dB is 96 / 0.438, about 219.3, and so raw 219. A raw value
// sent through faderDecibels comes back unchanged, which keeps repeated one-unit steps from
// drifting.
int faderRaw(double decibels) {
    return std::clamp(static_cast<int>(std::lround((decibels + 96.0) / decibelsPerRaw())), 0, kFaderRawMax);
}

// Returns the key of the Mixer's own window, or nothing when the Mixer is closed or part of the
// main window. The inspector strip is drawn before that test, so it does not depend on the Mixer
// being open.
std::optional<std::string> renderMixer(ViewBuilder& b, const Model& m) {
    renderInspectorStrip(b, m);
    if (!m.windows.mixer)
        return std::nullopt;
    std::string parent = "main";
    double top = kMainAreaTop;
    std::optional<std::string> window;
    if (m.mixer.ownWindow) {
        NodeSpec& w = b.add("mixerwindow", "AXWindow", rect(60, 120, kScreenWidth - 120, kAreaHeight + 40));
        w.attributes["AXTitle"] = AXValue(m.project.name + " - " + b.L("Mixer"));
        w.attributes["AXSubrole"] = AXValue("AXStandardWindow");
        w.attributes["AXMain"] = AXValue(false);
        w.attributes["AXModal"] = AXValue(false);
        // A project without a path gets an AXDocument that holds an empty value, not a URL made
        // from no path.
        w.attributes["AXDocument"] = m.project.path.empty() ? AXValue() : AXValue(fileURL(m.project.path));
        w.actions = {"AXRaise"};
        b.child("app", "mixerwindow");
        parent = "mixerwindow";
        top = 150;
        window = "mixerwindow";
    }
    const platform::AXRect frame = rect(0, top, kScreenWidth, kAreaHeight);
    std::string area = "mixer";
    // The labelled area's own container group owns the viewport controls; the identified forms get
    // an owner group of their own.
    const bool labelled = m.mixer.area == MixerAreaForm::labelled;
    // From here on parent may be the owner group, and the identified area as well as the viewport
    // controls hang under it.
    if (mixerViewportShown(m) && !labelled) parent = renderMixerOwner(b, parent, frame);
    switch (m.mixer.area) {
    case MixerAreaForm::identifiedGroup:
    case MixerAreaForm::identifiedScrollArea: {
        NodeSpec& n =
            b.add(area, m.mixer.area == MixerAreaForm::identifiedGroup ? "AXGroup" : "AXScrollArea", frame);
        n.attributes["AXIdentifier"] = AXValue("Mixer");
        n.attributes["AXDescription"] = AXValue(b.L("Mixer"));
        b.child(parent, area);
        break;
    }
    case MixerAreaForm::labelled: {
        NodeSpec& group = b.add("mixer/container", "AXGroup", frame);
        group.attributes["AXDescription"] = AXValue(b.L("Mixer"));
        b.child(parent, "mixer/container");
        NodeSpec& n = b.add(area, "AXLayoutArea", frame);
        n.attributes["AXDescription"] = AXValue(b.L("Mixer"));
        b.child("mixer/container", area);
        renderMixerPresentation(b, m, "mixer/container", 4, top - 22);
        break;
    }
    }
    // Only shown strips advance x, so a hidden track leaves no gap: the first three strips stand
    // at 4, 84 and 164. The scroll shift is taken off when drawing and never enters x.
    double x = 4;
    for (const auto& t : m.tracks) {
        if (!stripShown(m, t))
            continue;
        renderStrip(b, m, area, t, x - mixerStripShiftX(m), top + 4 - mixerStripShiftY(m));
        x += kStripWidth;
    }
    if (std::any_of(m.mixer.faults.begin(), m.mixer.faults.end(),
                    [](const MixerFault& f) { return f.kind == MixerFaultKind::strayChildRoleUnreadable; })) {
        // mixerValue fails the read of this child's role, so a client walking the area meets an
        // element it cannot classify.
        NodeSpec& stray = b.add(kStrayMixerChild, "AXGroup", rect(x, top + 4, 20, 20));
        stray.dynamic.push_back("AXRole");
        b.child(area, kStrayMixerChild);
    }
    // The association step looks up strips by key in what has been built and skips those it does
    // not find, so it has to come after the loop above.
    decorateMixerForNavigation(b, m, area);
    decorateMixerForAssociation(b, m);
    renderMixerInputPopup(b, m, area);
    renderOutputPopup(b, m, area, top);
    renderInsertPopupMenu(b, m, area);
    if (mixerViewportShown(m)) renderMixerViewport(b, m, labelled ? "mixer/container" : parent, frame);
    return window;
}

// Names the node that holds keyboard focus, in falling priority: the input pop-up's choice, the
// open name editor, the focused strip. The id lookups keep a removed track from being named. A
// Mixer in its own window reports none.
std::optional<std::string> mixerFocusKey(const Model& m) {
    if (!m.windows.mixer || m.mixer.ownWindow)
        return std::nullopt;
    if (auto search = mixerInputPopupFocusKey(m))
        return search;
    if (m.mixer.editingStrip && m.trackById(*m.mixer.editingStrip))
        return stripKey(*m.mixer.editingStrip) + "/editor";
    if (m.mixer.focusedStrip && m.trackById(*m.mixer.focusedStrip))
        return stripKey(*m.mixer.focusedStrip);
    return std::nullopt;
}

// --- Behaviour ------------------------------------------------------------------------------

namespace {

// The track of a strip key and what of the strip it names ("" for the strip itself).
Track* stripTrack(Model& m, const std::string& key, std::string* rest) {
    if (!startsWith(key, "mixer/strip/"))
        return nullptr;
    // 12 is the length of "mixer/strip/". The key "mixer/strip/7/pan" gives id 7 and rest "pan";
    // "mixer/strip/7" has no further slash and leaves rest empty.
    std::string tail = key.substr(12);
    auto slash = tail.find('/');
    std::uint64_t id = std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10);
    if (rest)
        *rest = slash == std::string::npos ? "" : tail.substr(slash + 1);
    return m.trackById(id);
}

void commitEditor(Model& m) {
    MixerState& mx = m.mixer;
    if (!mx.editingStrip)
        return;
    // The name is taken exactly as typed or written; an empty text keeps the old one.
    if (Track* t = m.trackById(*mx.editingStrip); t && !mx.editBuffer.empty()) {
        t->name = mx.editBuffer;
        m.project.dirty = true;
    }
    // The edit ends even when nothing was stored, be it for an empty text or a track that is gone.
    mx.editingStrip.reset();
    mx.editBuffer.clear();
}

} // namespace

// An empty result means the key is not the Mixer's and the caller may look elsewhere. The pop-ups
// go first because they open from buttons whose keys are strip keys too; the last line here would
// answer those presses with success and no effect.
std::optional<AXError> SimulatedLogicPro::Impl::mixerAction(const std::string& key,
                                                            const std::string& action) {
    if (auto r = mixerViewportAction(key, action))
        return r;
    if (auto r = mixerInputPopupAction(key, action))
        return r;
    if (auto r = outputPopupAction(key, action))
        return r;
    if (auto r = mixerSlotsAction(model, key, action))
        return r;
    std::string rest;
    Track* t = stripTrack(model, key, &rest);
    if (!t)
        return std::nullopt;
    if (auto r = stripSlotsAction(model, *t, rest, action))
        return r;
    const bool up = action == "AXIncrement";
    if (rest == "volume" && (up || action == "AXDecrement")) {
        // The step is taken on the raw scale, not in decibels. From 0 dB, raw 219, an increment
        // lands on raw 220, about +0.3 dB.
        const double raw = faderRaw(t->volume);
        t->volume = faderDecibels(static_cast<int>(up ? detentUp(raw, kFaderRawMax) : detentDown(raw, 0)));
        model.project.dirty = true;
        return AXError::success;
    }
    if (rest == "pan" && (up || action == "AXDecrement")) {
        t->pan = static_cast<int>(up ? detentUp(t->pan, 63) : detentDown(t->pan, -64));
        model.project.dirty = true;
        return AXError::success;
    }
    return AXError::success; // slot buttons open menus Logic Pro draws outside the tree
}

std::optional<AXError> SimulatedLogicPro::Impl::mixerWrite(const std::string& key,
                                                           const std::string& attribute,
                                                           const AXValue& value) {
    if (auto r = mixerViewportWrite(key, attribute, value))
        return r;
    std::string rest;
    Track* t = stripTrack(model, key, &rest);
    if (!t)
        return std::nullopt;
    if (attribute != "AXValue")
        return AXError::attributeUnsupported;
    // The editor takes text and has to be handled before the number check below, which would
    // refuse it.
    if (rest == "editor") {
        auto text = value.string();
        if (!text)
            return AXError::illegalArgument;
        // The key may outlive the editor it named; a write after the edit closed must not fill the
        // buffer.
        if (model.mixer.editingStrip != t->id)
            return AXError::cannotComplete;
        // With the fault the write still reports success, and only reading the value back shows
        // that it was dropped.
        if (!model.mixer.hasFault(MixerFaultKind::editorIgnoresWrites, t->id))
            model.mixer.editBuffer = *text;
        return AXError::success;
    }
    // NaN is refused because casting it to int is undefined.
    auto written = value.number();
    if (!written || !std::isfinite(*written))
        return AXError::illegalArgument;
    // Success is reported in each write mode, even where the fader stays put, so a client has to
    // read the value back.
    if (rest == "volume") {
        const double raw =
            writeResult(model.mixer.faderWrites, faderRaw(t->volume), *written, 0, kFaderRawMax);
        t->volume = faderDecibels(static_cast<int>(raw));
        model.project.dirty = true;
        return AXError::success;
    }
    if (rest == "pan") {
        t->pan = static_cast<int>(writeResult(model.mixer.faderWrites, t->pan, *written, -64, 63));
        model.project.dirty = true;
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

// Returns whether a strip took the click. A click on a strip focuses it and selects its track; a
// double click on its name also opens the editor.
bool SimulatedLogicPro::Impl::mixerClick(const std::string& key, std::int64_t clickCount) {
    std::string rest;
    Track* t = stripTrack(model, key, &rest);
    if (!t) {
        // A click outside the Mixer ends a name edit as Logic Pro does: the text is committed.
        if (model.mixer.editingStrip)
            commitEditor(model);
        model.mixer.focusedStrip.reset();
        return false;
    }
    if (rest == "editor")
        return true; // the editor keeps its focus
    // The old edit has to be committed before the buffer is filled again below, or its text would
    // be lost.
    if (model.mixer.editingStrip)
        commitEditor(model);
    model.mixer.focusedStrip = t->id;
    selectOnly(t->id);
    if (rest == "name" && clickCount >= 2 && !model.mixer.hasFault(MixerFaultKind::editorNeverOpens, t->id)) {
        model.mixer.editingStrip = t->id;
        model.mixer.editBuffer = t->name;
    }
    return true;
}

// True means the key is used up. While a name is edited that holds for each key, so typed letters
// cannot act as shortcuts.
bool SimulatedLogicPro::Impl::mixerTakesKey(const platform::KeyboardEvent& k) {
    if (mixerViewportTakesKey(k) || mixerInputPopupTakesKey(k) || outputPopupTakesKey(k) || insertPopupTakesKey(k))
        return true;
    MixerState& mx = model.mixer;
    if (!mx.editingStrip)
        return false;
    namespace kc = platform::keycode;
    if (isReturnKey(k)) {
        // With the fault Return is swallowed and the editor stays open with its text.
        if (!mx.hasFault(MixerFaultKind::editorIgnoresReturn, *mx.editingStrip))
            commitEditor(model);
    } else if (k.virtualKey == kc::escape) {
        mx.editingStrip.reset();
        mx.editBuffer.clear();
    } else if (!k.unicodeText.empty()) {
        // Typed text goes to the end of the name the editor opened with: "Bass" and a typed 2 give
        // "Bass2".
        mx.editBuffer += utf8(k.unicodeText);
    }
    return true;
}

// Answers live reads. No result means the key has no live answer here, and an error inside the
// result means the read itself fails.
std::optional<std::expected<AXValue, AXError>> SimulatedLogicPro::Impl::mixerValue(const std::string& key) {
    if (key == kStrayMixerChild) return std::unexpected(AXError::cannotComplete);
    std::string rest;
    Track* t = stripTrack(model, key, &rest);
    if (!t)
        return std::nullopt;
    if (!rest.empty())
        return stripSlotsValue(model, *t, rest);
    // Only the strip's faulted attributes are answered live, and they fail.
    if (model.mixer.hasFault(MixerFaultKind::roleUnreadable, t->id) ||
        model.mixer.hasFault(MixerFaultKind::childrenUnreadable, t->id))
        return std::unexpected(AXError::cannotComplete);
    return std::nullopt;
}

} // namespace corvane::simlogic
