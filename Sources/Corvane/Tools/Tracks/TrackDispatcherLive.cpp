// The production services of the tracks tool: the server's router, cache and registry, and the two
// live readers of Logic Pro's track header names that corroborate a bare index and prove a rename.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Tools/Tracks/RecordSequence.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcher.hpp"

namespace corvane::TrackDispatcher {

// Reads track names off Logic Pro's main window and assembles the services the track commands run
// on. The read is all or nothing: no window, a header read that did not succeed or one unnamed row
// gives nullopt instead of a partial map. Keys are row positions from 0, names are trimmed. The
// assembly copies the shared services first, then builds closures over them, and leaves an
// optional one unset when its service is absent.
std::optional<TargetRefResolver::TrackNames> readLiveHeaderNames() {
    const auto& logic = AXLogicProElements::Runtime::live();
    auto window = AXLogicProElements::findMainWindow(logic);
    if (!window) return std::nullopt;
    auto headers = AXLogicProElements::readVerifiedTrackHeaders(*window, logic);
    if (headers.kind != AXLogicProElements::VerifiedTrackHeaderRead::Kind::read) return std::nullopt;
    TargetRefResolver::TrackNames names;
    for (std::size_t i = 0; i < headers.rows.size(); ++i) {
        auto name = AXLogicProElements::readTrackHeaderName(headers.rows[i], logic.ax);
        if (!name || !*name) return std::nullopt;
        names[static_cast<std::int64_t>(i)] = TextRules::trim(**name);
    }
    return names;
}

Dependencies Dependencies::live(const HandlerDependencies& dependencies) {
    Dependencies d;
    d.router = dependencies.router;
    d.targetCache = dependencies.targetCache;
    d.targetRegistry = dependencies.targetRegistry;
    d.dialogPresent = dependencies.dialogPresent;
    // A reader supplied by the caller replaces the screen read, and the single-name reader below
    // is built from whichever one is chosen here.
    if (dependencies.liveTrackNames) {
        d.liveTrackNames = *dependencies.liveTrackNames;
    } else {
        d.liveTrackNames = [] { return readLiveHeaderNames(); };
    }
    // Each call reads the whole list again, so the answer is as fresh as that read.
    d.liveTrackName = [names = d.liveTrackNames](std::int64_t index) -> std::optional<std::string> {
        auto all = names();
        if (!all) return std::nullopt;
        auto it = all->find(index);
        if (it == all->end()) return std::nullopt;
        return it->second;
    };
    if (auto cache = dependencies.cache) {
        d.editCachedTracks = [cache](const std::function<bool(std::vector<TrackState>&)>& edit) {
            return cache->isolated([&](StateCache::Isolated& state) {
                auto tracks = state.tracks;
                // The edit works on a copy; returning false drops it and leaves the cached list as
                // it was.
                if (!edit(tracks)) return false;
                state.updateTracks(tracks);
                return true;
            });
        };
    }
    if (d.router) {
        d.recordSequence = [dependencies, router = d.router](const nlohmann::json& params,
                                                             const std::optional<TraceID>& trace) {
            // The qualifier matters: inside this member function the bare name would find the
            // `recordSequence` field first.
            return TrackDispatcher::recordSequence(params, *router, trace, RecordSequenceRuntime::live(),
                                  RecordSequenceServices::live(dependencies));
        };
    }
    return d;
}

} // namespace corvane::TrackDispatcher
