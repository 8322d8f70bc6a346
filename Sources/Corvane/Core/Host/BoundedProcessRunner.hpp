#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::BoundedProcessRunner {

struct Output {
    std::int32_t exitCode = 0;
    std::string stdout;
    std::string stderr;
    bool stdoutTruncated = false;
    bool stderrTruncated = false;

    friend bool operator==(const Output&, const Output&) = default;
};

// The child did not start; the text describes the launch error.
struct SpawnFailed {
    std::string description;
    friend bool operator==(const SpawnFailed&, const SpawnFailed&) = default;
};

// The deadline passed; whatever the child wrote is dropped.
struct TimedOut {
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
};

using Result = std::variant<Output, SpawnFailed, TimedOut>;

// Runs one executable (an absolute path, never searched in PATH and never through a shell) with an
// argument list, an empty standard input, standard output and error each capped at `maxOutputBytes`
// kept bytes (the rest is read and dropped), and one deadline counted from just after the launch.
// Past the deadline the child gets SIGTERM, then after 0.2 s SIGKILL. Never throws.
Result run(const std::string& executable, const std::vector<std::string>& arguments, std::int64_t maxOutputBytes,
           double timeout);

// Keeps at most `maxOutputBytes` of each stream, flags what was cut and decodes both as UTF-8.
Output cappedOutput(std::int32_t exitCode, std::string_view stdoutBytes, std::string_view stderrBytes,
                    std::int64_t maxOutputBytes);

// Variables that hold the server's own secrets never reach a child process.
bool isSecretEnvironmentName(std::string_view name);

// Decodes bytes as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string decodeUTF8Lossy(std::string_view bytes);

// The shortest decimal text that reads back as the same number, with ".0" for whole numbers.
std::string shortestDecimal(double value);

} // namespace corvane::BoundedProcessRunner
