/*
 * Decides whether a parsed message of the instance link is well formed, in either direction, and
 * records why when it is not. A message first passes envelope(), which checks the protocol and
 * yields the type, and then the checks for that type. Hello, state and result messages carry a
 * state, which validState() judges for each of them. The value predicates accept a null pointer
 * and answer false, so the result of a member lookup can be passed straight in. Reasons go through
 * Check, which keeps the earliest, so the innermost failure is the one reported.
 */
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "instance_link/InstanceLink.hpp"
#include "json/Utf8Text.hpp"

namespace orvo::library::instance_link {

namespace {

// This is 2^53 - 1. Numbers are held as doubles, and above this limit neighbouring whole numbers
// can no longer be told apart.
constexpr double kMaxWhole = 9007199254740991.0;
// Caps both the values object and the params array of a state: 1024 entries pass, 1025 fail.
constexpr std::size_t kMaxEntries = 1024;
// Codes a failed result may carry. They are a separate set from the refusal codes the desktop
// sends, though "malformed" is in both.
constexpr std::array<std::string_view, 9> kErrorCodes{"malformed",         "stale-revision",       "missing-release",
                                                      "no-runnable-build", "activation-failed",    "headless-unavailable",
                                                      "unknown-parameter", "unknown-preset",       "busy"};
constexpr std::array<std::string_view, 2> kProductKinds{"instrument", "effect"};

using Names = std::initializer_list<std::string_view>;

// The first reason written stays; a null pointer takes none.
struct Check {
  // Borrowed from the caller. The string should be empty on entry, because text left from an
  // earlier message would count as the first reason and hide the new one.
  std::string* error;
  // Always false, so a validator can record its reason and return in one statement.
  bool fail(std::string_view reason) const {
    if (error && error->empty()) *error = std::string(reason);
    return false;
  }
};

bool base64UrlCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The limit counts UTF-16 units, not bytes. An emoji outside the basic plane takes four bytes in
// UTF-8 but two units here, so 128 of them fill a limit of 256. Validity is tested before the
// length is measured. Empty text fails, so an optional text has to be left out and not sent as "".
bool text(const JsonValue* value, std::size_t maxUnits) {
  return value && value->kind == JsonValue::String && !value->stringValue.empty() &&
         isValidUtf8(value->stringValue) && utf16Length(value->stringValue) <= maxUnits;
}

// Both ends are included. 3.0 passes as 3, while 3.5 fails because its floor is 3. Equal bounds
// demand one exact value, as the version checks do with 1 and 1.
bool whole(const JsonValue* value, double low, double high) {
  return value && value->kind == JsonValue::Number && std::isfinite(value->numberValue) &&
         std::floor(value->numberValue) == value->numberValue && value->numberValue >= low &&
         value->numberValue <= high;
}

bool finite(const JsonValue* value) {
  return value && value->kind == JsonValue::Number && std::isfinite(value->numberValue);
}

bool boolean(const JsonValue* value) { return value && value->kind == JsonValue::Bool; }

// True only for a member that is present and null; an absent one is not null.
bool isNull(const JsonValue* value) { return value && value->kind == JsonValue::Null; }

// Compares exactly, including case: "vst3" is a format, "VST3" is not.
template <std::size_t N>
bool oneOf(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

template <std::size_t N>
bool enumText(const JsonValue* value, const std::array<std::string_view, N>& list) {
  return value && value->kind == JsonValue::String && oneOf(value->stringValue, list);
}

// Rejects unknown names but does not notice missing ones, so callers test the required members
// themselves.
bool onlyKeys(const JsonValue& object, Names names) {
  for (const auto& [name, member] : object.objectValue())
    if (std::find(names.begin(), names.end(), name) == names.end()) return false;
  return true;
}

bool objectWithOnly(const JsonValue* value, Names names) {
  return value && value->kind == JsonValue::Object && onlyKeys(*value, names);
}

bool isType(const std::string& type, std::string_view literal) { return type == literal; }

bool release(const JsonValue* value) {
  return objectWithOnly(value, {"ownerId", "slug", "publishedVersion"}) && text(value->member("ownerId"), 256) &&
         text(value->member("slug"), 200) && whole(value->member("publishedVersion"), 1, kMaxWhole);
}

bool preset(const JsonValue* value) {
  return objectWithOnly(value, {"id", "name"}) && text(value->member("id"), 128) && text(value->member("name"), 256);
}

// An empty object passes. Entry names are not looked at; only the numbers behind them are.
bool values(const JsonValue* value) {
  if (!value || value->kind != JsonValue::Object || value->objectValue().size() > kMaxEntries) return false;
  for (const auto& [name, member] : value->objectValue())
    if (!finite(&member)) return false;
  return true;
}

// `reference` may be absent, but if it is there it must be proper text, so a null reference fails.
bool active(const JsonValue* value) {
  if (!objectWithOnly(value, {"title", "reference", "execution", "release"})) return false;
  const JsonValue* reference = value->member("reference");
  return (!reference || text(reference, 320)) && release(value->member("release")) &&
         text(value->member("title"), 256) && enumText(value->member("execution"), contract::kExecutions);
}

bool param(const JsonValue& value) {
  if (!objectWithOnly(&value, {"path", "label", "macro", "min", "max"})) return false;
  const JsonValue* macro = value.member("macro");
  return (!macro || whole(macro, 0, 15)) && text(value.member("path"), 256) && text(value.member("label"), 256) &&
         finite(value.member("min")) && finite(value.member("max"));
}

// A kind that is missing or not a string becomes "", which matches no branch and fails. `values`
// is required for applyValues but optional for activate. Members a kind does not use are ignored,
// not refused.
bool command(const JsonValue* value) {
  if (!value || value->kind != JsonValue::Object) return false;
  const JsonValue* kindValue = value->member("kind");
  const std::string kind = kindValue && kindValue->kind == JsonValue::String ? kindValue->stringValue : "";
  const JsonValue* presetValue = value->member("preset");
  const JsonValue* valuesValue = value->member("values");
  if (kind == "activate")
    return (!presetValue || preset(presetValue)) && (!valuesValue || values(valuesValue)) &&
           release(value->member("release")) && whole(value->member("generation"), 1, kMaxWhole);
  if (kind == "applyValues") return (!presetValue || preset(presetValue)) && values(valuesValue);
  if (kind == "setParameter") return text(value->member("path"), 256) && finite(value->member("value"));
  return kind == "readState";
}

// The message's type, or none after recording why the envelope fails.
std::optional<std::string> envelope(const JsonValue& message, const Check& check) {
  // The object test comes first because the member lookups below it make sense only on an object.
  // An unknown type still comes back from here; the callers reject it.
  if (message.kind != JsonValue::Object) {
    check.fail("not an object");
    return std::nullopt;
  }
  const JsonValue* protocol = message.member("protocol");
  if (!protocol || protocol->kind != JsonValue::String || protocol->stringValue != kProtocol) {
    check.fail("protocol");
    return std::nullopt;
  }
  const JsonValue* type = message.member("type");
  if (!type || type->kind != JsonValue::String) {
    check.fail("type");
    return std::nullopt;
  }
  return type->stringValue;
}

bool hello(const JsonValue& message, const Check& check) {
  // "protocol" and "type" are listed although envelope() has already checked them, because
  // onlyKeys() walks every member of the message.
  if (!onlyKeys(message, {"protocol", "type", "version", "secret", "instance", "state"}))
    return check.fail("hello fields");
  if (!whole(message.member("version"), 1, 1)) return check.fail("hello version");
  const JsonValue* secret = message.member("secret");
  if (!secret || secret->kind != JsonValue::String || !isSecret(secret->stringValue))
    return check.fail("hello secret");
  const JsonValue* instance = message.member("instance");
  // Also guards the lookups below: past this point `instance` is known to be a non-null object.
  if (!objectWithOnly(instance, {"libraryInstanceId", "product", "format", "hostProcessId", "fresh", "shellVersion",
                                 "trackName"}))
    return check.fail("hello instance fields");
  const JsonValue* id = instance->member("libraryInstanceId");
  if (!id || id->kind != JsonValue::String || !isInstanceId(id->stringValue)) return check.fail("hello instance id");
  const JsonValue* trackName = instance->member("trackName");
  if (trackName && !text(trackName, 256)) return check.fail("hello track name");
  if (!enumText(instance->member("product"), kProductKinds) || !enumText(instance->member("format"), contract::kFormats) ||
      !whole(instance->member("hostProcessId"), 1, kMaxWhole) || !boolean(instance->member("fresh")) ||
      !text(instance->member("shellVersion"), 64))
    return check.fail("hello instance");
  const JsonValue* state = message.member("state");
  // validState() writes to the same string, so a bad revision is reported as "state revision".
  // "hello state" remains only when the state is absent.
  if (!state || !validState(*state, check.error)) return check.fail("hello state");
  return true;
}

bool result(const JsonValue& message, const Check& check) {
  const JsonValue* state = message.member("state");
  // The state is required whether the command succeeded or failed, and is checked before `ok` is
  // looked at.
  if (!text(message.member("requestId"), 64) || !state) return check.fail("result");
  if (!validState(*state, check.error)) return check.fail("result");
  const JsonValue* ok = message.member("ok");
  if (ok && ok->kind == JsonValue::Bool && ok->boolValue) {
    // "error" is not in this list, so a successful result that also carries an error is refused.
    if (!onlyKeys(message, {"protocol", "type", "requestId", "ok", "state"})) return check.fail("result fields");
    return true;
  }
  const JsonValue* error = message.member("error");
  // Here `ok` must be present and false. The order matters: objectWithOnly() has to reject a
  // missing `error` before its members are read.
  if (!boolean(ok) || !onlyKeys(message, {"protocol", "type", "requestId", "ok", "error", "state"}) ||
      !objectWithOnly(error, {"code", "message"}) || !error->member("code") ||
      error->member("code")->kind != JsonValue::String || !isErrorCode(error->member("code")->stringValue) ||
      !text(error->member("message"), 1024))
    return check.fail("result error");
  return true;
}

}  // namespace

bool isSecret(const std::string& text) {
  return text.size() == 43 && std::all_of(text.begin(), text.end(), base64UrlCharacter);
}

// Emptiness needs its own test, because all_of is true for an empty string.
bool isInstanceId(const std::string& text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), base64UrlCharacter);
}

