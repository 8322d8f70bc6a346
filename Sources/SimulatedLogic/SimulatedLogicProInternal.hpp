#pragma once
// The inside of SimulatedLogicPro, shared by the files that each model one thing of Logic Pro
// (transport, main window, marker list, menus, dialogs...). Private to this directory.
//
// The core (SimulatedLogicPro.cpp) keeps the model's root, the lock, the render loop that keeps
// element identity per key, and the dispatch that hands every action, value write, key and click
// to the module owning its key. A module answers nothing (std::nullopt, false) for keys it does not
// own, so a new module only adds its own functions and one line in each dispatch.

#include "Platform/Events/Events.hpp"
#include "Platform/TestRecord.hpp"
#include "SimulatedLogic/SimulatedLogicPro.hpp"
#include "SimulatedLogic/View.hpp"

#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace corvane::simlogic {

inline std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

inline bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Typed text arrives as UTF-16, as CGEvent carries it.
std::string utf8(const std::u16string& text);

inline bool isReturnKey(const platform::KeyboardEvent& k) {
    return k.virtualKey == platform::keycode::returnKey || k.virtualKey == platform::keycode::keypadEnter;
}

// --- Positions (Transport.cpp) ------------------------------------------------------------
// 960 ticks a beat, 4 divisions a beat; the signature's numerator is the beats in a bar.
constexpr long long kTicksPerBeat = 960;
constexpr long long kDivisionsPerBeat = 4;
constexpr long long kTicksPerDivision = kTicksPerBeat / kDivisionsPerBeat;

struct BarPosition {
    long long bar = 1, beat = 1, division = 1, tick = 1;
};

long beatsPerBar(const std::string& signature);
BarPosition parsePosition(const std::string& text); // "bar.beat.division.tick"
long long ticksOf(const std::string& position, const std::string& signature);
BarPosition barPositionAt(long long ticks, const std::string& signature);
std::string positionText(const BarPosition& p);

// The model's lock. A host may put off its first render until something needs the view (the shipped
// server does, so that its start does not pay for a view nobody has read yet): the first `lock()`
// renders then. Reads of the model alone lock `modelOnly()` and leave the render waiting.
class ModelLock {
public:
    void lock() {
        mutex_.lock();
        if (!pendingRender_) return;
        auto render = std::exchange(pendingRender_, nullptr);
        try {
            render();
        } catch (...) {
            mutex_.unlock();
            throw;
        }
    }
    void unlock() { mutex_.unlock(); }
    std::mutex& modelOnly() { return mutex_; }
    // Called with the lock held.
    void deferFirstRender(std::function<void()> render) { pendingRender_ = std::move(render); }

private:
    std::mutex mutex_;
    std::function<void()> pendingRender_;
};

struct SimulatedLogicPro::Impl {
    SimulatedLogicPro& owner;
    mutable ModelLock mutex;
    // Set when Logic Pro (re)initialised the bound control surface; the listener hears it once the
    // lock is released.
    bool surfaceReinitialised = false;
    std::function<void()> surfaceListener;
    Model model;
    std::string language = "en";
    LabelTranslator translator;
    std::function<double()> clock;

    std::map<std::string, platform::AXElement, std::less<>> elements;
    std::unordered_map<std::uint64_t, std::string> keysBySerial;
    std::vector<NodeSpec> shownNodes; // as last rendered; hit tests and enabled checks read them

    // Where the running playhead was measured last: it advances from there with the clock.
    double playStartClock = 0;
    // When the scene was loaded: its scheduled changes are timed from here.
    double sceneLoadedAt = 0;
    long long playStartTicks = 0;

    struct ActionFault {
        std::string key;
        std::string action;
        bool refuse = true;
        platform::AXError status = platform::AXError::cannotComplete;
        std::optional<int> times;
    };
    std::vector<ActionFault> actionFaults;
    // Presses that answer, and take effect, only that many seconds later (DelayedPress.cpp).
    std::map<std::string, double> delayedPresses;
    std::set<std::string> vanished;
    // Header check boxes forced to read the mixed value 2, by view key.
    std::set<std::string> mixedCheckboxes;
    // The forms of HeaderForms.cpp, applied to every render.
    struct HeaderForms {
        std::map<std::string, std::map<std::string, platform::AXValue>> overrides; // view key → attributes
        std::set<std::string> secondVolumeSliders;                                 // row keys
        SimulatedLogicPro::MainWindowListing mainWindowListing = SimulatedLogicPro::MainWindowListing::once;
    } headerForms;
    void applyHeaderForms(std::vector<NodeSpec>& nodes) const;
    struct ArmedHandEdit {
        SimulatedLogicPro::HandEdit edit;
        std::uint64_t trackId = 0;
        int seen = 0; // presses and writes on the edit's element so far
    };
    std::vector<ArmedHandEdit> handEdits;
    // Records for tests: kept only while a test turns them on (setTestRecording).
    platform::TestRecord<ReceivedEvent> events{"received events", 10000, false};
    platform::TestRecord<std::string> dialogLog{"dialog button presses", 10000, false};

