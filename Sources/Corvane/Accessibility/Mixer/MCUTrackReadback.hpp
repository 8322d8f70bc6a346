#pragma once

// What Logic Pro shows, as the Mackie Control channel reads it back after a write: the volume fader
// and pan control of the Mixer strip at a track's index, and in the track headers the mute, solo and
// record-enable buttons, the automation mode and the one selected header.

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Modal/ModalReconcile.hpp"
#include "Corvane/Channels/Mackie/MCUChannel.hpp"

namespace corvane::MCUTrackReadback {

/// The read-backs over the given interface lookups, reading the Mixer strip at the track's index for
/// volume and pan. Volume answers on the surface's fader scale, the fader's position as a fraction of
/// its travel (0...1); pan answers the pan control's slider value (-1 left to 1 right on a range
/// centred on 0). A control whose range cannot be read has no scale to place its value on and reads
/// as unreadable.
/// The modal watch is the real reconciler (30 witness polls 100 ms apart when it acts).
MCUChannel::AXReadback make(const AXLogicProElements::Runtime& runtime);

/// The reconciler's outcome in the texts the automation watch reports.
ModalWatchOutcome watchOutcome(const ModalReconcile::ModalReconcileOutcome& outcome);
/// The reconcile function over the given lookups.
ModalReconcileFunction reconcileFunction(const AXLogicProElements::Runtime& runtime);

} // namespace corvane::MCUTrackReadback
