// logic://markers, logic://midi/ports, logic://mcu/state, logic://tracks/{index}/regions, the audit and
// cleanup plan, and system health.

#include "Corvane/Resources/ResourceHandlers.hpp"

#include "Corvane/Tools/Project/ProjectRegionDecoders.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane::ResourceHandlers {

using json = nlohmann::json;

// Gives readMarkers its data text. A marker counts as canonical just when its position came from
// the parser; any other source is still listed, with its source spelled out next to it.
std::string encodeMarkerData(const std::vector<MarkerState>& markers) {
    // Starting from an explicit array makes an empty marker list encode as [], where a default
    // json value would encode as null.
    json list = json::array();
    for (const auto& marker : markers)
        list.push_back(json{{"id", marker.id},
                            {"name", marker.name},
                            {"position", marker.position},
                            {"position_source", rawValue(marker.positionSource)},
                            {"is_canonical", marker.positionSource == PositionSource::parser}});
    return recordText(list, false, "Array<MarkerWireDTO>");
}

// Each position is prefixed with its length in bytes so that entries stay distinct once joined:
// "1" and "23" give "1:12:23", while "12" and "3" give "1:32:12". Duplicates are kept, so two
// markers at one position differ from a single marker there.
std::string positionMultiset(const std::vector<MarkerState>& markers) {
    std::vector<std::string> entries;
    for (const auto& marker : markers)
        entries.push_back(std::to_string(marker.position.size()) + ":" + marker.position);
    // Byte order of UTF-8 is the order of Unicode scalar values.
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& entry : entries)
        out += entry;
    return out;
}

// Answers from the cache alone, without a router call. Markers that the cache still holds are
// returned even when the list is not readable now, so the members beside the data tell a client
// how far to rely on them.
ReadResult readMarkers(const std::string& uri, const ReadServices& services) {
    struct Copy {
        std::vector<MarkerState> markers;
        Date fetchedAt;
        bool axOccluded;
        bool readable;
        bool pollAttempted;
    };
    // The markers and their flags are copied in one isolated call, so they describe the same
    // moment.
    auto copy = services.cache->isolated([](StateCache::Isolated& state) {
        return Copy{state.markers, state.markersFetchedAt, state.axOccluded, state.markersReadable,
                    state.markersPollAttempted};
    });
    // This is also true for an empty list, so a readable project without markers reports its
    // positions as canonical.
    bool allParsed = std::all_of(copy.markers.begin(), copy.markers.end(),
                                 [](const MarkerState& m) { return m.positionSource == PositionSource::parser; });
    // An unreadable list with three cached markers gives source "cache", verified_empty false and
    // positions_canonical false, even if the parser supplied all three. An empty list counts as
    // verified just when it was readable.
    json extra{{"source", copy.readable ? "ax_live" : (copy.markers.empty() ? "unreadable" : "cache")},
               {"readable", copy.readable},
               {"verified_empty", copy.readable && copy.markers.empty()},
               {"position_multiset", positionMultiset(copy.markers)},
               {"positions_canonical", copy.readable && allParsed}};
    if (!copy.readable)
        extra["reason"] = copy.pollAttempted ? "marker_list_not_open" : "markers_not_polled_yet";
    auto stamp = cacheStamp(copy.fetchedAt, services.currentTime());
    return contents(uri, stateEnvelope(stamp, copy.axOccluded, extra, encodeMarkerData(copy.markers)));
}

// A failed route becomes an error body, not a failed read. A successful answer passes through
// unchanged if it is a JSON object or array; plain text, or a bare scalar such as 42, is wrapped
// in a message member.
ReadResult readMIDIPorts(const std::string& uri, const ReadServices& services) {
    auto answer = services.router->route("midi.list_ports", {});
    if (!answer.isSuccess())
        return contents(uri, recordText(json{{"error", answer.text}}, false, "Dictionary"));
    if (isValidUTF8(answer.text)) {
        // The last argument turns parser exceptions off, so malformed text yields a discarded
        // value and falls through to the message wrapper.
        auto parsed = json::parse(answer.text, nullptr, false);
        if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array()))
            return contents(uri, answer.text);
    }
    return contents(uri, recordText(json{{"message", answer.text}}, false, "Dictionary"));
}

