#pragma once
// The model of File > Export > All MIDI Tracks as MIDI File…: the save panel, its Go To Folder sheet
// and the faults a scene can arm (scene member `midiExportPanel`).

#include <string>
#include <vector>

namespace corvane::simlogic {

struct MIDIExportPanelFaults {
    // "late": listed only `lateSeconds` after the pick on the application clock; "never"; "two" (a
    // second window with the panel); "unidentified" (the window lacks the identifier "save-panel").
    std::string panel = "normal";
    double lateSeconds = 11.0;
    std::string close = "normal";        // "never": OK writes the file and the panel stays open
    bool okWritesNothing = false;        // OK closes the panel without writing anything
    bool sheetOnPanel = false;           // a sheet is on the panel from the start
    bool nameNotReadBack = false;        // a name write answers success and changes nothing
    bool fileAppearsAtDestination = false; // a file shows up at directory + name once the name is typed
    bool repeatedElement = false;        // the panel lists its OK button twice
    bool deepTree = false;               // the panel holds groups nested 30 deep
    int sheetClosingReads = 1;           // reads of the closing sheet that answer "invalid element"
    // Another program creates this file (an absolute path) when OK is pressed, as if it wrote at a
    // per-track export's destination while the export ran; empty: none.
    std::string okAlsoCreates;
    bool operator==(const MIDIExportPanelFaults&) const = default;
};

struct MIDIExportPanelState {
    bool open = false;
    double openedAt = 0;                 // the application clock at the pick
    std::string directory;               // the folder the panel shows
    std::string name;                    // the name field
    bool goToOpen = false;
    std::string goToText;
    int closingReadsLeft = 0;            // the sheet is going: its reads answer "invalid element"
    std::vector<std::string> written;    // the files OK wrote
    MIDIExportPanelFaults faults;
};

} // namespace corvane::simlogic
