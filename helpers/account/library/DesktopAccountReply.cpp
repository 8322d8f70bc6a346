#include "library/DesktopAccountReply.hpp"

#include "json/JsonFields.hpp"
#include "library/CryptoUtilities.hpp"

namespace orvo::library {

namespace {

constexpr std::size_t kMetadataKeyBytes = 64;
constexpr std::size_t kSessionBytes = 65536;

JsonValue failure(const char* code) {
  return JObj().set("ok", JsonValue::makeBool(false)).set("error", jstr(code)).set("session", JsonValue()).json();
}

JsonValue signedOut() { return JObj().set("ok", JsonValue::makeBool(true)).set("session", JsonValue()).json(); }

}  // namespace

JsonValue desktopAccountReply(Account& account, SecretStore& secrets, const JsonValue& request) {
  const std::string op = stringField(request, "op").value_or("");
  const bool bearer = op == "consumer-bearer";
  const bool refresh = op == "consumer-refresh";
  const bool check = op == "consumer-check";
  const bool metadataKey = op == "consumer-metadata-key";
  if (!bearer && !refresh && !check && !metadataKey && op != "consumer-read") return failure("unsupported");

  const std::optional<std::string> expected = stringField(request, "expectedSessionId");
  if ((refresh || check) && (!expected || expected->empty())) return failure("account-changed");
  const std::optional<std::string> scope = stringField(request, "scope");
  // Exact single values only: a list of scopes does not pass.
  if (scope && !scope->empty() && *scope != "library:read" && *scope != "library:write")
    return failure("insufficient-scope");

  std::string token;
  if (bearer || refresh || check) {
    switch (account.bearerFor(scope.value_or(""), token, expected)) {
      case 0: break;
      case 1: return failure("signed-out");
      case 2: return failure("offline");
      case 4: return failure("insufficient-scope");
      default: return failure("account-unavailable");
    }
  }
  if (refresh && stringField(request, "rejected").value_or("") == token) {
    // The consumer saw this very token refused: force a new one.
    std::string refreshed;
    switch (account.refreshAfterUnauthorized(token, refreshed)) {
      case 0: token = refreshed; break;
      case 2: return failure("offline");
      default: return failure("account-unavailable");
    }
  }

  std::string error;
  const std::string text = account.protectedSession(expected, &error);
  if (!error.empty() || !secrets.lastError().empty()) return failure("account-unavailable");
  if (text.empty()) return signedOut();
  JsonValue record;
  std::string parseError;
  if (!parseJsonText(text, record, parseError, kSessionBytes)) return failure("account-unavailable");
  // Custody replaced between the lookup and the read.
  if (!token.empty() && stringField(record, "access").value_or("") != token) return failure("account-changed");

  if (metadataKey) {
    std::optional<std::string> key = secrets.get("metadata-key");
    if (!secrets.lastError().empty()) return failure("account-unavailable");
    if (!key) {
      key = randomBytes(kMetadataKeyBytes);
      if (!secrets.set("metadata-key", *key)) return failure("account-unavailable");
    }
    if (key->size() != kMetadataKeyBytes) return failure("account-unavailable");
    return JObj().set("ok", JsonValue::makeBool(true)).set("key", jstr(toHex(key->data(), key->size()))).json();
  }

  const auto handle = stringField(record, "userHandle");
  JObj view;
  view.set("sessionId", jstr(stringField(record, "sessionId").value_or("")));
  view.set("userName", jstr(stringField(record, "userName").value_or("")));
  view.set("userHandle", handle ? jstr(*handle) : JsonValue());
  if (bearer || refresh) view.set("access", jstr(token));
  return JObj().set("ok", JsonValue::makeBool(true)).set("session", view.json()).json();
}

}  // namespace orvo::library
