/*
 * Draws the control surface windows from the model and turns presses, selections and keys on them
 * back into model changes. ControlSurfaceState is the shared state: its flags decide which windows
 * and menus are drawn, and the handlers only alter those flags, so a change shows at the next
 * rendering. The node keys tie the two halves together, because the handlers recognise a control
 * by the key it was drawn with and read port names and row numbers out of it. The scene functions
 * at the end set and dump the same state without going through the windows.
 */
#include "SimulatedLogic/ControlSurfaceScene.hpp"
#include "SimulatedLogic/SceneMembers.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

// Logic Pro > Control Surfaces: the Setup window (its New menu, the installed device's Model, Output
// Port and Input Port), the Install picker of devices, and the neighbouring Settings window, which on
// a Korean interface is an item spelt exactly like "Setup…".

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

// The window must have been added before this is called, as its node is looked up again to record
// the button.
void closeButton(ViewBuilder& b, const std::string& window, double x, double y) {
    NodeSpec& close = b.add(window + "/close", "AXButton", rect(x, y, 14, 14));
    close.attributes["AXSubrole"] = AXValue("AXCloseButton");
    close.actions = {"AXPress"};
    b.child(window, window + "/close");
    // The button is reachable in two ways, as a child and through the window's AXCloseButton
    // attribute; both must name the same key.
    b.node(window).elementRefs["AXCloseButton"] = window + "/close";
}

// Adds the window under "app" with the attributes the three windows share. Callers add the content
// afterwards, using the same key as parent.
NodeSpec& window(ViewBuilder& b, const std::string& key, const std::string& title, const char* subrole,
                 platform::AXRect frame) {
    NodeSpec& w = b.add(key, "AXWindow", frame);
    w.attributes["AXTitle"] = AXValue(title);
    w.attributes["AXSubrole"] = AXValue(subrole);
    w.attributes["AXMain"] = AXValue(false);
    w.attributes["AXModal"] = AXValue(false);
    w.attributes["AXMinimized"] = AXValue(false);
    w.actions = {"AXRaise"};
    b.child("app", key);
    return w;
}

// A label and its control side by side in one group, as the Setup window lays out a parameter.
void labelledText(ViewBuilder& b, const std::string& parent, const std::string& key, std::string_view label,
                  const std::string& value, double y) {
    b.add(key, "AXGroup", rect(420, y, 400, 22));
    b.child(parent, key);
    NodeSpec& l = b.add(key + "/label", "AXStaticText", rect(420, y, 120, 22));
    l.attributes["AXValue"] = AXValue(b.L(label) + ":");
    b.child(key, key + "/label");
    NodeSpec& v = b.add(key + "/value", "AXStaticText", rect(540, y, 280, 22));
    v.attributes["AXValue"] = AXValue(value);
    b.child(key, key + "/value");
}

// Like labelledText, but the value is a pop-up button, whose menu of ports exists as nodes only
// while open is true.
void portPopUp(ViewBuilder& b, const std::string& parent, const std::string& key, std::string_view label,
               const std::string& value, bool open, const std::vector<std::string>& ports, double y) {
    b.add(key, "AXGroup", rect(420, y, 400, 22));
    b.child(parent, key);
    NodeSpec& l = b.add(key + "/label", "AXStaticText", rect(420, y, 120, 22));
    l.attributes["AXValue"] = AXValue(b.L(label) + ":");
    b.child(key, key + "/label");
    NodeSpec& p = b.add(key + "/popup", "AXPopUpButton", rect(540, y, 280, 22));
    p.attributes["AXValue"] = AXValue(value);
    p.actions = {"AXPress", "AXShowMenu"};
    b.child(key, key + "/popup");
    if (!open) return;
    // Port names are not translated: they are the names the MIDI endpoints carry.
    NodeSpec& menu = b.add(key + "/popup/menu", "AXMenu", rect(540, y + 22, 280, 22.0 * ports.size() + 8));
    menu.actions = {"AXCancel"};
    b.child(key + "/popup", key + "/popup/menu");
    // Items start 4 below the menu's top edge, and the 8 added to its height leaves 4 at the
    // bottom too. With y = 190 the menu begins at 212 and its items at 216, 238 and so on.
    double iy = y + 26;
    for (const auto& port : ports) {
        // The port name ends the key, and controlSurfaceAction cuts it out again to learn which
        // port was chosen.
        NodeSpec& item = b.add(key + "/popup/menu/" + port, "AXMenuItem", rect(540, iy, 280, 22));
        item.attributes["AXTitle"] = AXValue(port);
        // Only the port now in use carries the check mark; the others get an empty value, so the
        // attribute is present on each item.
        item.attributes["AXMenuItemMarkChar"] = port == value ? AXValue(std::string("\u2713")) : AXValue();
        item.actions = {"AXPress", "AXCancel"};
        b.child(key + "/popup/menu", key + "/popup/menu/" + port);
        iy += 22;
    }
}