    std::shared_ptr<platform::MIDIServices> midi;
    platform::MIDIClientRef midiClient = 0;
    platform::MIDIPortRef midiInput = 0;
    platform::MIDIEndpointRef midiSource = 0;
    platform::TestRecord<MIDIReceived> midiLog{"received MIDI", 10000, false};

    explicit Impl(SimulatedLogicPro& o) : owner(o) {}

    platform::AXElementTree& tree() { return *owner.tree_; }

    static platform::AXError toggle(bool& flag) {
        flag = !flag;
        return platform::AXError::success;
    }

    // --- Core (SimulatedLogicPro.cpp) -----------------------------------------------------
    std::string label(std::string_view english) const;
    // The application's running and trusted flags as the platform tree answers them. They hold from
    // construction, before any render: a deferred first render must not leave the tree's defaults
    // answering for a scene that says otherwise.
    void publishApplicationFlags();
    void render();
    std::expected<platform::AXValue, platform::AXError> dynamicValue(const std::string& key, const std::string& attribute);
    platform::AXError onAction(const std::string& key, const std::string& action);
    platform::AXError onWrite(const std::string& key, const std::string& attribute, const platform::AXValue& value);
    const NodeSpec* renderedNode(const std::string& key) const;
    platform::AXError applyAction(const std::string& key, const std::string& action);
    platform::AXError applyWrite(const std::string& key, const std::string& attribute, const platform::AXValue& value);
    void handleKey(const platform::KeyboardEvent& k);
    void handleClick(double x, double y, std::int64_t clickCount = 1);
    // Makes a pending lifecycle change when this look ends its wait.
    void applyPendingLifecycleChange();
    void quitLocked();

    // --- Fault plan (FaultPlan.cpp) -------------------------------------------------------
    // nothing: go ahead; a status: answer it without acting.
    std::optional<platform::AXError> takeActionFault(const std::string& key, const std::string& action);
    // A press fault on a control-bar button holds for its key command and script too: the
    // application ignores the command whatever sent it.
    bool ignoresPress(const std::string& key) { return takeActionFault(key, "AXPress").has_value(); }
    // The seconds a press of `key` waits before it acts; 0 for none. Reads under the lock.
    double pressDelay(const std::string& key, const std::string& action);
    // Counts one press or write on `key` and makes the hand edits it makes due; true when one landed.
    bool handEditsAfterTouch(const std::string& key);
    // Makes the timed hand edits that are due by now; true when one landed.
    bool handEditsDue(double elapsed);
    void applyHandEdit(const SimulatedLogicPro::HandEdit& edit, std::uint64_t trackId);
    // The user picks another input for the strip in its own pop-up (Mixer/MixerInputHandEdit.cpp).
    void setInputByHand(std::uint64_t trackId, const std::string& input);
    // The user changes the strip's first occupied send (Mixer/MixerSendHandEdit.cpp).
    void editSendByHand(const SimulatedLogicPro::HandEdit& edit, std::uint64_t trackId);
    // The user fills the strip's first empty send slot, or adds one (Mixer/MixerSendHandEdit.cpp).
    void fillEmptySendSlotByHand(std::uint64_t trackId, const std::string& destination);
    void addSendSlotByHand(std::uint64_t trackId);
    // The routing pop-ups stop closing on AXCancel and Escape (Mixer/RoutingPopupDismissalFault.cpp).
    void ignoreRoutingPopupDismissal();
    bool landHandEdits(const std::function<bool(ArmedHandEdit&)>& due);

