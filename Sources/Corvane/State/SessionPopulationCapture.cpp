#include "Corvane/State/SessionPopulationCapture.hpp"

#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/State/StateCache.hpp"

namespace corvane::SessionPopulationObservation {

std::optional<TargetReference> Capture::stableMixerReference(std::size_t stripIndex) const {
    if (!(before == after)) return std::nullopt;
    if (freshPopulation && !freshPopulation->stable) return std::nullopt;
    if (!mixerReferences || stripIndex >= mixerReferences->size()) return std::nullopt;
    return (*mixerReferences)[stripIndex];
}

Capture capture(StateCache& cache, const std::optional<std::string>&, const std::function<Date()>&,
                const std::optional<AcceptedPopulation>& accepted, const std::function<bool()>&) {
    static const std::vector<CacheSectionID> sections{CacheSectionID::tracks, CacheSectionID::mixer,
                                                      CacheSectionID::project};
    Capture out;
    out.captureID = makeRandomUUIDString();
    if (accepted) {
        out.before = accepted->boundary;
        out.projectEpoch = accepted->reading.state.projectEpoch;
        out.project = accepted->reading.state.project;
        out.tracks = accepted->reading.state.tracks;
        out.channelStrips = accepted->reading.state.channelStrips;
        out.freshPopulation = accepted->population;
    } else {
        cache.isolated([&](StateCache::Isolated& c) {
            out.before = c.captureBoundary(sections);
            out.projectEpoch = c.projectEpoch;
            out.project = c.project;
            out.tracks = c.tracks;
            out.channelStrips = c.channelStrips;
        });
    }
    out.after = cache.captureBoundary(sections);
    return out;
}

} // namespace corvane::SessionPopulationObservation
