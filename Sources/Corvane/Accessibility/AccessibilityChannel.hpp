#pragma once

// The channel through which the server reads and operates Logic Pro's interface. Its
// dispatcher maps each operation name to a handler; every touch of the platform goes
// through the injected runtime record, so the channel runs unchanged against substitutes.
// Handlers that belong to later interface subsystems live in an injectable table; a row
// whose handler is not installed answers a not_implemented refusal and sends nothing.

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

    class HeldSelectionAssociation; // Accessibility/Mixer/HeldSelectionAssociation.hpp
    struct OriginalHeaderSourceRenewal; // Accessibility/Mixer/OriginalHeaderSourceRenewal.hpp
    struct SendReplacement;             // Accessibility/Mixer/RoutingSendRecords.hpp
    struct RemovedSendObservation;      // the same
    struct ChangedSendObservation;      // the same
    struct RestoredSendObservation;     // the same

    // What one verified routing pop-up read answers: its result text (a JSON object naming whether
    // it navigated, the state it left the pop-up in and how focus came back) and the assignment it
    // read from the checked item; refusals travel inside the text.
    struct CheckedOutputReading {
        std::string result;
        std::optional<OutputAssignment> assignment;
        std::optional<InputAssignment> inputAssignment;
        std::optional<AXMixerInputSlotBinding> inputSlot;
        // Present when the read had to renew a retired source through its original track header.
        std::shared_ptr<const OriginalHeaderSourceRenewal> inputRenewal;
        std::optional<SessionPopulationObservation::UIEffects> renewalEffects;
        std::optional<std::vector<std::string>> sendNonRoutingChecks;
        std::optional<SessionPopulationObservation::HeldSendMode> sendMode;
        std::optional<std::vector<int>> observedBusNumbers;
        std::shared_ptr<const AXLogicProElements::AssignedSendMenuControl> sendControl;
        // The evidence a verified send write leaves for its inverse (absent on every other reading).
        std::shared_ptr<const RemovedSendObservation> removedSend;
        std::shared_ptr<const RestoredSendObservation> restoredSend;
        std::shared_ptr<const ChangedSendObservation> changedSend;
    };
    // The arguments of one verified routing pop-up read of the strip bound for the task.
    struct RoutingPopupRead {
        std::string operation; // "mixer.get_input_bus_verified", "mixer.get_output_verified" or
                               // "mixer.get_send_destination_verified"
        std::int64_t sendOrdinal = 0;
        bool isInput = false;
        bool notASend = true;
        bool sourceIsNotBus = false;
        bool readSendMode = false;
        std::shared_ptr<const AXLogicProElements::Runtime> runtime; // a copy of the channel's own
        std::map<std::string, std::string> writeArguments;
        // The search, settle and close deadlines and the pause between looks, in milliseconds.
        int searchMillis = 1500, settleMillis = 1000, closeMillis = 2000, pauseMillis = 80;
        std::optional<HeldMixerViewportGeometry> geometry;
        std::function<void(std::function<bool()>)> registerRoutingPopupFocus;
        std::function<void(std::shared_ptr<HeldSelectionAssociation>)> registerAssociation;
        std::optional<std::vector<AXTrackBinding::Binding>> associationTracks;
        std::shared_ptr<HeldSelectionAssociation> scopeAssociation;
        bool inputReadOption = false;
        bool secondOption = false;
        // A send write: what the one leaf press replaces (absent for every read, which never
        // presses a leaf), and whether the send mode must read on both sides of a checkpoint.
        std::shared_ptr<const SendReplacement> replacement;
        bool requiresSendModeCensus = false;
    };
    using RoutingPopupExecutor = std::function<std::expected<CheckedOutputReading, SessionPopulationObservation::PopulationReadError>(
        const RoutingPopupRead&)>;
    // For a runtime handed no engine: a reading that opened nothing and holds no assignment, its
    // text saying so (Accessibility/FreshPopulationRouting.cpp).
    static RoutingPopupExecutor routingPopupUnavailable();
    // The verified routing pop-up read of the strip bound for the task: gates with nothing pressed,
    // the press, one menu, two agreeing checkmark reads, the pop-up cancelled and the focus proven
    // back (Mixer/CheckedRoutingPopupEngine.cpp). Never fails: refusals travel in the result text.
    static CheckedOutputReading runCheckedRoutingPopup(const RoutingPopupRead& read);
    static RoutingPopupExecutor checkedRoutingPopupEngine();
    // "mixer.set_send_output_verified" and "mixer.set_send_mode_verified" on the strip the tool bound:
    // the request checked, packed into a send replacement and run through the engine as one leaf
    // press (Mixer/AccessibilityChannel+SendWrites.cpp). The engine's answer is passed on unchanged.
    static ChannelResult setSendOutputVerified(const ChannelParams& params,
                                               std::shared_ptr<const AXLogicProElements::Runtime> runtime,
                                               const std::vector<int>& timings);
    static ChannelResult setSendModeVerified(const ChannelParams& params,
                                             std::shared_ptr<const AXLogicProElements::Runtime> runtime,
                                             const std::vector<int>& timings);
    // The request of one of the three tool reads, as the table row hands it to the engine.
    static RoutingPopupRead routingToolRead(const RoutingReadRequest& request,
                                            std::shared_ptr<const AXLogicProElements::Runtime> runtime,
                                            const std::vector<int>& timings, const ChannelParams& params);
    // Runs the clean-up of a cancelled read on a worker the caller waits for: it carries the request's
    // trace values, strip binding and pair but not its cancellation, under the pop-up reversal
    // exemption and with help reads refused (Mixer/RoutingCleanupWorker.cpp).
    static void runAwaitedRoutingCleanup(const std::function<void()>& cleanup);
    // The hooks of a caller that keeps no read-focus scope: they take the pop-up focus proof or the
    // renewed association they are given and keep nothing.
    static void ignoreRoutingPopupFocus(std::function<bool()> proof);
    static void ignoreRenewedAssociation(std::shared_ptr<HeldSelectionAssociation> association);
    // An input read through a renewed source adopts the renewed strip's control only when it reads as
    // the original label, the same control twice, with no pop-up open and the renewal current; a
    // refusal logs its stage (Mixer/RenewedCheckedInput.cpp).
    static std::optional<AXElement> verifyRenewedCheckedInput(const AXLogicProElements::InputSlotReading& reading,
                                                              const std::optional<AXElement>& control,
                                                              const AXLogicProElements::Runtime& runtime,
                                                              const std::string& expectedLabel,
                                                              const OriginalHeaderSourceRenewal& renewal,
                                                              const AXElement& owner, std::int32_t pid);
    static bool inputControlBookendHolds(const AXElement& control, const OriginalHeaderSourceRenewal& renewal,
                                         const AXLogicProElements::Runtime& runtime, const std::string& expectedLabel);
    // The pressed labelled slot still stands as pressed, under its label, in the held strip, window and
    // document, Logic Pro in front and stopped; false unless `labelledSlot` is set and `sendSlot` clear
    // (a send's destination button has no label to compare). The held native pop-up is still the one
    // found, shows what the label announced, and the passive Mixer focus holds around it
    // (Mixer/RoutingOwnedControl.cpp).
    struct NativePopupFocusSubject;
    static bool proveHeldNativePopupFocus(const NativePopupFocusSubject& subject);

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

    // What the state poller's fresh population acquisition hands the population read.
    struct FreshPopulationRead {
        SessionPopulationObservation::Request request;
        LogicProjectFileReader::Runtime projectFileReader;
        std::optional<SessionPopulationObservation::ResolvedProjectDescriptor> projectDescriptor;
        std::function<bool()> projectMatches;             // the project reference still names the open project
        std::function<CacheCaptureBoundary()> recaptureBoundary;
        std::shared_ptr<ReadFocusScope> readFocusScope;   // where the read records what proves its focus
        StopPredicate lightStop;
        StopPredicate fullStop;
        std::function<double()> now; // seconds since 1970: the population's start and end
    };
    // A refusal before anything was changed, or a failure that carries what the read changed.
    using FreshPopulationFailure = std::variant<SessionPopulationObservation::PopulationReadError,
                                                SessionPopulationObservation::NavigationAcquisitionError>;
    using FreshPopulationResult = std::expected<SessionPopulationObservation::FreshPopulation, FreshPopulationFailure>;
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

    // ---- Marker operations (AccessibilityChannel+Markers*.cpp, MarkerCapture*.cpp) ----
    // The types are defined in MarkerOperations.hpp.
    struct MarkerDeleteRouteOutcome;
    struct MarkerListItemCountRead;
    struct MarkerDeleteInventoryReadback;
    struct MarkerDeleteSettledReadback;
    struct MarkerRowSelection;
    // Opening the front project's Marker List, creating and renaming a marker (State C on failure).
    static ChannelResult openMarkerList(const AXLogicProElements::Runtime& runtime);
    static ChannelResult createMarker(const ChannelParams& params, const AXLogicProElements::Runtime& runtime);
    static ChannelResult renameMarker(const ChannelParams& params, const AXLogicProElements::Runtime& runtime);
    // The System Events script pressing Navigate > Open Marker List, or Create Marker after raising
    // the arrange window; the first form addresses the current Logic Pro target.
    static std::string navigateMenuScript(bool createMarker);
    static std::string navigateMenuScript(const std::string& activateStatement, const std::string& processReference,
                                          bool createMarker);
    // The name write's System Events fallback; title and name arrive already escaped.
    static std::string markerRenameFallbackScript(const std::string& processReference, const std::string& escapedTitle,
                                                  const std::string& escapedName);
    static bool focusArrangeWindow(const AXLogicProElements::Runtime& runtime);
    static bool selectRenameTargetRow(std::int64_t row, const AXElement& window, const AXHelpers::Runtime& ax);
    // Nothing when the name was written (or its write attempted and only a read-back can tell).
    static std::optional<HonestContract::FailureError> writeSelectedMarkerName(const std::string& name,
                                                                              const AXElement& window,
                                                                              const AXLogicProElements::Runtime& runtime);
    static std::optional<AXElement> findEditMarkerToggle(const AXElement& window, const AXHelpers::Runtime& ax);
    static std::optional<AXElement> findMarkerListEditButton(const AXElement& window, const AXHelpers::Runtime& ax);
    static std::vector<AXElement> windowsTitled(const std::string& title, const AXLogicProElements::Runtime& runtime);

    // The Marker List's own Edit menu: its exact Delete entry picked for a bound, selected row.
    using SleepMicrosFunction = std::function<void(std::uint32_t micros)>;
    static MarkerDeleteRouteOutcome pickMarkerListDelete(const AXElement& window, const AXElement& row,
                                                         const AXElement& table, const AXHelpers::Runtime& ax,
                                                         const SleepMicrosFunction& sleep);
    static std::expected<bool, AXHelpers::AXStatusError> isSoleSelectedMarkerListRow(const AXElement& row,
                                                                                       const AXElement& table,
                                                                                       const AXHelpers::Runtime& ax);
    static std::pair<std::vector<AXElement>, std::optional<AXHelpers::AXStatusError>>
    collectMarkerListButtons(const AXElement& window, const AXHelpers::Runtime& ax);
    static std::expected<std::optional<AXElement>, AXHelpers::AXStatusError>
    findExactDeleteMenuItem(const AXElement& menu, const AXHelpers::Runtime& ax);
    static bool confirmEditMenuClosed(const AXElement& button, bool strict, const AXHelpers::Runtime& ax,
                                      const SleepMicrosFunction& sleep);

    // "nav.delete_marker": one marker deleted through that route and proven gone by read-back.
    static ChannelResult deleteMarker(std::int64_t index, const AXLogicProElements::Runtime& runtime,
                                      const SleepMicrosFunction& sleep);
    static MarkerListItemCountRead readMarkerListItemCount(const AXElement& window, const AXHelpers::Runtime& ax);
    static MarkerListItemCountRead readStableMarkerListItemCount(const AXElement& window, const AXHelpers::Runtime& ax,
                                                                 const SleepMicrosFunction& sleep);
    static MarkerRowSelection selectMarkerListRow(const AXElement& row, const AXElement& table,
                                                  const AXHelpers::Runtime& ax);
    // "<bytes>:<name><bytes>:<position>".
    static std::string markerIdentity(const std::string& name, const std::string& position);
    static std::string sharedTargetPositionDetail(std::int64_t sharedCount, const std::string& targetPosition);

    // "nav.capture_markers": the markers as the Marker List shows them, opening it through `opener`
    // only when needed and giving back windows, focus and scroll positions.
    static ChannelResult captureMarkers(const AXLogicProElements::Runtime& runtime,
                                        const std::function<ChannelResult()>& opener);
    // The capture's opener: Navigate > Open Marker List pressed through Accessibility only.
    static ChannelResult openMarkerListForCapture(const AXLogicProElements::Runtime& runtime);
    // The table rows of the marker operations.
    static HandlerTable markerHandlers();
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

    // ---- Arrange regions (Accessibility/Regions/ArrangeRegions.hpp) ----
    struct RegionEnumerationResult;
    struct RegionEnumerationError;
    using RegionEnumerationRead = std::expected<RegionEnumerationResult, RegionEnumerationError>;
    static RegionEnumerationRead enumerateArrangeRegions(const AXLogicProElements::Runtime& runtime);
    static ChannelResult getRegions(const AXLogicProElements::Runtime& runtime);
    static std::optional<std::vector<RegionInfo>> selectedRegions(const AXLogicProElements::Runtime& runtime);
    static std::pair<std::int64_t, std::int64_t> parseRegionBars(const std::string& help);
    static std::string describeLandmark(const std::string& text);
    static std::vector<std::string> unicodeScalarCodes(const std::string& text);
    // The last region by start bar, then track index, with the read's whole-arrangement flag.
    struct LastRegion;
    using RegionSelectionWriter = std::function<bool(const AXElement&, const AXLogicProElements::Runtime&)>;
    using DeselectAllStep = std::function<bool(const AXLogicProElements::Runtime&)>;
    using SettlePause = std::function<void()>;
    using RegionScriptRunner = std::function<ChannelResult(const std::string& script)>;
    static std::optional<LastRegion> findLastRegion(const AXLogicProElements::Runtime& runtime);
    static bool writeRegionSelected(const AXElement& region, const AXLogicProElements::Runtime& runtime);
    static bool pressDeselectAll(const AXLogicProElements::Runtime& runtime);
    static std::optional<std::int64_t> readPlayheadBar(const AXLogicProElements::Runtime& runtime);
    // "region.select_last": Deselect All, then AXSelected on the last region, proven by read-back.
    static ChannelResult selectLastRegion(const AXLogicProElements::Runtime& runtime,
                                          const RegionSelectionWriter& writer, const DeselectAllStep& deselectAll,
                                          const SettlePause& settle);
    // "region.move_to_playhead": Edit > Move > To Playhead through System Events, proven by read-back.
    static ChannelResult moveSelectedRegionToPlayhead(const AXLogicProElements::Runtime& runtime,
                                                      const RegionScriptRunner& runner, const SettlePause& settle);
    static std::string moveToPlayheadScript(const std::string& activateStatement, const std::string& processReference);
    // ---- Quantize through the Region inspector (Accessibility/Regions/Quantize.hpp) ----
    struct QuantizeTarget;
    struct QuantizeReadFailure;
    struct QuantizeServices; // clock, pause and cancellation of one request
    template <class T>
    using QuantizeRead = std::expected<T, QuantizeReadFailure>;
    // Answers "closed", "dismissed", "unread" or "still_open" in place of the built-in cancellation.
    using QuantizeDismissalOverride = std::function<std::string(const AXLogicProElements::Runtime&)>;
    static QuantizeRead<QuantizeTarget> readQuantizeTarget(const AXLogicProElements::Runtime& runtime);
    static QuantizeRead<std::vector<AXElement>> popupMenus(const AXElement& popup, const AXHelpers::Runtime& ax);
    static QuantizeRead<std::vector<AXElement>> matchingQuantizeItems(const AXElement& menu,
                                                                      const AXLocalePolicy::LabelSet& grid,
                                                                      const AXHelpers::Runtime& ax);
    static ChannelResult quantizeSelectedRegions(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                                 int menuOpenWaitMs, int menuCloseWaitMs, int readbackWaitMs,
                                                 int pollMs, const QuantizeServices& services,
                                                 const QuantizeDismissalOverride& dismissalOverride = {});
    // The row of "edit.quantize" over the steady clock and the record's pause.
    static HandlerTable quantizeHandlers(const std::function<bool()>& isCancelled);
    // The rows of "region.get_regions", "region.select_last" and "region.move_to_playhead".
    static HandlerTable regionHandlers(const std::function<void(std::uint32_t micros)>& sleepMicros);

    // "project.get_tempo_map": the Tempo List read under custody of the Arrange window and its
    // project document (Regions/ProjectTempoMap.cpp).
    struct TempoMapObservation;
    static ChannelResult getTempoMap(const AXLogicProElements::Runtime& runtime, const std::function<bool()>& stillValid);
    static ChannelResult tempoMapUnavailable(const std::string& hint, const std::string& reason);
    static HandlerTable tempoMapHandlers();

    // The fresh population read of the census (only the state poller calls it).
    FreshPopulationResult readFreshPopulation(const FreshPopulationRead& read);

    // ---- Population reads ----
    static Checked<Read> readPopulationSurface(const AXElement& window, const Probe& isTextEditing,
                                               const AccessibilityChannel& channel,
                                               const AXLogicProElements::Runtime& runtime, bool readTracks,
                                               const ExposurePtr& exposure, const Probe& walking, bool readMixer,
                                               SessionPopulationObservation::Scope scope,
                                               const std::vector<SessionPopulationObservation::Domain>& domains);
    static Checked<SessionPopulationObservation::FreshPopulation>
    readPopulationSnapshot(bool preferFreshRead, const Probe& isTextEditing, const AccessibilityChannel& channel,
                           const AXLogicProElements::Runtime& runtime, bool readTracks, const ExposurePtr& exposure,
                           const Probe& walking, bool readMixer, const SessionPopulationObservation::Request& request,
                           const AXElement& window, std::vector<AXMixerInputSlotBinding>& registry,
                           std::vector<AXMixerStripBinding::Binding>& conflicts, const Read& held,
                           const std::optional<std::string>& projectPath,
                           const std::optional<LogicProjectMetadata>& metadata, double beganAt,
                           const std::function<double()>& now);
    static Checked<std::optional<SinglePageEnd>>
    readSinglePageEnd(const std::optional<std::vector<AXElement>>& headers,
                      const std::optional<std::vector<TrackState>>& tracks, const std::optional<AXElement>& hiddenControl,
                      bool hiddenTracksShown, const AXElement& window, SessionPopulationObservation::Scope scope,
                      const AXHelpers::Runtime& ax, const Probe& walking);
    static std::optional<AXRect> readCheckpointedFrame(const AXElement& element, const AXHelpers::Runtime& ax);
    static Checked<std::optional<SelectedTrackRead>>
    readSelectedTracks(const std::optional<std::vector<AXElement>>& headers,
                       const std::optional<std::vector<TrackState>>& tracks, const AXElement& window,
                       SessionPopulationObservation::Scope scope, const AccessibilityChannel& channel,
                       const AXLogicProElements::Runtime& runtime, const ExposurePtr& exposure, const Probe& probe);
    static Checked<std::pair<std::optional<std::string>, std::optional<ProcessUtils::LogicHostObservation>>>
    readWindowBoundLocaleAndHost(const AXElement& window, const AccessibilityChannel& channel, const Probe& probe);

    // ---- Comparisons ----
    static bool sameElementLists(const std::optional<std::vector<AXElement>>& a,
                                 const std::optional<std::vector<AXElement>>& b);
    static bool elementListsEqualPairwise(const std::vector<AXElement>& a, const std::vector<AXElement>& b);
    static bool sameSelectedTrackRead(const std::optional<SelectedTrackRead>& a, const std::optional<SelectedTrackRead>& b);
    static bool sameEncodedArrays(const std::optional<std::vector<TrackState>>& a,
                                  const std::optional<std::vector<TrackState>>& b);
    static bool sameEncodedArrays(const std::optional<std::vector<ChannelStripState>>& a,
                                  const std::optional<std::vector<ChannelStripState>>& b);
    static bool sameEncodedProjectInfo(const std::optional<ProjectInfo>& a, const std::optional<ProjectInfo>& b);
    static bool sameSinglePageEnd(const std::optional<SinglePageEnd>& first, const SinglePageEnd& second);
    static void collectInputSlotConflicts(const std::optional<std::vector<ChannelStripState>>& previous,
                                          const std::optional<std::vector<ChannelStripState>>& fresh,
                                          std::vector<AXMixerInputSlotBinding>& registry,
                                          std::vector<AXMixerStripBinding::Binding>& conflicts);
    static std::vector<ChannelStripState>
    withdrawConflictingInputReadings(const std::vector<ChannelStripState>& strips,
                                     const std::vector<AXMixerStripBinding::Binding>& conflicts);
    static bool stripBindingsAgree(const std::vector<ChannelStripState>& a, const std::vector<ChannelStripState>& b);
    static SessionPopulationObservation::UIEffects mergeUIEffects(const SessionPopulationObservation::UIEffects& first,
                                                                  const SessionPopulationObservation::UIEffects& second);
    static bool stripReadingsOnlyResolved(const std::vector<ChannelStripState>& earlier,
                                          const std::vector<ChannelStripState>& later,
                                          const std::vector<AXMixerStripBinding::Binding>& excluded);
    static bool normalizedLabelListContains(const std::string& text, const std::vector<std::string>& labels);
    // ---- Window titles and classification (Accessibility/Regions/WindowClassification.cpp) ----
    // (document, track-area label) of "<document> - <track-area label>" titles; nothing for any other.
    static std::optional<std::pair<std::string, std::string>> splitMainWindowTitle(const std::string& title);
    static bool isProjectChooserWindow(const AXElement& window, const AXHelpers::Runtime& ax);
    // The one window that qualifies, or nothing (none, or more than one).
    static std::optional<AXElement> findProjectChooserWindow(const AXLogicProElements::Runtime& runtime);
    static std::optional<AXElement> findCreatedProjectWindow(const AXLogicProElements::Runtime& runtime);
    // Nothing when the windows could not be read; an empty list when there are none.
    static std::optional<std::vector<std::string>> readWindowTitles(const AXLogicProElements::Runtime& runtime);

    // ---- New project, Save As, Bounce and the Save panel (Accessibility/Project/) ----
    using ProjectProcessRunner = std::function<BoundedProcessRunner::Result(
        const std::string& executable, const std::vector<std::string>& arguments, std::int64_t maxOutputBytes,
        double timeout)>;
    static ChannelResult createNewProject(const AXLogicProElements::Runtime& runtime, const ProjectServices& services);
    static ChannelResult awaitNewProjectSurface(const AXLogicProElements::Runtime& runtime,
                                                const ProjectServices& services);
    static ChannelResult chooseEmptyProject(const AXLogicProElements::Runtime& runtime, const ProjectServices& services,
                                            int attempts, std::uint64_t intervalNanoseconds);
    static ChannelResult observeCreatedProject(const AXLogicProElements::Runtime& runtime,
                                               const ProjectServices& services, const std::string& selection,
                                               int attempts, std::uint64_t intervalNanoseconds, int cleanupPolls,
                                               int rowWaitLimit);
    static ChannelResult saveProjectAs(const std::string& path, const AXLogicProElements::Runtime& runtime,
                                       const ProjectServices& services);
    // The text ({"menu_clicked": canonical} or the refusal) and whether it failed.
    static std::pair<std::string, bool> pressEnabledMenuItem(const AXLocalePolicy::LabelSet& item,
                                                             const AXLocalePolicy::LabelSet& bar,
                                                             const AXLogicProElements::Runtime& runtime);
    static std::optional<AXElement> openGoToFolderSheet(const AXElement& panel, const AXLogicProElements::Runtime& runtime,
                                                        const ProjectServices& services);
    static void sendReturnKey(const ProjectServices& services);
    static std::vector<nlohmann::json> enumeratePanelCandidates(const AXLogicProElements::Runtime& runtime);
    static nlohmann::json describePanelCandidate(const AXElement& candidate, const AXHelpers::Runtime& ax);
    static bool isSaveAsPanel(const AXElement& candidate, const AXHelpers::Runtime& ax);
    static std::optional<AXElement> findSaveAsPanel(const AXLogicProElements::Runtime& runtime);
    static bool isSavePanelShape(const nlohmann::json& shape);
    static int countSavePanels(const AXLogicProElements::Runtime& runtime);
    static std::vector<AXElement> focusedTextFields(const AXElement& element, const AXHelpers::Runtime& ax);
    static std::optional<AXElement> goToFolderField(const AXElement& panel, const AXHelpers::Runtime& ax);
    static PanelDismissal dismissPanelsWithEscape(const AXLogicProElements::Runtime& runtime,
                                                  const ProjectServices& services);
    static PanelDismissal dismissSavePanel(const AXLogicProElements::Runtime& runtime, const AXElement& panel,
                                           const ProjectServices& services);
    static std::string escapeDismissalSentence(int before, int after, bool delivered);
    static std::string savePanelEscapeScript(const std::string& processReference);
    static ChannelResult bounceProject(const std::function<bool()>& preflight,
                                       const std::function<ChannelResult(const std::string& script)>& runScript,
                                       const std::string& processReference);
    static std::string bounceScript(const std::string& processReference);
    static bool preflightSystemEventsPermission(const ProjectProcessRunner& runner);
    // The rows of "project.new", "project.save_as" and "project.bounce" over the record's services.
    static HandlerTable projectHandlers(const std::shared_ptr<const ProjectServices>& services);
    // The production services over the platform (keyboard ownership, activation, osascript).
    static std::shared_ptr<const ProjectServices> liveProjectServices(const Runtime::LiveInputs& inputs);

    // ---- Keyboard focus ----
    struct LogicKeyboardFocus; // Accessibility/KeyboardFocus.hpp

    // ---- Go To Position dialog (Accessibility/GoToPositionDialog.hpp) ----
    enum class DialogIssuanceStage;
    struct GoToPositionDialogOutcome;
    struct GoToPositionInputs;
    struct GoToPositionCleanupMode;
    static ChannelResult gotoPosition(const GoToPositionInputs& inputs);
    static std::string buildGoToPositionDialogScript(const std::string& position, const std::string& ledgerPath,
                                                     const std::string& snapshotPath);
    static std::string buildGoToPositionTimeoutCleanupScript(const GoToPositionCleanupMode& mode);
    static std::string knownGoToPositionDialogTitleHandler(const std::vector<std::string>& titles);
    static GoToPositionDialogOutcome classifyGoToPositionScriptResult(const std::string& channelText);
    static std::string mergeResultFields(const std::string& jsonText, const nlohmann::json& fields);
    // The one rule of what counts as typing into Logic Pro (Accessibility/KeyboardFocus.cpp); the
    // poller, the Mixer navigation and every channel write ask it.
    static LogicKeyboardFocus classifyKeyboardFocus(const AXElement& element,
                                                    const AXLogicProElements::Runtime& runtime);
    static LogicKeyboardFocus classifyKeyboardFocus(const AXElement& element, const AXHelpers::Runtime& ax);

    // ---- Mixer strip inventory (Accessibility/Mixer/) ----
    struct StripScalarReading {
        std::optional<double> volume, pan;
        std::optional<ChannelStripState::ScalarReadback> volumeReadback, panReadback;
    };
    // "mixer.get_state", "mixer.get_channel_strip" and the state poller's strip read.
    static ChannelResult readChannelStripInventory(const AXLogicProElements::Runtime& runtime);
    static ChannelResult readChannelStrip(const ChannelParams& params, const AXLogicProElements::Runtime& runtime);
    static std::pair<std::optional<std::vector<ChannelStripState>>, bool>
    readMixerStripStates(const AXLogicProElements::Runtime& runtime, const StopPredicate& stop);
    // The shared readers: nothing when the checkpoint (or the stop predicate) stopped the read.
    static std::optional<std::vector<ChannelStripState>>
    readStripStates(const std::vector<AXElement>& strips, const AXLogicProElements::Runtime& runtime,
                    const std::optional<AXElement>& window, const std::optional<AXElement>& mixer, bool readInserts,
                    bool readRouting, bool allowHelpReads);
    static std::optional<std::vector<ChannelStripState>>
    readStripStatesYielding(const std::vector<AXElement>& strips, const AXLogicProElements::Runtime& runtime,
                            const std::optional<AXElement>& window, const std::optional<AXElement>& mixer,
                            bool readInserts, bool readRouting, bool allowHelpReads, const StopPredicate& stop);
    static StripScalarReading readStripVolumeAndPan(const AXLogicProElements::Runtime& runtime, const AXElement& strip,
                                                    const std::optional<AXElement>& window,
                                                    const std::optional<AXElement>& mixer);
    static std::optional<ChannelStripState::ScalarReadback>
    readScalarReadback(const std::optional<AXElement>& control, const AXPluginInstanceIdentity::FailedReads& record,
                       const AXHelpers::Runtime& ax);
    static void readStripInsertSlots(const AXElement& strip, ChannelStripState& state, const AXHelpers::Runtime& ax);
    static void readStripInputSlot(const AXElement& strip, ChannelStripState& state, const AXHelpers::Runtime& ax);

    // ---- Mixer strip writes (Accessibility/Mixer/) ----
    // Reads (and only reads) the interface a request starts from and proves it coherent; nothing
    // when it is not. A failed acquisition leaves Logic Pro as it was.
    static std::shared_ptr<HeldSelectionAssociation> acquireHeldSelectionAssociation(
        const AXElement& window, const AXLogicProElements::Runtime& logic,
        const std::optional<::corvane::HeldSelectionAssociation::ExpectedProject>& project, bool verifyProject,
        const std::shared_ptr<PassiveHeaderReadFocus>& headerFocus,
        const std::optional<std::vector<AXTrackBinding::Binding>>& retainedTrackBindings,
        const HeldSelectionAssociation* renewing, const std::optional<AXMixerStripBinding::Binding>& stripBinding);
    // Pairs binding i with header i until either list runs out; false at the first rejected pair.
    static bool trackBindingsMatchHeaders(
        const std::vector<AXTrackBinding::Binding>& bindings, const std::vector<AXElement>& headers,
        const std::function<bool(const AXTrackBinding::Binding&, const AXElement&)>& matches);
    // Every retained exposure keeps only the controls whose header is still among the rows.
    static void recordRetainedExposureControls(const std::vector<AXTrackBinding::Binding>& bindings,
                                               const std::vector<AXElement>& rows);
    // The routing menu model every routing pop-up is read through (Accessibility/Mixer/RoutingMenuModel.hpp):
    // one level as titled entries, a submenu found by its label set, and the leaves below a submenu
    // down to four levels. Unreadable (nothing) is never an empty menu.
    struct TitledMenuItem;
    struct SubmenuLookup;
    struct MenuLeafPath;
    static std::optional<std::vector<AXElement>> readMenuItemChildren(const AXElement& item,
                                                                      const AXHelpers::Runtime& ax);
    static std::optional<bool> isTextFieldMenuItem(const AXElement& item, const AXHelpers::Runtime& ax);
    static std::optional<std::vector<TitledMenuItem>> readTitledMenuItems(const AXElement& menu,
                                                                          const AXHelpers::Runtime& ax);
    static SubmenuLookup menuItemsMatchingLabelSet(const AXLocalePolicy::LabelSet& labels,
                                                   const std::vector<TitledMenuItem>& items);
    static std::optional<std::vector<MenuLeafPath>> collectMenuItemPaths(const AXElement& menu,
                                                                         const std::vector<std::string>& path,
                                                                         int depth, const AXHelpers::Runtime& ax);
    // Trimmed, case-insensitive equality with one of the set's forms; a blank title matches nothing.
    static bool menuTitleMatches(const std::string& title, const AXLocalePolicy::LabelSet& labels);

    // The checked readers (Accessibility/Mixer/CheckedRoutingReaders.cpp). Each reads the marks by
    // its own rule; none reports a reason and none touches the pop-up.
    enum class MenuMarkState { unchecked, checked, unreadable };
    static MenuMarkState readMenuItemMark(const AXElement& item, const AXHelpers::Runtime& ax);
    static std::optional<std::string> readMenuItemMarkText(const AXElement& item, const AXHelpers::Runtime& ax);
    static MenuMarkState readMenuItemMarkState(const AXElement& item, const AXHelpers::Runtime& ax);
    static bool areAllLeavesUnchecked(const std::vector<AXElement>& entries, const AXHelpers::Runtime& ax);
    static bool areAllLeavesUncheckedStrict(const std::vector<AXElement>& entries, const AXHelpers::Runtime& ax);
    static std::optional<InputAssignment> readCheckedInputAssignment(const AXElement& menu,
                                                                     const AXHelpers::Runtime& ax);
    static bool proveOnlyNoInputChecked(const AXElement& menu, const AXHelpers::Runtime& ax);
    static bool proveNoSendChecked(const AXElement& menu, const std::vector<std::string>& expectedTitles,
                                   const AXHelpers::Runtime& ax);
    static std::optional<std::vector<std::string>> readCheckedNonRoutingTitles(const AXElement& menu,
                                                                               const AXHelpers::Runtime& ax);
    static bool isSoleUncheckedDisabledItem(const std::string& title, const std::vector<TitledMenuItem>& items,
                                            const AXHelpers::Runtime& ax);
    static bool areAllSoleUncheckedDisabledItems(const std::vector<std::string>& titles,
                                                 const std::vector<TitledMenuItem>& items,
                                                 const AXHelpers::Runtime& ax);
    static const std::vector<std::string>& noSendMenuTitles();

    // The one assignment an open routing pop-up shows checked ("✓"), its submenus agreeing; nothing
    // otherwise (Accessibility/Mixer/CheckedRoutingMenus.cpp). The optional hook receives the Bus
    // submenu's numbers, ascending, when they form a clean census.
    static std::optional<OutputAssignment> parseOutputMenuTitle(const std::string& title);
    static std::optional<OutputAssignment> readCheckedOutputMenuChoice(
        const AXElement& menu, const AXHelpers::Runtime& ax,
        const std::function<void(const std::vector<int>&)>& busCensus = {});
    static std::optional<InputAssignment> readCheckedInputMenuChoice(
        const AXElement& menu, const AXHelpers::Runtime& ax,
        const std::function<std::optional<InputAssignment>(const std::string&)>& parseTitle);

    // One destination entry of an open routing pop-up, or why none can be named
    // (Accessibility/Mixer/DestinationMenuChoice.cpp). Reads only.
    struct DestinationMenuChoice;
    static DestinationMenuChoice resolveOutputMenuChoice(const OutputAssignment& destination, const AXElement& menu,
                                                         const AXHelpers::Runtime& ax,
                                                         std::string_view busTitleSeparator);
    static DestinationMenuChoice classifyOutputMenu(const OutputAssignment& destination, const AXElement& menu,
                                                    const AXHelpers::Runtime& ax);
    static DestinationMenuChoice resolveNoSendMenuChoice(const AXElement& menu, const AXHelpers::Runtime& ax);
    static std::string menuChoiceFailureCode(const DestinationMenuChoice& choice);

    // Whether pointing a strip at a bus could close a loop, and who receives the bus
    // (Accessibility/Mixer/BusLoopCheck.cpp). Reads only; anything unread refuses.
    struct BusLoopFinding;
    struct BusReceiverCheck;
    static BusReceiverCheck checkBusLoopAndReceiver(std::int64_t bus, std::size_t stripIndex,
                                                    const std::vector<AXElement>& strips,
                                                    const AXHelpers::Runtime& ax);
    static BusLoopFinding findBusLoop(
        std::int64_t bus, std::size_t stripIndex, const std::vector<AXElement>& strips,
        const std::map<std::size_t, AXLogicProElements::InputSlotReading>& readings, const AXHelpers::Runtime& ax);
    static std::vector<std::size_t> positionsOfElement(std::size_t begin, std::size_t end,
                                                       const std::vector<AXElement>& strips, const AXElement& element);
    // The AXMenu children of an element (empty when none); nothing when unreadable.
    static std::optional<std::vector<AXElement>> readChildMenu(const AXElement& element, const AXHelpers::Runtime& ax);
    // An open native pop-up found through Logic Pro's on-screen windows (Mixer/NativePopupMenus.hpp).
    struct NativeOutputReadPopup;
    static std::optional<NativeOutputReadPopup> locateOpenPopupMenu(const AXElement& window, const AXElement& mixer,
                                                                    const AXElement& app, std::int32_t pid,
                                                                    const AXLogicProElements::Runtime& runtime);
    // Waiting for, holding and dismissing a routing pop-up (Accessibility/Mixer/PopupMenuCustody.hpp).
    struct OutputPopupCustody;
    static ChannelResult refuseCanonicalOutput(HonestContract::FailureError code, const std::string& message,
                                               const nlohmann::json& details, const nlohmann::json& evidence);
    static nlohmann::json mergeEvidence(const nlohmann::json& details, const nlohmann::json& evidence);
    static std::vector<AXElement> menuChildren(const AXElement& element, const AXHelpers::Runtime& ax);
    static std::vector<AXElement> awaitNewPopupMenus(const AXElement& mixerArea, const std::vector<AXElement>& before,
                                                     int timeoutMs, int pollMs,
                                                     const AXLogicProElements::Runtime& runtime);
    static bool outputPopupCustodyHolds(const OutputPopupCustody& custody);
    // The dismissal step a write hands the shared dismissal (the Escape dismissal, or AXCancel of a
    // native pop-up), and whether it may clean up at all.
    using PopupDismiss = std::function<VerifiedPluginChecks::PopupMenuState(const AXLogicProElements::Runtime&)>;
    static VerifiedPluginChecks::PopupMenuState cancelNativeOutputPopup(const AXLogicProElements::Runtime& runtime,
                                                                        const OutputPopupCustody& custody);
    static nlohmann::json dismissOpenPopupMenu(const AXLogicProElements::Runtime& runtime, int timeoutMs, int pollMs,
                                               bool waitFirst, const PopupDismiss& dismiss,
                                               const std::function<bool()>& mayCleanUp);
    static nlohmann::json dismissOutputPopupMenu(
        const AXLogicProElements::Runtime& runtime, int timeoutMs, int pollMs, bool waitFirst,
        const PopupDismiss& dismiss, const std::shared_ptr<std::optional<AXElement>>& menuCell,
        const std::shared_ptr<std::optional<NativeOutputReadPopup>>& nativePopupCell,
        const OutputPopupCustody& custody);
    // The "popup_menu_state" evidence of a dismissal's outcome.
    static nlohmann::json popupMenuStateEvidence(const VerifiedPluginChecks::PopupMenuState& outcome);
    // "mixer.set_output_verified" (Accessibility/Mixer/AccessibilityChannel+OutputAssignment.cpp): the timings
    // are the pop-up appearance wait, the settle wait, the read-back window and the poll interval (ms).
    static ChannelResult setOutputVerified(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                           const std::vector<int>& timings, const PopupDismiss& escape);
    // "mixer.set_input_bus_verified" (Accessibility/Mixer/AccessibilityChannel+InputAssignment.cpp): one Bus
    // input of the held strip replaced and proven by independent checked reads; same timings.
    // An inverse passes the observation of the change it undoes.
    struct ChangedInputObservation; // Accessibility/Mixer/ChangedInputObservation.hpp
    static ChannelResult setInputBusVerified(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                             const std::vector<int>& timings,
                                             const ChangedInputObservation* observation = nullptr,
                                             const OwnedAuxLifecycle::InputInitializationProof* creation = nullptr);
    // Hands the task's changed-input observer (when one is bound) the observation of a verified
    // change, only after it proved current; true at once when none is bound, false on any failure.
    static bool deliverChangedInputObservation(
        const std::optional<::corvane::HeldSelectionAssociation::Pair>& original,
        const std::optional<::corvane::HeldSelectionAssociation::Pair>& current,
        const std::optional<OriginalHeaderSourceRenewal>& renewal, const AXMixerInputSlotBinding& control,
        const std::vector<AXElement>& population, const OutputAssignment& sink, const InputAssignment& before,
        std::int64_t after, const AXLogicProElements::Runtime& runtime, const CheckedOutputReading& finalReading,
        const OwnedAuxLifecycle::InputInitializationProof* creation = nullptr);
    // Only "destination", "expected_current" and "replace_existing" (an empty map passes here).
    static bool inputBusParametersAreKnown(const ChannelParams& params);
    // The strip's output slot reads exactly `sink` and every send slot reads empty (none passes).
    static bool inputSinkIsReady(const AXElement& strip, const AXLogicProElements::Runtime& runtime,
                                 const OutputAssignment& sink);
    // The engine's checked output read of `strip`, and its checked input read with the pair beside it;
    // each binds what it names for the read alone.
    static CheckedOutputReading readOutputUnderHeldStrip(const AXMixerStripBinding::Binding& strip,
                                                         std::shared_ptr<const AXLogicProElements::Runtime> runtime,
                                                         const std::vector<int>& timings);
    static CheckedOutputReading readInputUnderHeldPair(
        const AXMixerStripBinding::Binding& strip,
        const std::optional<::corvane::HeldSelectionAssociation::Pair>& pair,
        std::shared_ptr<const AXLogicProElements::Runtime> runtime, const std::vector<int>& timings);
    // A retired physical source found again through its original track header
    // (Accessibility/Mixer/OriginalHeaderSourceRenewal.hpp). One procedure; the entry points differ
    // only in how they publish the association they acquire when no original geometry was given.
    struct SourceRenewalAnswer;
    struct RenewedSourceOutputRead;
    struct RenewalPublication;
    static SourceRenewalAnswer renewOriginalHeaderSource(
        const ::corvane::HeldSelectionAssociation::Pair& pair, const AXMixerStripBinding::Binding& source,
        const AXLogicProElements::Runtime& logic, bool requireOriginalSelection,
        std::optional<bool> expectSameStripElement, const std::optional<HeldMixerViewportGeometry>& originalMixerGeometry,
        const std::optional<std::vector<AXTrackBinding::Binding>>& walkTracks = std::nullopt,
        const std::optional<std::vector<AXMixerStripBinding::Binding>>& walkStrips = std::nullopt);
    static SourceRenewalAnswer renewOriginalHeaderSourceForRoutingRead(
        const ::corvane::HeldSelectionAssociation::Pair& pair, const AXMixerStripBinding::Binding& source,
        const AXLogicProElements::Runtime& logic, bool requireOriginalSelection,
        std::optional<bool> expectSameStripElement, const std::optional<HeldMixerViewportGeometry>& originalMixerGeometry,
        const std::function<void(std::shared_ptr<HeldSelectionAssociation>)>& associationHook);
    static SourceRenewalAnswer renewOriginalHeaderSourceForRepairGoals(
        const ::corvane::HeldSelectionAssociation::Pair& pair, const AXMixerStripBinding::Binding& source,
        const AXLogicProElements::Runtime& logic, bool requireOriginalSelection,
        std::optional<bool> expectSameStripElement, const std::optional<HeldMixerViewportGeometry>& originalMixerGeometry,
        const std::shared_ptr<ReadFocusScope>& readFocusScope);
    static SourceRenewalAnswer renewOriginalHeaderSourceForRepairRenewal(
        const ::corvane::HeldSelectionAssociation::Pair& pair, const AXMixerStripBinding::Binding& source,
        const AXLogicProElements::Runtime& logic, bool requireOriginalSelection,
        std::optional<bool> expectSameStripElement, const std::optional<HeldMixerViewportGeometry>& originalMixerGeometry,
        const std::shared_ptr<ReadFocusScope>& readFocusScope);
    // How a renewed strip must relate to the retired source: replaced (false), the same element
    // (true), or anything in the same window, Mixer area and document (absent).
    static bool sourceStripDisposition(const AXMixerStripBinding::Binding& renewed,
                                       const AXMixerStripBinding::Binding& source,
                                       std::optional<bool> expectSameStripElement);
    // The output writer's renewal after its press, then the renewed strip's output slot read while
    // the renewal is current.
    static RenewedSourceOutputRead readRenewedSourceOutput(
        const ::corvane::HeldSelectionAssociation::Pair& pair, const AXMixerStripBinding::Binding& source,
        const AXLogicProElements::Runtime& runtime, bool expectSameStripElement,
        const std::optional<HeldMixerViewportGeometry>& originalMixerGeometry);
    // The menu open for the owner after a routing press: one menu, none yet (empty) or unreadable
    // (nothing); a held native pop-up must still be the one found and still show what the request
    // expects (Mixer/NativePopupMenus.cpp).
    static std::optional<std::vector<AXElement>> openRoutingPopupMenu(
        const AXElement& window, const AXElement& owner, const AXLogicProElements::Runtime& runtime,
        const std::optional<NativeOutputReadPopup>& held, const std::optional<AXElement>& app, std::int32_t pid,
        const std::function<bool(const AXElement& menu)>& stillShowsExpected);
    // No menu under the owner and no pop-up-level window of the process: the pop-up has gone.
    static bool popupMenuClosed(const AXElement& owner, const AXLogicProElements::Runtime& runtime, std::int32_t pid);
    // A routing result whose target or project context ended: its value withheld, its interface
    // effects (and a write that was attempted) kept (Mixer/CanonicalRoutingResult.cpp).
    static ToolResult canonicalRoutingOutput(const std::string& text, const std::string& operation);
    // Stock plug-in recipes, send modes and send levels (Accessibility/Mixer/MixerRoutingValues.hpp).
    struct PluginMenuRecipe;
    enum class SendMode;
    struct SendModeState;
    static std::optional<SendModeState> readSendModeFromMenu(const AXElement& menu, const AXHelpers::Runtime& ax);
    // One state from two readings taken around a proof: both present and equal, else none.
    static std::optional<SendModeState> sendModeStateFromReadings(const std::optional<SendModeState>& first,
                                                                  const std::optional<SendModeState>& second);
    static const std::vector<std::string>& independentPanMenuTitles();
    static std::optional<PluginMenuRecipe> pluginCategoryPath(std::string_view requestedName);
    static std::vector<std::vector<std::string>> expandWithFormatLeaf(const std::vector<std::vector<std::string>>& prefixes);
    static std::optional<SendMode> sendModeFromRawValue(std::string_view raw);
    static std::optional<std::string> normalizeSemanticSendLevel(std::string_view text);

    // ---- The Mixer navigation and its helpers (Mixer/MixerNavigation.hpp) ----
    class OwnedMixerObservationNavigation;
    // "view.set_mixer_visibility": the result JSON and whether it is an error (State C).
    static std::pair<std::string, bool> setMixerVisibility(const ChannelParams& params,
                                                           const AXLogicProElements::Runtime& runtime);
    // The chain from `ancestor` down to `element` by AXParent, the checkpoint passed at each step;
    // nothing on a failed read, a loop, a parent that does not list its child exactly once, an
    // ancestor more than 31 steps up, or a stopped checkpoint.
    static std::optional<std::vector<AXElement>> readAXParentPath(const AXElement& element, const AXElement& ancestor,
                                                                  const AXHelpers::Runtime& ax);
    static bool isGroupOrListRole(const std::optional<std::string>& role);
    // True when the checkpoint stops, or when Logic Pro's focus is a text being edited.
    static bool isTextEditingFocused(const AXLogicProElements::Runtime& runtime);
    // The one element of the role whose title (or, failing that, description) is a form of the labels.
    static std::optional<AXElement> findUniqueLabeledChild(const std::vector<AXElement>& elements,
                                                           const std::string& role,
                                                           const AXLocalePolicy::LabelSet& labels,
                                                           const AXHelpers::Runtime& ax);
    // The three comparisons of element lists.
    static bool elementsEqualInOrder(const std::vector<AXElement>& a, const std::vector<AXElement>& b);
    static bool occursOnceInBoth(const AXElement& element, const std::vector<AXElement>& a,
                                 const std::vector<AXElement>& b);
    static bool elementsEqualAsSet(const std::vector<AXElement>& a, const std::vector<AXElement>& b);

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
    // After a routing pop-up was dismissed: Logic Pro frontmost on the held window, document and
    // Mixer area, with no menu under the area and no pop-up-level window (Mixer/RoutingFocusCustody.cpp).
    static bool focusRestored(const AXLogicProElements::Runtime& runtime, std::int32_t pid, const AXElement& window,
                              const AXElement& mixer, const std::string& document);
    static std::optional<PassiveRoutingReadFocus> captureFocusedHeader(const AXElement& window,
                                                                       const std::string& document,
                                                                       const AXLogicProElements::Runtime& runtime);
    static ChannelResult setStripSliderValue(const ChannelParams& params, MixerTarget target,
                                             const AXLogicProElements::Runtime& runtime);
    static std::optional<double> readRawStripControl(const std::optional<AXMixerStripBinding::Binding>& held,
                                                     const AXLogicProElements::Runtime& runtime, bool isPan,
                                                     const AXElement& control);
    static std::optional<double> readNormalizedStripControl(const std::optional<AXMixerStripBinding::Binding>& held,
                                                            const AXLogicProElements::Runtime& runtime, bool isPan,
                                                            const AXElement& control, double min, double max);
    static bool stripControlStillBound(const std::optional<AXMixerStripBinding::Binding>& held,
                                       const AXLogicProElements::Runtime& runtime, bool isPan,
                                       const AXElement& control);

    // The exact strip rename and the pieces it proves with.
    static ChannelResult renameStripExact(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                          const AXMouseHelper::Runtime& mouse,
                                          const std::function<bool()>& canPostEvents);
    static bool proveRenameSourceCustody(const AXLogicProElements::Runtime& runtime, std::int32_t pid,
                                         const AXMixerStripBinding::Binding& source, const AXElement& application);
    static bool isTransportObservablyStopped(const AXLogicProElements::Runtime& runtime);
    static std::optional<AXElement> findOwnedStripNameField(const AXElement& strip,
                                                            const AXLogicProElements::Runtime& runtime);
    static std::optional<AXElement> proveSafeNameFieldFocus(const AXElement& application,
                                                            const AXLogicProElements::Runtime& runtime,
                                                            const AXElement& strip, const AXElement& nameField);
    // One left click on the held strip's name field, posted only while every proof holds.
    static bool clickHeldStripNameField(const AXMixerStripBinding::Binding& binding, const std::string& expectedName,
                                        const AXElement& expectedFocus, const AXLogicProElements::Runtime& runtime,
                                        const ExactTrackNameAdapter::NameFocusTransport& transport,
                                        const std::function<bool()>& stop, HeldSelectionAssociation& association,
                                        const std::function<bool()>& hold);
    // The table rows this build answers itself (the exact strip rename).
    static HandlerTable builtInHandlers();

    // ---- Menu toggles and Edit-menu entries (AccessibilityChannel+Menus.cpp) ----
    // The Undo or Redo entry as read with the Edit menu open: its title ("" when unreadable) and
    // whether it is enabled (true when unreadable).
    struct UndoRedoEntryReading {
        std::string title;
        bool enabled = true;
        bool operator==(const UndoRedoEntryReading&) const = default;
    };
    // Brings Logic Pro to the front before the Edit menu is opened; empty: nothing is activated.
    using BringToFront = std::function<void()>;
    static ChannelResult toggleStepInput(const AXLogicProElements::Runtime& runtime);
    static ChannelResult undoRedoThroughEditMenu(bool redo, const AXLogicProElements::Runtime& runtime,
                                                 const BringToFront& bringToFront = {});
    static bool openMenuBarItemMenu(const AXElement& item, const AXLogicProElements::Runtime& runtime);
    static std::optional<AXElement> findUndoRedoEntry(const AXElement& editItem, bool redo,
                                                      const AXLogicProElements::Runtime& runtime);
    static std::optional<UndoRedoEntryReading> readUndoRedoEntry(const AXLogicProElements::Runtime& runtime,
                                                                 const AXLocalePolicy::LabelSet& menuTitle, bool redo,
                                                                 const BringToFront& bringToFront = {});
    // Logic Pro activated, then made frontmost through System Events (whose answer is not consulted).
    static void bringLogicProToFront();

    // ---- Tempo, cycle locators and arrange zoom (AccessibilityChannelTempo/Cycle/Zoom.cpp) ----
    // What one look at Logic Pro's modal state found: complete or not, and the blocker's name.
    struct BlockingModalReading {
        bool complete = false;
        std::optional<std::string> blocker;
        // The name a write result quotes: "unreadable_modal_scan" for an incomplete reading.
        std::optional<std::string> blockerName() const;
    };
    using ModalReader = std::function<BlockingModalReading()>;
    using TempoKeyboardFallback = std::function<bool(const std::string& tempoText)>;
    // The cooperative checkpoint of the zoom writers: false stops them.
    using Checkpoint = std::function<bool()>;

    static ChannelResult setTempo(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                  const AXMouseHelper::Runtime& mouse, const TempoKeyboardFallback& keyboardFallback,
                                  const ModalReader& readModal = {});
    static ChannelResult readTempo(const AXLogicProElements::Runtime& runtime);
    static BlockingModalReading readBlockingModal(const AXLogicProElements::Runtime& runtime);
    static std::string tempoKeyboardFallbackScript(const std::string& tempoText, const std::string& processReference);
    static bool tempoKeyboardFallback(const std::string& tempoText, const AXLogicProElements::Runtime& runtime);
    static nlohmann::json tempoSliderCensus(const AXLogicProElements::Runtime& runtime);
    static std::string tempoSliderMissingMessage(const nlohmann::json& census);
    static bool tempoSliderShouldBeVisible(const nlohmann::json& census);

    static ChannelResult setCycleRange(const ChannelParams& params, const AXLogicProElements::Runtime& runtime);
    // Nothing when a text is not a locator position: such a text never reaches a script.
    static std::optional<std::string> setLocatorsDialogScript(const std::string& start, const std::string& end,
                                                              const std::string& processReference);
    static bool runSetLocatorsDialog(const std::string& start, const std::string& end,
                                     const AXLogicProElements::Runtime& runtime);
    static nlohmann::json cycleLocatorLandmarks(const AXLogicProElements::Runtime& runtime,
                                                const std::optional<AXElement>& transportBar,
                                                const std::optional<std::vector<AXElement>>& textFields);
    static nlohmann::json observedLocators(const std::optional<std::string>& start,
                                           const std::optional<std::string>& end);

    // The application, project window and document a vertical zoom write holds on to.
    struct ZoomCustody {
        AXElement application;
        AXElement window;
        std::string document;
    };
    static ChannelResult setZoomLevel(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                      const Checkpoint& checkpoint = {});
    static ChannelResult setVerticalZoomLevel(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                              const Checkpoint& checkpoint = {});
    static ChannelResult verticalZoomRefusal(const std::string& message);
    static bool verifyProjectWindowOwnership(const AXLogicProElements::Runtime& runtime, const ZoomCustody& custody,
                                             const Checkpoint& checkpoint = {});
    static std::optional<std::vector<AXElement>> verifiedAncestorChain(const AXElement& element,
                                                                       const AXLogicProElements::Runtime& runtime,
                                                                       const AXElement& stop,
                                                                       const Checkpoint& checkpoint = {});
    static std::optional<AXElement> findVerticalZoomSlider(const AXLogicProElements::Runtime& runtime,
                                                           const ZoomCustody& custody,
                                                           const Checkpoint& checkpoint = {});
    static std::optional<double> readSliderNumber(const AXElement& element, std::string_view attribute,
                                                  const AXLogicProElements::Runtime& runtime,
                                                  const Checkpoint& checkpoint = {});
    // ---- Track header operations (Accessibility/TrackHeaderOperations.hpp) ----
    struct RungRefusal;
    struct RungOutcome;
    struct ArmChord;
    struct ArmKeyConfigError;
    struct ExclusiveSelectionWait;
    struct ArmFlipVerdict;
    struct ArmFlipServices;
    using SleepMicros = std::function<void(std::uint32_t micros)>;

    // Selection reads: AXSelected exactly 1 is selected, exactly 0 unselected, anything else unknown.
    static LogicKeyboardFocus readLogicKeyboardFocus(const AXLogicProElements::Runtime& runtime);
    static bool isExclusivelySelectedTrack(int index, const AXLogicProElements::Runtime& runtime);
    static ExclusiveSelectionWait awaitExclusiveSelection(int index, const AXLogicProElements::Runtime& runtime,
                                                          const SleepMicros& sleep);
    static bool isOnlySelectedHeader(const std::vector<AXElement>& headers, const AXLogicProElements::Runtime& runtime,
                                     int index);
    static std::optional<std::vector<AXElement>> selectedHeaders(const std::vector<AXElement>& headers,
                                                                 const AXHelpers::Runtime& ax);

    // Guards of every synthetic track key.
    static std::expected<ArmChord, ArmKeyConfigError>
    armChordFromEnvironment(const std::map<std::string, std::string>& environment);
    static RungRefusal armKeyConfigRefusal(const std::string& detail);
    static std::optional<RungRefusal> keyboardFocusGuard(const AXLogicProElements::Runtime& runtime);
    static RungRefusal unsafeFocusRefusal(const std::string& reason, const std::string& code);
    static std::optional<RungRefusal> prepareTrackForKeyCommand(int index, const AXLogicProElements::Runtime& runtime,
                                                                const TrackKeyServices& services);
    static RungRefusal logicNotFrontmostRefusal(std::int64_t index);
    static RungRefusal selectionNotExclusiveRefusal(std::int64_t index);

    // ---- Send records and the proofs over them (Mixer/RoutingSendRecords.hpp) ----
    struct SendModeChange;
    struct FreshSendCreation;
    struct CreatedSendObservation;
    struct HeldRoutingReadTransport;
    struct SendBypassSnapshot;
    struct SingleOccupiedSend;
    struct RoutingSourceSubject;
    using SendCensus = std::vector<SendSlotObservation>;
    using PeerCensuses = std::vector<SendCensus>;

    // Occupancy and reconciliation (Mixer/SendSlotReconciliation.cpp). None presses or logs; any doubt
    // answers false or nothing.
    // The strip's one occupied send (every other slot empty) with its one assigned control.
    static std::optional<SingleOccupiedSend> resolveSendSlotOccupancy(const AXElement& strip,
                                                                      const AXHelpers::Runtime& ax);
    // The strip's sole send slot when it is empty, with its control and source path.
    static std::optional<AXLogicProElements::EmptySendMenuControl> classifySendSlotOccupancy(
        const AXElement& strip, const AXHelpers::Runtime& ax);
    // The recorded send control (and the second one, when given) is still the slot's control at the
    // ordinal; else the recorded empty control and path are still the strip's sole empty slot.
    static bool sendSlotStillOwned(const std::optional<AXLogicProElements::AssignedSendMenuControl>& recorded,
                                   std::int64_t ordinal, const AXElement& strip, const AXHelpers::Runtime& ax,
                                   const std::optional<AXLogicProElements::AssignedSendMenuControl>& second,
                                   const std::optional<AXElement>& recordedEmpty,
                                   const std::vector<AXElement>& recordedEmptyPath);
    // While a send mode changes: the population is the recorded one (the renewed strip in place of the
    // changed one) and every other strip still shows its recorded census.
    static bool classifyAssignedSendSlot(const std::vector<AXElement>& population,
                                         const std::optional<AXElement>& renewed,
                                         const SendReplacement& replacement,
                                         const std::optional<std::vector<AXElement>>& peerPopulation,
                                         const std::optional<PeerCensuses>& peerCensuses,
                                         const AXElement& changedStrip, const AXHelpers::Runtime& ax);
    // Reads the Mixer's strips again and proves them the original population with the renewed strip
    // in place of the retired one (and, for a mode change, the peers unchanged); only then stores them
    // in `population`.
    static bool reconcileSendSlotCensus(const AXElement& mixer, const AXElement& retired,
                                        const AXHelpers::Runtime& ax, const std::vector<AXElement>& original,
                                        const AXElement& renewed, const SendReplacement& replacement,
                                        const std::optional<std::vector<AXElement>>& peerPopulation,
                                        const std::optional<PeerCensuses>& peerCensuses,
                                        std::vector<AXElement>& population);

    // Whether the open send menu still shows what the request recorded, so that its leaf may be pressed
    // (Mixer/SendModeClassification.cpp). Reads the menu only.
    struct SendModeDecision;
    static bool classifySendModeChange(const SendModeDecision& decision);

    // Re-proves a bypass snapshot against the live interface; `afterWrite` masks the send's own bypass.
    static bool sendBypassSnapshotStillCurrent(const SendBypassSnapshot& snapshot,
                                               const AXLogicProElements::Runtime& runtime, bool afterWrite);

    // Focus, transport, window and strip custody around a routing pop-up (Mixer/RoutingFocusCustody.cpp).
    static bool verifyRoutingFocus(const std::optional<PassiveRoutingReadFocus>& routingFocus,
                                   const AXLogicProElements::Runtime& runtime,
                                   const std::optional<SendReplacement>& replacement,
                                   const std::optional<PassiveMixerReadFocus>& mixerFocus);
    static std::optional<HeldRoutingReadTransport> captureHeldRoutingTransport(
        const AXElement& window, const AXLogicProElements::Runtime& runtime);
    // The held transport controls are still there, idle, and on their recorded paths.
    static bool sameRoutingFocus(const AXLogicProElements::Runtime& runtime, const HeldRoutingReadTransport& held);
    // With a held transport its proof; without one the control bar's Play and Record read unchecked.
    static bool routingTransportStopped(const std::optional<HeldRoutingReadTransport>& held,
                                        const AXLogicProElements::Runtime& runtime);
    static bool focusStillInWindow(const std::optional<AXElement>& expectedFocus, const std::optional<AXElement>& app,
                                   const AXLogicProElements::Runtime& runtime, const AXElement& window);
    static bool stripStillPresent(const AXElement& mixer, const AXElement& strip, const AXHelpers::Runtime& ax);

    // The source-fact checkpoints around a routing press (Mixer/RoutingSourceFacts.cpp).
    static std::optional<AXElement> readRoutingInputControl(
        const std::optional<SendReplacement>& replacement, const AXElement& strip,
        const AXLogicProElements::Runtime& runtime, bool isInput,
        const std::optional<AXLogicProElements::AssignedSendMenuControl>& sendControl, std::int64_t ordinal,
        bool notASend);
    static bool checkRoutingSourceAroundPopup(bool compareLabel, const AXLogicProElements::Runtime& runtime,
                                              std::int32_t pid, const RoutingSourceSubject& subject);
    static bool verifyHeldReadFocusFacts(const std::optional<AXElement>& menu,
                                         const AXLogicProElements::Runtime& runtime, std::int32_t pid,
                                         const RoutingSourceSubject& subject);
    static bool verifyRoutingSourceFacts(const std::optional<AXElement>& menu, bool compareLabel,
                                         const AXLogicProElements::Runtime& runtime, std::int32_t pid,
                                         const RoutingSourceSubject& subject);
    // Before a send is pointed at a bus: the loop and receiver check for the source strip, its receivers
    // stored under "bus_receivers"; nothing to refuse answers nothing.
    static std::optional<RungRefusal> checkBusReceivers(const std::optional<SendReplacement>& replacement,
                                                        const AXElement& mixer, const AXElement& strip,
                                                        const AXHelpers::Runtime& ax, nlohmann::json& evidence);
    // A refusal between the owned pop-up's steps and how cheap facts about an open routing menu read
    // (Mixer/RoutingPopupReadHelpers.cpp). None presses anything.
    using EvidenceCell = std::shared_ptr<nlohmann::json>;
    using EffectsCell = std::shared_ptr<std::optional<SessionPopulationObservation::UIEffects>>;
    static CheckedOutputReading makeRefusedCheckedOutputReading(HonestContract::FailureError code,
                                                                const std::string& message,
                                                                const EvidenceCell& evidence,
                                                                const EffectsCell& effects);
    static CheckedOutputReading refuseOutputReadingAtCheckpoint(const std::string& checkpoint, bool isInput,
                                                                const EvidenceCell& evidence,
                                                                const EffectsCell& effects);
    static bool routingCancellationRequested();
    static bool traceContextAllowsContinuation(const OperationTraceContext& context);
    // Whether the open pop-up's checked state is the one the pressed slot's label announced.
    static bool menuShowsRequestedDestination(const AXElement& menu, bool isInput, bool busOnlyInput,
                                              const AXLogicProElements::Runtime& runtime,
                                              const std::string& originalLabel);
    // The open menu is still the one under the Mixer area and the keyboard is in its search field.
    static bool proveMenuTextFocus(const AXLogicProElements::Runtime& runtime, std::int32_t pid,
                                   const AXMixerStripBinding::Binding& binding, const AXElement& menu);
    // A text field of the menu: a direct child listed once, or the child of a group or item listed once.
    static bool focusIsMenuTextField(const AXElement& focused, const AXElement& menu, const AXHelpers::Runtime& ax);
    static std::optional<OutputAssignment> readRoutingMenuSelection(
        const std::function<void(const std::vector<int>&)>& observer, bool isInput, const AXElement& menu,
        const AXLogicProElements::Runtime& runtime, bool passObserver);
    // The footprint as a destination change may leave it: the changed slot's destination text left out.
    static SendCensus sendModeCandidates(const SendCensus& footprint, const SendReplacement& replacement,
                                         std::int64_t ordinal);
    static bool sendModeMatches(const std::optional<std::vector<std::string>>& readChecks,
                                const std::optional<SendModeState>& readMode, const SendReplacement& replacement,
                                const std::optional<std::vector<std::string>>& expectedChecks,
                                bool expectedIndependentPan,
                                const std::optional<std::vector<std::string>>& expectedOtherChecks);
    // A mode change leaves the send's level exactly as the footprint recorded it.
    static bool readSendLevelValue(const std::optional<AXLogicProElements::AssignedSendMenuControl>& control,
                                   const std::optional<SendCensus>& footprint, const SendReplacement& replacement,
                                   const AXLogicProElements::Runtime& runtime);
    // (Mixer/RoutingOwnedControl.cpp, beside the native pop-up's focus proof.)
    static bool ownedRoutingControlStillHeld(const RoutingSourceSubject& subject,
                                             const AXLogicProElements::Runtime& runtime, std::int32_t pid,
                                             bool labelledSlot, bool sendSlot);
    // Whether a previewed input control is still the strip's; nothing without one.
    static std::optional<bool> inputSlotBindingMatches(const std::optional<AXMixerInputSlotBinding>& binding,
                                                       const AXMixerStripBinding::Binding& held,
                                                       const AXElement& control, const std::string& source);
    static std::optional<bool> readTransportRecordState(const AXLogicProElements::Runtime& runtime);
    static std::string armStartedRecordingMessage(std::int64_t index);
    static std::string armStoppedRecordingMessage(std::int64_t index);
    static std::string armTransportUnreadableMessage(std::int64_t index);
    static std::string headerToggleNeverMatchedMessage(const std::string& button, std::int64_t index, bool desired);
    static std::string inputSourceComposingHint(const std::optional<std::string>& identifier);

    // The header button ladder of "track.set_mute", "track.set_solo" and "track.set_arm".
    static std::optional<bool> readHeaderButtonValue(const AXElement& element, const AXHelpers::Runtime& ax);
    static bool awaitHeaderButtonValue(int budgetMillis, const AXElement& element, const AXHelpers::Runtime& ax,
                                       bool expected, const SleepMicros& sleep);
    static ChannelResult setTrackHeaderButton(const ChannelParams& params, const std::string& button,
                                              const AXLogicProElements::Runtime& runtime,
                                              const AXMouseHelper::Runtime& keys, const TrackKeyServices& services);

    // Whether the chord toggles the first track's record-enable, leaving Logic Pro as it was.
    static ArmFlipVerdict runArmFlipTest(const ArmChord& chord, const AXLogicProElements::Runtime& runtime,
                                         const ArmFlipServices& services);
    static bool restoreTrackSelection(const std::vector<AXElement>& headers, const std::vector<std::optional<bool>>& prior,
                                      const std::vector<AXElement>& priorSelected, const AXElement& rail,
                                      const AXLogicProElements::Runtime& runtime, const SleepMicros& sleep);
    static bool restoreTransportRecordState(bool captured, const AXLogicProElements::Runtime& runtime,
                                            const SleepMicros& sleep);

    // Track > <item>: the success text {"menu_clicked": title} or the failure message.
    static std::expected<std::string, std::string> clickTrackMenuItem(const std::vector<std::string>& itemForms,
                                                                      const AXLogicProElements::Runtime& runtime,
                                                                      const std::function<bool()>& gate = {});
    static std::optional<std::string> menuClickedTitle(const std::string& successText);
    // "track.delete": Track > Delete Track, every modal answered through the modal reconciler (the
    // delete sheet confirmed at most once), the count of the window seen before the press proven
    // lower by one.
    static ChannelResult deleteTrack(const AXLogicProElements::Runtime& runtime, const SleepMicros& sleep);

    // The four track creation operations: Track > New … Track, the New Track sheet answered through
    // the modal reconciler, and the new track proven by the header count.
    struct NewTrackVerification;
    static ChannelResult createTrack(const AXLocalePolicy::LabelSet& menuItem, TrackType requestedType,
                                     const AXLogicProElements::Runtime& runtime, int postClickReconcileLimit,
                                     std::uint64_t pauseNanoseconds, int trackListAttempts, int cleanupPollLimit,
                                     const SleepMicros& sleep);
    static std::optional<std::vector<TrackState>> readMainWindowTrackList(const std::optional<AXElement>& window,
                                                                          const AXLogicProElements::Runtime& runtime);
    // The track header rows of that window, or nothing (no window, a project chooser without a
    // document, no track list).
    static std::optional<std::vector<AXElement>> readMainWindowTrackRows(const std::optional<AXElement>& window,
                                                                         const AXLogicProElements::Runtime& runtime);
    // The result text and whether it is an error (State C).
    static std::pair<std::string, bool> verifyNewTrackCreation(const NewTrackVerification& inputs,
                                                               const AXLogicProElements::Runtime& runtime,
                                                               const SleepMicros& sleep);
    static std::optional<TrackState> identifyCreatedTrack(const std::vector<TrackState>& before,
                                                          const std::vector<TrackState>& after);
    static std::string trackCreationFingerprint(const TrackState& track);

    // Readers of the track headers and what surrounds them; each answers nothing (an empty list for
    // none found) rather than a guess when a read fails or a match is missing or not unique.
    static std::optional<bool> readHideTrackCheckbox(const AXElement& header, const AXElement& window,
                                                     const AXLogicProElements::Runtime& runtime,
                                                     const ExposurePtr& exposure = nullptr);
    // (role, track name, description) as UTF-8 bytes per selected header, in the selected headers' order.
    static std::optional<std::vector<std::array<std::string, 3>>>
    selectionPresentation(const std::vector<AXElement>& selected, const std::vector<AXElement>& headers,
                          const AXHelpers::Runtime& ax);
    // [menu bar, Track menu bar item, its menu, Toggle Hide View item]; nothing is pressed.
    static std::optional<std::vector<AXElement>> toggleHideViewMenuPath(const AXElement& application,
                                                                        const AXLogicProElements::Runtime& runtime);
    static std::optional<std::vector<std::pair<AXElement, double>>>
    scrollBarValues(const AXElement& root, const AXHelpers::Runtime& ax, const ExposurePtr& exposure = nullptr);
    static std::optional<std::vector<AXElement>> ancestorChain(const AXElement& element, const AXElement& window,
                                                               const AXHelpers::Runtime& ax, bool admitList);
    static std::optional<AXRect> elementFrame(const AXElement& element, const AXHelpers::Runtime& ax);
    // The (header, disclosure) pairs of the collapsed stacks, and whether every triangle read a plain 0.
    static std::optional<std::pair<std::vector<std::pair<AXElement, AXElement>>, bool>>
    closedStackDisclosures(const std::vector<AXElement>& headers, const AXHelpers::Runtime& ax);

    // "track.sort_verified": one Sort Tracks By press proven against the caller's expected order.
    struct StrictTrackSortStateRead;
    struct SortBeforeOrder;
    static ChannelResult sortTracksVerified(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                            const SleepMicros& sleep, const std::function<bool()>& isCancelled);
    static std::optional<std::vector<TrackSortExpectedTrack>> parseExpectedSortOrder(const std::optional<std::string>& text);
    static StrictTrackSortStateRead readStrictTrackSortState(const AXLogicProElements::Runtime& runtime);
    static SortBeforeOrder resolveSortBeforeOrder(const std::vector<TrackState>& tracks,
                                                  const std::vector<TrackSortExpectedTrack>& expected);
    static std::optional<std::vector<std::string>> mapSortAfterOrder(const std::vector<std::string>& afterNames,
                                                                     const std::vector<std::string>& beforeNames,
                                                                     const std::vector<std::string>& beforeOrder);
    static TrackSortVerifier::Actuation actuateSortMenuItem(const AXLogicProElements::Runtime& runtime,
                                                            TrackSortCriterion criterion,
                                                            std::optional<TrackSortVerifier::ActuatedMenuItem>& pressedItem,
                                                            std::optional<bool>& pressReported,
                                                            const std::function<bool()>& isCancelled);
    static nlohmann::json sortTrackRows(const std::vector<TrackState>& tracks);

    // "track.get_selected" and "track.select".
    static ChannelResult selectedTrackState(const AXLogicProElements::Runtime& runtime);
    static ChannelResult selectTrackByIndex(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                            const TrackKeyServices& services);
    static ChannelResult finishTrackSelection(int index, const AXLogicProElements::Runtime& runtime,
                                              const SleepMicros& sleep);
    static bool selectTrackExclusively(int index, const AXLogicProElements::Runtime& runtime,
                                       const std::optional<AXElement>& expectedHeader,
                                       const std::function<bool()>& mayContinue,
                                       const std::function<void()>& beforeWrite, const SleepMicros& sleep);

    // ---- The track rename (Accessibility/TrackRename.hpp) ----
    // Custody of the held target: only reads; false or nothing when anything changed.
    static std::optional<AXElement> trackNameFieldOfHeader(const AXElement& header,
                                                           const AXLogicProElements::Runtime& runtime,
                                                           bool requireEditable);
    static std::optional<HeldTargetProof> proveHeldTarget(const HeldRenameTarget& target,
                                                          const AXLogicProElements::Runtime& runtime);
    static std::optional<std::string> readHeldTargetName(const HeldRenameTarget& target,
                                                         const AXLogicProElements::Runtime& runtime);
    static bool checkHeldRenameTarget(bool withSelection, const HeldRenameTarget& target,
                                      const std::string& desiredName, const AXLogicProElements::Runtime& runtime);
    static bool heldSelectionContinueCheck(const HeldRenameTarget& target, const std::string& expectedName,
                                           const AXLogicProElements::Runtime& runtime);
    static bool checkPhysicalRenameCustody(bool bound, const std::optional<AXElement>& application,
                                           std::optional<std::int32_t> pid,
                                           const AXLogicProElements::Runtime& runtime,
                                           const std::function<bool()>& logicOwnsKeyboard, const AXElement& window);
    // Custody of the open rename editor, in nine logged stages.
    static bool checkRenameEditorCustody(bool allowDesiredName, const RenameEditorCustody& custody,
                                         const AXLogicProElements::Runtime& runtime);
    static LogicKeyboardFocus readRenameEditorFocus(const RenameEditorCustody& custody,
                                                    const AXLogicProElements::Runtime& runtime);
    // The refusal of a held rename: State B once anything reached Logic Pro, else State C.
    static ChannelResult exactRenameRefusal(const std::string& message, const RenameCells& cells);
    // Typing: per UTF-16 code unit under custody, then Return; never Escape.
    static RenameTypingOutcome typeIntoRenameEditor(const std::string& text, const RenameKeys& keys,
                                                    int maxFocusChecks, std::uint32_t focusRetryInterval,
                                                    const std::function<bool()>& shouldContinue,
                                                    const RenameEditorCustody& custody,
                                                    const AXLogicProElements::Runtime& runtime);
    static RenameTypingOutcome typeIntoTrackMenuRenameField(const std::string& text, const RenameKeys& keys,
                                                            const AXLogicProElements::Runtime& runtime);
    static ChannelResult typingFailureResult(const RenameTypingOutcome& outcome, const nlohmann::json& extras,
                                             const std::optional<std::string>& observed);
    // The editor that closed on its own after its value was set: did it commit the desired name?
    static ChannelResult verifyRenameEditorCommit(const HeldRenameTarget& target,
                                                  const AXLogicProElements::Runtime& runtime, std::int32_t pid,
                                                  const std::function<bool()>& logicOwnsKeyboard,
                                                  const AXElement& application, const std::string& desiredName,
                                                  const RenameCells& cells, const std::string& beforeName);
    // "track.rename": the held rename (with "expected_name") and the rename by index.
    static ChannelResult renameHeldTrack(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                         const RenameKeys& keys, const RenameProcessHooks& hooks);
    static ChannelResult renameTrack(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                     const RenameKeys& keys, const RenameProcessHooks& hooks);
    // True only once the track reads as the only selected one; `beforeWrite` runs before each rung.
    static bool selectTrackAndConfirm(int index, const AXLogicProElements::Runtime& runtime,
                                      const SleepMicros& sleep, const std::function<void()>& beforeWrite = {});
    // True when the header's window was raised.
    static bool raiseTrackWindow(int index, const AXLogicProElements::Runtime& runtime, const SleepMicros& sleep);
    // Brings to the front the window of the held plug-in track binding's Mixer (none held: the window
    // showing the Mixer, else the main window); the answer is the raise's. A held binding that is no
    // longer current raises nothing.
    static bool raiseTrackWindow(const AXLogicProElements::Runtime& runtime);
    // The same, and the window is also made main and focused first (those writes' answers are not
    // used; only the raise counts).
    static bool raisePluginTrackWindow(const AXLogicProElements::Runtime& runtime);

    // ---- Selection association readers (AccessibilityChannel+SelectionAssociation.cpp) ----
    // CFEqual position by position over the shorter list (callers compare the counts first).
    static bool elementsPairwiseEqual(const std::vector<AXElement>& a, const std::vector<AXElement>& b);
    // The same elements in the same order and no more: what proves a population or a path unchanged
    // (a list and a longer one with the same start are different populations).
    static bool sameElementSequence(const std::vector<AXElement>& a, const std::vector<AXElement>& b);
    // Equal counts and pairwise equal elements, path by path.
    static bool pathsPairwiseEqual(const std::vector<std::vector<AXElement>>& a,
                                   const std::vector<std::vector<AXElement>>& b);
    // The greatest (path length - first position) over the paths that hold the element; 0 for none.
    static int pathDepth(const AXElement& element, const std::vector<std::vector<AXElement>>& paths);
    static bool occursExactlyOnce(const AXElement& element, const std::vector<AXElement>& elements);
    // The element, its parent, ... up to and including `root` (at most 32 elements), each step proved
    // from both sides (the parent lists the child exactly once); nothing on any failure or cycle.
    static std::optional<std::vector<AXElement>> readAncestorPathToRoot(const AXElement& element, const AXElement& root,
                                                                        const AXHelpers::Runtime& ax);
    static bool checkpointPasses();
    // The index of the only element whose AXSelected reads 1; nothing for none, several or any unreadable.
    static std::optional<std::size_t> readExclusiveSelectedIndex(const std::vector<AXElement>& elements,
                                                                 const AXHelpers::Runtime& ax);
    // Each path's checkbox still reads AXCheckBox, value 0 and its recorded parent.
    static bool transportPathsIdle(const std::vector<std::vector<AXElement>>& paths, const AXHelpers::Runtime& ax);
    // The recorded play and record checkboxes are still exactly where they were, and idle.
    static bool acquireRoutingTransport(const std::vector<std::vector<AXElement>>& paths, const AXElement& controlBar,
                                        const AXElement& play, const AXElement& record, const AXElement& window,
                                        const AXLogicProElements::Runtime& runtime);
    // One scroll bar (no description) or zoom slider (with the zoom label it was recognised by).
    struct ViewportEntry {
        AXElement element;
        double value = 0;
        std::optional<std::string> zoomDescription;
    };
    static bool viewportEntriesEqual(const ViewportEntry& a, const ViewportEntry& b, bool compareValues);
    // The window's scroll bars and zoom sliders with finite values (against a held list, the same
    // zoom sliders with the same labels); nothing on any failure.
    static std::optional<std::vector<ViewportEntry>> readViewportControls(
        const AXElement& window, const AXLogicProElements::Runtime& runtime,
        const std::optional<std::vector<ViewportEntry>>& held);
    static std::optional<std::vector<std::vector<AXElement>>> readViewportPaths(const std::vector<ViewportEntry>& entries,
                                                                                const AXElement& window,
                                                                                const AXLogicProElements::Runtime& runtime);
    // The Mixer's single selected strip, none (no selection value), or unreadable.
    struct MixerSelectedChild {
        enum class Kind { element, none, unreadable };
        Kind kind = Kind::unreadable;
        std::optional<AXElement> element;
    };
    static MixerSelectedChild readMixerSelectedChild(const AXElement& mixer, const std::vector<AXElement>& strips,
                                                     const AXHelpers::Runtime& ax);
    // The held Mixer's strips as recorded, and the strips the original and expected selection (or
    // focus) name, for the census line.
    struct HeldMixerCensus {
        AXElement mixer;
        std::vector<AXElement> strips;
        std::optional<AXElement> originalMember;
        std::optional<AXElement> expectedMember;
    };
    // The Mixer's layout items are still exactly the held strips; otherwise one rate-limited INFO line
    // under "ax" says how the population differs.
    static bool proveHeldMixerCensus(const HeldMixerCensus& census, const AXHelpers::Runtime& ax);
    // The rail's ancestor path and its header rows are still the recorded ones.
    static bool proveRailCensus(const AXElement& rail, const AXElement& window, const std::vector<AXElement>& railPath,
                                const std::vector<AXElement>& headers, const AXHelpers::Runtime& ax);
    // ---- Mixer viewport geometry (SelectionAssociationMixerViewport.cpp) ----
    // AXPosition and AXSize as a rectangle: finite, with a positive width and height; else nothing.
    static std::optional<AXRect> readElementFrame(const AXElement& element, const AXHelpers::Runtime& ax);
    // Same size, and the second moved from the first by exactly (dx, dy).
    static bool isRigidShift(const AXRect& first, const AXRect& second, double dx, double dy);
    // The candidate has the second's size, the first's coordinate on the written axis (x when
    // horizontal, y otherwise) and the second's on the other.
    static bool isAxisAligned(bool horizontal, const AXRect& first, const AXRect& second, const AXRect& candidate);
    // The window still shows the recorded title and document.
    static bool proveWindowIdentity(const AXElement& window, const std::string& title, const std::string& document,
                                    const AXLogicProElements::Runtime& runtime);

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

    // Verified plug-in parameters: payloads, inventory and reveal.
