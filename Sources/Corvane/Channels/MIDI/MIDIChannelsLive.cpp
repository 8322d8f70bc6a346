/*
 * Builds the two MIDI channels by filling a runtime record of callbacks and moving it into the new
 * channel, with the same live clock and request-cancellation check in both.
 */
#include "Corvane/Channels/MIDI/MIDIChannelsLive.hpp"

#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Core/Host/ManualValidationStore.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane::MIDIChannelsLive {

// A thread with no request context counts as not cancelled, so work outside a request runs its
// waits in full.
bool currentRequestCancelled() {
    auto context = OperationTraceContext::current();
    return context && context->cancellationRequested();
}

std::shared_ptr<CoreMIDIChannel> makeCoreMIDIChannel(std::shared_ptr<platform::MIDIServices> midi,
                                                     std::shared_ptr<MIDIPortManager> portManager) {
    CoreMIDIChannel::Runtime runtime;
    runtime.engine = std::make_shared<MIDIEngine>(MIDIEngine::Runtime::live(midi));
    runtime.portManager = std::move(portManager);
    // The closure captures the shared pointer by value, so the MIDI services stay alive as long as
    // the channel keeps its runtime.
    runtime.listEndpoints = [midi] { return CoreMIDIChannel::listPlatformEndpoints(*midi); };
    runtime.clock = MIDIClock::live();
    runtime.requestCancelled = currentRequestCancelled;
    return std::make_shared<CoreMIDIChannel>(std::move(runtime));
}

std::shared_ptr<MIDIKeyCommandsChannel> makeKeyCommandsChannel(std::shared_ptr<ProductionKeyCmdTransport> transport,
                                                               std::shared_ptr<ManualValidationStoring> approvals) {
    MIDIKeyCommandsChannel::Runtime runtime;
    // The same transport record as the Scripter channel's, over the key-command port.
    runtime.transport = ChannelsLive::scripterTransport(std::move(transport));
    // A null approvals store means not approved. The store is asked at each call, so nothing is
    // cached here.
    runtime.isApproved = [approvals] { return approvals && approvals->isApproved(ManualValidationChannel::midiKeyCommands); };
    runtime.clock = MIDIClock::live();
    runtime.requestCancelled = currentRequestCancelled;
    return std::make_shared<MIDIKeyCommandsChannel>(std::move(runtime));
}

} // namespace corvane::MIDIChannelsLive
