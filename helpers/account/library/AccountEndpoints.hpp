#pragma once

// The four requests of the account service, built in one place: every one a form POST under the
// account's origin, bounded in size and time.

#include <string>

#include "library/Account.hpp"
#include "library/HttpTransport.hpp"

namespace orvo::library {

inline constexpr const char* kDevicePath = "/api/platform/oauth/device";
inline constexpr const char* kTokenPath = "/api/platform/oauth/token";
inline constexpr const char* kRevokePath = "/api/platform/oauth/revoke";

HttpRequest deviceAuthorizationRequest(const std::string& origin, const std::string& clientId,
                                       const std::string& scope, const std::string& codeChallenge);
HttpRequest deviceTokenRequest(const std::string& origin, const std::string& deviceCode, const std::string& clientId,
                               const std::string& codeVerifier);
HttpRequest refreshRequest(const std::string& origin, const std::string& refreshToken, const std::string& clientId);
HttpRequest revocationRequest(const std::string& origin, const std::string& token, const std::string& clientId);

}  // namespace orvo::library
