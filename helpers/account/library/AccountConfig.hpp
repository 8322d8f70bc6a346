#pragma once

// The configuration of an account and the builders of the helper's replies.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "json/JsonValue.hpp"

namespace orvo::library {

// The account service's origin this build talks to unless configured otherwise: the built-in site
// origin, or the loopback origin of the test build.
std::string builtInAccountOrigin();

struct AccountConfig {
  // Scheme and host of the account service, no path; trailing slashes are removed by the account.
  std::string apiOrigin = builtInAccountOrigin();
  std::string clientId = "orvo-universal-plugin";
  std::string scope = "library:read library:write";
  // Above 0: replaces the service's poll interval and the slow-down step of a device sign-in.
  double pollIntervalMs = 0;
  // An access token is fresh while now + margin < its expiry.
  std::int64_t refreshMarginMs = 60000;
  std::int32_t lockTimeoutMs = 2000;
  std::string lockPath;
};

// A reply object under construction: members ordered by name, a later set replacing an earlier one.
class JObj {
public:
  JObj& set(std::string name, JsonValue value);
  JsonValue json() const;

private:
  std::map<std::string, JsonValue> members_;
};

JsonValue jstr(std::string text);

}  // namespace orvo::library
