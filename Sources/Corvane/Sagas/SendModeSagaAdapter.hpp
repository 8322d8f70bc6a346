#pragma once

// The saga's custody of one send mode change ("mixer.set_send_mode_verified"): an occupied send's
// move from Post Fader to Pre Fader or to Post Pan. Here is the recognition of that shape, pure.

#include "Corvane/Sagas/SagaPlan.hpp"

namespace corvane {

class SendModeSagaAdapter {
  public:
    /// Exactly one send mode step with its target, the four known keys, a non-negative integer ordinal,
    /// "mode" "pre_fader" or "post_pan", "expected_current" "post_fader", "mode" as the inverse's value
    /// parameter and an acceptable project reference.
    static bool recognizePlan(const SagaPlan& plan);
};

} // namespace corvane