    // --- Transport and control bar (Transport.cpp) ----------------------------------------
    long long currentTicks() const;
    // Writes the running playhead into the model and restarts the measurement from there.
    void settlePlayhead();
    void setPosition(long long ticks);
    void startPlaying();
    void stopPlaying();
    void togglePause();
    bool goToPositionTakesKey(const platform::KeyboardEvent& k); // GoToPosition.cpp
    std::optional<platform::AXError> goToPositionAction(const std::string& key, const std::string& action);
    PlayheadParts playhead() const;
    std::optional<platform::AXError> transportAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> transportWrite(const std::string& key, const std::string& attribute,
                                                    const platform::AXValue& value);
    std::optional<platform::AXValue> transportValue(const std::string& key) const;
    bool displayMenuTakesKey(const platform::KeyboardEvent& k);

    // --- Tempo slider entry (Tempo.cpp), zoom sliders (Zoom.cpp), cycle locators (Locators.cpp) ---
    bool tempoClick(const std::string& key, std::int64_t clickCount);
    bool tempoEntryTakesKey(const platform::KeyboardEvent& k);
    std::optional<platform::AXError> zoomAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> zoomWrite(const std::string& key, const std::string& attribute,
                                               const platform::AXValue& value);
    std::optional<platform::AXError> locatorWrite(const std::string& key, const std::string& attribute,
                                                  const platform::AXValue& value);
    // --- Main window and tracks (MainWindow.cpp) ------------------------------------------
    Track* trackOfKey(const std::string& key, std::string* rest = nullptr);
    void selectOnly(std::uint64_t id);
    // The tracks an AXSelectedChildren write on the rail names (each a shown header row).
    std::expected<std::set<std::uint64_t>, platform::AXError> railSelectionIds(const platform::AXValue& value);
    void selectTrackOf(const std::string& key);
    void addTrack(TrackType type);
    void renameSelectedTrack();
    // --- The track rename: its editor and window variants (TrackRename.cpp) -----------------
    void openTrackRenameEditor();
    void closeTrackRenameEditor(bool commit);
    bool renameEditorTakesKey(const platform::KeyboardEvent& k);
    std::optional<platform::AXError> trackRenameWrite(const std::string& key, const std::string& attribute,
                                                      const platform::AXValue& value);
    // A header name field being edited: a value write stages the text; Return or AXConfirm commits it.
    void stageTrackNameField(const std::string& text);
    void confirmTrackNameField();
    void deleteSelectedTracks();
    void duplicateSelectedTracks();
    std::optional<platform::AXError> mainWindowAction(const std::string& key, const std::string& action);
    // A header row's AXSelected while `ui.headerSelectionReadLag` holds the selection back.
    std::optional<std::expected<platform::AXValue, platform::AXError>> headerSelectionValue(const std::string& key,
                                                                                           const std::string& attribute);
    std::optional<platform::AXError> mainWindowWrite(const std::string& key, const std::string& attribute,
                                                     const platform::AXValue& value);

    // --- Marker List (MarkerList.cpp) -----------------------------------------------------
    Marker* markerOfKey(const std::string& key, std::string* rest = nullptr);
    void createMarker();
    std::optional<platform::AXError> markerListAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> markerListWrite(const std::string& key, const std::string& attribute,
                                                     const platform::AXValue& value);
    bool markerMenuTakesKey(const platform::KeyboardEvent& k);
    // --- Marker List editing (MarkerListEditing.cpp) ---------------------------------------
    void openMarkerListWindow();
    void closeMarkerListWindow();
    // Every row gets a new element at the next render.
    void renewMarkerRows();
    std::optional<platform::AXError> markerEditingAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> markerEditingWrite(const std::string& key, const std::string& attribute,
                                                        const platform::AXValue& value);

    // --- Menu bar (Menus.cpp) -------------------------------------------------------------
    std::optional<platform::AXError> menuAction(const std::string& key, const std::string& action);
    platform::AXError menuCommand(const std::string& bar, const std::string& item);
    // --- Menu-bar items opening, the undo history, the Step Input Keyboard (EditMenu.cpp) ---
    std::optional<platform::AXError> menuBarItemAction(const std::string& bar, const std::string& action);
    std::optional<platform::AXError> editMenuCommand(const std::string& bar, const std::string& item);
    void closeMenus();
    bool menuBarTakesKey(const platform::KeyboardEvent& k);
    std::expected<platform::AXValue, platform::AXError> applicationWindowsValue();

    // --- Dialogs (Dialogs.cpp) ------------------------------------------------------------
    Dialog* dialogOfKey(const std::string& key, std::string* rest = nullptr);
    platform::AXError pressDialogButton(Dialog& d, std::size_t index);
    static bool takesInput(const Dialog& d);
    Dialog* frontDialog();
    std::optional<platform::AXError> dialogAction(const std::string& key, const std::string& action);
    bool dialogTakesKey(const platform::KeyboardEvent& k);

