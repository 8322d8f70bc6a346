/*
 * Assembles the server from replaceable services and drives its life. The constructor builds
 * channels, cache, poller and notifier; start() then runs a plan of closures that brings up ports,
 * channels, poller and handlers, serves, and takes poller, channels and ports down again. Tool
 * calls and resource reads share the router, cache and target registry, but by default run on
 * separate worker pools. stop() drains the requests being handled before it takes those parts
 * down. The protocol test serves without starting channels or poller.
 */
#include "Corvane/Server/LogicProServer.hpp"

#include "Corvane/Tools/Plugins/CompressorParameterSaga.hpp"
#include "Corvane/Tools/Project/ProjectSessionAudit.hpp"

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/LatchedEventSystem.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Library/TemporaryMIDIFile.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/MCUTrackReadback.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Channels/MIDI/MIDIChannelsLive.hpp"
#include "Corvane/Channels/Mackie/MCUChannelLive.hpp"
#include "Corvane/Core/Host/ManualValidationStore.hpp"
#include "Corvane/Core/Host/PlatformMIDIPackets.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Corvane/Core/Host/StuckModifierRecovery.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Resources/ResourceRegistration.hpp"
#include "Corvane/Sagas/Engine/SagaLiveTrackReaders.hpp"
#include "Corvane/Server/CommandLine/StartupArtefactSweep.hpp"
#include "Corvane/Server/PackagedProfile.hpp"
#include "Corvane/Server/Registry/InitializeCapabilityFilter.hpp"
#include "Corvane/Server/ResourceRequestHandlers.hpp"
#include "Corvane/Server/SerializedStdioTransport.hpp"
#include "Corvane/Server/ToolListing.hpp"
#include "Corvane/State/MCUCacheSurface.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"
#include "Corvane/State/TargetRefResolver.hpp"
#include "Corvane/Tools/Registry/OperationHandlerRegistry.hpp"
#include "Corvane/Tools/System/SystemDispatcher.hpp"
#include "Platform/PlatformHost.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cstdlib>
#include <future>
#include <unistd.h>

