/*
 * Fills the callback tables that the AppleScript, CGEvent and Scripter channels run on, using
 * process utilities, platform services and a MIDI transport. The factories capture a runner or
 * shared pointers by value, so a service lives on for as long as a runtime built over it. State
 * such as the running application or the input source is looked up when a callback is called, not
 * when the table is built. Null event, input-source and approval services are tolerated and answer
 * as false or as no value. Key posting is the longest path: it builds its events first and hands
 * them to the target process afterwards.
 */
#include "Corvane/Channels/ChannelsLive.hpp"

#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Core/Host/ManualValidationStore.hpp"
#include "Corvane/Core/Host/ProductionMIDITransports.hpp"
#include "Corvane/Core/Host/HostPlatform.hpp"
#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Platform/Events/Events.hpp"
#include "Platform/PlatformHost.hpp"
#include "Platform/Input/InputSources.hpp"
#include "Platform/Scripts/ScriptInterpreter.hpp"
#include "Platform/Workspace/Workspace.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

namespace corvane::ChannelsLive {

namespace {

// Translates a runner result into the launcher's own vocabulary. A process that ran counts as
// completed whatever its exit code, so an exit code of 1 becomes {completed, 1, ""} and judging it
// is left to the receiver. A result that is neither an output nor a spawn failure is reported as a
// timeout.
AppleScriptSafety::OpenLaunchOutcome launchOutcome(const BoundedProcessRunner::Result& result) {
    using K = AppleScriptSafety::OpenLaunchOutcome::Kind;
    if (const auto* out = std::get_if<BoundedProcessRunner::Output>(&result)) return {K::completed, out->exitCode, ""};
    if (const auto* spawn = std::get_if<BoundedProcessRunner::SpawnFailed>(&result))
        return {K::spawnFailed, 0, "spawnFailed(" + spawn->description + ")"};
    return {K::timedOut, 0, "timedOut"};
}

// One positive answer out of three probes is enough, and they are tried in this order until one
// succeeds. For the two PID lookups, having a value is what counts.
bool logicProRunning() {
    return ProcessUtils::isLogicProRunning() || ProcessUtils::runningLogicProPID() || ProcessUtils::resolveLogicProPID();
}

// Takes the PID of the running instance first and falls back to the resolver when that gives
// nothing.
std::optional<std::int32_t> logicProPID() {
    if (auto pid = ProcessUtils::runningLogicProPID()) return pid;
    return ProcessUtils::resolveLogicProPID();
}

// Flattens a JSON object into the evidence map, which takes strings and 64-bit integers here.
// Booleans, floating-point numbers, nulls and nested values are dropped silently, so a field of
// such a type has to be turned into a string or an integer before it can show up as evidence.
CGEventChannel::EvidenceFields evidenceFrom(const nlohmann::json& fields) {
    CGEventChannel::EvidenceFields out;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it->is_string())
            out[it.key()] = it->get<std::string>();
        else if (it->is_number_integer())
            out[it.key()] = it->get<std::int64_t>();
    }
    return out;
}

} // namespace

AppleScriptChannel::ProcessRunner processRunner(std::shared_ptr<platform::ScriptInterpreter> interpreter,
                                                std::shared_ptr<platform::Workspace> workspace) {
    return HostProcessRunner::make(std::move(interpreter), std::move(workspace));
}

const AppleScriptChannel::ProcessRunner& defaultProcessRunner() { return HostProcessRunner::live(); }

