/*
 * Groups what a lookup observed into plain value types with defaults for everything not yet
 * filled. An empty optional means that no answer is recorded, which stays distinct from false,
 * while a plain bool such as isPlaying reads false in both cases. TrackState can also carry the
 * AXTrackBinding::Binding of its header.
 */
#pragma once
// The state records the interface lookups fill: the transport state, a track header's state and
// a marker. The state cache keeps its own encoded forms; these are what one read observed.
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::AXLogicProElements {

enum class TransportPositionComponent { bar, beat, subdivision, tick };

struct TransportPositionReadback {
    std::string value;
    std::vector<TransportPositionComponent> observedComponents;
    // Equal text with different observed components compares unequal.
    bool operator==(const TransportPositionReadback&) const = default;
};

struct TransportState {
    bool isPlaying = false;
    bool isRecording = false;
    bool isCycleEnabled = false;
    // Starts empty, so it can tell an unrecorded cycle state from an observed "off", which
    // isCycleEnabled cannot.
    std::optional<bool> observedCycleEnabled;
    std::optional<bool> isMetronomeEnabled;
    std::optional<bool> isCountInEnabled;
    std::optional<bool> isAutopunchEnabled;
    // This tempo, like the position, time and sample rate below, is a starting value; finding
    // 120.0 here does not prove that a tempo was read.
    double tempo = 120.0;
    std::optional<std::string> keySignature;
    std::string position = "1.1.1.1";
    std::optional<TransportPositionReadback> positionReadback;
    std::string timePosition = "00:00:00.000";
    std::int64_t sampleRate = 44100;
    // The distant past until the record is read.
    std::chrono::system_clock::time_point lastUpdated = std::chrono::system_clock::time_point::min();
};

// A new enumerator also needs a case in trackTypeText, or it is spelled "unknown".
enum class TrackType { audio, softwareInstrument, drummer, externalMIDI, aux, bus, master, unknown };
std::string_view trackTypeText(TrackType type);

enum class AutomationMode { off, read, trim, touch, latch, write };
std::string_view automationModeText(AutomationMode mode);

struct TrackState {
    std::int64_t id = 0;
    std::string name;
    TrackType type = TrackType::unknown;
    std::optional<bool> isMuted;
    std::optional<bool> isSoloed;
    std::optional<bool> isArmed;
    std::optional<bool> isInputMonitoring;
    bool isSelected = false;
    std::optional<bool> selectionReadback;
    std::optional<bool> hideButtonReadback;
    double volume = 0.0;
    double pan = 0.0;
    AutomationMode automationMode = AutomationMode::off;
    std::optional<std::string> color;
    std::optional<bool> placeholder;
    bool liveIdentityBacked = false;
    std::optional<AXTrackBinding::Binding> physicalBinding;
    std::optional<bool> isStackHeader;
    std::optional<bool> stackCollapsed;
};

enum class PositionSource { parser, fallback, unknown };

struct MarkerState {
    std::int64_t id = 0;
    std::string name;
    std::string position;
    PositionSource positionSource = PositionSource::unknown;
    // Includes positionSource, so the same marker position obtained from another source counts as
    // a change.
    bool operator==(const MarkerState&) const = default;
};

}  // namespace corvane::AXLogicProElements
