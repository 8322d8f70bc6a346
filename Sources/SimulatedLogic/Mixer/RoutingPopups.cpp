/*
 * Models a strip's output and send pop-ups as trees of entries rebuilt from the current model
 * whenever they are drawn, measured, pressed or queried, so no entry list is stored between calls.
 * The renderer turns list positions into element keys, and the action handler parses a pressed key
 * back into an entry of a freshly built tree. What is open lives in the mixer's RoutingPopupState,
 * which also carries the armed faults that bend opening, marking, picking and closing. A slot
 * press must record the open strip or send before the menu keys have any effect. The last
 * functions read that state from a JSON scene, compare it with the defaults and write it back.
 */
#include "SimulatedLogic/Mixer/RoutingPopups.hpp"

#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <array>
#include <cctype>
#include <map>
#include <functional>

// A strip's output pop-up and its send pop-ups (see RoutingPopupsModel.hpp). Blank separators stand
// between their groups; in the output pop-up a bus some strip receives is titled "Bus n → <that
// strip's name>". Pressing a leaf sets the strip's output (or the send's destination, mode or
// Independent Pan) and closes the pop-up; AXCancel or Escape closes it.

namespace corvane::simlogic {

using nlohmann::ordered_json;
using platform::AXError;
using platform::AXValue;

namespace {

// These roots are also the prefixes of the entry keys: renderOutputMenu appends "/<index>" and
// "/menu" to them, and the action handler strips the root off again. Renaming one here changes
// both sides together.
const std::string kOutputMenu = "mixer/outputmenu";
const std::string kNativeButton = "mixer/outputpopup";
const std::string kNativeMenu = "mixer/outputpopup/menu";
const std::string kSecondMenu = "mixer/outputmenu2";
const std::string kSendMenu = "mixer/sendmenu";
// Shared by the drawn menus and outputPopupWindowFrame, so the window's frame keeps the size of
// its top-level menu.
constexpr double kPopupX = 300;
constexpr double kPopupRow = 22;
constexpr double kPopupWidth = 260;

// Read in both directions: the scene reader maps a name to a kind, the dump maps a kind back to
// its name. The size is written out, so an added row needs the 26 raised with it; raising it
// without a row would leave a null name for the reader to compare.
constexpr std::array<std::pair<const char*, RoutingPopupFaultKind>, 26> kRoutingFaultNames{{
    {"foreign_mark", RoutingPopupFaultKind::foreignMark},
    {"mark_unreadable", RoutingPopupFaultKind::markUnreadable},
    {"cancel_ignored", RoutingPopupFaultKind::cancelIgnored},
    {"escape_ignored", RoutingPopupFaultKind::escapeIgnored},
    {"window_outlives_menu", RoutingPopupFaultKind::windowOutlivesMenu},
    {"second_menu", RoutingPopupFaultKind::secondMenu},
    {"repeated_title", RoutingPopupFaultKind::repeatedTitle},
    {"disabled_entry", RoutingPopupFaultKind::disabledEntry},
    {"leaf_ignored", RoutingPopupFaultKind::leafIgnored},
    {"slot_opens_nothing", RoutingPopupFaultKind::slotOpensNothing},
    {"strip_added", RoutingPopupFaultKind::stripAdded},
    {"strip_rebuilt", RoutingPopupFaultKind::stripRebuilt},
    {"peer_strips_rebuilt", RoutingPopupFaultKind::peerStripsRebuilt},
    {"strip_removed", RoutingPopupFaultKind::stripRemoved},
    {"rail_ignored_after_pick", RoutingPopupFaultKind::railIgnoredAfterPick},
    {"play_on_open", RoutingPopupFaultKind::playOnOpen},
    {"label_case_on_open", RoutingPopupFaultKind::labelCaseOnOpen},
    {"label_blanks_on_open", RoutingPopupFaultKind::labelBlanksOnOpen},
    {"peer_send_on_open", RoutingPopupFaultKind::peerSendOnOpen},
    {"menu_lingers", RoutingPopupFaultKind::menuLingers},
    {"peer_send_after_pick", RoutingPopupFaultKind::peerSendAfterPick},
    {"focus_after_pick", RoutingPopupFaultKind::focusAfterPick},
    {"send_level_after_pick", RoutingPopupFaultKind::sendLevelAfterPick},
    {"send_added_after_pick", RoutingPopupFaultKind::sendAddedAfterPick},
    {"peers_gain_empty_slot", RoutingPopupFaultKind::peersGainEmptySlot},
    {"dialog_on_open", RoutingPopupFaultKind::dialogOnOpen},
}};

// What the opening faults change as a pop-up of `track`'s strip opens.
void routingPopupOpeningFaults(Model& model, std::uint64_t track) {
    // Both kinds of slot press call this after recording what is open, so the alert is added while
    // the pop-up already counts as open.
    const auto& p = model.mixer.routingPopups;
    if (p.hasFault(RoutingPopupFaultKind::playOnOpen)) model.transport.playing = true;
    if (p.hasFault(RoutingPopupFaultKind::peerSendOnOpen)) movePeerSendLevel(model, track);
    if (p.hasFault(RoutingPopupFaultKind::dialogOnOpen)) putUpAlertOverPopup(model);
}

// One entry: its English title (the fixed words translated when shown), what pressing it assigns
// (the slot text; "" for a separator or a submenu entry) and its submenu.
struct OutputEntry {
    // Faults aimed at one entry match this English text, so the same fault title works under each
    // interface language.
    std::string english;
    std::string assigns;
    bool checked = false;
    std::vector<OutputEntry> submenu;
};

// Translates a leading fixed word and keeps the remainder as it is: "Bus 3 → Drums" becomes the
// translated "Bus" followed by " 3 → Drums", so track names are never translated. The blank
// required after the word keeps a title such as "Business" whole.
std::string outputPopupShown(const ViewBuilder& b, const std::string& english) {
    for (const std::string word : {"No Output", "Stereo Output", "Output", "Bus"}) {
        if (english == word) return b.L(word);
        if (startsWith(english, word + " ")) return b.L(word) + english.substr(word.size());
    }
    return english;
}

// Looks the strip up by id at each call instead of keeping a pointer, so a track removed while its
// pop-up is open simply yields null and the pop-up no longer counts as open.
const Track* outputPopupTrack(const Model& m) {
    const auto& p = m.mixer.routingPopups;
    return p.openOn ? m.trackById(*p.openOn) : nullptr;
}

// The entries of the open pop-up, for the strip's current output.
std::vector<OutputEntry> outputPopupEntries(const Model& m, const Track& strip) {
    const auto& p = m.mixer.routingPopups;
    // Check marks come from comparing this text with each label exactly. An output that matches no
    // label leaves the submenus unchecked, and its own row near the top is then the checked one.
    const std::string current = mixerStripOutput(m, strip);
    std::vector<OutputEntry> outputs;
    for (const auto& [a, b] : p.outputs) {
        const std::string label = "Output " + std::to_string(a) + "-" + std::to_string(b);
        outputs.push_back({label, label, current == label, {}});
    }
    outputs.push_back({"Stereo Output", "Stereo Output", current == "Stereo Output", {}});

    std::vector<OutputEntry> buses;
    for (int n = 1; n <= p.buses; ++n) {
        const std::string label = "Bus " + std::to_string(n);
        // The title may gain a receiver's name, but the label stays plain "Bus n", because it is
        // what gets assigned and compared. The first other track in model order that receives the
        // bus supplies the name; the strip itself is skipped.
        std::string title = label;
        for (const auto& t : m.tracks)
            if (t.id != strip.id && mixerStripInput(m, t) == label) {
                title += " \u2192 " + t.name;
                break;
            }
        buses.push_back({title, label, current == label, {}});
    }
    // Groups the flat list into chunks, the last one possibly shorter: 10 buses with a range of 4
    // give "Bus 1-4", "Bus 5-8" and "Bus 9-10". A range of 0 leaves the buses directly under
    // "Bus", and also keeps the loop's step from being zero.
    if (p.busRange > 0) {
        std::vector<OutputEntry> ranges;
        for (std::size_t i = 0; i < buses.size(); i += static_cast<std::size_t>(p.busRange)) {
            const std::size_t end = std::min(buses.size(), i + static_cast<std::size_t>(p.busRange));
            const std::string title = "Bus " + std::to_string(i + 1) + "-" + std::to_string(end);
            std::vector<OutputEntry> inner(buses.begin() + static_cast<std::ptrdiff_t>(i),
                                           buses.begin() + static_cast<std::ptrdiff_t>(end));
            // Wraps the chunk in further entries of the same title. Counting starts at 1, so a
            // nesting of 0 or 1 adds no wrapper and 3 adds two.
            for (int level = 1; level < p.busNesting; ++level) inner = {{title, "", false, std::move(inner)}};
            ranges.push_back({title, "", false, std::move(inner)});
        }
        buses = std::move(ranges);
    }

    // The row count depends on the current output: with "No Output" there are four rows and
    // "Output" is at index 2; with another output its own row and a separator come in, giving six
    // rows with "Output" at index 4. Entry keys are positions, so a key found before the output
    // changes may name another entry afterwards.
    std::vector<OutputEntry> top{{"No Output", "No Output", current == "No Output", {}}, {"", "", false, {}}};
    if (current != "No Output") {
        top.push_back({current, current, true, {}});
        top.push_back({"", "", false, {}});
    }
    top.push_back({"Output", "", false, std::move(outputs)});
    top.push_back({"Bus", "", false, std::move(buses)});
    // A repeated title stands twice wherever it stands.
    std::function<void(std::vector<OutputEntry>&)> repeat = [&](std::vector<OutputEntry>& list) {
        // Submenus are handled first, so an entry copied at this level takes its already finished
        // submenu along.
        for (auto& e : list) repeat(e.submenu);
        for (const auto& f : p.faults) {
            if (f.kind != RoutingPopupFaultKind::repeatedTitle) continue;
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i].english == f.title) {
                    // The copy lands right after the original and would match the title as well,
                    // so the loop has to stop after one insertion or it would go on inserting. Two
                    // faults with the same title therefore give three rows.
                    list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, list[i]);
                    break;
                }
        }
    };
    repeat(top);
    return top;
}


