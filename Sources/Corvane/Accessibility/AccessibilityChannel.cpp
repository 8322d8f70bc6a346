/*
 * Turns an operation name and its string parameters into one call, either to a closure of the
 * runtime record or to a row of the handler table. The constructor fills the table without
 * replacing what the caller passed in, and later installs overwrite. A request passes through
 * execute, which wants Logic Pro running, then dispatch, which checks parameters and picks the
 * route; for a table row it also builds the context that runRow hands to the handler. One mutex
 * guards the handler table and the stored scan fields, and it is released before a handler or
 * closure runs, so those may call back into the channel.
 */
#include "Corvane/Accessibility/AccessibilityChannel.hpp"

#include <charconv>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Plugins/PluginInventory.hpp"
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"
#include "Corvane/Accessibility/Plugins/PluginMenuPathInsert.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterRows.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Accessibility/Transport/TransportControls.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

using HonestContract::FailureError;

// Shared by the three verified routing reads and the four routing writes in dispatch, so a change
// here reaches all seven. edit.quantize passes its own list, which differs in the third value.
const std::vector<int> kRoutingTimings{1500, 1000, 2000, 80};

// The refusal is still an error result; its text is the encoded envelope. Callers put the
// operation name and write_attempted in `extra`, so a client can tell that nothing was changed.
ChannelResult structuredRefusal(FailureError code, const std::string& hint, const nlohmann::json& extra) {
    return ChannelResult::error(HonestContract::encodeFailure(code, hint, extra));
}

// A missing key gives nothing, while a key with an empty value gives an empty string. Callers that
// need text must test for both.
std::optional<std::string> param(const ChannelParams& params, const std::string& key) {
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    return it->second;
}

// The Library path splitter: trims, keeps escaped slashes inside a component, drops empties.
std::optional<std::vector<std::string>> splitLibraryPath(const std::string& path) {
    std::string text = AXLocalePolicy::trimmed(path);
    std::vector<std::string> parts;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a backslash directly before a slash is an escape; any other backslash is kept as an
        // ordinary character. So Pads\/Keys/Warm gives two components, "Pads/Keys" and "Warm".
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/') {
            cur += '/';
            ++i;
        } else if (text[i] == '/') {
            // Leading, trailing and doubled slashes add no component: /Bass//Sub/ gives "Bass" and
            // "Sub".
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += text[i];
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    // Blank text or slashes alone give nothing rather than an empty list, so a returned list has
    // at least one component and front() and back() are valid on it.
    if (parts.empty()) return std::nullopt;
    return parts;
}

// The value is the button label handed to the record's toggle closure. Play, Stop and Record go
// through that same closure, so they are listed beside the real toggles.
const std::map<std::string, std::string>& transportToggleLabels() {
    static const std::map<std::string, std::string> labels{
        {"transport.toggle_cycle", "Cycle"},         {"transport.toggle_metronome", "Metronome"},
        {"transport.toggle_count_in", "CountIn"},    {"transport.toggle_autopunch", "AutoPunch"},
        {"transport.play", "Play"},                  {"transport.stop", "Stop"},
        {"transport.record", "Record"}};
    return labels;
}

// The label is kept as a function and called at dispatch, so building the table does not need the
// label sets.
struct CreateRow {
    const AXLocalePolicy::LabelSet& (*label)();
    TrackType type;
};

// Read in two places: the constructor registers a handler for each key, and dispatch takes the
// menu label and track type from the row. A new creation operation therefore needs just one entry
// here.
const std::map<std::string, CreateRow>& createRows() {
    static const std::map<std::string, CreateRow> rows{
        {"track.create_instrument", {&AXLocalePolicy::newSoftwareInstrumentTrackMenuItem, TrackType::softwareInstrument}},
        {"track.create_audio", {&AXLocalePolicy::newAudioTrackMenuItem, TrackType::audio}},
        {"track.create_drummer", {&AXLocalePolicy::newSessionPlayerTrackMenuItem, TrackType::drummer}},
        {"track.create_external_midi", {&AXLocalePolicy::newExternalMIDITrackMenuItem, TrackType::externalMIDI}}};
    return rows;
}

