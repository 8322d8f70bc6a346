/*
 * Builds the set of callables through which the rest of the program asks about applications,
 * windows, accessibility and key events. fromPlatformHost() wires each one to a PlatformHost
 * service and converts the platform's structures into this layer's own types, with empty texts
 * turned into absent values. inert() gives a set that reports nothing and acts on nothing, though
 * it still reads bundles from disk. live() adapts the program's real host once and shares the
 * result.
 */
#include "Corvane/Core/Host/HostPlatform.hpp"

#include "Corvane/Core/Host/PropertyList.hpp"
#include "Platform/PlatformHost.hpp"

namespace corvane {

// A file that cannot be read or parsed, or whose root is not a dictionary, gives nothing at all. A
// key that is missing or not a string leaves just its own field empty.
std::optional<LogicProTarget::BundleInfo> readBundleInfoFromDisk(const std::string& bundlePath) {
    auto content = readPropertyListFile(bundlePath + "/Contents/Info.plist");
    if (!content) return std::nullopt;
    auto plist = parsePropertyList(*content);
    if (!plist || !plist->dictionary()) return std::nullopt;
    const auto& dictionary = *plist->dictionary();
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = dictionary.find(key);
        if (found == dictionary.end() || !found->second.string()) return std::nullopt;
        return *found->second.string();
    };
    return LogicProTarget::BundleInfo{text("CFBundleIdentifier"), text("CFBundleExecutable"), text("CFBundleName"),
                                      text("CFBundleShortVersionString"), text("CFBundleVersion")};
}

// The initialisers are positional: a new or moved member of HostPlatform needs its entry here at
// the same place.
HostPlatform HostPlatform::inert() {
    return HostPlatform{
        [] { return std::optional<RunningApplication>{}; },
        [](const std::string&) { return std::vector<RunningApplication>{}; },
        [](std::int32_t) { return std::optional<RunningApplication>{}; },
        [](const std::string&) { return std::optional<std::string>{}; },
        readBundleInfoFromDisk,
        [] { return std::optional<WindowList>{}; },
        [] { return std::optional<std::int32_t>{}; },
        [] { return false; },
        [] { return false; },
        [](std::int32_t) { return false; },
        [](std::uint16_t) { return false; },
    };
}

