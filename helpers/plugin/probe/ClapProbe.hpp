#pragma once

#include <string>

namespace orvo_probe {

// Probes one CLAP module: reports the success object and returns 0, or reports a failure and
// returns 70. The library is never closed.
int scanClap(const std::string& path);

// The file the dynamic loader opens for a CLAP path: a bundle folder's executable below
// Contents/MacOS, named after the folder without its last ".clap"; any other path is itself.
std::string clapExecutablePath(const std::string& path);

}  // namespace orvo_probe
