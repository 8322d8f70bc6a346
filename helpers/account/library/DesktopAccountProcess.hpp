#pragma once

// Runs the desktop application's own copy of the account helper for one request: found through an
// application locator, checked, started in a process group of its own with pipes on its standard
// input and output, bounded in time and size, and always reaped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "json/JsonValue.hpp"

namespace orvo::library {

// Bundle identifier to the application's folder. Linux has no application registry: the system
// locator finds none.
class ApplicationLocator {
public:
  virtual ~ApplicationLocator() = default;
  virtual std::optional<std::string> applicationFolder(const std::string& bundleIdentifier) = 0;
};

std::shared_ptr<ApplicationLocator> makeSystemApplicationLocator();

// 4,000 ms for the quick reads, 45,000 ms for every other op.
std::int32_t desktopAccountTimeLimitMs(const std::string& op);
// The reply object of the desktop application's helper, or {"error":…,"ok":false} with
// "desktop-missing", "desktop-update-required" or "desktop-unavailable".
JsonValue requestDesktopAccount(const JsonValue& request);
JsonValue requestDesktopAccount(const JsonValue& request, ApplicationLocator& locator);
// The child's whole standard output when it read all its input and exited 0 or 1 in time.
std::optional<std::string> runDesktopAccountProcess(const std::string& executable, const std::string& input,
                                                    std::int32_t timeLimitMs);
// Kills the child's process group and makes sure the child is reaped.
void stopAndReap(pid_t pid);

}  // namespace orvo::library
