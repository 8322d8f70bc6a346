#pragma once
// The osascript substitute. The system runs AppleScript as `/usr/bin/osascript -e LINE -e LINE...`
// through its bounded process runner; on Linux the runner hands those arguments to a
// ScriptInterpreter instead of starting a process. The interpreter answers exactly as osascript
// would: standard output (the script's result and a line feed), standard error, an exit status,
// or a time-out.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane::platform {

inline constexpr const char* osascriptPath = "/usr/bin/osascript";

struct ScriptOutcome {
    int exitStatus = 0;
    std::string standardOutput;
    std::string standardError;
    bool timedOut = false; // the script did not finish before the deadline (nothing else is meaningful)
    friend bool operator==(const ScriptOutcome&, const ScriptOutcome&) = default;
};

class ScriptInterpreter {
public:
    virtual ~ScriptInterpreter() = default;
    // `arguments` are osascript's arguments (without the program path); `deadline` is the time the
    // caller will wait (nothing: no limit).
    virtual ScriptOutcome run(std::span<const std::string> arguments, const std::optional<std::string>& standardInput,
                              std::optional<std::chrono::milliseconds> deadline) = 0;
};

// The script text of an osascript argument list: the "-e" lines joined with line feeds. Nothing
// when the arguments are not an "-e" list.
std::optional<std::string> scriptFromOsascriptArguments(std::span<const std::string> arguments);

} // namespace corvane::platform
