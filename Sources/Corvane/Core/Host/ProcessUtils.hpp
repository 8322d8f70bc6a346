#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Core/Host/HostPlatform.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"

namespace corvane::ProcessUtils {

using PID = std::int32_t;

// The last process-list answer, kept for 0.5 seconds (a cached "none" too).
class PIDCache {
  public:
    std::optional<std::optional<PID>> lookup(std::chrono::steady_clock::time_point now);
    void store(std::optional<PID> value, std::chrono::steady_clock::time_point expiresAt);

  private:
    std::mutex mutex_;
    bool filled_ = false;
    std::optional<PID> value_;
    std::chrono::steady_clock::time_point expiresAt_{};
};

// What the probes touch: the platform services, the target resolution, the child-process runner and
// the clock. Tests fill it with substitutes.
struct Runtime {
    HostPlatform platform;
    LogicProTarget::Operations targetOperations;
    std::function<BoundedProcessRunner::Result(const std::string& executable, const std::vector<std::string>& arguments,
                                               std::int64_t maxOutputBytes, double timeout)>
        runProcess;
    std::function<std::chrono::steady_clock::time_point()> monotonicNow;
    std::shared_ptr<PIDCache> pidCache;

    static Runtime live();
};

inline constexpr std::int64_t toolOutputCap = 8 * 1024 * 1024;
inline constexpr double toolTimeout = 1.0;

// Runs a tool with the 8 MiB cap and the 1-second deadline; its standard output only on exit status 0.
std::optional<std::string> captureToolOutput(const std::string& executable, const std::vector<std::string>& arguments,
                                             const Runtime& runtime);
// Each non-empty trimmed line of the source after its own "-e".
std::vector<std::string> osascriptArguments(std::string_view source);
std::optional<std::string> runScript(std::string_view source, const Runtime& runtime);

std::optional<PID> windowInfoPID(const WindowInfoValue* value);
std::optional<PID> chooseLogicProPID(const std::vector<PID>& candidates, const Runtime& runtime);
std::optional<PID> logicProPIDFromProcessList(std::string_view text, const Runtime& runtime);
std::optional<PID> logicProPIDFromWindowList(const WindowList& list, const Runtime& runtime);
bool isSupportedLogicPID(PID pid, const Runtime& runtime);

std::optional<PID> runningLogicProPID(const Runtime& runtime = Runtime::live());
std::optional<PID> logicProPID(const Runtime& runtime = Runtime::live());
std::optional<PID> logicProPIDViaSystemEvents(const Runtime& runtime = Runtime::live());
std::optional<PID> resolveLogicProPID(const Runtime& runtime = Runtime::live());
bool isLogicProRunning(const Runtime& runtime = Runtime::live());
bool hasVisibleLogicProWindow(const Runtime& runtime = Runtime::live());
std::optional<std::string> logicProApplicationURL(const Runtime& runtime = Runtime::live());
bool activateLogicPro(const Runtime& runtime = Runtime::live());
bool activateLogicProViaSystemEvents(const Runtime& runtime = Runtime::live());

// ---- keyboard ownership ----

struct KeyboardOwnershipObservation {
    enum class Reason {
        windowListUnavailable,
        keyboardWindowAbsent,
        keyboardOwnerUnavailable,
        keyboardBundleUnavailable,
        keyboardOwnerNotLogic,
        focusedApplicationMismatch,
        logicOwnsKeyboard,
    };
    enum class FocusRead { read, unavailable, notAttempted };

    Reason reason = Reason::windowListUnavailable;
    std::optional<PID> keyboardOwnerPID;
    std::optional<std::string> keyboardOwnerBundleID;
    std::optional<std::int64_t> keyboardWindowLayer;
    std::optional<PID> focusedApplicationPID;
    FocusRead focusRead = FocusRead::notAttempted;

    friend bool operator==(const KeyboardOwnershipObservation&, const KeyboardOwnershipObservation&) = default;

    // "reason", "focus_read" and the fields that were read and pass their checks.
    nlohmann::json evidenceFields(const WindowLevels& levels = WindowLevels::current()) const;
};

std::string_view rawValue(KeyboardOwnershipObservation::Reason reason);
std::string_view rawValue(KeyboardOwnershipObservation::FocusRead focusRead);
std::optional<KeyboardOwnershipObservation::Reason> keyboardOwnershipReasonFromRaw(std::string_view raw);
std::optional<KeyboardOwnershipObservation::FocusRead> focusReadFromRaw(std::string_view raw);

std::optional<PID> focusedApplicationPID(const Runtime& runtime = Runtime::live());
KeyboardOwnershipObservation readKeyboardOwnership(const WindowList& list, std::optional<PID> focusedPID,
                                                   const Runtime& runtime,
                                                   const WindowLevels& levels = WindowLevels::current());
// The live observation: the window list and the focused application, read one after the other.
KeyboardOwnershipObservation observeKeyboardOwnership(const Runtime& runtime = Runtime::live());
bool logicOwnsKeyboard(const Runtime& runtime = Runtime::live());

// Whether a bundle identifier may be written into evidence.
bool reportableBundleIdentifier(std::string_view identifier);
// The position of the first byte that is not an ASCII letter, digit, "-", "." or "_".
std::optional<std::size_t> containsDisallowedIdentifierCharacter(std::string_view identifier);

// ---- metrics and version ----

struct ProcessMetrics {
    double memoryMB = 0;
    double cpuPercent = 0;
    std::int64_t uptimeSec = 0;
    std::string cpuPercentStatus;
    std::string cpuPercentUnits = "single_core_lifetime_average";
    double cpuSampleWindowSec = 0;

    static ProcessMetrics current();
    // The rules over raw readings: uptime and CPU time in seconds, resident size in bytes.
    static ProcessMetrics compute(double uptimeSeconds, double cpuSeconds, double residentBytes);
};

struct LogicHostObservation {
    std::optional<std::string> logicVersion;
    std::optional<std::string> logicBuild;
    friend bool operator==(const LogicHostObservation&, const LogicHostObservation&) = default;
    // {"logic_version": ..., "logic_build": ...}, absent values as null.
    nlohmann::json toJSON() const;
};

std::optional<LogicHostObservation> readLogicProVersion(PID pid, const Runtime& runtime = Runtime::live());

} // namespace corvane::ProcessUtils
