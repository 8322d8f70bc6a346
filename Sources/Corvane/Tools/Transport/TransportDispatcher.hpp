#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Lookup/LookupRecords.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"

namespace corvane {

/// The `logic_transport` tool: play, stop, record and pause proved from live transport readings
/// before and after one press, the metronome flip judged from the same readings, position moves
/// verified against the playhead, and the other commands passed through as the channel answered.
class TransportDispatcher {
public:
    /// What the verifications wait on and where a strict read leaves the transport state.
    struct Runtime {
        std::function<void(std::chrono::nanoseconds)> sleep;
        /// Receives each strictly read transport state (its JSON text); empty: the reading is not kept.
        std::function<void(const std::string& stateJSON)> storeTransportState;
        /// Seconds since the cached transport state was read; nothing while it holds the defaults.
        std::function<std::optional<double>()> cachedTransportAge;
        std::function<bool()> dialogPresent;
        /// The refusal while a blocking dialog is shown; built from the live interface when empty.
        std::function<ToolResult(const std::string& operation)> blockingDialogRefusal;
        static Runtime live(const HandlerDependencies& dependencies);
    };

    /// One reading of the live transport, as the verifications compare it.
    struct Reading {
        bool isPlaying = false;
        bool isRecording = false;
        std::optional<bool> isMetronomeEnabled;
        double tempo = 120.0;
        std::string position = "1.1.1.1";
        std::optional<std::string> readbackValue;
        std::vector<std::string> readbackComponents;
        std::string timePosition = "00:00:00.000";
        bool carriesReadback() const { return readbackValue && !readbackComponents.empty(); }
        bool completeReadback() const;
    };

    static const ToolDefinition& toolDefinition();
    static ToolResult handle(const std::string& command, const nlohmann::json& params, ChannelRouter& router,
                             const Runtime& runtime);

    /// Reads the transport, moves the playhead to `position` unless it already stands there, and proves
    /// the move by reading the transport back. Shared with the MIDI tool's locate to a bar.
    static ToolResult gotoPositionVerified(const std::string& position, ChannelRouter& router,
                                           const std::optional<TraceID>& trace, const Runtime& runtime);

    // Shared with the other position moves and the tests.
    static bool isValidPositionText(const std::string& text);
    /// 75 / tempo seconds, at least one second; nothing above five seconds or for a tempo that is not
    /// positive and finite.
    static std::optional<std::uint64_t> stillnessGap(double tempo);
    /// The state's position readback when it observed exactly bar, beat, subdivision and tick (as a
    /// set); nothing without a state, without a readback or with any other components.
    static std::optional<AXLogicProElements::TransportPositionReadback>
    completePositionReadback(const std::optional<AXLogicProElements::TransportState>& state);
    static std::optional<Reading> decodeReading(const std::string& text);
    static nlohmann::json observedStateSummary(const Reading& reading);

    // The position pipeline the other tools' moves share.
    /// Routes "transport.get_state"; a decoded reading is also handed to the runtime's store.
    static std::optional<Reading> readLiveTransportState(ChannelRouter& router, const Runtime& runtime);
    /// The unchanged answer when the reading already shows exactly that position; an empty result otherwise.
    static ToolResult positionReadbackRefusal(const std::string& position, const std::optional<Reading>& state);
    /// The answer to a routed move, proved by reading the transport back.
    static ToolResult buildPositionVerifiedResult(const ChannelResult& answer, const std::string& position,
                                                  const std::optional<Reading>& before, ChannelRouter& router,
                                                  const Runtime& runtime);
};

} // namespace corvane
