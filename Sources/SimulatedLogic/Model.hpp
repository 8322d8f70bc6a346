#pragma once
// The simulated Logic Pro's model: plain data, loadable from and dumpable to a scene file.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedLogic/DesktopScene.hpp"
#include "SimulatedLogic/ExportPanel/ExportPanelModel.hpp"
#include "SimulatedLogic/InterfaceDriftModel.hpp"
#include "SimulatedLogic/MIDIExportPanel/MIDIExportPanelModel.hpp"
#include "SimulatedLogic/Mixer/MixerModel.hpp"
#include "SimulatedLogic/Mixer/MixerNavigationModel.hpp"
#include "SimulatedLogic/SetupWindowsModel.hpp"
#include "SimulatedLogic/LibraryPanel.hpp"
#include "SimulatedLogic/MarkerListEditing.hpp"
#include "SimulatedLogic/MIDIImport.hpp"
#include "SimulatedLogic/PluginPresets.hpp"
#include "SimulatedLogic/PressFaultsModel.hpp"
#include "SimulatedLogic/ProjectPanelsModel.hpp"
#include "SimulatedLogic/TempoList.hpp"
#include "SimulatedLogic/RegionsModel.hpp"
#include "SimulatedLogic/TrackRenameModel.hpp"
#include "SimulatedLogic/TrackStacksModel.hpp"

