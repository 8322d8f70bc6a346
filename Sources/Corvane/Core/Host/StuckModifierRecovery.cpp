#include "Corvane/Core/Host/StuckModifierRecovery.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <mutex>

#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Host/HostPlatform.hpp"
#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Core/Log.hpp"
#include "Platform/Files/UserDirectories.hpp"

namespace corvane::StuckModifierRecovery {
namespace {

constexpr std::size_t kMaxMarkerBytes = 64 * 1024;

std::mutex& providerMutex() {
    static std::mutex m;
    return m;
}

// The private per-user temporary directory, created 0700 and checked (ours, a real directory, no
// access for others) on every use; none when it cannot be made safe.
std::optional<std::string> privateTemporaryDirectory() {
    auto directory = platform::UserDirectories{}.privateTemporary();
    if (!directory) return std::nullopt;
    return directory->string();
}

std::function<std::optional<std::string>()>& provider() {
    static std::function<std::optional<std::string>()> p = privateTemporaryDirectory;
    return p;
}

template <class T> std::optional<T> integerField(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    if (found->is_number_unsigned()) {
        auto v = found->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(v);
    }
    if (found->is_number_integer()) {
        auto v = found->get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return std::nullopt;
        return static_cast<T>(v);
    }
    return std::nullopt;
}

} // namespace

std::string Marker::encode() const {
    return nlohmann::json{{"keyCode", keyCode}, {"flags", flags}, {"pid", pid}}.dump();
}

std::optional<Marker> Marker::decode(std::string_view text) {
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    auto keyCode = integerField<std::uint16_t>(document, "keyCode");
    auto flags = integerField<std::uint64_t>(document, "flags");
    auto pid = integerField<std::int32_t>(document, "pid");
    if (!keyCode || !flags || !pid) return std::nullopt;
    return Marker{*keyCode, *flags, *pid};
}

std::string markerFileName(std::int32_t pid) {
    return std::string(markerPrefix) + std::to_string(pid) + std::string(markerSuffix);
}

std::optional<std::string> supportDirectory() {
    std::function<std::optional<std::string>()> current;
    {
        std::lock_guard lock(providerMutex());
        current = provider();
    }
    return current ? current() : std::nullopt;
}

void setSupportDirectoryProvider(std::function<std::optional<std::string>()> newProvider) {
    std::lock_guard lock(providerMutex());
    provider() = std::move(newProvider);
}

Operations Operations::live() {
    Operations operations;
    operations.read = [](const std::string& path) -> std::optional<std::string> {
        // The marker lives in a folder the user owns: a link, a FIFO or a device in its place is refused.
        auto content = SecureFD::readRegularFile(path, kMaxMarkerBytes, SecureFD::FinalLink::refuse);
        if (!content) return std::nullopt;
        return std::move(*content);
    };
    operations.isAlive = [](std::int32_t pid) {
        if (pid <= 0) return true;
        return !(::kill(pid, 0) != 0 && errno == ESRCH);
    };
    operations.remove = [](const std::string& path) -> std::expected<void, std::string> {
        std::error_code error;
        std::filesystem::remove(path, error);
        if (error) return std::unexpected(error.message());
        return {};
    };
    operations.exists = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(path, error));
    };
    operations.postClearEvent = [](std::uint16_t keyCode) { return HostPlatform::live().postClearedKeyUp(keyCode); };
    operations.list = [](const std::string& directory) -> std::optional<std::vector<std::string>> {
        std::error_code error;
        std::vector<std::string> names;
        for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename().string());
        if (error) return std::nullopt;
        std::sort(names.begin(), names.end());
        return names;
    };
    return operations;
}

bool removeMarkerAndVerify(const std::string& location,
                           const std::function<std::expected<void, std::string>(const std::string&)>& remove,
                           const std::function<bool(const std::string&)>& exists) {
    if (auto removed = remove(location); !removed) {
        Log::warn("could not remove modifier recovery marker at " + location + ": " + removed.error(),
                  Log::Subsystem::cgEvent);
        return false;
    }
    if (exists(location)) {
        Log::warn("modifier recovery marker remained after removal at " + location, Log::Subsystem::cgEvent);
        return false;
    }
    return true;
}

void removeMarker(const std::optional<std::string>& location) {
    if (!location) return;
    auto live = Operations::live();
    if (!live.exists(*location)) return;
    removeMarkerAndVerify(*location, live.remove, live.exists);
}

std::vector<std::uint16_t> recoverFromMarkers(const std::optional<std::string>& directory, std::int32_t currentPID,
                                              const Operations& operations) {
    std::vector<std::uint16_t> posted;
    if (!directory) return posted;
    auto names = operations.list(*directory);
    if (!names) return posted;
    for (const auto& name : *names) {
        if (name.starts_with(".")) continue; // hidden files are not listed
        if (!name.starts_with(markerPrefix) || !name.ends_with(markerSuffix)) continue;
        const std::string path = (std::filesystem::path(*directory) / name).string();
        auto content = operations.read(path);
        auto marker = content ? Marker::decode(*content) : std::nullopt;
        if (!marker) {
            removeMarkerAndVerify(path, operations.remove, operations.exists);
            continue;
        }
        if (marker->pid == currentPID || operations.isAlive(marker->pid)) continue;
        if (!removeMarkerAndVerify(path, operations.remove, operations.exists)) continue;
        if (operations.postClearEvent(marker->keyCode)) {
            posted.push_back(marker->keyCode);
            Log::info("posted a modifier-clear event for a recovery marker (key " + std::to_string(marker->keyCode) +
                          "); delivery is not verified",
                      Log::Subsystem::cgEvent);
        } else {
            Log::warn("modifier recovery marker was found, but its clear event could not be built and posted (key " +
                          std::to_string(marker->keyCode) + ")",
                      Log::Subsystem::cgEvent);
        }
    }
    return posted;
}

} // namespace corvane::StuckModifierRecovery
