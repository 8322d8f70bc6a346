#pragma once
// The simulated Logic Pro: model, view (the Accessibility tree it renders into an AXElementTree)
// and behaviour (what actions, value writes, key and mouse events, scripts and MIDI do to the
// model), with a fault plan that tests arm.
//
// An actor: one mutex guards the model. The view is re-rendered after every change, keeping the
// identity of every element that still stands for the same thing (keys name the things).

#include "Platform/AX/AXElementTree.hpp"
#include "Platform/Events/Events.hpp"
#include "Platform/MIDI/MIDI.hpp"
#include "SimulatedLogic/Model.hpp"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::simlogic {

// Canonical English interface text + language ("ko", "ja"...) → localised text, or nothing to keep
// the English. The label tables live on the Corvane side; the host wires them in.
using LabelTranslator =
    std::function<std::optional<std::string>(std::string_view canonicalEnglish, std::string_view language)>;

struct SimulatedLogicOptions {
    std::int32_t pid = 4242;
    std::string bundleIdentifier = "com.apple.logic10";
    std::string bundlePath = "/Applications/Logic Pro.app";
    std::string processName = "Logic Pro";
    // Monotonic seconds; the playhead advances with it while playing. Default: the steady clock.
    std::function<double()> clock;
    LabelTranslator translator;
    // How a slow answer (a plug-in slider's read delay) takes its time. Default: the thread sleeps.
    std::function<void(double seconds)> sleep;
    // Renders the view when something first reads it or acts on the application, not at construction.
    bool deferFirstRender = false;
};

// One event the simulated application received, for tests.
struct ReceivedEvent {
    std::string description; // "key 53 down", "text \"abc\"", "click 100,200"...
};

struct MIDIReceived {
    std::vector<std::uint8_t> bytes;
    std::string sourceName;
};

class SimulatedLogicPro {
public:
    SimulatedLogicPro(std::shared_ptr<platform::AXElementTree> tree, Model model, SimulatedLogicOptions options = {});
    ~SimulatedLogicPro();
    SimulatedLogicPro(const SimulatedLogicPro&) = delete;
    SimulatedLogicPro& operator=(const SimulatedLogicPro&) = delete;

    std::int32_t pid() const { return options_.pid; }
    const SimulatedLogicOptions& options() const { return options_; }
    std::shared_ptr<platform::AXElementTree> tree() const { return tree_; }
    platform::AXElement applicationElement() const;

    // --- State ----------------------------------------------------------------------------
    // The model as it stands now (the playhead brought up to date).
    Model snapshot() const;
    std::string dumpState() const;
    bool running() const;
    // The element that stands for a view key ("controlbar/play", "track/3/mute"...), if shown.
    std::optional<platform::AXElement> element(std::string_view key) const;
    std::optional<std::string> keyOf(const platform::AXElement& element) const;
    // The interface language ("en", "ko"...) and the label translator.
    void setLanguage(std::string language);
    void setTranslator(LabelTranslator translator);
    // Replaces the whole model (a new scene), keeping the application running state.
    void load(Model model);
    // Runs `change` on the model under the lock, then re-renders.
    void mutate(const std::function<void(Model&)>& change);

    // --- Behaviour entry points -----------------------------------------------------------
    void deliverEvent(const platform::Event& event);
    // The records for tests (received events, dialog button presses, received MIDI) are kept only
    // while recording is on; reading one while it is off throws.
    void setTestRecording(bool on);
    std::vector<ReceivedEvent> receivedEvents() const;
    std::vector<std::string> dialogButtonLog() const; // "<dialog title>: <button>" per press
    // Document operations (AppleScript and the workspace use them).
    struct DocumentInfo {
        std::string path; // empty: untitled
        std::string name;
    };
    std::optional<DocumentInfo> frontDocument() const;
    std::size_t documentCount() const;
    // Opens a project package; false when the path is not an existing ".logicx" directory.
    bool openProject(const std::string& path);
    /// The front document as a read of its path sees it: an open perturbed by the scene's "perturb"
    /// fault shows the other project from this read on.
    std::optional<DocumentInfo> frontDocumentForPathRead();
    void newProject();
    // Writes the project package (a directory with the scene inside) and clears the dirty flag.
    // Untitled projects cannot be saved without a path.
    std::expected<void, std::string> saveProject(const std::optional<std::string>& path);
    bool closeProject(std::string_view saving);
    void transportCommand(std::string_view command); // "play", "stop", "record"
    // Navigate > Set Locators with its two typed positions; false when no project is open to take it.
    bool setLocators(const std::string& start, const std::string& end);
    // The Tempo & Project Settings field typed and committed; false when no project is open.
    bool setTempoFromSettings(const std::string& text);
    // File > Import > MIDI File as the import script drives it (MIDIImport.cpp); answers the
    // script's reply line.
    std::string runMIDIImportScript(const MIDIImportScriptRequest& request);
    // The scene's answer to the System Events automation probe: "", "denied" or "timeout".
    std::string midiImportPreflight() const;
    // Edit > Move > To Playhead (the menu script); false when no project is open to take it.
    bool moveSelectedRegionsToPlayhead();
    // The osascript substitute's System Events menu click (false without a project), and its typing
    // into the Marker List's focused editor followed by a click on the marker group's Edit button
    // (the script's error message when that cannot be done) (MarkerListEditing.cpp).
    bool chooseMenuItem(std::string_view bar, std::string_view item);
    std::optional<std::string> typeIntoMarkerEditor(const std::string& windowTitle, const std::string& text);
    // A keystroke System Events sends to the frontmost application, as the project panels take it:
    // "command_shift_g", "slash", "return" or "escape". Nothing happens while Logic Pro is not frontmost.
    void systemEventsKeystroke(std::string_view key);
    // File > Bounce > Project or Section… as the bounce script drives it; answers the script's token.
    std::string runBounceScript(const BounceScriptRequest& request);
    // An interface text in the application's language (canonical English when untranslated).
    std::string interfaceLabel(std::string_view english) const;
    void setFrontmost(bool frontmost);
    bool frontmost() const;
    // Hides or shows the application (its windows leave the screen; its interface stays readable).
    void setHidden(bool hidden);
    // Starts editing a shown track's name in its header, as a click into the field does; false when
    // no shown track has the name.
    bool editTrackName(std::string_view trackName);
    void quit();
    void launch();
    // Starts or quits the application once its running state was looked at `afterLooks` more times
    // (at once for 0): a lifecycle statement that takes effect late.
    void requestRunning(bool running, int afterLooks);
    // Quits and starts again as a new process: a new process id and every element made afresh.
    void relaunch();

