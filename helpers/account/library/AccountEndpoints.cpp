/*
 * Builds the HTTP requests for the account service without sending them or touching any state. The
 * device, token and refresh requests share one builder that fixes method, headers and limits,
 * while revocation sets its own, tighter limits. Callers pass the origin on each call, and it is
 * joined to the path as it stands, so it must carry no trailing slash.
 */
#include "library/AccountEndpoints.hpp"

#include <utility>
#include <vector>

#include "library/FormEncoding.hpp"

namespace orvo::library {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kFormType = "application/x-www-form-urlencoded";

// The OAuth exchanges answer JSON of at most 16 KiB within 30 s.
HttpRequest oauthRequest(const std::string& origin, const char* path, const Fields& fields) {
  HttpRequest request;
  request.method = "POST";
  request.url = origin + path;
  request.headers = {{"Content-Type", kFormType}, {"Accept", "application/json"}};
  request.body = formEncode(fields);
  // A refresh is sent with the account's mutex and lock file held, so raising the time-out also
  // lengthens how long other helpers may wait.
  request.maxBytes = 16384;
  request.timeoutSeconds = 30;
  return request;
}

}  // namespace

// Only the challenge leaves here; its verifier must be kept, because deviceTokenRequest has to
// present the one from the same pair.
HttpRequest deviceAuthorizationRequest(const std::string& origin, const std::string& clientId,
                                       const std::string& scope, const std::string& codeChallenge) {
  return oauthRequest(origin, kDevicePath,
                      {{"client_id", clientId}, {"scope", scope}, {"code_challenge", codeChallenge},
                       {"code_challenge_method", "S256"}});
}

HttpRequest deviceTokenRequest(const std::string& origin, const std::string& deviceCode, const std::string& clientId,
                               const std::string& codeVerifier) {
  return oauthRequest(origin, kTokenPath,
                      {{"grant_type", kDeviceGrant}, {"device_code", deviceCode}, {"client_id", clientId},
                       {"code_verifier", codeVerifier}});
}

// No scope is sent, which in OAuth asks for the scope already granted.
HttpRequest refreshRequest(const std::string& origin, const std::string& refreshToken, const std::string& clientId) {
  return oauthRequest(origin, kTokenPath,
                      {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", clientId}});
}

HttpRequest revocationRequest(const std::string& origin, const std::string& token, const std::string& clientId) {
  // No token type hint and no client credentials; the body of the answer is never read.
  HttpRequest request;
  request.method = "POST";
  request.url = origin + kRevokePath;
  request.headers = {{"Content-Type", kFormType}};
  request.body = formEncode({{"token", token}, {"client_id", clientId}});
  request.maxBytes = 4096;
  request.timeoutSeconds = 10;
  return request;
}

}  // namespace orvo::library
