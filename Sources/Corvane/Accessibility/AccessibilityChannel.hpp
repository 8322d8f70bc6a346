#pragma once

// The channel through which the server reads and operates Logic Pro's interface. Its
// dispatcher maps each operation name to a handler; every touch of the platform goes
// through the injected runtime record, so the channel runs unchanged against substitutes.
// Handlers that belong to later interface subsystems live in an injectable table; a row
// whose handler is not installed answers a not_implemented refusal and sends nothing.
// This file declares the channel's core (runtime record, handler table, life cycle, state reads);
// each feature's members are declared in the feature's room, in AccessibilityChannel+<Room>.inc
// files included inside the class below (README.md beside this file lists the rooms).

#include <any>
#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AXMouseHelper.hpp"
#include "Corvane/Accessibility/Population/PopulationTypes.hpp"
#include "Corvane/Accessibility/Association/SelectionAssociationMixerViewport.hpp"
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/Library/LibraryModel.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"

namespace corvane {

namespace ArmKeyCommandSetup {
struct VerifyResult;
}
struct ToolResult;
class OperationTraceContext;
namespace AXLogicProElements {
struct Runtime;
struct PluginInsertSlot;
struct InputSlotReading;
struct AssignedSendMenuControl;
struct EmptySendMenuControl;
}
namespace OwnedAuxLifecycle {
struct InputInitializationProof;
}
namespace HonestContract {
enum class FailureError;
}
namespace VerifiedPluginChecks {
struct PopupMenuState;
}
namespace ExactTrackNameAdapter {
struct NameFocusTransport;
}
namespace LibraryScanGuards {
class DeadlineRunner;
}
namespace TrackSortVerifier {
struct Actuation;
struct ActuatedMenuItem;
}
struct TrackSortExpectedTrack;
struct HeldRenameTarget;
struct HeldTargetProof;
struct RenameEditorCustody;
struct RenameTypingOutcome;
struct RenameCells;
struct RenameKeys;
struct RenameProcessHooks;
namespace AXPluginInstanceIdentity {
class FailedReads;
}
class ReadFocusScope;
struct PassiveMixerReadFocus;
class PassiveHeaderReadFocus;
struct OutputAssignment;
class InputAssignment;
namespace AXTrackBinding {
class Binding;
}
namespace platform {
class Accessibility;
class InputSources;
class WindowList;
} // namespace platform

class AccessibilityChannel final : public Channel {
public:
    enum class MixerTarget { volume, pan };
    enum class LibraryScanMode { ax, disk, both };

    // The routing read the verified Mixer readers ask the routing executor for.
    struct RoutingReadRequest {
        enum class Kind { stripOutput, physicalInputBus, sendDestination };
        Kind kind = Kind::stripOutput;
        std::int64_t ordinal = 0;
        bool operator==(const RoutingReadRequest&) const = default;
    };

    using StopPredicate = std::function<bool()>;

    // The services of new project, Save As and Bounce (Accessibility/Project/ProjectOperations.hpp).
    struct ProjectServices;
    struct PanelDismissal;
    // The hooks of the menu-bar Mixer reveal (Plugins/PluginInventory.hpp).
    struct MixerRevealHooks;

    // The process services the track key commands use, with the pauses they take (virtual in
    // tests): activation, the keyboard-ownership check, the input source and the environment that
    // configures the record-arm chord.
    struct TrackKeyServices {
        std::function<void()> activate;
        std::function<bool()> logicOwnsKeyboard;
        std::function<std::optional<std::string>()> currentInputSourceID;
        std::function<void(std::uint32_t micros)> sleepMicros;
        std::map<std::string, std::string> environment;
    };

