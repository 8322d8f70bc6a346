// The front of the plug-ins tool: the definition, the command switch, the read validation, the
// inventory run and the production services.

#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcherSteps.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Tools/Registry/ToolHandlerAdapters.hpp"
#include "Corvane/Tools/Registry/TrackTargetBinding.hpp"

namespace corvane {

using nlohmann::json;
using HonestContract::FailureError;

namespace PluginsSteps {

// The answer when the gate is already held. The refused operation has touched nothing, so it is
// reported as safe to retry with no write attempted.
ToolResult gateBusyResult(const std::string& operation) {
    return makeToolResult(HonestContract::encodeFailureV2(
                              FailureError::verifiedOpInProgress,
                              json{{"operation", operation},
                                   {"what_was_attempted", "begin a verified op"},
                                   {"what_was_observed", "another verified op is already in progress (serialized "
                                                         "server-wide)"},
                                   {"safe_to_retry", true},
                                   {"write_attempted", false}}),
                          true);
}

// The refusal for a target reference that no longer fits. It echoes the reference the client sent,
// or an empty text when there was none or it was not text.
ToolResult staleTargetResult(const json& params, const std::string& operation) {
    auto ref = params.find("target_ref");
    std::string text = ref != params.end() && ref->is_string() ? ref->get<std::string>() : std::string();
    return makeToolResult(HonestContract::encodeFailure(FailureError::staleTargetReference,
                                                        std::string("target_ref is stale or does not identify the "
                                                                    "requested current track"),
                                                        json{{"operation", operation},
                                                             {"target_ref", text},
                                                             {"write_attempted", false}}),
                          true);
}

// Missing, not a text and blank are all the same to the caller: nothing was stated.
std::optional<std::string> trimmedText(const json& params, const std::string& key) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    auto text = trimWhitespaceAndNewlines(it->get<std::string>());
    if (text.empty()) return std::nullopt;
    return text;
}

// The first key with usable text wins, in this order, and the others are not compared with it. A
// blank "plugin" is passed over, so "plugin_id" can still answer.
std::optional<std::string> statedPlugin(const json& params) {
    for (const char* key : {"plugin", "plugin_id", "plugin_name"})
        if (auto text = trimmedText(params, key)) return text;
    return std::nullopt;
}

} // namespace PluginsSteps

