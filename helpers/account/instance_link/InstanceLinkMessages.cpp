/*
 * Builds the messages of the instance link as JSON values: a hello, the two kinds of result, a
 * state, a track change and a bye. Each builder takes a map from message(), which already names
 * the protocol and the type, adds its own members if it has any, and wraps the map as an object.
 * Nothing is kept between calls, and turning a value into text is left to the caller. Display
 * texts pass through clampUtf16, which bounds their length and drops ill-formed bytes.
 */
#include "instance_link/InstanceLink.hpp"

#include "json/Utf8Text.hpp"

namespace orvo::library::instance_link {

namespace {

using Map = JsonValue::Map;

// Map::emplace keeps a member that is already there, so a builder that later added its own
// protocol or type would change nothing.
Map message(std::string_view type) {
  Map members;
  members.emplace("protocol", JsonValue::makeString(std::string(kProtocol)));
  members.emplace("type", JsonValue::makeString(std::string(type)));
  return members;
}

}  // namespace

JsonValue helloMessage(const std::string& secret, const HelloInstance& instance, const JsonValue& state) {
  Map described;
  described.emplace("libraryInstanceId", JsonValue::makeString(instance.libraryInstanceId));
  described.emplace("product", JsonValue::makeString(instance.product));
  described.emplace("format", JsonValue::makeString(instance.format));
  described.emplace("hostProcessId", JsonValue::makeNumber(static_cast<double>(instance.hostProcessId)));
  described.emplace("fresh", JsonValue::makeBool(instance.fresh));
  described.emplace("shellVersion", JsonValue::makeString(clampUtf16(instance.shellVersion, 64)));
  // An empty name is expressed by leaving the member out, here and in trackMessage.
  if (!instance.trackName.empty())
    described.emplace("trackName", JsonValue::makeString(clampUtf16(instance.trackName, 256)));
  Map members = message("hello");
  members.emplace("version", JsonValue::makeNumber(1));
  members.emplace("secret", JsonValue::makeString(secret));
  members.emplace("instance", JsonValue::makeObject(std::move(described)));
  members.emplace("state", state);
  return JsonValue::makeObject(std::move(members));
}

JsonValue resultOkMessage(const std::string& requestId, const JsonValue& state) {
  Map members = message("result");
  members.emplace("requestId", JsonValue::makeString(requestId));
  members.emplace("ok", JsonValue::makeBool(true));
  members.emplace("state", state);
  return JsonValue::makeObject(std::move(members));
}

JsonValue resultErrorMessage(const std::string& requestId, const std::string& code, const std::string& text,
                             const JsonValue& state) {
  Map error;
  // A code that isErrorCode does not accept goes out as activation-failed.
  error.emplace("code", JsonValue::makeString(isErrorCode(code) ? code : "activation-failed"));
  // The limit counts UTF-16 units, so the text may take more than 1024 bytes.
  error.emplace("message", JsonValue::makeString(clampUtf16(text.empty() ? "Refused." : text, 1024)));
  Map members = message("result");
  members.emplace("requestId", JsonValue::makeString(requestId));
  members.emplace("ok", JsonValue::makeBool(false));
  members.emplace("error", JsonValue::makeObject(std::move(error)));
  members.emplace("state", state);
  return JsonValue::makeObject(std::move(members));
}

JsonValue stateMessage(const JsonValue& state) {
  Map members = message("state");
  members.emplace("state", state);
  return JsonValue::makeObject(std::move(members));
}

JsonValue trackMessage(const std::string& trackName) {
  Map members = message("track");
  if (!trackName.empty()) members.emplace("trackName", JsonValue::makeString(clampUtf16(trackName, 256)));
  return JsonValue::makeObject(std::move(members));
}

JsonValue byeMessage() { return JsonValue::makeObject(message("bye")); }

}  // namespace orvo::library::instance_link