public:
    // The "invalid_params" refusal of every verified plug-in operation (Plugins/VerifiedPluginPayloads.cpp).
    static std::string invalidParameterFailure(const std::string& operation, const std::string& observed);
    // Replaces a finished result by a failure naming `operation`, keeping only its cleanup evidence
    // (and that a write was attempted, if one was); the flag is always true.
    static std::pair<std::string, bool> verifiedPluginFailurePayload(const std::string& previousText,
                                                                     bool previousIsError,
                                                                     HonestContract::FailureError code,
                                                                     const std::string& operation);

    // The types below are defined in Plugins/PluginInventory.hpp.
    struct MixerRevealResult;
    struct MixerAreaSearch;
    struct MenuBarPress;
    struct PopupMenuCensus;
    struct InventoryEntry;
    using MixerReveal = std::pair<std::optional<AXElement>, MixerRevealResult>;
    using MixerRevealService = std::function<MixerReveal(const AXLogicProElements::Runtime&)>;

    // "plugin.get_inventory": the insert chain of a track's Mixer strip, read with nothing pressed
    // unless the request allows a reveal of a hidden Mixer (`reveal`). `now` stamps the result
    // (absent: the system clock). The flag is set only for the parameter refusals.
    static std::pair<std::string, bool> readPluginInventory(
        const ChannelParams& params, const AXLogicProElements::Runtime& runtime, const MixerRevealService& reveal,
        const std::function<std::chrono::system_clock::time_point()>& now = {});
    // The Mixer below the main window with nothing pressed: nothing when it is not shown.
    static std::optional<MixerReveal> locateInventoryMixer(const AXLogicProElements::Runtime& runtime);
    // Logic Pro's main window, only when it is its arrange window, listed, readable and not blocked.
    static std::optional<AXElement> verifiedMainWindow(const AXLogicProElements::Runtime& runtime);
    // One row per slot, and whether every slot was read.
    static std::pair<nlohmann::json, bool>
    insertInventoryRows(const std::vector<AXLogicProElements::PluginInsertSlot>& slots);
    // Why the track was not joined to a strip of this Mixer.
    static std::string joinTrackToMixerStrip(const AXElement& mixer, const AXLogicProElements::Runtime& runtime);
    static std::string describePluginInventoryReveal(const std::string& operation, std::int64_t track,
                                                     const std::string& fetchedAt, bool revealAttempted,
                                                     const std::vector<std::string>& strategies);
    static std::pair<std::string, std::optional<std::string>> insertSlotRangeMessage(std::int64_t slot,
                                                                                     std::int64_t slotCount);
    // The pre-insert inventory refusal of the verified insert.
    static std::pair<std::string, bool> insertInventoryReadFailure(const std::string& observed,
                                                                   const std::string& operation,
                                                                   const nlohmann::json& targetIdentity);

    // The menu-bar Mixer reveal (Plugins/MixerMenuBarReveal.cpp). Pauses and deadlines go through the
    // runtime's sleep and monotonic clock.
    // Presses one item of a top-level menu; with `guardWindow` every step first re-proves that the
    // verified main window is still that window. An item matching `neverPress` is not pressed: the
    // menu is closed and the press ends there.
    static MenuBarPress pressMenuBarPath(const std::vector<AXLocalePolicy::MenuPath>& paths,
                                         const AXLogicProElements::Runtime& runtime, int attempts,
                                         bool raiseBetweenAttempts, const MixerRevealHooks& hooks,
                                         const std::optional<AXElement>& guardWindow,
                                         const AXLocalePolicy::LabelSet* neverPress = nullptr);
    static MixerAreaSearch searchMixerArea(const AXElement& window, const AXLogicProElements::Runtime& runtime);
    static MixerAreaSearch awaitMixerArea(const AXLogicProElements::Runtime& runtime, int timeoutMs,
                                          const std::optional<AXElement>& searchWindow,
                                          const std::optional<AXElement>& guardWindow);
    static MixerReveal revealMixerThroughMenuBar(const AXLogicProElements::Runtime& runtime,
                                                 const MixerRevealHooks& hooks);
    static PopupMenuCensus popupMenuWindowCensus(const AXLogicProElements::Runtime& runtime);

    // The inventory's reveal service over the record's hooks (Plugins/InventoryEntryPoints.cpp).
    static MixerReveal revealMixerForInventory(const AXLogicProElements::Runtime& runtime,
                                               const MixerRevealHooks& hooks);
    // The production hooks: Logic Pro's activation, the CGEvent key post to its process, Escape
    // through the input poster and the raise of the bound track's window.
    static std::shared_ptr<const MixerRevealHooks> liveMixerRevealHooks(const Runtime::LiveInputs& inputs);
};

} // namespace corvane