namespace {

// Appended straight to the bare command name, hence the leading blank.
const char* const invalidReadSuffix = " requires an occupied insert target_ref; scalar reads also require a named "
                                      "param. No value, mode or confirmation is accepted";

// The commands that share one path in `dispatch`: strict validation, then the gate, then the
// verified read. A read command left out here would miss all three.
bool isReadCommand(const std::string& command) {
    return command == "get_param_verified" || command == "get_channel_eq_state_verified" ||
           command == "plan_parameter_changes";
}

// A whole number of zero or more, given as a JSON number (never as text).
bool isNonNegativeWholeNumber(const json& value) {
    if (value.is_number_unsigned()) return true;
    // The JSON library stores parsed non-negative integers as unsigned, so this branch sees
    // negative numbers and signed values built in code.
    if (value.is_number_integer()) return value.get<std::int64_t>() >= 0;
    if (value.is_number_float()) {
        double number = value.get<double>();
        // The bound is 2^63, the first double beyond the signed 64-bit range, and it is excluded
        // so that an accepted number fits that type. 2.0 passes; 2.5, -1.0 and 1e300 do not.
        return std::isfinite(number) && number >= 0 && number < 9223372036854775808.0 &&
               std::trunc(number) == number;
    }
    return false;
}

bool isNonBlankText(const json& value) {
    return value.is_string() && !trimWhitespaceAndNewlines(value.get<std::string>()).empty();
}

// The whole read request is judged before the gate is taken or anything is read.
bool readRequestIsValid(const std::string& command, const json& params) {
    // A command without a registered spec gets an empty allowed set, so any parameter other than
    // "command" makes the request invalid.
    const auto* spec = OperationRegistry::findSpec("logic_plugins", command);
    if (!PluginsDispatcher::paramsAreAllowed(params, spec ? spec->allowedParams : std::set<std::string>{}))
        return false;
    auto ref = params.find("target_ref");
    if (ref == params.end() || !isNonBlankText(*ref)) return false;
    if (command == "get_param_verified") {
        auto param = params.find("param");
        if (param == params.end() || !isNonBlankText(*param)) return false;
    }
    // Just the shape is checked here: a non-empty array. The items are judged one by one in
    // `planParameterChanges`, which can report a verdict for each.
    if (command == "plan_parameter_changes") {
        auto changes = params.find("changes");
        if (changes == params.end() || !changes->is_array() || changes->empty()) return false;
    }
    // Optional next to the reference, but if present they must be proper indexes; a wrong one is
    // refused rather than ignored.
    for (const char* key : {"track", "insert"}) {
        auto it = params.find(key);
        if (it != params.end() && !isNonNegativeWholeNumber(*it)) return false;
    }
    // A blank optional text is refused too. Treating it as absent would silently drop something
    // the client meant to state, such as the expected project.
    for (const char* key : {"unit", "plugin", "plugin_id", "plugin_name", "project_expected_path"}) {
        auto it = params.find(key);
        if (it != params.end() && !isNonBlankText(*it)) return false;
    }
    return true;
}

ToolResult invalidReadResult(const std::string& command) {
    return makeToolResult(HonestContract::encodeFailure(FailureError::invalidParams, command + invalidReadSuffix), true);
}

// The policy of insert_verified on a bare track index: refused or corroborated before any trace or gate.
std::optional<ToolResult> insertIndexPolicy(const json& params, const PluginsDispatcher::Runtime& runtime) {
    // A missing, unreadable or negative track gives no verdict here and the command goes on,
    // leaving such input to the later steps. The policy is asked just about a usable index, which
    // it can compare with the live track names.
    auto track = params.find("track");
    if (track == params.end()) return std::nullopt;
    auto index = intFromParamValue(*track);
    if (!index || *index < 0) return std::nullopt;
    const auto* spec = OperationRegistry::findSpec("logic_plugins", "insert_verified");
    return TrackTargetBinding::enforceIndexBindingPolicy(spec ? spec->indexBinding : std::nullopt,
                                                         "logic_plugins.insert_verified", params, *index,
                                                         runtime.liveTrackNames);
}

// Declared ahead because `runVerifiedCommand` calls it before its definition. Both unnamed
// namespaces in this file are the same one, so this names the function defined below.
ToolResult dispatch(const std::string& command, const json& params, ChannelRouter& router,
                    const PluginsDispatcher::Runtime& runtime);

} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. C++ makes the initialization of such a static run once even with several threads calling.
const ToolDefinition& PluginsDispatcher::toolDefinition() {
    static const ToolDefinition definition =
        makeCuratedToolDefinition("logic_plugins", toolDescription(), "Verified plugin command to execute");
    return definition;
}

// The names come from the operation registry, not from the switch in `dispatch`. A command
// registered there without a branch in the switch ends as an unknown command.
const std::set<std::string>& PluginsDispatcher::commands() {
    static const std::set<std::string> names = OperationRegistry::commandsForTool(ToolID::logicPlugins);
    return names;
}

// "command" is let through whatever the allowed set says, since it names the operation and is not
// one of its parameters. Parameters that are not an object hold no keys to object to and pass.
bool PluginsDispatcher::paramsAreAllowed(const json& params, const std::set<std::string>& allowed) {
    if (!params.is_object()) return true;
    for (const auto& item : params.items())
        if (item.key() != "command" && !allowed.contains(item.key())) return false;
    return true;
}

