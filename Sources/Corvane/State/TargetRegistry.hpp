#pragma once

#include <cstdint>
#include <mutex>

namespace corvane {

/// The registry of issued target references. Only the topology generation lives here so far: advancing
/// it drops every retained binding, so no reference issued before resolves afterwards.
class TargetRegistry {
public:
    void advanceTopologyGeneration();
    std::uint64_t topologyGeneration() const;

private:
    mutable std::mutex mutex_;
    std::uint64_t topologyGeneration_ = 0;
};

} // namespace corvane
