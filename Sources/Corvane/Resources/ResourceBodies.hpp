#pragma once

// What every logic:// reader shares: the one contents record a read answers, its refusals, how a body
// is written (dictionaries with sorted keys and a fixed fallback, records through the shared encoder),
// the timestamp pair, the member splice, the raw checks of catalogue URIs, the envelopes that say how
// old and how trustworthy cache-backed data is, and the entity tag of their versioned form.

#include "Corvane/Core/JSONHelpers.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::ResourceHandlers {

/// One resource contents record: the URI exactly as requested, "application/json" and the body.
struct ResourceContents {
    std::string uri;
    std::string mimeType = "application/json";
    std::string text;
    friend bool operator==(const ResourceContents&, const ResourceContents&) = default;
};

/// A refused or failed read: the JSON-RPC error code and its message.
struct ResourceError {
    enum class Kind { invalidParams, internalError };
    Kind kind = Kind::invalidParams;
    std::string message;
    int code() const { return kind == Kind::invalidParams ? -32602 : -32603; }
    static ResourceError invalidParams(std::string message) { return {Kind::invalidParams, std::move(message)}; }
    static ResourceError internalError(std::string message) { return {Kind::internalError, std::move(message)}; }
    friend bool operator==(const ResourceError&, const ResourceError&) = default;
};

/// A read's answer: exactly one record, or the error.
using ReadResult = std::expected<std::vector<ResourceContents>, ResourceError>;

ReadResult contents(const std::string& uri, std::string text);

/// The body answered in place of a dictionary that cannot be written.
inline constexpr std::string_view fallbackBody = "{\"error\":\"resource JSON encoding failed\"}";

/// Compact, keys sorted at every level, "/" escaped; the fallback body when the value cannot be written.
std::string dictionaryBody(const nlohmann::json& dictionary);
/// A record's compact text read back as a JSON value (object or array), {} when it does not read back.
nlohmann::json readBack(const std::string& recordText);

/// The cache age in seconds and the fetch time, both null for no time or the distant past.
struct CacheStamp {
    std::optional<double> cacheAgeSec;
    std::optional<std::string> fetchedAt;
    friend bool operator==(const CacheStamp&, const CacheStamp&) = default;
};
CacheStamp cacheStamp(std::optional<Date> time, Date now);
/// A double in its shortest round-trip form with at least one fractional digit, or null.
std::string doubleOrNull(const std::optional<double>& value);
/// The fetch time between quotes, unescaped, or null.
std::string jsonStringOrNull(const std::optional<std::string>& value);
/// "," + the valid members written compactly with sorted keys, or the empty text.
std::string extraMembersJSON(const std::optional<nlohmann::json>& extra);

/// True when every "%" starts a well-formed escape.
bool isWellFormedPercentEncoding(std::string_view text);
/// The raw checks of a catalogue URI (`hostWord` such as "stock-plugins"), before it is parsed.
std::optional<ResourceError> precheckResourceURI(std::string_view uri, std::string_view hostWord);

// ---- Envelopes ----

/// {"cache_age_sec":A,"fetched_at":F,"ax_occluded":FLAG EXTRA,"data":DATA}
std::string stateEnvelope(const CacheStamp& stamp, bool axOccluded, const std::optional<nlohmann::json>& extra,
                          std::string_view data);
/// The mixer collection form; `extra` holds the versioned members only.
std::string mixerCollectionEnvelope(const CacheStamp& stamp, std::string_view dataSource, bool axOccluded,
                                    bool mcuConnected, bool mcuRegistered,
                                    std::optional<std::int64_t> lastFeedbackAgeMs, std::string_view strips,
                                    std::string_view routingGraph, const std::optional<nlohmann::json>& extra);
/// {"cache_age_sec":A,"data_source":"WORD","fetched_at":F,"strip":STRIP}
std::string mixerStripEnvelope(const CacheStamp& stamp, std::string_view dataSource, std::string_view strip);
/// "mixer_not_visible", "ax_poll" (age not above `maxAge`) or "cache_stale".
std::string mixerDataSource(Date fetchedAt, Date now, double maxAgeSeconds);

inline constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ULL;
std::uint64_t fnv1a64(std::uint64_t start, std::string_view text);
/// 16 lower-case hexadecimal digits.
std::string entityTag(std::string_view data);
nlohmann::json versionedEnvelopeMembers(std::uint64_t projectEpoch, std::uint64_t sectionRevision,
                                        std::uint64_t droppedStaleWrites, std::string_view data);
/// `extra` with the versioned members merged over it.
nlohmann::json mergedMembers(const nlohmann::json& extra, const nlohmann::json& versioned);

/// The honest failure body of a reader whose provider this build does not carry.
std::string unavailableBody(const std::string& what);

} // namespace corvane::ResourceHandlers