void renderSetupWindow(ViewBuilder& b, const ControlSurfaceState& cs) {
    const std::string key = "controlsurfaces/setup";
    window(b, key, b.L("Control Surface Setup"), "AXStandardWindow", rect(300, 120, 840, 560));
    closeButton(b, key, 308, 126);
    NodeSpec& newButton = b.add(key + "/new", "AXMenuButton", rect(320, 150, 60, 22));
    newButton.attributes["AXDescription"] = AXValue(b.L("New"));
    newButton.actions = {"AXPress", "AXShowMenu"};
    b.child(key, key + "/new");
    // The handler compares against the key ending in "/new/menu/Install…", so renaming this entry
    // here means changing it there too. Pressing the other entry just closes the menu.
    if (cs.newMenuOpen) addMenu(b, key + "/new", key + "/new/menu", {{"Install…"}, {"Scan All Models"}}, 320, 172);
    b.add(key + "/parameters", "AXGroup", rect(420, 150, 400, 300));
    b.child(key, key + "/parameters");
    // With no device installed the parameters group stays on screen but empty.
    if (!cs.installedModel) return;
    const std::string params = key + "/parameters";
    labelledText(b, params, params + "/model", "Model", *cs.installedModel, 160);
    // openPortMenu holds one name or none, so the two port menus cannot be open together, and an
    // empty one matches neither comparison.
    portPopUp(b, params, params + "/output", "Output Port", cs.outputPort, cs.openPortMenu == std::string("output"),
              cs.ports, 190);
    portPopUp(b, params, params + "/input", "Input Port", cs.inputPort, cs.openPortMenu == std::string("input"),
              cs.ports, 220);
}

// Lists the catalogue as a table of selectable rows. A row's key ends in its catalogue index,
// which controlSurfaceWrite parses to set the selection.
void renderInstallWindow(ViewBuilder& b, const ControlSurfaceState& cs) {
    const std::string key = "controlsurfaces/install";
    window(b, key, b.L("Install"), "AXDialog", rect(400, 160, 600, 420));
    closeButton(b, key, 408, 166);
    b.add(key + "/scroll", "AXScrollArea", rect(400, 190, 600, 330));
    b.child(key, key + "/scroll");
    b.add(key + "/table", "AXTable", rect(400, 190, 600, 330));
    b.child(key + "/scroll", key + "/table");
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < cs.catalogue.size(); ++i) {
        const std::string rk = key + "/row/" + std::to_string(i);
        // Rows are 20 high and start at the table's top, so row 3 lies at 190 + 60 = 250.
        const double y = 190 + 20.0 * static_cast<double>(i);
        NodeSpec& row = b.add(rk, "AXRow", rect(400, y, 600, 20));
        // An empty selectedRow equals no index, so before a choice is made each row reports false.
        row.attributes["AXSelected"] = AXValue(cs.selectedRow == i);
        row.settable = {"AXSelected"};
        b.child(key + "/table", rk);
        rows.push_back(rk);
        const std::string texts[] = {cs.catalogue[i].manufacturer, cs.catalogue[i].model};
        // Column 0 is the manufacturer at x = 400, column 1 the model at x = 700.
        for (int c = 0; c < 2; ++c) {
            const std::string ck = rk + "/cell/" + std::to_string(c);
            b.add(ck, "AXCell", rect(400 + 300.0 * c, y, 300, 20));
            b.child(rk, ck);
            NodeSpec& t = b.add(ck + "/text", "AXStaticText", rect(400 + 300.0 * c, y, 300, 20));
            t.attributes["AXValue"] = AXValue(texts[c]);
            b.child(ck, ck + "/text");
        }
    }
    // AXRows lists the rows in catalogue order. It is set after the loop, once the rows it names
    // have been added.
    b.node(key + "/table").elementListRefs["AXRows"] = rows;
    NodeSpec& add = b.add(key + "/add", "AXButton", rect(900, 540, 80, 24));
    add.attributes["AXTitle"] = AXValue(b.L("Add"));
    add.actions = {"AXPress"};
    b.child(key, key + "/add");
}

