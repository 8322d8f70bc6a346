/*
 * Supplies the table of platform functions that host code calls, either as an inert default or as
 * the set installed for the process. Until installLive() has run, live() answers the inert table,
 * whose queries come back empty or false. The installed table sits in one optional guarded by one
 * mutex, and callers receive a copy, so a later install does not alter a table already handed out.
 */
#include "Corvane/Server/Host/HostPlatform.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include "Corvane/Server/Host/PropertyList.hpp"

namespace corvane {
namespace {

std::mutex& liveMutex() {
    static std::mutex m;
    return m;
}

// Built on first use, so an install during static initialisation of another file finds it ready.
std::optional<HostPlatform>& liveStorage() {
    static std::optional<HostPlatform> platform;
    return platform;
}

} // namespace

std::optional<LogicProTarget::BundleInfo> readBundleInfoFromDisk(const std::string& bundlePath) {
    std::ifstream file(bundlePath + "/Contents/Info.plist", std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    auto plist = parsePropertyList(content.str());
    if (!plist || !plist->dictionary()) return std::nullopt;
    const auto& dictionary = *plist->dictionary();
    // A missing key or a value that is not a string empties only its own field; the other fields
    // are still filled in.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = dictionary.find(key);
        if (found == dictionary.end() || !found->second.string()) return std::nullopt;
        return *found->second.string();
    };
    return LogicProTarget::BundleInfo{text("CFBundleIdentifier"), text("CFBundleExecutable"), text("CFBundleName"),
                                      text("CFBundleShortVersionString"), text("CFBundleVersion")};
}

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

HostPlatform HostPlatform::live() {
    std::lock_guard lock(liveMutex());
    if (!liveStorage()) return inert();
    return *liveStorage();
}

void HostPlatform::installLive(HostPlatform platform) {
    std::lock_guard lock(liveMutex());
    liveStorage() = std::move(platform);
}

} // namespace corvane