    // --- The text field being edited (TextFields.cpp) -------------------------------------
    void focusField(const std::string& key, const std::string& current);
    void commitField();
    void cancelField();
    // The text an editable field shows when not being edited; nothing for other keys.
    std::optional<std::string> fieldText(const std::string& key);
    bool fieldTakesKey(const platform::KeyboardEvent& k);

    // --- Track stacks (TrackStacks.cpp) ----------------------------------------------------
    std::optional<platform::AXError> trackStackWrite(const std::string& key, const std::string& attribute,
                                                     const platform::AXValue& value);
    // A click on a disclosure triangle: opens or closes its stack and moves focus as configured.
    bool trackStackClick(const std::string& key, std::int64_t clickCount);

    // --- Mixer (Mixer/Mixer.cpp) ----------------------------------------------------------
    std::optional<platform::AXError> mixerAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> mixerWrite(const std::string& key, const std::string& attribute,
                                                const platform::AXValue& value);
    // A click the Mixer takes (its strips and name fields); false for anything else.
    bool mixerClick(const std::string& key, std::int64_t clickCount);
    bool mixerTakesKey(const platform::KeyboardEvent& k);
    // Mixer/SendLevelEditor.cpp: clicks on a send level knob, keys and writes while its editor is open.
    bool sendLevelEditorClick(const std::string& key, std::int64_t clickCount);
    bool sendLevelEditorTakesKey(const platform::KeyboardEvent& k);
    std::optional<platform::AXError> sendLevelEditorWrite(const std::string& key, const std::string& attribute,
                                                          const platform::AXValue& value);
    // Mixer/MixerViewport.cpp: the View menu, Scroll To leaves, scroll bar writes, and scrolling to
    // the selected track's strip.
    std::optional<platform::AXError> mixerViewportAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> mixerViewportWrite(const std::string& key, const std::string& attribute,
                                                        const platform::AXValue& value);
    bool mixerViewportTakesKey(const platform::KeyboardEvent& k);
    void mixerViewportFollowSelection();
    // Mixer/MixerInputPopup.cpp: a strip's input pop-up and its search field.
    std::optional<platform::AXError> mixerInputPopupAction(const std::string& key, const std::string& action);
    bool mixerInputPopupTakesKey(const platform::KeyboardEvent& k);
    void chooseInputBus(const std::string& bus); // a Bus leaf of the open input pop-up pressed
    void closeMixerInputPopup();                   // AXCancel or Escape on the open input pop-up
    void rebuildMixerStripElements(std::uint64_t track);
    std::optional<platform::AXError> outputPopupAction(const std::string& key, const std::string& action);
    bool outputPopupTakesKey(const platform::KeyboardEvent& k);
    std::optional<std::expected<platform::AXValue, platform::AXError>> outputPopupValue(const std::string& key,
                                                                                        const std::string& attribute);
    // Mixer/InsertPopupMenu.cpp: an empty insert slot's plug-in pop-up, the delayed mount of a picked
    // plug-in, and Window > All Plug-in Windows.
    std::optional<platform::AXError> insertPopupAction(const std::string& key, const std::string& action);
    bool insertPopupClick(const std::string& key);
    bool insertPopupTakesKey(const platform::KeyboardEvent& k);
    std::optional<platform::AXError> insertPopupMenuCommand(const std::string& bar, const std::string& item);
    bool insertMountsDue();
    // Edit > Undo of "Insert Plug-in in Channel Strip": the last mount leaves its strip again.
    void undoLastInsertMount();
    // A rename's entry in the undo history, and stepping it back or forth (RenameUndo.cpp).
    void noteRenameUndo(std::uint64_t track, const std::string& before, const std::string& after);
    bool nextUndoIsRename(bool redo) const;
    void stepRenameHistory(bool redo);
    void renewInsertSlotElements(std::uint64_t track, std::size_t from);
    // Mixer/SelectionFollow.cpp: a rail selection that lands at once or after looks at the focused
    // element, focus and views following it, its faults and an armed user click on a header.
    std::optional<platform::AXError> selectionFollowWrite(const std::string& key, const std::string& attribute,
                                                          const platform::AXValue& value);
    std::expected<platform::AXValue, platform::AXError> selectionFollowFocusRead();
    void landRailSelection(const std::set<std::uint64_t>& ids);
    void followSelection(const std::set<std::uint64_t>& ids);
    void userClicksHeader();
    // Live answers of the Mixer's elements (armed read faults); nothing for other keys.
    std::optional<std::expected<platform::AXValue, platform::AXError>> mixerValue(const std::string& key);
    // The View menu's Show/Hide Mixer item as a navigation meets it (Mixer/MixerNavigation.cpp).
    std::optional<platform::AXError> mixerNavigationMenuCommand(const std::string& bar, const std::string& item);
    // Shows or hides the Mixer once a delayed press is due; true when it changed.
    bool mixerVisibilityDue();
    // Plug-in editors: opening late or never, the front editor, raises and close presses
    // (Mixer/PluginEditorBehaviour.cpp); pluginEditorsDue shows the editors whose delay has passed.
    std::optional<platform::AXError> pluginEditorAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> pluginEditorWrite(const std::string& key, const std::string& attribute,
                                                       const platform::AXValue& value);
    bool pluginEditorsDue();
    // Plug-in editor sliders (Mixer/PluginSliders.cpp): writes, steps, live reads and their delay
    // (pluginSliderDelay takes the lock itself; the caller sleeps outside it).
    std::optional<platform::AXError> pluginSliderWrite(const std::string& key, const std::string& attribute,
                                                       const platform::AXValue& value);
    std::optional<platform::AXError> pluginSliderAction(const std::string& key, const std::string& action);
    std::optional<std::expected<platform::AXValue, platform::AXError>> pluginSliderValue(const std::string& key,
                                                                                          const std::string& attribute);
    double pluginSliderReadDelay(const std::string& key, const std::string& attribute);
    double pluginSliderDelay(const std::string& key, const std::string& attribute) {
        std::lock_guard lock(mutex);
        return pluginSliderReadDelay(key, attribute);
    }
    // The Mixer area's selected children and a strip's AXFocused, written by a navigation.
    std::optional<platform::AXError> mixerNavigationWrite(const std::string& key, const std::string& attribute,
                                                          const platform::AXValue& value);
    // The Mixer area's selected children read live while a user's change of them is armed.
    std::optional<std::expected<platform::AXValue, platform::AXError>> mixerNavigationValue(const std::string& key,
                                                                                             const std::string& attribute);

