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
// default (no other application, access granted, the probe answering). "macOSVersion": the system's
// version the desktop states ("15.1.0" by default), or null for a system that states none.
// "hostTools": the macOS tools the desktop stands in for (any of "codesign", "xattr", "lipo"; all three
// by default, [] for none); "signedPaths": the absolute paths codesign finds validly signed.
// "inputSource": the keyboard input source selected at the start, one the desktop knows
// ("com.apple.keylayout.US" by default; "com.apple.keylayout.ABC", "com.apple.keylayout.German",
// "com.apple.inputmethod.Korean.2SetKorean").

#include "Platform/Workspace/Workspace.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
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
    std::optional<std::string> macOSVersion = "15.1.0"; // "major.minor.patch"
    std::set<std::string> hostTools{"codesign", "lipo", "xattr"}; // the stand-ins the desktop offers
    std::set<std::string> signedPaths;                            // what codesign calls signed
    std::string inputSource = "com.apple.keylayout.US";
    friend bool operator==(const DesktopScene&, const DesktopScene&) = default;
};

// "14.0.0" → 14, 0, 0; nothing for any other form.
std::optional<platform::OperatingSystemVersion> parseMacOSVersion(const std::string& text);

std::optional<std::string> readDesktopScene(const nlohmann::ordered_json& member, Model& model);
// Nothing while the desktop is the default one.
std::optional<nlohmann::ordered_json> dumpDesktopScene(const Model& model);

} // namespace corvane::simlogic