// The outer door for every command: parameters that are not an object become an empty one, and an
// exception derived from std::exception becomes an error result. The handlers below may therefore
// throw without breaking the server's answer.
ToolResult PluginsDispatcher::runVerifiedCommand(const std::string& command, const json& params,
                                                 ChannelRouter& router, const Runtime& runtime) {
    const json object = params.is_object() ? params : json::object();
    try {
        return dispatch(command, object, router, runtime);
    } catch (const std::exception& error) {
        // Nothing may escape to the client; a gate taken on the way was given back by its holder. The
        // exception's text (a library's "stod") is the log's: it tells the client nothing.
        Log::error("logic_plugins." + command + " stopped: " + error.what(), "plugins");
        // The result says nothing about whether a write was attempted: the exception may have come
        // before or after one, and from here that cannot be told.
        return makeToolResult(HonestContract::encodeFailure(FailureError::readbackUnavailable,
                                                            std::string("The plug-in command stopped before it could "
                                                                        "read its outcome back; the server logged the "
                                                                        "details."),
                                                            json{{"operation", "logic_plugins." + command}}),
                              true);
    }
}

namespace {

// Sends a command to its handler once the checks common to all have passed: first the project
// reference, then the target binding. Both can refuse, and they come before any gate, trace or
// handler, so a refused request has started nothing.
ToolResult dispatch(const std::string& command, const json& params, ChannelRouter& router,
                    const PluginsDispatcher::Runtime& runtime) {
    const std::string toolName = "logic_plugins." + command;
    if (auto refusal = TargetRefResolver::checkProjectRef(params, runtime.registry.get(), "plugin." + command))
        return *refusal;
    // An unregistered command has no spec and therefore no binding rule; it still reaches the
    // unknown-command answer at the end.
    const auto* spec = OperationRegistry::findSpec("logic_plugins", command);
    if (auto refusal = TrackTargetBinding::checkSingleTargetBinding(spec ? spec->indexBinding : std::nullopt,
                                                                    toolName, params))
        return *refusal;
    if (isReadCommand(command)) {
        // Judged before admission, so a malformed request hears what is wrong with it even while
        // another operation holds the gate, and does not occupy the gate itself.
        if (!readRequestIsValid(command, params)) return invalidReadResult(command);
        // The admission must stay a named local: it lives until the read's result has been formed,
        // so the gate is held for the whole read. As a temporary it would be gone before the read
        // began.
        PluginsSteps::Admission admission(PluginsSteps::gateOf(runtime.gate));
        if (admission.refused()) return PluginsSteps::gateBusyResult(toolName);
        return PluginsDispatcher::runVerifiedRead(command, params, router, runtime);
    }
    // The inventory takes no admission here, unlike the verified reads above.
    if (command == "get_inventory") return PluginsDispatcher::runInventory(params, router, runtime);
    // For the writes, the trace is started here and handed to the handler.
    if (command == "set_param_verified" || command == "set_eq_band_verified")
        return PluginsDispatcher::runVerifiedWrite(command, params, router, runtime,
                                                   CommandTraces::start(ToolID::logicPlugins, command));
    if (command == "insert_verified") {
        if (auto refusal = insertIndexPolicy(params, runtime)) return *refusal;
        return PluginsDispatcher::runInsertVerified(params, router, runtime,
                                                    CommandTraces::start(ToolID::logicPlugins, command));
    }
    return CommandTraces::unknownCommand(ToolID::logicPlugins, "plugins", command);
}

// The registry's snapshot once it records the project open now: the references the inventory issues
// are bound to it, so a verified read finds the project it needs. Noting the project already recorded
// changes nothing; another project drops everything issued for the old one. A project that does not
// read with a name and a path is not noted (each such note would drop every reference) and the
// registry is taken as it stands.
std::optional<TargetRegistrySnapshot> notedProjectSnapshot(TargetRegistry& registry,
                                                           const PluginsDispatcher::Runtime& runtime) {
    // Taken before the project is read, so that `noteProjectIdentity` is given the registry's
    // state from before that read, not one that may have moved during it.
    auto snapshot = registry.snapshot();
    // Without a way to read the open project, the references are tied to whatever project the
    // registry already records.
    if (!runtime.openProject) return snapshot;
    auto project = runtime.openProject();
    if (!project || trimWhitespaceAndNewlines(project->name).empty() || !project->filePath ||
        trimWhitespaceAndNewlines(*project->filePath).empty())
        return snapshot;
    return registry.noteProjectIdentity(*project, snapshot, runtime.isCancelled);
}

} // namespace