// Rows whose handler lives in another interface subsystem and only needs the common context.
const std::set<std::string>& plainTableRows() {
    // A name listed here without an installed handler is still recognised and gets runRow's
    // not_implemented refusal. Rows that need timings, constants or other extra inputs must stay
    // out of this set, because these receive the base context alone.
    static const std::set<std::string> rows{
        "transport.get_tempo",     "nav.set_zoom_level",          "nav.set_vertical_zoom_level",
        "view.set_mixer_visibility", "library.list",               "project.new",
        "project.bounce",          "track.delete",                "region.get_regions",
        "region.move_to_playhead", "region.select_last",          "plugin.get_inventory",
        "plugin.get_param_verified", "plugin.get_channel_eq_state_verified", "plugin.insert_verified"};
    return rows;
}

} // namespace

// Every row is added with try_emplace, so the first one stored under a name stays: the caller's
// table first, then the rows in the order below. The body reads runtime_ because the `runtime`
// parameter has already been moved from.
AccessibilityChannel::AccessibilityChannel(Runtime runtime, HandlerTable handlers)
    : runtime_(std::move(runtime)), handlers_(std::move(handlers)) {
    // The tempo read and the zoom writers answer from the record's interface runtime; a test's own
    // table row wins.
    handlers_.try_emplace("transport.get_tempo", [](const HandlerContext& c) {
        // The interface runtime is a shared pointer that may be empty, so each of these rows tests
        // it before dereferencing and answers with its own refusal.
        if (!c.logicRuntime) return ChannelResult::error("tempo slider not found, so the tempo was not read");
        return readTempo(*c.logicRuntime);
    });
    handlers_.try_emplace("nav.set_zoom_level", [](const HandlerContext& c) {
        if (!c.logicRuntime) return ChannelResult::error("Horizontal Zoom slider not found \u2014 falling back to key command");
        return setZoomLevel(c.params, *c.logicRuntime);
    });
    handlers_.try_emplace("nav.set_vertical_zoom_level", [](const HandlerContext& c) {
        if (!c.logicRuntime) return verticalZoomRefusal("Original project window or mutation ownership unavailable");
        return setVerticalZoomLevel(c.params, *c.logicRuntime);
    });
    handlers_.try_emplace("view.set_mixer_visibility", [](const HandlerContext& c) {
        if (!c.logicRuntime)
            return ChannelResult::error(HonestContract::encodeFailure(
                FailureError::readbackUnavailable,
                std::string("The current project/window custody is unreadable; no action was sent."),
                nlohmann::json{{"operation", "view.set_mixer_visibility"}, {"write_attempted", false}}));
        // The service answers a text and an error flag; the flag alone decides whether the text
        // goes out as a success or as an error.
        auto [text, isError] = setMixerVisibility(c.params, *c.logicRuntime);
        return isError ? ChannelResult::error(std::move(text)) : ChannelResult::success(std::move(text));
    });
    // The insert inventory, revealing a hidden Mixer through the record's hooks when a request allows it.
    handlers_.try_emplace("plugin.get_inventory", [hooks = runtime_.mixerReveal](const HandlerContext& c) {
        if (!c.logicRuntime)
            return structuredRefusal(FailureError::readbackUnavailable,
                                     "Logic Pro's interface runtime is unavailable, so the insert inventory was not read.",
                                     {{"operation", "logic_plugins.get_inventory"}, {"write_attempted", false}});
        // Only the exact text "true" asks for a reveal. With any other value, or none, the
        // inventory is still read when the hooks are absent.
        if (!hooks && param(c.params, "reveal_mixer") == std::optional<std::string>("true"))
            return structuredRefusal(FailureError::notImplemented,
                                     "The Mixer reveal is not available in this build; nothing was read or pressed.",
                                     {{"operation", "logic_plugins.get_inventory"}, {"write_attempted", false}});
        // Stays empty without hooks. With them, the closure holds its own shared pointer, so the
        // hooks live as long as the service does.
        MixerRevealService reveal;
        if (hooks)
            reveal = [hooks](const AXLogicProElements::Runtime& runtime) {
                return revealMixerForInventory(runtime, *hooks);
            };
        auto [text, isError] = readPluginInventory(c.params, *c.logicRuntime, reveal);
        return isError ? ChannelResult::error(std::move(text)) : ChannelResult::success(std::move(text));
    });
    handlers_.try_emplace("plugin.insert_verified",
                          VerifiedPluginInsert::insertVerifiedRow(VerifiedPluginInsert::liveRowServices(runtime_),
                                                                  runtime_.mixerReveal));
    // The menu-path insert, undoing only through the Edit menu's proven Undo.
    handlers_.try_emplace("plugin.insert", PluginMenuPathInsert::insertPluginRow(runtime_.mixerReveal));
    // The verified parameter reads and writes; a test's own row wins.
    for (auto& [operation, handler] : VerifiedPluginRequests::verifiedParameterRows())
        handlers_.try_emplace(operation, std::move(handler));
    installLibraryRows();
    // try_emplace leaves its argument untouched when the name is already taken, so moving the
    // handler in these loops never empties one that was not stored. The order of the loops decides
    // which wins if two lists share a name.
    for (auto& [operation, handler] : regionHandlers(runtime_.sleepMicros)) handlers_.try_emplace(operation, std::move(handler));
    for (auto& [operation, handler] : tempoMapHandlers()) handlers_.try_emplace(operation, std::move(handler));
    for (auto& [operation, handler] : markerHandlers()) handlers_.try_emplace(operation, std::move(handler));
    for (auto& [operation, handler] : quantizeHandlers(runtime_.isCancelled))
        handlers_.try_emplace(operation, std::move(handler));
    for (auto& [operation, handler] : projectHandlers(runtime_.project)) handlers_.try_emplace(operation, std::move(handler));
    handlers_.try_emplace("track.delete", [sleep = runtime_.sleepMicros](const HandlerContext& c) {
        if (!c.logicRuntime) return ChannelResult::error("Cannot locate Logic Pro main window");
        return deleteTrack(*c.logicRuntime, sleep);
    });
    // All creation names get the same handler body; what sets them apart, the menu item and the
    // track type, arrives in the context that dispatch fills from the same table.
    for (const auto& [op, row] : createRows()) {
        (void)row;
        handlers_.try_emplace(op, [sleep = runtime_.sleepMicros](const HandlerContext& c) {
            // The size test must come before the indexing below, which reads positions 0 to 3
            // unchecked. Changing the number of constants means changing this test and the list in
            // dispatch together.
            if (!c.logicRuntime || !c.menuItem || !c.trackType || c.constants.size() != 4)
                return ChannelResult::error("No document open for track creation");
            const auto& k = c.constants; // post-click reconciliations, pause, track-list attempts, cleanup polls
            return createTrack(*c.menuItem, *c.trackType, *c.logicRuntime, static_cast<int>(k[0]),
                               static_cast<std::uint64_t>(k[1]), static_cast<int>(k[2]), static_cast<int>(k[3]), sleep);
        });
    }
}

