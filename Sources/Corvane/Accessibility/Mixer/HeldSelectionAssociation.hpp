#pragma once

// The held track-and-strip association and the two task-local values through which an operation
// scopes the exact strip (or the track-and-strip pair) that the interface code below it must act
// on. The association itself belongs to the selection association; until it is built, nothing is
// ever held: `isStillHeld` answers false and a held strip never revalidates through it.

#include <memory>
#include <optional>
#include <string>

#include "Corvane/Accessibility/AXMixerBindings.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"

namespace corvane {

class AccessibilityChannel::HeldSelectionAssociation {
  public:
    struct Pair {
        AXTrackBinding::Binding track;
        AXMixerStripBinding::Binding strip;
        std::string source;
    };

    virtual ~HeldSelectionAssociation() = default;
    // True while the association is not lost and its proofs still hold.
    virtual bool isStillHeld() { return false; }
    // The strip's position when it still belongs to this association, else nothing.
    virtual std::optional<int> revalidateStripBinding(const AXMixerStripBinding::Binding&) {
        return std::nullopt;
    }
    // True while Logic Pro's focus is still the one the association placed and its proofs hold.
    virtual bool proveHeldFocus() { return false; }
    // True when the pair's track is the association's retained original track, still at its
    // original selection in the same window, Mixer and document.
    virtual bool matchesRetainedOriginalTrack(const Pair&) { return false; }
};

namespace AXMixerStripBinding {

// Revalidation through a held association instead of the interface alone.
std::optional<int> revalidateInHeldAssociation(const Binding& binding,
                                               AccessibilityChannel::HeldSelectionAssociation& association);

// The strip the current operation must act on, bound for the life of a scope on this thread.
std::optional<Binding> heldBinding();
class HeldBindingScope {
  public:
    explicit HeldBindingScope(std::optional<Binding> binding);
    ~HeldBindingScope();
    HeldBindingScope(const HeldBindingScope&) = delete;
    HeldBindingScope& operator=(const HeldBindingScope&) = delete;

  private:
    std::shared_ptr<const Binding> previous_;
};

using HeldPair = AccessibilityChannel::HeldSelectionAssociation::Pair;
std::optional<HeldPair> heldSelectionPair();
class HeldSelectionPairScope {
  public:
    explicit HeldSelectionPairScope(std::optional<HeldPair> pair);
    ~HeldSelectionPairScope();
    HeldSelectionPairScope(const HeldSelectionPairScope&) = delete;
    HeldSelectionPairScope& operator=(const HeldSelectionPairScope&) = delete;

  private:
    std::shared_ptr<const HeldPair> previous_;
};

} // namespace AXMixerStripBinding

} // namespace corvane