    // The Library browser's services the scans and set_instrument use.
    struct LibraryServices {
        std::function<std::expected<LibraryRoot, std::string>()> scanDisk;
        std::function<bool(const AXLogicProElements::Runtime&)> isLibraryPanelVisible;
        // The panel walk (probe, depth 12, settle 150 ms); nothing when refused.
        std::function<std::optional<LibraryRoot>(const AXLogicProElements::Runtime&)> walkPanel;
        std::function<bool(const std::string&, const AXLogicProElements::Runtime&)> selectCategory;
        std::function<bool(const std::string&, bool commit, const AXLogicProElements::Runtime&)> selectPreset;
        std::function<void(const LibraryRoot&, const std::string& source)> writeInventory;
        std::function<ChannelResult(const LibraryRoot&, const std::string& source)> encodeInventory;
        std::function<LibraryPathResolution(const std::string& path, const LibraryRoot&)> resolvePath;
        std::function<void(std::uint32_t millis)> sleepMillis;
        // Brings Logic Pro to the front and opens the Library panel.
        std::function<void(const AXLogicProElements::Runtime&)> activateAndShowLibrary;
        // The browser's real clicks at screen points, bringing Logic Pro to the front first.
        std::function<bool(double x, double y)> click;
        std::function<bool(double x, double y)> doubleClick;
        std::function<void()> activateLogicPro;
        // Seconds on a monotonic clock and a wait on it: the deadline of set_instrument's walk.
        std::function<double()> monotonicNow;
        std::function<void(double seconds)> monotonicSleep;
    };

    using AcquisitionError = SessionPopulationObservation::AcquisitionError;
    template <class T>
    using Checked = std::expected<T, AcquisitionError>;
    using Probe = std::function<bool()>;
    using ExposurePtr = std::shared_ptr<AXTrackBinding::Exposure>;
    using Read = PopulationSurfaceRead;

    class HeldSelectionAssociation; // Accessibility/Association/HeldSelectionAssociation.hpp
    // The verified routing pop-up read the runtime carries: its request and its answer are defined
    // with the routing members (Mixer/Routing/AccessibilityChannel+Routing.inc).
    struct RoutingPopupRead;
    struct CheckedOutputReading;
    using RoutingPopupExecutor = std::function<std::expected<CheckedOutputReading, SessionPopulationObservation::PopulationReadError>(
        const RoutingPopupRead&)>;

    // The header, Mixer and transport readers of the population read; absent readers make
    // the pieces they would read absent (never guessed).
    struct PopulationReaders {
        std::function<std::optional<std::vector<AXElement>>(const AXElement& window,
                                                            const AXLogicProElements::Runtime&, const ExposurePtr&)>
            trackHeaderRows;
        std::function<Checked<std::optional<std::vector<TrackState>>>(
            const std::vector<AXElement>& rows, const AXElement& window, const AXLogicProElements::Runtime&,
            const ExposurePtr&, const Probe&)>
            headerTrackStates;
        struct StripLayout {
            std::vector<MixerAreaCandidate> candidates;
            bool cutShort = false;
        };
        std::function<Checked<StripLayout>(const AXElement& window, const AXLogicProElements::Runtime&,
                                           const ExposurePtr&, const Probe&)>
            stripLayout;
        std::function<Checked<std::optional<MixerPresentationRead>>(const MixerAreaBinding&,
                                                                     const AXLogicProElements::Runtime&, const Probe&)>
            mixerPresentation;
        std::function<Checked<std::optional<std::vector<ChannelStripState>>>(
            const std::vector<AXElement>& strips, const AXLogicProElements::Runtime&, const AXElement& window,
            const AXElement& mixer, bool readInserts, bool readRouting, const Probe&)>
            mixerStripStates;
        std::function<Checked<std::optional<ObservedTransportActivity>>(
            const AXElement& window, const AXLogicProElements::Runtime&, const ExposurePtr&, const Probe&)>
            transportActivity;
        std::function<std::optional<ProcessUtils::LogicHostObservation>(std::int32_t pid)> observeHost;
        std::function<std::optional<bool>(const AXElement& row, const AXElement& window,
                                          const AXLogicProElements::Runtime&, const ExposurePtr&)>
            hideButtonReading;
        std::function<std::optional<AXElement>(const AXElement& window, const AXLogicProElements::Runtime&,
                                               const ExposurePtr&)>
            collectTrackHeaders;
    };

    /// What the track list answers when the Arrange's track headers cannot be read.
    static constexpr std::string_view trackPopulationUnavailable =
        "Track population unavailable: the Arrange track rail could not be read.";

