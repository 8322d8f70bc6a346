#pragma once
// File > Export > All MIDI Tracks as MIDI File… (MIDIExportPanel.cpp): the leaf under File > Export,
// the save panel it opens with its column browser of real folders, name field, OK and Cancel, the
// Go To Folder sheet, the Standard MIDI File OK writes, and the scene member `midiExportPanel`.
// Private to this directory and the shared tables that call it.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "SimulatedLogic/ViewBuilder.hpp"

namespace corvane::simlogic {

struct Model;

// The leaf the File menu's Export item gains.
MenuEntry midiExportPanelMenuLeaf(const Model& m);
void renderMIDIExportPanel(ViewBuilder& b, const Model& m, std::vector<std::string>& windows,
                           std::optional<std::string>& focusedWindow);
// Whether the window list is read live (a late panel counts the clock).
bool midiExportPanelWindowsLive(const Model& m);

// The format-1 file Logic Pro writes of the project's MIDI tracks: a conductor track with the tempo
// and signature, then one track per MIDI track named by its instrument name, with its regions' notes.
std::vector<std::uint8_t> midiExportFileBytes(const Model& m);

std::optional<std::string> readMIDIExportPanelScene(const nlohmann::ordered_json& member, Model& model);
nlohmann::ordered_json dumpMIDIExportPanelScene(const Model& model);

} // namespace corvane::simlogic