    // --- MIDI: the far end of the in-process bus ------------------------------------------
    // Creates the application's client, an input port connected to every other source (also to
    // sources created later) and a virtual source named "Logic Pro Virtual Out".
    void attachMIDI(std::shared_ptr<platform::MIDIServices> midi);
    std::vector<MIDIReceived> receivedMIDI() const;
    // Sends bytes from the application's virtual source.
    platform::MIDIStatus sendMIDI(std::vector<std::uint8_t> bytes);
    // The operator's MIDI Learn in the Key Commands window: a control change with a non-zero value on
    // `channel` (0..15) and `controller`, from any source, then triggers the named key command. Known
    // commands: "Play", "Stop", "Record", "Cycle Mode", "Metronome Click", "Count-in", "Toggle Record
    // Enable" (the selected tracks), "Show/Hide Mixer", "Create Marker". False for any other name.
    bool learnKeyCommand(std::uint8_t channel, std::uint8_t controller, std::string command);

    // Told, outside the application's lock, each time Logic Pro (re)initialises a Mackie Control
    // bound to "Corvane-MCU-Internal": the Setup window bound its ports, or closed with them bound.
    void setControlSurfaceListener(std::function<void()> reinitialised);

    // --- Fault plan -----------------------------------------------------------------------
    // The action answers `status` and does nothing, for every call or the first `times`.
    void refuseAction(std::string key, std::string action, platform::AXError status,
                      std::optional<int> times = std::nullopt);
    // The action answers success and does nothing.
    void ignoreAction(std::string key, std::string action, std::optional<int> times = std::nullopt);
    // Every press of the element answers, and takes effect, only `seconds` later (0 removes the delay);
    // the rest of the application answers meanwhile.
    void delayPress(std::string key, double seconds);
    // The element disappears from the tree until restored.
    void vanish(std::string key);
    void restore(std::string key);
    // Same place, new identity.
    std::optional<platform::AXElement> replace(std::string_view key);
    // Shows a dialog (blocking or not, as a window or a sheet).
    void showDialog(Dialog dialog);
    // The header check box `part` ("mute", "solo", "arm", "monitor") of the track named `trackName`
    // reads the mixed value 2 (or its own state again); false when no track has that name.
    bool forceHeaderCheckboxMixed(std::string_view trackName, std::string_view part, bool mixed = true);
    // Forms of the header controls and of the window list that the scene's model cannot express
    // (HeaderForms.cpp). The header control `part` ("pan", "solo", "volume" ...) of the track named
    // `trackName` answers `value` for `attribute` at every render (an absent value restores its own);
    // false when no track has that name.
    bool overrideHeaderControl(std::string_view trackName, std::string_view part, std::string_view attribute,
                               std::optional<platform::AXValue> value);
    // The header of `trackName` shows a second slider carrying the volume description.
    bool addSecondVolumeSlider(std::string_view trackName);
    // How often the application's "AXWindows" lists the main window: once (as rendered), twice or not at all.
    enum class MainWindowListing { once, twice, absent };
    void setMainWindowListing(MainWindowListing listing);
    // A change the user makes by hand between two of the system's actions, on the track named `track`
    // when armed: lands right after the `nth` press or value write on the element of view key
    // `afterKey`, or, with no key, once `at` seconds have passed since the scene was loaded. Fires once.
    struct HandEdit {
        enum class Kind {
            renameTrack,     // the track is renamed to `text`
            makeStackHeader, // the track's header becomes a track-stack header (a disclosure triangle)
            makePlainHeader, // a stack header becomes an audio track's header
            moveFader,       // the track's volume fader moves to `volume` dB
            setInput,        // the track's strip input is set to `text` ("Bus 7"), as a pick in its pop-up would
            bypassSend,      // the strip's first occupied send is bypassed, as a click on its check box would
            setSendMode,     // that send's mode becomes `text` ("pre_fader"), as a pick in its pop-up would
            setSendLevel,    // that send's knob moves to the raw `volume`, showing `text` ("-95.0")
            fillEmptySendSlot, // the strip's first empty send slot gets a send to `text` ("Stereo Output")
            addSendSlot,       // the strip shows one more empty send slot below its others
            // Not the user's: from then on the routing pop-ups ignore AXCancel and Escape, as a Logic
            // Pro whose menu stopped answering would (Mixer/RoutingPopupDismissalFault.cpp).
            popupDismissalIgnored,
        };
        Kind kind = Kind::renameTrack;
        std::string track;
        std::string text;
        double volume = 0;
        std::string afterKey;
        int nth = 1;
        double at = 0;
    };
    // False when no track has that name.
    bool armHandEdit(HandEdit edit);
    void setLatency(double seconds);
    void setTrusted(bool trusted);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    SimulatedLogicOptions options_;
    std::shared_ptr<platform::AXElementTree> tree_;
};

} // namespace corvane::simlogic
