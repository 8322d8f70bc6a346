#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

namespace corvane {

/// The `logic_navigate` tool: playhead moves to bars and markers (proved like the transport's
/// position moves), marker management routed to the channel that owns the Marker List, arrange
/// zoom and view toggles. Parameters are refused before anything is traced or routed.
class NavigateDispatcher {
public:
    /// The transport runtime of the position moves and the cache's marker section.
    struct Runtime {
        TransportDispatcher::Runtime transport;
        /// The cached marker list, read in one visit; empty when the cache has none.
        std::function<std::vector<MarkerState>()> cachedMarkers;
        /// Stores a freshly read Marker List (its fetch time is now).
        std::function<void(const std::vector<MarkerState>&)> storeMarkers;
        static Runtime live(const HandlerDependencies& dependencies);
    };

    static const ToolDefinition& toolDefinition();
    static ToolResult handle(const std::string& command, const nlohmann::json& params, ChannelRouter& router,
                             const Runtime& runtime);

    // Markers.
    static ToolResult gotoMarker(const std::string& command, const nlohmann::json& params, ChannelRouter& router,
                                 const Runtime& runtime);
    static ToolResult navigateToMarker(const MarkerState& marker, const std::string& command, ChannelRouter& router,
                                       const Runtime& runtime);
    static std::string annotateMarkerPositionUncertainty(const std::string& text, PositionSource source);
    static ToolResult createMarker(const std::optional<std::string>& name, ChannelRouter& router,
                                   const Runtime& runtime, const std::optional<TraceID>& trace);
    static std::optional<std::vector<MarkerState>> readMarkerList(ChannelRouter& router, const Runtime& runtime);
    static std::optional<MarkerState> findNewMarker(const std::vector<MarkerState>& after,
                                                    const std::vector<MarkerState>& before);
};

} // namespace corvane
