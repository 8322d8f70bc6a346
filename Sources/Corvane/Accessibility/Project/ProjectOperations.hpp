#pragma once

// What the project operations (new project, Save As, Bounce) take from outside the interface
// runtime: their pauses, the frontmost gate's probes, the System Events script runner, the
// process reference those scripts address and the automation preflight. Production fills them
// from the platform; tests put them on virtual time over a simulated Logic Pro.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"

namespace corvane {

struct AccessibilityChannel::ProjectServices {
    // A pause of the flow between checks (a task sleep; virtual in tests).
    std::function<void(std::uint64_t nanoseconds)> pause;
    // The blocking wait the frontmost gate takes between its reads.
    std::function<void(std::uint32_t micros)> sleepMicros;
    // Logic Pro owns the keyboard.
    std::function<bool()> isFrontmost;
    // Brings Logic Pro to the front; false when that was refused.
    std::function<bool()> activate;
    // Runs a System Events script under a time limit in seconds.
    std::function<ChannelResult(const std::string& script, double limitSeconds)> runScript;
    // `process "<name>"` of the Logic Pro edition being driven, escaped for a script.
    std::function<std::string()> processReference;
    // System Events automation is permitted.
    std::function<bool()> preflight;
};

// How many panel-shaped windows were open before and after a dismissal, and whether every Escape
// reached System Events.
struct AccessibilityChannel::PanelDismissal {
    int before = 0;
    int after = 0;
    bool delivered = false;
    bool operator==(const PanelDismissal&) const = default;
};

// What a file system entry is, to tell a package written by a save from one that was already there.
struct ProjectPackageIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const ProjectPackageIdentity&) const = default;
};
// Nothing when no entry exists at the path.
std::optional<ProjectPackageIdentity> readProjectPackageIdentity(const std::string& path);

} // namespace corvane
