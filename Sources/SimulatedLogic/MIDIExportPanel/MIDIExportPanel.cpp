/*
 * Simulates the save panel that exports a project's MIDI tracks, and writes a real file. Its state
 * is in model.midiExportPanel: the menu leaf opens it, actions, value writes and keys change it,
 * and renderMIDIExportPanel draws it from the real folders. OK puts the bytes of
 * midiExportFileBytes into the shown folder. While the Go To sheet closes, midiExportPanelValue
 * answers reads itself and counts them down. The faults in the state bend single steps of this
 * path, and the scene functions read and write it.
 */
#include "SimulatedLogic/MIDIExportPanel/MIDIExportPanel.hpp"

#include "SimulatedLogic/SceneMembers.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

// File > Export > All MIDI Tracks as MIDI File…: the leaf opens the save panel on AXPick only (a
// press changes nothing). The panel is an AXWindow identified "save-panel" that takes the keyboard,
// with the name field "saveAsNameTextField", OK ("OKButton") and Cancel ("CancelButton"), and the
// column browser "ColumnView": one AXList per folder from "/" down to the one shown, each row an
// AXGroup holding an AXTextField with the item's AXURL, listed from the real folder without hidden
// names, the row of the next folder selected. Shift-Command-G adds the Go To Folder sheet
// ("GoToWindow" with "PathTextField"); Return closes it, its reads answering "invalid element" while
// it goes, and shows the typed folder when it exists. OK writes the project's MIDI tracks into the
// shown folder under the typed name and closes the panel; Cancel closes it.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

const std::string kPanel = "midiexportpanel";
// Begins with kPanel, so a startsWith test on kPanel accepts the keys of both windows. The
// handlers rely on that, and both windows act on the same state.
const std::string kPanelSecond = "midiexportpanel2";
const std::string kLeafTitle = "All MIDI Tracks as MIDI File\u2026";
const std::string kLeaf = "File/menu/Export/menu/" + kLeafTitle;
constexpr int kTicksPerQuarter = 480;

std::string fileURL(const std::string& path, bool directory) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    // Read as unsigned char, because std::isalnum is undefined for negative values and the shift
    // below needs 0 to 255. The bytes of a UTF-8 character are encoded one by one.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (directory && !out.ends_with("/")) out += '/';
    return out;
}

// The folders from "/" down to `directory`.
std::vector<std::string> folderChain(const std::string& directory) {
    // "/Users/me" gives "/", "/Users" and "/Users/me", one entry for each browser column.
    std::vector<std::string> chain{"/"};
    std::filesystem::path walked = "/";
    for (const auto& part : std::filesystem::path(directory).relative_path()) {
        // A trailing slash makes the path end in an empty part, which would repeat the last
        // folder.
        if (part.empty()) continue;
        walked /= part;
        chain.push_back(walked.string());
    }
    return chain;
}

// A folder that cannot be opened gives an empty column: with the error code the iterator starts at
// its end instead of throwing.
std::vector<std::string> listing(const std::string& directory) {
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.path().filename().string().starts_with(".")) continue;
        paths.push_back(entry.path().string());
    }
    // The directory iterator promises no order, so sorting keeps the rows the same from one render
    // to the next. The comparison goes by character code, which puts "Z" before "a".
    std::ranges::sort(paths);
    return paths;
}

// Adds a node with an identifier and attaches it to its parent, which has to exist by then.
// Callers set anything further through b.node with the same key.
void control(ViewBuilder& b, const std::string& parent, const std::string& key, const std::string& role,
             const std::string& identifier, platform::AXRect frame) {
    NodeSpec& n = b.add(key, role, frame);
    n.attributes["AXIdentifier"] = AXValue(identifier);
    b.child(parent, key);
}

