#pragma once

// What a spawned corvane-harness gets: the built binary's path, and this process's environment with
// HOME pointing at a test's own directory.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h> // environ

namespace corvane::testing {

inline std::string harnessBinary() { return std::string(CORVANE_BINARY_DIR) + "/Tests/corvane-harness"; }

inline std::vector<std::string> harnessEnvironment(const std::filesystem::path& home) {
    std::vector<std::string> environment{"HOME=" + home.string()};
    for (char** e = environ; e && *e; ++e)
        if (std::string_view(*e).rfind("HOME=", 0) != 0) environment.emplace_back(*e);
    return environment;
}

} // namespace corvane::testing
