#pragma once

// The saga step executor as the server builds it: its routes are the tool entries a plain call of the
// same command reaches (logic_mixer, logic_tracks, logic_navigate and the plug-ins tool's verified
// runner, each with the process-wide verified-operation gate), bound to one handler's services. The
// executor lives below the tools, so the tools hand their entries down here.

#include "Corvane/Sagas/Engine/ProductionSagaStepExecutor.hpp"
#include "Corvane/Sagas/InputBus/InputBusSagaAdapter.hpp"
#include "Corvane/Sagas/Sends/SendLevelSagaAdapter.hpp"
#include "Corvane/Sagas/Sends/SendModeSagaAdapter.hpp"
#include "Corvane/Sagas/Sends/SendRemovalSagaAdapter.hpp"
#include "Corvane/Tools/Plugins/CompressorParameterSaga.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"

namespace corvane::SagaStepRoutes {

/// The executor's routes over `dependencies`; the plug-in routes run as nested calls under `nested`.
ProductionSagaStepExecutor::Routes liveRoutes(const HandlerDependencies& dependencies,
                                              const CompressorParameterSaga::NestedCallServices& nested);

/// One saga command's executor: the handler's target registry, the live routes and header readers,
/// the wall clock; no approved repair, no confirmed plug-in workflow and no custody adapter.
ProductionSagaStepExecutor makeProductionExecutor(const HandlerDependencies& dependencies,
                                                  const CompressorParameterSaga::NestedCallServices& nested);

/// The logic_mixer "set_input_bus_verified" command trace the input-bus adapter's forward write runs
/// under; the trace identity is not stamped into the answer.
InputBusSagaAdapter::CommandTrace inputBusCommandTrace();

/// Gives the executor the saga run's input-bus adapter (none clears it), reaching Logic Pro through the
/// handler's router, cache and registry.
void holdInputBusAdapter(ProductionSagaStepExecutor& executor, std::shared_ptr<InputBusSagaAdapter> adapter,
                         const HandlerDependencies& dependencies);

/// The logic_mixer command a send saga's forward write runs as: MixerDispatcher::handle with the
/// handler's router, cache and registry, no live track-name readers and the process-wide gate.
SendSagaStepSupport::MixerCommand sendSagaMixerCommand(const HandlerDependencies& dependencies);

/// Gives the executor the saga run's send level or send mode adapter (none clears it); their forward
/// writes run as the handler's logic_mixer command, their reads through its cache and registry.
void holdSendLevelAdapter(ProductionSagaStepExecutor& executor, std::shared_ptr<SendLevelSagaAdapter> adapter,
                          const HandlerDependencies& dependencies);
void holdSendModeAdapter(ProductionSagaStepExecutor& executor, std::shared_ptr<SendModeSagaAdapter> adapter,
                         const HandlerDependencies& dependencies);
/// Gives the executor the saga run's send removal adapter (none clears it): its forward write is the
/// logic_mixer "set_send_output_verified" command over the handler's services, its reads and inverses
/// go through the routing pop-up engine.
void holdSendRemovalAdapter(ProductionSagaStepExecutor& executor, std::shared_ptr<SendRemovalSagaAdapter> adapter,
                            const HandlerDependencies& dependencies);

} // namespace corvane::SagaStepRoutes