    struct Runtime {
        std::function<bool()> isTrusted;
        std::function<bool()> isLogicProRunning;
        std::function<bool()> hasVisibleWindow;
        std::function<std::optional<AXElement>()> appRoot;
        std::function<ChannelResult()> transportState;
        std::function<ChannelResult(const std::string& label)> toggleTransportButton;
        std::function<ChannelResult()> toggleStepInputKeyboard;
        std::function<ChannelResult(const ChannelParams&)> setTempo;
        std::function<ChannelResult(const ChannelParams&)> setCycleRange;
        std::function<ChannelResult()> tracks;
        std::function<std::optional<std::vector<TrackState>>()> trackStates;
        std::function<std::pair<std::optional<std::vector<TrackState>>, bool>(const StopPredicate&)>
            trackStatesStopping;
        std::function<ChannelResult()> selectedTrack;
        std::function<ChannelResult(const ChannelParams&)> selectTrack;
        std::function<ChannelResult(const ChannelParams&, const std::string& button)> setTrackToggle;
        std::function<ChannelResult(const ChannelParams&)> renameTrack;
        std::function<ChannelResult(const ChannelParams&)> sortTracks;
        std::function<ChannelResult()> mixerState;
        // Optional.
        std::function<std::pair<std::optional<std::vector<ChannelStripState>>, bool>(const StopPredicate&)>
            mixerStates;
        std::function<ChannelResult(const ChannelParams&)> channelStrip;
        std::function<ChannelResult(const ChannelParams&, MixerTarget)> setMixerValue;
        std::function<ChannelResult()> projectInfo;
        std::function<ChannelResult()> markers;
        std::function<ChannelResult()> openMarkerList;
        std::function<ChannelResult(const ChannelParams&)> createMarker;
        std::function<ChannelResult(const ChannelParams&)> renameMarker;
        std::function<ChannelResult(const ChannelParams&)> deleteMarker;
        std::function<ChannelResult(const std::string& path)> importMIDIFile;
        std::function<void()> confirmNewTrackDialog;
        std::function<bool()> canPostEvents;
        // The pauses of the track operations that wait on Logic Pro (virtual in tests).
        std::function<void(std::uint32_t micros)> sleepMicros;
        std::shared_ptr<const AXLogicProElements::Runtime> logicRuntime;
        std::optional<AXMouseHelper::Runtime> observationMouseRuntime;

        // Beyond the interface closures: the input poster that exact renames use when no
        // observation poster is given (so they never reach for a process-wide one), the
        // per-user temporary directory, the Library services and the current-task
        // cancellation test.
        std::optional<AXMouseHelper::Runtime> inputMouseRuntime;
        std::function<std::optional<std::string>()> userTemporaryDirectory;
        LibraryServices library;
        std::function<bool()> isCancelled;
        PopulationReaders population;
        // The verified routing pop-up read the population read opens each planned pop-up through.
        RoutingPopupExecutor checkedRoutingPopup;
        // The project operations' pauses, gate, scripts and preflight; absent: they refuse.
        std::shared_ptr<const ProjectServices> project;
        // What the insert inventory's Mixer reveal acts through; absent: the inventory refuses a reveal.
        std::shared_ptr<const MixerRevealHooks> mixerReveal;

        // The probes of the running check, asked in order until one finds Logic Pro: the running
        // application, the on-screen window list, the cached process lookup (the three twice), then
        // System Events.
        struct RunningProbes {
            std::function<bool()> application, windowList, cachedLookup, systemEvents;
        };
        // The host utilities' probes over the process services `processes` answers at each call.
        static RunningProbes processRunningProbes(std::function<ProcessUtils::Runtime()> processes);

