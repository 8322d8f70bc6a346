/*
 * Carries a tool command from its ToolID to the dispatcher that executes it. adapt picks the
 * adapter, which assembles the runtime or services its dispatcher expects from the handler's
 * dependencies and returns the dispatcher's result. Adapters whose dispatcher needs the router
 * test it first and answer a structured failure when it is missing, so the pointer is not
 * dereferenced while null. MIDI has one step after its dispatcher, which can advance the target
 * registry's generation. The saga routes call several of these adapters directly, without going
 * through adapt.
 */
#include "Corvane/Tools/Registry/ToolHandlerAdapters.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Audio/AudioDispatcher.hpp"
#include "Corvane/Tools/Edit/EditDispatcher.hpp"
#include "Corvane/Tools/MIDI/MIDIDispatcher.hpp"
#include "Corvane/Tools/MIDI/MIDITrackExportProvider.hpp"
#include "Corvane/Tools/Mixer/MixerDispatcher.hpp"
#include "Corvane/Tools/Navigate/NavigateDispatcher.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"
#include "Corvane/Tools/Project/ProjectDispatcher.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Tools/Registry/OperationHandlerRegistry.hpp"
#include "Corvane/Tools/System/SystemDispatcher.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcher.hpp"
#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

namespace corvane::ToolHandlerAdapters {

namespace {

using nlohmann::json;

// Commands a dispatcher accepts without a table row only to refuse them as not exposed.
ToolResult notExposed(ToolID tool, const std::string& command) {
    // The reason stays empty for a command other than the two below, and the result is then built
    // without an explanation. The operation name always gets the "mixer." prefix, for example
    // "mixer.set_send".
    std::optional<std::string> reason;
    if (command == "set_send") reason = "targeted send/bus control is not yet deterministic";
    if (command == "bypass_plugin") {
        reason = "no verified readback path for bypass writes yet; use set_plugin_param via Scripter on the selected "
                 "track instead";
    }
    return makeNotExposedResult("mixer." + command, reason);
}

} // namespace

// Also the answer when the handler has no router. The result is flagged as an error and states
// that no write was attempted. The "operation" field is added only if the operation registry has a
// spec for this tool and command pair, so readers of the payload must not rely on it being
// present.
ToolResult dispatcherUnavailableResult(ToolID tool, const std::string& command) {
    std::string toolName(rawValue(tool));
    json extra = {{"tool", toolName}, {"command", command}, {"write_attempted", false}, {"safe_to_retry", false}};
    if (const auto* spec = OperationRegistry::findSpec(toolName, command)) extra["operation"] = std::string(rawValue(spec->id));
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::notImplemented,
                                                        "The " + toolName + " dispatcher is not available in this "
                                                        "build; nothing was sent to Logic Pro.",
                                                        extra),
                          true);
}

// Hands back a reader without running it, so names are read when the caller invokes it and not
// when the dependencies are bound. An injected reader wins over the live one.
HandlerDependencies::LiveTrackNames trackNamesProvider(const HandlerDependencies& dependencies) {
    if (dependencies.liveTrackNames) return *dependencies.liveTrackNames;
    // The server leaves the reader unset: the names come live from Logic Pro's track headers, each
    // trimmed, read as the tracks tool reads them; a header whose name cannot be read makes the whole
    // map unreadable.
    return [] { return TrackDispatcher::readLiveHeaderNames(); };
}

// The result is inspected but not altered. An import that failed or was not verified leaves the
// generation alone, as does a handler without a registry, and other MIDI commands pass straight
// through.
ToolResult finishMIDICommand(const std::string& command, ToolResult result, const HandlerDependencies& dependencies) {
    if (command == "import_file" && toolResultReportsVerified(result) && dependencies.targetRegistry) {
        dependencies.targetRegistry->advanceTopologyGeneration();
    }
    return result;
}

// The router is tested before anything else because the dispatcher takes it by reference.
ToolResult transportAdapter(const std::string& command, const HandlerDependencies& dependencies, const json& params) {
    if (!dependencies.router) return dispatcherUnavailableResult(ToolID::logicTransport, command);
    return TransportDispatcher::handle(command, params, *dependencies.router, TransportDispatcher::Runtime::live(dependencies));
}

// Even without a router, a command on the not-exposed list gets its specific refusal instead of
// the general unavailable answer. For example, "set_send" still reports that send control is not
// yet deterministic. That check must stay ahead of the fallback. With a router present, the
// dispatcher receives every command, listed or not.
ToolResult mixerAdapter(const std::string& command, const HandlerDependencies& dependencies, const json& params) {
    if (!dependencies.router) {
        if (OperationHandlerRegistry::notExposedCommands(ToolID::logicMixer).contains(command))
            return notExposed(ToolID::logicMixer, command);
        return dispatcherUnavailableResult(ToolID::logicMixer, command);
    }
    return MixerDispatcher::handle(command, params, *dependencies.router, MixerDispatcher::Runtime::live(dependencies));
}