// The send pop-up's fixed titles, in English or (on a Korean interface) Korean.
std::string sendPopupTitle(const Model& m, const std::string& english) {
    // Takes text that outputPopupShown has already been through. Titles missing from the map, such
    // as buses and outputs, come back unchanged.
    if (m.application.locale != "ko") return english;
    static const std::map<std::string, std::string> korean{
        {"No Send", "\uC13C\uB4DC \uC5C6\uC74C"},
        {"Post Pan", "\uD3EC\uC2A4\uD2B8 \uD328\uB2DD"},
        {"Post Fader", "\uD3EC\uC2A4\uD2B8 \uD398\uC774\uB354"},
        {"Pre Fader", "\uD504\uB9AC \uD398\uC774\uB354"},
        {"Independent Pan", "\uB3C5\uB9BD \uD328\uB2DD"}};
    auto it = korean.find(english);
    return it == korean.end() ? english : it->second;
}

// Has three outcomes: null when no send pop-up is open or its track or slot no longer exists, a
// pointer to an empty optional when the slot exists but holds no send, and a pointer to a filled
// one otherwise. The pointer reaches into the model's slot list, so don't hold it across a change
// to the sends.
const std::optional<SimSend>* openSend(const Model& m) {
    const auto& p = m.mixer.routingPopups;
    if (!p.sendOpenOn || !m.trackById(p.sendOpenOn->first)) return nullptr;
    auto it = m.mixer.slots.find(p.sendOpenOn->first);
    if (it == m.mixer.slots.end() || p.sendOpenOn->second >= it->second.sends.size()) return nullptr;
    return &it->second.sends[p.sendOpenOn->second];
}

