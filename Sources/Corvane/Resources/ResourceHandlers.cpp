/*
 * Takes a resource URI to the reader that serves it and supplies the helpers that readers share
 * for time, environment, index parsing and JSON text. A request enters through read, which answers
 * two system resources at once and stamps client activity for the rest before calling
 * dispatchRead. That function tries the catalogue families, then the indexed track and mixer
 * forms, then a table of exact URIs, and refuses what is left. Calling dispatchRead directly skips
 * the activity stamp and does not reach the two system resources.
 */
#include "Corvane/Resources/ResourceHandlers.hpp"

#include "Corvane/Core/Registry/OperationCatalog.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <limits>
#include <unistd.h>

namespace corvane::ResourceHandlers {

using json = nlohmann::json;

// An injected clock replaces the system clock, so every time stamp taken through this method can
// be controlled from outside.
Date ReadServices::currentTime() const { return now ? now() : std::chrono::system_clock::now(); }

// An injected environment replaces the process environment completely: if it has no value for a
// name, getenv is not asked.
std::optional<std::string> ReadServices::environmentValue(const char* name) const {
    if (environment)
        return environment(name);
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

// Just the exact text "1" turns the feature on; "true", an empty value or an unset variable leaves
// it off.
bool ReadServices::versionedCacheEnabled() const {
    // Read on every call, so a change of the variable shows at the next read.
    return environmentValue("CORVANE_ADR006_VERSIONED_CACHE") == std::optional<std::string>("1");
}

std::string recordText(const json& value, bool compact, const std::string& typeName) {
    return detail::encodeFilledNeverFailing(typeName, compact, [&](json& out) { out = value; });
}

// The whole text must be a number: "007" gives 7, "+3" gives 3 and "-0" gives 0, while "3 ", "1.5"
// and text with a second sign give nothing.
std::optional<std::int64_t> parseIntegerIndex(std::string_view text) {
    std::size_t pos = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        pos = 1;
    }
    // Catches both empty text and a lone sign, which would otherwise pass as zero.
    if (pos == text.size())
        return std::nullopt;
    // Accumulated as a negative number so that the lowest value fits too.
    std::int64_t value = 0;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c < '0' || c > '9')
            return std::nullopt;
        int digit = c - '0';
        // Tests for overflow before it can happen. With value at -922337203685477580, a digit of 8
        // gives the limit -922337203685477580 and is accepted, reaching the lowest 64-bit value
        // exactly; a digit of 9 gives the limit -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so 9223372036854775808 without a minus
        // sign is refused here; negating it would overflow.
        if (value == lowest)
            return std::nullopt;
        return -value;
    }
    return value;
}

ReadResult readOperationCatalogue(const std::string& uri, const ReadServices& services) {
    json catalogue = makeOperationCatalogSnapshot(services.currentTime());
    return contents(uri, recordText(catalogue, true, "OperationCatalogSnapshot"));
}

// The health and operations resources return before the stamp, so asking for them does not change
// lastToolAccess.
ReadResult read(const std::string& uri, const ReadServices& services) {
    if (uri == "logic://system/health")
        return readSystemHealth(uri, services);
    if (uri == "logic://system/operations")
        return readOperationCatalogue(uri, services);
    // Stamped before the URI is examined: a refused read still counts as client activity.
    if (services.cache) {
        auto now = services.currentTime();
        services.cache->isolated([now](StateCache::Isolated& state) { state.lastToolAccess = now; });
    }
    return dispatchRead(uri, services);
}

namespace {

bool isFamilyURI(std::string_view uri, std::string_view collection) {
    if (!uri.starts_with(collection))
        return false;
    auto rest = uri.substr(collection.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?';
}

} // namespace

ReadResult dispatchRead(const std::string& uri, const ReadServices& services) {
    static constexpr std::array<std::string_view, 5> families{"stock-plugins", "stock-instruments", "session-players",
                                                              "workflow-plans", "workflow-skills"};
    for (auto host : families) {
        if (!isFamilyURI(uri, "logic://" + std::string(host)))
            continue;
        // A catalogue provider receives the URI unchecked and answers for the whole family. The
        // precheck runs just when there is no provider, so that a malformed URI is still refused
        // and not reported as unavailable.
        if (services.providers.catalogue)
            return services.providers.catalogue(uri, host);
        if (auto refusal = precheckResourceURI(uri, host))
            return std::unexpected(*refusal);
        return contents(uri, unavailableBody(std::string(host) + " catalogue"));
    }
    std::string_view view = uri;
    constexpr std::string_view tracksPrefix = "logic://tracks/";
    if (view.starts_with(tracksPrefix)) {
        auto rest = view.substr(tracksPrefix.size());
        constexpr std::string_view regions = "/regions";
        if (rest.ends_with(regions))
            if (auto index = parseIntegerIndex(rest.substr(0, rest.size() - regions.size())))
                return readTrackRegions(*index, uri, services);
        // A negative index such as "-1" parses, so readTrack answers it with its index failure
        // body, while "abc" ends as an unknown URI.
        if (auto index = parseIntegerIndex(rest))
            return readTrack(*index, uri, services);
    }
    constexpr std::string_view mixerPrefix = "logic://mixer/";
    if (view.starts_with(mixerPrefix))
        if (auto index = parseIntegerIndex(view.substr(mixerPrefix.size())))
            return readMixerStrip(*index, uri, services);
    using Reader = ReadResult (*)(const std::string&, const ReadServices&);
    // These match on the whole string, so a trailing slash or a query is refused. The array size
    // must equal the number of entries: too large a size would leave an empty name with a null
    // reader, which an empty URI would then call.
    static const std::array<std::pair<std::string_view, Reader>, 11> exact{{
        {"logic://transport/state", readTransportState},
        {"logic://tempo/map", readTempoMap},
        {"logic://tracks", readTracks},
        {"logic://mixer", readMixer},
        {"logic://markers", readMarkers},
        {"logic://project/info", readProjectInfo},
        {"logic://project/audit", readProjectAudit},
        {"logic://project/cleanup-plan", readProjectCleanupPlan},
        {"logic://midi/ports", readMIDIPorts},
        {"logic://mcu/state", readMCUState},
        {"logic://library/inventory", readLibraryInventory},
    }};
    for (const auto& [exactURI, reader] : exact)
        if (view == exactURI)
            return reader(uri, services);
    return std::unexpected(ResourceError::invalidParams("Unknown resource URI: " + uri));
}

} // namespace corvane::ResourceHandlers
