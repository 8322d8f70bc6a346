#pragma once

// File paths as the platform resolves them: symbolic links followed (as far as the path exists) and
// "." and ".." removed, so two spellings of one file compare equal.

#include <string>

namespace corvane::platform {

// The absolute path with links resolved and standardised; the text unchanged when it cannot be.
std::string resolvedStandardPath(const std::string& path);

} // namespace corvane::platform
