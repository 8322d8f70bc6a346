#pragma once
// Press faults a scene arms from the start, so a child server started with only a scene carries
// them (scene member "pressFaults", PressFaultsScene.hpp).

#include <map>
#include <string>
#include <vector>

namespace corvane::simlogic {

struct PressFaults {
    // Element keys whose every action, key command and script answers success and does nothing.
    std::vector<std::string> ignore;
    // Element keys whose every press takes effect only this many seconds later.
    std::map<std::string, double> delay;
    friend bool operator==(const PressFaults&, const PressFaults&) = default;
};

} // namespace corvane::simlogic
