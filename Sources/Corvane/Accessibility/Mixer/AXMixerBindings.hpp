#pragma once

// The physical identity of a Mixer strip and of controls on it, as the strip readers bind them:
// equal only when the same elements of the same document are meant. A binding is a plain value;
// `revalidate` re-proves it against the interface as it is now (Mixer/MixerStripBinding.cpp).

#include <optional>
#include <string>

#include "Corvane/Accessibility/AXElement.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace AXMixerStripBinding {
struct Binding {
    AXElement window;
    AXElement mixer;
    AXElement strip;
    std::string document;

    // Same window, Mixer area and strip elements, and byte-equal documents.
    bool equals(const Binding& other) const { return *this == other; }
    // The strip's current position among its Mixer area's strips, or nothing once any part of
    // the binding no longer holds (another main window, window list, document or Mixer area, an
    // unreadable strip list, or the strip gone or listed twice).
    std::optional<int> revalidate(const AXLogicProElements::Runtime& runtime) const;
    bool operator==(const Binding&) const = default;
};
} // namespace AXMixerStripBinding

// Proof that this button of this bound strip showed this input source.
struct AXMixerInputSlotBinding {
    AXMixerStripBinding::Binding owner;
    AXElement control;
    std::string source;
    bool equals(const AXMixerInputSlotBinding& other) const { return *this == other; }
    bool operator==(const AXMixerInputSlotBinding&) const = default;
};

// Proof that this label was read from this control (the name field) of this bound strip.
struct AXMixerTypeLabelBinding {
    AXMixerStripBinding::Binding owner;
    AXElement control;
    std::string label;
    bool operator==(const AXMixerTypeLabelBinding&) const = default;
};

} // namespace corvane
