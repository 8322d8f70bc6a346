#pragma once

// The proof that an auxiliary strip the server itself created may have its first Bus input set: it
// shows that the physical input the creation left is still the strip's, as the creation's own
// checked reading proved it, and is checked again before every use.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociationValues.hpp"
#include "Corvane/Core/Registry/InputAssignment.hpp"

namespace corvane::OwnedAuxLifecycle {

struct InputInitializationProof {
    /// The request that created the strip.
    std::string owner;
    /// The created strip's track header and Mixer strip; the track binding carries the runtime the
    /// renewal's re-proof reads through.
    HeldSelectionAssociation::Pair pair;
    /// The strip's input at creation: a physical input list for a valid proof.
    InputAssignment before = InputAssignment::noInput();
    /// The bus the creation authorised as the new input.
    std::int64_t destination = 0;
    /// The routing engine's checked reading of the strip's input pop-up, retained from the creation.
    AccessibilityChannel::CheckedOutputReading checked;
    /// The creator's last word on whether the creation still holds for a pop-up menu (or none); may be
    /// called from any thread.
    std::function<bool(const std::optional<AXElement>& menu)> permitting;

    /// True only when the proof still addresses `strip` and every one of its checks holds, in order:
    /// same strip and document, a stable header, a physical input before, the checked reading agreeing,
    /// its input slot owned by `strip`, its source renewal (if any) current with `menu`, and the
    /// creator's permission for `menu`.
    bool verify(const AXMixerStripBinding::Binding& strip, const std::optional<AXElement>& menu) const;
};

} // namespace corvane::OwnedAuxLifecycle
