#pragma once

// The records of what the system knows of Logic Pro: tracks and Mixer strips with what a strip
// carries, the transport, the project, markers, regions and the Mackie Control surface. The
// interface reads produce them, the state cache keeps them, and their JSON forms travel between
// the channel, the poller and the resources. Handles to live interface elements and read-backs
// taken while reading are evidence that never leaves the process: they have no JSON form and are
// absent in every decoded record.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Accessibility/Lookup/LookupRecords.hpp"
#include "Corvane/Core/Host/VirtualMIDIEndpointCensus.hpp"
#include "Corvane/Core/JSONHelpers.hpp"

namespace corvane {

// The records the interface lookups fill are the shared ones.
using TrackType = AXLogicProElements::TrackType;
using AutomationMode = AXLogicProElements::AutomationMode;
using TrackState = AXLogicProElements::TrackState;
using TransportState = AXLogicProElements::TransportState;
using TransportPositionReadback = AXLogicProElements::TransportPositionReadback;
using TransportPositionComponent = AXLogicProElements::TransportPositionComponent;
using MarkerState = AXLogicProElements::MarkerState;
using PositionSource = AXLogicProElements::PositionSource;

/// The date of a record that was never read (written as "0001-01-01T00:00:00Z").
inline constexpr Date distantPast = Date::min();

// ---- Tracks and Mixer strips ----

enum class InputSlotObservationState { observedSource, noSlot, unreadable };

struct InputSlotObservation {
    using State = InputSlotObservationState;
    State state = State::unreadable;
    std::optional<std::string> source;
    bool operator==(const InputSlotObservation&) const = default;
};

struct StripTypeLabelObservation {
    std::string label;
    std::string source;
    bool operator==(const StripTypeLabelObservation&) const = default;
};

struct SendState {
    std::int64_t index = 0;
    std::string destination;
    double level = 0;
    bool isPreFader = false;
    bool operator==(const SendState&) const = default;
};

enum class SendSlotState { observedEmpty, occupiedUnknownDestination, occupiedKnownDestination, unreadable };

struct SendSlotObservation {
    std::int64_t ordinal = 0;
    SendSlotState state = SendSlotState::unreadable;
    std::optional<double> levelRaw;
    std::optional<std::string> levelDescription;
    std::optional<bool> bypassed;
    std::optional<std::string> destinationDisplay;
    std::optional<std::string> checkedDestination;
    std::optional<std::string> destinationSource;
    std::optional<std::vector<std::string>> checkedNonRoutingTitles;
    std::optional<std::string> nonRoutingSource;
    std::optional<std::string> mode;
    std::optional<bool> independentPan;
    std::optional<std::string> modeSource;
    bool operator==(const SendSlotObservation&) const = default;
};

struct PluginSlotState {
    std::int64_t index = 0;
    std::string name;
    bool isBypassed = false;
    bool operator==(const PluginSlotState&) const = default;
};

struct ChannelStripState {
    /// One read-back of a continuous control: observed with its value and range, or no such control.
    struct ScalarReadback {
        enum class Kind { observed, noControl };
        Kind kind = Kind::noControl;
        double raw = 0, minimum = 0, maximum = 0;
        static ScalarReadback observed(double raw, double minimum, double maximum) {
            return {Kind::observed, raw, minimum, maximum};
        }
        static ScalarReadback noControl() { return {}; }
        // Floating-point equality: an observed not-a-number never equals itself.
        bool operator==(const ScalarReadback& other) const {
            if (kind != other.kind) return false;
            return kind == Kind::noControl ||
                   (raw == other.raw && minimum == other.minimum && maximum == other.maximum);
        }
    };

