#pragma once

// Issues the target references of one track listing under the registry snapshot the listing was read
// against: only rows whose identity the interface proved, and nothing at all when anything moved
// underneath (a stop, a newer project epoch or topology generation, a foreign document).

#include "Corvane/State/SessionPopulationCapture.hpp"
#include "Corvane/State/TargetRegistry.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace corvane::SessionPopulationObservation {

std::optional<IssuedTrackReferences> issueTrackReferences(const std::vector<TrackState>& rows,
                                                          TargetRegistry& registry,
                                                          const TargetRegistrySnapshot& snapshot,
                                                          const std::function<bool()>& stop = {});

} // namespace corvane::SessionPopulationObservation
