#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

// A press that answers, and takes effect, only some seconds after it arrived: one slow step of a
// multi-step change, while the latency fault slows every call alike.

namespace corvane::simlogic {

double SimulatedLogicPro::Impl::pressDelay(const std::string& key, const std::string& action) {
    if (action != "AXPress") return 0;
    std::lock_guard lock(mutex.modelOnly());
    auto it = delayedPresses.find(key);
    return it == delayedPresses.end() ? 0 : it->second;
}

void SimulatedLogicPro::delayPress(std::string key, double seconds) {
    std::lock_guard lock(impl_->mutex);
    if (seconds > 0)
        impl_->delayedPresses[std::move(key)] = seconds;
    else
        impl_->delayedPresses.erase(key);
}

} // namespace corvane::simlogic