    std::int64_t trackIndex = 0;
    std::optional<AXMixerStripBinding::Binding> physicalBinding;
    std::optional<AXMixerInputSlotBinding> inputSlotBinding;
    std::optional<StripTypeLabelObservation> typeLabelObservation;
    std::optional<AXMixerTypeLabelBinding> typeLabelBinding;
    std::optional<std::string> name;
    std::optional<std::string> nameReadError;
    double volume = 0;
    double pan = 0;
    std::optional<ScalarReadback> volumeReadback;
    std::optional<ScalarReadback> panReadback;
    std::optional<std::vector<SendState>> sends;
    std::optional<std::vector<SendSlotObservation>> sendSlots;
    std::optional<std::string> input;
    std::optional<InputSlotObservation> inputObservation;
    std::optional<std::string> output;
    bool eqEnabled = false;
    std::vector<PluginSlotState> plugins;
    std::optional<std::string> pluginsSource;
    std::optional<std::string> pluginsReadError;
    std::optional<bool> pluginsFullyObserved;
    bool operator==(const ChannelStripState&) const = default;
};

/// "Aux " followed by a decimal number without a leading zero, and nothing else.
bool isAuxBusName(std::string_view name);

// ---- Project, regions and the control surface ----

struct ProjectInfo {
    std::string name;
    std::int64_t sampleRate = 44100;
    std::int64_t bitDepth = 24;
    double tempo = 120.0;
    std::string timeSignature = "4/4";
    std::int64_t trackCount = 0;
    std::optional<std::string> filePath;
    Date lastUpdated = distantPast;
    std::optional<std::string> source;
    std::optional<double> lastSavedAgeSec;
};

struct RegionInfo {
    std::string name;
    std::int64_t trackIndex = 0;
    std::int64_t startBar = 0;
    std::int64_t endBar = 0;
    std::string kind;
    std::optional<std::string> rawHelp;
};

struct RegionState {
    std::string id;
    std::string name;
    std::int64_t trackIndex = 0;
    std::string startPosition;
    std::string endPosition;
    std::string length;
    bool isSelected = false;
    bool isLooped = false;

    /// The record of one region the arrangement reader found: "region" for an empty name, the
    /// length in whole bars (never below 0), positions in Marker List spelling ("5 1 1 1").
    static RegionState fromRegionInfo(const RegionInfo& source);
};

struct RegionInventoryPayload {
    struct Debug {
        std::int64_t layoutItems = 0;
        std::int64_t nonRegion = 0;
        std::optional<std::int64_t> trackHeaders;
        std::optional<std::int64_t> trackHeadersInViewport;
    };
    std::vector<RegionInfo> regions;
    std::optional<bool> complete;
    std::optional<std::string> scope;
    std::optional<std::string> reason;
    std::optional<std::int64_t> returnedCount;
    std::optional<Debug> debug;
};

struct MCUConnectionState {
    bool isConnected = false;
    bool registeredAsDevice = false;
    std::optional<Date> lastFeedbackAt;
    std::string portName;
    VirtualMIDIEndpointCensus portCensus;
    bool operator==(const MCUConnectionState&) const = default;

