#include "SimulatedLogic/View.hpp"

#include "SimulatedLogic/LookAlikes.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <unordered_map>

namespace corvane::simlogic {

using platform::AXPoint;
using platform::AXRect;
using platform::AXSize;
using platform::AXURL;
using platform::AXValue;

std::string_view trackTypeLabel(TrackType type) {
    switch (type) {
    case TrackType::audio: return "Audio Track";
    case TrackType::softwareInstrument: return "Software Instrument Track";
    case TrackType::drummer: return "Drummer Track";
    case TrackType::externalMIDI: return "External MIDI Track";
    case TrackType::aux: return "Aux Track";
    case TrackType::bus: return "Bus Track";
    case TrackType::master: return "Master Track";
    case TrackType::stack: return "Track Stack";
    }
    return "Track";
}

std::string formatClockTime(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    long long ms = static_cast<long long>(std::llround(seconds * 1000.0));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60,
                  ms % 1000);
    return buf;
}

namespace {

constexpr double kScreenWidth = 1440;
constexpr double kMenuBarHeight = 24;
constexpr double kRowHeight = 50;
constexpr double kHeaderTop = 140;
constexpr double kHeaderBottom = 868;

struct Builder {
    // A deque keeps references to earlier nodes valid while later ones are added.
    std::deque<NodeSpec> nodes;
    std::unordered_map<std::string, NodeSpec*> index;
    const ViewContext& ctx;

    explicit Builder(const ViewContext& c) : ctx(c) {}

    std::string L(std::string_view english) const { return ctx.label ? ctx.label(english) : std::string(english); }