// The mode a send shows: its own, or the one the scene gives every send.
std::string sendPopupMode(const Model& m, const SimSend& send) {
    return send.mode.empty() ? m.mixer.routingPopups.sendMode : send.mode;
}

constexpr std::array<std::pair<const char*, const char*>, 3> kSendModeTitles{
    {{"post_pan", "Post Pan"}, {"post_fader", "Post Fader"}, {"pre_fader", "Pre Fader"}}};

// "assigns" of a send entry: "dest:<destination>", "nosend", "mode:<raw>" or "pan". An empty slot
// checks No Send and neither a mode nor Independent Pan.
std::vector<OutputEntry> sendPopupEntries(const Model& m) {
    const auto& p = m.mixer.routingPopups;
    const auto* send = openSend(m);
    // Tests the pointer first and then the optional behind it, so the destination and mode below
    // are read from a real send.
    const bool occupied = send && *send;
    const std::string destination = occupied ? (*send)->destination : "";
    const std::string mode = occupied ? sendPopupMode(m, **send) : "";
    std::vector<OutputEntry> outputs;
    for (const auto& [a, b] : p.outputs) {
        const std::string label = "Output " + std::to_string(a) + "-" + std::to_string(b);
        outputs.push_back({label, "dest:" + label, destination == label, {}});
    }
    outputs.push_back({"Stereo Output", "dest:Stereo Output", destination == "Stereo Output", {}});
    std::vector<OutputEntry> buses;
    for (int n = 1; n <= p.buses; ++n) {
        // Buses are listed flat here: busRange, busNesting and the receiver names shape the output
        // pop-up alone.
        const std::string label = "Bus " + std::to_string(n);
        buses.push_back({label, "dest:" + label, destination == label, {}});
    }
    // An empty slot, or a send with another destination than "No Output", gives nine rows. A send
    // set to "No Output" gives ten, that row going in at index 1, between "No Send" and the
    // separator, and shifting the later indices by one.
    std::vector<OutputEntry> top{{"No Send", "nosend", !occupied, {}}, {"", "", false, {}}};
    // A send routed nowhere shows the output menu's "No Output" checked in place of a destination.
    if (occupied && destination == "No Output")
        top.insert(top.begin() + 1, {"No Output", "dest:No Output", true, {}});
    top.push_back({"Output", "", false, std::move(outputs)});
    top.push_back({"Bus", "", false, std::move(buses)});
    top.push_back({"", "", false, {}});
    for (const auto& [raw, title] : kSendModeTitles) top.push_back({title, std::string("mode:") + raw, mode == raw, {}});
    // The check follows the scene's independentPan setting, which is one value for all sends, and
    // not a field of the send.
    top.push_back({"Independent Pan", "pan", occupied && p.independentPan == "checked", {}});
    return top;
}

// The title must match the untranslated entry title in full, including a "→ name" part. When
// several faults match, the first armed one is returned, which decides whose status an unreadable
// mark reports.
const RoutingPopupFault* outputPopupFault(const Model& m, RoutingPopupFaultKind kind, const std::string& title) {
    for (const auto& f : m.mixer.routingPopups.faults)
        if (f.kind == kind && f.title == title) return &f;
    return nullptr;
}

