#pragma once

// The readers of the logic:// resources and their front door. `read` answers the two system resources
// itself, marks every other read as client activity in the state cache, and routes the URI (exactly as
// received: never trimmed, decoded or case-folded) to the one reader that serves it, or refuses it.
// No read presses anything in Logic Pro or writes a file; the transport, tempo map, region and port
// resources run read operations through the router.

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Host/LogicProjectFileReader.hpp"
#include "Corvane/Resources/ResourceBodies.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ResourceHandlers {

/// What later parts of the system provide to some readers. An absent provider means this build does not
/// carry it: the reader answers an honest failure body that says so, and the read itself succeeds.
struct Providers {
    /// The text the system tool's "health" command answers.
    std::function<std::string()> systemHealth;
    /// The session audit report as compact JSON; the argument is the blocking-dialog button titles.
    std::function<std::expected<std::string, std::string>(const std::optional<std::vector<std::string>>& buttons)>
        projectAudit;
    /// The cleanup plan report as compact JSON.
    std::function<std::expected<std::string, std::string>()> projectCleanupPlan;
    /// The routing graph text of a census capture.
    std::function<std::string(const SessionPopulationObservation::Capture& capture)> routingGraph;
};

/// The inputs of every read: the server's own cache, router and registry (the registry is optional),
/// how the open project's files are read, the wall clock and the providers.
struct ReadServices {
    std::shared_ptr<StateCache> cache;
    std::shared_ptr<ChannelRouter> router;
    std::shared_ptr<TargetRegistry> registry;
    LogicProjectFileReader::Runtime projectFiles = LogicProjectFileReader::Runtime::inert();
    std::function<Date()> now;
    /// The environment (the versioned-cache flag and the library inventory variables).
    std::function<std::optional<std::string>(const char* name)> environment;
    /// The current working directory (the library inventory's relative candidates).
    std::function<std::string()> currentDirectory;
    Providers providers;

    Date currentTime() const;
    std::optional<std::string> environmentValue(const char* name) const;
    bool versionedCacheEnabled() const;
};

/// The registered resources that, with these services, answer "not available in this build" (their
/// provider is missing).
std::set<std::string> unavailableResourceURIs(const ReadServices& services);

ReadResult read(const std::string& uri, const ReadServices& services);
ReadResult dispatchRead(const std::string& uri, const ReadServices& services);

/// An optional sign and one or more ASCII digits, fitting a signed 64-bit integer.
std::optional<std::int64_t> parseIntegerIndex(std::string_view text);

// ---- Transport and tempo map ----
struct LiveTransportStateReadback {
    std::optional<TransportState> state;
    std::optional<std::string> errorCode;
};
LiveTransportStateReadback readLiveTransportState(ChannelRouter& router);
/// The lastUpdated text with or without fractional seconds; nothing for anything undecodable.
std::optional<TransportState> decodeTransportState(std::string_view text);
nlohmann::json transportProvenance(const LiveTransportStateReadback& readback, const TransportState& cached);
ReadResult readTransportState(const std::string& uri, const ReadServices& services);
ReadResult readTempoMap(const std::string& uri, const ReadServices& services);

// ---- Tracks ----
nlohmann::json collapsedTrackStacks(const std::vector<TrackState>& rows);
ReadResult readTracks(const std::string& uri, const ReadServices& services);
ReadResult readTrack(std::int64_t index, const std::string& uri, const ReadServices& services);

// ---- Mixer ----
ReadResult readMixer(const std::string& uri, const ReadServices& services);
ReadResult readMixerStrip(std::int64_t index, const std::string& uri, const ReadServices& services);

// ---- Project info ----
bool isSameProjectBundle(const std::string& path, const std::string& bundlePath);
std::optional<std::int64_t> liveTrackCount(const std::vector<TrackState>& tracks, Date tracksFetchedAt);
ReadResult readProjectInfo(const std::string& uri, const ReadServices& services);

// ---- Markers, MIDI ports, control surface ----
std::string encodeMarkerData(const std::vector<MarkerState>& markers);
/// Length-prefixed positions, sorted: independent of marker order and names.
std::string positionMultiset(const std::vector<MarkerState>& markers);
ReadResult readMarkers(const std::string& uri, const ReadServices& services);
ReadResult readMIDIPorts(const std::string& uri, const ReadServices& services);
ReadResult readMCUState(const std::string& uri, const ReadServices& services);

// ---- Regions, audit, cleanup plan, health, operations ----
ReadResult readTrackRegions(std::int64_t index, const std::string& uri, const ReadServices& services);
ReadResult readProjectAudit(const std::string& uri, const ReadServices& services);
ReadResult readProjectCleanupPlan(const std::string& uri, const ReadServices& services);
ReadResult readSystemHealth(const std::string& uri, const ReadServices& services);
ReadResult readOperationCatalogue(const std::string& uri, const ReadServices& services);

// ---- Library inventory ----
inline constexpr std::uintmax_t libraryInventorySizeCap = 67108864;
inline constexpr std::string_view libraryInventoryNotCachedBody =
    "{\"cached\":false,\"note\":\"Run logic_library scan to populate (or set CORVANE_LIBRARY_INVENTORY env var)\"}";
std::vector<std::string> libraryInventoryCandidatePaths(const ReadServices& services);
std::vector<std::string> libraryInventoryAllowlist(const ReadServices& services);
std::optional<std::string> resolveLibraryInventoryPath(const std::string& candidate,
                                                       const std::vector<std::string>& allowlist,
                                                       const ReadServices& services);
ReadResult readLibraryInventory(const std::string& uri, const ReadServices& services);

/// The four versioned members for a section: the registry's project epoch (0 without a registry), the
/// section's counters and the entity tag over `data`.
nlohmann::json versionedMembersFor(const ReadServices& services, CacheSectionID section, std::string_view data);

/// The record JSON writer of the readers: the shared encoder's text, or its error object.
std::string recordText(const nlohmann::json& value, bool compact, const std::string& typeName);

} // namespace corvane::ResourceHandlers