// Unlike the constructor, this replaces an existing row. A call already under way keeps the copy
// runRow took, so the new handler takes effect from the next lookup.
void AccessibilityChannel::installHandler(const std::string& operation, Handler handler) {
    std::lock_guard lock(lock_);
    handlers_[operation] = std::move(handler);
}

AccessibilityChannel::Fields AccessibilityChannel::fields() const {
    // The caller gets a copy, so a scan that finishes later does not alter what it holds.
    Fields snapshot;
    {
        std::lock_guard lock(lock_);
        snapshot = fields_;
    }
    // Asked outside the lock: the runner is a component of its own.
    snapshot.libraryWalkInProgress = libraryWalkRunning();
    return snapshot;
}

// Missing trust is the only thing that fails a start. If Logic Pro is not running the channel just
// logs a warning, because execute tests for it again on each call and it may be launched later.
std::expected<void, ChannelStartError> AccessibilityChannel::start() {
    // Calling an empty std::function throws, so the closure is tested first; an absent trust check
    // counts as not trusted.
    if (!runtime_.isTrusted || !runtime_.isTrusted()) return std::unexpected(ChannelStartError{notTrustedDescription});
    if (runtime_.isLogicProRunning && runtime_.isLogicProRunning())
        Log::info("Accessibility channel started", Log::Subsystem::ax);
    else
        Log::warn("Logic Pro not running at AX channel start", Log::Subsystem::ax);
    return {};
}

