/*
 * Carries an insert from the empty slot's pop-up to the channel strip and back out through undo.
 * Element keys drive it: a press on an empty slot's key records the track in openOn, rendering
 * draws the menu beside that slot, and a pick's key is parsed for the plug-in and queued as a
 * pending mount. Nothing mounts until insertMountsDue runs at or after the due time; it changes
 * the strip, records the undo step and remembers the mount for undoLastInsertMount. The shared
 * state is model.mixer.insertPopup, while the element tables must be renewed whenever slots shift.
 */
#include "SimulatedLogic/Mixer/InsertPopupMenu.hpp"

#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <algorithm>
#include <array>

// An empty insert slot's plug-in pop-up (see InsertPopupMenuModel.hpp): a searchable AXMenu (search
// field first) of the "Dynamics", "EQ", "Utility" and "Audio Units" categories, each plug-in opening
// its format leaves "Stereo", "Mono", "Mono->Stereo" and "Dual Mono". Picking a format leaf mounts
// the plug-in after the scene's delay and records "Insert Plug-in in Channel Strip" for Edit > Undo;
// Escape or AXCancel closes the menu. Window > All Plug-in Windows is a toggle: checked while
// editors are shown, it hides them; unchecked, it shows the hidden ones again. Every plug-in
// instance is its own slot element, so a mount or an undone mount renews the slots from its
// position down. The scene's faults misplace, replace, drop or delay the mount, open no menu or a
// far one, or replace the slot while the menu is open; `readLag` keeps an undone mount readable.

