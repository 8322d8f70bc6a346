/*
 * Builds the JSON texts that resource reads answer with, and holds the raw URI checks that run
 * before a router parses. Envelopes are put together as text: fixed members are written by hand,
 * while data that is already encoded is spliced in unchanged, so each spliced argument must be
 * complete JSON. Optional members pass through `extraMembersJSON`, which drops what cannot be
 * written instead of failing the body. A section's revision numbers and its hash tag are made as a
 * JSON object that can be merged into those optional members.
 */
#include "Corvane/Resources/ResourceBodies.hpp"

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/State/SessionPopulationReport.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace corvane::ResourceHandlers {

using json = nlohmann::json;

ReadResult contents(const std::string& uri, std::string text) {
    return std::vector<ResourceContents>{ResourceContents{uri, "application/json", std::move(text)}};
}

std::string dictionaryBody(const json& dictionary) {
    auto written = writeJSON(dictionary, true);
    // Both failures lead to the fixed fallback text, so a caller always gets a body and needs no
    // error path.
    if (!written || !isValidUTF8(*written))
        return std::string(fallbackBody);
    return std::move(*written);
}

json readBack(const std::string& recordText) {
    // Parsing with exceptions off marks bad text as discarded. Scalars, a plain null included,
    // also become {}, so the result is always an object or an array.
    auto value = json::parse(recordText, nullptr, false);
    if (value.is_discarded() || !(value.is_object() || value.is_array()))
        return json::object();
    return value;
}

CacheStamp cacheStamp(std::optional<Date> time, Date now) {
    // `distantPast` stands for "never fetched"; without this test it would be reported as an
    // enormous age.
    if (!time || *time <= distantPast)
        return {};
    return {secondsBetween(*time, now), formatISO8601Fractional(*time)};
}

std::string doubleOrNull(const std::optional<double>& value) {
    // JSON has no form for NaN or infinity, so they are written as null.
    if (!value || !std::isfinite(*value))
        return "null";
    char buffer[64];
    // Writes the shortest text that reads back as the same double, at most 24 characters, so the
    // buffer suffices.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *value);
    std::string text(buffer, end);
    // Keeps a whole number recognisable as a floating value: 5 is written "5" and becomes "5.0",
    // while "1e+21" already has its exponent and stays.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

// Adds quotes but escapes nothing, so the value must hold no quote, backslash or control
// character. The envelopes here pass it the stamp's ISO 8601 time.
std::string jsonStringOrNull(const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : std::string("null");
}

// Returns the members without braces and with a leading comma, {"a":1} becoming ,"a":1, so the
// text can follow an earlier member directly. With nothing to add it is empty and leaves no stray
// comma.
std::string extraMembersJSON(const std::optional<json>& extra) {
    if (!extra || !extra->is_object() || extra->empty())
        return {};
    json kept = json::object();
    for (const auto& [key, value] : extra->items())
        if (writeJSON(json{{"v", value}}, true))
            kept[key] = value;
    if (kept.empty())
        return {};
    auto written = writeJSON(kept, true);
    if (!written || written->size() < 2 || written->front() != '{' || written->back() != '}')
        return {};
    auto inner = written->substr(1, written->size() - 2);
    return inner.empty() ? std::string() : "," + inner;
}

namespace {
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
} // namespace

bool isWellFormedPercentEncoding(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // "%2" ends too early and "%zz" has no hex digits, so both are refused. What the bytes
        // decode to is not judged here.
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
            return false;
        i += 2;
    }
    return true;
}

// Does not check that the URI starts with the prefix, it only skips that many characters;
// `parseCatalogueURI` does the comparing.
std::optional<ResourceError> precheckResourceURI(std::string_view uri, std::string_view hostWord) {
    std::string prefix = "logic://" + std::string(hostWord);
    // The `min` keeps `substr` from throwing when the URI is shorter than the prefix.
    auto rest = uri.substr(std::min(uri.size(), prefix.size()));
    // The fragment goes first, so a '%' in it is not blamed on the path or the query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    auto question = rest.find('?');
    auto path = rest.substr(0, question);
    // Any '%' is refused in a path, even a complete escape such as "%20"; a query may carry
    // well-formed ones.
    if (path.find('%') != std::string_view::npos)
        return ResourceError::invalidParams("Malformed " + std::string(hostWord) + " resource path: " +
                                            std::string(path));
    if (question != std::string_view::npos) {
        auto query = rest.substr(question + 1);
        if (!isWellFormedPercentEncoding(query))
            return ResourceError::invalidParams("Malformed search query encoding: " + std::string(query));
    }
    return std::nullopt;
}

std::string stateEnvelope(const CacheStamp& stamp, bool axOccluded, const std::optional<json>& extra,
                          std::string_view data) {
    std::string out = "{\"cache_age_sec\":" + doubleOrNull(stamp.cacheAgeSec) +
                      ",\"fetched_at\":" + jsonStringOrNull(stamp.fetchedAt) +
                      ",\"ax_occluded\":" + (axOccluded ? "true" : "false") + extraMembersJSON(extra) + ",\"data\":";
    out.append(data);
    out += '}';
    return out;
}

std::string mixerCollectionEnvelope(const CacheStamp& stamp, std::string_view dataSource, bool axOccluded,
                                    bool mcuConnected, bool mcuRegistered,
                                    std::optional<std::int64_t> lastFeedbackAgeMs, std::string_view strips,
                                    std::string_view routingGraph, const std::optional<json>& extra) {
    // One flag feeds two keys, "mcu_registered" and "registered", so they cannot disagree.
    std::string registered = mcuRegistered ? "true" : "false";
    std::string out = "{\"cache_age_sec\":" + doubleOrNull(stamp.cacheAgeSec) + ",\"data_source\":\"" +
                      std::string(dataSource) + "\",\"fetched_at\":" + jsonStringOrNull(stamp.fetchedAt) +
                      ",\"ax_occluded\":" + (axOccluded ? "true" : "false") +
                      ",\"mcu_connected\":" + (mcuConnected ? "true" : "false") + ",\"mcu_registered\":" +
                      registered + ",\"mcu_last_feedback_age_ms\":" +
                      (lastFeedbackAgeMs ? std::to_string(*lastFeedbackAgeMs) : std::string("null")) +
                      ",\"registered\":" + registered + ",\"strips\":";
    out.append(strips);
    out += ",\"routing_graph\":";
    out.append(routingGraph);
    // The extra members come last and bring their own comma, so nothing may be written between
    // them and the closing brace.
    out += extraMembersJSON(extra);
    out += '}';
    return out;
}

std::string mixerStripEnvelope(const CacheStamp& stamp, std::string_view dataSource, std::string_view strip) {
    std::string out = "{\"cache_age_sec\":" + doubleOrNull(stamp.cacheAgeSec) + ",\"data_source\":\"" +
                      std::string(dataSource) + "\",\"fetched_at\":" + jsonStringOrNull(stamp.fetchedAt) +
                      ",\"strip\":";
    out.append(strip);
    out += '}';
    return out;
}

std::string mixerDataSource(Date fetchedAt, Date now, double maxAgeSeconds) {
    // The census report grades the Mixer by the same rule.
    return SessionPopulationObservation::mixerDataSource(fetchedAt, now, maxAgeSeconds);
}

std::uint64_t fnv1a64(std::uint64_t start, std::string_view text) {
    std::uint64_t hash = start;
    // The bytes must be unsigned: as a signed char, 0xE9 would extend to a 64-bit value with its
    // high bits set and change the hash. The multiplication wraps modulo 2^64, and passing a
    // result back as `start` continues the hash over a further text.
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string entityTag(std::string_view data) {
    // Sixteen hex digits, padded with zeros, and the terminating null make 17.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(fnv1a64(fnvOffsetBasis, data)));
    return buffer;
}

json versionedEnvelopeMembers(std::uint64_t projectEpoch, std::uint64_t sectionRevision,
                              std::uint64_t droppedStaleWrites, std::string_view data) {
    return json{{"project_epoch", projectEpoch},
                {"section_revision", sectionRevision},
                {"dropped_stale_writes", droppedStaleWrites},
                {"etag", entityTag(data)}};
}

json mergedMembers(const json& extra, const json& versioned) {
    // An `extra` that is not an object counts as empty. On a shared key the versioned value wins,
    // so a caller's own "etag" is replaced.
    json merged = extra.is_object() ? extra : json::object();
    for (const auto& [key, value] : versioned.items())
        merged[key] = value;
    return merged;
}

std::string unavailableBody(const std::string& what) {
    return HonestContract::encodeFailure(HonestContract::FailureError::notImplemented,
                                         "The " + what + " is not available in this build.",
                                         json{{"source", "unavailable"}, {"readable", false}, {"data", nullptr},
                                              {"write_attempted", false}});
}

} // namespace corvane::ResourceHandlers