// The callbacks hold their own copies of the runner, so the returned runtime does not depend on
// the argument's lifetime.
AppleScriptChannel::Runtime appleScriptRuntime(AppleScriptChannel::ProcessRunner runner) {
    AppleScriptChannel::Runtime r;
    // A lambda rather than a value, so the Logic Pro target is resolved again at each use instead
    // of being fixed when the runtime is built.
    auto target = [] { return LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent()); };
    auto runScript = [runner](const std::string& script) {
        return AppleScriptChannel::runOsascript(runner, script, AppleScriptChannel::liveDeadlineSeconds);
    };
    r.isLogicProRunning = logicProRunning;
    r.openFile = [runner](const std::string& path) {
        // The path has to yield a project URL and carry the logicx extension before a process is
        // launched. The comparison is against the lowercased extension, so "Song.LOGICX" passes
        // this test and "Song.txt" gives false.
        auto url = AppleScriptSafety::projectFileURL(path, true);
        if (!url || AppleScriptSafety::lowercasedPathExtension(*url) != "logicx") return false;
        // The launcher reports in its own outcome type, so the runner is wrapped and its result
        // goes through launchOutcome.
        return AppleScriptSafety::launchProjectViaOpen(
            *url, LogicProTarget::resolveCurrent().bundleID,
            [runner](const std::string& exe, const std::vector<std::string>& args, long cap, double timeout) {
                return launchOutcome(runner(exe, args, cap, timeout));
            });
    };
    r.runScript = runScript;
    r.executeTransportAction = [runScript, target](const std::string& action) {
        // The action is pasted into the script text below, so this list of three words is what
        // keeps other script code out. "pause", for example, returns an error and no script runs.
        if (action != "play" && action != "stop" && action != "record")
            return ChannelResult::error("Unsupported transport action: " + action);
        return runScript(target().tellApplicationByBundleID + " to " + action);
    };
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing. An error while reading the status gives false rather than an exception.
    r.fileExists = [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    };
    // Unlike fileExists, last_write_time follows links, so a dangling link exists but has no
    // modification date. The file clock's time is converted to system time, which makes it
    // comparable with the value from now.
    r.fileModificationDate = [](const std::string& path) -> std::optional<AppleScriptChannel::Date> {
        std::error_code ec;
        auto time = std::filesystem::last_write_time(path, ec);
        if (ec) return std::nullopt;
        return std::chrono::file_clock::to_sys(time);
    };
    r.currentDocumentPath = [runner] { return AppleScriptChannel::liveCurrentDocumentPath(runner); };
    r.target = target;
    r.now = [] { return std::chrono::system_clock::now(); };
    return r;
}

// False means that nothing was posted. True means that the events were handed over to the process,
// not that Logic Pro acted on them.
bool postKeyEvent(platform::EventSystem& events, std::uint16_t keyCode, std::uint64_t flags, std::int32_t pid) {
    auto source = events.createSource(platform::EventSourceState::hidSystem);
    if (!source) {
        channelLog(ChannelLogLevel::error, "cgEvent", "Failed to create CGEventSource");
        return false;
    }
    // Events are gathered here first because a creation failure halfway through posting could
    // leave a key down in Logic Pro with no key-up to follow.
    std::vector<platform::KeyboardEvent> created;
    for (const auto& spec : CGEventChannel::keyEventSpecs(keyCode, flags)) {
        // The platform has no flags-changed event; a key-up with cleared flags carries the release.
        bool down = spec.kind == CGEventChannel::KeyEventSpec::Kind::keyDown;
        auto event = events.createKeyboardEvent(&*source, spec.keyCode, down);
        if (!event) {
            channelLog(ChannelLogLevel::error, "cgEvent", "Failed to create CGEvent for keyCode " + std::to_string(keyCode));
            return false;
        }
        // The flags come from the event's own spec, so a modifier set on the key down can be
        // cleared again by the closing release.
        event->flags = spec.flags;
        created.push_back(*event);
    }
    for (const auto& event : created) events.postToPid(pid, event);
    channelLog(ChannelLogLevel::debug, "cgEvent",
               "Posted key " + std::to_string(keyCode) + " flags " + std::to_string(flags) + " to PID " + std::to_string(pid));
    return true;
}