// Nothing is torn down and no flag is set: execute does not look at whether the channel was
// started or stopped.
void AccessibilityChannel::stop() { Log::info("Accessibility channel stopped", Log::Subsystem::ax); }

// The tests go from trust to process to application element, and the first that fails supplies the
// detail. An absent closure counts as a failed test.
ChannelHealth AccessibilityChannel::healthCheck() {
    auto unavailable = [](std::string detail) {
        return ChannelHealth{false, std::nullopt, std::move(detail), ChannelVerificationStatus::unavailable};
    };
    if (!runtime_.isTrusted || !runtime_.isTrusted())
        return unavailable("Accessibility not trusted — add this process in System Preferences");
    if (!runtime_.isLogicProRunning || !runtime_.isLogicProRunning()) return unavailable("Logic Pro is not running");
    if (!runtime_.appRoot || !runtime_.appRoot()) return unavailable("Cannot access Logic Pro AX element");
    return ChannelHealth{true, std::nullopt, "AX connected to Logic Pro", ChannelVerificationStatus::runtimeReady};
}

std::optional<std::int64_t> AccessibilityChannel::parseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::size_t start = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        start = 1;
    }
    // A sign with no digits after it is not a number.
    if (start >= text.size()) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // std::from_chars accepts a leading minus but not a plus, so the plus is dropped: "+12" is
    // parsed as "12". The minus stays in the text instead of being applied afterwards, which lets
    // the lowest 64-bit value parse.
    std::string digits = (negative ? "-" : "") + text.substr(start);
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits alone can still be too large: "9223372036854775808" is one past the maximum,
    // from_chars reports out of range, and the answer is nothing.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Sets what the rows have in common and leaves the other members empty or at their defaults;
// dispatch adds what its row needs. Passing {} as params withholds the request's parameters from
// the handler.
AccessibilityChannel::HandlerContext AccessibilityChannel::baseContext(const std::string& operation,
                                                                       const ChannelParams& params) const {
    HandlerContext c;
    c.operation = operation;
    c.params = params;
    c.logicRuntime = runtime_.logicRuntime;
    c.canPostEvents = runtime_.canPostEvents;
    return c;
}

ChannelResult AccessibilityChannel::runRow(const std::string& operation, HandlerContext context) {
    Handler handler;
    {
        // The handler is copied out and run after the lock is released. The mutex is not
        // recursive, so a handler that came back through runRow, as the marker capture's opener
        // does, would otherwise lock it twice.
        std::lock_guard lock(lock_);
        auto it = handlers_.find(operation);
        if (it != handlers_.end()) handler = it->second;
    }
    // Covers both a name with no row and a row that holds an empty function.
    if (!handler)
        return structuredRefusal(FailureError::notImplemented,
                                 operation + " has no Accessibility handler in this build; nothing was sent to Logic Pro.",
                                 {{"operation", operation}, {"write_attempted", false}});
    return handler(context);
}

// The running test comes before all routing, so even the fixed refusals and parameter errors in
// dispatch are replaced by this message while Logic Pro is closed. Trust is not tested here.
ChannelResult AccessibilityChannel::execute(const std::string& operation, const ChannelParams& params) {
    if (!runtime_.isLogicProRunning || !runtime_.isLogicProRunning())
        return ChannelResult::error("Logic Pro is not running");
    return dispatch(operation, params);
}