namespace {

// Lets callers test for absence in one way instead of also checking for empty text.
std::optional<std::string> nonEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

LogicProTarget::RunningApplication convert(const platform::RunningApplication& app) {
    return LogicProTarget::RunningApplication{app.pid, nonEmpty(app.bundleIdentifier), nonEmpty(app.bundlePath),
                                              app.terminated};
}

// Shapes a window like an entry of CGWindowListCopyWindowInfo, with that function's key names and
// the bounds as a nested dictionary. The name key is left out when the window has none, so a
// reader must expect it to be missing.
WindowInfoDictionary convert(const platform::WindowInfo& window) {
    using Number = WindowInfoValue::NumberObject;
    WindowInfoDictionary entry{
        {"kCGWindowOwnerPID", WindowInfoValue(window.ownerPid)},
        {"kCGWindowOwnerName", WindowInfoValue(window.ownerName)},
        {"kCGWindowNumber", WindowInfoValue(window.number)},
        {"kCGWindowLayer", WindowInfoValue(window.layer)},
        {"kCGWindowBounds", WindowInfoValue(WindowInfoDictionary{{"X", WindowInfoValue(Number{window.bounds.x})},
                                                                 {"Y", WindowInfoValue(Number{window.bounds.y})},
                                                                 {"Width", WindowInfoValue(Number{window.bounds.width})},
                                                                 {"Height", WindowInfoValue(Number{window.bounds.height})}})},
    };
    if (window.name) entry.emplace("kCGWindowName", WindowInfoValue(*window.name));
    return entry;
}

// "/A/B.app/Contents/MacOS/B" gives "B", and a path without a slash comes back whole. A trailing
// slash gives empty text, which nonEmpty() then turns into an absent value.
std::string lastComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Each callable holds its own share of the host, so the host lives as long as any copy of them
// does. Services are fetched from it on every call and not kept. The host must not be null, as the
// callables use it unchecked.
HostPlatform HostPlatform::fromPlatformHost(std::shared_ptr<platform::PlatformHost> host) {
    HostPlatform p;
    p.frontmostApplication = [host]() -> std::optional<RunningApplication> {
        auto app = host->workspace()->frontmostApplication();
        if (!app) return std::nullopt;
        return convert(*app);
    };
    p.runningApplicationsWithBundleID = [host](const std::string& bundleID) {
        std::vector<RunningApplication> apps;
        for (const auto& app : host->workspace()->runningApplications(bundleID)) apps.push_back(convert(app));
        return apps;
    };
    p.runningApplicationWithPID = [host](std::int32_t pid) -> std::optional<RunningApplication> {
        auto app = host->workspace()->runningApplication(pid);
        if (!app) return std::nullopt;
        return convert(*app);
    };
    p.applicationLocation = [host](const std::string& bundleID) {
        return host->workspace()->applicationLocation(bundleID);
    };
    // A bundle on disk is read from its Info.plist; the simulated desktop's bundles are described
    // by the workspace, which knows their identifier, executable and version texts.
    p.bundleInfo = [host](const std::string& path) -> std::optional<LogicProTarget::BundleInfo> {
        // The disk wins whenever its plist can be read, even if some of the wanted keys are
        // missing; the sources are not merged.
        if (auto onDisk = readBundleInfoFromDisk(path)) return onDisk;
        auto workspace = host->workspace();
        // The workspace describes its installed bundles whether or not they run.
        if (auto described = workspace->bundleDescription(path)) {
            LogicProTarget::BundleInfo info;
            info.identifier = nonEmpty(described->bundleIdentifier);
            info.executable = nonEmpty(described->executableName);
            info.name = nonEmpty(described->name);
            info.shortVersion = nonEmpty(described->version.shortVersion);
            info.version = nonEmpty(described->version.bundleVersion);
            return info;
        }
        // Without a description the facts are pieced together: names from a running application at
        // this path, versions from the workspace. Either half is enough, and the other fields stay
        // empty. If several applications share the path, the last one listed is used.
        std::optional<platform::RunningApplication> owner;
        for (const auto& app : workspace->runningApplications())
            if (app.bundlePath == path) owner = app;
        auto version = workspace->bundleVersion(path);
        if (!owner && !version) return std::nullopt;
        LogicProTarget::BundleInfo info;
        if (owner) {
            info.identifier = nonEmpty(owner->bundleIdentifier);
            info.executable = nonEmpty(lastComponent(owner->executablePath));
            info.name = nonEmpty(owner->localizedName);
        }
        if (version) {
            info.shortVersion = nonEmpty(version->shortVersion);
            info.version = nonEmpty(version->bundleVersion);
        }
        return info;
    };
    p.onScreenWindowList = [host]() -> std::optional<WindowList> {
        auto windows = host->windowList()->copyWindowInfo(platform::WindowListOption::onScreenOnlyExcludingDesktop);
        // A failed query stays apart from an empty list, which means that no windows are on
        // screen.
        if (!windows) return std::nullopt;
        WindowList list;
        for (const auto& window : *windows) list.push_back(convert(window));
        return list;
    };
    p.focusedApplicationPID = [host]() -> std::optional<std::int32_t> {
        auto ax = host->accessibility();
        // The system-wide element stands for no single application; its AXFocusedApplication
        // attribute leads to the one with keyboard focus. A failure at any step, or a pid that is
        // not positive, gives nothing.
        auto value = ax->copyAttributeValue(ax->createSystemWide(), "AXFocusedApplication");
        if (!value || !value->isElement()) return std::nullopt;
        auto element = value->element();
        if (!element) return std::nullopt;
        auto pid = ax->pid(*element);
        if (!pid || *pid <= 0) return std::nullopt;
        return *pid;
    };
    p.isProcessTrusted = [host] { return host->accessibility()->isProcessTrusted(false); };
    p.preflightPostEventAccess = [host] { return host->events()->preflightPostEventAccess(); };
    p.activateApplication = [host](std::int32_t pid) {
        return host->workspace()->activate(pid, platform::ActivationOptions::none);
    };
    p.postClearedKeyUp = [host](std::uint16_t keyCode) {
        auto events = host->events();
        auto source = events->createSource(platform::EventSourceState::combinedSession);
        if (!source) return false;
        // The last argument, false, makes this a key release.
        auto event = events->createKeyboardEvent(&*source, keyCode, false);
        if (!event) return false;
        // A new event can take over modifiers held in the session state, so the flags are cleared
        // before posting. The true that follows means the event was posted, not that an
        // application handled it.
        event->flags = 0;
        events->post(platform::EventTapLocation::hid, *event);
        return true;
    };
    return p;
}

// The static is set up on the first call, safely across threads, and every caller gets the same
// object. A platform host chosen after that first call is not picked up.
const HostPlatform& HostPlatform::live() {
    // The program picks the live platform host once, at start; this only adapts it, once.
    static const HostPlatform adapted = fromPlatformHost(platform::PlatformHost::live());
    return adapted;
}

} // namespace corvane
