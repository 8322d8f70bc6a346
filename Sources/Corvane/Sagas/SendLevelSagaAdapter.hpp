#pragma once

// The saga's custody of one send level change ("mixer.set_send_level_verified"): only an occupied
// send's move from "-∞" to "-6". Here is the recognition of that shape, pure.

#include "Corvane/Sagas/SagaPlan.hpp"

namespace corvane {

class SendLevelSagaAdapter {
  public:
    /// Exactly one send level step with its target, the four known keys, a non-negative integer
    /// ordinal, "level_db" the text "-6", "expected_current" the text "-∞", "level_db" as the inverse's
    /// value parameter and an acceptable project reference.
    static bool recognizePlan(const SagaPlan& plan);
};

} // namespace corvane
