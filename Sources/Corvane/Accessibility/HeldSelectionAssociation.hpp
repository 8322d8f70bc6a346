#pragma once

// The proven association of one track header with its Mixer strip: selecting the header made the
// Mixer show that strip. A census carries the pairs it proved; later operations ask the state
// cache for one instead of moving the interface again.

#include <string>

#include "Corvane/Accessibility/AXMixerBindings.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"

namespace corvane::HeldSelectionAssociation {

struct Pair {
    AXTrackBinding::Binding track;
    AXMixerStripBinding::Binding strip;
    std::string source;
};

} // namespace corvane::HeldSelectionAssociation
