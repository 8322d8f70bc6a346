/*
 * Simulates scrolling in the Mixer: it draws the toolbar, View menu and scroll bars, answers
 * presses, value writes and keys on them, and reads and dumps the settings as scene JSON. All of
 * this works on one shared state, the model's mixer.viewport. Presses, writes and selection
 * changes alter its scroll values, and the shift functions turn those values into point offsets
 * for the strips. The handlers and shift functions check that the viewport is enabled, but the two
 * render functions do not, so their caller has to. The owner group must be rendered first, because
 * its key is the parent of the toolbar and bars.
 */
#include "SimulatedLogic/Mixer/MixerViewport.hpp"

#include "SimulatedLogic/Mixer/MixerSlots.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <set>

// The Mixer's own viewport controls (see MixerViewportModel.hpp). With a viewport the Mixer area
// sits in an owner group ("mixer/owner") that also holds a toolbar group with the View menu button
// and the two scroll bars, drawn over the area's right and bottom edges. The View menu hangs from
// the button and offers Scroll To > Outputs and Audio: Outputs scrolls to the far right and top,
// Audio to the far left and top; a leaf press closes every menu, AXCancel or Escape closes it.

namespace corvane::simlogic {

using nlohmann::ordered_json;
using platform::AXError;
using platform::AXValue;

namespace {

constexpr double kBarThickness = 15;
constexpr double kToolbarHeight = 24;
constexpr double kToolbarWidth = 140;

// Used in both directions, by the reader and the dump. A fault without a row here could not be
// read, and the dump would leave its member out, so it would come back as the default.
constexpr std::array<std::pair<const char*, ScrollToFault>, 5> kScrollToFaults{{
    {"none", ScrollToFault::none},
    {"never_opens", ScrollToFault::neverOpens},
    {"never_closes", ScrollToFault::neverCloses},
    {"opens_though_refused", ScrollToFault::opensThoughRefused},
    {"leaf_ignored", ScrollToFault::leafIgnored},
}};

// Each key is built from the one before it, so these definitions must stay in this order. The two
// leaf keys are compared with the pressed key in mixerViewportAction and have to match the keys of
// the menu items drawn in renderMixerViewport.
const std::string kViewMenu = "mixer/viewmenu";
const std::string kScrollTo = kViewMenu + "/Scroll To";
const std::string kOutputsLeaf = kScrollTo + "/menu/Outputs";
const std::string kAudioLeaf = kScrollTo + "/menu/Audio";

void scrollBar(ViewBuilder& b, const std::string& parent, const std::string& key, bool horizontal, double value,
               bool indicator, platform::AXRect frame) {
    NodeSpec& bar = b.add(key, "AXScrollBar", frame);
    bar.attributes["AXOrientation"] = AXValue(horizontal ? "AXHorizontalOrientation" : "AXVerticalOrientation");
    bar.attributes["AXValue"] = AXValue(value);
    bar.settable = {"AXValue"};
    b.child(parent, key);
    // The thumb repeats the bar's value and covers its whole frame; its place does not show the
    // scroll position. Only the bar is made settable here, and mixerViewportWrite takes only the
    // bars' keys.
    if (indicator) {
        NodeSpec& thumb = b.add(key + "/thumb", "AXValueIndicator", frame);
        thumb.attributes["AXValue"] = AXValue(value);
        b.child(key, key + "/thumb");
    }
}

// An absent member leaves the output as it was and is no error. Both limits are allowed values,
// and the output is written only after the checks pass.
std::optional<std::string> readNumber(const ordered_json& o, const std::string& where, const char* key, double min,
                                      double max, double& out) {
    if (!o.contains(key)) return std::nullopt;
    if (!o[key].is_number()) return where + "." + key + ": must be a number";
    const double v = o[key].get<double>();
    // NaN compares false with both limits and would slip through them, so it needs the isfinite
    // test. The limits are printed with six decimals, as in "between 0.000000 and 1.000000".
    if (!std::isfinite(v) || v < min || v > max)
        return where + "." + key + ": must lie between " + std::to_string(min) + " and " + std::to_string(max);
    out = v;
    return std::nullopt;
}

std::optional<std::string> readFlag(const ordered_json& o, const std::string& where, const char* key, bool& out) {
    if (!o.contains(key)) return std::nullopt;
    // Numbers such as 0 and 1 are refused; only true and false count.
    if (!o[key].is_boolean()) return where + "." + key + ": must be true or false";
    out = o[key].get<bool>();
    return std::nullopt;
}

} // namespace

bool mixerViewportShown(const Model& m) { return m.mixer.viewport.enabled; }

// The scroll value runs from 0 to 1 and the range is in points: 0.25 with a range of 400 shifts
// the strips by 100 points. Without a viewport the shift is 0, so callers need no check of their
// own.
double mixerStripShiftX(const Model& m) {
    const auto& v = m.mixer.viewport;
    return mixerViewportShown(m) ? v.horizontal * v.horizontalRange : 0;
}

double mixerStripShiftY(const Model& m) {
    const auto& v = m.mixer.viewport;
    return mixerViewportShown(m) ? v.vertical * v.verticalRange : 0;
}

// The group begins one toolbar height above the area and is taller by the same amount, so both end
// at the same bottom edge. An area at y 100 with height 300 gets a group at y 76 with height 324.
std::string renderMixerOwner(ViewBuilder& b, const std::string& parent, platform::AXRect area) {
    const std::string owner = "mixer/owner";
    NodeSpec& group = b.add(owner, "AXGroup",
                            rect(area.origin.x, area.origin.y - kToolbarHeight, area.size.width,
                                 area.size.height + kToolbarHeight));
    group.attributes["AXDescription"] = AXValue(b.L("Mixer"));
    b.child(parent, owner);
    return owner;
}

void renderMixerViewport(ViewBuilder& b, const Model& m, const std::string& owner, platform::AXRect area) {
    const auto& v = m.mixer.viewport;
    const double right = area.origin.x + area.size.width;
    const double bottom = area.origin.y + area.size.height;
    // At the right end of the strip above the area, clear of the labelled area's presentation controls.
    const double toolbarX = right - kToolbarWidth - 4;
    // The toolbar is 20 points high in a strip of 24, which leaves 2 points above and below: with
    // the area at y 100 it spans 78 to 98.
    NodeSpec& toolbar = b.add("mixer/toolbar", "AXGroup", rect(toolbarX, area.origin.y - kToolbarHeight + 2, kToolbarWidth, 20));
    toolbar.attributes["AXDescription"] = AXValue(b.L("Toolbar"));
    b.child(owner, "mixer/toolbar");
    NodeSpec& view = b.add("mixer/view", "AXMenuButton", rect(toolbarX, area.origin.y - kToolbarHeight + 2, 60, 20));
    // The label goes into one of the two attributes, not both, so a search by title alone misses
    // the button when it is described.
    view.attributes[v.viewButtonDescribed ? "AXDescription" : "AXTitle"] = AXValue(b.L("View"));
    view.actions = {"AXPress"};
    b.child("mixer/toolbar", "mixer/view");
    if (v.secondViewButton) {
        NodeSpec& other = b.add("mixer/view2", "AXMenuButton", rect(toolbarX + 66, area.origin.y - kToolbarHeight + 2, 60, 20));
        std::string label = b.L("View");
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values. An English "View" ends up as " VIEW ", differing from the first button in case
        // and padding. Presses on this second button are not handled by mixerViewportAction, which
        // gives nothing for its key.
        for (auto& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        other.attributes["AXTitle"] = AXValue(" " + label + " ");
        other.actions = {"AXPress"};
        b.child("mixer/toolbar", "mixer/view2");
    }
    if (v.menuOpen) {
        std::vector<MenuEntry> leaves{{"Audio"}, {"Instrument"}, {"Aux"}, {"Outputs"}};
        addMenu(b, "mixer/view", kViewMenu, {{"Show All"}, {"Scroll To", true, false, {}, leaves}}, toolbarX, area.origin.y);
    }
    // Each bar stops one thickness short of the corner so the two do not overlap, even when only
    // one is shown. In an area of 800 by 300 at the origin, the vertical bar is at x 785 with
    // height 285 and the horizontal one at y 285 with width 785.
    if (v.verticalBar)
        scrollBar(b, owner, "mixer/vscroll", false, v.vertical, v.valueIndicators,
                  rect(right - kBarThickness, area.origin.y, kBarThickness, area.size.height - kBarThickness));
    if (v.horizontalBar)
        scrollBar(b, owner, "mixer/hscroll", true, v.horizontal, v.valueIndicators,
                  rect(area.origin.x, bottom - kBarThickness, area.size.width - kBarThickness, kBarThickness));
}

// The open flag alone is not enough: it can stay set while the Mixer window is not shown, and it
// must not hold the keyboard then.
bool mixerViewportMenuOpen(const Model& m) { return mixerViewportShown(m) && m.windows.mixer && m.mixer.viewport.menuOpen; }

// An empty result means the key does not belong here and the caller may try elsewhere; any
// AXError, success included, means the press was dealt with.
std::optional<AXError> SimulatedLogicPro::Impl::mixerViewportAction(const std::string& key, const std::string& action) {
    auto& v = model.mixer.viewport;
    if (!mixerViewportShown(model)) return std::nullopt;
    if (key == "mixer/view") {
        if (action != "AXPress") return AXError::actionUnsupported;
        // The faults make the answer and the menu disagree: neverOpens reports success with the
        // menu still shut, opensThoughRefused reports failure but opens it. Pressing again while
        // the menu is open leaves it open, as this is no toggle.
        switch (v.fault) {
        case ScrollToFault::neverOpens: return AXError::success;
        case ScrollToFault::opensThoughRefused: v.menuOpen = true; return AXError::cannotComplete;
        default: v.menuOpen = true; return AXError::success;
        }
    }
    if (!startsWith(key, kViewMenu)) return std::nullopt;
    // Cancelling works on any key of the menu and ignores the fault, so it also closes a menu that
    // neverCloses keeps open after a leaf press.
    if (action == "AXCancel") {
        v.menuOpen = false;
        return AXError::success;
    }
    if (action != "AXPress") return AXError::actionUnsupported;
    const bool outputs = key == kOutputsLeaf;
    if (!outputs && key != kAudioLeaf) return AXError::success; // other items and submenu holders do nothing here
    // With leafIgnored the scroll position stays put, yet the menu still closes and the press
    // reports success. The position is set here directly, so barsIgnoreWrites does not hold it
    // back.
    if (v.fault != ScrollToFault::leafIgnored) {
        v.horizontal = outputs ? 1.0 : 0.0;
        v.vertical = 0.0;
    }
    if (v.fault != ScrollToFault::neverCloses) v.menuOpen = false;
    return AXError::success;
}

std::optional<AXError> SimulatedLogicPro::Impl::mixerViewportWrite(const std::string& key, const std::string& attribute,
                                                                    const AXValue& value) {
    auto& v = model.mixer.viewport;
    if (!mixerViewportShown(model) || (key != "mixer/hscroll" && key != "mixer/vscroll")) return std::nullopt;
    if (attribute != "AXValue") return AXError::attributeUnsupported;
    auto number = value.number();
    // Values outside 0 to 1 are refused and not clamped, so 1.2 gives illegalArgument. This comes
    // before the barsIgnoreWrites test, so a bad value is refused even when writes are ignored.
    if (!number || !std::isfinite(*number) || *number < 0 || *number > 1) return AXError::illegalArgument;
    // Reports success without changing the value, so a caller notices only by reading the bar
    // again.
    if (v.barsIgnoreWrites) return AXError::success;
    (key == "mixer/hscroll" ? v.horizontal : v.vertical) = *number;
    return AXError::success;
}

bool SimulatedLogicPro::Impl::mixerViewportTakesKey(const platform::KeyboardEvent& k) {
    auto& v = model.mixer.viewport;
    if (!mixerViewportMenuOpen(model)) return false;
    if (k.virtualKey == platform::keycode::escape) v.menuOpen = false;
    return true; // an open menu holds the keyboard
}

// Moves the horizontal scroll to a step chosen by the place of the first selected track among the
// shown strips. The five steps repeat: place 3 gives 0.75, place 4 gives 1.0 and place 5 starts
// again at 0, so the value stays in range but is not the strip's real position. With no shown
// track selected, nothing moves.
void SimulatedLogicPro::Impl::mixerViewportFollowSelection() {
    auto& v = model.mixer.viewport;
    if (!mixerViewportShown(model) || !model.windows.mixer || !v.followSelection) return;
    std::size_t position = 0;
    for (const auto& t : model.tracks) {
        // Tracks without a strip are not counted, and a selected one among them is passed over in
        // favour of a later selected track.
        if (!stripShown(model, t)) continue;
        if (t.selected) {
            v.horizontal = static_cast<double>(position % 5) * 0.25;
            return;
        }
        ++position;
    }
}

std::optional<std::string> readMixerViewportScene(const ordered_json& o, MixerViewportState& v) {
    const std::string w = "mixer.viewport";
    if (!o.is_object()) return w + ": must be an object";
    // A new member has to be added here as well as read below, or scenes that use it are refused.
    static const std::set<std::string> known{"horizontal",      "vertical",           "horizontalBar",
                                             "verticalBar",     "valueIndicators",    "horizontalRange",
                                             "verticalRange",   "followSelection",    "barsIgnoreWrites",
                                             "fault",           "viewButtonDescribed", "secondViewButton"};
    for (const auto& [key, value] : o.items())
        if (!known.contains(key)) return w + "." + key + ": unknown member \"" + key + "\"";
    // Starts again from the defaults, so members left out do not keep values from an earlier
    // scene, and even an empty object turns the viewport on. Errors found above leave the old
    // state alone; later ones leave it partly filled.
    v = MixerViewportState{};
    v.enabled = true;
    if (auto e = readNumber(o, w, "horizontal", 0, 1, v.horizontal)) return e;
    if (auto e = readNumber(o, w, "vertical", 0, 1, v.vertical)) return e;
    if (auto e = readNumber(o, w, "horizontalRange", 0, 10000, v.horizontalRange)) return e;
    if (auto e = readNumber(o, w, "verticalRange", 0, 10000, v.verticalRange)) return e;
    if (auto e = readFlag(o, w, "horizontalBar", v.horizontalBar)) return e;
    if (auto e = readFlag(o, w, "verticalBar", v.verticalBar)) return e;
    if (auto e = readFlag(o, w, "valueIndicators", v.valueIndicators)) return e;
    if (auto e = readFlag(o, w, "followSelection", v.followSelection)) return e;
    if (auto e = readFlag(o, w, "barsIgnoreWrites", v.barsIgnoreWrites)) return e;
    if (auto e = readFlag(o, w, "viewButtonDescribed", v.viewButtonDescribed)) return e;
    if (auto e = readFlag(o, w, "secondViewButton", v.secondViewButton)) return e;
    if (o.contains("fault")) {
        if (!o["fault"].is_string()) return w + ".fault: must be a string";
        const auto name = o["fault"].get<std::string>();
        bool found = false;
        for (const auto& [text, fault] : kScrollToFaults)
            if (name == text) {
                v.fault = fault;
                found = true;
            }
        if (!found) return w + ".fault: unknown fault \"" + name + "\"";
    }
    return std::nullopt;
}

// Writes each member the reader knows, defaults included. The enabled flag is not among them
// because the member's presence stands for it, so the caller must leave the whole member out for a
// disabled viewport. The open menu is not written either.
ordered_json dumpMixerViewportScene(const MixerViewportState& v) {
    ordered_json out;
    out["horizontal"] = v.horizontal;
    out["vertical"] = v.vertical;
    out["horizontalBar"] = v.horizontalBar;
    out["verticalBar"] = v.verticalBar;
    out["valueIndicators"] = v.valueIndicators;
    out["horizontalRange"] = v.horizontalRange;
    out["verticalRange"] = v.verticalRange;
    out["followSelection"] = v.followSelection;
    out["barsIgnoreWrites"] = v.barsIgnoreWrites;
    out["viewButtonDescribed"] = v.viewButtonDescribed;
    out["secondViewButton"] = v.secondViewButton;
    for (const auto& [text, fault] : kScrollToFaults)
        if (fault == v.fault) out["fault"] = text;
    return out;
}

} // namespace corvane::simlogic
