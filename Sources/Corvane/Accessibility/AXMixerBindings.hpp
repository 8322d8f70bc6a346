#pragma once

// The physical identity of a Mixer strip and of its input slot, as the strip readers
// bind them: equal only when the same elements of the same document are meant.

#include <string>

#include "Corvane/Accessibility/AXElement.hpp"

namespace corvane {

namespace AXMixerStripBinding {
struct Binding {
    AXElement window;
    AXElement mixer;
    AXElement strip;
    std::string document;
    bool operator==(const Binding&) const = default;
};
} // namespace AXMixerStripBinding

struct AXMixerInputSlotBinding {
    AXMixerStripBinding::Binding owner;
    AXElement control;
    std::string source;
    bool operator==(const AXMixerInputSlotBinding&) const = default;
};

// The strip's type label control and the label read from it.
struct AXMixerTypeLabelBinding {
    AXMixerStripBinding::Binding owner;
    AXElement control;
    std::string label;
    bool operator==(const AXMixerTypeLabelBinding&) const = default;
};

} // namespace corvane
