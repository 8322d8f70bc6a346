#pragma once

// The production CoreMIDI and MIDI key-command channels over the platform's MIDI services.

#include "Corvane/Channels/MIDI/CoreMIDIChannel.hpp"
#include "Corvane/Channels/MIDI/MIDIKeyCommandsChannel.hpp"

namespace corvane {

class ProductionKeyCmdTransport;
class ManualValidationStoring;

namespace MIDIChannelsLive {

/// Whether the request on this thread was cancelled.
bool currentRequestCancelled();

std::shared_ptr<CoreMIDIChannel> makeCoreMIDIChannel(std::shared_ptr<platform::MIDIServices> midi,
                                                     std::shared_ptr<MIDIPortManager> portManager);
std::shared_ptr<MIDIKeyCommandsChannel> makeKeyCommandsChannel(std::shared_ptr<ProductionKeyCmdTransport> transport,
                                                               std::shared_ptr<ManualValidationStoring> approvals);

} // namespace MIDIChannelsLive
} // namespace corvane
