// logic://mixer and logic://mixer/{strip}: the census capture's channel strips, their stable strip
// references when the capture holds them, the control surface's connection and the routing graph.

#include "Corvane/Resources/ResourceHandlers.hpp"

#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane::ResourceHandlers {

using json = nlohmann::json;

namespace {

// Builds the mixer bodies from one capture of the session plus the time the mixer was last
// fetched. Both readers take the capture first and work only from it for strips and references, so
// a strip and its reference belong to the same moment. Whether the capture has a target snapshot
// selects the form: plain records without one, records carrying references with one. In the second
// form an incomplete capture fails the read. This limit, in seconds, decides whether the data is
// labelled as a fresh poll: an age of 4 passes, an age of 6 is stale.
constexpr double mixerMaxAgeSeconds = 5.0;

struct MixerCapture {
    SessionPopulationObservation::Capture capture;
    Date mixerFetchedAt;
};

// The fetch time is read from the cache in a separate isolated step after the capture, so the
// distantPast given at construction is only a placeholder until then.
MixerCapture takeCapture(const ReadServices& services) {
    auto now = [&services] { return services.currentTime(); };
    // A resource reads no project file: the capture's reading has no file track count.
    MixerCapture out{SessionPopulationObservation::capture(*services.cache, services.registry.get(),
                                                           LogicProjectFileReader::Runtime::inert(), std::nullopt,
                                                           now, std::nullopt, [] { return false; }),
                     distantPast};
    out.mixerFetchedAt = services.cache->isolated([](StateCache::Isolated& state) { return state.mixerFetchedAt; });
    return out;
}

ResourceError mixerStale() {
    return ResourceError::internalError("mixer target snapshot became stale during resource emission");
}

// The strip's compact form read back, with its stable reference when the capture has one.
json referencedStrip(const SessionPopulationObservation::Capture& capture, std::size_t position) {
    json object = readBack(recordText(toJSON(capture.channelStrips[position]), true, "ChannelStripState"));
    // Setting a string key on a JSON array throws, so anything that is not an object is replaced
    // by an empty one before the reference is added.
    if (!object.is_object())
        object = json::object();
    // References are looked up by position in the capture, not by track index. A strip without one
    // is still emitted, just without the key.
    if (auto reference = capture.stableMixerReference(position))
        object["mixer_strip_ref"] = reference->rawValue;
    return object;
}

} // namespace

ReadResult readMixer(const std::string& uri, const ReadServices& services) {
    auto taken = takeCapture(services);
    const auto& capture = taken.capture;
    auto connection = services.cache->isolated([](StateCache::Isolated& state) { return state.mcuConnection; });
    std::string strips;
    if (!capture.targetSnapshot) {
        json list = json::array();
        for (const auto& strip : capture.channelStrips)
            list.push_back(toJSON(strip));
        strips = recordText(list, false, "Array<ChannelStripState>");
    } else {
        // The whole read is refused rather than answering strips that silently lack their
        // references.
        if (!capture.issued || !capture.mixerReferences)
            return std::unexpected(mixerStale());
        json list = json::array();
        for (std::size_t p = 0; p < capture.channelStrips.size(); ++p)
            list.push_back(referencedStrip(capture, p));
        strips = dictionaryBody(list);
    }
    // One clock reading serves the stamp, the source word and the feedback age, so the three
    // cannot disagree within one body.
    Date now = services.currentTime();
    auto stamp = cacheStamp(taken.mixerFetchedAt, now);
    auto source = mixerDataSource(taken.mixerFetchedAt, now, mixerMaxAgeSeconds);
    std::string graph = services.providers.routingGraph ? services.providers.routingGraph(capture)
                                                        : unavailableBody("routing graph");
    // The versioned members are derived from the finished strips text, so this must stay after
    // both branches above. When versioning is off, extra stays empty and adds nothing to the
    // envelope.
    std::optional<json> extra;
    if (services.versionedCacheEnabled())
        extra = versionedMembersFor(services, CacheSectionID::mixer, strips);
    return contents(uri, mixerCollectionEnvelope(stamp, source, capture.before.axOccluded, connection.isConnected,
                                                 connection.registeredAsDevice,
                                                 connection.lastFeedbackAgeMilliseconds(now), strips, graph, extra));
}

ReadResult readMixerStrip(std::int64_t index, const std::string& uri, const ReadServices& services) {
    auto taken = takeCapture(services);
    const auto& capture = taken.capture;
    // The requested index is a track index, while the capture is addressed by position. With track
    // indices 0, 2 and 5, asking for 5 gives position 2. If an index occurs twice, the first strip
    // wins.
    std::optional<std::size_t> position;
    for (std::size_t p = 0; p < capture.channelStrips.size(); ++p)
        if (capture.channelStrips[p].trackIndex == index) {
            position = p;
            break;
        }
    // An unknown index is answered as contents holding a failure body, not as a ResourceError. For
    // strips 0, 2 and 5, a request for 3 reports a count of 3 and the sorted list [0, 2, 5]; an
    // empty capture reports 0 and an empty list. This comes before the stale check, so the hint is
    // given even when references are incomplete.
    if (!position) {
        std::vector<std::int64_t> indices;
        for (const auto& strip : capture.channelStrips)
            indices.push_back(strip.trackIndex);
        std::sort(indices.begin(), indices.end());
        auto count = static_cast<std::int64_t>(indices.size());
        std::string hint = "No channel strip at index " + std::to_string(index) + "; " + std::to_string(count) +
                           " channel strip(s) available. Read the parent collection resource for the current valid "
                           "indices.";
        return contents(uri, HonestContract::encodeFailure(HonestContract::FailureError::indexOutOfRange, hint,
                                                           json{{"available_count", count},
                                                                {"available_indices", indices},
                                                                {"collection", "channel strip"},
                                                                {"requested_index", index},
                                                                {"uri", uri}}));
    }
    Date now = services.currentTime();
    auto stamp = cacheStamp(taken.mixerFetchedAt, now);
    auto source = mixerDataSource(taken.mixerFetchedAt, now, mixerMaxAgeSeconds);
    std::string strip;
    if (!capture.targetSnapshot) {
        strip = recordText(toJSON(capture.channelStrips[*position]), false, "ChannelStripState");
    } else {
        // Same rule as for the collection: with a target snapshot, a strip is answered only from a
        // complete capture.
        if (!capture.issued || !capture.mixerReferences)
            return std::unexpected(mixerStale());
        strip = dictionaryBody(referencedStrip(capture, *position));
    }
    return contents(uri, mixerStripEnvelope(stamp, source, strip));
}

} // namespace corvane::ResourceHandlers
