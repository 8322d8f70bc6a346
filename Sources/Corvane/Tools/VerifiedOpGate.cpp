/*
 * A mutex guards one flag, and each method holds it just long enough to test or change that flag,
 * not for the length of the admitted operation.
 */
#include "Corvane/Tools/VerifiedOpGate.hpp"

namespace corvane {

VerifiedOpGate& VerifiedOpGate::shared() {
    static VerifiedOpGate gate;
    return gate;
}

bool VerifiedOpGate::tryAcquire() {
    std::lock_guard guard(lock_);
    if (inProgress_) return false;
    inProgress_ = true;
    return true;
}

void VerifiedOpGate::release() {
    std::lock_guard guard(lock_);
    inProgress_ = false;
}

bool VerifiedOpGate::inProgress() const {
    std::lock_guard guard(lock_);
    return inProgress_;
}

} // namespace corvane
