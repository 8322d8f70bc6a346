/*
 * Asks the registry for one reference per eligible row, then builds the lookup by track index from
 * the finished rows. Nothing here withdraws references already issued when a later row is refused;
 * the caller just gets no result.
 */
#include "Corvane/State/TrackReferenceIssuance.hpp"

#include <algorithm>
#include <map>

namespace corvane::SessionPopulationObservation {

std::optional<IssuedTrackReferences> issueTrackReferences(const std::vector<TrackState>& rows,
                                                          TargetRegistry& registry,
                                                          const TargetRegistrySnapshot& snapshot,
                                                          const std::function<bool()>& stop) {
    auto stopped = [&] { return stop && stop(); };
    if (stopped())
        return std::nullopt;
    IssuedTrackReferences issued;
    for (const auto& row : rows) {
        if (stopped())
            return std::nullopt;
        bool eligible = row.liveIdentityBacked && row.placeholder != std::optional<bool>(true);
        if (!eligible) {
            // The empty slot keeps `byRow` parallel to `rows`, which the index lookup below relies
            // on.
            issued.byRow.push_back(std::nullopt);
            continue;
        }
        TargetDescriptor descriptor;
        descriptor.trackIndex = row.id;
        descriptor.trackName = row.name;
        auto reference = registry.issueTrackReferenceIfCurrent(snapshot, descriptor, descriptor.fingerprint(),
                                                               row.physicalBinding, stop);
        if (!reference)
            return std::nullopt;
        issued.byRow.push_back(*reference);
    }
    // Ineligible rows count too: ids 1, 2, 2 give index 1 a map entry at most and list 2 as
    // ambiguous, even when one of its rows got a reference. The ordered map makes that list
    // ascending.
    std::map<std::int64_t, int> counts;
    for (const auto& row : rows)
        ++counts[row.id];
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (issued.byRow[i] && counts[rows[i].id] == 1)
            issued.byTrackIndex[rows[i].id] = *issued.byRow[i];
    for (const auto& [index, count] : counts)
        if (count > 1)
            issued.ambiguousTrackIndices.push_back(index);
    return issued;
}

} // namespace corvane::SessionPopulationObservation
