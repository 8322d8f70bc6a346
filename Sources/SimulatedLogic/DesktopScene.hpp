#pragma once
// What else the desktop holds besides Logic Pro, as a scene carries it:
//   "desktop": {"postEventAccess": true, "logicNameProbe": "answer",
//               "applications": [{"bundleIdentifier": "com.apple.mobilelogic", "name": "Logic Pro Creator Studio",
//                                 "path": "/Applications/Logic Pro Creator Studio.app", "installed": true,
//                                 "running": false, "version": "2.0", "build": "100"}]}
// "postEventAccess": whether this process may post input events. "logicNameProbe": "timeout" makes
// osascript's ask for Logic Pro's name run out of time (as when Logic Pro hangs on an Apple event).
// Each other application is located by the workspace while "installed", listed while "running";
// "path" defaults to "/Applications/<name>.app". Dumped in the same shape while it differs from the
// default (no other application, access granted, the probe answering).

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvane::simlogic {

struct Model;

struct DesktopApplication {
    std::string bundleIdentifier;
    std::string name;
    std::string path;
    bool installed = true;
    bool running = false;
    std::string version; // CFBundleShortVersionString; empty: none in its Info.plist
    std::string build;   // CFBundleVersion
    friend bool operator==(const DesktopApplication&, const DesktopApplication&) = default;
};

struct DesktopScene {
    bool postEventAccess = true;
    bool logicNameProbeTimesOut = false;
    std::vector<DesktopApplication> applications;
    friend bool operator==(const DesktopScene&, const DesktopScene&) = default;
};

std::optional<std::string> readDesktopScene(const nlohmann::ordered_json& member, Model& model);
// Nothing while the desktop is the default one.
std::optional<nlohmann::ordered_json> dumpDesktopScene(const Model& model);

} // namespace corvane::simlogic
