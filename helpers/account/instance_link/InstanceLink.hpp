#pragma once

// The instance link "orvo-instance-link/v1" between the desktop application and plug-in instances:
// its identifier shapes, the validators of both directions (each answering the first reason a
// message fails) and the builders of an instance's messages. Pure functions over parsed values.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/JsonValue.hpp"

namespace orvo::library::instance_link {

inline constexpr std::string_view kProtocol = "orvo-instance-link/v1";

namespace contract {
inline constexpr std::array<std::string_view, 5> kRefusalCodes{"bad-secret", "unsupported-version",
                                                               "duplicate-instance", "malformed", "link-disabled"};
inline constexpr std::array<std::string_view, 3> kFormats{"vst3", "clap", "au"};
inline constexpr std::array<std::string_view, 3> kExecutions{"js", "wasm", "graph"};
}  // namespace contract

// Exactly 43 characters of the unpadded base64url alphabet.
bool isSecret(const std::string& text);
// 1 to 64 characters of the same alphabet.
bool isInstanceId(const std::string& text);
bool isErrorCode(const std::string& text);

// False with the first reason in `error` (written only when it is not null and still empty).
bool validState(const JsonValue& state, std::string* error);
bool validDesktopMessage(const JsonValue& message, std::string* error);
bool validInstanceMessage(const JsonValue& message, std::string* error);

struct HelloInstance {
  std::string libraryInstanceId;
  std::string product;
  std::string format;
  std::int64_t hostProcessId = 0;
  bool fresh = false;
  std::string shellVersion;
  std::string trackName;
};

// Built as given (texts cut to their limits only): a caller that must send valid messages checks
// the parts first.
JsonValue helloMessage(const std::string& secret, const HelloInstance& instance, const JsonValue& state);
JsonValue resultOkMessage(const std::string& requestId, const JsonValue& state);
JsonValue resultErrorMessage(const std::string& requestId, const std::string& code, const std::string& message,
                             const JsonValue& state);
JsonValue stateMessage(const JsonValue& state);
JsonValue trackMessage(const std::string& trackName);
JsonValue byeMessage();

}  // namespace orvo::library::instance_link