namespace corvane {

using json = nlohmann::json;

namespace {

// Sorts by the channel's text name, since the map iterates in the order of the enum values.
// Entries b with text y and a with text x come out as "a: x; b: y", and an empty map gives an
// empty string.
std::string joinedEntries(const std::map<ChannelID, std::string>& entries) {
    std::vector<std::pair<std::string, std::string>> sorted;
    for (const auto& [id, text] : entries)
        sorted.emplace_back(std::string(rawValue(id)), text);
    std::sort(sorted.begin(), sorted.end());
    std::string out;
    for (size_t i = 0; i < sorted.size(); ++i)
        out += (i ? "; " : "") + sorted[i].first + ": " + sorted[i].second;
    return out;
}

// One flag for the whole process: several servers in one process run the registry check once, with
// the services of whichever server gets there first.
std::once_flag registryCheckOnce;

// The router as the server runs it: a restoration under the write exemption still reaches its channel
// after a cancellation request or a passed deadline (never after the gate was lost).
ChannelRouter::Runtime serverRouterRuntime() {
    auto runtime = ChannelRouter::Runtime::live();
    runtime.stopExempt = [] { return ExactTrackNameAdapter::writeExemption(); };
    return runtime;
}


std::shared_ptr<Channel> makeLiveAccessibilityChannel(const std::shared_ptr<platform::PlatformHost>& host) {
    // The live lookups (focused application, keyboard ownership, host observation...) over the
    // channel's own Logic Pro process resolution.
    auto lookups = AXLogicProElements::Runtime::live();
    // The second lookup is tried only when the first finds no process, and the answer may still be
    // empty.
    lookups.logicProPID = []() -> std::optional<std::int32_t> {
        if (auto pid = ProcessUtils::runningLogicProPID())
            return pid;
        return ProcessUtils::resolveLogicProPID();
    };
    lookups.ax = AXHelpers::Runtime::live(host->accessibility());
    auto logic = std::make_shared<AXLogicProElements::Runtime>(std::move(lookups));
    AccessibilityChannel::Runtime::LiveInputs inputs;
    inputs.accessibility = host->accessibility();
    inputs.events = LatchedEventSystem::wrap(host->events());
    inputs.windowList = host->windowList();
    inputs.inputSources = host->inputSources();
    inputs.logicRuntime = logic;
    // Without a support directory the field keeps its default rather than receiving an empty path.
    if (auto directory = StuckModifierRecovery::supportDirectory())
        inputs.supportDirectory = std::filesystem::path(*directory);
    inputs.sleepMicros = [](std::uint32_t micros) { ::usleep(micros); };
    // The closure holds the host by shared pointer, so it can still ask for the directory after
    // this function has returned. An empty answer is passed on as nullopt.
    inputs.userTemporaryDirectory = [host]() -> std::optional<std::string> {
        auto directory = host->directories().privateTemporary();
        if (!directory) return std::nullopt;
        return directory->string();
    };
    inputs.serverPid = static_cast<std::int32_t>(::getpid());
    // ProcessUtils::Runtime::live() is called once, when the closure is built; each later call of
    // the closure returns a copy of that one object.
    inputs.runningProbes = AccessibilityChannel::Runtime::processRunningProbes(
        [processes = ProcessUtils::Runtime::live()] { return processes; });
    return std::make_shared<AccessibilityChannel>(AccessibilityChannel::Runtime::live(inputs),
                                                  AccessibilityChannel::builtInHandlers());
}

} // namespace

// The protocol test announces tools alone. This has to agree with registerHandlers(), which
// registers no resource requests in that mode.
json LogicProServer::capabilities(bool protocolTestOnly) {
    json capabilities{{"tools", {{"listChanged", false}}}};
    if (!protocolTestOnly)
        capabilities["resources"] = json{{"subscribe", false}, {"listChanged", false}};
    return capabilities;
}

// Walks the fixed order instead of the given list, so the text does not depend on how the channels
// were inserted. With no channels it reads "Channels registered: none; not in this build: "
// followed by all seven names; with all seven present the second part is dropped. A channel whose
// id is not in the array would appear in neither part, so a new id has to be added there.
std::string LogicProServer::channelPlanText(const std::vector<std::shared_ptr<Channel>>& channels) {
    // The fixed registration order; a channel this build does not carry is named as such, so the log
    // never claims a channel that is not running.
    static constexpr std::array order{ChannelID::mcu,           ChannelID::midiKeyCommands, ChannelID::scripter,
                                      ChannelID::coreMIDI,      ChannelID::accessibility,   ChannelID::cgEvent,
                                      ChannelID::appleScript};
    std::string registered, missing;
    for (auto id : order) {
        bool present = std::any_of(channels.begin(), channels.end(), [id](const auto& c) { return c->id() == id; });
        auto& list = present ? registered : missing;
        list += (list.empty() ? "" : ", ") + std::string(rawValue(id));
    }
    return "Channels registered: " + (registered.empty() ? std::string("none") : registered) +
           (missing.empty() ? std::string() : "; not in this build: " + missing);
}

// Mostly builds closures for the server to call later. Four of them are tied together by the
// shared ports pointer: makeChannels fills it, while startPortManager, stopPortManager and
// makeMCUChannel read it. makeChannels must therefore run before the other three, which the
// constructor and the runtime plan between them ensure.
LogicProServerServices LogicProServer::productionServices() {
    LogicProServerServices services;
    // A blocking dialog is what the census of Logic Pro's windows finds, read afresh for each call.
    services.dialogPresent = [] {
        const auto& logic = AXLogicProElements::Runtime::live();
        return AXLogicProElements::censusReasonBlocks(AXLogicProElements::blockingWindowCensus(logic));
    };
    // The sweeps' threads belong to the services, so the server's end waits for a sweep still running.
    auto sweeps = std::make_shared<BackgroundSweeps>();
    services.scheduleOrphanSweep = [sweeps](std::function<void()> sweep) {
        scheduleOrphanSweep(std::move(sweep), OrphanSweepRuntime::live(sweeps));
    };
    services.projectFileReader = LogicProjectFileReader::Runtime::live(
        [] { return AppleScriptChannel::liveCurrentDocumentPath(); });
    // The virtual MIDI ports are published by the in-process port manager over the platform's MIDI
    // services; the Scripter channel sends through them, so they start before the channels.
    auto ports = std::make_shared<std::shared_ptr<MIDIPortManager>>();
    // An empty pointer means that makeChannels found no MIDI services or has not run. The error
    // text goes to the plan's startPorts step, which logs it and carries on.
    services.startPortManager = [ports]() -> std::expected<void, std::string> {
        if (!*ports)
            return std::unexpected(std::string("no MIDI services"));
        if (auto started = (*ports)->start(); !started)
            return std::unexpected(started.error().description());
        return {};
    };
    services.stopPortManager = [ports] {
        if (*ports)
            (*ports)->stop();
    };
    services.makeChannels = [ports] {
        // Registration order: Mackie Control, MIDI key commands, Scripter, CoreMIDI, Accessibility,
        // CGEvent, AppleScript. Mackie Control joins at the front once the cache exists.
        auto host = platform::PlatformHost::live();
        std::vector<std::shared_ptr<Channel>> channels;
        // Without platform MIDI the three channels made here are left out and the ports pointer
        // stays empty. The list then holds only Accessibility, CGEvent and AppleScript,
        // startPortManager reports an error, and makeMCUChannel answers null.
        if (auto midi = host->midi()) {
            *ports = std::make_shared<MIDIPortManager>(MIDIPortManager::Runtime::live(midi));
            // One store is shared by the key command and Scripter channels, so both work from the
            // same approvals.
            auto approvals = std::make_shared<ManualValidationStore>(ManualValidationStore::defaultFileURL());
            channels.push_back(MIDIChannelsLive::makeKeyCommandsChannel(
                std::make_shared<ProductionKeyCmdTransport>(*ports, ProductionKeyCmdTransport::keyCommandPortName,
                                                            makePlatformPacketSink(midi)),
                approvals));
            auto transport = std::make_shared<ProductionKeyCmdTransport>(
                *ports, ProductionKeyCmdTransport::scripterPortName, makePlatformPacketSink(midi));
            channels.push_back(ChannelsLive::makeScripterChannel(transport, approvals));
            channels.push_back(MIDIChannelsLive::makeCoreMIDIChannel(midi, *ports));
        }
        channels.push_back(makeLiveAccessibilityChannel(host));
        channels.push_back(std::make_shared<CGEventChannel>(ChannelsLive::cgEventRuntime(
            host->events(), host->inputSources(), [] {
                // The labels are computed on the first call and kept for the life of the process;
                // each call returns a copy of them.
                static const auto titles = AXLocalePolicy::goToPositionDialogTitle().allLabels();
                return titles;
            })));
        channels.push_back(std::make_shared<AppleScriptChannel>(ChannelsLive::appleScriptRuntime(
            ChannelsLive::processRunner(host->scriptInterpreter(), host->workspace()))));
        return channels;
    };
    services.makeMCUChannel = [ports](std::shared_ptr<StateCache> cache) -> std::shared_ptr<Channel> {
        auto midi = platform::PlatformHost::live()->midi();
        // Needs the platform's MIDI services as well as the port manager that makeChannels
        // created. Null tells the constructor to go without a Mackie Control channel.
        if (!midi || !*ports) return nullptr;
        return MCUChannelLive::makeChannel(*ports, makePlatformPacketSink(midi),
                                           std::make_shared<MCUCacheSurface>(cache),
                                           MCUTrackReadback::make(AXLogicProElements::Runtime::live()));
    };
    services.recoverStuckModifiers = [] {
        // Releases modifier keys left pressed by an earlier run that died mid-chord.
        StuckModifierRecovery::recoverFromMarkers(StuckModifierRecovery::supportDirectory(),
                                                  static_cast<std::int32_t>(::getpid()));
    };
    services.makeTransport = [] { return std::make_shared<SerializedStdioTransport>(); };
    return services;
}

// The order of the body matters. The channels come first, because making them also creates the
// port manager that the Mackie Control factory needs. The cache follows, since that factory takes
// it as an argument. The poller comes last: its hook captures the result of
// resourceReadServices(), which copies the cache, router and registry pointers as they stand at
// that moment.
LogicProServer::LogicProServer(std::optional<LogicProServerRuntimeOverrides> overrides,
                               StatePoller::Runtime pollerRuntime, std::shared_ptr<SagaJournal> journal,
                               std::shared_ptr<LogicMutationGate> gate, bool protocolTestOnly,
                               LogicProServerServices services)
    : server_(std::make_unique<mcp::MCPServer>(
          mcp::MCPServer::Info{std::string(corvaneServerName), std::string(corvaneServerVersion)}, capabilities(protocolTestOnly))),
      protocolTestOnly_(protocolTestOnly), router_(std::make_shared<ChannelRouter>(serverRouterRuntime())), journal_(std::move(journal)),
      gate_(gate ? std::move(gate)
                 : std::make_shared<LogicMutationGate>(LogicMutationGate::defaultStaleHolderTTL,
                                                       LogicMutationGate::defaultTimedOutReclaimGrace)),
      targetRegistry_(std::make_shared<TargetRegistry>()), overrides_(std::move(overrides)),
      services_(std::move(services)) {
    // Later code uses journal_ without a null check, so a missing one is replaced here, as the
    // initialiser above does for the gate.
    if (!journal_)
        journal_ = std::make_shared<SagaJournal>();
    // The initialize capability sanitiser works on the server's one parse of each line.
    server_->setMessageFilter([](json& message) { removeNonStringExperimentalCapabilities(message); });
    if (services_.makeChannels)
        channels_ = services_.makeChannels();
    // The poller reads straight on the Accessibility channel and writes the server's one cache; it
    // skips its pass while a mutating operation holds the gate.
    cache_ = StateCache::makeDefault([] { return std::chrono::steady_clock::now(); });
    // The factory may answer null, and channels_ then stays as makeChannels built it.
    if (services_.makeMCUChannel)
        if (auto mcu = services_.makeMCUChannel(cache_))
            channels_.insert(channels_.begin(), std::move(mcu));
    // Stays null when no channel in the list is an Accessibility channel, and the poller is then
    // built with that null pointer. Were there several, the last one in the list would be used.
    std::shared_ptr<AccessibilityChannel> accessibility;
    for (const auto& channel : channels_)
        if (auto ax = std::dynamic_pointer_cast<AccessibilityChannel>(channel))
            accessibility = ax;
    // The closure gets its own shared reference to the gate instead of capturing the server, so
    // the poller's check does not depend on the order in which the server's members are destroyed.
    auto gateForPoller = gate_;
    pollerRuntime.mutationInFlight = [gateForPoller] { return gateForPoller->isMutationInFlight(); };
    subscriptions_ = std::make_shared<ResourceSubscriptionRegistry>();
    // This pool is handed out by readRuntime(), and it is stopped both after serving and in
    // stop(). Its size is bounded by readerLimits, apart from the workers of the MCP server.
    readers_ = std::make_shared<WorkerPool>("corvane.read", readerLimits);
    notifier_ = std::make_shared<ResourceUpdateNotifier>(subscriptions_);
    // After a cycle the changed sections go to the notifier, which re-reads the subscribed resources they
    // affect (without the read deadline) and notifies those whose content changed. The hook holds only
    // weak references: the poller must not keep the server's parts alive.
    std::weak_ptr<ResourceUpdateNotifier> weakNotifier = notifier_;
    // The MCP layer outlives the poller (it is the first member, so the last destroyed).
    auto* mcp = server_.get();
    auto hook = [readServices = resourceReadServices(), weakNotifier,
                 mcp](const std::vector<ResourceCacheKey>& keys, const std::function<bool()>& stop) {
        // Locking keeps the notifier alive for the length of this call. If it is already gone
        // there is nobody to tell, and the hook answers true without reading any resource.
        auto notifier = weakNotifier.lock();
        if (!notifier)
            return true;
        return notifier->handleCacheChanges(
            keys, stop,
            [&readServices](const std::string& uri) { return ResourceHandlers::read(uri, readServices); },
            [mcp](const std::string& uri) -> std::expected<void, std::string> {
                // A failed send is handed back to the notifier as text.
                auto sent = mcp->notify("notifications/resources/updated", json{{"uri", uri}});
                if (!sent)
                    return std::unexpected(sent.error().description());
                return {};
            });
    };
    poller_ = std::make_shared<StatePoller>(accessibility, cache_, std::move(pollerRuntime), std::move(hook));
}

// Shares its flag with stopPollerOnce(), but makes no awaitStopped() call of its own.
LogicProServer::~LogicProServer() {
    // A server whose shutdown already stopped the poller does not stop it again.
    if (!pollerStopRequested_.exchange(true))
        poller_->stop();
}

namespace {
// Stopping does not wait for a running pass; shutdown still waits for it, within its own bound, so no
// poller thread outlives the server's stop.
constexpr std::chrono::milliseconds pollerStopBound{2000};
} // namespace

// exchange() returns the previous value, so only the first caller gets false and reaches
// poller_->stop(). Each caller still waits for the poller, for up to 2000 ms, so a second one
// arriving during the shutdown does not run on ahead while a pass is still finishing.
void LogicProServer::stopPollerOnce() {
    if (!pollerStopRequested_.exchange(true))
        poller_->stop();
    poller_->awaitStopped(pollerStopBound);
}

// The tool count is taken from the listing for the chosen set, so the banner cannot drift from it
// when tools are added. The word "curated" marks the reduced set.
std::string LogicProServer::startupBanner(std::size_t channelCount, bool fullToolSet) {
    auto tools = std::to_string(ToolListing::listedToolCount(fullToolSet)) + (fullToolSet ? " tools" : " curated tools");
    return "Starting " + std::string(corvaneServerName) + " v" + std::string(corvaneServerVersion) + " \u2014 " +
           tools + ", 0 resources, " +
           std::to_string(channelCount) + " channels";
}

std::string LogicProServer::startupErrorText(const std::map<ChannelID, std::string>& failures) {
    return "Channel startup failed \u2014 " + joinedEntries(failures);
}

// Bundles the server's shared parts for the built-in tool handlers. The result is not yet
// complete: makeHandlerDependencies() adds the saga runtime and the nested call services, which
// need the deadline runtime it has chosen.
HandlerDependencies LogicProServer::handlerDependencies(std::function<bool()> dialogPresent) const {
    HandlerDependencies dependencies;
    dependencies.router = router_;
    dependencies.cache = cache_;
    if (cache_) {
        // Target resolution reads the same cache the poller writes, each section copied in one visit.
        std::weak_ptr<StateCache> cache = cache_;
        // The three readers hold the cache weakly. Once it is gone they answer a default
        // ProjectInfo or an empty list instead of failing. While it exists, each copies its
        // section inside isolated(), so the caller works on its own value and not on state the
        // poller may be changing.
        dependencies.targetCache.project = [cache] {
            auto held = cache.lock();
            return held ? held->isolated([](StateCache::Isolated& state) { return state.project; }) : ProjectInfo{};
        };
        dependencies.targetCache.channelStrips = [cache] {
            auto held = cache.lock();
            return held ? held->isolated([](StateCache::Isolated& state) { return state.channelStrips; })
                        : std::vector<ChannelStripState>{};
        };
        dependencies.targetCache.tracks = [cache] {
            auto held = cache.lock();
            return held ? held->isolated([](StateCache::Isolated& state) { return state.tracks; })
                        : std::vector<TrackState>{};
        };
    }
    dependencies.poller = poller_;
    dependencies.targetRegistry = targetRegistry_;
    dependencies.dialogPresent = std::move(dialogPresent);
    dependencies.sagaJournal = journal_;
    dependencies.mutationGate = gate_;
    dependencies.liveReadback = liveSagaReadback();
    // Falls back to the inert reader when the services supply none, so handlers need not test for
    // a missing one.
    dependencies.projectFileReader = services_.projectFileReader.value_or(LogicProjectFileReader::Runtime::inert());
    return dependencies;
}

// For the handler lookup, the project check and the access record, a function supplied in
// services_ wins and a default is built only where that slot is empty. registerHandlers() copies
// the result into the tools/call closure, so a later change to services_ does not reach calls.
ToolCallServices LogicProServer::makeHandlerDependencies(std::function<bool()> dialogPresent) const {
    ToolCallServices services;
    services.protocolTestOnly = protocolTestOnly_;
    services.fullToolSet = services_.fullToolSet;
    services.gate = gate_;
    // Tool calls run on the MCP server's own workers, whereas resource reads use readers_.
    services.deadlineRuntime = DeadlineRuntime::onPool(server_->workers());
    services.sagaLifecycleSeconds = services_.sagaLifecycleSeconds;
    services.toolDeadlineSeconds = services_.toolDeadlineSeconds;
    services.callDeadlineSeconds = services_.callDeadlineSeconds;
    services.lookupHandler = services_.lookupHandler;
    // dialogPresent is used only in this branch. A supplied lookupHandler must bring its own
    // dependencies, since none of those built here reach it.
    if (!services.lookupHandler) {
        auto dependencies = handlerDependencies(dialogPresent);
        // A saga's run and its lifecycle timer use the pool, as tool calls do.
        const auto& runtime = services.deadlineRuntime;
        dependencies.sagaRuntime = SagaRuntime{runtime.now, runtime.schedule, runtime.spawn};
        dependencies.sagaNestedCalls = std::make_shared<const CompressorParameterSaga::NestedCallServices>(
            ToolCallDeadlines::nestedPluginCallServices(runtime));
        services.lookupHandler = [dependencies](std::string_view tool, std::string_view command,
                                                std::optional<MonotonicInstant> sagaDeadline)
            -> std::optional<BoundToolHandler> {
            // The registry's own binding comes first, and the dispatcher fallback is asked only
            // for a pair the registry lacks. If neither knows the pair, nullopt tells the caller
            // that there is no handler to run.
            auto handler = OperationHandlerRegistry::binding(tool, command);
            if (!handler)
                handler = OperationHandlerRegistry::dispatcherFallback(tool, command);
            if (!handler)
                return std::nullopt;
            // A saga's deadline goes into a copy made for this lookup. The captured dependencies
            // stay as they were, so the deadline of one call cannot carry over into the next.
            auto bound = sagaDeadline ? dependencies.withSagaLifecycleDeadline(*sagaDeadline) : dependencies;
            // The returned function owns its dependencies and handler by value, so it can run
            // later on a worker, after this lookup has returned.
            return [bound, handler = *handler](const json& params) { return handler(bound, params); };
        };
    }
    services.checkProjectRef = services_.checkProjectRef;
    // The default closure holds the registry by shared pointer, because checkProjectRef() receives
    // only a raw pointer and the registry has to outlive the call.
    if (!services.checkProjectRef) {
        // A call that names a project must still be addressing the open one before anything runs.
        services.checkProjectRef = [registry = targetRegistry_](const json& params, const std::string& key) {
            return TargetRefResolver::checkProjectRef(params, registry.get(), key);
        };
    }
    services.recordToolAccess = services_.recordToolAccess;
    // Without a cache there is nowhere to record the access, and the slot stays empty.
    if (!services.recordToolAccess && cache_) {
        // A call that passed every check is client activity: the cache polls actively for a while.
        services.recordToolAccess = [cache = cache_] {
            cache->isolated([](StateCache::Isolated& state) { state.lastToolAccess = state.now(); });
        };
    }
    // The value is copied into a string at once, since the pointer from getenv may be invalidated
    // by a later change to the environment. A variable set to nothing gives an empty string, an
    // unset one gives nullopt.
    services.environment = [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name))
            return std::string(value);
        return std::nullopt;
    };
    return services;
}