namespace corvane::simlogic {

using nlohmann::ordered_json;
using platform::AXError;
using platform::AXValue;

namespace {

// Root of the menu's keys. insertPopupAction treats each key with this prefix as part of the
// pop-up.
const std::string kInsertMenu = "mixer/insertmenu";
constexpr const char* kInsertUndoName = "Insert Plug-in in Channel Strip";
// Compared as one whole string, line breaks included, so the action the slot offers and the one
// insertPopupAction accepts have to come from this constant.
constexpr const char* kLegacyMenuAction = "Name:Open plug-in menu with legacy plug-ins\nTarget:0x0\nSelector:(null)";

// Used in both directions, by the scene reader and the dump. A new fault needs a row here and a
// larger array size; otherwise no scene can name it and the dump omits "fault".
constexpr std::array<std::pair<const char*, InsertPopupFault>, 9> kInsertFaults{{
    {"none", InsertPopupFault::none},
    {"other_slot", InsertPopupFault::otherSlot},
    {"other_plugin", InsertPopupFault::otherPlugin},
    {"no_mount", InsertPopupFault::noMount},
    {"late", InsertPopupFault::late},
    {"no_menu", InsertPopupFault::noMenu},
    {"far_menu", InsertPopupFault::farMenu},
    {"slot_replaced", InsertPopupFault::slotReplaced},
    {"no_submenu", InsertPopupFault::noSubmenu},
}};

// emptySlotTrack parses this form back into the id, so the two have to change together.
std::string emptySlotKey(std::uint64_t track) { return "mixer/strip/" + std::to_string(track) + "/insert/empty"; }

// The track of "mixer/strip/<id>/insert/empty".
std::optional<std::uint64_t> emptySlotTrack(const std::string& key) {
    // The size test demands at least one character between prefix and suffix.
    // "mixer/strip/12/insert/empty" has 27 characters against 25 for the two together, which
    // leaves "12"; "mixer/strip/12/insert/0" fails on the suffix.
    const std::string prefix = "mixer/strip/", suffix = "/insert/empty";
    if (!startsWith(key, prefix) || key.size() <= prefix.size() + suffix.size() ||
        key.substr(key.size() - suffix.size()) != suffix)
        return std::nullopt;
    const std::string id = key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
    // strtoull would accept a sign or stop at the first letter, so anything but digits is turned
    // away before it.
    if (id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::strtoull(id.c_str(), nullptr, 10);
}

std::vector<MenuEntry> withFormats(std::vector<std::string> plugins) {
    std::vector<MenuEntry> out;
    for (auto& name : plugins)
        out.push_back({name, true, false, {}, {{"Stereo"}, {"Mono"}, {"Mono->Stereo"}, {"Dual Mono"}}});
    return out;
}

// "Audio Units" has a vendor level that the other categories lack, so its format leaves lie one
// step deeper. pickedPlugin copes by counting from the end of the key.
std::vector<MenuEntry> insertMenuEntries() {
    return {{"Dynamics", true, false, {}, withFormats({"Compressor", "Noise Gate", "Limiter"})},
            {"EQ", true, false, {}, withFormats({"Channel EQ", "Linear Phase EQ"})},
            {"Utility", true, false, {}, withFormats({"Gain", "Sample Delay"})},
            {"Audio Units", true, false, {}, {{"Apple", true, false, {}, withFormats({"AUDelay"})}}}};
}

// The plug-in a format leaf key names: "<menu>/<category>/menu/[<vendor>/menu/]<plug-in>/menu/<format>".
std::optional<std::string> pickedPlugin(const std::string& key) {
    // The added slash keeps the menu's own key from being taken for an entry.
    if (!startsWith(key, kInsertMenu + "/")) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = kInsertMenu.size() + 1;
    for (;;) {
        // Cuts the key at each "/menu/", whose six characters are the step below.
        // "mixer/insertmenu/Dynamics/menu/Compressor/menu/Stereo" gives Dynamics, Compressor,
        // Stereo, and the last part but one is the plug-in.
        auto at = key.find("/menu/", start);
        if (at == std::string::npos) {
            parts.push_back(key.substr(start));
            break;
        }
        parts.push_back(key.substr(start, at - start));
        start = at + 6;
    }
    // Category rows have one part and most plug-in rows two. Audio Units, Apple, AUDelay also
    // makes three, so the count alone is not enough and the last part must be a format as well.
    if (parts.size() < 3) return std::nullopt;
    static const std::array<std::string, 4> formats{"Stereo", "Mono", "Mono->Stereo", "Dual Mono"};
    if (std::find(formats.begin(), formats.end(), parts.back()) == formats.end()) return std::nullopt;
    return parts[parts.size() - 2];
}

} // namespace

bool pluginWindowsShown(const Model& m) { return !m.mixer.editors.empty(); }

// The result refers either to the caller's vector or to the lagging copy, which insertMountsDue
// erases once its time is up. Don't keep the reference across that call.
const std::vector<SimPlugin>& insertsAsRead(const Model& m, std::uint64_t track, const std::vector<SimPlugin>& inserts) {
    const auto& lagging = m.mixer.insertPopup.lagging;
    auto it = lagging.find(track);
    return it == lagging.end() ? inserts : it->second.inserts;
}

// openOn alone doesn't mean that a menu shows: a closed project, a hidden Mixer, a deleted track
// or a strip without slots hides it while openOn stays set.
bool insertPopupMenuOpen(const Model& m) {
    const auto& p = m.mixer.insertPopup;
    return m.project.open && m.windows.mixer && p.openOn && m.trackById(*p.openOn) && m.mixer.slots.contains(*p.openOn);
}

void decorateEmptyInsertSlot(ViewBuilder& b, const Model& m, const std::string& key) {
    if (!b.index.contains(key)) return;
    NodeSpec& slot = b.node(key);
    slot.actions = {"AXPress"};
    if (m.mixer.insertPopup.customAction) slot.actions.push_back(kLegacyMenuAction);
}

// Has to run after the strips are drawn, since it takes the slot's frame from the builder. With
// the slot not drawn, or drawn without a frame, no menu appears.
void renderInsertPopupMenu(ViewBuilder& b, const Model& m, const std::string& area) {
    if (!insertPopupMenuOpen(m)) return;
    const std::string slot = emptySlotKey(*m.mixer.insertPopup.openOn);
    if (!b.index.contains(slot) || !b.node(slot).frame) return;
    const platform::AXRect s = *b.node(slot).frame;
    // The menu starts 4 to the right of the slot and 20 above it, but no higher than y 30. A slot
    // at (100, 40) that is 60 wide puts it at (164, 30).
    double x = s.origin.x + s.size.width + 4, y = std::max(30.0, s.origin.y - 20);
    if (m.mixer.insertPopup.fault == InsertPopupFault::farMenu) {
        x += 600;
        y += 400;
    }
    auto entries = insertMenuEntries();
    // The categories stay, their submenus never open.
    if (m.mixer.insertPopup.fault == InsertPopupFault::noSubmenu)
        for (auto& category : entries) category.submenu.clear();
    addMenu(b, area, kInsertMenu, entries, x, y);
    NodeSpec& field = b.add(kInsertMenu + "/search", "AXTextField", rect(x + 4, y + 2, 250, 18));
    field.attributes["AXDescription"] = AXValue(b.L("Search"));
    field.attributes["AXValue"] = AXValue(std::string());
    field.settable = {"AXValue"};
    // b.add was given no parent, so the field is linked to the menu here, ahead of the categories.
    auto& children = b.node(kInsertMenu).children;
    children.insert(children.begin(), kInsertMenu + "/search");
}

// Nothing returned means that the key or action is not the pop-up's and the caller may try
// elsewhere. Otherwise the answer is success, even when a fault or an unsuitable row means that
// nothing happens, so success is no proof of a mount.
std::optional<AXError> SimulatedLogicPro::Impl::insertPopupAction(const std::string& key, const std::string& action) {
    auto& p = model.mixer.insertPopup;
    if (startsWith(key, kInsertMenu)) {
        if (action == "AXCancel") {
            p.openOn.reset();
            return AXError::success;
        }
        if (action != "AXPick" && action != "AXPress") return AXError::success;
        auto plugin = pickedPlugin(key);
        // A pick on a category, a plug-in row or the search field names no format and leaves the
        // menu open.
        if (!plugin || !p.openOn) return AXError::success;
        // Copied before the reset, which empties openOn. The menu closes ahead of the noMount
        // test, so under that fault the pick still looks accepted.
        const std::uint64_t track = *p.openOn;
        p.openOn.reset();
        if (p.fault == InsertPopupFault::noMount) return AXError::success;
        const auto& inserts = model.mixer.slots[track].inserts;
        InsertPopupState::PendingMount mount;
        mount.at = clock() + (p.fault == InsertPopupFault::late ? 2.5 : p.mountDelay);
        mount.track = track;
        // A normal mount goes to the end of the strip, where the empty slot is. With two inserts,
        // otherSlot 0 mounts above both, while otherSlot 5 is cut to 2 and lands at the end too.
        mount.position = p.fault == InsertPopupFault::otherSlot
                             ? std::min(static_cast<std::size_t>(std::max(0, p.otherSlot)), inserts.size())
                             : inserts.size();
        mount.name = p.fault == InsertPopupFault::otherPlugin ? p.otherPlugin : *plugin;
        p.pending.push_back(mount);
        return AXError::success;
    }
    auto track = emptySlotTrack(key);
    if (!track || (action != "AXPress" && action != kLegacyMenuAction)) return std::nullopt;
    if (!model.mixer.slots.contains(*track) || p.fault == InsertPopupFault::noMenu) return AXError::success;
    // There is a single openOn, so opening a second slot's menu closes the first.
    p.openOn = *track;
    if (p.fault == InsertPopupFault::slotReplaced)
        if (auto it = elements.find(key); it != elements.end()) {
            // Logic Pro rebuilt the strip under the open menu: the slot is a new element.
            platform::AXElement fresh = tree().replaceElement(it->second);
            // The old serial is read from the stored element, so its reverse entry must go before
            // the element is overwritten. Both tables then lead to the fresh element.
            keysBySerial.erase(it->second.serial());
            it->second = fresh;
            keysBySerial[fresh.serial()] = key;
        }
    return AXError::success;
}

// Takes the same route as AXPress, faults included. True means that the click hit an empty slot,
// not that a menu opened.
bool SimulatedLogicPro::Impl::insertPopupClick(const std::string& key) {
    if (!emptySlotTrack(key)) return false;
    insertPopupAction(key, "AXPress");
    return true;
}

bool SimulatedLogicPro::Impl::insertPopupTakesKey(const platform::KeyboardEvent& k) {
    if (!insertPopupMenuOpen(model)) return false;
    if (k.virtualKey == platform::keycode::escape) model.mixer.insertPopup.openOn.reset();
    return true; // an open pop-up holds the keyboard
}

std::optional<AXError> SimulatedLogicPro::Impl::insertPopupMenuCommand(const std::string& bar,
                                                                     const std::string& item) {
    if (bar != "Window" || item != "All Plug-in Windows") return std::nullopt;
    auto& hidden = model.mixer.insertPopup.hiddenEditors;
    auto& editors = model.mixer.editors;
    // Hiding appends to the windows already put away. With A and B hidden and C opened since, the
    // command hides C, and the next one brings back all three.
    if (!editors.empty()) {
        hidden.insert(hidden.end(), editors.begin(), editors.end());
        editors.clear();
    } else {
        // The shown list is empty here, so the swap restores the hidden windows and empties their
        // list in one step. With nothing hidden it changes nothing.
        editors.swap(hidden);
    }
    return AXError::success;
}

// The slots from `from` down show other plug-in instances now: each is a new element.
void SimulatedLogicPro::Impl::renewInsertSlotElements(std::uint64_t track, std::size_t from) {
    const std::string prefix = "mixer/strip/" + std::to_string(track) + "/insert/";
    for (auto& [key, element] : elements) {
        if (!startsWith(key, prefix)) continue;
        const std::string rest = key.substr(prefix.size());
        // Elements inside a slot share its number: both "2" and "2/..." give index 2 and are
        // renewed together. "empty" is not a number, so the empty slot keeps its element.
        const std::string index = rest.substr(0, rest.find('/'));
        if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) continue;
        if (std::strtoull(index.c_str(), nullptr, 10) < from) continue;
        platform::AXElement fresh = tree().replaceElement(element);
        keysBySerial.erase(element.serial());
        element = fresh;
        keysBySerial[fresh.serial()] = key;
    }
}

// Ends the reads that have lagged long enough, then carries out the mounts that are due. Returns
// true if either happened. Both loops continue from the iterator that erase returns.
bool SimulatedLogicPro::Impl::insertMountsDue() {
    auto& pending = model.mixer.insertPopup.pending;
    bool changed = false;
    auto& lagging = model.mixer.insertPopup.lagging;
    for (auto it = lagging.begin(); it != lagging.end();) {
        if (it->second.until > clock()) {
            ++it;
            continue;
        }
        it = lagging.erase(it);
        changed = true;
    }
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->at > clock()) {
            ++it;
            continue;
        }
        auto& inserts = model.mixer.slots[it->track].inserts;
        // Clamped again because the strip may have lost inserts between the pick and the mount.
        const std::size_t at = std::min(it->position, inserts.size());
        inserts.insert(inserts.begin() + static_cast<std::ptrdiff_t>(at), SimPlugin{it->name, false, {}});
        renewInsertSlotElements(it->track, at);
        // The undo name and the entry in mounted belong together: undoLastInsertMount takes the
        // newest entry to learn which insert to remove. Redo is cleared because a new edit ends
        // that branch.
        model.menus.undo.push_back(kInsertUndoName);
        model.menus.redo.clear();
        model.project.dirty = true;
        model.mixer.insertPopup.mounted.push_back(*it);
        it = pending.erase(it);
        changed = true;
    }
    return changed;
}

