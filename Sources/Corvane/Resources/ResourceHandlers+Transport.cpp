// logic://transport/state (a live read that refreshes the cached transport) and logic://tempo/map.

#include "Corvane/Resources/ResourceHandlers.hpp"

#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace corvane::ResourceHandlers {

using json = nlohmann::json;

// Anything short of a full record gives nothing: invalid UTF-8, malformed JSON, a value that is
// not an object, or a missing or unreadable lastUpdated. Callers therefore never see a partly
// filled state.
std::optional<TransportState> decodeTransportState(std::string_view text) {
    if (!isValidUTF8(text))
        return std::nullopt;
    auto object = json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    auto stamp = object.find("lastUpdated");
    if (stamp == object.end() || !stamp->is_string())
        return std::nullopt;
    // This reference points into the parsed object, so the date must be parsed from it before the
    // member is overwritten below.
    const auto& stampText = stamp->get_ref<const std::string&>();
    // The fractional form is tried first and the record form second, so either spelling is
    // accepted.
    auto date = parseISO8601Fractional(stampText);
    if (!date)
        date = parseRecordDate(stampText);
    if (!date)
        return std::nullopt;
    // The record's own decoder takes whole seconds; the exact stamp is put back afterwards.
    object["lastUpdated"] = formatRecordDate(*date);
    auto decoded = decodeRecord<TransportState>(object);
    if (!decoded)
        return std::nullopt;
    decoded->lastUpdated = *date;
    return *decoded;
}

// Each return sets exactly one of the two members, the state or the error code, and callers test
// the state to tell success from failure.
LiveTransportStateReadback readLiveTransportState(ChannelRouter& router) {
    auto answer = router.route("transport.get_state", {});
    if (!answer.isSuccess()) {
        // A failure text that carries its own error code passes it on; any other failure gets the
        // general code.
        auto code = HonestContract::failureErrorCode(answer.text);
        return {std::nullopt, code.value_or("live_transport_read_failed")};
    }
    if (auto state = decodeTransportState(answer.text))
        return {std::move(state), std::nullopt};
    return {std::nullopt, std::string("undecodable_live_transport_state")};
}

// A live reading needs no more than its source. Otherwise the cached time stamp decides: one later
// than distantPast gives "cache" with stale true, and a transport that was never read gives
// "default" with stale false. Both are marked unverified.
json transportProvenance(const LiveTransportStateReadback& readback, const TransportState& cached) {
    if (readback.state)
        return json{{"source", "ax_live"}};
    bool cachedReading = cached.lastUpdated > distantPast;
    return json{{"source", cachedReading ? "cache" : "default"},
                {"unverified", true},
                {"stale", cachedReading},
                {"recovery_hint", "live transport refresh unavailable; focus Logic's Tracks window, dismiss modal or "
                                  "plugin dialogs, then retry or run logic_system refresh_cache."},
                {"refresh_error", readback.errorCode.value_or("live_transport_read_failed")}};
}

