#pragma once
// The view of the simulated Logic Pro: the model rendered as a list of element descriptions keyed
// by the thing each stands for. The application applies them to its element tree, keeping the
// identity of elements whose key is still rendered.

#include "Platform/AX/AXValue.hpp"
#include "SimulatedLogic/Model.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::simlogic {

struct NodeSpec {
    std::string key;
    std::map<std::string, platform::AXValue, std::less<>> attributes;
    std::map<std::string, std::string, std::less<>> elementRefs;                    // attribute → key
    std::map<std::string, std::vector<std::string>, std::less<>> elementListRefs;  // attribute → keys
    std::vector<std::string> settable;
    std::vector<std::string> actions;
    std::vector<std::string> children;
    std::vector<std::string> dynamic; // attributes answered live (the playhead)
    std::optional<platform::AXRect> frame;
};

struct PlayheadParts {
    long bar = 1, beat = 1, division = 1, tick = 1;
    double seconds = 0;
};

struct ViewContext {
    std::string language = "en";
    std::function<std::string(std::string_view)> label; // canonical English → shown text
    PlayheadParts playhead;
    std::string processName = "Logic Pro";
};

// Roots first: the application, then everything below it in depth-first order.
std::vector<NodeSpec> renderView(const Model& model, const ViewContext& context);

// The English texts of the track-type descriptions ("Audio Track"...).
std::string_view trackTypeLabel(TrackType type);

// "HH:MM:SS.mmm" for a number of seconds.
std::string formatClockTime(double seconds);

} // namespace corvane::simlogic