// The constructor calls this once for the poller's hook, and readCatalogue() calls it again for
// each read. Supplied providers are kept and only empty slots get a default. The audit and cleanup
// defaults also need a cache, and the health default needs both router and cache; without them the
// slot stays empty.
ResourceHandlers::ReadServices LogicProServer::resourceReadServices() const {
    ResourceHandlers::ReadServices services;
    services.cache = cache_;
    services.router = router_;
    services.registry = targetRegistry_;
    services.projectFiles = services_.projectFileReader.value_or(LogicProjectFileReader::Runtime::inert());
    services.providers = services_.resourceProviders;
    // The two audit documents run the same session audit as the project tool's commands.
    if (cache_ && !services.providers.projectAudit) {
        // The snapshot and its timestamp are taken when the resource is read, not when this
        // closure is built, so each read reports the session as the cache holds it then.
        services.providers.projectAudit = [cache = cache_, files = services.projectFiles](
                                              const std::optional<std::vector<std::string>>& buttons) {
            return ProjectSessionAudit::encodeAuditReport(
                ProjectSessionAudit::captureSnapshot(std::chrono::system_clock::now(), *cache, files, buttons));
        };
    }
    // The health resource is the system tool's health command with empty parameters, a fresh registry
    // and journal and no poller.
    if (router_ && cache_ && !services.providers.systemHealth) {
        services.providers.systemHealth = [router = router_, cache = cache_] {
            return SystemDispatcher::handle(SystemDispatcher::healthResourceDependencies(router, cache)).text;
        };
    }
    // The Mixer resources carry the routing graph of the capture they read.
    if (!services.providers.routingGraph) {
        services.providers.routingGraph = [](const SessionPopulationObservation::Capture& capture) {
            // If the graph cannot be written as JSON, the reader gets the body for an unavailable
            // routing graph in its place.
            auto text = writeJSON(RoutingGraph::toJSON(capture.routingGraph()), true);
            return text ? *text : ResourceHandlers::unavailableBody("routing graph");
        };
    }
    if (cache_ && !services.providers.projectCleanupPlan) {
        // Passes no button list, whereas the audit provider above forwards the one it is given.
        services.providers.projectCleanupPlan = [cache = cache_, files = services.projectFiles] {
            return ProjectSessionAudit::encodeCleanupPlanReport(ProjectSessionAudit::makeCleanupPlanReport(
                ProjectSessionAudit::captureSnapshot(std::chrono::system_clock::now(), *cache, files, std::nullopt)));
        };
    }
    return services;
}