ChannelResult AccessibilityChannel::dispatch(const std::string& op, const ChannelParams& params) {
    const auto& r = runtime_;
    // A record closure the runtime does not fill refuses like an uninstalled table row.
    auto call = [&op](const auto& f, auto&&... args) -> ChannelResult {
        if (!f)
            return structuredRefusal(FailureError::notImplemented,
                                     op + " has no Accessibility handler in this build; nothing was sent to Logic Pro.",
                                     {{"operation", op}, {"write_attempted", false}});
        // Reached only with a filled closure, whose result is returned unchanged.
        return f(std::forward<decltype(args)>(args)...);
    };

    // Record closures.
    if (op == "transport.get_state") return call(r.transportState);
    if (auto it = transportToggleLabels().find(op); it != transportToggleLabels().end())
        return call(r.toggleTransportButton, it->second);
    if (op == "edit.toggle_step_input") return call(r.toggleStepInputKeyboard);
    if (op == "transport.set_tempo") return call(r.setTempo, params);
    if (op == "transport.set_cycle_range") return call(r.setCycleRange, params);
    if (op == "track.get_tracks") return call(r.tracks);
    if (op == "track.get_selected") return call(r.selectedTrack);
    if (op == "track.select") return call(r.selectTrack, params);
    // Mute, solo and arm share one closure and differ only in the button name; arm is the button
    // called "Record".
    if (op == "track.set_mute") return call(r.setTrackToggle, params, std::string("Mute"));
    if (op == "track.set_solo") return call(r.setTrackToggle, params, std::string("Solo"));
    if (op == "track.set_arm") return call(r.setTrackToggle, params, std::string("Record"));
    if (op == "track.rename") return call(r.renameTrack, params);
    if (op == "track.sort_verified") return call(r.sortTracks, params);
    if (op == "mixer.get_state") return call(r.mixerState);
    if (op == "mixer.get_channel_strip") return call(r.channelStrip, params);
    if (op == "mixer.set_volume") return call(r.setMixerValue, params, MixerTarget::volume);
    if (op == "mixer.set_pan") return call(r.setMixerValue, params, MixerTarget::pan);
    if (op == "nav.get_markers") return call(r.markers);
    if (op == "nav.open_marker_list") return call(r.openMarkerList);
    if (op == "nav.create_marker") return call(r.createMarker, params);
    if (op == "project.get_info") return call(r.projectInfo);

    // Fixed refusals: nothing is read from or sent to Logic Pro.
    if (op == "transport.pause")
        return structuredRefusal(FailureError::notSupported,
                                 "Logic's control bar has no pause control, and Stop is not pause, so the "
                                 "Accessibility channel sent nothing. Pause is the CGEvent Pause key (keypad Period).",
                                 {{"operation", "transport.pause"}, {"write_attempted", false}, {"safe_to_retry", true}});
    if (op == "track.set_color")
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::notImplemented,
            std::string("Track color is not exposed via AX in Logic Pro 12.0.1. Use Logic Pro UI directly.")));

    if (op == "nav.rename_marker" || op == "nav.delete_marker") {
        // A missing index and one that is not an integer both come out as nothing, so they share
        // one refusal with negative values.
        auto index = param(params, "index").and_then(parseInteger);
        if (!index || *index < 0)
            return ChannelResult::error(HonestContract::encodeFailure(
                FailureError::invalidParams, op + " requires 'index' as an integer >= 0"));
        // Only checked values are passed on, and other parameters are dropped. The index is
        // written out again from the parsed number, so "+03" reaches the closure as "3".
        ChannelParams next{{"index", std::to_string(*index)}};
        // Deletion leaves here, before the name is examined, since it needs none.
        if (op == "nav.delete_marker") return call(r.deleteMarker, next);
        auto name = param(params, "name");
        if (!name || name->empty())
            return ChannelResult::error(
                HonestContract::encodeFailure(FailureError::invalidParams, std::string("nav.rename_marker requires a non-empty 'name'")));
        next["name"] = *name;
        return call(r.renameMarker, next);
    }

    if (op == "midi.import_file") {
        auto path = param(params, "path");
        if (!path) return ChannelResult::error("midi.import_file requires 'path'");
        // The import receives the canonical path that passed this check, not the caller's text, so
        // the path tested and the path imported are the same string.
        auto canonical = managedMIDIImportPath(*path);
        if (!canonical) return ChannelResult::error("midi.import_file path must be a server-managed Corvane temp .mid");
        return call(r.importMIDIFile, *canonical);
    }

    if (op == "mixer.get_input_bus_verified") {
        // Any parameter is refused rather than ignored, so a caller who believes it chose a strip
        // or a value learns that it did not.
        if (!params.empty())
            return structuredRefusal(FailureError::invalidParams,
                                     "The physical input-bus reader accepts no indices or write inputs.",
                                     {{"operation", op}, {"write_attempted", false}});
        auto c = baseContext(op, {});
        c.routingRequest = RoutingReadRequest{RoutingReadRequest::Kind::physicalInputBus, 0};
        c.timings = kRoutingTimings;
        return runRow(op, std::move(c));
    }
    if (op == "mixer.get_send_destination_verified") {
        std::optional<std::int64_t> ordinal;
        // The ordinal must be the only parameter. {ordinal: "2"} gives 2; with a second key beside
        // it the value is never parsed, and the request is refused just as a missing ordinal is.
        if (params.size() == 1) ordinal = param(params, "ordinal").and_then(parseInteger);
        if (!ordinal || *ordinal < 0)
            return structuredRefusal(FailureError::invalidParams,
                                     "A nonnegative assigned-send ordinal is required; no write inputs are accepted.",
                                     {{"operation", op}, {"write_attempted", false}});
        auto c = baseContext(op, {});
        c.routingRequest = RoutingReadRequest{RoutingReadRequest::Kind::sendDestination, *ordinal};
        c.timings = kRoutingTimings;
        return runRow(op, std::move(c));
    }

    // Table rows.
    if (plainTableRows().count(op)) return runRow(op, baseContext(op, params));
    if (auto it = createRows().find(op); it != createRows().end()) {
        auto c = baseContext(op, {}); // the creation rows take no parameters
        // The label set is fetched now, for this request, and copied into the context.
        c.menuItem = it->second.label();
        c.trackType = it->second.type;
        // The creation handler reads these by position: 5 reconciliations after the click, a pause
        // of 200000000, 5 track-list attempts and 10 cleanup polls.
        c.constants = {5, 200000000, 5, 10};
        return runRow(op, std::move(c));
    }
    if (op == "edit.quantize") {
        auto c = baseContext(op, params);
        c.timings = {1500, 1000, 1500, 80};
        return runRow(op, std::move(c));
    }
    if (op == "edit.undo" || op == "edit.redo") {
        // The record's own interface runtime, never a process-wide one.
        auto c = baseContext(op, params);
        c.choice = op == "edit.undo" ? "undo" : "redo";
        return runRow(op, std::move(c));
    }
    if (op == "transport.goto_position") {
        auto c = baseContext(op, params);
        // The lock file's name is fixed, so calls sharing a temporary directory get the same path.
        // Without a directory the path stays empty and the handler still runs.
        auto dir = r.userTemporaryDirectory ? r.userTemporaryDirectory() : std::nullopt;
        if (dir) c.lockFilePath = (std::filesystem::path(*dir) / "corvane-goto-position-dialog.lock").string();
        return runRow(op, std::move(c));
    }
    if (op == "mixer.rename_exact") {
        auto c = baseContext(op, params);
        // The observation poster is preferred and the input poster is the fallback; the member
        // stays empty if the record has neither. The send-level row below has no such fallback.
        c.mouseRuntime = r.observationMouseRuntime ? r.observationMouseRuntime : r.inputMouseRuntime;
        // AXHelp reads stay refused for the rename; the guard latches once writing must stop.
        auto guard = std::make_shared<AXHelpers::HelpReadGuard>([] { return operationMustStopWriting(); }, false);
        // This must stay a named local: it lives until runRow has returned, whereas an unnamed
        // temporary would be destroyed before the handler ran.
        AXHelpers::HelpReadGuardBinding bind(guard);
        return runRow(op, std::move(c));
    }
    if (op == "mixer.set_output_verified" || op == "mixer.set_input_bus_verified" ||
        op == "mixer.set_send_output_verified" || op == "mixer.set_send_mode_verified") {
        auto c = baseContext(op, params);
        c.timings = kRoutingTimings;
        // Only the output write is given this dismissal; the other three writes run with the
        // member empty.
        if (op == "mixer.set_output_verified") c.popupDismissal = VerifiedPluginChecks::samplePopupMenuState;
        return runRow(op, std::move(c));
    }
    if (op == "mixer.get_output_verified") {
        auto c = baseContext(op, params);
        c.timings = kRoutingTimings;
        c.routingRequest = RoutingReadRequest{RoutingReadRequest::Kind::stripOutput, 0};
        return runRow(op, std::move(c));
    }
    if (op == "mixer.set_send_level_verified") {
        auto c = baseContext(op, params);
        c.mouseRuntime = r.observationMouseRuntime; // passed on unchanged, possibly absent
        return runRow(op, std::move(c));
    }
    if (op == "mixer.get_send_bypass_verified" || op == "mixer.set_send_bypass_verified") {
        auto c = baseContext(op, params);
        // The getter and the setter differ in this flag and in the operation name.
        c.write = op == "mixer.set_send_bypass_verified";
        return runRow(op, std::move(c));
    }
    if (op == "nav.capture_markers") {
        auto c = baseContext(op, params);
        // The opener runs a separate table row, but that row sees "nav.capture_markers" as its
        // operation and gets no parameters. It captures this channel by pointer, so it must not be
        // kept beyond the channel's life.
        c.opener = [this] { return runRow("nav.open_marker_list_for_capture", baseContext("nav.capture_markers", {})); };
        return runRow(op, std::move(c));
    }
    if (op == "project.save_as") {
        // Only the presence of the key is tested; an empty path goes on to the handler.
        if (!param(params, "path")) return ChannelResult::error("Missing 'path' parameter for project.save_as");
        return runRow(op, baseContext(op, params));
    }
    if (op == "project.get_tempo_map") {
        auto c = baseContext(op, params);
        // Evaluated afresh at each call, so a long read can end early on cancellation, lost trust
        // or Logic Pro quitting. An absent cancellation test means "not cancelled", while an
        // absent trust or running test means "stop".
        c.shouldContinue = [this] {
            if (runtime_.isCancelled && runtime_.isCancelled()) return false;
            if (!runtime_.isTrusted || !runtime_.isTrusted()) return false;
            return runtime_.isLogicProRunning && runtime_.isLogicProRunning();
        };
        return runRow(op, std::move(c));
    }
    if (op == "plugin.insert") {
        auto c = baseContext(op, params);
        c.constants = {2000};
        return runRow(op, std::move(c));
    }
    if (op == "plugin.set_param_verified" || op == "plugin.set_eq_band_verified") {
        auto c = baseContext(op, params);
        c.constants = {1100};
        return runRow(op, std::move(c));
    }
    if (op == "library.resolve_path") {
        auto c = baseContext(op, params);
        // One snapshot supplies all four values, so they belong to the same moment even if a scan
        // is recorded meanwhile.
        auto f = fields();
        c.lastPanelScan = f.lastPanelScan;
        c.lastDiskScan = f.lastDiskScan;
        c.lastScan = f.lastScan;
        c.lastScanSource = f.lastScanSource;
        return runRow(op, std::move(c));
    }
    if (op == "library.scan_all") return libraryScanAll(params);
    if (op == "plugin.scan_presets") return pluginScanPresets(params);
    if (op == "track.set_instrument") return setInstrument(params);

    // Installing a handler does not by itself make a name reachable through execute: a name that
    // no branch above matches ends here, whatever the table holds.
    return ChannelResult::error("Unsupported AX operation: " + op);
}

