#pragma once
// The project-level panels of the simulated Logic Pro: File > New with its "Choose a Project" chooser
// (or a project created directly), the new project's New Track sheet shown after a delay, the
// File > Save As… panel with its Go to Folder and replace sheets, and the Bounce window
// (ProjectPanels.cpp, SavePanel.cpp, BounceDialog.cpp; scene member "projectPanels").

#include <optional>
#include <vector>
#include <string>

namespace corvane::simlogic {

struct ProjectPanelsState {
    // File > New opens the chooser ("chooser") or creates the project at once ("direct").
    std::string newProject = "chooser";
    // Seconds after a new project opens until its mandatory New Track sheet shows.
    double newTrackSheetDelay = 1.0;
    // The Save panel is a sheet of the main window ("sheet") or a dialog window of its own ("dialog").
    std::string savePanel = "sheet";
    // The keystrokes that open the panel's Go to Folder sheet: "both", "command_shift_g", "slash" or "none".
    std::string goToFolderKeys = "both";
    struct Faults {
        bool saveWritesNothing = false; // Save closes the panel and writes nothing
        bool replaceSheet = false;      // Save over an existing package asks in a replace sheet first
        bool escapeIgnored = false;     // Escape leaves the Save panel open
        bool createIgnored = false;     // the new project's New Track sheet ignores Create
        bool bounceNeverOpens = false;  // Bounce > Project or Section… opens nothing
        bool operator==(const Faults&) const = default;
    } faults;

    // Transient (never in a scene).
    bool chooserOpen = false;
    int untitledCount = 0;
    std::optional<double> newTrackSheetDueAt; // on the application's clock
    bool savePanelOpen = false;
    std::string saveDirectory;
    std::string saveName;
    bool saveAsFolder = false;
    bool goToFolderOpen = false;
    std::string goToFolderText;
    bool replaceSheetOpen = false;
    bool bounceOpen = false;
};

// What the bounce script carries: the forms it tries for the File menu, the Bounce item and the
// Project or Section… item, the forms it looks for in the new window's name, and whether it counts
// the windows and sheets before its click (only what is new after the click then counts).
struct BounceScriptRequest {
    std::vector<std::string> fileForms;
    std::vector<std::string> bounceForms;
    std::vector<std::string> targetForms;
    std::vector<std::string> seenForms;
    bool countsBefore = false;
};

} // namespace corvane::simlogic
