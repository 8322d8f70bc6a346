#pragma once

#include <string>

namespace orvo_probe {

// Probes one VST3 module: lists its factory's classes and, best effort, the parameters of the first
// audio class; reports the success object and returns 0, or reports a failure and
// returns 70 when the module cannot be loaded.
int scanVst3(const std::string& path);

}  // namespace orvo_probe