// Fills in the read function alone; registerResourceHandlers() makes a separate catalogue for the
// two lists.
ResourceRequestHandlers::Catalogue LogicProServer::readCatalogue() const {
    ResourceRequestHandlers::Catalogue catalogue;
    auto services = resourceReadServices();
    catalogue.read = [services](const std::string& requested) -> ResourceRequestHandlers::ReadResult {
        // A failed read keeps its code and message as an MCP error. On success each item becomes
        // one object in "contents", in the order read, and a read that yields no items gives an
        // empty array.
        auto answer = ResourceHandlers::read(requested, services);
        if (!answer)
            return std::unexpected(mcp::MCPError{answer.error().code(), answer.error().message});
        json list = json::array();
        for (const auto& item : *answer)
            list.push_back(json{{"uri", item.uri}, {"mimeType", item.mimeType}, {"text", item.text}});
        return json{{"contents", list}};
    };
    return catalogue;
}

// A supplied runtime replaces the reader pool altogether. Otherwise reads are scheduled on
// readers_, which stop() and the end of serving shut down.
DeadlineRuntime LogicProServer::readRuntime() const {
    return services_.resourceDeadlineRuntime ? *services_.resourceDeadlineRuntime : DeadlineRuntime::onPool(readers_);
}

// Uses the same runtime and read function as the resources/read handler, but returns the result to
// its caller instead of passing it to a reply callback.
std::expected<json, mcp::MCPError> LogicProServer::readResource(const std::string& uri) const {
    return ResourceRequestHandlers::handleReadResource(readRuntime(), readCatalogue(), uri);
}