// Runs the inventory in a fixed order: parse the arguments, note the open project, route the read,
// then attach the insert references to its result. Unusable track aliases are left for the
// operation to refuse, while an unreadable mixer consent ends the call here.
ToolResult PluginsDispatcher::runInventory(const json& params, ChannelRouter& router, const Runtime& runtime) {
    Arguments arguments;
    // The first unreadable alias, or two that disagree, leave the track out: the operation refuses.
    std::optional<std::int64_t> track;
    bool usable = true;
    // Three accepted names for one index. "track" 2 with "index" 2 gives 2; "track" 2 with "index"
    // 3 gives none, because choosing either could inventory the wrong track.
    for (const char* key : {"track", "track_index", "index"}) {
        auto it = params.find(key);
        if (it == params.end()) continue;
        auto value = intFromParamValue(*it);
        if (!value || (track && *track != *value)) {
            usable = false;
            break;
        }
        track = value;
    }
    if (usable && track) arguments["track"] = std::to_string(*track);
    auto reveal = readLiteralBoolParam(params, "reveal_mixer");
    // The inventory operation's own refusal of a consent it cannot read, given before anything is read.
    if (reveal.kind == LiteralBoolRead::Kind::invalid)
        return makeToolResult(HonestContract::encodeFailureV2(FailureError::invalidParams,
                                                              json{{"operation", "logic_plugins.get_inventory"},
                                                                   {"what_was_observed", "reveal_mixer must be a Boolean"},
                                                                   {"safe_to_retry", false},
                                                                   {"write_attempted", false}}),
                              true);
    // When the client did not state it, the argument is left out altogether, which keeps "not
    // given" distinct from an explicit false.
    if (reveal.kind == LiteralBoolRead::Kind::value) arguments["reveal_mixer"] = reveal.value ? "true" : "false";
    // Must come before the inventory is routed. `attachInsertReferences` issues a reference only
    // while the registry still equals this snapshot; taken afterwards, it would hide a project
    // change that happened during the read. With no registry it stays empty and no references are
    // issued.
    std::optional<TargetRegistrySnapshot> snapshot;
    if (runtime.registry) snapshot = notedProjectSnapshot(*runtime.registry, runtime);
    auto inventory = routeAsToolResult(router, "plugin.get_inventory", arguments);
    return attachInsertReferences(inventory, runtime.targetCache, runtime.registry.get(), snapshot,
                                  runtime.isCancelled);
}

// Wires the production services from the server's dependencies. The result is used after this call
// returns, so what its functions need is captured by copy rather than through the `dependencies`
// reference.
PluginsDispatcher::Runtime PluginsDispatcher::Runtime::live(const HandlerDependencies& dependencies) {
    Runtime runtime;
    runtime.registry = dependencies.targetRegistry;
    runtime.targetCache = dependencies.targetCache;
    runtime.liveTrackNames = ToolHandlerAdapters::trackNamesProvider(dependencies);
    // One gate for the whole process, so verified operations from different requests exclude each
    // other.
    runtime.gate = &VerifiedOpGate::shared();
    runtime.isCancelled = [] { return SessionPopulationObservation::isCurrentTaskCancelled(); };
    // Answers nothing when there is no router, the route fails or its text does not decode to a
    // project. `notedProjectSnapshot` then leaves the registry as it stands.
    runtime.openProject = [router = dependencies.router,
                           files = dependencies.projectFileReader]() -> std::optional<ProjectInfo> {
        if (!router) return std::nullopt;
        // As the poller reads it: the name from the window, the path from the front document's package.
        auto answer = router->route("project.get_info", {});
        if (!answer.isSuccess()) return std::nullopt;
        auto parsed = parseJSONObject(answer.text);
        if (!parsed) return std::nullopt;
        auto project = decodeRecord<ProjectInfo>(*parsed);
        if (!project) return std::nullopt;
        // The file reader is consulted just when the route gave no path. If it finds none either,
        // the project is returned without a path, and `notedProjectSnapshot` will not note it.
        if (!project->filePath || project->filePath->empty())
            if (auto metadata = LogicProjectFileReader::read(files)) project->filePath = metadata->bundlePath;
        return std::move(*project);
    };
    return runtime;
}

} // namespace corvane