ReadResult readMCUState(const std::string& uri, const ReadServices& services) {
    // Connection and display are taken together, so a concurrent update cannot pair one's old
    // value with the other's new one.
    auto [connection, display] = services.cache->isolated([](StateCache::Isolated& state) {
        return std::pair{state.mcuConnection, state.mcuDisplay};
    });
    json connectionJSON = toJSON(connection);
    // The shared encoder's dates carry their milliseconds.
    if (connection.lastFeedbackAt)
        connectionJSON["lastFeedbackAt"] = formatISO8601Fractional(*connection.lastFeedbackAt);
    json body{{"connection", connectionJSON}, {"display", toJSON(display)}};
    return contents(uri, recordText(body, true, "MCUStateDTO"));
}

// Refreshes the region cache through the router, then filters it by track. An index that no region
// carries, negative ones included, gives an empty array and not an error.
ReadResult readTrackRegions(std::int64_t index, const std::string& uri, const ReadServices& services) {
    // The project identity is captured before the route call, so the inventory is filed with the
    // project that was current when the read began, even if another one is opened meanwhile.
    auto identity = services.cache->isolated([](StateCache::Isolated& state) { return state.currentProjectIdentity(); });
    auto answer = services.router->route("region.get_regions", {});
    ProjectDispatcher::cacheRegionInventory(answer.text, !answer.isSuccess(), *services.cache, identity);
    // The rows come from the cache and not from the answer text, so after a failed route the
    // response is built from whatever regions the cache holds at this point.
    auto regions = services.cache->isolated([](StateCache::Isolated& state) { return state.regions; });
    json kept = json::array();
    for (const auto& region : regions)
        if (region.trackIndex == index)
            kept.push_back(toJSON(region));
    return contents(uri, recordText(kept, false, "Array<RegionState>"));
}

// A missing provider gives a readable body, while a provider that reports an error fails the read
// itself with an internal error.
ReadResult readProjectAudit(const std::string& uri, const ReadServices& services) {
    if (!services.providers.projectAudit)
        return contents(uri, unavailableBody("session audit"));
    // The button titles are copied out first, so the provider runs outside the cache's isolated
    // section.
    auto buttons = services.cache->isolated([](StateCache::Isolated& state) { return state.blockingDialogButtons; });
    auto report = services.providers.projectAudit(buttons);
    if (!report)
        return std::unexpected(ResourceError::internalError("audit encode failed: " + report.error()));
    return contents(uri, std::move(*report));
}

ReadResult readProjectCleanupPlan(const std::string& uri, const ReadServices& services) {
    if (!services.providers.projectCleanupPlan)
        return contents(uri, unavailableBody("session audit's cleanup plan"));
    auto report = services.providers.projectCleanupPlan();
    if (!report)
        return std::unexpected(ResourceError::internalError("cleanup_plan encode failed: " + report.error()));
    return contents(uri, std::move(*report));
}

// Repeats the provider checks made by the three readers of these URIs. If one of those checks
// changes, the set must change with it, or the listing and the reader's answer will disagree.
std::set<std::string> unavailableResourceURIs(const ReadServices& services) {
    std::set<std::string> out;
    if (!services.providers.systemHealth)
        out.insert("logic://system/health");
    if (!services.providers.projectAudit)
        out.insert("logic://project/audit");
    if (!services.providers.projectCleanupPlan)
        out.insert("logic://project/cleanup-plan");
    return out;
}

// This provider returns plain text with no error channel, so there is no failure branch as in the
// audit readers.
ReadResult readSystemHealth(const std::string& uri, const ReadServices& services) {
    if (!services.providers.systemHealth)
        return contents(uri, unavailableBody("system health report"));
    return contents(uri, services.providers.systemHealth());
}

} // namespace corvane::ResourceHandlers
