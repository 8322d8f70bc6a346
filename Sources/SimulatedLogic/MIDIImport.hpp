#pragma once
// File > Import > MIDI File in the simulated Logic Pro (MIDIImport.cpp), as the import script drives
// it through System Events: a stale Import panel closed first, the menu command found by its
// labels, the open panel, the go-to-folder field, the Import panel and its button, and the tempo
// alert that a file carrying tempo raises (declined: the tempo map is unchanged; answered
// otherwise or not at all: it stays open). The import adds a track named as the scene says with a
// MIDI region from the playhead's bar to the end of the bar in which the file's last note ends (at
// the file's division and first time signature; one bar for a file without notes or that does not
// read as one). Its scene member, read and dumped in the same shape:
//   "midiImport": {"trackName": "Imported MIDI", "trackType": "software_instrument",
//                  "tempoAlert": true,
//                  "regions": [{"track": "Imported MIDI", "name": "Imported MIDI", "startBar": 1, "endBar": 2,
//                               "kind": "midi"}],
//                  "imported": ["/path/of/an/imported.mid"],
//                  "importedBytes": ["4D 54 68 64 ..."],
//                  "faults": {"failAt": "menu", "ignoreImport": false, "preflight": "denied"}}
// failAt: "menu", "openPanel", "goToFolder", "panel", "button" or "buttonDisabled" (the script's
// matching failure reply); ignoreImport: the script completes and nothing is imported; preflight:
// "denied" or "timeout" for the System Events automation probe. importedBytes keeps each imported
// file's bytes as it was read at the import (upper-case hex, one blank between bytes), so a test can
// compare what reached Logic Pro after the server has removed the file.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvane::simlogic {

struct Model;

struct SimRegion {
    std::string track;
    std::string name;
    int startBar = 1;
    int endBar = 2;
    std::string kind = "midi";
};

struct MIDIImportState {
    std::string trackName = "Imported MIDI";
    std::string trackType = "software_instrument";
    bool tempoAlert = false;
    std::vector<SimRegion> regions;    // the regions imports created
    std::vector<std::string> imported; // the files imported, in order
    std::vector<std::string> importedBytes; // their bytes at the import, as hex
    struct Faults {
        std::string failAt;
        bool ignoreImport = false;
        std::string preflight; // "", "denied", "timeout"
    } faults;
};

// What the import script carries, as the osascript substitute reads it.
struct MIDIImportScriptRequest {
    std::string path;
    std::vector<std::string> fileMenuLabels, importItemLabels, midiFileItemLabels;
    std::vector<std::string> stalePanelTitles, panelTitles, importButtonNames, tempoPhrases, declineNames;
};

std::optional<std::string> readMIDIImportScene(const nlohmann::ordered_json& midiImport, Model& model);
nlohmann::ordered_json dumpMIDIImportScene(const Model& model);

} // namespace corvane::simlogic