bool isErrorCode(const std::string& text) { return oneOf(text, kErrorCodes); }

// Each of the seven members has to be present. `active`, `missing` and `preset` may be null, the
// others may not, so a state with nothing active sends "active": null and does not drop the name.
bool validState(const JsonValue& state, std::string* error) {
  const Check check{error};
  if (!objectWithOnly(&state, {"revision", "generation", "active", "preset", "values", "params", "missing"}))
    return check.fail("state fields");
  if (!whole(state.member("revision"), 0, kMaxWhole) || !whole(state.member("generation"), 0, kMaxWhole))
    return check.fail("state revision");
  const JsonValue* activeValue = state.member("active");
  if (!activeValue || !(isNull(activeValue) || active(activeValue))) return check.fail("state active");
  const JsonValue* missing = state.member("missing");
  if (!missing || !(isNull(missing) || release(missing))) return check.fail("state missing");
  const JsonValue* presetValue = state.member("preset");
  if (!presetValue || !(isNull(presetValue) || preset(presetValue))) return check.fail("state preset");
  if (!values(state.member("values"))) return check.fail("state values");
  const JsonValue* params = state.member("params");
  // The size is tested before the loop, so an oversized array is refused without walking its
  // entries.
  if (!params || params->kind != JsonValue::Array || params->arrayValue().size() > kMaxEntries)
    return check.fail("state params");
  for (const JsonValue& entry : params->arrayValue())
    if (!param(entry)) return check.fail("state param");
  return true;
}