        // The production record over the platform: trust, process and window probes, the
        // application element, Return for the New Track sheet, event permission and the
        // input posters. The interface operations of later subsystems are left empty and
        // refuse until those subsystems fill them.
        struct LiveInputs {
            std::shared_ptr<platform::Accessibility> accessibility;
            std::shared_ptr<platform::EventSystem> events;
            std::shared_ptr<platform::WindowList> windowList;
            std::shared_ptr<const AXLogicProElements::Runtime> logicRuntime;
            std::optional<std::filesystem::path> supportDirectory;
            std::function<std::optional<std::string>()> userTemporaryDirectory;
            std::function<void(std::uint32_t micros)> sleepMicros;
            std::int32_t serverPid = 0;
            // The track key commands' services; absent: the platform's own (activation, keyboard
            // ownership and the process environment), pausing on `sleepMicros`.
            std::optional<TrackKeyServices> trackKeys;
            std::shared_ptr<platform::InputSources> inputSources; // names the input source of a missed key
            // The project operations' services; absent: the platform's own (Accessibility/Project/).
            std::shared_ptr<const ProjectServices> project;
            // The Mixer reveal's hooks; absent: the platform's own (Plugins/InventoryEntryPoints.cpp).
            std::shared_ptr<const MixerRevealHooks> mixerReveal;
            // The running check's probes; absent: the interface runtime's process lookup alone.
            std::optional<RunningProbes> runningProbes;
        };
        static Runtime live(const LiveInputs& inputs);
    };

    // The production Library services: the disk scan of the user's and the application's patch
    // folders, the panel walk, the browser's selections and clicks, the inventory file under
    // "Resources" in the working directory.
    static LibraryServices liveLibraryServices(const Runtime::LiveInputs& inputs);

    // Whether Logic Pro runs: true as soon as one probe finds it (see RunningProbes).
    static bool logicProRunning(const Runtime::RunningProbes& probes);

    // The header, track-state and rail readers of the interface lookups.
    static PopulationReaders defaultPopulationReaders();

    // Everything a table handler receives: a copy of the record's pieces it needs and the
    // inputs the dispatcher assembled for its row.
    struct HandlerContext {
        std::string operation;
        ChannelParams params;
        std::shared_ptr<const AXLogicProElements::Runtime> logicRuntime;
        std::optional<AXMouseHelper::Runtime> mouseRuntime;
        std::function<bool()> canPostEvents;
        std::function<bool()> shouldContinue;
        std::optional<AXLocalePolicy::LabelSet> menuItem;
        std::optional<TrackType> trackType;
        std::optional<RoutingReadRequest> routingRequest;
        bool write = false;
        std::vector<int> timings;
        // The Escape dismissal of a pop-up no custody record holds (the output write's cleanup).
        std::function<VerifiedPluginChecks::PopupMenuState(const AXLogicProElements::Runtime&)> popupDismissal;
        std::vector<std::int64_t> constants;
        std::string choice;
        std::string lockFilePath;
        std::optional<std::uint32_t> submenuDelayMs;
        std::optional<LibraryRoot> lastPanelScan;
        std::optional<LibraryRoot> lastDiskScan;
        std::optional<LibraryRoot> lastScan;
        std::optional<std::string> lastScanSource;
        // set_instrument's services over the scans as they were when the call began.
        std::function<std::optional<LibraryNodeKind>(const std::string&)> cachedNodeKind;
        std::function<std::optional<bool>(const std::string&)> cachedPathExists;
        std::function<bool(const AXLogicProElements::Runtime&)> panelCheck;
        std::function<void(const AXLogicProElements::Runtime&)> activationStep;
        // capture_markers' opener.
        std::function<ChannelResult()> opener;
    };
    using Handler = std::function<ChannelResult(const HandlerContext&)>;
    using HandlerTable = std::map<std::string, Handler>;

    explicit AccessibilityChannel(Runtime runtime, HandlerTable handlers = {});

    ChannelID id() const override { return ChannelID::accessibility; }
    std::expected<void, ChannelStartError> start() override;
    void stop() override;
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override;
    ChannelHealth healthCheck() override;

    // Later subsystems install their handlers by operation name.
    void installHandler(const std::string& operation, Handler handler);

    const Runtime& runtime() const { return runtime_; }