// Draws the whole tree in one go by calling itself for each submenu, so nested entries exist as
// elements without their parent being pressed first. Keys grow with the depth: the first entry
// below the fourth row is "<root>/3/menu/0".
void renderOutputMenu(ViewBuilder& b, const Model& m, const std::string& parent, const std::string& key,
                      const std::vector<OutputEntry>& entries, double x, double y, bool send = false) {
    // The extra 8 is a margin of 4 above and 4 below the rows: six entries make 22 * 6 + 8 = 140.
    NodeSpec& menu = b.add(key, "AXMenu", rect(x, y, kPopupWidth, kPopupRow * static_cast<double>(entries.size()) + 8));
    menu.actions = {"AXCancel"};
    b.child(parent, key);
    double iy = y + 4;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const std::string itemKey = key + "/" + std::to_string(i);
        NodeSpec& n = b.add(itemKey, "AXMenuItem", rect(x, iy, kPopupWidth, kPopupRow));
        // The order of the two translations is free of clashes because the send titles start with
        // none of the words outputPopupShown replaces, so they reach sendPopupTitle still in
        // English.
        n.attributes["AXTitle"] = AXValue(send ? sendPopupTitle(m, outputPopupShown(b, e.english)) : outputPopupShown(b, e.english));
        const bool panDisabled = send && e.assigns == "pan" && m.mixer.routingPopups.independentPan == "disabled";
        // An empty slot has no send to set a mode or pan option on.
        const auto* open = send ? openSend(m) : nullptr;
        // Here a non-null pointer to an empty optional is the empty slot. Destinations and "No
        // Send" stay enabled on it, since picking a destination is how it can be filled; for the
        // output pop-up the pointer is null and the test is false.
        const bool noSendOption = open && !*open && (startsWith(e.assigns, "mode:") || e.assigns == "pan");
        n.attributes["AXEnabled"] = AXValue(!panDisabled && !noSendOption &&
                                            !outputPopupFault(m, RoutingPopupFaultKind::disabledEntry, e.english));
        std::string mark = e.checked ? "\u2713" : "";
        // Swaps the tick for a bullet on a checked entry; an unchecked entry stays without a mark
        // even if the fault names it.
        if (!mark.empty() && outputPopupFault(m, RoutingPopupFaultKind::foreignMark, e.english)) mark = "\u2022";
        n.attributes["AXMenuItemMarkChar"] = mark.empty() ? AXValue() : AXValue(mark);
        // The failing read itself is answered in outputPopupValue, which looks up the same fault
        // by the same title and returns its status.
        if (outputPopupFault(m, RoutingPopupFaultKind::markUnreadable, e.english))
            n.dynamic.push_back("AXMenuItemMarkChar");
        n.actions = {"AXPress", "AXPick", "AXCancel"};
        b.child(key, itemKey);
        // The submenu starts at the right edge of this menu, level with the row that owns it.
        if (!e.submenu.empty()) renderOutputMenu(b, m, itemKey, itemKey + "/menu", e.submenu, x + kPopupWidth, iy, send);
        iy += kPopupRow;
    }
}

// The entry a key names under the open menu, with the strip it belongs to.
const OutputEntry* outputEntryAt(const std::vector<OutputEntry>& top, const std::string& rest) {
    // Walks the key from left to right: for "4/menu/0" it takes entry 4 of the top list, steps
    // into its submenu, then takes entry 0 there. A key ending in "/menu" yields the entry owning
    // that submenu, which is why callers must refuse entries with a submenu. The result points
    // into the list passed in, so the caller has to keep that list alive.
    const std::vector<OutputEntry>* level = &top;
    const OutputEntry* entry = nullptr;
    std::size_t at = 0;
    while (at < rest.size()) {
        auto slash = rest.find('/', at);
        const std::string part = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part == "menu") {
            if (!entry) return nullptr;
            level = &entry->submenu;
        } else {
            // A non-numeric part or an index past the end means the key names no entry of the
            // current tree, as with a key left over from a longer list.
            if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return nullptr;
            const auto index = std::stoul(part);
            if (index >= level->size()) return nullptr;
            entry = &(*level)[index];
        }
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return entry;
}

std::optional<std::uint64_t> outputSlotTrack(const std::string& key) {
    // The prefix is 12 characters and "/output" is 7, hence 19: "mixer/strip/42/output" has 21,
    // leaving the 2 characters "42". For "mixer/strip/output" the length wraps around, the
    // substring is "output", and the digit test below rejects it.
    if (!startsWith(key, "mixer/strip/") || key.size() < 7 || key.substr(key.size() - 7) != "/output") return std::nullopt;
    const std::string id = key.substr(12, key.size() - 19);
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::strtoull(id.c_str(), nullptr, 10);
}

double outputPopupTop(double areaTop) { return areaTop + 20; }

// The common way out for both pop-ups, so cancel, Escape and a pick leave the same state. The
// lingering flag is set anew at each close and stays until the next slot press clears it.
void closeOutputPopup(RoutingPopupState& p) {
    p.lingeringWindow = p.hasFault(RoutingPopupFaultKind::windowOutlivesMenu);
    p.openOn.reset();
    p.sendOpenOn.reset();
}

