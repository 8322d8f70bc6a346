#pragma once

// The census shapes the send flows accept on a strip they have just written, and the small readers
// they share: a census with one slot's destination text blanked (so a census taken after a
// destination change compares with the one before), and the one send of a strip that carries exactly
// one. They only read (Mixer/Routing/SendSlotReconciliation.cpp). The strip's sole empty send control is
// `AccessibilityChannel::classifySendSlotOccupancy`.

#include <cstdint>
#include <optional>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

namespace corvane::SendSlotReaders {

using Census = std::vector<SendSlotObservation>;

// Two records, exactly one observed empty and one occupied with an unknown destination, either order.
bool isSingletonFootprint(const Census& census);
// One record, observed empty.
bool isEmptyFootprint(const Census& census);
// A copy with the destination text of every record at `ordinal` cleared; nothing else changes.
Census maskSendSlotCensusControl(Census census, std::int64_t ordinal);

struct FreshSendControl {
    AXLogicProElements::AssignedSendMenuControl control;
    Census footprint;
};
// The strip's one send, when its census is a singleton footprint whose occupied record is that
// control's, with a known bypass and a finite level the knob itself reads exactly.
std::optional<FreshSendControl> readFreshSendControl(const AXElement& strip, const AXHelpers::Runtime& ax);

} // namespace corvane::SendSlotReaders
