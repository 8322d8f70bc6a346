#include "SimulatedLogic/Mixer/MixerInputPopup.hpp"

#include "SimulatedLogic/Mixer/MixerSlots.hpp"
#include "SimulatedLogic/Mixer/RoutingPopups.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <array>

// A strip's input pop-up (see MixerInputPopupModel.hpp): "No Input", "Input 1", "Input 2" and the
// "Input" and "Bus" submenus (a bus some strip outputs to shown as "Bus n ← <its name>"); with a
// search field where the scene puts it. AXCancel or Escape closes it; choosing an item is not modelled.

namespace corvane::simlogic {

using nlohmann::ordered_json;
using platform::AXError;
using platform::AXValue;

namespace {

const std::string kMenu = "mixer/inputmenu";

constexpr std::array<std::pair<const char*, SearchFieldPlace>, 5> kPlaces{{
    {"none", SearchFieldPlace::none},
    {"direct", SearchFieldPlace::direct},
    {"group", SearchFieldPlace::group},
    {"menu_item", SearchFieldPlace::menuItem},
    {"scroll_area", SearchFieldPlace::scrollArea},
}};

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

std::optional<std::uint64_t> inputSlotTrack(const std::string& key) {
    if (!startsWith(key, "mixer/strip/") || key.size() < 6 || key.substr(key.size() - 6) != "/input") return std::nullopt;
    const std::string id = key.substr(12, key.size() - 18);
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::strtoull(id.c_str(), nullptr, 10);
}

} // namespace

bool mixerInputPopupOpen(const Model& m) {
    const auto& p = m.mixer.inputPopup;
    return m.project.open && m.windows.mixer && p.openOn && m.trackById(*p.openOn);
}

void renderMixerInputPopup(ViewBuilder& b, const Model& m, const std::string& area) {
    if (!mixerInputPopupOpen(m)) return;
    const auto& p = m.mixer.inputPopup;
    // A bus some strip outputs to is shown with that strip's name: "Bus 1 ← Vocal".
    std::vector<MenuEntry> buses;
    for (const char* bus : {"Bus 1", "Bus 2"}) {
        MenuEntry entry{bus};
        for (const auto& t : m.tracks)
            if (t.id != *p.openOn && mixerStripOutput(m, t) == bus) {
                entry.shown = b.L("Bus") + std::string(bus).substr(3) + " \u2190 " + t.name;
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
        if (nested) items.insert(items.begin() + 1, *nested);
    }
    addMenu(b, area, kMenu, items, 300, 500);
    if (p.searchField == SearchFieldPlace::none) return;
    std::string holder = kMenu;
    const platform::AXRect frame = rect(300, 480, 260, 20);
    if (p.searchField == SearchFieldPlace::group || p.searchField == SearchFieldPlace::menuItem ||
        p.searchField == SearchFieldPlace::scrollArea) {
        const char* role = p.searchField == SearchFieldPlace::group      ? "AXGroup"
                           : p.searchField == SearchFieldPlace::menuItem ? "AXMenuItem"
                                                                         : "AXScrollArea";
        holder = searchFieldKey(p.searchField);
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

std::optional<std::string> mixerInputPopupFocusKey(const Model& m) {
    const auto& p = m.mixer.inputPopup;
    if (mixerInputPopupOpen(m) && p.focusApplication) return std::string("app");
    if (!mixerInputPopupOpen(m) || !p.focusSearchField || p.searchField == SearchFieldPlace::none) return std::nullopt;
    return searchFieldKey(p.searchField);
}

std::optional<AXError> SimulatedLogicPro::Impl::mixerInputPopupAction(const std::string& key, const std::string& action) {
    auto& p = model.mixer.inputPopup;
    if (startsWith(key, kMenu)) {
        if (action == "AXCancel") p.openOn.reset();
        return AXError::success;
    }
    auto track = inputSlotTrack(key);
    if (!track || action != "AXPress" || !model.trackById(*track)) return std::nullopt;
    p.openOn = *track;
    return AXError::success;
}

bool SimulatedLogicPro::Impl::mixerInputPopupTakesKey(const platform::KeyboardEvent& k) {
    if (!mixerInputPopupOpen(model)) return false;
    if (k.virtualKey == platform::keycode::escape) model.mixer.inputPopup.openOn.reset();
    return true; // an open pop-up holds the keyboard
}

std::optional<std::string> readInputPopupScene(const ordered_json& o, InputPopupState& p) {
    const std::string w = "mixer.inputPopup";
    if (!o.is_object()) return w + ": must be an object";
    for (const auto& [key, value] : o.items())
        if (key != "searchField" && key != "focusSearchField" && key != "focusApplication" &&
            key != "hidesFocusedWindow")
            return w + "." + key + ": unknown member \"" + key + "\"";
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
    return std::nullopt;
}

ordered_json dumpInputPopupScene(const InputPopupState& p) {
    ordered_json out;
    for (const auto& [text, place] : kPlaces)
        if (place == p.searchField) out["searchField"] = text;
    out["focusSearchField"] = p.focusSearchField;
    out["focusApplication"] = p.focusApplication;
    if (p.hidesFocusedWindow) out["hidesFocusedWindow"] = true;
    return out;
}

} // namespace corvane::simlogic