// Unknown members at the top level of a desktop message are let through, whereas the instance's
// messages are held to a fixed list of names.
bool validDesktopMessage(const JsonValue& message, std::string* error) {
  const Check check{error};
  const std::optional<std::string> type = envelope(message, check);
  if (!type) return false;
  if (isType(*type, "welcome")) {
    if (!whole(message.member("version"), 1, 1) || !text(message.member("registration"), 64))
      return check.fail("welcome");
    return true;
  }
  if (isType(*type, "refused")) {
    if (!enumText(message.member("code"), contract::kRefusalCodes) || !text(message.member("message"), 1024))
      return check.fail("refused");
    return true;
  }
  if (isType(*type, "command")) {
    if (!text(message.member("requestId"), 64) || !whole(message.member("expectedRevision"), 0, kMaxWhole) ||
        !command(message.member("command")))
      return check.fail("command");
    return true;
  }
  if (isType(*type, "unbound")) {
    if (!text(message.member("reason"), 1024)) return check.fail("unbound");
    return true;
  }
  // The joined text is a temporary; fail() copies it before it goes away.
  return check.fail("unknown type " + *type);
}

bool validInstanceMessage(const JsonValue& message, std::string* error) {
  const Check check{error};
  const std::optional<std::string> type = envelope(message, check);
  if (!type) return false;
  if (isType(*type, "hello")) return hello(message, check);
  if (isType(*type, "state")) {
    const JsonValue* state = message.member("state");
    if (!onlyKeys(message, {"protocol", "type", "state"}) || !state) return check.fail("state");
    if (!validState(*state, error)) return check.fail("state");
    return true;
  }
  if (isType(*type, "track")) {
    // A message without `trackName` is valid, but one with an empty name is not, because text()
    // refuses "".
    if (!onlyKeys(message, {"protocol", "type", "trackName"})) return check.fail("track fields");
    const JsonValue* trackName = message.member("trackName");
    if (trackName && !text(trackName, 256)) return check.fail("track name");
    return true;
  }
  if (isType(*type, "result")) return result(message, check);
  if (isType(*type, "bye")) {
    if (!onlyKeys(message, {"protocol", "type"})) return check.fail("bye");
    return true;
  }
  return check.fail("unknown type " + *type);
}

}  // namespace orvo::library::instance_link
