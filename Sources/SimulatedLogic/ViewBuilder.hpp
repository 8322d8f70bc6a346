#pragma once
// What the files rendering the simulated Logic Pro share: the node builder, the common controls
// and the screen layout. Private to this directory. View.cpp renders the application and orders
// its windows; each module renders its own windows and controls beside its behaviour.

#include "SimulatedLogic/View.hpp"

#include <deque>
#include <unordered_map>

namespace corvane::simlogic {

constexpr double kScreenWidth = 1440;
constexpr double kMenuBarHeight = 24;
constexpr double kRowHeight = 50;
constexpr double kHeaderTop = 140;
constexpr double kHeaderBottom = 868;

struct ViewBuilder {
    // A deque keeps references to earlier nodes valid while later ones are added.
    std::deque<NodeSpec> nodes;
    std::unordered_map<std::string, NodeSpec*> index;
    const ViewContext& ctx;

    explicit ViewBuilder(const ViewContext& c) : ctx(c) {}

    std::string L(std::string_view english) const { return ctx.label ? ctx.label(english) : std::string(english); }

    NodeSpec& add(std::string key, std::string_view role, std::optional<platform::AXRect> frame = std::nullopt) {
        NodeSpec n;
        n.key = std::move(key);
        n.attributes["AXRole"] = platform::AXValue(std::string(role));
        n.attributes["AXEnabled"] = platform::AXValue(true);
        if (frame) {
            n.frame = frame;
            n.attributes["AXPosition"] = platform::AXValue(frame->origin);
            n.attributes["AXSize"] = platform::AXValue(frame->size);
            n.attributes["AXFrame"] = platform::AXValue(*frame);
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
    // Nodes made elsewhere, added as direct children of `parent`.
    void addNodes(const std::string& parent, const std::vector<NodeSpec>& made) {
        for (const auto& s : made) {
            NodeSpec& n = add(s.key, s.attributes.at("AXRole").string().value_or(""), s.frame);
            for (const auto& [k, v] : s.attributes) n.attributes[k] = v;
            n.elementRefs = s.elementRefs;
            n.actions = s.actions;
            n.settable = s.settable;
            child(parent, s.key);
        }
    }
};

inline platform::AXRect rect(double x, double y, double w, double h) {
    return platform::AXRect{platform::AXPoint{x, y}, platform::AXSize{w, h}};
}

// The `file://` URL of a package: percent-encoded, with a trailing slash.
std::string fileURL(const std::string& path);

struct MenuEntry {
    std::string title; // canonical English
    bool enabled = true;
    bool checked = false;
    std::string identifier{};
    std::vector<MenuEntry> submenu{};
    std::string shown{}; // the title shown, when not the translated `title`
};

void addMenu(ViewBuilder& b, const std::string& parentKey, const std::string& menuKey,
             const std::vector<MenuEntry>& items, double x, double y);
void checkBox(ViewBuilder& b, const std::string& parent, const std::string& key, std::string_view english, bool on,
              platform::AXRect frame);
void button(ViewBuilder& b, const std::string& parent, const std::string& key, std::string_view english,
            platform::AXRect frame);
void slider(ViewBuilder& b, const std::string& parent, const std::string& key, std::string_view english, double value,
            double min, double max, platform::AXRect frame, bool settable);

// Each module renders its own windows and controls, in the file that models it.
void renderMenuBar(ViewBuilder& b, const Model& m);                                        // Menus.cpp
// The File menu's items and the menu-bar title shown for "File" (ProjectPanels.cpp); the chooser,
// the Save panel and the Bounce window when open, added to `windows` (focusing the front one).
std::vector<MenuEntry> fileMenuEntries(const ViewBuilder& b, const Model& m);
std::string fileMenuBarTitle(std::string_view language, const std::function<std::string(std::string_view)>& label);
void renderSavePanel(ViewBuilder& b, const Model& m, std::vector<std::string>& windows,
                     std::optional<std::string>& focusedWindow); // SavePanel.cpp
void renderBounceWindow(ViewBuilder& b, const Model& m, std::vector<std::string>& windows,
                        std::optional<std::string>& focusedWindow); // BounceDialog.cpp
void renderProjectPanels(ViewBuilder& b, const Model& m, std::vector<std::string>& windows,
                         std::optional<std::string>& focusedWindow);
std::vector<MenuEntry> trackMenuEntries(const Model& m);                                   // TrackMenu.cpp
void disableNewTrackSheetCancel(ViewBuilder& b, const Model& m);                           // TrackMenu.cpp
void renderMainWindow(ViewBuilder& b, const Model& m);                                     // MainWindow.cpp
void renderGoToPosition(ViewBuilder& b, const Model& m);                                   // GoToPosition.cpp
void renderControlBar(ViewBuilder& b, const Model& m);                                     // Transport.cpp
void renderArrangeArea(ViewBuilder& b, const Model& m);                                    // Zoom.cpp
void renderRegions(ViewBuilder& b, const Model& m);                                        // Regions.cpp
void renderRegionInspector(ViewBuilder& b, const Model& m);                                // Quantize.cpp
void renderLocatorFields(ViewBuilder& b, const Model& m, const std::string& controlBar);   // Locators.cpp
void renderMarkerList(ViewBuilder& b, const Model& m, const std::string& key);             // MarkerList.cpp
void renderMarkerLists(ViewBuilder& b, const Model& m, std::vector<std::string>& windows); // MarkerList.cpp
bool markerListIsMain(const Model& m);                                                    // MarkerList.cpp
std::string markerListFocusKey(const Model& m);                                           // MarkerList.cpp
std::vector<MenuEntry> navigateMenuEntries(const Model& m);                               // MarkerListEditing.cpp
void renderDialog(ViewBuilder& b, const Dialog& d, const std::string& parent, bool sheet); // Dialogs.cpp
// The Mixer, in the main window or in its own; answers the key of its own window when it has one.
void renderLibraryPanel(ViewBuilder& b, const Model& m);                                   // LibraryPanel.cpp
std::optional<std::string> renderMixer(ViewBuilder& b, const Model& m);                  // Mixer/Mixer.cpp
// The Control Surface Setup, Install and Settings windows that are open, added to `windows`.
void renderControlSurfaceWindows(ViewBuilder& b, const Model& m, std::vector<std::string>& windows); // ControlSurfaceSetup.cpp
// The items of Logic Pro > Control Surfaces.
std::vector<MenuEntry> controlSurfacesMenu(const Model& m);
// EditMenu.cpp: the Edit menu's Undo and Redo entries, their titles and shortcuts and the Window
// menu's Step Input Keyboard title (after the menus are built), the Step Input Keyboard window
// when open (added to `windows`), and whether the application's AXWindows is answered live.
std::vector<MenuEntry> editMenuEntries(const Model& m);
void decorateMenuBar(ViewBuilder& b, const Model& m);
void renderStepInputKeyboard(ViewBuilder& b, const Model& m, std::vector<std::string>& windows);
bool stepInputWindowsLive(const Model& m);                               // ControlSurfaceSetup.cpp
// The Key Commands window when open, added to `windows`.
void renderKeyCommandsWindow(ViewBuilder& b, const Model& m, std::vector<std::string>& windows); // KeyCommandsWindow.cpp
// Plug-in windows with a preset pop-up, and the Tempo List, when open, added to `windows`.
void renderPluginPresetWindows(ViewBuilder& b, const Model& m, std::vector<std::string>& windows); // PluginPresets.cpp
void renderTempoList(ViewBuilder& b, const Model& m, std::vector<std::string>& windows);          // TempoList.cpp
// The key of the Mixer element holding keyboard focus (its name editor or a strip), if shown.
std::optional<std::string> mixerFocusKey(const Model& m);                                  // Mixer/Mixer.cpp
std::optional<std::string> openMenuFocusKey(const Model& m); // Mixer/MixerNavigation.cpp: the open menu, when it holds focus
// The Mixer area's selection and visible strips, and what its strips answer a focus proof.
void decorateMixerForNavigation(ViewBuilder& b, const Model& m, const std::string& area); // Mixer/MixerNavigation.cpp
void decorateMixerForAssociation(ViewBuilder& b, const Model& m); // Mixer/MixerAssociation.cpp
bool mixerMenuHidesFocusedWindow(const Model& m);                 // Mixer/MixerAssociation.cpp
// The tracks area's focus holder and scroll value; the key of the focused tracks-area element.
void renderTrackStackFocus(ViewBuilder& b, const Model& m);
// The scene's interface drift over the rendered nodes (InterfaceDrift.cpp).
void applyInterfaceDrift(ViewBuilder& b, const Model& m);
// The header's name element in the scene's shape, and the rename editor and window variants.       // TrackRename.cpp
void renderTrackNameElement(ViewBuilder& b, const Model& m, const Track& t, const std::string& rowKey, double y);
void renderTrackRenameWindows(ViewBuilder& b, const Model& m, std::vector<std::string>& windows);                                // TrackStacks.cpp
std::optional<std::string> trackStackFocusKey(const ViewBuilder& b, const Model& m);       // TrackStacks.cpp

} // namespace corvane::simlogic