// Draws one complete panel under `key`. The frames inside are offsets from x and y, so the second
// window is the same panel moved. With `identified` false only the window's identifier is left
// out.
void renderOnePanel(ViewBuilder& b, const Model& m, const std::string& key, double x, double y, bool identified) {
    const auto& p = m.midiExportPanel;
    NodeSpec& w = b.add(key, "AXWindow", rect(x, y, 720, 460));
    w.attributes["AXTitle"] = AXValue(b.L("Export"));
    if (identified) w.attributes["AXIdentifier"] = AXValue("save-panel");
    w.attributes["AXSubrole"] = AXValue("AXDialog");
    w.attributes["AXModal"] = AXValue(true);
    // While the sheet is closing, the list of children changes between renders, so
    // midiExportPanelValue answers it at the time of the read.
    if (p.closingReadsLeft > 0) w.dynamic.push_back("AXChildren");
    b.child("app", key);

    control(b, key, key + "/name", "AXTextField", "saveAsNameTextField", rect(x + 120, y + 20, 300, 22));
    b.node(key + "/name").attributes["AXValue"] = AXValue(p.name);
    b.node(key + "/name").settable = {"AXValue"};

    const std::string browser = key + "/browser";
    control(b, key, browser, "AXBrowser", "ColumnView", rect(x + 20, y + 60, 680, 320));
    // The folders are listed from disk on each render, so files created meanwhile appear with the
    // next one.
    const auto chain = folderChain(p.directory);
    for (std::size_t c = 0; c < chain.size(); ++c) {
        const std::string column = browser + "/column/" + std::to_string(c);
        // Each level lies 170 further right. The browser's 680 hold four columns; deeper folders
        // continue beyond its right edge.
        b.add(column, "AXList", rect(x + 20 + 170.0 * static_cast<double>(c), y + 60, 170, 320));
        b.child(browser, column);
        std::vector<std::string> selected;
        for (const auto& item : listing(chain[c])) {
            const std::string name = std::filesystem::path(item).filename().string();
            // Row keys use the item's name rather than an index, so a key stays with its item when
            // other files come or go.
            const std::string row = column + "/row/" + name;
            b.add(row, "AXGroup");
            b.child(column, row);
            NodeSpec& field = b.add(row + "/field", "AXTextField");
            field.attributes["AXValue"] = AXValue(name);
            std::error_code error;
            // The overload with an error code returns false for an item that cannot be examined,
            // instead of throwing in the middle of a render.
            field.attributes["AXURL"] = AXValue(platform::AXURL{fileURL(item, std::filesystem::is_directory(item, error))});
            b.child(row, row + "/field");
            // The next folder in the chain is the selected row of this column. The last column has
            // no next folder, so nothing is selected there.
            if (c + 1 < chain.size() && chain[c + 1] == item) selected.push_back(row);
        }
        b.node(column).elementListRefs["AXSelectedChildren"] = selected;
    }

    for (const auto& [part, english, identifier, bx] :
         {std::tuple<std::string, const char*, const char*, double>{"/cancel", "Cancel", "CancelButton", 500.0},
          std::tuple<std::string, const char*, const char*, double>{"/ok", "Export", "OKButton", 610.0}}) {
        control(b, key, key + part, "AXButton", identifier, rect(x + bx, y + 420, 90, 28));
        NodeSpec& button = b.node(key + part);
        button.attributes["AXTitle"] = AXValue(b.L(english));
        button.attributes["AXEnabled"] = AXValue(true);
        button.actions = {"AXPress"};
    }
    // Attaches the existing OK button a second time, so the same element appears twice among the
    // panel's children.
    if (p.faults.repeatedElement) b.child(key, key + "/ok");

    if (p.faults.deepTree) {
        std::string parent = key;
        // Each group becomes the parent of the next, giving a chain 30 levels deep instead of 30
        // siblings.
        for (int depth = 0; depth < 30; ++depth) {
            const std::string group = key + "/deep/" + std::to_string(depth);
            b.add(group, "AXGroup");
            b.child(parent, group);
            parent = group;
        }
    }
    if (p.faults.sheetOnPanel) {
        // This sheet has an empty title and no identifier, which sets it apart from the Go To
        // sheet.
        NodeSpec& s = b.add(key + "/stray", "AXSheet", rect(x + 60, y + 20, 480, 120));
        s.attributes["AXTitle"] = AXValue(std::string());
        b.child(key, key + "/stray");
    }
    // The sheet stays in the tree after Return for as long as closing reads remain.
    if (p.goToOpen || p.closingReadsLeft > 0) {
        const std::string sheet = key + "/goto";
        control(b, key, sheet, "AXSheet", "GoToWindow", rect(x + 60, y + 20, 480, 120));
        // Sends reads of these two attributes to midiExportPanelValue, which answers that the
        // element is invalid.
        if (p.closingReadsLeft > 0) b.node(sheet).dynamic = {"AXRole", "AXIdentifier"};
        control(b, sheet, sheet + "/path", "AXTextField", "PathTextField", rect(x + 80, y + 60, 440, 22));
        b.node(sheet + "/path").attributes["AXValue"] = AXValue(p.goToText);
        b.node(sheet + "/path").settable = {"AXValue"};
    }
}