ChannelResult AccessibilityChannel::pluginScanPresets(const ChannelParams& params) {
    // Used when the parameter is missing, empty or not an integer. "0" is accepted as a real
    // delay, and "6000" is refused below.
    std::uint32_t delay = 250;
    if (auto text = param(params, "submenuOpenDelayMs"); text && !text->empty()) {
        if (auto parsed = parseInteger(*text)) {
            // A negative or huge delay would stall or break the menu walk: refuse it.
            if (*parsed < 0 || *parsed > 5000)
                return structuredRefusal(FailureError::invalidParams,
                                         "plugin.scan_presets 'submenuOpenDelayMs' must be 0..5000 milliseconds",
                                         {{"operation", "plugin.scan_presets"}, {"write_attempted", false}});
            delay = static_cast<std::uint32_t>(*parsed);
        }
    }
    {
        std::lock_guard lock(lock_);
        // Test and set happen under one lock, so two simultaneous calls cannot both begin. A
        // Library scan in progress blocks this one too.
        if (fields_.libraryScanInProgress || fields_.pluginScanInProgress)
            return ChannelResult::error("AX scan already in progress");
        fields_.pluginScanInProgress = true;
    }
    auto c = baseContext("plugin.scan_presets", params);
    c.submenuDelayMs = delay;
    // The lock must be free here because runRow takes it. The flag set above is what keeps a
    // second scan out while the handler works.
    auto result = runRow("plugin.scan_presets", std::move(c));
    std::lock_guard lock(lock_);
    // Cleared for success and error results alike, including the refusal of a row that is not
    // installed.
    fields_.pluginScanInProgress = false;
    return result;
}