ToolResult navigateAdapter(const std::string& command, const HandlerDependencies& dependencies, const json& params) {
    if (!dependencies.router) return dispatcherUnavailableResult(ToolID::logicNavigate, command);
    return NavigateDispatcher::handle(command, params, *dependencies.router, NavigateDispatcher::Runtime::live(dependencies));
}

// Audio commands use the live file system and none of the handler's services, which is why the
// dependencies are unnamed and no router is required.
ToolResult audioAdapter(const std::string& command, const HandlerDependencies&, const json& params) {
    return AudioDispatcher::audioDispatch(command, params, AudioAnalyzer::liveFileSystem());
}

// There is no router test here: command, params and dependencies are packed into one value and
// passed on, whatever the handler holds.
ToolResult systemAdapter(const std::string& command, const HandlerDependencies& dependencies, const json& params) {
    return SystemDispatcher::handle(SystemDispatcher::toolCallDependencies(command, params, dependencies));
}

// Enters the plug-ins dispatcher through runVerifiedCommand, the same path that the saga's plug-in
// routes reach when they call this adapter inside a nested call.
ToolResult pluginsAdapter(const std::string& command, const HandlerDependencies& dependencies, const json& params) {
    if (!dependencies.router) return dispatcherUnavailableResult(ToolID::logicPlugins, command);
    return PluginsDispatcher::runVerifiedCommand(command, params, *dependencies.router,
                                                 PluginsDispatcher::Runtime::live(dependencies));
}

// The edit dispatcher receives the router alone, with no runtime built from the other
// dependencies.
ToolResult editAdapter(const std::string& command, const HandlerDependencies& dependencies, const json& params) {
    if (!dependencies.router) return dispatcherUnavailableResult(ToolID::logicEdit, command);
    return EditDispatcher::handle(command, params, *dependencies.router);
}

// No router test is made at this level. The project services are derived from the dependencies as
// they are, including a missing router.
ToolResult projectAdapter(const std::string& command, const HandlerDependencies& dependencies, const json& params) {
    return ProjectDispatcher::handle(command, params, ProjectDispatcher::Services::live(dependencies));
}

// The dispatcher call is an argument of finishMIDICommand, so it has completed before the
// generation can advance. Its other inputs are the transport runtime, shared with the transport
// adapter, and a track export provider.
ToolResult midiAdapter(const std::string& command, const HandlerDependencies& dependencies, const json& params) {
    if (!dependencies.router) return dispatcherUnavailableResult(ToolID::logicMidi, command);
    return finishMIDICommand(command,
                             MIDIDispatcher::handle(command, params, *dependencies.router,
                                                    TransportDispatcher::Runtime::live(dependencies),
                                                    MIDITrackExportProvider::provider(dependencies)),
                             dependencies);
}

// The router does not appear as an argument of the dispatcher, which gets everything through
// Dependencies::live, but it is still required here before that bundle is built.
ToolResult tracksAdapter(const std::string& command, const HandlerDependencies& dependencies, const json& params) {
    if (!dependencies.router) return dispatcherUnavailableResult(ToolID::logicTracks, command);
    return TrackDispatcher::handle(command, params, TrackDispatcher::Dependencies::live(dependencies));
}

// The switch has no default, which lets a compiler warn when a new ToolID is added without a case.
// A new tool needs both its adapter and a line here.
ToolResult adapt(ToolID tool, const std::string& command, const HandlerDependencies& dependencies, const json& params) {
    switch (tool) {
    case ToolID::logicTransport: return transportAdapter(command, dependencies, params);
    case ToolID::logicMixer: return mixerAdapter(command, dependencies, params);
    case ToolID::logicNavigate: return navigateAdapter(command, dependencies, params);
    case ToolID::logicAudio: return audioAdapter(command, dependencies, params);
    case ToolID::logicSystem: return systemAdapter(command, dependencies, params);
    case ToolID::logicPlugins: return pluginsAdapter(command, dependencies, params);
    case ToolID::logicEdit: return editAdapter(command, dependencies, params);
    case ToolID::logicProject: return projectAdapter(command, dependencies, params);
    case ToolID::logicMidi: return midiAdapter(command, dependencies, params);
    case ToolID::logicTracks: return tracksAdapter(command, dependencies, params);
    }
    // Reached only when the value matches none of the cases, so the function still returns a
    // result then.
    return dispatcherUnavailableResult(tool, command);
}

} // namespace corvane::ToolHandlerAdapters