    NodeSpec& add(std::string key, std::string_view role, std::optional<AXRect> frame = std::nullopt) {
        NodeSpec n;
        n.key = std::move(key);
        n.attributes["AXRole"] = AXValue(std::string(role));
        n.attributes["AXEnabled"] = AXValue(true);
        if (frame) {
            n.frame = frame;
            n.attributes["AXPosition"] = AXValue(frame->origin);
            n.attributes["AXSize"] = AXValue(frame->size);
            n.attributes["AXFrame"] = AXValue(*frame);
        }
        nodes.push_back(std::move(n));
        index[nodes.back().key] = &nodes.back();
        return nodes.back();
    }
    NodeSpec& node(const std::string& key) {
        auto it = index.find(key);
        return it != index.end() ? *it->second : nodes.front();
    }
    void child(const std::string& parent, const std::string& key) { node(parent).children.push_back(key); }
    // Node specs made elsewhere, added as direct children of `parent`.
    void addSpecs(const std::string& parent, const std::vector<NodeSpec>& specs) {
        for (const auto& s : specs) {
            NodeSpec& n = add(s.key, s.attributes.at("AXRole").string().value_or(""), s.frame);
            for (const auto& [k, v] : s.attributes) n.attributes[k] = v;
            n.elementRefs = s.elementRefs;
            n.actions = s.actions;
            n.settable = s.settable;
            child(parent, s.key);
        }
    }
};

AXRect rect(double x, double y, double w, double h) { return AXRect{AXPoint{x, y}, AXSize{w, h}}; }

std::string fileURL(const std::string& path) {
    std::string out = "file://";
    for (unsigned char c : path) {
        bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    if (!out.empty() && out.back() != '/') out += '/'; // a package is a directory
    return out;
}

// --- Menu bar -------------------------------------------------------------------------------

struct MenuItemSpec {
    std::string title; // canonical English
    bool enabled = true;
    bool checked = false;
    std::string identifier{};
    std::vector<MenuItemSpec> submenu{};
};

void addMenu(Builder& b, const std::string& parentKey, const std::string& menuKey, const std::vector<MenuItemSpec>& items,
             double x, double y) {
    NodeSpec& menu = b.add(menuKey, "AXMenu", rect(x, y, 260, 22.0 * items.size() + 8));
    menu.actions = {"AXCancel"};
    b.child(parentKey, menuKey);
    double iy = y + 4;
    for (const auto& item : items) {
        std::string key = menuKey + "/" + item.title;
        NodeSpec& n = b.add(key, "AXMenuItem", rect(x, iy, 260, 22));
        n.attributes["AXTitle"] = AXValue(b.L(item.title));
        n.attributes["AXEnabled"] = AXValue(item.enabled);
        n.attributes["AXMenuItemMarkChar"] = item.checked ? AXValue(std::string("\u2713")) : AXValue();
        if (!item.identifier.empty()) n.attributes["AXIdentifier"] = AXValue(item.identifier);
        n.actions = {"AXPress", "AXCancel"};
        b.child(menuKey, key);
        if (!item.submenu.empty()) addMenu(b, key, key + "/menu", item.submenu, x + 260, iy);
        iy += 22;
    }
}

void renderMenuBar(Builder& b, const Model& m) {
    NodeSpec& bar = b.add("menubar", "AXMenuBar", rect(0, 0, kScreenWidth, kMenuBarHeight));
    (void)bar;
    b.child("app", "menubar");
    const bool hasProject = m.project.open;
    const bool hasSelection = [&] {
        for (const auto& t : m.tracks)
            if (t.selected) return true;
        return false;
    }();
    std::vector<std::pair<std::string, std::vector<MenuItemSpec>>> menus = {
        {"Apple", {{"About This Mac"}}},
        {"Logic Pro", {{"About Logic Pro"}, {"Quit Logic Pro"}}},
        {"File",
         {{"New"},
          {"Close Project", hasProject},
          {"Save", hasProject && !m.project.path.empty()}}},
        {"Edit", {{"Undo", false}, {"Redo", false}, {"Deselect All", hasProject, false, "deselectAll:"}}},
        {"Track",
         {{"New Audio Track", hasProject},
          {"New Software Instrument Track", hasProject},
          {"New External MIDI Track", hasProject},
          {"Rename Track", hasProject && hasSelection},
          {"Delete Track", hasProject && hasSelection}}},
        {"Navigate", {{"Open Marker List", hasProject}, {"Create Marker", hasProject}}},
        {"View", {{m.windows.mixer ? "Hide Mixer" : "Show Mixer", hasProject}}},
        {"Window", {{"All Plug-in Windows", hasProject}}},
    };
    double x = 10;
    for (const auto& [title, items] : menus) {
        std::string key = "menubar/" + title;
        NodeSpec& item = b.add(key, "AXMenuBarItem", rect(x, 0, 80, kMenuBarHeight));
        item.attributes["AXTitle"] = AXValue(title == "Apple" ? std::string("Apple") : b.L(title));
        item.actions = {"AXPress", "AXCancel"};
        b.child("menubar", key);
        addMenu(b, key, key + "/menu", items, x, kMenuBarHeight);
        x += 80;
    }
}

// --- Main window ----------------------------------------------------------------------------

void checkBox(Builder& b, const std::string& parent, const std::string& key, std::string_view english, bool on,
              AXRect frame) {
    NodeSpec& n = b.add(key, "AXCheckBox", frame);
    n.attributes["AXDescription"] = AXValue(b.L(english));
    n.attributes["AXValue"] = AXValue(on ? 1 : 0);
    n.actions = {"AXPress"};
    b.child(parent, key);
}

void button(Builder& b, const std::string& parent, const std::string& key, std::string_view english, AXRect frame) {
    NodeSpec& n = b.add(key, "AXButton", frame);
    n.attributes["AXDescription"] = AXValue(b.L(english));
    n.actions = {"AXPress"};
    b.child(parent, key);
}

void slider(Builder& b, const std::string& parent, const std::string& key, std::string_view english, double value,
            double min, double max, AXRect frame, bool settable) {
    NodeSpec& n = b.add(key, "AXSlider", frame);
    n.attributes["AXDescription"] = AXValue(b.L(english));
    n.attributes["AXValue"] = AXValue(value);
    n.attributes["AXMinValue"] = AXValue(min);
    n.attributes["AXMaxValue"] = AXValue(max);
    n.attributes["AXOrientation"] = AXValue("AXHorizontalOrientation");
    if (settable) {
        n.settable = {"AXValue"};
        n.actions = {"AXIncrement", "AXDecrement"};
    }
    b.child(parent, key);
}

void renderControlBar(Builder& b, const Model& m) {
    const std::string cb = "controlbar";
    NodeSpec& bar = b.add(cb, "AXGroup", rect(0, 52, kScreenWidth, 56));
    bar.attributes["AXDescription"] = AXValue(b.L("Control Bar"));
    b.child("main", cb);
    const double y = 62;
    button(b, cb, "controlbar/rewind", "Rewind", rect(10, y, 28, 28));
    button(b, cb, "controlbar/forward", "Forward", rect(40, y, 28, 28));
    button(b, cb, "controlbar/stop", "Stop", rect(70, y, 28, 28));
    checkBox(b, cb, "controlbar/play", "Play", m.transport.playing, rect(100, y, 28, 28));
    checkBox(b, cb, "controlbar/record", "Record", m.transport.recording, rect(130, y, 28, 28));
    checkBox(b, cb, "controlbar/cycle", "Cycle", m.transport.cycle, rect(170, y, 28, 28));
    slider(b, cb, "controlbar/tempo", "Tempo", m.project.tempo, 5, 990, rect(220, y, 60, 28), true);

    NodeSpec& pos = b.add("controlbar/position", "AXGroup", rect(300, 56, 200, 48));
    pos.attributes["AXDescription"] = AXValue(b.L("Playhead Position"));
    b.child(cb, "controlbar/position");
    const bool beats = m.ui.displayMode == "Beats";
    const auto& ph = b.ctx.playhead;
    slider(b, "controlbar/position", "controlbar/position/bar", "Bar", ph.bar, 1, 9999, rect(305, y, 40, 28), true);
    slider(b, "controlbar/position", "controlbar/position/beat", "Beat", ph.beat, 1, 16, rect(350, y, 30, 28), true);
    b.node("controlbar/position/bar").dynamic = {"AXValue"};
    b.node("controlbar/position/beat").dynamic = {"AXValue"};
    if (beats) {
        slider(b, "controlbar/position", "controlbar/position/division", "Division", ph.division, 1, 16,
               rect(385, y, 30, 28), false);
        slider(b, "controlbar/position", "controlbar/position/tick", "Tick", ph.tick, 1, 240, rect(420, y, 40, 28),
               false);
        b.node("controlbar/position/division").dynamic = {"AXValue"};
        b.node("controlbar/position/tick").dynamic = {"AXValue"};
    }
    NodeSpec& time = b.add("controlbar/time", "AXStaticText", rect(520, y, 120, 28));
    time.attributes["AXValue"] = AXValue(formatClockTime(ph.seconds));
    time.dynamic = {"AXValue"};
    b.child(cb, "controlbar/time");

    NodeSpec& key = b.add("controlbar/keysignature", "AXPopUpButton", rect(660, y, 100, 28));
    key.attributes["AXDescription"] = AXValue(b.L("Key Signature"));
    key.attributes["AXValue"] = AXValue(b.L(m.project.keySignature));
    b.child(cb, "controlbar/keysignature");

    NodeSpec& mode = b.add("controlbar/displaymode", "AXPopUpButton", rect(780, y, 120, 28));
    mode.attributes["AXDescription"] = AXValue(b.L("Display Mode"));
    mode.attributes["AXValue"] = AXValue(b.L(m.ui.displayMode));
    mode.actions = {"AXPress", "AXShowMenu"};
    b.child(cb, "controlbar/displaymode");
    if (m.ui.displayMenuOpen) {
        std::vector<MenuItemSpec> items;
        for (const auto& title : displayModes()) items.push_back({title, true, title == m.ui.displayMode});
        addMenu(b, "controlbar/displaymode", "controlbar/displaymode/menu", items, 780, y + 28);
    }
    checkBox(b, cb, "controlbar/metronome", "Metronome", m.transport.metronome, rect(920, y, 28, 28));
    checkBox(b, cb, "controlbar/countin", "Count In", m.transport.countIn, rect(950, y, 28, 28));
    checkBox(b, cb, "controlbar/autopunch", "Autopunch", m.transport.autopunch, rect(980, y, 28, 28));
    checkBox(b, cb, "controlbar/mixer", "Mixer", m.windows.mixer, rect(1400, y, 28, 28));
}

void renderTrackRow(Builder& b, const Model& m, const Track& t, double y) {
    const std::string key = "track/" + std::to_string(t.id);
    NodeSpec& row = b.add(key, "AXLayoutItem", rect(0, y, 300, kRowHeight));
    row.attributes["AXDescription"] =
        AXValue(b.L(trackTypeLabel(t.type)) + " \u2018" + t.name + "\u2019");
    row.attributes["AXSelected"] = AXValue(t.selected);
    row.settable = {"AXSelected"};
    row.actions = {"AXPress"};
    b.child("rail", key);
    if (t.type == TrackType::stack) {
        NodeSpec& d = b.add(key + "/disclosure", "AXDisclosureTriangle", rect(4, y + 18, 12, 12));
        d.attributes["AXDescription"] = AXValue(b.L("Disclosure Triangle"));
        d.attributes["AXValue"] = AXValue(t.stackOpen ? 1 : 0);
        d.settable = {"AXValue"};
        d.actions = {"AXPress"};
        b.child(key, key + "/disclosure");
    }
    NodeSpec& name = b.add(key + "/name", "AXTextField", rect(20, y + 4, 140, 18));
    const bool editing = m.ui.focusedField == key + "/name";
    name.attributes["AXValue"] = AXValue(editing ? m.ui.editBuffer : t.name);
    name.attributes["AXFocused"] = AXValue(editing);
    name.settable = {"AXValue", "AXFocused"};
    name.actions = {"AXConfirm"};
    b.child(key, key + "/name");
    const bool isMaster = t.type == TrackType::master;
    const bool recordable = t.type == TrackType::audio || t.type == TrackType::softwareInstrument ||
                            t.type == TrackType::drummer || t.type == TrackType::externalMIDI;
    checkBox(b, key, key + "/mute", "Mute", t.mute, rect(20, y + 26, 20, 18));
    if (!isMaster) checkBox(b, key, key + "/solo", "Solo", t.solo, rect(44, y + 26, 20, 18));
    if (recordable) {
        checkBox(b, key, key + "/arm", "Record Enable", t.arm, rect(68, y + 26, 20, 18));
        checkBox(b, key, key + "/monitor", "Input Monitoring", t.inputMonitoring, rect(92, y + 26, 20, 18));
    }
    if (t.type != TrackType::stack) {
        slider(b, key, key + "/volume", "Volume", t.volume, -96, 6, rect(120, y + 26, 80, 18), true);
        NodeSpec& vol = b.node(key + "/volume");
        char db[32];
        std::snprintf(db, sizeof db, "%.1f dB", t.volume);
        vol.attributes["AXValueDescription"] = AXValue(std::string(db));
        slider(b, key, key + "/pan", "Pan", t.pan, -64, 64, rect(210, y + 26, 30, 18), true);
        NodeSpec& automation = b.add(key + "/automation", "AXGroup", rect(250, y + 4, 45, 18));
        automation.attributes["AXDescription"] = AXValue(b.L("Automation") + ": " + b.L(t.automation));
        b.child(key, key + "/automation");
    }
}

void renderTracksArea(Builder& b, const Model& m) {
    b.add("tracks/split", "AXSplitGroup", rect(0, 108, kScreenWidth, 792));
    b.child("main", "tracks/split");
    b.add("tracks/inner", "AXSplitGroup", rect(0, kHeaderTop, kScreenWidth, kHeaderBottom - kHeaderTop));
    b.child("tracks/split", "tracks/inner");
    NodeSpec& headers = b.add("tracks/headers", "AXScrollArea", rect(0, kHeaderTop, 300, kHeaderBottom - kHeaderTop));
    headers.attributes["AXDescription"] = AXValue(b.L("Tracks"));
    b.child("tracks/inner", "tracks/headers");
    NodeSpec& rail = b.add("rail", "AXGroup", rect(0, kHeaderTop, 300, kHeaderBottom - kHeaderTop));
    rail.attributes["AXDescription"] = AXValue(b.L("Track Headers"));
    rail.settable = {"AXSelectedChildren"};
    b.child("tracks/headers", "rail");

    auto visible = m.visibleTracks();
    std::vector<std::string> selected;
    double y = kHeaderTop;
    for (const Track* t : visible) {
        renderTrackRow(b, m, *t, y);
        if (t->selected) selected.push_back("track/" + std::to_string(t->id));
        y += kRowHeight;
    }
    b.node("rail").elementListRefs["AXSelectedChildren"] = selected;
    const bool allFit = kHeaderTop + kRowHeight * static_cast<double>(visible.size()) <= kHeaderBottom;

    NodeSpec& work = b.add("tracks/workspace", "AXScrollArea", rect(300, kHeaderTop, 1140, kHeaderBottom - kHeaderTop));
    work.elementRefs["AXVerticalScrollBar"] = "tracks/vscroll";
    b.child("tracks/inner", "tracks/workspace");
    NodeSpec& contents = b.add("tracks/contents", "AXGroup", rect(300, kHeaderTop, 1125, kHeaderBottom - kHeaderTop));
    contents.attributes["AXDescription"] = AXValue(b.L("Track Contents"));
    b.child("tracks/workspace", "tracks/contents");
    NodeSpec& scroll = b.add("tracks/vscroll", "AXScrollBar", rect(1425, kHeaderTop, 15, kHeaderBottom - kHeaderTop));
    scroll.attributes["AXOrientation"] = AXValue("AXVerticalOrientation");
    scroll.attributes["AXEnabled"] = AXValue(!allFit);
    scroll.attributes["AXValue"] = AXValue(0.0);
    b.child("tracks/workspace", "tracks/vscroll");

    b.add("tracks/legend", "AXSplitGroup", rect(0, 108, kScreenWidth, 32));
    b.child("tracks/split", "tracks/legend");
    b.add("tracks/legend/group", "AXGroup", rect(0, 108, kScreenWidth, 32));
    b.child("tracks/legend", "tracks/legend/group");
    checkBox(b, "tracks/legend/group", "tracks/hiddentoggle", "Show/Hide Hidden Tracks", m.ui.hiddenTracksShown,
             rect(270, 112, 24, 24));
    b.addSpecs("tracks/legend/group", legendLookAlikes(m, [&b](std::string_view e) { return b.L(e); },
                                                       rect(320, 112, 60, 24)));
    slider(b, "tracks/legend/group", "tracks/hzoom", "Horizontal Zoom", m.ui.horizontalZoom, 0, 100,
           rect(1200, 112, 100, 20), true);
    slider(b, "tracks/legend/group", "tracks/vzoom", "Vertical Zoom", m.ui.verticalZoom, 0, 100,
           rect(1310, 112, 100, 20), true);
}

void renderDialog(Builder& b, const Dialog& d, const std::string& parent, bool sheet) {
    const std::string key = "dialog/" + std::to_string(d.id);
    AXRect frame = sheet ? rect(470, 52, 500, 200) : rect(470, 300, 500, 200);
    NodeSpec& w = b.add(key, sheet ? "AXSheet" : "AXWindow", frame);
    w.attributes["AXTitle"] = AXValue(d.title);
    if (!sheet) {
        w.attributes["AXSubrole"] = AXValue(d.style == DialogStyle::systemDialog ? "AXSystemDialog" : "AXDialog");
        w.attributes["AXModal"] = AXValue(d.style == DialogStyle::systemDialog || d.blocking);
        w.attributes["AXMain"] = AXValue(false);
        w.attributes["AXMinimized"] = AXValue(false);
    }
    b.child(parent, key);
    if (d.style == DialogStyle::inputSource || d.style == DialogStyle::smartControls) {
        // Untitled panes that look like dialogs: one control and nothing else.
        w.attributes["AXTitle"] = AXValue(std::string());
        NodeSpec& only = b.add(key + "/button/0", "AXButton", rect(frame.origin.x + 10, frame.origin.y + 10, 40, 20));
        only.attributes["AXDescription"] = d.style == DialogStyle::inputSource
                                               ? AXValue(std::string("com.apple.keylayout.US"))
                                               : AXValue(b.L("Smart Controls"));
        only.actions = {"AXPress"};
        b.child(key, key + "/button/0");
        return;
    }
    if (!sheet && !d.lookAlike.empty()) {
        auto look = lookAlikeWindow(d, key, frame, [&b](std::string_view e) { return b.L(e); });
        for (const auto& [k, v] : look.attributes) b.node(key).attributes[k] = v;
        for (const auto& [k, v] : look.elementRefs) b.node(key).elementRefs[k] = v;
        b.node(key).attributes.erase("AXModal");
        b.addSpecs(key, look.children);
        return;
    }
    NodeSpec& text = b.add(key + "/text", "AXStaticText", rect(frame.origin.x + 20, frame.origin.y + 30, 460, 40));
    text.attributes["AXValue"] = AXValue(d.title);
    b.child(key, key + "/text");
    double x = frame.origin.x + 20;
    for (std::size_t i = 0; i < d.buttons.size(); ++i) {
        std::string bkey = key + "/button/" + std::to_string(i);
        NodeSpec& btn = b.add(bkey, "AXButton", rect(x, frame.origin.y + 150, 100, 28));
        btn.attributes["AXTitle"] = AXValue(d.buttons[i]);
        btn.actions = {"AXPress"};
        b.child(key, bkey);
        if (d.defaultButton && *d.defaultButton == d.buttons[i]) b.node(key).elementRefs["AXDefaultButton"] = bkey;
        if (d.buttons[i] == "Cancel" || d.buttons[i] == b.L("Cancel")) b.node(key).elementRefs["AXCancelButton"] = bkey;
        x += 110;
    }
}

void renderMarkerList(Builder& b, const Model& m) {
    const std::string key = "markerlist";
    NodeSpec& w = b.add(key, "AXWindow", rect(200, 200, 600, 400));
    w.attributes["AXTitle"] = AXValue(m.project.name + " - " + b.L("Marker List"));
    w.attributes["AXSubrole"] = AXValue("AXStandardWindow");
    w.attributes["AXMain"] = AXValue(false);
    w.attributes["AXModal"] = AXValue(false);
    w.attributes["AXMinimized"] = AXValue(false);
    w.attributes["AXDocument"] = m.project.path.empty() ? AXValue() : AXValue(fileURL(m.project.path));
    w.elementRefs["AXCloseButton"] = key + "/close";
    w.actions = {"AXRaise"};
    b.child("app", key);
    NodeSpec& close = b.add(key + "/close", "AXButton", rect(208, 206, 14, 14));
    close.attributes["AXSubrole"] = AXValue("AXCloseButton");
    close.actions = {"AXPress"};
    b.child(key, key + "/close");
    NodeSpec& edit = b.add(key + "/edit", "AXMenuButton", rect(210, 230, 60, 20));
    edit.attributes["AXTitle"] = AXValue(b.L("Edit"));
    edit.attributes["AXDescription"] = AXValue(b.L("Edit"));
    edit.actions = {"AXPress", "AXShowMenu"};
    b.child(key, key + "/edit");
    if (m.ui.markerEditMenuOpen) {
        bool anySelected = false;
        for (const auto& mk : m.markers) anySelected = anySelected || mk.selected;
        addMenu(b, key + "/edit", key + "/edit/menu", {{"Delete", anySelected}}, 210, 250);
    }
    NodeSpec& count = b.add(key + "/count", "AXStaticText", rect(280, 230, 120, 20));
    count.attributes["AXDescription"] = AXValue(b.L("Number of Items"));
    count.attributes["AXValue"] =
        AXValue(std::to_string(m.markers.size()) + " " + b.L(m.markers.size() == 1 ? "Marker" : "Markers"));
    b.child(key, key + "/count");
    b.add(key + "/scroll", "AXScrollArea", rect(200, 260, 600, 340));
    b.child(key, key + "/scroll");
    NodeSpec& table = b.add(key + "/table", "AXTable", rect(200, 260, 600, 340));
    table.settable = {"AXSelectedRows"};
    b.child(key + "/scroll", key + "/table");
    std::vector<std::string> rows, selectedRows;
    for (std::size_t i = 0; i < m.markers.size(); ++i) {
        const Marker& mk = m.markers[i];
        const std::string rk = key + "/row/" + std::to_string(i);
        const double y = 260 + 20.0 * static_cast<double>(i);
        NodeSpec& row = b.add(rk, "AXRow", rect(200, y, 600, 20));
        row.attributes["AXSelected"] = AXValue(mk.selected);
        row.settable = {"AXSelected"};
        b.child(key + "/table", rk);
        rows.push_back(rk);
        if (mk.selected) selectedRows.push_back(rk);
        b.add(rk + "/cell/0", "AXCell", rect(200, y, 30, 20));
        b.child(rk, rk + "/cell/0");
        b.add(rk + "/cell/1", "AXCell", rect(230, y, 150, 20));
        b.child(rk, rk + "/cell/1");
        NodeSpec& pos = b.add(rk + "/position", "AXStaticText", rect(230, y, 150, 20));
        std::string shown = mk.position;
        for (auto& c : shown)
            if (c == '.') c = ' ';
        pos.attributes["AXValue"] = AXValue(shown);
        b.child(rk + "/cell/1", rk + "/position");
        b.add(rk + "/cell/2", "AXCell", rect(380, y, 420, 20));
        b.child(rk, rk + "/cell/2");
        NodeSpec& name = b.add(rk + "/name", "AXTextField", rect(380, y, 420, 20));
        const bool editing = m.ui.focusedField == rk + "/name";
        name.attributes["AXValue"] = AXValue(editing ? m.ui.editBuffer : mk.name);
        name.attributes["AXFocused"] = AXValue(editing);
        name.settable = {"AXValue", "AXFocused"};
        b.child(rk + "/cell/2", rk + "/name");
    }
    b.node(key + "/table").elementListRefs["AXRows"] = rows;
    b.node(key + "/table").elementListRefs["AXSelectedRows"] = selectedRows;
}

} // namespace

std::vector<NodeSpec> renderView(const Model& m, const ViewContext& ctx) {
    Builder b(ctx);
    NodeSpec& app = b.add("app", "AXApplication");
    app.attributes["AXTitle"] = AXValue(ctx.processName);
    app.attributes["AXFrontmost"] = AXValue(m.ui.frontmost);
    app.attributes["AXHidden"] = AXValue(false);
    app.attributes["AXEnhancedUserInterface"] = AXValue(false);
    app.settable = {"AXFrontmost"};
    app.elementRefs["AXMenuBar"] = "menubar";

    std::vector<std::string> windows;
    std::optional<std::string> focusedWindow;
    if (m.project.open) {
        NodeSpec& main = b.add("main", "AXWindow", rect(0, 25, kScreenWidth, 875));
        main.attributes["AXTitle"] = AXValue(m.project.name + " - " + b.L("Tracks"));
        main.attributes["AXSubrole"] = AXValue("AXStandardWindow");
        main.attributes["AXMain"] = AXValue(true);
        main.attributes["AXModal"] = AXValue(false);
        main.attributes["AXMinimized"] = AXValue(false);
        main.attributes["AXDocument"] = m.project.path.empty() ? AXValue() : AXValue(fileURL(m.project.path));
        main.elementRefs["AXCloseButton"] = "main/close";
        main.actions = {"AXRaise"};
        b.child("app", "main");
        windows.push_back("main");
        focusedWindow = "main";
        NodeSpec& close = b.add("main/close", "AXButton", rect(8, 31, 14, 14));
        close.attributes["AXSubrole"] = AXValue("AXCloseButton");
        close.actions = {"AXPress"};
        b.child("main", "main/close");
        renderControlBar(b, m);
        renderTracksArea(b, m);
        for (const auto& d : m.dialogs)
            if (d.sheet) renderDialog(b, d, "main", true);
        if (m.windows.markerList) {
            renderMarkerList(b, m);
            windows.push_back("markerlist");
        }
    }
    for (const auto& d : m.dialogs) {
        if (d.sheet && m.project.open) continue;
        renderDialog(b, d, "app", false);
        windows.push_back("dialog/" + std::to_string(d.id));
        const bool lookAlike = d.style == DialogStyle::inputSource || d.style == DialogStyle::smartControls;
        if (!lookAlike && (d.blocking || d.style == DialogStyle::systemDialog))
            focusedWindow = "dialog/" + std::to_string(d.id);
    }
    renderMenuBar(b, m);

    NodeSpec& root = b.node("app");
    // AXChildren lists the windows front to back (hit tests walk it in that order), then the menu
    // bar; AXWindows keeps the main window first.
    std::vector<std::string> front;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) front.push_back(*it);
    front.push_back("menubar");
    root.children = front;
    root.elementListRefs["AXWindows"] = windows;
    if (m.project.open) root.elementRefs["AXMainWindow"] = "main";
    else root.attributes["AXMainWindow"] = AXValue();
    if (focusedWindow) root.elementRefs["AXFocusedWindow"] = *focusedWindow;
    else root.attributes["AXFocusedWindow"] = AXValue();
    if (m.ui.focusedField) root.elementRefs["AXFocusedUIElement"] = *m.ui.focusedField;
    else if (focusedWindow) root.elementRefs["AXFocusedUIElement"] = *focusedWindow;
    else root.attributes["AXFocusedUIElement"] = AXValue();
    if (m.project.open) b.node("main").attributes["AXFocused"] = AXValue(focusedWindow == std::string("main"));
    return std::vector<NodeSpec>(std::make_move_iterator(b.nodes.begin()), std::make_move_iterator(b.nodes.end()));
}

} // namespace corvane::simlogic