bool isMIDITrack(const Track& t) {
    return t.type == TrackType::softwareInstrument || t.type == TrackType::externalMIDI || t.type == TrackType::drummer;
}

// Seven bits per byte, highest first, with the top bit set on all but the last: 480 becomes 83 60.
// The loop collects them lowest first and the second one reverses them. Five bytes are enough for
// 32 bits, and 0 still gives one byte.
void variableLength(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[5];
    int n = 0;
    bytes[n++] = value & 0x7F;
    while (value >>= 7) bytes[n++] = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
    while (n > 0) out.push_back(bytes[--n]);
}

// Writes the lowest `bytes` bytes of the value, highest first: 500000 in three bytes is 07 A1 20.
void bigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One track chunk of (tick, event bytes) pairs, ordered by tick (in the given order at one tick).
std::vector<std::uint8_t> trackChunk(std::vector<std::pair<long long, std::vector<std::uint8_t>>> events) {
    // The sort has to be stable, because the order given at one tick carries meaning, such as note
    // ends before note starts.
    std::ranges::stable_sort(events, {}, [](const auto& e) { return e.first; });
    std::vector<std::uint8_t> data;
    long long last = 0;
    for (const auto& [tick, bytes] : events) {
        // Events store the distance from the one before: ticks 0, 480 and 480 are written as 0,
        // 480 and 0. This needs the sorted order.
        variableLength(data, static_cast<std::uint32_t>(tick - last));
        data.insert(data.end(), bytes.begin(), bytes.end());
        last = tick;
    }
    // The end-of-track event is required to close a chunk; it follows the last event without
    // delay.
    variableLength(data, 0);
    data.insert(data.end(), {0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> chunk{'M', 'T', 'r', 'k'};
    // The length counts the event data with its end marker, but not the chunk's own eight bytes of
    // tag and length.
    bigEndian(chunk, static_cast<std::uint32_t>(data.size()), 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    return chunk;
}

} // namespace

// Builds a format 1 file: a first chunk with tempo and time signature, then one chunk for each
// MIDI track in model order. It only reads the model and touches no disk.
std::vector<std::uint8_t> midiExportFileBytes(const Model& m) {
    int numerator = 4, denominator = 4;
    if (const auto slash = m.project.signature.find('/'); slash != std::string::npos) {
        // std::atoi gives 0 for text without a number, and the lower bound of 1 keeps the division
        // below from dividing by zero. A signature without a slash counts as 4/4.
        numerator = std::max(1, std::atoi(m.project.signature.substr(0, slash).c_str()));
        denominator = std::max(1, std::atoi(m.project.signature.substr(slash + 1).c_str()));
    }
    // Multiplied before dividing to keep whole ticks: 6/8 gives 480 * 4 * 6 / 8 = 1440, and 4/4
    // gives 1920.
    const long long ticksPerBar = static_cast<long long>(kTicksPerQuarter) * 4 * numerator / denominator;
    std::vector<std::vector<std::uint8_t>> chunks;
    {
        // The file stores microseconds per quarter note, 500000 at tempo 120. A tempo of zero or
        // less is replaced by 120.
        const auto micros = static_cast<std::uint32_t>(60'000'000.0 / (m.project.tempo > 0 ? m.project.tempo : 120.0));
        std::vector<std::uint8_t> tempo{0xFF, 0x51, 0x03};
        bigEndian(tempo, micros, 3);
        // The denominator is stored as an exponent of two, so 4 is written as 2 and 8 as 3.
        std::uint8_t power = 0;
        while ((1 << power) < denominator) ++power;
        std::vector<std::uint8_t> signature{0xFF, 0x58, 0x04, static_cast<std::uint8_t>(numerator), power, 24, 8};
        chunks.push_back(trackChunk({{0, tempo}, {0, signature}}));
    }
    for (const auto& track : m.tracks) {
        // A MIDI track without regions still gets a chunk, holding its name and the end marker.
        if (!isMIDITrack(track)) continue;
        std::vector<std::pair<long long, std::vector<std::uint8_t>>> events;
        std::vector<std::uint8_t> name{0xFF, 0x04};
        // The length is in bytes, not characters, and matches the bytes copied next even for names
        // with accents.
        variableLength(name, static_cast<std::uint32_t>(track.name.size()));
        name.insert(name.end(), track.name.begin(), track.name.end());
        events.push_back({0, name});
        std::vector<std::pair<long long, std::vector<std::uint8_t>>> offs, ons;
        for (const auto& region : m.regions.items) {
            // Regions name their track rather than hold its id, so the names have to agree.
            if (region.track != track.name || region.kind != "midi") continue;
            // Bars count from 1: in 4/4 a region at bar 3 begins at tick 2 * 1920 = 3840, and its
            // notes count from there.
            const long long origin = (region.startBar - 1) * ticksPerBar;
            for (const auto& note : region.notes) {
                // Channels 1 to 16 become 0 to 15. The mask keeps the value within the low half of
                // the status byte, so it cannot alter the kind of event.
                const auto channel = static_cast<std::uint8_t>((note.channel - 1) & 0x0F);
                ons.push_back({origin + note.tick, {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note.pitch),
                                                    static_cast<std::uint8_t>(note.velocity)}});
                offs.push_back({origin + note.tick + note.length,
                                {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note.pitch), 0}});
            }
        }
        // At one tick a note ends before the next begins.
        events.insert(events.end(), offs.begin(), offs.end());
        events.insert(events.end(), ons.begin(), ons.end());
        // The stable sort keeps the order of insertion at equal ticks: the name, then note ends,
        // then note starts. A repeated note therefore is not cut off by the end of the one before
        // it.
        std::ranges::stable_sort(events, {}, [](const auto& e) { return e.first; });
        chunks.push_back(trackChunk(std::move(events)));
    }
    std::vector<std::uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    // Counts the tempo chunk too, so three MIDI tracks give 4.
    bigEndian(out, static_cast<std::uint32_t>(chunks.size()), 2);
    bigEndian(out, kTicksPerQuarter, 2);
    for (const auto& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

MenuEntry midiExportPanelMenuLeaf(const Model& m) { return MenuEntry{kLeafTitle, m.project.open}; }

// Only a late panel comes into view by the passing of time alone, without an action or a key;
// midiExportPanelWindowListRead decides when.
bool midiExportPanelWindowsLive(const Model& m) {
    return m.midiExportPanel.open && m.midiExportPanel.faults.panel == "late";
}

// A late panel is drawn like any other and held back only when the window list is read. With the
// fault "two" the second window is added, but the focus stays on the first.
void renderMIDIExportPanel(ViewBuilder& b, const Model& m, std::vector<std::string>& windows,
                           std::optional<std::string>& focusedWindow) {
    const auto& p = m.midiExportPanel;
    if (!m.project.open || !p.open) return;
    renderOnePanel(b, m, kPanel, 360, 140, p.faults.panel != "unidentified");
    windows.push_back(kPanel);
    focusedWindow = kPanel;
    if (p.faults.panel == "two") {
        renderOnePanel(b, m, kPanelSecond, 380, 160, true);
        windows.push_back(kPanelSecond);
    }
}

// --- Behaviour -------------------------------------------------------------------------------

std::optional<AXError> SimulatedLogicPro::Impl::midiExportPanelMenuAction(const std::string& item, const std::string& action) {
    // Cancelling is left to the ordinary menu handling, as are all other entries.
    if (item != kLeaf || action == "AXCancel") return std::nullopt;
    closeMenus();
    auto& p = model.midiExportPanel;
    // The menus are closed even when nothing opens. If the panel is already open, it keeps its
    // typed name and folder.
    if (action != "AXPick" || p.faults.panel == "never" || p.open) return AXError::success;
    p.open = true;
    p.openedAt = clock();
    // The name starts over at each opening, whereas the folder is kept from the last use. Only an
    // empty folder is replaced, by the one holding the project, or "/" for a project without a
    // path.
    p.name = model.project.name + ".mid";
    p.goToOpen = false;
    p.goToText.clear();
    p.closingReadsLeft = 0;
    if (p.directory.empty())
        p.directory = model.project.path.empty() ? "/" : std::filesystem::path(model.project.path).parent_path().string();
    return AXError::success;
}

std::optional<AXError> SimulatedLogicPro::Impl::midiExportPanelAction(const std::string& key, const std::string& action) {
    if (!startsWith(key, kPanel)) return std::nullopt;
    if (action != "AXPress") return AXError::actionUnsupported;
    auto& p = model.midiExportPanel;
    const std::size_t slash = key.find('/');
    // Cutting at the first slash drops the window's own key, so "midiexportpanel/ok" and
    // "midiexportpanel2/ok" both give "/ok". A press on any other part succeeds without effect.
    const std::string part = slash == std::string::npos ? std::string() : key.substr(slash);
    if (part == "/cancel") {
        p.open = p.goToOpen = false;
        p.closingReadsLeft = 0;
    } else if (part == "/ok") {
        // The sheet holds the panel: OK does nothing under it.
        if (p.goToOpen) return AXError::success;
        if (!p.faults.okWritesNothing) {
            const std::string target = (std::filesystem::path(p.directory) / p.name).string();
            const auto bytes = midiExportFileBytes(model);
            // An existing file of that name is replaced without a question.
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // A target that could not be opened leaves the stream failed, so it is not recorded.
            // The panel closes all the same.
            if (out) p.written.push_back(target);
        }
        // Independent of okWritesNothing: this file is created even when the export itself is not
        // written.
        if (!p.faults.okAlsoCreates.empty()) std::ofstream(p.faults.okAlsoCreates) << "someone else's file";
        if (p.faults.close != "never") p.open = false;
    }
    return AXError::success;
}

// Accepts text for the sheet's path and for the panel's name, in either window, since only the end
// of the key is compared. The typed path takes effect with Return, not here.
std::optional<AXError> SimulatedLogicPro::Impl::midiExportPanelWriteValue(const std::string& key, const std::string& attribute,
                                                                          const AXValue& value) {
    if (!startsWith(key, kPanel)) return std::nullopt;
    auto text = value.string();
    if (attribute != "AXValue" || !text) return AXError::illegalArgument;
    auto& p = model.midiExportPanel;
    if (key.ends_with("/goto/path")) {
        p.goToText = *text;
        return AXError::success;
    }
    if (!key.ends_with("/name")) return AXError::attributeUnsupported;
    // Reports success while the old name stays, so only reading the field back shows the
    // difference.
    if (p.faults.nameNotReadBack) return AXError::success;
    p.name = *text;
    // The file is created as soon as the name is typed, so it is there before OK is pressed.
    if (p.faults.fileAppearsAtDestination) {
        std::ofstream((std::filesystem::path(p.directory) / p.name).string()) << "someone else's file";
    }
    return AXError::success;
}

// Answers the attributes that depend on the moment of reading; nullopt leaves the rest to the
// rendered node.
std::optional<std::expected<AXValue, AXError>> SimulatedLogicPro::Impl::midiExportPanelValue(const std::string& key,
                                                                                             const std::string& attribute) {
    if (!startsWith(key, kPanel)) return std::nullopt;
    auto& p = model.midiExportPanel;
    if (key.ends_with("/goto") && (attribute == "AXRole" || attribute == "AXIdentifier")) {
        // Each read of the role or identifier uses up one closing read. With 2 set, two such reads
        // bring the count to 0, and after that the children no longer include the sheet.
        if (p.closingReadsLeft > 0) --p.closingReadsLeft;
        return std::unexpected(AXError::invalidUIElement);
    }
    if (attribute == "AXChildren") {
        // The closing sheet leaves the panel's children once its reads have run out.
        const NodeSpec* panel = renderedNode(key);
        std::vector<platform::AXElement> children;
        if (panel)
            for (const auto& child : panel->children) {
                if (child.ends_with("/goto") && p.closingReadsLeft <= 0) continue;
                if (auto it = elements.find(child); it != elements.end()) children.push_back(it->second);
            }
        return AXValue::elements(children);
    }
    return std::nullopt;
}

// One read of the application's window list: a late panel is left out until its time has come.
std::set<std::string> SimulatedLogicPro::Impl::midiExportPanelWindowListRead() {
    const auto& p = model.midiExportPanel;
    // The returned keys are the windows to leave out. With an opening at 10 and lateSeconds 3, the
    // panel is missing until the clock reaches 13.
    if (p.open && p.faults.panel == "late" && clock() < p.openedAt + p.faults.lateSeconds) return {kPanel};
    return {};
}

// True means that the panel has taken the key. False comes back only when no panel or no project
// is open.
bool SimulatedLogicPro::Impl::midiExportPanelTakesKey(const platform::KeyboardEvent& k) {
    auto& p = model.midiExportPanel;
    if (!p.open || !model.project.open) return false;
    namespace ef = platform::eventflags;
    // Only the four modifiers count, so other bits in the flags do not spoil the comparisons
    // below.
    const std::uint64_t mods = k.flags & (ef::command | ef::option | ef::control | ef::shift);
    if (k.virtualKey == platform::keycode::g && mods == (ef::command | ef::shift)) {
        // A new sheet is refused while the last one is still closing, as both would use the same
        // node key.
        if (!p.goToOpen && p.closingReadsLeft <= 0) {
            p.goToOpen = true;
            p.goToText.clear();
        }
    } else if (k.virtualKey == platform::keycode::returnKey && mods == 0 && p.goToOpen) {
        // Trailing slashes are dropped, so "/tmp//" becomes "/tmp", while a lone "/" is kept by
        // the size test.
        std::string typed = p.goToText;
        while (typed.size() > 1 && typed.back() == '/') typed.pop_back();
        std::error_code error;
        // Relative, empty or missing folders leave the shown folder as it was; the sheet closes in
        // either case.
        if (!typed.empty() && typed.front() == '/' && std::filesystem::is_directory(typed, error)) p.directory = typed;
        p.goToOpen = false;
        p.closingReadsLeft = std::max(0, p.faults.sheetClosingReads);
    } else if (k.virtualKey == platform::keycode::escape && mods == 0) {
        // Escape takes one layer at a time, first the sheet and then the panel. Unlike Return, it
        // leaves no closing reads behind.
        if (p.goToOpen) p.goToOpen = false;
        else p.open = false;
    }
    // The panel is modal: every key stops here.
    return true;
}

// --- Scene member ----------------------------------------------------------------------------

std::optional<std::string> readMIDIExportPanelScene(const nlohmann::ordered_json& o, Model& m) {
    using scene::onlyMembers;
    using scene::readAs;
    const std::string w = "midiExportPanel";
    if (auto e = onlyMembers(o, w, {"open", "directory", "name", "goToFolderOpen", "written", "faults"})) return e;
    // Filled and checked on its own, then moved into the model at the end, so a refused scene
    // changes nothing.
    MIDIExportPanelState p;
    if (auto e = readAs(o, w, "open", p.open)) return e;
    if (auto e = readAs(o, w, "directory", p.directory)) return e;
    if (auto e = readAs(o, w, "name", p.name)) return e;
    if (auto e = readAs(o, w, "goToFolderOpen", p.goToOpen)) return e;
    if (auto e = readAs(o, w, "written", p.written)) return e;
    if (o.contains("faults")) {
        const auto& f = o["faults"];
        const std::string fw = w + ".faults";
        if (auto e = onlyMembers(f, fw, {"panel", "lateSeconds", "close", "okWritesNothing", "sheetOnPanel",
                                         "nameNotReadBack", "fileAppearsAtDestination", "repeatedElement", "deepTree", "okAlsoCreates",
                                         "sheetClosingReads"}))
            return e;
        auto& faults = p.faults;
        if (auto e = readAs(f, fw, "panel", faults.panel)) return e;
        // The word is checked at reading, because the behaviour code compares plain strings and
        // would treat a misspelt one as no fault.
        if (faults.panel != "normal" && faults.panel != "late" && faults.panel != "never" && faults.panel != "two" &&
            faults.panel != "unidentified")
            return fw + ".panel: unknown word \"" + faults.panel + "\" (allowed: normal, late, never, two, unidentified)";
        if (auto e = readAs(f, fw, "lateSeconds", faults.lateSeconds)) return e;
        if (auto e = readAs(f, fw, "close", faults.close)) return e;
        if (faults.close != "normal" && faults.close != "never")
            return fw + ".close: unknown word \"" + faults.close + "\" (allowed: normal, never)";
        if (auto e = readAs(f, fw, "okWritesNothing", faults.okWritesNothing)) return e;
        if (auto e = readAs(f, fw, "sheetOnPanel", faults.sheetOnPanel)) return e;
        if (auto e = readAs(f, fw, "nameNotReadBack", faults.nameNotReadBack)) return e;
        if (auto e = readAs(f, fw, "fileAppearsAtDestination", faults.fileAppearsAtDestination)) return e;
        if (auto e = readAs(f, fw, "repeatedElement", faults.repeatedElement)) return e;
        if (auto e = readAs(f, fw, "deepTree", faults.deepTree)) return e;
        if (auto e = readAs(f, fw, "sheetClosingReads", faults.sheetClosingReads)) return e;
        if (faults.sheetClosingReads < 0) return fw + ".sheetClosingReads: must not be negative";
        if (auto e = readAs(f, fw, "okAlsoCreates", faults.okAlsoCreates)) return e;
        // An absolute path keeps the file's place independent of the working directory of the
        // process.
        if (!faults.okAlsoCreates.empty() && faults.okAlsoCreates.front() != '/')
            return fw + ".okAlsoCreates: must be an absolute path";
    }
    m.midiExportPanel = std::move(p);
    return std::nullopt;
}

// Writes the members that readMIDIExportPanelScene accepts. The opening time and the remaining
// closing reads are not among them.
nlohmann::ordered_json dumpMIDIExportPanelScene(const Model& m) {
    const auto& p = m.midiExportPanel;
    nlohmann::ordered_json o;
    o["open"] = p.open;
    o["directory"] = p.directory;
    o["name"] = p.name;
    o["goToFolderOpen"] = p.goToOpen;
    if (!p.written.empty()) o["written"] = p.written;
    // A default state to compare with, so only the faults that differ from it are written and a
    // panel without faults has no "faults" member.
    const MIDIExportPanelFaults plain;
    nlohmann::ordered_json f = nlohmann::ordered_json::object();
    const auto& faults = p.faults;
    if (faults.panel != plain.panel) f["panel"] = faults.panel;
    if (faults.lateSeconds != plain.lateSeconds) f["lateSeconds"] = faults.lateSeconds;
    if (faults.close != plain.close) f["close"] = faults.close;
    if (faults.okWritesNothing) f["okWritesNothing"] = true;
    if (faults.sheetOnPanel) f["sheetOnPanel"] = true;
    if (faults.nameNotReadBack) f["nameNotReadBack"] = true;
    if (faults.fileAppearsAtDestination) f["fileAppearsAtDestination"] = true;
    if (faults.repeatedElement) f["repeatedElement"] = true;
    if (faults.deepTree) f["deepTree"] = true;
    if (faults.sheetClosingReads != plain.sheetClosingReads) f["sheetClosingReads"] = faults.sheetClosingReads;
    if (!faults.okAlsoCreates.empty()) f["okAlsoCreates"] = faults.okAlsoCreates;
    if (!f.empty()) o["faults"] = f;
    return o;
}

} // namespace corvane::simlogic
