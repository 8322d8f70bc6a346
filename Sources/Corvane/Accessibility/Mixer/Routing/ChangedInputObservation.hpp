#pragma once

// The checked evidence of one verified input-bus change, and the task-scoped values around an input
// write: the observer a saga installs to receive such evidence, the held focus association, and the
// hooks an input-bus saga binds around the writes it drives. The evidence is trusted only while
// `isCurrent` re-proves everything it names (Mixer/Routing/ChangedInputObservation.cpp).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/InputInitializationProof.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Core/Registry/InputAssignment.hpp"

namespace corvane {

struct AccessibilityChannel::ChangedInputObservation {
    using Pair = HeldSelectionAssociation::Pair;

    Pair original; // where the change started
    Pair current;  // after the change; its track binding carries the runtime every re-proof reads through
    std::optional<OriginalHeaderSourceRenewal> renewal; // adopted when the change retired the source
    AXMixerInputSlotBinding control;                    // the changed control, with the source it showed after
    std::vector<AXElement> population;                  // the Mixer's channel strips after the change
    OutputAssignment sink = OutputAssignment::noOutput();
    InputAssignment before = InputAssignment::noInput();
    std::int64_t after = 0;
    // Present when the change was the first input of a strip the server itself created.
    std::optional<OwnedAuxLifecycle::InputInitializationProof> creation;
    AXElement focus; // Logic Pro's focused element when the change was observed
    CheckedOutputReading checkedAfter;
    std::string sampledAt;
    std::shared_ptr<HeldSelectionAssociation> heldFocus; // the association that owned the focus, if any

    // Everything the observation names still reads as observed: the authority of the change, the
    // same track and strip (or a current renewal), Logic Pro in front with the strip's window and the
    // observed focus, the transport stopped, nothing blocking, the same channel strips, empty sends,
    // the same sink and the same control showing the same source. Never throws, never logs.
    bool isCurrent() const;
    // The retained after-reading, only while it still shows `after` on `control` and the observation
    // is current; its renewal replaced by the observation's.
    std::optional<CheckedOutputReading> currentCheckedReading() const;
    // The held association still owns exactly this focus over the current strip and population.
    bool heldFocusHolds(const AXElement& focusElement) const;
    // A Mixer area's channel strips in order; nothing when its children or any child's role do not read.
    static std::optional<std::vector<AXElement>> channelStrips(const AXElement& mixer, const AXHelpers::Runtime& ax);
};

namespace InputBusWriteScope {

using Observer = std::function<void(const AccessibilityChannel::ChangedInputObservation&)>;
using NameContinuityCheck = std::function<bool(const AccessibilityChannel::OriginalHeaderSourceRenewal&)>;
// Held pair, the checked reading's source renewal, the held input control, the open menu.
using CustodyHook = std::function<bool(const HeldSelectionAssociation::Pair&,
                                       const AccessibilityChannel::OriginalHeaderSourceRenewal*,
                                       const AXMixerInputSlotBinding&, const std::optional<AXElement>&)>;

// What the current thread's task has bound (nothing when unbound).
const Observer* changedInputObserver();
std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> heldFocus();
std::optional<AXMixerInputSlotBinding> heldInputSlot();
const NameContinuityCheck* nameContinuityCheck();
const CustodyHook* inputCustodyHook();

// Binds the values for the life of the scope on this thread; the previous ones come back after.
class Scope {
  public:
    struct Values {
        Observer observer;
        std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> heldFocus;
        std::optional<AXMixerInputSlotBinding> heldInputSlot;
        NameContinuityCheck nameContinuityCheck;
        CustodyHook inputCustodyHook;
    };
    explicit Scope(Values values);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    std::shared_ptr<const Values> previous_;
};

// A copy of everything bound now (all empty when nothing is), for a caller that rebinds one value.
Scope::Values boundValues();

} // namespace InputBusWriteScope

} // namespace corvane
