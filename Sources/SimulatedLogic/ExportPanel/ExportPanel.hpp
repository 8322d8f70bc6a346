#pragma once
// File > Export > All Tracks as Audio Files… (ExportPanel.cpp): the menu item, the panel with its
// sidebar of volumes and its column browser of real folders, the Export press writing one short WAV
// per populated track, the progress window, and the scene member `exportPanel`. Private to this
// directory.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedLogic/ViewBuilder.hpp"

namespace corvane::simlogic {

struct Model;

// The File menu's Export item with its one leaf.
MenuEntry exportPanelMenuEntry(const ViewBuilder& b, const Model& m);
// After the menu bar is rendered: the leaf without AXEnabled when the scene says so.
void decorateExportPanelMenu(ViewBuilder& b, const Model& m);
void renderExportPanel(ViewBuilder& b, const Model& m, std::vector<std::string>& windows,
                       std::optional<std::string>& focusedWindow);
// Whether the window list is read live (a late panel or a progress window counts its reads).
bool exportPanelWindowsLive(const Model& m);
// The panel's texts in an interface language ("en", "ko", ... "zh_TW").
std::string exportPanelLabel(std::string_view english, std::string_view language);

std::optional<std::string> readExportPanelScene(const nlohmann::ordered_json& exportPanel, Model& model);
nlohmann::ordered_json dumpExportPanelScene(const Model& model);

}  // namespace corvane::simlogic
