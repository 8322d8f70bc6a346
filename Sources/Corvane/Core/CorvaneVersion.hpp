#pragma once

// The release this build is: the server's advertised version, the command line's --version, and
// what the system tool and the setup doctor report.

#include <string_view>

namespace corvane {

inline constexpr std::string_view corvaneReleaseVersion = "3.18.0";

} // namespace corvane
