#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"
#include "SimulatedLogic/ExportPanel/ExportPanel.hpp"

#include <array>

// File > New: the "Choose a Project" chooser (an "Empty Project" text and a Choose button) or, as a
// scene says, a project created at once; either way an untitled project ("Untitled 1 - Tracks")
// without tracks opens, and a while later its mandatory New Track sheet (Cancel disabled) shows.
// The File menu itself (New, Close Project, Save, Save As…, Bounce > Project or Section…) and its
// title, which Logic Pro spells per interface language.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

// Logic Pro's own titles of the File menu and its New item per interface language (Italian keeps
// "File"); the shared label translation cannot tell File > New from other "New" buttons.
const std::array<std::pair<const char*, std::array<const char*, 2>>, 9>& fileTitles() {
    static const std::array<std::pair<const char*, std::array<const char*, 2>>, 9> titles{{
        {"ko", {"\uD30C\uC77C", "\uC2E0\uADDC"}},
        {"ja", {"\u30D5\u30A1\u30A4\u30EB", "\u65B0\u898F"}},
        {"de", {"Ablage", "Neu"}},
        {"es", {"Archivo", "Nuevo"}},
        {"fr", {"Fichier", "Nouveau"}},
        {"it", {"File", "Nuovo"}},
        {"pt", {"Arquivo", "Novo"}},
        {"zh_CN", {"\u6587\u4EF6", "\u65B0\u5EFA"}},
        {"zh_TW", {"\u6A94\u6848", "\u65B0\u589E"}},
    }};
    return titles;
}

// Any other language shows what the label translator makes of the English title.
std::string fileTitle(std::string_view language, int which, std::string_view english,
                      const std::function<std::string(std::string_view)>& label) {
    for (const auto& [lang, forms] : fileTitles())
        if (language == lang) return forms[static_cast<std::size_t>(which)];
    return label ? label(english) : std::string(english);
}

const std::string kChooser = "projectchooser";

} // namespace

std::string fileMenuBarTitle(std::string_view language, const std::function<std::string(std::string_view)>& label) {
    return fileTitle(language, 0, "File", label);
}

std::vector<MenuEntry> fileMenuEntries(const ViewBuilder& b, const Model& m) {
    const bool open = m.project.open;
    MenuEntry newItem{"New"};
    newItem.shown = fileTitle(b.ctx.language, 1, "New", b.ctx.label);
    // Logic disables its document-modifying File items while it is in the background.
    return {newItem,
            {"Close Project", open},
            {"Save", open && !m.project.path.empty()},
            {"Save As\u2026", open && m.ui.frontmost},
            {"Bounce", open, false, {}, {{"Project or Section\u2026", open}}},
            exportPanelMenuEntry(b, m)};
}

void renderProjectPanels(ViewBuilder& b, const Model& m, std::vector<std::string>& windows,
                         std::optional<std::string>& focusedWindow) {
    const auto& p = m.projectPanels;
    if (p.chooserOpen) {
        NodeSpec& w = b.add(kChooser, "AXWindow", rect(320, 150, 800, 560));
        w.attributes["AXTitle"] = AXValue(b.L("Choose a Project"));
        w.attributes["AXSubrole"] = AXValue("AXStandardWindow");
        w.attributes["AXDocument"] = AXValue();
        w.attributes["AXMain"] = AXValue(true);
        b.child("app", kChooser);
        NodeSpec& tile = b.add(kChooser + "/empty", "AXStaticText", rect(360, 220, 160, 20));
        tile.attributes["AXValue"] = AXValue(b.L("Empty Project"));
        b.child(kChooser, kChooser + "/empty");
        NodeSpec& choose = b.add(kChooser + "/choose", "AXButton", rect(1000, 670, 100, 28));
        choose.attributes["AXTitle"] = AXValue(b.L("Choose"));
        choose.actions = {"AXPress"};
        b.child(kChooser, kChooser + "/choose");
        windows.push_back(kChooser);
        focusedWindow = kChooser;
    }
    renderSavePanel(b, m, windows, focusedWindow);
    renderBounceWindow(b, m, windows, focusedWindow);
}

std::optional<AXError> SimulatedLogicPro::Impl::projectMenuCommand(const std::string& item) {
    auto& p = model.projectPanels;
    if (item == "New") {
        if (p.newProject == "direct") openUntitledProject();
        else p.chooserOpen = true;
        return AXError::success;
    }
    if (item == "Save As\u2026") {
        openSavePanel();
        return AXError::success;
    }
    if (item == "Bounce/menu/Project or Section\u2026") {
        if (!p.faults.bounceNeverOpens) p.bounceOpen = true;
        return AXError::success;
    }
    if (item == "Close Project") {
        closeSavePanel();
        p.bounceOpen = false;
        p.newTrackSheetDueAt.reset();
    }
    return std::nullopt;
}

void SimulatedLogicPro::Impl::openUntitledProject() {
    stopPlaying();
    Model fresh;
    fresh.application = model.application;
    fresh.ui.frontmost = model.ui.frontmost;
    fresh.ui.newTrackCreateDelay = model.ui.newTrackCreateDelay; // how late Create's track lands
    fresh.nextId = model.nextId;
    fresh.menus = model.menus;
    fresh.menus.openMenu.clear();
    fresh.projectPanels = model.projectPanels;
    auto& p = fresh.projectPanels;
    p.chooserOpen = false;
    p.savePanelOpen = p.goToFolderOpen = p.replaceSheetOpen = p.bounceOpen = false;
    fresh.project.name = "Untitled " + std::to_string(++p.untitledCount);
    fresh.project.path.clear();
    fresh.project.open = true;
    fresh.tracks.clear();
    fresh.markers.clear();
    p.newTrackSheetDueAt = clock() + p.newTrackSheetDelay;
    model = std::move(fresh);
}

bool SimulatedLogicPro::Impl::projectPanelsDue() {
    auto& p = model.projectPanels;
    if (!p.newTrackSheetDueAt || clock() < *p.newTrackSheetDueAt) return false;
    p.newTrackSheetDueAt.reset();
    if (!model.project.open) return false;
    Dialog sheet;
    sheet.title = label("New Track");
    sheet.buttons = {label("Cancel"), label("Create")};
    sheet.defaultButton = sheet.buttons.back();
    sheet.sheet = true;
    model.dialogs.push_back(sheet);
    model.assignIds();
    model.ui.newTrackSheetId = model.dialogs.back().id;
    model.ui.newTrackSheetType = TrackType::softwareInstrument;
    if (p.faults.createIgnored)
        actionFaults.push_back({"dialog/" + std::to_string(*model.ui.newTrackSheetId) + "/button/1", "AXPress", false,
                                AXError::success, std::nullopt});
    return true;
}

std::optional<AXError> SimulatedLogicPro::Impl::projectPanelsAction(const std::string& key, const std::string& action) {
    if (key == kChooser + "/choose") {
        if (action != "AXPress") return AXError::actionUnsupported;
        openUntitledProject();
        return AXError::success;
    }
    if (startsWith(key, kChooser)) return AXError::success;
    if (auto status = savePanelAction(key, action)) return status;
    return bounceWindowAction(key, action);
}

} // namespace corvane::simlogic