// Either service pointer may be null. The callbacks check for it, so the channel sees "cannot
// post" or "unknown source" instead of a crash.
CGEventChannel::Runtime cgEventRuntime(std::shared_ptr<platform::EventSystem> events,
                                       std::shared_ptr<platform::InputSources> inputSources,
                                       std::function<std::vector<std::string>()> goToPositionDialogTitles) {
    CGEventChannel::Runtime r;
    r.isLogicProRunning = logicProRunning;
    r.logicProPID = logicProPID;
    r.postKeyEvent = [events](std::uint16_t keyCode, std::uint64_t flags, std::int32_t pid) {
        return events && postKeyEvent(*events, keyCode, flags, pid);
    };
    r.sleepMicros = [](std::uint32_t micros) { std::this_thread::sleep_for(std::chrono::microseconds(micros)); };
    r.isLogicFrontmost = [] { return ProcessUtils::logicOwnsKeyboard(); };
    r.activateLogic = [] { return ProcessUtils::activateLogicPro(); };
    // The observation's reason travels as its raw string, and its evidence is reduced to the
    // strings and integers that evidenceFrom keeps.
    r.observeFrontmost = [] {
        auto observation = ProcessUtils::observeKeyboardOwnership();
        return CGEventChannel::OwnershipObservation{std::string(ProcessUtils::rawValue(observation.reason)),
                                                    evidenceFrom(observation.evidenceFields())};
    };
    r.currentInputSource = [inputSources]() -> std::optional<CGEventChannel::InputSourceReading> {
        if (!inputSources) return std::nullopt;
        auto source = inputSources->currentKeyboardSource();
        if (!source) return std::nullopt;
        CGEventChannel::InputSourceReading reading;
        // A source without an identifier leaves the id unset but still reports whether it is
        // ASCII-capable, which differs from having no reading at all.
        if (!source->identifier.empty()) reading.id = source->identifier;
        reading.isASCIICapable = source->asciiCapable;
        return reading;
    };
    // A layout with an empty identifier is treated as no layout, since the returned id has to be
    // usable for selecting it later.
    r.asciiCapableLayoutID = [inputSources]() -> std::optional<std::string> {
        if (!inputSources) return std::nullopt;
        auto layout = inputSources->currentASCIICapableLayout();
        if (!layout || layout->identifier.empty()) return std::nullopt;
        return layout->identifier;
    };
    // The enabled layouts are listed afresh at each call and compared by exact identifier, so a
    // layout the user has just enabled or removed is judged by the current list.
    auto enabled = [inputSources](const std::string& id) {
        if (!inputSources) return false;
        for (const auto& layout : inputSources->enabledLayouts())
            if (layout.identifier == id) return true;
        return false;
    };
    // Input methods are selectable sources too (the previous source is often one), so selection is not
    // limited to the keyboard layouts.
    r.selectInputSource = [inputSources](const std::string& id) { return inputSources && inputSources->select(id) == 0; };
    r.layoutIsEnabled = enabled;
    // An empty translation becomes nullopt, so a string returned from here has at least one
    // character.
    r.layoutLetter = [inputSources](const std::string& id, std::uint16_t keyCode) -> std::optional<std::string> {
        if (!inputSources) return std::nullopt;
        auto text = inputSources->translate(id, keyCode, false);
        if (!text || text->empty()) return std::nullopt;
        return text;
    };
    // A tenth of a second, given in microseconds like the argument of sleepMicros.
    r.inputSourceSettleMicros = 100'000;
    r.onScreenWindowList = [] { return HostPlatform::live().onScreenWindowList(); };
    r.focusedApplicationPID = [] { return ProcessUtils::focusedApplicationPID(); };
    r.canPostEvents = [events] { return events && events->preflightPostEventAccess(); };
    r.goToPositionDialogTitles = std::move(goToPositionDialogTitles);
    // Read once, while the runtime is built, unlike the callbacks around it. A changed level would
    // reach the channel through a new runtime.
    r.windowLevels = WindowLevels::current();
    return r;
}

// Narrows the key command transport to the three calls Scripter needs and reduces its typed errors
// to their description text. The pointer must not be null, because the callbacks dereference it
// without a check. Sending does not prepare the transport by itself; that is what start is for.
ScripterChannel::Transport scripterTransport(std::shared_ptr<ProductionKeyCmdTransport> transport) {
    ScripterChannel::Transport t;
    t.start = [transport]() -> std::expected<void, std::string> {
        if (auto prepared = transport->prepare(); !prepared) return std::unexpected(prepared.error().description);
        return {};
    };
    t.send = [transport](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
        if (auto sent = transport->send(bytes); !sent) return std::unexpected(sent.error().description);
        return {};
    };
    t.status = [transport] {
        auto status = transport->status();
        return ScripterChannel::Transport::Status{status.ready, status.text};
    };
    return t;
}

// The store is asked at each check, so an approval given or withdrawn later counts without
// rebuilding the channel. A missing store means not approved.
ScripterChannel::ApprovalCheck scripterApproval(std::shared_ptr<ManualValidationStoring> store) {
    return [store] { return store && store->isApproved(ManualValidationChannel::scripter); };
}

std::shared_ptr<ScripterChannel> makeScripterChannel(std::shared_ptr<ProductionKeyCmdTransport> transport,
                                                     std::shared_ptr<ManualValidationStoring> approvals) {
    return std::make_shared<ScripterChannel>(scripterTransport(std::move(transport)),
                                             scripterApproval(std::move(approvals)));
}

} // namespace corvane::ChannelsLive