void renderSettingsWindow(ViewBuilder& b) {
    const std::string key = "controlsurfaces/settings";
    window(b, key, b.L("Control Surfaces"), "AXDialog", rect(360, 140, 500, 300));
    closeButton(b, key, 368, 146);
}

} // namespace

// Draws each open window and adds its key to windows, in the order Setup, Install, Settings. The
// flags are independent, so all three can be open at once.
void renderControlSurfaceWindows(ViewBuilder& b, const Model& m, std::vector<std::string>& windows) {
    const auto& cs = m.controlSurfaces;
    if (cs.setupOpen) {
        renderSetupWindow(b, cs);
        windows.push_back("controlsurfaces/setup");
    }
    if (cs.installOpen) {
        renderInstallWindow(b, cs);
        windows.push_back("controlsurfaces/install");
    }
    if (cs.settingsOpen) {
        renderSettingsWindow(b);
        windows.push_back("controlsurfaces/settings");
    }
}

// The titles come from the model and keep its order; they are not fixed here.
std::vector<MenuEntry> controlSurfacesMenu(const Model& m) {
    std::vector<MenuEntry> items;
    for (const auto& title : m.controlSurfaces.menuItems) items.push_back({title});
    return items;
}

// Setting a flag that is already true changes nothing, so choosing an item twice still gives one
// window. A title other than these two also answers success, without effect.
std::optional<AXError> SimulatedLogicPro::Impl::controlSurfacesMenuCommand(const std::string& item) {
    auto& cs = model.controlSurfaces;
    if (item == "Setup…") cs.setupOpen = true;
    else if (item == "Settings…") cs.settingsOpen = true;
    return AXError::success;
}

// Answers nothing for a key outside "controlsurfaces/", so the caller can tell that the key
// belongs elsewhere. Within the prefix, a key that no branch matches succeeds and changes nothing.
// The action is looked at only for menu items, where AXCancel closes the menu without choosing.
std::optional<AXError> SimulatedLogicPro::Impl::controlSurfaceAction(const std::string& key,
                                                                     const std::string& action) {
    if (!startsWith(key, "controlsurfaces/")) return std::nullopt;
    auto& cs = model.controlSurfaces;
    const std::string setup = "controlsurfaces/setup";
    const std::string params = setup + "/parameters";
    if (key == setup + "/close") {
        // The menus must be closed with the window: controlSurfaceMenuTakesKey looks only at their
        // state and would go on taking keys with nothing left on screen.
        cs.setupOpen = false;
        cs.newMenuOpen = false;
        cs.openPortMenu.reset();
        // Logic Pro rebuilds its control surfaces when the Setup window closes.
        if (mackieControlBound(cs)) surfaceReinitialised = true;
    } else if (key == setup + "/new") {
        cs.newMenuOpen = true;
    } else if (startsWith(key, setup + "/new/menu/")) {
        cs.newMenuOpen = false;
        if (action == "AXPress" && key == setup + "/new/menu/Install…") {
            cs.installOpen = true;
            // Each opening of the picker starts with no row chosen, so Add cannot install a choice
            // left from an earlier one.
            cs.selectedRow.reset();
        }
    } else if (key == params + "/output/popup" || key == params + "/input/popup") {
        // Opening one port's menu replaces the other's, as they share this field.
        cs.openPortMenu = key == params + "/output/popup" ? "output" : "input";
    } else if (startsWith(key, params + "/output/popup/menu/") || startsWith(key, params + "/input/popup/menu/")) {
        const bool output = startsWith(key, params + "/output/");
        // The 6 is the length of "/menu/": a key ending in "/output/popup/menu/Off" gives "Off".
        const std::string port = key.substr(key.rfind("/menu/") + 6);
        // Taken before the port changes, so that only the step from unbound to bound starts the
        // surface. With the output already on the internal pair, choosing it for the input
        // completes the binding; choosing the same port again does not initialise the surface a
        // second time.
        const bool wasBound = mackieControlBound(cs);
        if (action == "AXPress") (output ? cs.outputPort : cs.inputPort) = port;
        cs.openPortMenu.reset();
        // Both ports on the internal pair: Logic Pro starts talking to the surface and initialises it.
        if (!wasBound && mackieControlBound(cs)) {
            cs.answering = true;
            surfaceReinitialised = true;
        }
    } else if (key == "controlsurfaces/install/close") {
        cs.installOpen = false;
    } else if (key == "controlsurfaces/install/add") {
        if (!cs.selectedRow) return AXError::success; // nothing chosen: Add does nothing
        // The index is in range because controlSurfaceWrite stores only rows of the catalogue.
        // There is room for one device, so adding another replaces it.
        cs.installedModel = cs.catalogue[*cs.selectedRow].model;
        // A newly added device starts with both ports off and is bound only once each has been
        // chosen in the Setup window.
        cs.outputPort = "Off";
        cs.inputPort = "Off";
        cs.installOpen = false;
    } else if (key == "controlsurfaces/settings/close") {
        cs.settingsOpen = false;
    }
    return AXError::success;
}

