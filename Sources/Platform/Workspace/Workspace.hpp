#pragma once
// Running applications and the workspace (the platform's NSWorkspace / NSRunningApplication).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

struct RunningApplication {
    std::int32_t pid = 0;
    std::string bundleIdentifier;
    std::string bundlePath;     // the ".app" bundle location
    std::string executablePath; // inside the bundle
    std::string localizedName;
    bool terminated = false;
    bool active = false;
    bool hidden = false;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

struct BundleVersion {
    std::string shortVersion; // CFBundleShortVersionString, "12.0.1"
    std::string bundleVersion; // CFBundleVersion, "6000"
    friend bool operator==(const BundleVersion&, const BundleVersion&) = default;
};

// What a bundle's Info.plist says of it.
struct BundleDescription {
    std::string bundleIdentifier; // CFBundleIdentifier
    std::string executableName;   // CFBundleExecutable
    std::string name;             // CFBundleName
    BundleVersion version;
    friend bool operator==(const BundleDescription&, const BundleDescription&) = default;
};

// Activation options (NSApplicationActivationOptions).
enum class ActivationOptions : std::uint32_t { none = 0, activateAllWindows = 1, activateIgnoringOtherApps = 2 };

class Workspace {
public:
    virtual ~Workspace() = default;
    virtual std::vector<RunningApplication> runningApplications() = 0;
    virtual std::optional<RunningApplication> runningApplication(std::int32_t pid) = 0;
    virtual std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) = 0;
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // True when the request was accepted; the platform may claim success without effect, so
    // callers read the frontmost application again to know.
    virtual bool activate(std::int32_t pid, ActivationOptions options) = 0;
    // The bundle location of an installed application (URLForApplicationWithBundleIdentifier).
    virtual std::optional<std::string> applicationLocation(const std::string& bundleIdentifier) = 0;
    // The version texts of a bundle's Info.plist.
    virtual std::optional<BundleVersion> bundleVersion(const std::string& bundlePath) = 0;
    // A bundle's Info.plist, whether or not the application runs; nothing when no bundle lies there.
    // A workspace that cannot read bundles answers nothing.
    virtual std::optional<BundleDescription> bundleDescription(const std::string& bundlePath) {
        (void)bundlePath;
        return std::nullopt;
    }
    // Starts an application by bundle identifier (the equivalent of `open -b`); its pid, or nothing.
    virtual std::optional<std::int32_t> launchApplication(const std::string& bundleIdentifier) = 0;
    // Opens a document with an application (the equivalent of `open -b BUNDLE PATH`), starting the
    // application when needed; true when the request was accepted.
    virtual bool openDocument(const std::string& bundleIdentifier, const std::string& path) = 0;
};

} // namespace corvane::platform
