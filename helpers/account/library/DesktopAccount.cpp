/*
 * Answers account operations by sending small JSON requests through a function and reading the
 * replies. fetch() carries both token operations: it checks the reply, notes which session the
 * token belongs to and turns error names into the result codes bearerFor() uses. Later calls about
 * a token look that session up first, so a token this object did not hand out is refused without a
 * request. DesktopMetadataStore fetches one key the same way, and the make functions at the end
 * join these classes to the real process call.
 */
#include "library/DesktopAccount.hpp"

#include "json/JsonFields.hpp"
#include "library/CryptoUtilities.hpp"
#include "library/DesktopAccountProcess.hpp"
#include "library/DesktopEndpoints.hpp"
#include "library/DesktopServices.hpp"
#include "library/FormEncoding.hpp"

namespace orvo::library {

namespace {

constexpr std::size_t kHandedOutLimit = 64;

// A reply with no "ok" member, or one that is not a boolean, counts as a failure just like false.
bool replyOk(const JsonValue& reply) { return boolField(reply, "ok") == std::optional<bool>(true); }

JsonValue requestOf(std::initializer_list<std::pair<const char*, std::string>> members) {
  JObj object;
  for (const auto& [name, value] : members) object.set(name, jstr(value));
  return object.json();
}

}  // namespace

// The base gets no transport and a store held in memory, since the overrides below do their work
// through `request` instead.
DesktopAccount::DesktopAccount(DesktopRequest requestFunction, std::function<bool()> settingsOpener)
    : Account(AccountConfig(), nullptr, std::make_shared<MemorySecretStore>(), nullptr),
      request(std::move(requestFunction)),
      openSettings(std::move(settingsOpener)) {}

DesktopAccount::~DesktopAccount() = default;

// This override and the empty ones that follow leave nothing to run here: there is no local
// sign-in to cancel and no local revocation to retry.
void DesktopAccount::start() {}

void DesktopAccount::retryPendingRevocation(std::uint64_t) {}

void DesktopAccount::cancelSignIn() {}

void DesktopAccount::setUser(const std::string&, const std::optional<std::string>&, const std::string&) {}

bool DesktopAccount::startSignIn(std::string& text) {
  // Signing in happens in the desktop application.
  const bool opened = openSettings();
  if (!opened) text = "Open Orvo to manage your account. Install Orvo if it is missing.";
  return opened;
}

// Always false, because no session is ended here. The user is only taken to the settings, where
// signing out can be done.
bool DesktopAccount::signOut(std::optional<std::string>) {
  openSettings();
  return false;
}

// Each call asks again, nothing is cached. A failed request and a signed-out account differ only
// in the message: the first sets one, the second returns the view as constructed.
AccountView DesktopAccount::view() {
  const JsonValue reply = request(requestOf({{"op", "consumer-read"}}));
  AccountView result;
  if (!replyOk(reply)) {
    result.message = "Open Orvo to sign in or check your account.";
    return result;
  }
  const JsonValue* found = field(reply, "session");
  const std::string sessionId = found ? stringField(*found, "sessionId").value_or("") : "";
  if (sessionId.empty()) return result;
  result.state = AccountView::signedIn;
  // A missing or empty name gets a general label, so a signed-in view has text to show.
  const std::string name = stringField(*found, "userName").value_or("");
  result.userName = name.empty() ? "Orvo account" : name;
  result.userHandle = stringField(*found, "userHandle");
  return result;
}

std::string DesktopAccount::selectedSessionId() {
  const JsonValue reply = request(requestOf({{"op", "consumer-read"}}));
  const JsonValue* found = field(reply, "session");
  if (!replyOk(reply) || !found) return {};
  return stringField(*found, "sessionId").value_or("");
}

// `token` is empty unless the result is 0. `rejected` is sent as empty text for a plain bearer
// request, and `expectedSessionId` is left out of the message when there is none.
int DesktopAccount::fetch(const std::string& op, const std::string& scope, const std::string& rejected,
                          std::optional<std::string> expectedSessionId, std::string& token) {
  token.clear();
  JObj message;
  message.set("op", jstr(op)).set("scope", jstr(scope)).set("rejected", jstr(rejected));
  if (expectedSessionId) message.set("expectedSessionId", jstr(*expectedSessionId));
  const JsonValue reply = request(message.json());
  if (replyOk(reply)) {
    const JsonValue* found = field(reply, "session");
    if (!found) return 3;
    const std::string access = stringField(*found, "access").value_or("");
    const std::string sessionId = stringField(*found, "sessionId").value_or("");
    // The session id is compared here too, although it was sent along, so a reply for another
    // session ends as 3 and its token is neither recorded nor returned.
    if (!isPlatformTokenShape(access) || sessionId.empty() || (expectedSessionId && *expectedSessionId != sessionId))
      return 3;
    {
      // The lock covers the map only and is taken after the request has returned, so a slow reply
      // does not block other threads' lookups.
      std::lock_guard lock(bearersMutex);
      handedOut[access] = sessionId;
      // Bounded by the smallest token, which may be the one just recorded.
      if (handedOut.size() > kHandedOutLimit) handedOut.erase(handedOut.begin());
    }
    token = access;
    return 0;
  }
  // Error names not listed here, and a reply without one, end as 3. That includes the codes
  // requestDesktopAccount() makes itself, such as "desktop-unavailable".
  const std::string error = stringField(reply, "error").value_or("");
  if (error == "signed-out") return 1;
  if (error == "offline") return 2;
  if (error == "insufficient-scope") return 4;
  return 3;
}

// The base class's bearer() reaches this override through bearerFor(), so it needs no version of
// its own.
int DesktopAccount::bearerFor(const std::string& scope, std::string& token,
                              std::optional<std::string> expectedSessionId) {
  return fetch("consumer-bearer", scope, std::string(), std::move(expectedSessionId), token);
}

std::optional<std::string> DesktopAccount::issuedSessionId(const std::string& token) {
  std::lock_guard lock(bearersMutex);
  const auto it = handedOut.find(token);
  if (it == handedOut.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

int DesktopAccount::refreshAfterUnauthorized(const std::string& rejected, std::string& token) {
  const std::optional<std::string> sessionId = issuedSessionId(rejected);
  token.clear();
  if (!sessionId) return 1;
  // The session that owned the rejected token is passed as the expected one: if the user has
  // switched accounts meanwhile, the caller gets 3 and not the other account's token.
  return fetch("consumer-refresh", std::string(), rejected, sessionId, token);
}

bool DesktopAccount::stillAuthorizes(const std::string& token, const std::string& scope) {
  const std::optional<std::string> sessionId = issuedSessionId(token);
  if (!sessionId) return false;
  // The token itself is not sent; the question is whether its session is still current and has the
  // scope.
  return replyOk(request(requestOf({{"op", "consumer-check"}, {"scope", scope}, {"expectedSessionId", *sessionId}})));
}

DesktopMetadataStore::DesktopMetadataStore(DesktopRequest requestFunction) : request(std::move(requestFunction)) {}

std::optional<std::string> DesktopMetadataStore::get(const std::string& key) {
  if (key != "metadata-key") return std::nullopt;
  const JsonValue reply = request(requestOf({{"op", "consumer-metadata-key"}}));
  const std::optional<std::string> hex = stringField(reply, "key");
  // 128 hex digits stand for 64 bytes, the key length sealBytes() and openBytes() require.
  if (!replyOk(reply) || !hex || hex->size() != 128) return std::nullopt;
  std::uint8_t bytes[64];
  // decodeSha256Hex() takes exactly 64 digits, so the key is decoded in two halves of 32 bytes. If
  // either half is refused, no key is returned.
  if (!decodeSha256Hex(std::string_view(*hex).substr(0, 64), bytes) ||
      !decodeSha256Hex(std::string_view(*hex).substr(64), bytes + 32))
    return std::nullopt;
  // The length is given because the key may contain zero bytes, which would cut a plain C string
  // short.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The key belongs to the desktop application, so this store is read-only and reports each write or
// removal as not done.
bool DesktopMetadataStore::set(const std::string&, const std::string&) { return false; }

bool DesktopMetadataStore::remove(const std::string&) { return false; }

std::shared_ptr<Account> makeDesktopAccount(DesktopRequest request, std::function<bool()> openSettings) {
  return std::make_shared<DesktopAccount>(std::move(request), std::move(openSettings));
}

std::shared_ptr<SecretStore> makeDesktopMetadataStore(DesktopRequest request) {
  return std::make_shared<DesktopMetadataStore>(std::move(request));
}

std::shared_ptr<SecretStore> makeDesktopMetadataStore() {
  return makeDesktopMetadataStore([](const JsonValue& r) { return requestDesktopAccount(r); });
}

std::shared_ptr<Account> makeSharedAccount() {
  return makeDesktopAccount([](const JsonValue& r) { return requestDesktopAccount(r); }, openDesktopAccountSettings);
}

bool openDesktopAccountSettings() { return orvo::share::system::openLink(desktop::kSettingsLink); }

}  // namespace orvo::library
