#pragma once

// Text utilities of the account service exchange: percent-encoding and form bodies, the origin of a
// URL, the site-to-API origin mapping and the shape checks of tokens. Pure functions.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvo::library {

// Every byte outside A-Z a-z 0-9 - . _ ~ as "%XX" in upper-case hex; a space is "%20", never "+".
std::string urlEncodeComponent(std::string_view text);
// application/x-www-form-urlencoded, pairs in the given order, neither sorted nor merged.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);
// Scheme, host and port in lower case, or empty when there is no "://" or the URL carries user
// information.
std::string originOf(std::string_view url);
// The built-in site origin (trailing slashes ignored) maps to the built-in API origin; any other
// origin comes back without its trailing slashes.
std::string platformApiOrigin(std::string_view origin);
// A built-in prefix followed by exactly 43 base64url characters (32 bytes).
bool isPlatformTokenShape(std::string_view text);
// Exactly `length` characters, each of the base64url alphabet (no padding).
bool base64UrlShape(std::string_view text, std::size_t length);

}  // namespace orvo::library
