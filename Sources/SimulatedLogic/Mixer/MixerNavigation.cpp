/*
 * Turns menu presses, attribute reads and writes, and scene settings into changes of the Mixer's
 * visibility, strip selection and keyboard focus, and shows the result on the rendered nodes. The
 * state lives in the model: a menu command either changes it at once or leaves a pending entry,
 * which mixerVisibilityDue applies on a later call. Decoration runs on a builder that already
 * holds the strip nodes and copies selection and focus into their attributes. In the handlers for
 * reads, writes and menu commands, an empty optional means the request is not theirs, while an
 * AXError, success included, answers it.
 */
#include "SimulatedLogic/Mixer/MixerNavigationScene.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

// The View menu's Show/Hide Mixer item as a Mixer navigation meets it: the press shows or hides the
// Mixer at once, after a delay on the application's clock, or never; choosing the item closes the
// View menu or, when the scene says so, leaves it open; an open menu may hold keyboard focus, and
// AXCancel or Escape closes it (the menu bar's own behaviour). A scene can also say where keyboard
// focus rests: the Track Contents group, a Mixer strip, or a track name being edited.

namespace corvane::simlogic {

using nlohmann::ordered_json;
using platform::AXError;

// Yields a key such as "menubar/View/menu" while that menu is open, and nothing when no menu is
// open or the scene keeps focus out of menus.
std::optional<std::string> openMenuFocusKey(const Model& m) {
    if (!m.mixerNavigation.focusEntersOpenMenu || m.menus.openMenu.empty()) return std::nullopt;
    return "menubar/" + m.menus.openMenu + "/menu";
}

namespace {

// The write handler parses the track id back out of this key, so the two must keep the same
// format.
std::string stripKeyOf(std::uint64_t id) { return "mixer/strip/" + std::to_string(id); }

// Lists the tracks that have a strip node in this build, in track order. Tracks without one are
// left out, so callers can fetch each strip's node directly.
std::vector<std::uint64_t> shownStrips(const ViewBuilder& b, const Model& m) {
    std::vector<std::uint64_t> ids;
    for (const auto& t : m.tracks)
        if (b.index.contains(stripKeyOf(t.id))) ids.push_back(t.id);
    return ids;
}

} // namespace

// A header's name field that holds focus without being edited is parked: it reads the number 0
// and its value cannot be written, as Logic Pro's header field does while focus rests on it.
void decorateParkedHeaderField(ViewBuilder& b, const Model& m) {
    const auto& key = m.trackStacks.focusedKey;
    const std::string suffix = "/name";
    // The length test comes before the compare because the sizes are unsigned and the subtraction
    // would wrap on a short key. A field that is also the focused field of m.ui is being edited
    // and keeps its real text and writable value.
    if (!key || key->rfind("track/", 0) != 0 || key->size() <= suffix.size() ||
        key->compare(key->size() - suffix.size(), suffix.size(), suffix) != 0 || m.ui.focusedField == key ||
        !b.index.contains(*key))
        return;
    NodeSpec& field = b.node(*key);
    field.attributes["AXValue"] = platform::AXValue(0);
    // Assigning the whole list, rather than adding to it, is what takes AXValue away from the
    // writable attributes.
    field.settable = {"AXFocused"};
}

void decorateMixerForNavigation(ViewBuilder& b, const Model& m, const std::string& area) {
    decorateParkedHeaderField(b, m);
    const auto ids = shownStrips(b, m);
    std::vector<std::string> all, selected;
    for (auto id : ids) {
        all.push_back(stripKeyOf(id));
        const Track* t = m.trackById(id);
        const auto& own = m.mixerNavigation.stripSelection;
        // A selection of the Mixer's own replaces the tracks' selection entirely, even when it is
        // empty: an empty list means no strip is selected, while an absent one falls back to the
        // selected tracks.
        const bool on = own ? std::find(own->begin(), own->end(), id) != own->end() : (t && t->selected);
        if (on) selected.push_back(stripKeyOf(id));
        // A strip takes focus by AXFocused and has no value or text of its own (unless the scene has
        // it present its name).
        NodeSpec& strip = b.node(stripKeyOf(id));
        strip.attributes["AXFocused"] = platform::AXValue(m.mixer.focusedStrip == std::optional(id));
        if (!m.mixer.presentNames) strip.attributes["AXValue"] = platform::AXValue();
        strip.attributes["AXSelectedText"] = platform::AXValue();
        strip.attributes["AXNumberOfCharacters"] = platform::AXValue(0);
        strip.attributes["AXInsertionPointLineNumber"] = platform::AXValue(0);
        strip.settable.push_back("AXFocused");
    }
    // Only the labelled layout area lists its selection: an identified group that did would look
    // like a track-header rail to the header lookups, which Logic Pro's Mixer never does.
    if (m.mixer.area != MixerAreaForm::labelled) return;
    NodeSpec& n = b.node(area);
    // These lists hold node keys, not elements. mixerNavigationValue looks the keys up in the
    // element table when the selection is read.
    n.elementListRefs["AXSelectedChildren"] = selected;
    n.elementListRefs["AXVisibleChildren"] = all;
    n.settable.push_back("AXSelectedChildren");
    // An armed user change is counted in reads, so the selection has to be answered live by
    // mixerNavigationValue and not from the finished render.
    if (m.mixerNavigation.userSelectionChange) n.dynamic.push_back("AXSelectedChildren");
}

std::optional<std::expected<platform::AXValue, AXError>>
SimulatedLogicPro::Impl::mixerNavigationValue(const std::string& key, const std::string& attribute) {
    if (key != "mixer" || attribute != "AXSelectedChildren") return std::nullopt;
    auto& change = model.mixerNavigation.userSelectionChange;
    // Each read counts down before it is answered. With atRead 3, the first two reads leave 2 and
    // 1 and see the old selection; the third reaches 0, applies the change and already sees the
    // new one.
    if (change && --change->atRead <= 0) {
        // The tracks are copied out before the reset, which destroys them. The render must follow,
        // because the answer below is taken from the rendered node's list.
        model.mixerNavigation.stripSelection = change->tracks;
        change.reset();
        render();
    }
    // What the Mixer shows now (the live answer stays in place once the change has landed).
    const NodeSpec* area = renderedNode("mixer");
    if (!area) return std::unexpected(AXError::invalidUIElement);
    std::vector<platform::AXElement> selected;
    // A key that has no element is skipped, so the answer can be shorter than the node's list.
    if (auto refs = area->elementListRefs.find("AXSelectedChildren"); refs != area->elementListRefs.end())
        for (const auto& ref : refs->second)
            if (auto e = elements.find(ref); e != elements.end()) selected.push_back(e->second);
    return platform::AXValue::elements(selected);
}

// Handles two writes: the Mixer's selected children, and the focus of a strip itself. Keys below a
// strip, such as "mixer/strip/7/name", are not handled here.
std::optional<AXError> SimulatedLogicPro::Impl::mixerNavigationWrite(const std::string& key, const std::string& attribute,
                                                                     const platform::AXValue& value) {
    if (key == "mixer" && attribute == "AXSelectedChildren") {
        auto list = value.elementArray();
        if (!list) return AXError::illegalArgument;
        std::vector<std::uint64_t> ids;
        for (const auto& e : *list) {
            auto it = keysBySerial.find(e.serial());
            const std::string prefix = "mixer/strip/";
            // Only a strip itself may be selected: "mixer/strip/7" passes, a control inside it
            // does not. One bad element refuses the whole write, and since nothing is stored until
            // the loop ends, the former selection stays intact.
            if (it == keysBySerial.end() || it->second.rfind(prefix, 0) != 0 ||
                it->second.find('/', prefix.size()) != std::string::npos)
                return AXError::illegalArgument;
            ids.push_back(std::strtoull(it->second.substr(prefix.size()).c_str(), nullptr, 10));
        }
        model.mixerNavigation.stripSelection = ids;
        // Focus follows a selection that leaves the focused strip out: to the first selected strip.
        const auto& focused = model.mixer.focusedStrip;
        // With strip 3 focused, writing strips 5 and 8 moves focus to 5. Writing an empty list
        // clears the selection but leaves focus where it is, as there is no strip to move it to.
        if (focused && !ids.empty() && std::find(ids.begin(), ids.end(), *focused) == ids.end())
            model.mixer.focusedStrip = ids.front();
        return AXError::success;
    }
    const std::string prefix = "mixer/strip/";
    if (attribute != "AXFocused" || key.rfind(prefix, 0) != 0 || key.find('/', prefix.size()) != std::string::npos)
        return std::nullopt;
    auto on = value.boolean();
    if (!on) return AXError::illegalArgument;
    const std::uint64_t id = std::strtoull(key.substr(prefix.size()).c_str(), nullptr, 10);
    if (*on) {
        // Taking focus replaces the former holder, so at most one strip is focused. Writing false
        // clears focus only if this strip holds it; for another strip it succeeds and changes
        // nothing.
        model.mixer.focusedStrip = id;
    } else if (model.mixer.focusedStrip == std::optional(id)) {
        model.mixer.focusedStrip.reset();
    }
    return AXError::success;
}

std::optional<AXError> SimulatedLogicPro::Impl::mixerNavigationMenuCommand(const std::string& bar,
                                                                           const std::string& item) {
    auto& nav = model.mixerNavigation;
    if (bar == "Edit" && item == "Select All") {
        // With the Mixer hidden the command is accepted but arms nothing, so no selection lands
        // later when the Mixer is shown.
        if (!model.windows.mixer) return AXError::success;
        nav.selectAllPending = nav.selectAllLag;
        // A pending count of 0 means due now, so this direct call applies the selection before the
        // press returns.
        if (nav.selectAllLag == 0) mixerVisibilityDue();
        return AXError::success;
    }
    if (bar != "View" || (item != "Show Mixer" && item != "Hide Mixer")) return std::nullopt;
    // This comes before the visibility checks, so the menu stays open even when the press never
    // shows or hides the Mixer.
    if (nav.viewMenuStaysOpen) model.menus.openMenu = "View";
    if (nav.visibilityNever) return AXError::success;
    const bool wanted = item == "Show Mixer";
    if (nav.visibilityDelay <= 0) {
        model.windows.mixer = wanted;
        return AXError::success;
    }
    // A second press before the first has landed replaces both values and starts the delay again.
    // With a delay of 0.5, Show at 10.0 is due at 10.5; Hide at 10.2 replaces it and is due at
    // 10.7.
    nav.pendingVisible = wanted;
    nav.pendingAt = clock() + nav.visibilityDelay;
    return AXError::success;
}

// Applies whatever pending change has come due and returns true only if it applied one. A call
// that merely counts down Select All still goes on to check the visibility change.
bool SimulatedLogicPro::Impl::mixerVisibilityDue() {
    auto& nav = model.mixerNavigation;
    if (nav.selectAllPending > 0) {
        --nav.selectAllPending;
    } else if (nav.selectAllPending == 0) {
        // Select All selects every shown strip and focuses the first.
        nav.selectAllPending = -1;
        // Shown strips are those with an element at this moment. If there are none, the selection
        // becomes an empty list and focus is left alone. Returning here leaves a visibility change
        // that is also due to the next call.
        std::vector<std::uint64_t> ids;
        for (const auto& t : model.tracks)
            if (elements.contains("mixer/strip/" + std::to_string(t.id))) ids.push_back(t.id);
        nav.stripSelection = ids;
        if (!ids.empty()) model.mixer.focusedStrip = ids.front();
        return true;
    }
    if (!nav.pendingAt || clock() < *nav.pendingAt) return false;
    // The two pending values are set and cleared together, so a pending time guarantees that the
    // wanted visibility is present.
    model.windows.mixer = *nav.pendingVisible;
    nav.pendingAt.reset();
    nav.pendingVisible.reset();
    return true;
}

// --- Scene member ---------------------------------------------------------------------------

namespace {

// When several tracks share a name the first one wins. The pointer refers into the model's track
// list and is null when no track matches.
const Track* trackNamed(const Model& m, const std::string& name) {
    for (const auto& t : m.tracks)
        if (t.name == name) return &t;
    return nullptr;
}

} // namespace

// Returns an error text naming the bad member, or nothing on success. The tracks must already be
// in the model, because focus refers to them by name.
std::optional<std::string> readMixerNavigationScene(const ordered_json& o, Model& m) {
    const std::string w = "mixer.navigation";
    if (!o.is_object()) return w + std::string(": must be an object");
    static const std::set<std::string> known{"visibility", "delay", "viewMenuStaysOpen", "focusEntersOpenMenu", "focus",
                                             "keyX"};
    for (const auto& [key, value] : o.items())
        if (!known.contains(key))
            return w + "." + key + ": unknown member \"" + key +
                   "\" (allowed: visibility, delay, viewMenuStaysOpen, focusEntersOpenMenu, focus, keyX)";
    // Settings are gathered in a fresh state and stored only at the end, so absent members get
    // their defaults and a refused scene leaves the model's navigation state as it was.
    MixerNavigationState nav;
    if (o.contains("visibility")) {
        if (!o["visibility"].is_string() || (o["visibility"] != "immediate" && o["visibility"] != "delayed" &&
                                             o["visibility"] != "never"))
            return w + ".visibility: must be \"immediate\", \"delayed\" or \"never\"";
        // Only "never" is stored. Whether the change is immediate or delayed depends on the delay
        // member alone.
        nav.visibilityNever = o["visibility"] == "never";
    }
    if (o.contains("keyX")) {
        if (!o["keyX"].is_string() || (o["keyX"] != "toggles" && o["keyX"] != "ignored"))
            return w + ".keyX: must be \"toggles\" or \"ignored\"";
        nav.keyXIgnored = o["keyX"] == "ignored";
    }
    if (o.contains("delay")) {
        if (!o["delay"].is_number() || o["delay"].get<double>() < 0) return w + ".delay: must be a number of seconds >= 0";
        nav.visibilityDelay = o["delay"].get<double>();
    }
    for (auto [key, flag] : {std::pair{"viewMenuStaysOpen", &nav.viewMenuStaysOpen},
                             std::pair{"focusEntersOpenMenu", &nav.focusEntersOpenMenu}}) {
        if (!o.contains(key)) continue;
        if (!o[key].is_boolean()) return w + "." + key + ": must be true or false";
        *flag = o[key].get<bool>();
    }
    if (o.contains("focus")) {
        if (!o["focus"].is_string()) return w + ".focus: must be a string";
        const std::string focus = o["focus"].get<std::string>();
        // Gives null both for another prefix and for an unknown track, so either case falls
        // through the chain to the error at its end.
        auto named = [&](const std::string& prefix) -> const Track* {
            return focus.rfind(prefix, 0) == 0 ? trackNamed(m, focus.substr(prefix.size())) : nullptr;
        };
        if (focus == "tracks") {
            m.trackStacks.focusedKey = "tracks/contents";
        } else if (const Track* t = named("header:")) {
            m.trackStacks.focusedKey = "track/" + std::to_string(t->id) + "/name";
        } else if (const Track* t = named("strip:")) {
            m.mixer.focusedStrip = t->id;
        } else if (const Track* t = named("field:")) {
            // Unlike "header:", which only rests focus on the name field, this starts an edit, so
            // the buffer must begin with the track's current name.
            m.ui.focusedField = "track/" + std::to_string(t->id) + "/name";
            m.ui.editBuffer = t->name;
        } else {
            return w + ".focus: must be \"tracks\", \"header:<track>\", \"strip:<track>\" or \"field:<track>\" naming a track";
        }
    }
    m.mixerNavigation = nav;
    return std::nullopt;
}

std::optional<ordered_json> dumpMixerNavigationScene(const Model& m) {
    const auto& nav = m.mixerNavigation;
    ordered_json out = ordered_json::object();
    if (nav.visibilityNever) out["visibility"] = "never";
    else if (nav.visibilityDelay > 0) out["visibility"] = "delayed";
    if (nav.visibilityDelay > 0) out["delay"] = nav.visibilityDelay;
    if (nav.viewMenuStaysOpen) out["viewMenuStaysOpen"] = true;
    if (nav.keyXIgnored) out["keyX"] = "ignored";
    if (nav.focusEntersOpenMenu) out["focusEntersOpenMenu"] = true;
    auto nameOf = [&](std::uint64_t id) -> std::optional<std::string> {
        const Track* t = m.trackById(id);
        return t ? std::optional(t->name) : std::nullopt;
    };
    const std::string field = "/name";
    // The order sets which focus is written when several are recorded: an edited field, then a
    // strip while the Mixer is shown, then the track contents, then a header field.
    if (m.ui.focusedField && m.ui.focusedField->rfind("track/", 0) == 0 &&
        m.ui.focusedField->size() > field.size() &&
        m.ui.focusedField->compare(m.ui.focusedField->size() - field.size(), field.size(), field) == 0) {
        // Cuts the id from between "track/", 6 characters, and "/name", 5 characters:
        // "track/12/name" has 13, which leaves 2 for "12". If that track is gone, no focus is
        // written.
        const std::string id = m.ui.focusedField->substr(6, m.ui.focusedField->size() - 6 - field.size());
        if (auto name = nameOf(std::strtoull(id.c_str(), nullptr, 10))) out["focus"] = "field:" + *name;
    } else if (m.mixer.focusedStrip && m.windows.mixer) {
        if (auto name = nameOf(*m.mixer.focusedStrip)) out["focus"] = "strip:" + *name;
    } else if (m.trackStacks.focusedKey == std::optional<std::string>("tracks/contents")) {
        out["focus"] = "tracks";
    } else if (const auto& key = m.trackStacks.focusedKey;
               key && key->rfind("track/", 0) == 0 && key->size() > field.size() &&
               key->compare(key->size() - field.size(), field.size(), field) == 0) {
        const std::string id = key->substr(6, key->size() - 6 - field.size());
        if (auto name = nameOf(std::strtoull(id.c_str(), nullptr, 10))) out["focus"] = "header:" + *name;
    }
    // With everything at its default there is nothing to write, so the caller gets no object
    // instead of an empty one.
    if (out.empty()) return std::nullopt;
    return out;
}

} // namespace corvane::simlogic
