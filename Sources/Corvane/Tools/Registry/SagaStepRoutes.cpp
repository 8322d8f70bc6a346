/*
 * Binds a saga's step executor to the services of one handler by filling it with closures. Mixer,
 * track and navigate steps go straight to the matching tool adapter, while plug-in steps pass
 * through a nested-call runner first. makeProductionExecutor builds the executor with those
 * routes, and the hold functions then attach or clear one custody object per adapter kind on it.
 * The input-bus and send custodies receive the same handler's cache and registry, and the send
 * writes share one mixer command that runs without live track-name readers.
 */
#include "Corvane/Tools/Registry/SagaStepRoutes.hpp"

#include <chrono>
#include <utility>

#include "Corvane/Tools/Mixer/MixerDispatcher.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/ToolHandlerAdapters.hpp"

namespace corvane::SagaStepRoutes {

namespace {

// One verified logic_plugins command as a nested call of the saga: under its lease and deadline.
ToolResult sagaStepRoutesPluginCall(const HandlerDependencies& dependencies,
                                    const CompressorParameterSaga::NestedCallServices& nested,
                                    const std::string& command, const nlohmann::json& params) {
    // The adapter call is handed over as a closure instead of being run here, so the runner
    // decides when it happens. The closure refers to this function's arguments by reference and
    // must therefore not be kept beyond the call.
    return CompressorParameterSaga::invokeVerifiedPluginTool(
        command, [&] { return ToolHandlerAdapters::pluginsAdapter(command, dependencies, params); }, nested);
}

} // namespace

// Each closure that needs the handler's services captures its own copy of them, because the routes
// are stored in an executor that can be used after these reference parameters have gone. Capturing
// by reference here would leave the routes dangling.
ProductionSagaStepExecutor::Routes liveRoutes(const HandlerDependencies& dependencies,
                                              const CompressorParameterSaga::NestedCallServices& nested) {
    ProductionSagaStepExecutor::Routes routes;
    routes.mixer = [dependencies](const std::string& command, const nlohmann::json& params) {
        return ToolHandlerAdapters::mixerAdapter(command, dependencies, params);
    };
    routes.tracks = [dependencies](const std::string& command, const nlohmann::json& params) {
        return ToolHandlerAdapters::tracksAdapter(command, dependencies, params);
    };
    routes.navigate = [dependencies](const std::string& command, const nlohmann::json& params) {
        return ToolHandlerAdapters::navigateAdapter(command, dependencies, params);
    };
    // The plug-in routes also capture the nested-call services, which the mixer, track and
    // navigate routes do without.
    routes.verifiedPlugin = [dependencies, nested](const std::string& command, const nlohmann::json& params) {
        return sagaStepRoutesPluginCall(dependencies, nested, command, params);
    };
    // The command name is fixed here, so a caller of this route supplies only the params.
    routes.selectedEQStateRead = [dependencies, nested](const nlohmann::json& params) {
        return sagaStepRoutesPluginCall(dependencies, nested, "get_channel_eq_state_verified", params);
    };
    routes.compressorBeforeState = [dependencies, nested](const SagaStep& step,
                                                          Date sampledAt) -> std::optional<ObservedState> {
        // A before-state read needs a router to dereference. Without one the route answers
        // nothing, so the step has no observed state, whereas the tool routes answer a failure
        // result.
        if (!dependencies.router) return std::nullopt;
        return CompressorParameterSaga::readBeforeState(step, *dependencies.router,
                                                        PluginsDispatcher::Runtime::live(dependencies), sampledAt,
                                                        nested);
    };
    // The approved output step is traced as the logic_mixer command it stands for; its answer passes
    // back unchanged.
    routes.outputCommandTrace = [](const std::function<ToolResult()>& body) {
        // The trace has to start before body() runs. The body is then evaluated as an argument of
        // finish, which means its result exists by the time the trace is closed.
        auto trace = CommandTraces::start(ToolID::logicMixer, "set_output_verified");
        return CommandTraces::finish(body(), trace, false);
    };
    return routes;
}

// The custody members are left untouched here, so a saga that needs one calls the matching hold
// function on the returned executor before running its steps.
ProductionSagaStepExecutor makeProductionExecutor(const HandlerDependencies& dependencies,
                                                  const CompressorParameterSaga::NestedCallServices& nested) {
    ProductionSagaStepExecutor executor;
    executor.targetRegistry = dependencies.targetRegistry;
    executor.routes = liveRoutes(dependencies, nested);
    executor.liveReadback = dependencies.liveReadback;
    executor.now = [] { return std::chrono::system_clock::now(); };
    return executor;
}

InputBusSagaAdapter::CommandTrace inputBusCommandTrace() {
    InputBusSagaAdapter::CommandTrace trace;
    // The two closures form a pair: the optional id that start returns is what the adapter hands
    // back to finish, together with the result of the write in between.
    trace.start = [] { return CommandTraces::start(ToolID::logicMixer, "set_input_bus_verified"); };
    trace.finish = [](ToolResult result, const std::optional<TraceID>& id) {
        return CommandTraces::finish(std::move(result), id, false);
    };
    return trace;
}

void holdInputBusAdapter(ProductionSagaStepExecutor& executor, std::shared_ptr<InputBusSagaAdapter> adapter,
                         const HandlerDependencies& dependencies) {
    // The null test comes before the move further down, since the adapter pointer is empty once it
    // has been moved from.
    if (!adapter) {
        executor.inputBus = nullptr;
        return;
    }
    // The services are initialised by position, so their order must follow the member order of
    // Services: router, cache, registry, trace.
    InputBusSagaAdapter::Services services{dependencies.router, dependencies.cache, dependencies.targetRegistry,
                                           inputBusCommandTrace()};
    executor.inputBus = std::make_shared<InputBusSagaCustody>(std::move(adapter), std::move(services));
}

SendSagaStepSupport::MixerCommand sendSagaMixerCommand(const HandlerDependencies& dependencies) {
    return [dependencies](const std::string& command, const nlohmann::json& params) {
        // With no router the plain mixer adapter is used, as it already knows how to answer
        // without one: a not-exposed result for the commands it lists, otherwise the
        // dispatcher-unavailable failure.
        if (!dependencies.router) return ToolHandlerAdapters::mixerAdapter(command, dependencies, params);
        auto runtime = MixerDispatcher::Runtime::live(dependencies);
        // Both name readers are emptied after Runtime::live has built the runtime, so this order
        // matters. The runtime is a local built anew for each call, and plain mixer calls through
        // the adapter keep their readers.
        runtime.liveTrackName = {};
        runtime.liveTrackNames = {};
        return MixerDispatcher::handle(command, params, *dependencies.router, runtime);
    };
}

namespace {

// A send saga adapter's custody over the handler's cache, registry and logic_mixer command; none
// without an adapter.
template <class Adapter>
std::shared_ptr<SagaCustodyAdapter> sagaStepRoutesSendCustody(std::shared_ptr<Adapter> adapter,
                                                              const HandlerDependencies& dependencies) {
    // The null result is what lets the level and mode hold functions clear their executor slot
    // with a plain assignment and no branch of their own.
    if (!adapter) return nullptr;
    return std::make_shared<SendSagaCustody<Adapter>>(
        std::move(adapter), SendSagaStepSupport::Services{dependencies.cache, dependencies.targetRegistry,
                                                          sendSagaMixerCommand(dependencies)});
}

} // namespace

// Replaces whatever custody the executor held for send levels, including with null when no adapter
// is given.
void holdSendLevelAdapter(ProductionSagaStepExecutor& executor, std::shared_ptr<SendLevelSagaAdapter> adapter,
                          const HandlerDependencies& dependencies) {
    executor.sendLevel = sagaStepRoutesSendCustody(std::move(adapter), dependencies);
}

void holdSendModeAdapter(ProductionSagaStepExecutor& executor, std::shared_ptr<SendModeSagaAdapter> adapter,
                         const HandlerDependencies& dependencies) {
    executor.sendMode = sagaStepRoutesSendCustody(std::move(adapter), dependencies);
}

void holdSendRemovalAdapter(ProductionSagaStepExecutor& executor, std::shared_ptr<SendRemovalSagaAdapter> adapter,
                            const HandlerDependencies& dependencies) {
    if (!adapter) {
        executor.sendRemoval = nullptr;
        return;
    }
    // Unlike the level and mode custodies, removal takes the router and a routing engine as well,
    // so its services are filled in member by member instead of through the shared template.
    SendRemovalSagaAdapter::Services services;
    services.router = dependencies.router;
    services.cache = dependencies.cache;
    services.registry = dependencies.targetRegistry;
    // The mixer command is built once and kept inside this closure, which pins the command name
    // and leaves just the params to the adapter.
    services.sendOutput = [command = sendSagaMixerCommand(dependencies)](const nlohmann::json& params) {
        return command("set_send_output_verified", params);
    };
    services.engine = SendRemovalSagaAdapter::routingEngine();
    executor.sendRemoval = std::make_shared<SendRemovalSagaCustody>(std::move(adapter), std::move(services));
}

} // namespace corvane::SagaStepRoutes
