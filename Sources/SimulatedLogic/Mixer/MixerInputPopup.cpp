/*
 * Shows a strip's input pop-up and carries out what is pressed in it. The pop-up has one central
 * state, openOn, the id of the track whose slot was pressed: an AXPress on the slot sets it,
 * drawing, focus and window frame all depend on it, and a chosen bus or a cancel clears it. A
 * choice goes through chooseInputBus into the routing table, from which the strip's slot and the
 * check mark are drawn. The scene reader and its dump at the end turn the pop-up's settings and
 * faults from JSON into InputPopupState and back.
 */
#include "SimulatedLogic/Mixer/MixerInputPopup.hpp"
#include "SimulatedLogic/Mixer/LaggingTitles.hpp"

#include "SimulatedLogic/Mixer/MixerSlots.hpp"
#include "SimulatedLogic/Mixer/RoutingPopups.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <algorithm>
#include <array>

// A strip's input pop-up (see MixerInputPopupModel.hpp): "No Input", "Input 1", "Input 2" and the
// "Input" and "Bus" submenus (a bus some strip outputs to shown as "Bus n ← <its name>"); with a
// search field where the scene puts it. AXCancel or Escape closes it; pressing a Bus leaf sets the
// strip's input to that bus and closes it (the scene's faults may add or withhold effects).