    // The Library scans (mode ax, disk, both) and the recording of a finished scan.
    ChannelResult runLiveLibraryScan();
    void recordLibraryScan(const LibraryRoot& root, const std::string& source);
    ChannelResult runDiskLibraryScan();
    ChannelResult runCombinedLibraryScan();
    static LibraryScanMode parseLibraryScanMode(const std::optional<std::string>& text);

    // Snapshot of the actor's fields, for tests and the state poller.
    struct Fields {
        bool libraryScanInProgress = false;
        bool pluginScanInProgress = false;
        std::optional<LibraryRoot> lastScan, lastPanelScan, lastDiskScan;
        std::optional<std::string> lastScanSource, lastRoutedCategory, lastRoutedPreset;
        // A set_instrument walk still runs (one abandoned at its deadline may run on for a while).
        bool libraryWalkInProgress = false;
    };
    Fields fields() const;

    // Decimal integer with an optional sign and nothing else, within 64 bits.
    static std::optional<std::int64_t> parseInteger(const std::string& text);

    // ---- The record-arm key-command setup's flip test (Setup/ArmChord.cpp) ----
    // The track header flip test, answered as the setup's verdict; cancellation of the request stops it
    // like a lost gate.
    static ArmKeyCommandSetup::VerifyResult
    runArmChordFlipTest(std::uint16_t keyCode, std::uint64_t modifierFlags, const AXLogicProElements::Runtime& elements,
                        const std::function<void(std::uint32_t micros)>& sleepMicros,
                        const std::function<bool(std::uint16_t, std::uint64_t)>& postChord,
                        const std::function<void()>& activateLogic, const std::function<bool()>& logicOwnsKeyboard,
                        const std::function<bool()>& ownsGate);
    // The canonical path of a server-managed temporary MIDI file, or nothing.
    static std::optional<std::string> managedMIDIImportPath(const std::string& path);

    // ---- State reads of the poller and the read operations ----
    // The project's name from the Arrange window's title; the other members are the record's
    // defaults (success: the JSON of one ProjectInfo; error: a plain message).
    static ChannelResult readProjectInfo(const AXLogicProElements::Runtime& runtime);
    // The open Marker List's rows (success: a JSON array of MarkerState; error: a result envelope).
    static ChannelResult readMarkers(const AXLogicProElements::Runtime& runtime);

    // The control bar's transport state (success: the JSON of one TransportState).
    static ChannelResult readTransport(const AXLogicProElements::Runtime& runtime);
    // The track list straight from the main window's headers; nothing when the window, its
    // document or the list cannot be read. `stop` is asked between header reads: when it answers
    // true the read ends and reports that it yielded (its states are then not to be used).
    static std::pair<std::optional<std::vector<TrackState>>, bool>
    readTrackStates(const AXLogicProElements::Runtime& runtime, const StopPredicate& stop);
    // One TrackState per header row, in row order. The full read (`allowHelpReads`) classifies each
    // track's type and leaves the Hide Track read-back unknown; the passive read refuses every AXHelp
    // read, leaves the type unknown and, with a window, reads the Hide Track checkbox. A row gets a
    // binding only when its name was read from the header and the window's document is a local
    // file. `stop` (none: never) is asked before each row, inside type classification and, in the
    // passive read, after the selection read; a stop answers (nothing, true), never a partial list.
    static std::pair<std::optional<std::vector<TrackState>>, bool>
    readHeaderTrackStates(const std::vector<AXElement>& rows, const std::optional<AXElement>& window,
                          const AXLogicProElements::Runtime& runtime, const ExposurePtr& exposure, bool allowHelpReads,
                          const StopPredicate& stop);
    // The track list as JSON (success: a JSON array of TrackState).
    static ChannelResult readTracks(const AXLogicProElements::Runtime& runtime);
    // The one encoder of the channel's readings: compact JSON of a record, or "JSON encoding failed: ..."
    // when the canonical writer refuses it (a non-finite number, a text that is not UTF-8).
    static ChannelResult encodeJSONResult(const nlohmann::json& value);

    // ---- Keyboard focus ----
    struct LogicKeyboardFocus; // Accessibility/KeyboardFocus.hpp