// A send slot button or an assigned send's destination button: the track and the slot.
std::optional<std::pair<std::uint64_t, std::size_t>> sendSlotOf(const std::string& key) {
    // For "mixer/strip/7/send/2/destination" the tail is "7/send/2/destination", the id "7" and
    // the rest "2" once the 12-character suffix is cut. Other elements under a send leave
    // non-digits in the rest and are refused.
    if (!startsWith(key, "mixer/strip/")) return std::nullopt;
    const std::string tail = key.substr(12);
    const auto slash = tail.find("/send/");
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    const std::string id = tail.substr(0, slash);
    std::string rest = tail.substr(slash + 6);
    if (rest.ends_with("/destination")) rest = rest.substr(0, rest.size() - 12);
    if (id.find_first_not_of("0123456789") != std::string::npos || rest.empty() ||
        rest.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::pair{std::strtoull(id.c_str(), nullptr, 10), static_cast<std::size_t>(std::stoul(rest))};
}

} // namespace

// A recorded openOn is not enough: with the project or the mixer closed, or the track gone, the
// pop-up is neither drawn nor pressable, although this test leaves openOn set.
bool outputPopupOpen(const Model& m) {
    return m.project.open && m.windows.mixer && outputPopupTrack(m) != nullptr;
}

bool sendPopupOpen(const Model& m) { return m.project.open && m.windows.mixer && openSend(m) != nullptr; }

void renderOutputPopup(ViewBuilder& b, const Model& m, const std::string& area, double areaTop) {
    if (sendPopupOpen(m)) renderOutputMenu(b, m, area, kSendMenu, sendPopupEntries(m), kPopupX, outputPopupTop(areaTop), true);
    if (!outputPopupOpen(m)) return;
    const auto entries = outputPopupEntries(m, *outputPopupTrack(m));
    const double top = outputPopupTop(areaTop);
    // In the native form the menu hangs below a pop-up button of the same frame, and its entries
    // have other keys than in the plain form. The choice was made when the slot was pressed and
    // holds while the pop-up is open.
    if (m.mixer.routingPopups.native) {
        NodeSpec& button = b.add(kNativeButton, "AXPopUpButton",
                                 rect(kPopupX, top, kPopupWidth, kPopupRow * static_cast<double>(entries.size()) + 8));
        button.attributes["AXDescription"] = AXValue(b.L("Output"));
        b.child(area, kNativeButton);
        renderOutputMenu(b, m, kNativeButton, kNativeMenu, entries, kPopupX, top);
    } else {
        renderOutputMenu(b, m, area, kOutputMenu, entries, kPopupX, top);
    }
    // The extra menu's one entry assigns nothing, and presses on it are dropped in
    // outputPopupAction; cancelling it still closes the pop-up.
    if (m.mixer.routingPopups.hasFault(RoutingPopupFaultKind::secondMenu))
        renderOutputMenu(b, m, area, kSecondMenu, {{"No Output", "", false, {}}}, kPopupX + 600, top);
}

std::optional<platform::AXRect> outputPopupWindowFrame(const Model& m) {
    const auto& p = m.mixer.routingPopups;
    // These two tops must agree with the areaTop given to renderOutputPopup, or the window and the
    // menu drawn in it drift apart. The 20 added by outputPopupTop gives 170 in a separate window
    // and 580 otherwise.
    const double top = outputPopupTop(m.mixer.ownWindow ? 150 : 560);
    if (outputPopupOpen(m)) {
        const auto rows = static_cast<double>(outputPopupEntries(m, *outputPopupTrack(m)).size());
        return rect(kPopupX, top, kPopupWidth, kPopupRow * rows + 8);
    }
    if (sendPopupOpen(m))
        return rect(kPopupX, top, kPopupWidth, kPopupRow * static_cast<double>(sendPopupEntries(m).size()) + 8);
    // With the menu gone there are no rows to measure, so the window left behind gets a fixed
    // height.
    if (p.lingeringWindow) return rect(kPopupX, top, kPopupWidth, 100);
    return std::nullopt;
}

