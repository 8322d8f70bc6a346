#pragma once

// The production readers of a track header by index for the live saga read-back: the header's name,
// its volume fader's 0…1 position, its pan position (-1…1) and its mute, solo or record-enable state,
// each read afresh through the given interface runtime. Anything that cannot be read exactly answers
// nothing, never a guess.

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Sagas/Engine/SagaLiveReadback.hpp"

namespace corvane {

/// The four readers over `runtime`.
SagaLiveReadback liveSagaReadback(AXLogicProElements::Runtime runtime);
/// The four readers over the process-wide live runtime, taken when a reader first reads.
SagaLiveReadback liveSagaReadback();

/// The pan position of a control with `value` over `range`: -1 at the minimum, 0 at the centre, 1 at
/// the maximum, clamped; nothing without a range whose maximum is above its minimum.
std::optional<double> sagaPanPositionOfValue(double value, const std::optional<std::pair<double, double>>& range);

} // namespace corvane
