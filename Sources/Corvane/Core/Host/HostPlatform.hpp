#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Platform/Workspace/Workspace.hpp"

namespace corvane {

namespace platform {
class PlatformHost;
}

// The platform services the host utilities ask: the workspace, the on-screen window list, the
// Accessibility trust and focus, event posting. Production adapts the live platform host, which the
// program chose at start; tests build their own.
struct HostPlatform {
    using RunningApplication = LogicProTarget::RunningApplication;

    std::function<std::optional<RunningApplication>()> frontmostApplication;
    std::function<std::vector<RunningApplication>(const std::string& bundleID)> runningApplicationsWithBundleID;
    std::function<std::optional<RunningApplication>(std::int32_t pid)> runningApplicationWithPID;
    std::function<std::optional<std::string>(const std::string& bundleID)> applicationLocation;
    // Opens an application bundle and reads its Info.plist texts.
    std::function<std::optional<LogicProTarget::BundleInfo>(const std::string& bundlePath)> bundleInfo;
    // On screen only, excluding desktop elements, front to back; none when unavailable.
    std::function<std::optional<WindowList>()> onScreenWindowList;
    // The system-wide Accessibility element's focused application PID.
    std::function<std::optional<std::int32_t>()> focusedApplicationPID;
    // Whether this process is trusted for Accessibility, asked without a prompt.
    std::function<bool()> isProcessTrusted;
    std::function<bool()> preflightPostEventAccess;
    // Activates the application with no options; whether the platform accepted the request.
    std::function<bool(std::int32_t pid)> activateApplication;
    // Posts a key-up with cleared flags at the HID tap; whether the event could be created.
    std::function<bool(std::uint16_t keyCode)> postClearedKeyUp;
    // The version of the system the desktop runs; none when it cannot be told.
    std::function<std::optional<platform::OperatingSystemVersion>()> operatingSystemVersion;

    // The services that answer "nothing", with bundles read from their Info.plist on disk.
    static HostPlatform inert();
    // The services over a platform host's workspace, window list, Accessibility and events.
    static HostPlatform fromPlatformHost(std::shared_ptr<platform::PlatformHost> host);
    // The production services: the live platform host's, adapted once.
    static const HostPlatform& live();
};

// Reads "<bundle>/Contents/Info.plist" (XML or binary).
std::optional<LogicProTarget::BundleInfo> readBundleInfoFromDisk(const std::string& bundlePath);

} // namespace corvane
