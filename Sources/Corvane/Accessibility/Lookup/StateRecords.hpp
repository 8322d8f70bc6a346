#pragma once

// The cached records of Logic Pro's state that the interface reads produce: tracks,
// channel strips and the project. Fields that only bind a record to live interface
// elements (or say how it was read back) are not part of its JSON form.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXMixerBindings.hpp"
#include "Corvane/Accessibility/Lookup/LookupRecords.hpp"

namespace corvane {

// Track records are the ones the header lookups fill.
using TrackType = AXLogicProElements::TrackType;
using TrackState = AXLogicProElements::TrackState;

struct InputSlotObservation {
    enum class State { observedSource, noSlot, unreadable };
    State state = State::unreadable;
    std::optional<std::string> source;
    bool operator==(const InputSlotObservation&) const = default;
};

struct ChannelStripState {
    int index = 0;
    std::string name;
    std::optional<double> volume;
    std::optional<double> pan;
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::optional<InputSlotObservation> inputObservation;
    std::vector<std::string> plugins;
    // Not encoded: the live elements the strip was read from.
    std::optional<AXMixerStripBinding::Binding> physicalBinding;
    std::optional<AXMixerInputSlotBinding> inputSlotBinding;
};

// Project facts; a value that was not read stays absent rather than defaulted.
struct ProjectInfo {
    std::string name;
    std::optional<double> sampleRate;
    std::optional<int> bitDepth;
    std::optional<double> tempo;
    std::optional<std::string> timeSignature;
    std::optional<int> trackCount;
    std::optional<std::string> filePath;
    std::string lastUpdated;
    std::string source;
    std::optional<double> lastSavedAgeSec;
};

nlohmann::json toJSON(const TrackState& track);
nlohmann::json toJSON(const ChannelStripState& strip);
nlohmann::json toJSON(const ProjectInfo& project);

} // namespace corvane