namespace {

// The tempo is optional extra information, so every failure gives nothing instead of an error. A
// tempo sent as the string "120" is refused, as are zero and negative numbers.
std::optional<double> liveTempo(ChannelRouter& router) {
    auto answer = router.route("transport.get_tempo", {});
    if (!answer.isSuccess())
        return std::nullopt;
    auto object = json::parse(answer.text, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    auto tempo = object.find("tempo");
    if (tempo == object.end() || !tempo->is_number())
        return std::nullopt;
    double value = tempo->get<double>();
    if (!std::isfinite(value) || !(value > 0))
        return std::nullopt;
    return value;
}

// Zero stands for a section that has no entry in the cache's maps yet.
struct SectionCounters {
    std::uint64_t revision = 0;
    std::uint64_t dropped = 0;
};

// Both counters are read in one isolated call so that they belong together. Using find avoids
// adding an entry for a section that was merely asked about.
SectionCounters sectionCounters(StateCache& cache, CacheSectionID section) {
    return cache.isolated([section](StateCache::Isolated& state) {
        SectionCounters counters;
        if (auto it = state.sectionRevisions.find(section); it != state.sectionRevisions.end())
            counters.revision = it->second;
        if (auto it = state.droppedStaleWriteCounts.find(section); it != state.droppedStaleWriteCounts.end())
            counters.dropped = it->second;
        return counters;
    });
}

} // namespace

/// The four versioned members for a section: the registry's epoch (0 without one), then the counters.
json versionedMembersFor(const ReadServices& services, CacheSectionID section, std::string_view data) {
    std::uint64_t epoch = services.registry ? services.registry->projectEpoch() : 0;
    auto counters = sectionCounters(*services.cache, section);
    return versionedEnvelopeMembers(epoch, counters.revision, counters.dropped, data);
}

// Tries a live read first and falls back to the cached transport, so a failed route still gives a
// readable answer, with the failure described in the provenance members.
ReadResult readTransportState(const std::string& uri, const ReadServices& services) {
    auto readback = readLiveTransportState(*services.router);
    struct Copy {
        TransportState transport;
        bool hasDocument;
        bool axOccluded;
    };
    // Storing the reading and copying the result happen in one isolated call, so no other writer
    // can slip in between and the answer holds exactly what was stored. The router call stays
    // outside this section. Without a live state nothing is written and the revision does not
    // move.
    auto copy = services.cache->isolated([&](StateCache::Isolated& state) {
        if (readback.state) {
            // A live reading always lands, as a poll's would, and moves the section's revision.
            state.transport = *readback.state;
            state.bumpSectionRevision(CacheSectionID::transport);
        }
        return Copy{state.transport, state.hasDocument, state.axOccluded};
    });
    // The object is joined by hand because recordText already returns finished JSON text for the
    // state.
    std::string data = "{\"state\":" + recordText(toJSON(copy.transport), false, "TransportState") +
                       ",\"has_document\":" + (copy.hasDocument ? "true" : "false") + "}";
    json extra = transportProvenance(readback, copy.transport);
    // The tempo takes a second router call, made just after a successful state read, so a live
    // tempo is not shown beside a cached transport. If it cannot be read, the member is left out.
    if (readback.state)
        if (auto tempo = liveTempo(*services.router))
            extra["observed_tempo"] = *tempo;
    // The revision was raised above, so the members reported here already count this read's own
    // update.
    if (services.versionedCacheEnabled())
        extra = mergedMembers(extra, versionedMembersFor(services, CacheSectionID::transport, data));
    auto stamp = cacheStamp(copy.transport.lastUpdated, services.currentTime());
    return contents(uri, stateEnvelope(stamp, copy.axOccluded, extra, data));
}

// Works from the router's answer alone and does not use the state cache, so a failed read has no
// older map to fall back on and gives a failure body with null data.
ReadResult readTempoMap(const std::string& uri, const ReadServices& services) {
    auto answer = services.router->route("project.get_tempo_map", {});
    std::optional<json> observation;
    if (answer.isSuccess() && isValidUTF8(answer.text)) {
        // Each contains test stands before the use of [] on the same key, because [] on a mutable
        // object would insert a null member for an absent key. The event count need only be an
        // integer; it is not compared with the number of events.
        auto parsed = json::parse(answer.text, nullptr, false);
        // An observation names its project file and carries a snapshot with a count and its events.
        if (!parsed.is_discarded() && parsed.is_object() && parsed.contains("projectFilePath") &&
            parsed["projectFilePath"].is_string() && parsed.contains("snapshot") && parsed["snapshot"].is_object() &&
            parsed["snapshot"].contains("reportedEventCount") &&
            parsed["snapshot"]["reportedEventCount"].is_number_integer() &&
            parsed["snapshot"].contains("events") && parsed["snapshot"]["events"].is_array())
            observation = std::move(parsed);
    }
    if (!observation) {
        return contents(uri, HonestContract::encodeFailure(
                                 HonestContract::FailureError::readbackUnavailable,
                                 "The live Tempo List returned no decodable target-bound observation.",
                                 json{{"source", "unavailable"},
                                      {"readable", false},
                                      {"complete", false},
                                      {"coverage", "unavailable"},
                                      {"data", nullptr},
                                      {"write_attempted", false}}));
    }
    // Just the snapshot becomes the data; the project file path moves to the members beside it.
    std::string data = recordText((*observation)["snapshot"], false, "Snapshot");
    json extra{{"source", "ax_live"},
               {"readable", true},
               {"complete", false},
               {"coverage", "partial"},
               {"project_file_path", (*observation)["projectFilePath"]},
               {"reason", "tempo_list_count_agreement_only"},
               {"observation_source", "ax_tempo_list_two_pass_count_agreement"}};
    // One clock value serves as both the fetch time and the current time, since the map was read
    // during this call. Two clock calls could show a small false age.
    auto now = services.currentTime();
    return contents(uri, stateEnvelope(cacheStamp(now, now), false, extra, data));
}

} // namespace corvane::ResourceHandlers