// An empty result means the key or action isn't one for the routing pop-ups. Success only says the
// press was accepted: presses on separators, submenu titles and ignored leaves return it too, so
// callers have to read the routing to learn whether it changed.
std::optional<AXError> SimulatedLogicPro::Impl::outputPopupAction(const std::string& key, const std::string& action) {
    auto& p = model.mixer.routingPopups;
    // The strip and every element on it get new identities; selecting its track shows the new ones.
    auto rebuild = [this](std::uint64_t picked) {
        const std::string strip = "mixer/strip/" + std::to_string(picked);
        for (auto& [key, element] : elements) {
            if (key != strip && !startsWith(key, strip + "/")) continue;
            platform::AXElement fresh = tree().replaceElement(element);
            // The old serial must go before the element is overwritten, since it can't be read
            // from it afterwards. The string keys stay the same, so the loop changes values only
            // and both maps keep describing the same elements.
            keysBySerial.erase(element.serial());
            element = fresh;
            keysBySerial[fresh.serial()] = key;
        }
    };
    // The slash in the prefix test matters: without it "mixer/outputmenu2/0" would also match the
    // root "mixer/outputmenu".
    for (const auto& root : {kOutputMenu, kNativeMenu, kSecondMenu}) {
        if (key != root && !startsWith(key, root + "/")) continue;
        if (!outputPopupOpen(model)) return AXError::success;
        if (key == root) {
            if (action == "AXCancel" && !p.hasFault(RoutingPopupFaultKind::cancelIgnored)) closeOutputPopup(p);
            return AXError::success;
        }
        if (action == "AXCancel") {
            if (!p.hasFault(RoutingPopupFaultKind::cancelIgnored)) closeOutputPopup(p);
            return AXError::success;
        }
        if (root == kSecondMenu || (action != "AXPress" && action != "AXPick")) return AXError::success;
        // Built before anything is changed, so that the key's indices meet the same order the menu
        // was drawn in. The entry found points into this local list and stays valid while the
        // tracks and routing are altered below.
        const auto entries = outputPopupEntries(model, *outputPopupTrack(model));
        const OutputEntry* entry = outputEntryAt(entries, key.substr(root.size() + 1));
        if (!entry || entry->assigns.empty() || !entry->submenu.empty()) return AXError::success;
        if (!p.hasFault(RoutingPopupFaultKind::leafIgnored)) {
            auto& routing = model.mixer.routing[*p.openOn];
            // The old label has to be saved before the new output is stored; outputPopupValue then
            // hands it out for the next labelLag reads.
            if (p.labelLag > 0) {
                p.laggingOn = *p.openOn;
                p.laggingLabel = mixerStripOutput(model, *outputPopupTrack(model));
                p.lagLeft = p.labelLag;
            }
            routing.output = entry->assigns;
        }
        if (p.hasFault(RoutingPopupFaultKind::stripAdded)) {
            Track aux;
            // The number counts all tracks, not the aux ones: with 8 tracks the new one is "Aux
            // 9".
            aux.name = "Aux " + std::to_string(model.tracks.size() + 1);
            aux.type = TrackType::aux;
            model.tracks.push_back(aux);
            model.assignIds();
        }
        // Copied out because closeOutputPopup resets openOn.
        const std::uint64_t picked = *p.openOn;
        if (p.hasFault(RoutingPopupFaultKind::stripRemoved))
            for (auto t = model.tracks.rbegin(); t != model.tracks.rend(); ++t)
                if (t->id != picked) {
                    // A reverse iterator's base() points one past its element, so next(t).base()
                    // is the forward iterator to that same track. Erasing invalidates the loop's
                    // iterators, hence the break. The last track other than the picked one goes,
                    // which is the new aux strip if stripAdded is armed as well.
                    model.tracks.erase(std::next(t).base());
                    break;
                }
        if (p.hasFault(RoutingPopupFaultKind::stripRebuilt)) rebuild(picked);
        if (p.hasFault(RoutingPopupFaultKind::peerStripsRebuilt))
            for (const auto& t : model.tracks)
                if (t.id != picked) rebuild(t.id);
        if (p.hasFault(RoutingPopupFaultKind::railIgnoredAfterPick)) p.railIgnored = true;
        model.project.dirty = true;
        closeOutputPopup(p);
        return AXError::success;
    }
    if (key == kSendMenu || startsWith(key, kSendMenu + "/")) {
        if (!sendPopupOpen(model)) return AXError::success;
        if (action == "AXCancel") {
            if (!p.hasFault(RoutingPopupFaultKind::cancelIgnored)) closeOutputPopup(p);
            return AXError::success;
        }
        if (key == kSendMenu || (action != "AXPress" && action != "AXPick")) return AXError::success;
        const auto entries = sendPopupEntries(model);
        const OutputEntry* entry = outputEntryAt(entries, key.substr(kSendMenu.size() + 1));
        if (!entry || entry->assigns.empty() || !entry->submenu.empty()) return AXError::success;
        // Taken by value, since closing the pop-up resets sendOpenOn while the track and slot are
        // still needed by the steps after the pick.
        const auto [track, slot] = *p.sendOpenOn;
        if (!p.hasFault(RoutingPopupFaultKind::leafIgnored)) applySendPopupLeaf(model, track, slot, entry->assigns);
        if (p.hasFault(RoutingPopupFaultKind::peerSendAfterPick)) movePeerSendLevel(model, track);
        sendPickSideEffects(model, track, slot);
        if (p.hasFault(RoutingPopupFaultKind::stripRemoved))
            for (auto t = model.tracks.rbegin(); t != model.tracks.rend(); ++t)
                if (t->id != track) {
                    model.tracks.erase(std::next(t).base());
                    break;
                }
        if (p.hasFault(RoutingPopupFaultKind::stripRebuilt)) rebuild(track);
        if (p.hasFault(RoutingPopupFaultKind::railIgnoredAfterPick)) p.railIgnored = true;
        // Puts the strip into name editing with its present name in the buffer; the three fields
        // are set together so that focus, edited strip and text agree.
        if (p.hasFault(RoutingPopupFaultKind::focusAfterPick))
            if (const Track* t = model.trackById(track)) {
                model.mixer.focusedStrip = track;
                model.mixer.editingStrip = track;
                model.mixer.editBuffer = t->name;
            }
        model.project.dirty = true;
        // A lingering menu stays usable: sendOpenOn is kept, and the next press works on entries
        // rebuilt with the new destination or mode. The output branch above closes without asking
        // for this fault.
        if (!p.hasFault(RoutingPopupFaultKind::menuLingers)) closeOutputPopup(p);
        return AXError::success;
    }
    if (auto slot = sendSlotOf(key); slot && action == "AXPress") {
        auto it = model.mixer.slots.find(slot->first);
        if (!model.trackById(slot->first) || it == model.mixer.slots.end() || slot->second >= it->second.sends.size())
            return std::nullopt;
        // Tested after the slot is known to exist, so a press on a missing slot still gets the
        // empty result rather than success.
        if (p.hasFault(RoutingPopupFaultKind::slotOpensNothing)) return AXError::success;
        p.lingeringWindow = false;
        p.sendOpenOn = *slot;
        routingPopupOpeningFaults(model, slot->first);
        return AXError::success;
    }
    // The native button is there only while its menu is open, so pressing it is accepted and
    // changes nothing.
    if (key == kNativeButton) return AXError::success;
    auto track = outputSlotTrack(key);
    if (!track || action != "AXPress") return std::nullopt;
    const Track* t = model.trackById(*track);
    if (!t) return std::nullopt;
    if (p.hasFault(RoutingPopupFaultKind::slotOpensNothing)) return AXError::success;
    // Must be read before the label faults below, which rewrite the stored output: "No Output"
    // turned into "NO OUTPUT" would no longer match.
    p.native = mixerStripOutput(model, *t) == "No Output";
    p.lingeringWindow = false;
    p.openOn = *track;
    routingPopupOpeningFaults(model, *track);
    // This alters the stored routing, not just the display. "Stereo Output" becomes "STEREO
    // OUTPUT", which equals no label, so the entry list shows it as a row of its own and leaves
    // the "Stereo Output" entry unchecked.
    if (p.hasFault(RoutingPopupFaultKind::labelCaseOnOpen)) {
        std::string shown = mixerStripOutput(model, *t);
        for (auto& ch : shown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        model.mixer.routing[*track].output = shown;
    }
    if (p.hasFault(RoutingPopupFaultKind::labelBlanksOnOpen)) {
        // Reads the output again, so this fault adds to the case change: with both armed, "Stereo
        // Output" ends up as "STEREO OUTPUT" with two blanks. Only the first blank is doubled, and
        // a text without one stays as it is.
        std::string shown = mixerStripOutput(model, *t);
        if (auto blank = shown.find(' '); blank != std::string::npos) shown.insert(blank, " ");
        model.mixer.routing[*track].output = shown;
    }
    return AXError::success;
}

bool SimulatedLogicPro::Impl::outputPopupTakesKey(const platform::KeyboardEvent& k) {
    auto& p = model.mixer.routingPopups;
    // Returning false leaves the key to other handling. While a pop-up is open, Escape counts as
    // taken even if the fault keeps it from closing anything.
    if (!outputPopupOpen(model) && !sendPopupOpen(model)) return false;
    if (k.virtualKey == platform::keycode::escape && !p.hasFault(RoutingPopupFaultKind::escapeIgnored))
        closeOutputPopup(p);
    return true; // an open pop-up holds the keyboard
}

std::optional<std::expected<AXValue, AXError>> SimulatedLogicPro::Impl::outputPopupValue(const std::string& key,
                                                                                         const std::string& attribute) {
    auto& p = model.mixer.routingPopups;
    // Comes before the menu test because the lag matters after a pick, when the pop-up is already
    // closed. Reading has a side effect: with a labelLag of 2, the first two reads return the old
    // label and the third the current output.
    if (attribute == "AXDescription" && p.laggingOn && key == "mixer/strip/" + std::to_string(*p.laggingOn) + "/output") {
        if (p.lagLeft > 0) {
            --p.lagLeft;
            return AXValue(p.laggingLabel);
        }
        const Track* t = model.trackById(*p.laggingOn);
        return AXValue(t ? mixerStripOutput(model, *t) : std::string());
    }
    // An empty result means there is no override and the attribute keeps its usual value. Marks
    // are overridden for the output pop-up only.
    if (attribute != "AXMenuItemMarkChar" || !outputPopupOpen(model)) return std::nullopt;
    for (const auto& root : {kOutputMenu, kNativeMenu}) {
        if (!startsWith(key, root + "/")) continue;
        const auto entries = outputPopupEntries(model, *outputPopupTrack(model));
        if (const OutputEntry* entry = outputEntryAt(entries, key.substr(root.size() + 1)))
            if (const auto* f = outputPopupFault(model, RoutingPopupFaultKind::markUnreadable, entry->english))
                return std::unexpected(static_cast<AXError>(f->status));
    }
    return std::nullopt;
}

// Returns the text of the first problem found, or nothing on success. A failure past the reset
// below leaves p partly filled, so the caller shouldn't use it after an error.
std::optional<std::string> readRoutingPopupsScene(const ordered_json& o, RoutingPopupState& p) {
    const std::string w = "mixer.routingPopups";
    if (!o.is_object()) return w + ": must be an object";
    for (const auto& [key, value] : o.items())
        if (key != "outputs" && key != "buses" && key != "busRange" && key != "busNesting" && key != "faults" &&
            key != "sendMode" && key != "independentPan" && key != "labelLag")
            return w + "." + key + ": unknown member \"" + key + "\"";
    // Starting from a fresh state gives absent members their defaults, and it also drops what was
    // open, lagging or lingering before.
    p = RoutingPopupState{};
    if (o.contains("outputs")) {
        if (!o["outputs"].is_array()) return w + ".outputs: must be a list of port pairs";
        // The given list replaces the default pairs instead of adding to them, so an empty list
        // means no numbered outputs.
        p.outputs.clear();
        for (const auto& pair : o["outputs"]) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() || !pair[1].is_number_integer())
                return w + ".outputs: each must be two port numbers";
            p.outputs.emplace_back(pair[0].get<int>(), pair[1].get<int>());
        }
    }
    // The first element spells out std::pair so that the bare braces after it can take its type.
    // All four numbers share the range 0 to 256, and the integer test runs before get<int> is
    // called.
    for (auto [name, field] : {std::pair{"buses", &p.buses}, {"busRange", &p.busRange}, {"busNesting", &p.busNesting},
                               {"labelLag", &p.labelLag}}) {
        if (!o.contains(name)) continue;
        if (!o[name].is_number_integer() || o[name].get<int>() < 0 || o[name].get<int>() > 256)
            return w + "." + name + ": must be a whole number from 0 to 256";
        *field = o[name].get<int>();
    }
    if (o.contains("sendMode")) {
        const auto& v = o["sendMode"];
        if (!v.is_string() || (v != "post_pan" && v != "post_fader" && v != "pre_fader"))
            return w + ".sendMode: must be \"post_pan\", \"post_fader\" or \"pre_fader\"";
        p.sendMode = v.get<std::string>();
    }
    if (o.contains("independentPan")) {
        const auto& v = o["independentPan"];
        if (!v.is_string() || (v != "checked" && v != "unchecked" && v != "disabled"))
            return w + ".independentPan: must be \"checked\", \"unchecked\" or \"disabled\"";
        p.independentPan = v.get<std::string>();
    }
    if (o.contains("faults")) {
        if (!o["faults"].is_array()) return w + ".faults: must be a list";
        for (const auto& f : o["faults"]) {
            if (!f.is_object() || !f.contains("kind") || !f["kind"].is_string()) return w + ".faults: each needs a kind";
            for (const auto& [key, value] : f.items())
                if (key != "kind" && key != "title" && key != "status")
                    return w + ".faults." + key + ": unknown member \"" + key + "\"";
            RoutingPopupFault fault;
            bool known = false;
            // The kind is looked up in the name table, so a fault missing there can't be armed
            // from a scene. Title and status are accepted with each kind, whether or not it uses
            // them.
            for (const auto& [text, kind] : kRoutingFaultNames)
                if (f["kind"] == text) {
                    fault.kind = kind;
                    known = true;
                }
            if (!known) return w + ".faults: unknown kind \"" + f["kind"].get<std::string>() + "\"";
            if (f.contains("title")) {
                if (!f["title"].is_string()) return w + ".faults.title: must be a string";
                fault.title = f["title"].get<std::string>();
            }
            if (f.contains("status")) {
                if (!f["status"].is_number_integer()) return w + ".faults.status: must be a status number";
                fault.status = f["status"].get<int>();
            }
            p.faults.push_back(fault);
        }
    }
    return std::nullopt;
}

