#pragma once

// The helper's built-in values: it reads no configuration file and no environment variable. Every
// other file (and every test) takes them from here.

#include <array>
#include <string_view>

namespace orvo::library {

// The account service's site origin (the default of the account's apiOrigin) and the API origin it
// maps to.
inline constexpr std::string_view kBuiltInSiteOrigin = "https://orvoaudio.com";
inline constexpr std::string_view kBuiltInApiOrigin = "https://api.orvoaudio.com";

// Platform tokens start with one of these, tried in order: the 8-character prefix, then the
// 4-character one.
inline constexpr std::array<std::string_view, 2> kPlatformTokenPrefixes{"orvo_pt_", "opt_"};

}  // namespace orvo::library
