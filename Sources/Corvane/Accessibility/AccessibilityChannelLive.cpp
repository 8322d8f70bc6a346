// The production runtime record of the channel and the default population readers.

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AXReadMemo.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Tracks/ExactTrackNameAdapter.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Corvane/Accessibility/Tracks/TrackRename.hpp"
#include "Corvane/Accessibility/Transport/TransportControls.hpp"
#include "Corvane/Accessibility/Library/MIDIFileImport.hpp"
#include "Corvane/Accessibility/Regions/ArrangeRegions.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Accessibility/Plugins/PluginInventory.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Platform/AX/Accessibility.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Corvane/Core/Log.hpp"
#include "Platform/Events/WindowList.hpp"
#include "Platform/Input/InputSources.hpp"

// Builds the record of callables through which a channel reaches Logic Pro, binding the injected
// inputs to concrete reads, key presses and edits. The order in live matters: event posting, the
// mouse runtime and the key services must be in place before the track operations copy them, and
// the default population readers before the host observer that overrides one of them. Many entries
// are assigned only when a logic runtime or an event source is supplied. The population readers
// that accept a probe report a stopped read as an error and drop what they had gathered so far.
extern char** environ;

namespace corvane {


// An unset probe counts as not found. Within a round the first hit ends the search, so a window
// that shows up only in the second round returns true without asking the cached lookup again. The
// System Events probe runs once at most, after both rounds have failed.
bool AccessibilityChannel::logicProRunning(const Runtime::RunningProbes& probes) {
    auto found = [](const std::function<bool()>& probe) { return probe && probe(); };
    // The first three twice: a Logic Pro still starting shows up in one of them a moment later.
    for (int round = 0; round < 2; ++round)
        if (found(probes.application) || found(probes.windowList) || found(probes.cachedLookup)) return true;
    return found(probes.systemEvents);
}

// Each probe calls processes() anew when it runs, so the second round in logicProRunning works on
// a fresh runtime rather than on one taken when the probes were built. The function passed in must
// be callable, since it is not tested.
AccessibilityChannel::Runtime::RunningProbes
AccessibilityChannel::Runtime::processRunningProbes(std::function<ProcessUtils::Runtime()> processes) {
    RunningProbes p;
    p.application = [processes] { return LogicProTarget::findRunningLogicPro(processes().targetOperations).has_value(); };
    p.windowList = [processes] {
        // One runtime serves both the window list and the search in it. A missing list function
        // and a list that cannot be read both count as not running.
        auto runtime = processes();
        auto list = runtime.platform.onScreenWindowList ? runtime.platform.onScreenWindowList() : std::nullopt;
        return list && ProcessUtils::logicProPIDFromWindowList(*list, runtime).has_value();
    };
    p.cachedLookup = [processes] { return ProcessUtils::logicProPID(processes()).has_value(); };
    p.systemEvents = [processes] { return ProcessUtils::logicProPIDViaSystemEvents(processes()).has_value(); };
    return p;
}

// The closures made here capture by value, so they do not refer back to the inputs after this
// returns. Each of them tests its optional services when called or is assigned only if they exist.
AccessibilityChannel::Runtime AccessibilityChannel::Runtime::live(const LiveInputs& in) {
    Runtime r;
    auto logic = in.logicRuntime;
    // Looks the process id up on each call instead of storing it, so a Logic Pro that quit or was
    // restarted is noticed by the next call. A value also proves that logic is set, which appRoot
    // relies on.
    auto pidOf = [logic]() -> std::optional<std::int32_t> {
        if (!logic || !logic->logicProPID) return std::nullopt;
        return logic->logicProPID();
    };
    r.isTrusted = [ax = in.accessibility] { return ax && ax->isProcessTrusted(false); };
    // Injected probes replace the process id test entirely; the two are not combined.
    if (in.runningProbes) r.isLogicProRunning = [probes = *in.runningProbes] { return logicProRunning(probes); };
    else r.isLogicProRunning = [pidOf] { return pidOf().has_value(); };
    r.hasVisibleWindow = [pidOf, list = in.windowList] {
        auto pid = pidOf();
        if (!pid || !list) return false;
        auto windows = list->copyWindowInfo(platform::WindowListOption::onScreenOnlyExcludingDesktop);
        if (!windows) return false;
        // One window of the right process with a real area is enough. A window of 1440 by 0 does
        // not count, so a process that owns only empty windows is reported as having none.
        for (const auto& w : *windows)
            if (w.ownerPid == *pid && w.bounds.width > 0 && w.bounds.height > 0) return true;
        return false;
    };
    r.appRoot = [pidOf, logic]() -> std::optional<AXElement> {
        auto pid = pidOf();
        if (!pid || !logic->ax.axApp) return std::nullopt;
        return logic->ax.axApp(*pid);
    };
    r.confirmNewTrackDialog = [events = in.events, sleep = in.sleepMicros] {
        if (!events) return;
        auto source = events->createSource(platform::EventSourceState::hidSystem);
        if (!source) return;
        // Both events are created before either is posted. If the key-up could not be made after
        // the key-down was already sent, the key would be left held.
        auto down = events->createKeyboardEvent(&*source, 36, true);
        auto up = events->createKeyboardEvent(&*source, 36, false);
        if (!down || !up) return;
        events->post(platform::EventTapLocation::hid, *down);
        // Keeps the key down for 20000 microseconds, which is 20 ms. Without a sleep function the
        // key-up follows at once.
        if (sleep) sleep(20000);
        events->post(platform::EventTapLocation::hid, *up);
    };
    r.canPostEvents = [events = in.events] { return events && events->preflightPostEventAccess(); };
    // The operations that follow share this logic runtime, and most of them dereference it without
    // a test, which is why their assignments sit inside a check for it.
    r.logicRuntime = logic;
    r.sleepMicros = in.sleepMicros;
    r.checkedRoutingPopup = checkedRoutingPopupEngine();
    if (logic) {
        // The reads the state poller and the read operations run.
        r.projectInfo = [logic] { return readProjectInfo(*logic); };
        r.markers = [logic] { return readMarkers(*logic); };
        r.openMarkerList = [logic] { return AccessibilityChannel::openMarkerList(*logic); };
        r.createMarker = [logic](const ChannelParams& params) { return AccessibilityChannel::createMarker(params, *logic); };
        r.renameMarker = [logic](const ChannelParams& params) { return AccessibilityChannel::renameMarker(params, *logic); };
        // A missing or malformed index becomes -1, which the deletion refuses on its own.
        r.deleteMarker = [logic, sleep = in.sleepMicros](const ChannelParams& params) {
            auto it = params.find("index");
            auto index = it == params.end() ? std::nullopt : parseInteger(it->second);
            return AccessibilityChannel::deleteMarker(index.value_or(-1), *logic, sleep);
        };
        r.toggleStepInputKeyboard = [logic] { return toggleStepInput(*logic); };
        r.transportState = [logic] { return readTransport(*logic); };
        r.tracks = [logic] { return readTracks(*logic); };
        // The whole-list reads ask each element once per read (AXReadMemo).
        r.trackStates = [logic] {
            // The memo lives for this one call, so repeated questions within a read share an
            // answer while the next read asks Logic Pro again. Keeping it longer would serve stale
            // values.
            AXReadMemo memo(*logic);
            return readTrackStates(memo.logic(), {}).first;
        };
        // Returns the whole pair from readTrackStates, whereas trackStates passes an empty stop
        // predicate and keeps only the first half.
        r.trackStatesStopping = [logic](const StopPredicate& stop) {
            AXReadMemo memo(*logic);
            return readTrackStates(memo.logic(), stop);
        };
        r.mixerState = [logic] { return readChannelStripInventory(*logic); };
        r.channelStrip = [logic](const ChannelParams& params) { return readChannelStrip(params, *logic); };
        r.mixerStates = [logic](const StopPredicate& stop) {
            AXReadMemo memo(*logic);
            return readMixerStripStates(memo.logic(), stop);
        };
        // The import proves its new region from the arrangement's own region listing.
        r.importMIDIFile = [logic](const std::string& path) {
            // Adapts the region listing for the import: it keeps each region's info without its
            // element and reduces an error to its message. The complete flag travels along, so a
            // listing that covers just part of the arrangement can be told from a full one.
            auto regions = [logic]() -> std::expected<ArrangeRegionRead, std::string> {
                auto read = AccessibilityChannel::enumerateArrangeRegions(*logic);
                if (!read) return std::unexpected(read.error().message);
                ArrangeRegionRead out;
                for (const auto& [element, info] : read->regions) out.regions.push_back(info);
                out.complete = read->coversWholeArrangement();
                return out;
            };
            return corvane::importMIDIFile(path, defaultMIDIImportDependencies(*logic, regions));
        };
        r.setMixerValue = [logic](const ChannelParams& params, MixerTarget target) {
            return setStripSliderValue(params, target, *logic);
        };
    }
    // Both mouse entries and the tempo write start from the same mouse runtime. Tempo needs the
    // logic runtime as well and gets a keyboard fallback bound to it.
    if (in.events) {
        auto mouse = AXMouseHelper::Runtime::live(in.events, in.supportDirectory, in.serverPid, in.sleepMicros);
        r.observationMouseRuntime = mouse;
        r.inputMouseRuntime = mouse;
        if (logic)
            r.setTempo = [logic, mouse](const ChannelParams& params) {
                return AccessibilityChannel::setTempo(params, *logic, mouse,
                                [logic](const std::string& text) { return AccessibilityChannel::tempoKeyboardFallback(text, *logic); });
            };
    }
    if (logic) r.setCycleRange = [logic](const ChannelParams& params) { return AccessibilityChannel::setCycleRange(params, *logic); };
    // The track header operations: the button ladder, the selected track and selection by index.
    TrackKeyServices services;
    // Supplied key services replace the defaults as a whole, including the environment, so the
    // CORVANE_ARM_ variables are not read in that case.
    if (in.trackKeys) {
        services = *in.trackKeys;
    } else {
        services.activate = [] { ProcessUtils::activateLogicPro(); };
        services.logicOwnsKeyboard = [logic] {
            // The observer of the logic runtime decides when there is one. The process-wide check
            // is asked only without it, never as a second opinion after a negative answer.
            if (logic && logic->observeFrontmost)
                return logic->observeFrontmost().reason ==
                       ProcessUtils::KeyboardOwnershipObservation::Reason::logicOwnsKeyboard;
            return ProcessUtils::logicOwnsKeyboard();
        };
        services.sleepMicros = in.sleepMicros;
        services.currentInputSourceID = [sources = in.inputSources]() -> std::optional<std::string> {
            if (!sources) return std::nullopt;
            auto current = sources->currentKeyboardSource();
            // An empty identifier is reported as no input source, so callers have one case to
            // handle for an unknown keyboard layout.
            if (!current || current->identifier.empty()) return std::nullopt;
            return current->identifier;
        };
        // Copies the matching variables once, while the record is built; later changes to the
        // environment are not seen. Only names with the CORVANE_ARM_ prefix are taken, and a null
        // environ simply ends the loop.
        for (char** e = environ; e && *e; ++e) {
            std::string entry(*e);
            if (entry.rfind("CORVANE_ARM_", 0) != 0) continue;
            // Splits at the first equals sign, so CORVANE_ARM_X=a=b is stored under CORVANE_ARM_X
            // with the value a=b. An entry without one is skipped.
            auto eq = entry.find('=');
            if (eq != std::string::npos) services.environment[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    if (logic) {
        // Reads the mouse runtime set further up, so this block has to stay below that one.
        // Without events the keys come from a default-built runtime instead.
        auto keys = r.inputMouseRuntime.value_or(AXMouseHelper::Runtime{});
        r.setTrackToggle = [logic, keys, services](const ChannelParams& params, const std::string& button) {
            return setTrackHeaderButton(params, button, *logic, keys, services);
        };
        r.sortTracks = [logic, sleep = in.sleepMicros](const ChannelParams& params) {
            return sortTracksVerified(params, *logic, sleep, [] { return operationMustStopWriting(); });
        };
        r.selectedTrack = [logic] { return selectedTrackState(*logic); };
        // The rename: it first offers how it posts events to a name-focus capture the request holds.
        r.renameTrack = [logic, keys, services, canPost = r.canPostEvents](const ChannelParams& params) {
            // The offer comes before the rename starts, so a capture that is already waiting can
            // use the same keys and the same posting check as the rename itself.
            ExactTrackNameAdapter::NameFocusTransportHolder::offer(ExactTrackNameAdapter::NameFocusTransport{keys, canPost});
            RenameKeys renameKeys{keys.postKeyEvent, keys.postUnicodeScalar, keys.sleepMicros};
            RenameProcessHooks hooks{services.activate, services.logicOwnsKeyboard, services.sleepMicros};
            return AccessibilityChannel::renameTrack(params, *logic, renameKeys, hooks);
        };
        r.selectTrack = [logic, services](const ChannelParams& params) {
            return selectTrackByIndex(params, *logic, services);
        };
    }
    r.userTemporaryDirectory = in.userTemporaryDirectory;
    r.library = liveLibraryServices(in);
    // The control bar's transport reads and presses; the re-reads after a press wait on the injected sleep.
    TransportControls::Sleep sleep = [s = in.sleepMicros](std::uint32_t millis) {
        if (s) s(millis * 1000);
    };
    // Assigned with or without a logic runtime: when there is none, the caller receives an error
    // result instead of meeting an unset function.
    r.transportState = [logic]() -> ChannelResult {
        if (!logic) return ChannelResult::error("Cannot locate transport bar");
        AXReadMemo memo(*logic);
        return TransportControls::readTransportState(memo.logic());
    };
    r.toggleTransportButton = [logic, sleep](const std::string& name) -> ChannelResult {
        if (!logic) return ChannelResult::error("Cannot locate transport bar");
        return TransportControls::pressTransportButton(name, *logic, sleep);
    };
    // The defaults go in first and the host observer of the logic runtime then replaces one entry.
    // In the other order the defaults would overwrite it.
    r.population = defaultPopulationReaders();
    if (logic && logic->observeHost) r.population.observeHost = logic->observeHost;
    r.isCancelled = [] { return SessionPopulationObservation::isCurrentTaskCancelled(); };
    // Injected project and mixer services win over the live ones, which are built only when
    // nothing was injected.
    r.project = in.project ? in.project : liveProjectServices(in);
    r.mixerReveal = in.mixerReveal ? in.mixerReveal : liveMixerRevealHooks(in);
    return r;
}

// Nothing is captured from a channel: each reader works only from its arguments. A reader with two
// layers of result keeps a stopped read, which is an error, apart from something that was not
// found, which is an empty optional inside a success.
AccessibilityChannel::PopulationReaders AccessibilityChannel::defaultPopulationReaders() {
    PopulationReaders p;
    p.trackHeaderRows = [](const AXElement& window, const AXLogicProElements::Runtime& runtime,
                           const ExposurePtr& exposure) -> std::optional<std::vector<AXElement>> {
        auto rows = AXLogicProElements::readTrackHeaderRowsTolerant(window, runtime, exposure);
        // Turns a read without rows into nullopt, so a caller does not mistake it for a list of
        // tracks that happens to be empty.
        if (!rows.hasRows()) return std::nullopt;
        return rows.rows;
    };
    // The passive header read: no AXHelp, the Hide Track checkbox read back, stopped by the
    // acquisition checkpoint or the caller's text-editing probe.
    p.headerTrackStates = [](const std::vector<AXElement>& rows, const AXElement& window,
                             const AXLogicProElements::Runtime& runtime, const ExposurePtr& exposure,
                             const Probe& probe) -> Checked<std::optional<std::vector<TrackState>>> {
        std::optional<AcquisitionError> error;
        // Asks the checkpoint first, so its error wins when the user is also editing text, and the
        // probe is not called in that case. The reason is kept in error because the predicate
        // itself can only answer yes or no.
        auto stop = [&] {
            if (auto e = SessionPopulationObservation::checkAcquisitionCheckpoint()) error = e;
            else if (probe && probe()) error = AcquisitionError::textEditing;
            return error.has_value();
        };
        auto [states, yielded] = readHeaderTrackStates(rows, window, runtime, exposure, false, stop);
        // States gathered before the stop are dropped, so a partial list is not taken for the full
        // set of tracks. A yield without a recorded reason counts as cancelled.
        if (yielded) return std::unexpected(error.value_or(AcquisitionError::cancelled));
        return states;
    };
    p.hideButtonReading = [](const AXElement& row, const AXElement& window, const AXLogicProElements::Runtime& runtime,
                             const ExposurePtr& exposure) {
        return readHideTrackCheckbox(row, window, runtime, exposure);
    };
    // The control bar with its Play and Record check boxes, read under the caller's walking probe.
    p.transportActivity = [](const AXElement& window, const AXLogicProElements::Runtime& runtime,
                             const ExposurePtr& exposure,
                             const Probe& probe) -> Checked<std::optional<ObservedTransportActivity>> {
        auto observed = AXLogicProElements::observeTransportActivity(window, runtime, exposure, probe);
        if (!observed) return std::unexpected(observed.error());
        // The read went through but found no transport activity to report. That is a success with
        // an empty value, unlike the failed read one line earlier.
        if (!*observed) return std::optional<ObservedTransportActivity>{};
        const auto& o = **observed;
        return std::optional(ObservedTransportActivity{o.controlBar, o.play, o.record, o.isPlaying, o.isRecording});
    };
    p.collectTrackHeaders = [](const AXElement& window, const AXLogicProElements::Runtime& runtime,
                               const ExposurePtr& exposure) {
        return AXLogicProElements::findTrackHeaderContainer(window, runtime, exposure);
    };
    // The Mixer area census of the window, batched, stopped by the checkpoint or the caller's probe.
    p.stripLayout = [](const AXElement& window, const AXLogicProElements::Runtime& runtime, const ExposurePtr&,
                       const Probe& probe) -> Checked<PopulationReaders::StripLayout> {
        // The exposure argument is not used here; the census gets only the window, the
        // accessibility runtime and the probe.
        auto walk = AXLogicProElements::runMixerCensus(
            window, runtime.ax, true,
            AXLogicProElements::MixerCensusInstance::make(AXLogicProElements::MixerCensusInstance::Kind::populationSurface,
                                                          probe));
        if (!walk) return std::unexpected(walk.error());
        // Either flag marks the layout as incomplete. A walk that finished elsewhere but was cut
        // short inside the mixer subtree must not pass for a full count of strips.
        return PopulationReaders::StripLayout{walk->candidates, walk->incomplete || walk->mixerSubtreeCutShort};
    };
    p.mixerPresentation = [](const MixerAreaBinding& binding, const AXLogicProElements::Runtime& runtime,
                             const Probe& probe) -> Checked<std::optional<MixerPresentationRead>> {
        auto read = AXLogicProElements::readMixerPresentation(binding, runtime.ax, probe);
        if (!read) return std::unexpected(read.error());
        return std::optional<MixerPresentationRead>(std::move(*read));
    };
    // Help reads as the request's help-read guard admits them; a stop is the checkpoint's error or
    // the caller's text editing.
    p.mixerStripStates = [](const std::vector<AXElement>& strips, const AXLogicProElements::Runtime& runtime,
                            const AXElement& window, const AXElement& mixer, bool readInserts, bool readRouting,
                            const Probe& probe) -> Checked<std::optional<std::vector<ChannelStripState>>> {
        std::optional<AcquisitionError> error;
        auto stop = [&] {
            if (auto e = SessionPopulationObservation::checkAcquisitionCheckpoint()) error = e;
            else if (probe && probe()) error = AcquisitionError::textEditing;
            return error.has_value();
        };
        // The stop predicate writes to error while this runs, so error can be judged only
        // afterwards. Once it is set, the returned states are thrown away, however many strips had
        // been read.
        auto states = readStripStatesYielding(strips, runtime, window, mixer, readInserts, readRouting, true, stop);
        if (error) return std::unexpected(*error);
        return states;
    };
    return p;
}

} // namespace corvane