namespace corvane::simlogic {

enum class TrackType { audio, softwareInstrument, drummer, externalMIDI, aux, bus, master, stack };
std::string_view trackTypeName(TrackType type); // scene spelling: "audio", "software_instrument"...
std::optional<TrackType> trackTypeFromName(std::string_view name);

struct Track {
    std::uint64_t id = 0; // stable identity inside one run (not part of a scene)
    std::string name;
    TrackType type = TrackType::audio;
    bool mute = false;
    bool solo = false;
    bool arm = false;
    bool inputMonitoring = false;
    bool selected = false;
    bool hidden = false;
    std::optional<std::string> stack; // name of the stack track this track belongs to
    double volume = 0.0;              // dB
    int pan = 0;                      // -64...63
    std::string automation = "Read";  // automation mode shown on the header
    bool stackOpen = false;           // stack tracks: members shown
    std::optional<std::string> stripName; // the Mixer strip keeps a name of its own (else the track's)
};

struct Marker {
    std::string name;
    std::string position = "1.1.1.1"; // bar.beat.division.tick
    bool selected = false;            // row selection in the Marker List (not in a scene)
};

// How a dialog window presents itself. The look-alikes are windows the system must not mistake
// for blocking dialogs.
enum class DialogStyle {
    standard,      // AXDialog; modal when blocking, AXModal false otherwise
    systemDialog,  // AXSystemDialog, modal
    inputSource,   // untitled AXDialog whose only child is a keyboard-layout button
    smartControls, // untitled AXDialog holding the Smart Controls toggle (a docked pane)
};

struct Dialog {
    std::uint64_t id = 0;
    DialogStyle style = DialogStyle::standard; // not part of a scene
    std::string title;
    bool blocking = true;
    std::vector<std::string> buttons;
    std::optional<std::string> defaultButton;
    bool sheet = false; // shown as a sheet of the main window instead of its own window
    std::string lookAlike; // a dialog-shaped window that does not block (LookAlikes.hpp); empty: a dialog
};

struct Transport {
    bool playing = false;
    bool recording = false;
    bool paused = false;
    bool cycle = false;
    bool metronome = false;
    bool countIn = false;
    bool autopunch = false;
    std::string position = "1.1.1.1";
    std::string cycleStart = "1.1.1.1";
    std::string cycleEnd = "5.1.1.1";
    // The control bar shows the cycle locators as text fields ("Cycle Start", "Cycle End").
    bool locatorFields = false;
};

// The demo project's package, in the Music folder of the user's home ($HOME, else the password
// database's), as a user's own project would be; empty (untitled) when no home is known.
std::string demoProjectPath();

struct Project {
    std::string name = "Demo";
    std::string path = demoProjectPath(); // empty: untitled, never saved
    double tempo = 120.0;
    std::string signature = "4/4";
    int sampleRate = 48000;
    std::string keySignature = "C major";
    bool open = true;
    bool dirty = false;
    // The track count a saved package states (its NumberOfTracks); unset: the number of tracks.
    std::optional<int> savedTrackCount;
};

// How a lifecycle statement (activate, quit) misbehaves: "ignore" answers success and changes
// nothing; "slow" runs past the caller's deadline (the runner reports a time-out) and the change
// comes later; "fail" exits 1 with " execution error \n" on standard error.
enum class LifecycleFault { none, ignore, slow, fail };
std::string_view lifecycleFaultName(LifecycleFault fault);
std::optional<LifecycleFault> lifecycleFaultFromName(std::string_view name);

struct Application {
    bool running = true;
    LifecycleFault activateFault = LifecycleFault::none;
    LifecycleFault quitFault = LifecycleFault::none;
    // A lifecycle change is made only after the running state was looked at this many more times
    // (the workspace, the process list and the window list each look); 0: at once.
    int lifecycleDelay = 0;
    // The change still to come and how many more looks it waits for.
    std::optional<bool> pendingRunning;
    int pendingLooks = 0;
    bool trusted = true;
    // False: no bundle on this machine; the workspace locates none and cannot launch it.
    bool installed = true;
    std::string locale = "en";
    std::string version = "12.0.1";
    std::string build = "6000";
    bool hidden = false; // hidden (Command-H): its windows are off screen, its interface still readable
    // Where the application bundle lies (its factory preset folders inside); empty: the default location,
    // which does not exist on this system.
    std::string bundlePath;
    // How opening a project misbehaves: "refuse" fails the open; "perturb" opens it, and then the project
    // at `perturbProjectPath` comes to the front before the front document's path is next asked for.
    std::string openFault = "none";
    std::string perturbProjectPath;
    bool perturbPending = false;
};

struct Windows {
    bool markerList = false;
    bool mixer = false;
};

// The menu bar's open menu, the Edit menu's undo history and the Step Input Keyboard window
// (EditMenu.cpp; scene member "menus").
// How Edit > Undo misbehaves: its title names another action, it is disabled, it is not in the
// Edit menu, or its press changes nothing.
enum class UndoFault { none, otherAction, disabled, missing, noEffect };

struct MenuBarState {
    std::vector<std::string> undo; // action names behind Edit > Undo, the next to undo last
    std::vector<std::string> redo; // behind Edit > Redo, the next to redo last
    bool listedOnlyWhenOpen = false; // a closed menu-bar item lists no AXMenu child
    int opensOnPress = 1;            // the press of a menu-bar item that opens its menu (1 or 2)
    bool stepInputKeyboard = false;  // the Step Input Keyboard window is open
    int stepInputLagReads = 0;       // AXWindows reads that still show the window as before a toggle
    bool windowListReadFails = false; // AXWindows cannot be read while the Step Input Keyboard matters
    bool cancelLeavesOpen = false;   // AXCancel on a menu-bar item answers success and leaves its menu open
    UndoFault undoFault = UndoFault::none;
    // Transient.
    std::string openMenu; // the menu-bar item whose menu is open
    int pressesTowardOpen = 0;
    int stepInputPendingReads = 0;
};

// Transient interface state (never in a scene).
struct InterfaceState {
    std::string displayMode = "Beats & Project";
    bool displayMenuOpen = false;
    bool markerEditMenuOpen = false;
    bool hiddenTracksShown = false;
    bool catchPlayhead = true;     // transport look-alikes in the tracks area (LookAlikes.hpp)
    bool loopBrowserShown = false;
    // The Go To Position dialog and the text typed into its field.
    bool goToPositionOpen = false;
    std::string goToPositionText;
    // The dialog as a modal floating window with Cancel and close buttons instead of the plain
    // modal dialog (scene member "goToPosition", GoToPositionScene.hpp).
    bool goToPositionFloating = false;
    // The Arrange zoom sliders, 0 (out) to 1 (in).
    double horizontalZoom = 0.5;
    double verticalZoom = 0.5;
    // The tempo slider's number field, opened by a double-click, and what was typed into it.
    bool tempoEntryOpen = false;
    std::string tempoEntryText;
    // The text field being edited (view key) and its editing buffer.
    std::optional<std::string> focusedField;
    std::string editBuffer;
    bool replaceOnType = false;
    bool frontmost = true;
    // What the key of Logic Pro's "Toggle Track Record Enable" command does (TrackHeaders.cpp).
    enum class ArmKey { togglesRecordEnable, unmapped, startsRecording };
    ArmKey armKey = ArmKey::togglesRecordEnable;
    std::uint16_t armKeyCode = 14;       // E
    std::uint64_t armKeyFlags = 0x60000; // Control and Shift
    // Track > Delete Track asks in a sheet ("Delete", "Cancel") before deleting (TrackHeaders.cpp).
    bool confirmTrackDeletion = false;
    // How that sheet's Delete button answers a press: it deletes, it refuses (an error status,
    // nothing done) or it ignores (success, nothing done).
    enum class DeleteButton { works, refuses, ignores };
    DeleteButton deleteButton = DeleteButton::works;
    std::optional<std::uint64_t> deleteSheet; // the open delete sheet's dialog id
    // Track > New … Track asks in the New Track sheet ("Create", a disabled "Cancel"); Create adds
    // the track that many seconds later (TrackMenu.cpp).
    bool newTrackSheet = false;
    double newTrackCreateDelay = 0;
    std::optional<std::uint64_t> newTrackSheetId;
    TrackType newTrackSheetType = TrackType::audio;
    // Track menu items (canonical English titles, sort leaves by their own title) shown disabled.
    std::set<std::string> disabledTrackMenuItems;
    // A header row's AXSelected still reads 0 for this many reads after its track became selected
    // (-1: it never reads selected), as a slow interface shows a selection late (MainWindow.cpp).
    int headerSelectionReadLag = 0;
    std::map<std::uint64_t, int> headerSelectionReadsLeft; // by selected track; absent: not yet read
};

// The scene's own behaviour: a change the application makes by itself `at` seconds after the scene
// was loaded (a track added as if another hand added it).
struct ScheduledChange {
    double at = 0;
    Track addTrack;
};

struct Model {
    Application application;
    Project project;
    Transport transport;
    std::vector<Track> tracks;
    std::vector<Marker> markers;
    Windows windows;
    std::vector<Dialog> dialogs;
    std::vector<ScheduledChange> scheduled; // still to come, in the order given
    MixerState mixer;
    ControlSurfaceState controlSurfaces;
    KeyCommandsState keyCommands;
    LibraryPanelState library;
    PluginPresetsState pluginPresets;
    MIDIImportState midiImport;
    TempoListState tempoList;
    RegionsState regions;
    ProjectPanelsState projectPanels;
    ExportPanelState exportPanel;
    MIDIExportPanelState midiExportPanel;
    MenuBarState menus;
    PressFaults pressFaults;
    InterfaceState ui;
    TrackStackInterface trackStacks;
    TrackRenameState trackRename;
    MixerNavigationState mixerNavigation;
    MarkerListInterface markerListUI;
    DesktopScene desktop;
    InterfaceDrift interfaceDrift;
    std::uint64_t nextId = 1;

    Track* trackById(std::uint64_t id);
    const Track* trackById(std::uint64_t id) const;
    Track* trackByName(std::string_view name);
    // Gives every track and dialog without one a fresh id.
    void assignIds();
    // The tracks shown as header rows, in order: stack members only while their stack is open,
    // hidden tracks only while hidden tracks are shown.
    std::vector<const Track*> visibleTracks() const;
};

// The ordered display modes of the control bar's display-mode pop-up. "Beats" makes the
// Playhead Position group show bar, beat, division and tick.
const std::vector<std::string>& displayModes();

} // namespace corvane::simlogic