// Shared by the runtime plan and the protocol test, both of which call it before serving begins.
// The services are built once here, so all tool calls work with the same set.
void LogicProServer::registerHandlers(std::function<bool()> dialogPresent) {
    if (!protocolTestOnly_)
        registerResourceHandlers();
    auto services = makeHandlerDependencies(std::move(dialogPresent));
    // The listing is the same for the server's whole life: its bytes are written as stored.
    server_->setEncodedRequestHandler("tools/list", [full = services_.fullToolSet](const json& params) {
        return ToolCallHandling::answerEncodedToolsList(params, full);
    });
    // Each tools/call request gets its own cancellation object, which is passed on together with
    // the shared services.
    server_->setSplitRequestHandler(
        "tools/call", [services](const json& params, const std::shared_ptr<mcp::RequestCancellation>& cancellation) {
            return ToolCallHandling::answerToolsCall(services, params, cancellation);
        });
}

// An inconsistent registry ends the process with status 1 before anything is served. A supplied
// registryInvariantProblems function replaces the built-in check, and an empty list of problems
// lets startup continue.
void LogicProServer::assertRegistryInvariantsOnce() {
    std::call_once(registryCheckOnce, [this] {
        auto problems = services_.registryInvariantProblems ? services_.registryInvariantProblems()
                                                            : OperationHandlerRegistry::invariantProblems();
        if (problems.empty())
            return;
        // The message has to be logged before the exit: _Exit runs no destructors and no atexit
        // handlers, so nothing later would get the chance to report it.
        Log::error(OperationHandlerRegistry::invariantFailureMessage(problems), Log::Subsystem::server);
        std::_Exit(1);
    });
}