    // --- Library panel (LibraryPanel.cpp) -------------------------------------------------
    std::optional<platform::AXError> libraryAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> libraryWrite(const std::string& key, const std::string& attribute,
                                                  const platform::AXValue& value);
    bool libraryClick(const std::string& key, std::int64_t clickCount);
    void librarySelectCategory(std::size_t index);
    void libraryLoadSelected();
    void libraryShowLoadedPatch();
    // Opens the preset column once its delay has passed; true when it opened.
    bool libraryDue();

    // --- Plug-in preset pop-ups (PluginPresets.cpp) and the Tempo List's live count (TempoList.cpp) ---
    std::optional<platform::AXError> pluginPresetAction(const std::string& key, const std::string& action);
    std::optional<std::expected<platform::AXValue, platform::AXError>> tempoListValue(const std::string& key);

    // --- Key commands (KeyCommands.cpp) ---------------------------------------------------
    void keyCommand(std::uint16_t key, std::uint64_t flags);
    // The track keys: M, S and the record-enable chord on the selected tracks (TrackHeaders.cpp).
    bool trackHeaderTakesKey(const platform::KeyboardEvent& k);
    // Track > Delete Track asks first when the scene says so: true when the sheet was shown.
    bool askTrackDeletion();
    void trackDialogAnswered(std::uint64_t dialogId, const std::string& button);

    // --- The Track menu's creation, sort and hide-view items (TrackMenu.cpp) -------------
    // `item` is the Track menu item's canonical title, a submenu leaf as "<item>/menu/<leaf>".
    std::optional<platform::AXError> trackMenuCommand(const std::string& item);
    // True when the dialog was the New Track sheet (Create schedules the new track).
    bool newTrackSheetAnswered(std::uint64_t dialogId, const std::string& button);

    // --- Control Surface Setup, Install and Settings windows (ControlSurfaceSetup.cpp) -----
    // `item` is the Logic Pro > Control Surfaces item's canonical title.
    std::optional<platform::AXError> controlSurfacesMenuCommand(const std::string& item);
    std::optional<platform::AXError> controlSurfaceAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> controlSurfaceWrite(const std::string& key, const std::string& attribute,
                                                         const platform::AXValue& value);
    bool controlSurfaceMenuTakesKey(const platform::KeyboardEvent& k);

