#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::StuckModifierRecovery {

// The chord-in-flight marker a key-chord poster leaves while modifier flags may be held.
struct Marker {
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    std::int32_t pid = 0;
    friend bool operator==(const Marker&, const Marker&) = default;

    // Compact JSON with "keyCode", "flags" and "pid".
    std::string encode() const;
    // Keys by name; a missing key or a value out of range gives none.
    static std::optional<Marker> decode(std::string_view text);
};

inline constexpr std::string_view markerPrefix = "chord-in-flight-";
inline constexpr std::string_view markerSuffix = ".json";

// "chord-in-flight-<pid>.json".
std::string markerFileName(std::int32_t pid);

// The marker directory: the private per-user temporary directory (created 0700 and checked before
// use, since /tmp is shared between users); none when it cannot be made safe. Tests may replace the
// provider.
std::optional<std::string> supportDirectory();
void setSupportDirectoryProvider(std::function<std::optional<std::string>()> provider);

// The file operations and the event poster recovery uses.
struct Operations {
    std::function<std::optional<std::string>(const std::string& path)> read;
    std::function<bool(std::int32_t pid)> isAlive;
    std::function<std::expected<void, std::string>(const std::string& path)> remove;
    std::function<bool(const std::string& path)> exists;
    // Posts a key-up of the key with all flags cleared; whether the event could be built and posted.
    std::function<bool(std::uint16_t keyCode)> postClearEvent;
    // Directory listing; none when the directory cannot be listed.
    std::function<std::optional<std::vector<std::string>>(const std::string& directory)> list;

    static Operations live();
};

// Removes one marker and checks it is gone; logs what went wrong.
void removeMarker(const std::optional<std::string>& location);
bool removeMarkerAndVerify(const std::string& location,
                           const std::function<std::expected<void, std::string>(const std::string&)>& remove,
                           const std::function<bool(const std::string&)>& exists);

// Removes markers of processes that no longer run (and unreadable markers) and posts one clear event
// per removed marker; answers the key codes posted, in listing order.
std::vector<std::uint16_t> recoverFromMarkers(const std::optional<std::string>& directory, std::int32_t currentPID,
                                              const Operations& operations = Operations::live());

} // namespace corvane::StuckModifierRecovery