void LogicProServer::registerResourceHandlers() {
    ResourceRequestHandlers::Catalogue lists;
    lists.staticResources = [] { return ResourceHandlers::staticResourcesJSON(); };
    lists.resourceTemplates = [] { return ResourceHandlers::resourceTemplatesJSON(); };
    server_->setRequestHandler("resources/list", [lists](const json& params, mcp::RequestCancellation&) -> mcp::MCPServer::Result {
        // The cursor check comes first, and its refusal is returned as the answer without building
        // the list.
        if (auto refusal = ToolCallHandling::paginationCursorError(params, "resources/list"))
            return std::unexpected(*refusal);
        return ResourceRequestHandlers::handleListResources(lists);
    });
    server_->setRequestHandler("resources/templates/list",
                               [lists](const json& params, mcp::RequestCancellation&) -> mcp::MCPServer::Result {
                                   if (auto refusal = ToolCallHandling::paginationCursorError(params, "resources/templates/list"))
                                       return std::unexpected(*refusal);
                                   return ResourceRequestHandlers::handleListResourceTemplates(lists);
                               });
    // Reads run on workers of their own, so a burst of them never takes the workers a tool call needs,
    // and no thread waits for a read: the read's worker or its deadline timer answers it. A slow read
    // never holds up the next line; each races its own deadline.
    server_->setSplitRequestHandler(
        "resources/read",
        [this](const json& params, const std::shared_ptr<mcp::RequestCancellation>&)
            -> std::variant<mcp::MCPServer::Result, mcp::MCPServer::Deferred> {
            auto uri = params.is_object() ? params.find("uri") : params.end();
            // The iterator is dereferenced only once params is known to be an object that contains
            // the key. Params of [] or {} or {"uri": 5} are answered at once with the
            // invalid-params error and never occupy a reader.
            if (!params.is_object() || uri == params.end() || !uri->is_string())
                return mcp::MCPServer::Result(
                    std::unexpected(mcp::MCPError::invalidParams("resources/read requires a string 'uri'")));
            // The URI is copied out of params because the deferred part starts later, when the
            // request's JSON may be gone. The runtime and catalogue are also fetched at that
            // point. The closure holds a plain pointer to the server, so the server has to outlive
            // any read still waiting to start.
            return mcp::MCPServer::Deferred([this, requested = uri->get<std::string>()](mcp::MCPServer::Reply reply) {
                return ResourceRequestHandlers::startResourceReadWithDeadline(
                    readRuntime(), requested, std::nullopt, ResourceRequestHandlers::catalogueRead(readCatalogue(), requested),
                    [reply = std::move(reply)](ResourceRequestHandlers::ReadResult result) { reply(std::move(result)); });
            });
        });
}

