#pragma once

// How the production MIDI transports meet the platform's MIDI services: packets go out from a virtual
// source, and a received event list is laid out as the packet storage the feedback reader checks.

#include "Corvane/Core/Host/ProductionMIDITransports.hpp"

#include "Platform/MIDI/MIDI.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane {

/// The production packet sink over the platform: one immediate packet, emitted from the virtual source.
MIDIPacketSink makePlatformPacketSink(std::shared_ptr<platform::MIDIServices> midi);

/// A received event list laid out as packet storage (time stamp words, word count, words), so the
/// feedback reader's bounds checks apply to it unchanged.
std::vector<std::uint32_t> eventListStorage(const platform::MIDIEventList& list);

} // namespace corvane
