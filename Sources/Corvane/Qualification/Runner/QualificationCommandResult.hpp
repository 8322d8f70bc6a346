#pragma once

// What one qualification command answers: the exit status and the two texts the command line writes,
// each only when it is not empty and without anything added.

#include <string>

namespace corvane {

struct QualificationCommandResult {
    int exitCode = 0;
    // Not `stdout` and `stderr`: those are macros of the C library.
    std::string stdoutText;
    std::string stderrText;

    friend bool operator==(const QualificationCommandResult&, const QualificationCommandResult&) = default;
};

} // namespace corvane