// Runs only after the stop of the poller has been dealt with, both in the plan and in stop(),
// because the poller's hook works through the same notifier and subscriptions.
void LogicProServer::emptyResourceState() {
    subscriptions_->clear();
    notifier_->clearHashes();
}

// Returns once serving has ended. The reader pool is stopped, the gate released and staged files
// removed before the result is examined, so a serve that failed is cleaned up after as well. With
// no transport the method answers an error before any of this, as nothing has been served.
std::expected<void, std::string> LogicProServer::serveOnTransport(bool withBanner, const std::string& banner) {
    if (withBanner)
        Log::info(banner, Log::Subsystem::server);
    auto transport = services_.makeTransport ? services_.makeTransport() : nullptr;
    if (!transport)
        return std::unexpected(std::string("No transport to serve on"));
    auto served = server_->serve(transport, services_.drainTimeout);
    readers_->stop();
    releaseAbandonedGate();
    removeStagedFiles();
    if (!served)
        return std::unexpected(served.error().description());
    return {};
}

// Turns the server into a set of steps for runRuntimePlan(). Each step looks for its override when
// it runs, not when the plan is made. The closures hold a plain pointer to the server, so the plan
// must not outlive it. The banner is fixed here, so its channel count is the number of channels
// built, whether or not they all start later.
ServerRuntimePlan LogicProServer::makeRuntimePlan() {
    ServerRuntimePlan plan;
    auto banner = startupBanner(channels_.size(), services_.fullToolSet);
    plan.startPorts = [this]() -> std::expected<void, std::string> {
        if (overrides_ && overrides_->startPorts)
            return overrides_->startPorts();
        // A port manager that fails to start is logged and the step still succeeds, so missing
        // MIDI does not keep the other channels from starting. Only an override can make this step
        // fail.
        if (services_.startPortManager)
            if (auto started = services_.startPortManager(); !started)
                Log::warn("MIDI port manager unavailable \u2014 continuing degraded: " + started.error(),
                          Log::Subsystem::server);
        return {};
    };
    plan.registerChannels = [this] {
        if (overrides_ && overrides_->registerChannels)
            return overrides_->registerChannels();
        // Registers in list order, with Mackie Control first when it is present.
        for (const auto& channel : channels_)
            router_->registerChannel(channel);
        Log::info(channelPlanText(channels_), Log::Subsystem::server);
    };
    plan.startChannels = [this] {
        if (overrides_ && overrides_->startChannels)
            return overrides_->startChannels();
        return router_->startAll(true);
    };
    plan.startPoller = [this] {
        if (overrides_ && overrides_->startPoller)
            return overrides_->startPoller();
        poller_->start();
    };
    plan.registerHandlers = [this] {
        if (overrides_ && overrides_->registerHandlers)
            return overrides_->registerHandlers();
        // Without a dialog check the handlers are told that no dialog is open.
        registerHandlers(services_.dialogPresent ? services_.dialogPresent : [] { return false; });
    };
    plan.serve = [this, banner]() -> std::expected<void, std::string> {
        // An overridden serve also goes without the banner and without the cleanup that
        // serveOnTransport() does after serving.
        if (overrides_ && overrides_->serve)
            return overrides_->serve();
        return serveOnTransport(true, banner);
    };
    plan.stopPoller = [this] {
        // The journal is reset ahead of the override check and the resource state is emptied after
        // it, so both happen even when the stopping of the poller itself is replaced.
        journal_->reset();
        if (overrides_ && overrides_->stopPoller)
            overrides_->stopPoller();
        else
            stopPollerOnce();
        emptyResourceState();
    };
    plan.stopChannels = [this] {
        if (overrides_ && overrides_->stopChannels)
            return overrides_->stopChannels();
        // stop() makes the same call with the same argument, so a change here belongs there too.
        router_->stopAll({ChannelID::accessibility});
    };
    plan.stopPorts = [this] {
        if (overrides_ && overrides_->stopPorts)
            return overrides_->stopPorts();
        if (services_.stopPortManager)
            services_.stopPortManager();
    };
    plan.startupError = [](const std::map<ChannelID, std::string>& failures) { return startupErrorText(failures); };
    return plan;
}

