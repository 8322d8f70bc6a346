/*
 * Keeps a mutex-guarded set of strings that stops growing at its capacity, so endlessly varying
 * causes cannot exhaust memory.
 */
#include "Corvane/Core/LoggedCauses.hpp"

namespace corvane {

bool LoggedCauses::firstTime(const std::string& cause) {
    std::lock_guard guard(mutex_);
    if (seen_.contains(cause) || seen_.size() >= capacity)
        return false;
    seen_.insert(cause);
    return true;
}

void LoggedCauses::forget() {
    std::lock_guard guard(mutex_);
    seen_.clear();
}

} // namespace corvane
