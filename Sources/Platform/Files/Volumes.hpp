#pragma once
// The volume a path lives on, as a file browser's sidebar shows it: the root directory of the
// volume and its name. The simulated desktop's file browsers list the volumes through this same
// call, so what the browser shows and what a caller looks for always agree.

#include <optional>
#include <string>

namespace corvane::platform {

struct Volume {
    std::string root; // standardised, links resolved, no trailing slash except for "/"
    std::string name;
    friend bool operator==(const Volume&, const Volume&) = default;
};

// The volume of an existing path: the mount point found by walking up from the path (links
// resolved) until the device changes. The root file system is named "Macintosh HD", as the desktop
// names its start-up volume; any other mount point by its last component. None when the path does
// not exist or cannot be examined.
std::optional<Volume> volumeOfPath(const std::string& path);

// The name the sidebar gives the volume mounted at `root`.
std::string volumeDisplayName(const std::string& root);

} // namespace corvane::platform