// Runs the steps strictly in order. A failed startPorts returns at once, before any channel is
// registered. After that, each way out passes through stopChannels and stopPorts.
std::expected<void, std::string> LogicProServer::runRuntimePlan(const ServerRuntimePlan& plan) {
    if (auto started = plan.startPorts(); !started)
        return started;
    plan.registerChannels();
    auto report = plan.startChannels();
    // Degraded channels are only reported. With one degraded channel and no failures the server
    // logs a warning and goes on to serve.
    if (!report.degraded.empty())
        Log::warn("Starting in degraded mode \u2014 " + joinedEntries(report.degraded), Log::Subsystem::server);
    // A single failed channel ends the start. The channels that did come up are stopped and then
    // the ports; the poller is left alone because it has not been started yet.
    if (!report.failures.empty()) {
        plan.stopChannels();
        plan.stopPorts();
        return std::unexpected(plan.startupError(report.failures));
    }
    plan.startPoller();
    plan.registerHandlers();
    // The result is held while the parts are taken down, so an error from serving reaches the
    // caller only afterwards. The poller goes first because it reads through the Accessibility
    // channel, and the ports go last because MIDI channels send through them.
    auto served = plan.serve();
    plan.stopPoller();
    plan.stopChannels();
    plan.stopPorts();
    return served;
}

// Returns when serving has ended and the plan has taken its parts down, not when the server is
// ready. The journal is reset and the registry checked before anything touches the host, so a
// process that fails the check has neither scheduled a sweep nor started a channel.
std::expected<void, std::string> LogicProServer::start() {
    journal_->reset();
    assertRegistryInvariantsOnce();
    if (overrides_ && overrides_->cleanupStartupArtifacts)
        overrides_->cleanupStartupArtifacts();
    else if (services_.scheduleOrphanSweep)
        services_.scheduleOrphanSweep(sweepStartupArtefacts);
    // Done ahead of the plan, so modifier keys left down by an earlier run are dealt with before
    // any channel of this one starts.
    if (services_.recoverStuckModifiers)
        services_.recoverStuckModifiers();
    return runRuntimePlan(makeRuntimePlan());
}

// Called after serving and again from stop(). A warning is written only when the gate names a
// holder it released, so a shutdown with no abandoned call logs nothing here.
void LogicProServer::releaseAbandonedGate() {
    if (auto holder = gate_->releaseAbandonedHolder())
        Log::warn("Released the mutation gate held by " + *holder + ", abandoned at shutdown",
                  Log::Subsystem::server);
}

// Logs one warning for each directory that removeAll() reports, and nothing when the list is
// empty.
void LogicProServer::removeStagedFiles() {
    for (const auto& directory : SMFWriter::TemporaryMIDIFile::removeAll())
        Log::warn("Removed " + directory.string() + ", staged by a call abandoned at shutdown", Log::Subsystem::server);
}

// If start() is still waiting in its serve step, ending the serving here lets that plan go on to
// its own teardown. The poller, channels and ports can then be stopped from both sides, so a step
// added here must bear being run twice; for the poller, stopPollerOnce() sees to that.
void LogicProServer::stop() {
    // Intake stops first; the calls being handled finish within the budget, while the channels they
    // write through are still up, a call that may have written and runs on past it is answered with what
    // is known, and no frame is cut.
    server_->shutdown(services_.stopDrainBudget);
    readers_->stop();
    // The process ends after this: a file staged for Logic Pro by a call still running goes now, not at
    // some later start.
    removeStagedFiles();
    // The protocol test started nothing beyond serving, so there is nothing else to stop.
    if (protocolTestOnly_)
        return;
    // Comes after the drain, so a call that finishes within the budget gives the gate back itself
    // and only one that ran past it is treated as abandoned.
    releaseAbandonedGate();
    journal_->reset();
    // Same order as in the plan: poller, then channels, then ports, with an override replacing
    // only its own step.
    if (overrides_ && overrides_->stopPoller)
        overrides_->stopPoller();
    else
        stopPollerOnce();
    if (overrides_ && overrides_->stopChannels)
        overrides_->stopChannels();
    else
        router_->stopAll({ChannelID::accessibility});
    if (overrides_ && overrides_->stopPorts)
        overrides_->stopPorts();
    else if (services_.stopPortManager)
        services_.stopPortManager();
    emptyResourceState();
}

// On a server not built for the protocol test this answers success without serving anything.
// Otherwise it skips start() entirely, so no journal reset, sweep, port or channel start takes
// place. The dialog check is fixed to false, and the empty banner is not logged.
std::expected<void, std::string> LogicProServer::serveProtocolTest() {
    if (!protocolTestOnly_)
        return {};
    assertRegistryInvariantsOnce();
    registerHandlers([] { return false; });
    return serveOnTransport(false, {});
}

// Passes no overrides, so each plan step does its real work, and a null gate, for which the
// constructor makes one with the default limits. The services argument is left to its declared
// default.
std::shared_ptr<LogicProServer> makeProductionServer(bool protocolTestOnly) {
    auto journal = std::make_shared<SagaJournal>(SagaJournal::defaultMaxRecords, SagaJournal::defaultCompactCapacity);
    return std::make_shared<LogicProServer>(std::nullopt, StatePoller::Runtime::live(), journal, nullptr,
                                            protocolTestOnly);
}

} // namespace corvane