// Selects or clears a row of the Install picker. Other keys and attributes answer nothing; a value
// that is not a boolean, or a row past the catalogue's end, is an illegal argument and leaves the
// selection alone.
std::optional<AXError> SimulatedLogicPro::Impl::controlSurfaceWrite(const std::string& key,
                                                                    const std::string& attribute,
                                                                    const AXValue& value) {
    const std::string prefix = "controlsurfaces/install/row/";
    if (!startsWith(key, prefix) || attribute != "AXSelected") return std::nullopt;
    auto on = value.boolean();
    if (!on) return AXError::illegalArgument;
    // Reads the number renderInstallWindow put into the key: "controlsurfaces/install/row/12"
    // gives 12.
    const std::size_t index = std::strtoull(key.c_str() + prefix.size(), nullptr, 10);
    auto& cs = model.controlSurfaces;
    if (index >= cs.catalogue.size()) return AXError::illegalArgument;
    if (*on) cs.selectedRow = index;
    else if (cs.selectedRow == index) cs.selectedRow.reset();
    return AXError::success;
}

// An open pop-up or New menu takes every key; Escape closes it.
bool SimulatedLogicPro::Impl::controlSurfaceMenuTakesKey(const platform::KeyboardEvent& k) {
    auto& cs = model.controlSurfaces;
    if (!cs.newMenuOpen && !cs.openPortMenu) return false;
    if (k.virtualKey == platform::keycode::escape) {
        cs.newMenuOpen = false;
        cs.openPortMenu.reset();
    }
    return true;
}

// The two members are independent: one that is absent leaves its part of the state as it was.
// Returns an error text, or nothing on success.
std::optional<std::string> readControlSurfaceScene(const nlohmann::ordered_json& member, Model& model) {
    const std::string w = "controlSurface";
    if (auto e = scene::onlyMembers(member, w, {"installed", "silent"})) return e;
    auto& cs = model.controlSurfaces;
    if (member.contains("installed")) {
        if (!member.at("installed").is_boolean()) return w + ".installed: must be true or false";
        if (member.at("installed").get<bool>()) {
            cs.installedModel = "Mackie Control";
            // Model, ports and answering are set together, giving the state that the Setup window
            // reaches by installing the device and choosing both ports.
            cs.outputPort = cs.inputPort = "Corvane-MCU-Internal";
            cs.answering = true;
        } else {
            cs.installedModel.reset();
            cs.outputPort = cs.inputPort = "Off";
            // This separates an explicit false from a missing member, which leaves answering
            // untouched; the dump relies on the difference.
            cs.answering = false;
        }
    }
    if (member.contains("silent")) {
        if (!member.at("silent").is_boolean()) return w + ".silent: must be true or false";
        cs.silent = member.at("silent").get<bool>();
    }
    return std::nullopt;
}

std::optional<nlohmann::ordered_json> dumpControlSurfaceScene(const Model& model) {
    const auto& cs = model.controlSurfaces;
    // All three conditions are needed: a scene that said "installed": false also has no model, but
    // it is not answering, so it is still dumped.
    if (!cs.installedModel && cs.answering && !cs.silent) return std::nullopt;
    // The value tells whether the device is bound, not whether one is listed: a device just added,
    // with its ports off, is dumped as false.
    nlohmann::ordered_json out{{"installed", mackieControlBound(cs)}};
    if (cs.silent) out["silent"] = true;
    return out;
}

} // namespace corvane::simlogic