namespace corvane::simlogic {

using nlohmann::ordered_json;
using platform::AXError;
using platform::AXValue;

namespace {

// Prefix of the keys in the menu, search field included; the action handler claims whatever starts
// with it. The native button's key below does not, so an action on the button is not taken for one
// on the menu.
const std::string kMenu = "mixer/inputmenu";
const std::string kNativeInputButton = "mixer/inputpopup";
// Shared by the drawn menu and the native window frame, which have to agree unless a fault sets
// them apart.
constexpr double kInputMenuX = 300, kInputMenuY = 500;

// Read in both directions, by name when a scene is loaded and by kind when it is dumped. The size
// has to match the rows: one too few would leave a null name for the lookup to compare with.
constexpr std::array<std::pair<const char*, InputPopupFaultKind>, 13> kInputFaultNames{{
    {"leaf_ignored", InputPopupFaultKind::leafIgnored},
    {"strip_rebuilt", InputPopupFaultKind::stripRebuilt},
    {"strip_added", InputPopupFaultKind::stripAdded},
    {"output_to_bus", InputPopupFaultKind::outputToBus},
    {"send_on_open", InputPopupFaultKind::sendOnOpen},
    {"play_on_open", InputPopupFaultKind::playOnOpen},
    {"left_open", InputPopupFaultKind::leftOpen},
    {"strip_swapped", InputPopupFaultKind::stripSwapped},
    {"cancel_ignored", InputPopupFaultKind::cancelIgnored},
    {"strip_rebuilt_on_cancel", InputPopupFaultKind::stripRebuiltOnCancel},
    {"second_window", InputPopupFaultKind::secondWindow},
    {"menu_off_by_one", InputPopupFaultKind::menuOffByOne},
    {"window_moved_between_reads", InputPopupFaultKind::windowMovedBetweenReads},
}};

constexpr std::array<std::pair<const char*, SearchFieldPlace>, 5> kPlaces{{
    {"none", SearchFieldPlace::none},
    {"direct", SearchFieldPlace::direct},
    {"group", SearchFieldPlace::group},
    {"menu_item", SearchFieldPlace::menuItem},
    {"scroll_area", SearchFieldPlace::scrollArea},
}};

// Each place that has a field yields a key ending in "/search"; the drawing code cuts that ending
// off to get the element that holds the field.
std::string searchFieldKey(SearchFieldPlace place) {
    switch (place) {
    case SearchFieldPlace::direct: return kMenu + "/search";
    case SearchFieldPlace::group: return kMenu + "/searchgroup/search";
    case SearchFieldPlace::menuItem: return kMenu + "/searchitem/search";
    case SearchFieldPlace::scrollArea: return kMenu + "/searchscroll/search";
    case SearchFieldPlace::none: break;
    }
    return "";
}

// Gives the track id of an input slot's key and nothing for other keys.
std::optional<std::uint64_t> inputSlotTrack(const std::string& key) {
    if (!startsWith(key, "mixer/strip/") || key.size() < 6 || key.substr(key.size() - 6) != "/input") return std::nullopt;
    // 18 is the 12 characters of the prefix plus the 6 of "/input", so "mixer/strip/42/input"
    // leaves "42". In "mixer/strip/input" the two share a slash and the length wraps around;
    // substr then yields "input", which the digit test refuses.
    const std::string id = key.substr(12, key.size() - 18);
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::strtoull(id.c_str(), nullptr, 10);
}

// "Bus n" of a leaf key under the Bus submenu, or of the checked copy listed at the top.
std::optional<std::string> inputPopupBusLeaf(const std::string& key) {
    // The copy at the top sits directly under the menu, hence the second prefix. The row that
    // opens the Bus submenu is no leaf, since its title has no space and number.
    for (const std::string& prefix : {kMenu + "/Bus/menu/", kMenu + "/"}) {
        if (!startsWith(key, prefix)) continue;
        const std::string title = key.substr(prefix.size());
        if (startsWith(title, "Bus ") && title.size() > 4 && title.find_first_not_of("0123456789", 4) == std::string::npos)
            return title;
    }
    return std::nullopt;
}

// The rows of the open pop-up: five, and the current input once more at the top when it stands in a
// submenu.
int inputPopupRows(const Model& m) {
    // Has to count as renderMixerInputPopup builds, because the window frame gets its height from
    // here and the native button from the real list. With two buses, "Bus 2" gives 6 rows, while
    // "Input 1" or a "Bus 9" outside the list gives 5.
    const auto& p = m.mixer.inputPopup;
    const Track* owner = p.openOn ? m.trackById(*p.openOn) : nullptr;
    if (!owner) return 5;
    const std::string current = mixerStripInput(m, *owner);
    bool nested = current == "Input 3" || current == "Input 4";
    for (int n = 1; n <= std::max(1, p.buses); ++n)
        if (current == "Bus " + std::to_string(n)) nested = true;
    return nested ? 6 : 5;
}

} // namespace

// openOn alone is not enough: the project and the Mixer have to be open and the track has to exist
// still. Code that reads openOn relies on this test.
bool mixerInputPopupOpen(const Model& m) {
    const auto& p = m.mixer.inputPopup;
    return m.project.open && m.windows.mixer && p.openOn && m.trackById(*p.openOn);
}

void renderMixerInputPopup(ViewBuilder& b, const Model& m, const std::string& area) {
    if (!mixerInputPopupOpen(m)) return;
    const auto& p = m.mixer.inputPopup;
    // A bus some strip outputs to is shown with that strip's name: "Bus 1 ← Vocal".
    std::vector<MenuEntry> buses;
    // At least one bus is listed even if the count is below 1; inputPopupRows uses the same bound.
    for (int n = 1; n <= std::max(1, p.buses); ++n) {
        const std::string bus = "Bus " + std::to_string(n);
        MenuEntry entry{bus};
        for (const auto& t : m.tracks)
            if (t.id != *p.openOn && mixerStripOutput(m, t) == bus) {
                // Only the shown text changes. The title stays "Bus 1", which the check mark below
                // compares with. The strip that owns the pop-up is skipped, and the first other
                // strip in track order gives the name.
                entry.shown = b.L("Bus") + bus.substr(3) + " \u2190 " + t.name;
                break;
            }
        buses.push_back(entry);
    }
    std::vector<MenuEntry> items{{"No Input"}, {"Input 1"}, {"Input 2"},
                                 {"Input", true, false, {}, {{"Input 3"}, {"Input 4"}}}, {"Bus", true, false, {}, buses}};
    // The strip's current input carries the check mark, wherever it stands; one held in a submenu is
    // also shown checked at the top, as Logic Pro lists the current assignment first.
    if (const auto* owner = m.trackById(*p.openOn)) {
        const std::string current = mixerStripInput(m, *owner);
        std::optional<MenuEntry> nested;
        for (auto& item : items) {
            item.checked = item.title == current;
            for (auto& leaf : item.submenu)
                if ((leaf.checked = leaf.title == current)) nested = leaf;
        }
        // The copy goes in second, after "No Input". It is made before the insert, so it already
        // carries the check mark.
        if (nested) items.insert(items.begin() + 1, *nested);
    }
    std::string parent = area;
    // With the fault the menu and its button stand one point right of the frame that
    // mixerInputPopupWindowFrame reports.
    const double menuX = kInputMenuX + (p.native && p.hasFault(InputPopupFaultKind::menuOffByOne) ? 1 : 0);
    if (p.native) {
        // The native form: a pop-up button under the area holds the menu, in the menu's own frame.
        NodeSpec& button = b.add(kNativeInputButton, "AXPopUpButton",
                                 rect(menuX, kInputMenuY, 260, 22.0 * static_cast<double>(items.size()) + 8));
        button.attributes["AXDescription"] = AXValue(b.L("Input"));
        b.child(area, kNativeInputButton);
        parent = kNativeInputButton;
    }
    // The menu hangs under the native button if there is one, otherwise directly under the Mixer
    // area.
    addMenu(b, parent, kMenu, items, menuX, kInputMenuY);
    if (p.searchField == SearchFieldPlace::none) return;
    std::string holder = kMenu;
    const platform::AXRect frame = rect(300, 480, 260, 20);
    if (p.searchField == SearchFieldPlace::group || p.searchField == SearchFieldPlace::menuItem ||
        p.searchField == SearchFieldPlace::scrollArea) {
        const char* role = p.searchField == SearchFieldPlace::group      ? "AXGroup"
                           : p.searchField == SearchFieldPlace::menuItem ? "AXMenuItem"
                                                                         : "AXScrollArea";
        holder = searchFieldKey(p.searchField);
        // Cuts the 7 characters of "/search", so ".../searchgroup/search" becomes
        // ".../searchgroup".
        holder = holder.substr(0, holder.size() - 7);
        b.add(holder, role, frame);
        b.child(kMenu, holder);
    }
    NodeSpec& field = b.add(searchFieldKey(p.searchField), "AXTextField", frame);
    field.attributes["AXDescription"] = AXValue(b.L("Search"));
    field.attributes["AXValue"] = AXValue(std::string());
    field.attributes["AXFocused"] = AXValue(p.focusSearchField);
    field.settable = {"AXValue"};
    b.child(holder, searchFieldKey(p.searchField));
}

// Frame of the pop-up's window as a window list would give it. The plain form has a fixed frame
// that starts at the search field's top; the native form is 22 high per row plus 8, so 118 for 5
// rows and 140 for 6.
std::optional<platform::AXRect> mixerInputPopupWindowFrame(const Model& m) {
    if (!mixerInputPopupOpen(m)) return std::nullopt;
    const auto& p = m.mixer.inputPopup;
    if (!p.native) return rect(300, 480, 260, 140);
    // The frame stays in place while windowListings is 0 and lies 12 lower once a listing has been
    // counted.
    const bool moved = p.hasFault(InputPopupFaultKind::windowMovedBetweenReads) && p.windowListings > 0;
    return rect(kInputMenuX, kInputMenuY + (moved ? 12 : 0), 260, 22.0 * inputPopupRows(m) + 8);
}

bool mixerInputPopupMovesWhenListed(const Model& m) {
    const auto& p = m.mixer.inputPopup;
    return mixerInputPopupOpen(m) && p.native && p.hasFault(InputPopupFaultKind::windowMovedBetweenReads);
}

// Focus on the application wins over focus on the search field when a scene asks for both. No
// result leaves the focus to the rest of the Mixer.
std::optional<std::string> mixerInputPopupFocusKey(const Model& m) {
    const auto& p = m.mixer.inputPopup;
    if (mixerInputPopupOpen(m) && p.focusApplication) return std::string("app");
    if (!mixerInputPopupOpen(m) || !p.focusSearchField || p.searchField == SearchFieldPlace::none) return std::nullopt;
    return searchFieldKey(p.searchField);
}

// Takes actions on the menu and presses on a strip's input slot. Any other key gives no result, so
// that mixerAction can go on asking.
std::optional<AXError> SimulatedLogicPro::Impl::mixerInputPopupAction(const std::string& key, const std::string& action) {
    auto& p = model.mixer.inputPopup;
    if (startsWith(key, kMenu)) {
        if (action == "AXCancel") closeMixerInputPopup();
        auto bus = inputPopupBusLeaf(key);
        // Only Bus leaves change the model; a press on another row reports success too and leaves
        // the pop-up open. The open test also guards chooseInputBus, which reads openOn without
        // checking it.
        if ((action == "AXPress" || action == "AXPick") && bus && mixerInputPopupOpen(model)) chooseInputBus(*bus);
        return AXError::success;
    }
    auto track = inputSlotTrack(key);
    if (!track || action != "AXPress" || !model.trackById(*track)) return std::nullopt;
    // There is one pop-up for the whole Mixer, so opening it on a second strip takes it from the
    // first.
    p.openOn = *track;
    // Counting starts anew with each opening, so the move between two window readings can happen
    // again.
    p.windowListings = 0;
    if (p.hasFault(InputPopupFaultKind::playOnOpen)) model.transport.playing = true;
    if (p.hasFault(InputPopupFaultKind::sendOnOpen)) {
        auto& sends = model.mixer.slots[*track].sends;
        // The send goes into the first free slot, or into a new one at the end. The iterator is
        // taken from insert because growing the list may invalidate the old one.
        auto empty = std::find_if(sends.begin(), sends.end(), [](const auto& s) { return !s.has_value(); });
        if (empty == sends.end()) empty = sends.insert(sends.end(), std::nullopt);
        *empty = SimSend{"Bus 8", 0, "", false};
    }
    return AXError::success;
}

// Requires an open pop-up. The faults are applied one after another and may be combined.
void SimulatedLogicPro::Impl::chooseInputBus(const std::string& bus) {
    auto& p = model.mixer.inputPopup;
    const std::uint64_t picked = *p.openOn;
    // With the fault the strip keeps its input, yet the project still becomes dirty and the pop-up
    // closes as after a real choice.
    if (!p.hasFault(InputPopupFaultKind::leafIgnored)) model.mixer.routing[picked].input = bus;
    if (p.hasFault(InputPopupFaultKind::outputToBus)) model.mixer.routing[picked].output = "Bus 1";
    if (p.hasFault(InputPopupFaultKind::stripAdded)) {
        Track aux;
        // The name counts the new track in: with three tracks present it is "Aux 4".
        aux.name = "Aux " + std::to_string(model.tracks.size() + 1);
        aux.type = TrackType::aux;
        model.tracks.push_back(aux);
        model.assignIds();
    }
    // Searches from the end and replaces the last track that is not the picked one; with no other
    // track nothing happens.
    if (p.hasFault(InputPopupFaultKind::stripSwapped))
        for (auto t = model.tracks.rbegin(); t != model.tracks.rend(); ++t)
            if (t->id != picked) {
                // A new track in the old one's place: same count, another strip element there.
                Track fresh;
                fresh.name = t->name + " (new)";
                fresh.type = t->type;
                *t = fresh;
                model.assignIds();
                break;
            }
    if (p.hasFault(InputPopupFaultKind::stripRebuilt)) rebuildMixerStripElements(picked);
    model.project.dirty = true;
    // A choice does not renew lagging titles; only closeMixerInputPopup does that.
    if (!p.hasFault(InputPopupFaultKind::leftOpen)) p.openOn.reset();
}

// The strip and every element on it get new identities; the track is the same.
void SimulatedLogicPro::Impl::rebuildMixerStripElements(std::uint64_t track) {
    const std::string strip = "mixer/strip/" + std::to_string(track);
    for (auto& [key, element] : elements) {
        // The added slash keeps strip 1 from also matching the elements of strip 12.
        if (key != strip && !startsWith(key, strip + "/")) continue;
        platform::AXElement renewed = tree().replaceElement(element);
        // The old serial has to be dropped while element still refers to the old one. The key
        // stays the same, so only the identity behind it changes.
        keysBySerial.erase(element.serial());
        element = renewed;
        keysBySerial[renewed.serial()] = key;
    }
}

// AXCancel or Escape: the pop-up closes unless the scene has Logic Pro ignore it.
void SimulatedLogicPro::Impl::closeMixerInputPopup() {
    auto& p = model.mixer.inputPopup;
    if (!p.openOn || p.hasFault(InputPopupFaultKind::cancelIgnored)) return;
    // Copied before the reset, since both the title renewal and the rebuild need the strip that
    // owned the pop-up.
    const std::uint64_t owner = *p.openOn;
    p.openOn.reset();
    renewLaggingTitlesOnInputPopupCancel(model.mixer, owner);
    if (p.hasFault(InputPopupFaultKind::stripRebuiltOnCancel)) rebuildMixerStripElements(owner);
}

// Escape counts as used up even if the scene has the pop-up ignore it and it stays open.
bool SimulatedLogicPro::Impl::mixerInputPopupTakesKey(const platform::KeyboardEvent& k) {
    if (!mixerInputPopupOpen(model)) return false;
    if (k.virtualKey == platform::keycode::escape) closeMixerInputPopup();
    return true; // an open pop-up holds the keyboard
}

// Fills p from a scene's object and returns the first error found, or nothing on success.
std::optional<std::string> readInputPopupScene(const ordered_json& o, InputPopupState& p) {
    const std::string w = "mixer.inputPopup";
    if (!o.is_object()) return w + ": must be an object";
    // Unknown members are refused, so a misspelt setting is reported and does not silently fall
    // back to its default.
    for (const auto& [key, value] : o.items())
        if (key != "searchField" && key != "focusSearchField" && key != "focusApplication" &&
            key != "hidesFocusedWindow" && key != "buses" && key != "native" && key != "faults")
            return w + "." + key + ": unknown member \"" + key + "\"";
    // Starts from the defaults so that nothing from an earlier scene remains. An error found after
    // this point leaves p partly filled.
    p = InputPopupState{};
    if (o.contains("searchField")) {
        if (!o["searchField"].is_string()) return w + ".searchField: must be a string";
        const auto name = o["searchField"].get<std::string>();
        bool found = false;
        for (const auto& [text, place] : kPlaces)
            if (name == text) {
                p.searchField = place;
                found = true;
            }
        if (!found) return w + ".searchField: unknown place \"" + name + "\"";
    }
    if (o.contains("focusSearchField")) {
        if (!o["focusSearchField"].is_boolean()) return w + ".focusSearchField: must be true or false";
        p.focusSearchField = o["focusSearchField"].get<bool>();
    }
    if (o.contains("focusApplication")) {
        if (!o["focusApplication"].is_boolean()) return w + ".focusApplication: must be true or false";
        p.focusApplication = o["focusApplication"].get<bool>();
    }
    if (o.contains("hidesFocusedWindow")) {
        if (!o["hidesFocusedWindow"].is_boolean()) return w + ".hidesFocusedWindow: must be true or false";
        p.hidesFocusedWindow = o["hidesFocusedWindow"].get<bool>();
    }
    if (o.contains("buses")) {
        if (!o["buses"].is_number_integer() || o["buses"].get<int>() < 1 || o["buses"].get<int>() > 256)
            return w + ".buses: must be an integer 1..256";
        p.buses = o["buses"].get<int>();
    }
    if (o.contains("native")) {
        if (!o["native"].is_boolean()) return w + ".native: must be true or false";
        p.native = o["native"].get<bool>();
    }
    if (o.contains("faults")) {
        if (!o["faults"].is_array()) return w + ".faults: must be a list";
        // An entry that is not a string matches no name in the table and gets the same error as an
        // unknown one.
        for (const auto& f : o["faults"]) {
            const std::string name = f.is_string() ? f.get<std::string>() : "";
            auto found = std::find_if(kInputFaultNames.begin(), kInputFaultNames.end(),
                                      [&](const auto& entry) { return name == entry.first; });
            if (found == kInputFaultNames.end()) return w + ".faults: unknown fault " + f.dump();
            p.faults.push_back(found->second);
        }
    }
    return std::nullopt;
}

// Writes a form that readInputPopupScene accepts. The place and the two focus settings are written
// in each case, the others only where they differ from their defaults.
ordered_json dumpInputPopupScene(const InputPopupState& p) {
    ordered_json out;
    for (const auto& [text, place] : kPlaces)
        if (place == p.searchField) out["searchField"] = text;
    out["focusSearchField"] = p.focusSearchField;
    out["focusApplication"] = p.focusApplication;
    if (p.hidesFocusedWindow) out["hidesFocusedWindow"] = true;
    // The 2 has to equal the default in InputPopupState; otherwise a bus count of 2 would be left
    // out here and read back as another number.
    if (p.buses != 2) out["buses"] = p.buses;
    if (p.native) out["native"] = true;
    if (!p.faults.empty()) {
        out["faults"] = ordered_json::array();
        // Keeps the order of the fault list, repeated entries included.
        for (auto f : p.faults)
            for (const auto& [name, kind] : kInputFaultNames)
                if (kind == f) out["faults"].push_back(name);
    }
    return out;
}

} // namespace corvane::simlogic