    // --- Key Commands window (KeyCommandsWindow.cpp) --------------------------------------
    void openKeyCommandsWindow();
    std::optional<platform::AXError> keyCommandsAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> keyCommandsWrite(const std::string& key, const std::string& attribute,
                                                      const platform::AXValue& value);
    bool keyCommandsTakesKey(const platform::KeyboardEvent& k);
    // Runs the command a chord was assigned to in the window; false when none was.
    bool assignedKeyCommand(std::uint16_t key, std::uint64_t flags);

    // --- Regions (Regions.cpp) ---------------------------------------------------------------
    Region* regionOfKey(const std::string& key);
    std::optional<platform::AXError> regionsWrite(const std::string& key, const std::string& attribute,
                                                  const platform::AXValue& value);
    void deselectAllRegions();
    // Edit > Move > To Playhead; false when no project is open to take it.
    bool moveSelectedRegionsToPlayheadLocked();
    // The Region inspector's quantize pop-ups and menu (Quantize.cpp).
    std::optional<platform::AXError> quantizeAction(const std::string& key, const std::string& action);

    // --- File > New, Save As… and Bounce (ProjectPanels.cpp, SavePanel.cpp, BounceDialog.cpp) ---
    // `item` is the File menu item's canonical title, a submenu leaf as "<item>/menu/<leaf>".
    std::optional<platform::AXError> projectMenuCommand(const std::string& item);
    std::optional<platform::AXError> projectPanelsAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> projectPanelsWrite(const std::string& key, const std::string& attribute,
                                                        const platform::AXValue& value);
    // Shows a new project's New Track sheet once its delay has passed; true when it showed.
    bool projectPanelsDue();
    void openUntitledProject();
    std::optional<platform::AXError> savePanelAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> bounceWindowAction(const std::string& key, const std::string& action);
    void openSavePanel();
    void closeSavePanel();
    void pressSave(bool replacing);
    // A System Events keystroke while Logic Pro is frontmost; true when something took it.
    bool projectPanelsKey(std::string_view key);
    // --- File > Export > All Tracks as Audio Files… (ExportPanel/ExportPanel.cpp) -------------
    // `item` as menuAction splits it: "<bar>/menu/<item>...".
    std::optional<platform::AXError> exportPanelMenuAction(const std::string& item, const std::string& action);
    std::optional<platform::AXError> exportPanelAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> exportPanelWriteValue(const std::string& key, const std::string& attribute,
                                                           const platform::AXValue& value);
    std::optional<std::expected<platform::AXValue, platform::AXError>> exportPanelValue(const std::string& key,
                                                                                       const std::string& attribute);
    // The window keys one read of the window list leaves out (a late panel, a finished progress window).
    std::set<std::string> exportPanelWindowListRead();
    void exportPanelWrite(const std::string& folder);
    std::string bounceScript(const BounceScriptRequest& request);
    // --- File > Export > All MIDI Tracks as MIDI File… (MIDIExportPanel/MIDIExportPanel.cpp) -
    std::optional<platform::AXError> midiExportPanelMenuAction(const std::string& item, const std::string& action);
    std::optional<platform::AXError> midiExportPanelAction(const std::string& key, const std::string& action);
    std::optional<platform::AXError> midiExportPanelWriteValue(const std::string& key, const std::string& attribute,
                                                               const platform::AXValue& value);
    std::optional<std::expected<platform::AXValue, platform::AXError>> midiExportPanelValue(const std::string& key,
                                                                                           const std::string& attribute);
    std::set<std::string> midiExportPanelWindowListRead();
    bool midiExportPanelTakesKey(const platform::KeyboardEvent& k);

    // --- Documents (Documents.cpp) --------------------------------------------------------
    void newProjectLocked();
    static bool writePackageFiles(const std::filesystem::path& package, const Model& saved);
    bool saveLocked(const std::optional<std::string>& requested);

    // --- The scene's own behaviour (SceneBehaviour.cpp) ----------------------------------
    // Makes the scheduled changes that are due by now; true when one was made (then re-renders).
    bool applyScheduledChanges();

    // --- MIDI (MIDI.cpp) ------------------------------------------------------------------
    void machineControl(const std::vector<std::uint8_t>& bytes);

    // --- Learnt MIDI key commands (MIDIKeyCommands.cpp) ---------------------------------------
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::string> learntKeyCommands; // (channel, controller)
    void midiKeyCommand(const std::vector<std::uint8_t>& bytes);
};

} // namespace corvane::simlogic
