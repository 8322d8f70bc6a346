#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

void TargetRegistry::advanceTopologyGeneration() {
    std::lock_guard lock(mutex_);
    ++topologyGeneration_;
}

std::uint64_t TargetRegistry::topologyGeneration() const {
    std::lock_guard lock(mutex_);
    return topologyGeneration_;
}

} // namespace corvane