ChannelResult AccessibilityChannel::setInstrument(const ChannelParams& params) {
    auto c = baseContext("track.set_instrument", params);
    // The scans are copied once, before the handler runs, so both lookups below answer from the
    // same trees even if a new scan is recorded meanwhile.
    auto f = fields();
    auto panel = f.lastPanelScan;
    auto disk = f.lastDiskScan;
    auto resolver = runtime_.library.resolvePath;
    auto resolve = [resolver](const std::optional<LibraryRoot>& root,
                              const std::string& path) -> std::optional<LibraryPathResolution> {
        // No scan, no resolver and a path the tree does not contain all give nothing, so the
        // caller need only ask whether there is a resolution.
        if (!root || !resolver) return std::nullopt;
        auto r = resolver(path, *root);
        if (!r.exists) return std::nullopt;
        return r;
    };
    // When both scans know the path, it counts as a leaf only if both say so: a panel leaf that is
    // a folder on disk answers folder, and so does the reverse. When just one knows it, that one
    // decides.
    c.cachedNodeKind = [panel, disk, resolve](const std::string& path) -> std::optional<LibraryNodeKind> {
        auto p = resolve(panel, path);
        auto d = resolve(disk, path);
        if (p) {
            if (d) {
                if (d->kind == LibraryNodeKind::leaf) return p->kind;
                return d->kind;
            }
            return p->kind;
        }
        if (d) return d->kind;
        return std::nullopt;
    };
    // Here the panel scan decides alone when there is one, and the disk scan is asked only in its
    // absence. Nothing means that no answer is possible, while false means the scan was searched
    // and lacks the path.
    c.cachedPathExists = [panel, disk, resolver](const std::string& path) -> std::optional<bool> {
        if (!resolver) return std::nullopt;
        if (panel) return resolver(path, *panel).exists;
        if (disk) return resolver(path, *disk).exists;
        return std::nullopt;
    };
    c.panelCheck = runtime_.library.isLibraryPanelVisible;
    c.activationStep = runtime_.library.activateAndShowLibrary;
    auto result = runRow("track.set_instrument", std::move(c));
    // A failed call leaves the last routed category and preset as they were.
    if (!result.isSuccess()) return result;
    auto category = param(params, "category");
    auto preset = param(params, "preset");
    // Taken only now because runRow locks the same mutex.
    std::lock_guard lock(lock_);
    // An explicit category and preset win over a path, but only when both are present and not
    // empty; otherwise the path is tried.
    if (category && preset && !category->empty() && !preset->empty()) {
        fields_.lastRoutedCategory = *category;
        fields_.lastRoutedPreset = *preset;
    } else if (auto path = param(params, "path")) {
        // The first and last components are recorded and those between are dropped:
        // Bass/Synth/Deep gives category "Bass" and preset "Deep". A single component cannot name
        // both, so nothing is recorded.
        if (auto parts = splitLibraryPath(*path); parts && parts->size() >= 2) {
            fields_.lastRoutedCategory = parts->front();
            fields_.lastRoutedPreset = parts->back();
        }
    }
    return result;
}

} // namespace corvane
