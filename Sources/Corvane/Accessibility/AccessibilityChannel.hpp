#pragma once

// The channel through which the server reads and operates Logic Pro's interface. Its
// dispatcher maps each operation name to a handler; every touch of the platform goes
// through the injected runtime record, so the channel runs unchanged against substitutes.
// Handlers that belong to later interface subsystems live in an injectable table; a row
// whose handler is not installed answers a not_implemented refusal and sends nothing.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AXMouseHelper.hpp"
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/State/StateRecords.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

// A scanned Library tree, as far as the channel keeps and compares it; the tree itself
// belongs to the Library browser.
struct LibraryRoot {
    int nodeCount = 0;
    int leafCount = 0;
    int folderCount = 0;
    bool selectionRestored = false;
    std::any tree;
};

enum class LibraryNodeKind { folder, leaf, truncated, probeTimeout, cycle };

struct LibraryPathResolution {
    bool exists = false;
    std::optional<LibraryNodeKind> kind;
};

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
    };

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
    };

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
    };
    Fields fields() const;

    // Decimal integer with an optional sign and nothing else, within 64 bits.
    static std::optional<std::int64_t> parseInteger(const std::string& text);
    // The canonical path of a server-managed temporary MIDI file, or nothing.
    static std::optional<std::string> managedMIDIImportPath(const std::string& path);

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

    const Runtime runtime_;
    mutable std::mutex lock_;
    HandlerTable handlers_;
    Fields fields_;
};

} // namespace corvane