    /// Whole milliseconds since the last feedback (0 for feedback in the future), or nothing.
    std::optional<std::int64_t> lastFeedbackAgeMilliseconds(Date reference) const;
};

struct MCUDisplayState {
    static constexpr std::size_t rowWidth = 56;
    std::string upperRow = std::string(rowWidth, ' ');
    std::string lowerRow = std::string(rowWidth, ' ');
};

// ---- Raw texts of the enumerations (exact, case-sensitive) ----

std::string_view rawValue(InputSlotObservationState state);
std::string_view rawValue(SendSlotState state);
std::string_view rawValue(PositionSource source);
std::string_view rawValue(TransportPositionComponent component);
std::optional<TrackType> trackTypeFromRaw(std::string_view raw);
std::optional<AutomationMode> automationModeFromRaw(std::string_view raw);
std::optional<InputSlotObservationState> inputSlotObservationStateFromRaw(std::string_view raw);
std::optional<SendSlotState> sendSlotStateFromRaw(std::string_view raw);
std::optional<PositionSource> positionSourceFromRaw(std::string_view raw);
std::optional<TransportPositionComponent> transportPositionComponentFromRaw(std::string_view raw);

// ---- JSON forms ----
//
// Each record writes its fields under their keys, optional ones only when present; integers are
// 64-bit, floating-point values must be finite to survive the canonical writer; dates are ISO 8601
// internet date-time texts without fractional seconds. Decoding is strict: a missing or null
// required key, a value of the wrong type or an unknown enumeration text fails the whole record
// (and any list holding it), naming the key path; unknown keys are ignored.

nlohmann::json toJSON(const TrackState& track);
nlohmann::json toJSON(const InputSlotObservation& observation);
nlohmann::json toJSON(const StripTypeLabelObservation& observation);
nlohmann::json toJSON(const SendState& send);
nlohmann::json toJSON(const SendSlotObservation& slot);
nlohmann::json toJSON(const PluginSlotState& plugin);
nlohmann::json toJSON(const ChannelStripState& strip);
nlohmann::json toJSON(const TransportPositionReadback& readback);
nlohmann::json toJSON(const TransportState& transport);
nlohmann::json toJSON(const ProjectInfo& project);
nlohmann::json toJSON(const MarkerState& marker);
nlohmann::json toJSON(const RegionState& region);
nlohmann::json toJSON(const RegionInfo& region);
nlohmann::json toJSON(const RegionInventoryPayload::Debug& debug);
nlohmann::json toJSON(const RegionInventoryPayload& payload);
nlohmann::json toJSON(const MCUConnectionState& connection);
nlohmann::json toJSON(const MCUDisplayState& display);

template <class T> nlohmann::json toJSONArray(const std::vector<T>& records);

/// Decodes one record (or, for a vector type, a JSON array of records). Specialised for every
/// record above and for vectors of TrackState, ChannelStripState, MarkerState, RegionState and
/// RegionInfo.
template <class T> std::expected<T, std::string> decodeRecord(const nlohmann::json& value);
template <> std::expected<TrackState, std::string> decodeRecord<TrackState>(const nlohmann::json&);
template <> std::expected<InputSlotObservation, std::string> decodeRecord<InputSlotObservation>(const nlohmann::json&);
template <> std::expected<StripTypeLabelObservation, std::string> decodeRecord<StripTypeLabelObservation>(const nlohmann::json&);
template <> std::expected<SendState, std::string> decodeRecord<SendState>(const nlohmann::json&);
template <> std::expected<SendSlotObservation, std::string> decodeRecord<SendSlotObservation>(const nlohmann::json&);
template <> std::expected<PluginSlotState, std::string> decodeRecord<PluginSlotState>(const nlohmann::json&);
template <> std::expected<ChannelStripState, std::string> decodeRecord<ChannelStripState>(const nlohmann::json&);
template <> std::expected<TransportPositionReadback, std::string> decodeRecord<TransportPositionReadback>(const nlohmann::json&);
template <> std::expected<TransportState, std::string> decodeRecord<TransportState>(const nlohmann::json&);
template <> std::expected<ProjectInfo, std::string> decodeRecord<ProjectInfo>(const nlohmann::json&);
template <> std::expected<MarkerState, std::string> decodeRecord<MarkerState>(const nlohmann::json&);
template <> std::expected<RegionState, std::string> decodeRecord<RegionState>(const nlohmann::json&);
template <> std::expected<RegionInfo, std::string> decodeRecord<RegionInfo>(const nlohmann::json&);
template <> std::expected<RegionInventoryPayload::Debug, std::string> decodeRecord<RegionInventoryPayload::Debug>(const nlohmann::json&);
template <> std::expected<RegionInventoryPayload, std::string> decodeRecord<RegionInventoryPayload>(const nlohmann::json&);
template <> std::expected<MCUConnectionState, std::string> decodeRecord<MCUConnectionState>(const nlohmann::json&);
template <> std::expected<MCUDisplayState, std::string> decodeRecord<MCUDisplayState>(const nlohmann::json&);
template <>
std::expected<std::vector<TrackState>, std::string> decodeRecord<std::vector<TrackState>>(const nlohmann::json&);
template <>
std::expected<std::vector<ChannelStripState>, std::string> decodeRecord<std::vector<ChannelStripState>>(const nlohmann::json&);
template <>
std::expected<std::vector<MarkerState>, std::string> decodeRecord<std::vector<MarkerState>>(const nlohmann::json&);
template <>
std::expected<std::vector<RegionState>, std::string> decodeRecord<std::vector<RegionState>>(const nlohmann::json&);
template <>
std::expected<std::vector<RegionInfo>, std::string> decodeRecord<std::vector<RegionInfo>>(const nlohmann::json&);

/// Dates of the records: "2024-05-06T07:08:09Z"; the distant past is year 1.
std::string formatRecordDate(Date date);
/// Accepts "Z" or a "+hh:mm"/"-hh:mm" offset and no fractional seconds; dates outside the
/// representable range clamp to its ends (so year 1 reads as the distant past).
std::optional<Date> parseRecordDate(std::string_view text);
/// Seconds from `from` to `to`, exact for the distant past.
double secondsBetween(Date from, Date to);
/// Seconds since 1970 (the form population reads stamp their start and end with), and back.
double secondsSince1970(Date date);
Date dateFromSeconds(double secondsSince1970);

} // namespace corvane