// Compares what a scene can set and leaves out running state such as openOn, so an open pop-up
// doesn't make the scene differ. A new scene member has to be added here as well as in the reader
// and the dump.
bool routingPopupsSceneIsDefault(const RoutingPopupState& p) {
    const RoutingPopupState plain;
    return p.outputs == plain.outputs && p.buses == plain.buses && p.busRange == plain.busRange &&
           p.busNesting == plain.busNesting && p.faults.empty() && p.sendMode == plain.sendMode &&
           p.independentPan == plain.independentPan && p.labelLag == plain.labelLag;
}

// Writes the member names the reader accepts, so the result can be read back. Faults keep their
// order, which counts where the first match wins.
ordered_json dumpRoutingPopupsScene(const RoutingPopupState& p) {
    ordered_json out;
    out["outputs"] = ordered_json::array();
    for (const auto& [a, b] : p.outputs) out["outputs"].push_back({a, b});
    out["buses"] = p.buses;
    out["busRange"] = p.busRange;
    out["busNesting"] = p.busNesting;
    out["sendMode"] = p.sendMode;
    out["independentPan"] = p.independentPan;
    out["labelLag"] = p.labelLag;
    if (!p.faults.empty()) {
        out["faults"] = ordered_json::array();
        for (const auto& f : p.faults)
            for (const auto& [text, kind] : kRoutingFaultNames)
                if (kind == f.kind) {
                    ordered_json one{{"kind", text}};
                    if (!f.title.empty()) one["title"] = f.title;
                    // The status is used for unreadable marks alone, so one given with another
                    // kind is not written back.
                    if (f.kind == RoutingPopupFaultKind::markUnreadable) one["status"] = f.status;
                    out["faults"].push_back(one);
                }
    }
    return out;
}

} // namespace corvane::simlogic