    // The one rule of what counts as typing into Logic Pro (Accessibility/KeyboardFocus.cpp); the
    // poller, the Mixer navigation and every channel write ask it.
    static LogicKeyboardFocus classifyKeyboardFocus(const AXElement& element,
                                                    const AXLogicProElements::Runtime& runtime);
    static LogicKeyboardFocus classifyKeyboardFocus(const AXElement& element, const AXHelpers::Runtime& ax);

    // The track-stack navigation and the read-focus owners (TrackStackNavigation.hpp, ReadFocusScope.hpp).
    class OwnedTrackStackObservationNavigation;
    struct PassiveRoutingReadFocus;
    static std::optional<PassiveMixerReadFocus> focusedMixerContainer(const AXElement& window,
                                                                      const AXLogicProElements::Runtime& runtime);
    // The same reader gated by "not cancelled" and by "may still write" instead of the checkpoint.
    static std::optional<PassiveMixerReadFocus> focusedMixerContainerIfNotCancelled(
        const AXElement& window, const AXLogicProElements::Runtime& runtime);
    static std::optional<PassiveMixerReadFocus> focusedMixerContainerWhileWriting(
        const AXElement& window, const AXLogicProElements::Runtime& runtime);
    static bool verifyFocusedNumericEditor(const PassiveRoutingReadFocus& focus,
                                           const AXLogicProElements::Runtime& runtime);
    static std::optional<PassiveRoutingReadFocus> captureFocusedHeader(const AXElement& window,
                                                                       const std::string& document,
                                                                       const AXLogicProElements::Runtime& runtime);

    // ---- The members of each feature, declared in its room ----
    // Each file is a part of this declaration, included here and nowhere else; the order lets a
    // later part use what an earlier one declares.
#include "Corvane/Accessibility/Markers/AccessibilityChannel+Markers.inc"
#include "Corvane/Accessibility/Regions/AccessibilityChannel+Regions.inc"
#include "Corvane/Accessibility/Population/AccessibilityChannel+Population.inc"
#include "Corvane/Accessibility/Project/AccessibilityChannel+Project.inc"
#include "Corvane/Accessibility/Transport/AccessibilityChannel+Transport.inc"
#include "Corvane/Accessibility/Tracks/AccessibilityChannel+Tracks.inc"
#include "Corvane/Accessibility/Mixer/AccessibilityChannel+Mixer.inc"
#include "Corvane/Accessibility/Association/AccessibilityChannel+Association.inc"
#include "Corvane/Accessibility/Mixer/Routing/AccessibilityChannel+Routing.inc"
#include "Corvane/Accessibility/Modal/AccessibilityChannel+Menus.inc"
#include "Corvane/Accessibility/Plugins/AccessibilityChannel+Plugins.inc"

    static constexpr const char* notTrustedDescription =
        "Process is not trusted for Accessibility. Add it in System Preferences > Privacy & Security > "
        "Accessibility.";

private:
    ChannelResult dispatch(const std::string& operation, const ChannelParams& params);
    ChannelResult runRow(const std::string& operation, HandlerContext context);
    HandlerContext baseContext(const std::string& operation, const ChannelParams& params) const;
    ChannelResult libraryScanAll(const ChannelParams& params);
    ChannelResult pluginScanPresets(const ChannelParams& params);
    ChannelResult setInstrument(const ChannelParams& params);
    std::optional<LibraryRoot> walkPanelForScan();
    // The rows of library.list, library.resolve_path and track.set_instrument over the Library
    // services, unless the table already has them.
    void installLibraryRows();

    const Runtime runtime_;
    mutable std::mutex lock_;
    HandlerTable handlers_;
    Fields fields_;
    // The runner of set_instrument's Library walks, shared with that row: the scans ask it whether
    // a walk abandoned at its deadline still clicks. Its last owner joins the walks.
    std::shared_ptr<LibraryScanGuards::DeadlineRunner> libraryWalks_;
    bool libraryWalkRunning() const;
    // The refusal of every Library write while such a walk still runs.
    static ChannelResult libraryWalkInProgressRefusal();
};

} // namespace corvane