// The entry is used up even if nothing can be removed, as when the strip is gone or the position
// holds a plug-in of another name. The name test keeps undo from taking out a different insert
// after the strip has changed.
void SimulatedLogicPro::Impl::undoLastInsertMount() {
    auto& mounted = model.mixer.insertPopup.mounted;
    if (mounted.empty()) return;
    const auto last = mounted.back();
    mounted.pop_back();
    auto strip = model.mixer.slots.find(last.track);
    if (strip == model.mixer.slots.end()) return;
    auto& inserts = strip->second.inserts;
    const std::size_t at = std::min(last.position, inserts.size());
    if (at >= inserts.size() || inserts[at].name != last.name) return;
    auto& p = model.mixer.insertPopup;
    // A read that lags shows the strip as it was before the first removal it has not caught up with.
    if (p.readLag > 0) {
        // The copy must be made before the erase below. try_emplace keeps an existing one: with A,
        // B, C and a lag of 2 s, undoing at 10 s stores all three until 12 s, and a second undo at
        // 11 s still reads all three, now until 13 s.
        auto [lag, fresh] = p.lagging.try_emplace(last.track);
        if (fresh) lag->second.inserts = inserts;
        lag->second.until = clock() + p.readLag;
    }
    inserts.erase(inserts.begin() + static_cast<std::ptrdiff_t>(at));
    renewInsertSlotElements(last.track, at);
}

