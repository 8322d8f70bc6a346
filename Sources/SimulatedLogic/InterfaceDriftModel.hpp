#pragma once
// A Logic Pro whose interface has drifted from a recorded one: header controls gone from a track's
// row, and elements described otherwise. Plain data; InterfaceDrift.cpp reads, dumps and renders it.

#include <string>
#include <vector>

namespace corvane::simlogic {

struct RemovedHeaderControl {
    std::string track;   // the track's name
    std::string control; // "mute", "solo", "arm", "monitor", "volume" or "pan"
    friend bool operator==(const RemovedHeaderControl&, const RemovedHeaderControl&) = default;
};

struct RedescribedElement {
    std::string key;         // the element's view key, "controlbar/play"
    std::string description; // the AXDescription it shows instead
    friend bool operator==(const RedescribedElement&, const RedescribedElement&) = default;
};

struct InterfaceDrift {
    std::vector<RemovedHeaderControl> removeHeaderControl;
    std::vector<RedescribedElement> describe;
    friend bool operator==(const InterfaceDrift&, const InterfaceDrift&) = default;
};

} // namespace corvane::simlogic
