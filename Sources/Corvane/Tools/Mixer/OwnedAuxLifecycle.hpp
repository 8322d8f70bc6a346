#pragma once

// Records of an auxiliary strip the server itself creates and owns. Of them only the input
// initialisation proof travels between operations: it shows that a strip's input change is the
// initialisation that the server's own creation authorised, and is checked before it is relied on.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AXMixerBindings.hpp"
#include "Corvane/Accessibility/Mixer/HeldSelectionAssociation.hpp"
#include "Corvane/Core/Registry/InputAssignment.hpp"

namespace corvane::OwnedAuxLifecycle {

/// What the proof needs of a renewal of a retired source through its original track header: whether
/// it still holds for the given track binding and element. The routing executor supplies it.
struct SourceRenewal {
    std::function<bool(const AXTrackBinding::Binding& track, const std::optional<AXElement>& element)> isCurrent;
};

/// The checked reading of a strip's input pop-up taken when a proof was made (the fields a proof reads).
struct CheckedOutputReading {
    std::optional<InputAssignment> inputAssignment;
    std::optional<SourceRenewal> inputRenewal;
    std::optional<AXMixerInputSlotBinding> inputSlot;
};

struct InputInitializationProof {
    /// The request that created the strip.
    std::string owner;
    /// The created strip's track header and Mixer strip.
    AXMixerStripBinding::HeldPair pair;
    /// The strip's input at creation: a physical input list for a valid proof.
    InputAssignment before = InputAssignment::noInput();
    /// The bus the creation authorised as the new input.
    std::int64_t destination = 0;
    CheckedOutputReading checked;
    /// The creator's last word on whether an element may be used; may be called from any thread.
    std::function<bool(const std::optional<AXElement>& element)> permitting;

    /// True only when the proof still addresses `strip` and every one of its checks holds, in order:
    /// same strip and document, a stable header, a physical input before, the checked reading agreeing,
    /// its input slot owned by `strip`, a current renewal (if any) and the creator's permission.
    bool verify(const AXMixerStripBinding::Binding& strip, const std::optional<AXElement>& element) const;
};

} // namespace corvane::OwnedAuxLifecycle