std::optional<std::string> readInsertPopupScene(const ordered_json& o, InsertPopupState& p) {
    const std::string w = "mixer.insertPopup";
    if (!o.is_object()) return w + ": must be an object";
    for (const auto& [key, value] : o.items())
        if (key != "customAction" && key != "mountDelay" && key != "fault" && key != "otherSlot" &&
            key != "otherPlugin" && key != "readLag")
            return w + "." + key + ": unknown member \"" + key + "\"";
    // Comes after the check for unknown members, so those leave the state alone, while a later
    // error leaves it partly read. It also clears the menu, the mounts and hiddenEditors, so
    // hidden windows have to be filled in afterwards.
    p = InsertPopupState{};
    if (o.contains("customAction")) {
        if (!o["customAction"].is_boolean()) return w + ".customAction: must be true or false";
        p.customAction = o["customAction"].get<bool>();
    }
    if (o.contains("mountDelay")) {
        if (!o["mountDelay"].is_number() || o["mountDelay"].get<double>() < 0)
            return w + ".mountDelay: must be a number of seconds, not negative";
        p.mountDelay = o["mountDelay"].get<double>();
    }
    if (o.contains("fault")) {
        if (!o["fault"].is_string()) return w + ".fault: must be a string";
        const auto name = o["fault"].get<std::string>();
        auto it = std::find_if(kInsertFaults.begin(), kInsertFaults.end(), [&](const auto& f) { return name == f.first; });
        if (it == kInsertFaults.end()) return w + ".fault: unknown fault \"" + name + "\"";
        p.fault = it->second;
    }
    // Not checked against a strip here, since the track is known only at the pick, which clamps
    // it.
    if (o.contains("otherSlot")) {
        if (!o["otherSlot"].is_number_integer() || o["otherSlot"].get<int>() < 0)
            return w + ".otherSlot: must be an insert index";
        p.otherSlot = o["otherSlot"].get<int>();
    }
    if (o.contains("otherPlugin")) {
        if (!o["otherPlugin"].is_string()) return w + ".otherPlugin: must be a string";
        p.otherPlugin = o["otherPlugin"].get<std::string>();
    }
    if (o.contains("readLag")) {
        if (!o["readLag"].is_number() || o["readLag"].get<double>() < 0)
            return w + ".readLag: must be a number of seconds, not negative";
        p.readLag = o["readLag"].get<double>();
    }
    return std::nullopt;
}

// Compares only the scene settings; an open menu or a waiting mount does not cause a dump. Once
// one setting differs, the others are written as well, except readLag, which appears only when it
// is not the default.
std::optional<ordered_json> dumpInsertPopupScene(const InsertPopupState& p) {
    const InsertPopupState defaults;
    if (p.customAction == defaults.customAction && p.mountDelay == defaults.mountDelay && p.fault == defaults.fault &&
        p.otherSlot == defaults.otherSlot && p.otherPlugin == defaults.otherPlugin && p.readLag == defaults.readLag)
        return std::nullopt;
    ordered_json out{{"customAction", p.customAction}, {"mountDelay", p.mountDelay}};
    for (const auto& [name, fault] : kInsertFaults)
        if (fault == p.fault) out["fault"] = name;
    out["otherSlot"] = p.otherSlot;
    out["otherPlugin"] = p.otherPlugin;
    if (p.readLag != defaults.readLag) out["readLag"] = p.readLag;
    return out;
}

} // namespace corvane::simlogic
