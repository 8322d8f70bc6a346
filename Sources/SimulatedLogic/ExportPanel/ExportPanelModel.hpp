#pragma once
// The model of File > Export > All Tracks as Audio Files…: the panel, its browser and the export's
// progress window, with the faults a scene can arm (scene member `exportPanel`).

#include <string>
#include <vector>

namespace corvane::simlogic {

struct ExportPanelFaults {
    std::string panel = "normal";      // "late": listed only after `lateReads` window-list reads; "never"; "two"
    int lateReads = 2;
    bool unmeasuredLabels = false;     // Export and Cancel in a language no label set holds
    std::string leaf = "enabled";      // "disabled", "noEnabled" (no AXEnabled attribute)
    std::string exportItemLabel;       // File > Export shown in this text instead
    bool buttonReadFails = false;      // the Cancel button's AXValue read answers -25204
    std::string progress = "normal";   // "never_ends", "never_shows"
    bool exportIgnored = false;        // the Export press does nothing at all
    bool intoSubfolder = false;        // the files land in a "Bounces" folder inside the chosen one
    int fewerFiles = 0;                // this many tracks get no file
    bool selectionIgnored = false;     // sidebar and browser selections change nothing
    bool cancelIgnored = false;
    std::vector<std::string> hiddenNames;  // names the browser leaves out (besides names beginning with ".")
    bool operator==(const ExportPanelFaults&) const = default;
};

struct ExportPanelState {
    bool open = false;
    int readsUntilListed = 0;
    std::vector<std::string> columns;  // the directories the browser shows, one column each
    std::string folder;                // the chosen destination ("" before any choice)
    int progressReads = 6;             // window-list reads the progress window stays listed
    int progressReadsLeft = 0;
    bool progressShown = false;
    std::vector<std::string> volumePaths;  // further paths whose volumes the sidebar lists
    std::vector<std::string> written;      // the files the last export wrote
    ExportPanelFaults faults;
};

}  // namespace corvane::simlogic
