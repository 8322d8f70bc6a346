#pragma once

// What Logic Pro's track headers show, as the Mackie Control channel reads it back after a press:
// mute, solo and record-enable buttons, the automation mode and the one selected header.

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/Mackie/MCUChannel.hpp"

namespace corvane::MCUTrackReadback {

/// The read-backs over the given interface lookups. The fader volume is not read: the Mixer's fader
/// value is not in the surface's 0 to 1 scale, so the echo alone decides.
MCUChannel::AXReadback make(const AXLogicProElements::Runtime& runtime);

} // namespace corvane::MCUTrackReadback
