/*
 * Keeps one signed-in session in memory and in a secret store, and guards who may replace it.
 * Reading decodes and checks the stored record, so the store decides and memory follows it.
 * Methods with the Locked suffix expect the caller to hold the mutex; those that hand out, adopt,
 * update or clear the session take the mutex first and the file lock second, then compare the
 * stored session id with the one the caller expects. Tokens that pass through are remembered, so
 * that texts can be searched for them.
 */
#include "library/Account.hpp"

#include <algorithm>

#include "json/JsonFields.hpp"
#include "library/CryptoUtilities.hpp"
#include "library/FileSystem.hpp"
#include "library/FormEncoding.hpp"

namespace orvo::library {

namespace {

constexpr std::size_t kRecordBytes = 65536;
constexpr std::size_t kAccountBytes = 16384;
constexpr std::size_t kMaxScopeBytes = 2048;
constexpr std::size_t kMaxSessionIdBytes = 128;
// The helper's own client id: its sessions are valid whatever client the account is configured for.
constexpr const char* kStudioClientId = "orvo-studio-native";

// The first code wins, so a string that is not empty on entry keeps its old content; a null
// pointer means the caller wants no code.
void setError(std::string* error, const char* code) {
  if (error && error->empty()) *error = code;
}

}  // namespace

JObj& JObj::set(std::string name, JsonValue value) {
  members_.insert_or_assign(std::move(name), std::move(value));
  return *this;
}

JsonValue JObj::json() const {
  JsonValue::Map members;
  for (const auto& [name, value] : members_) members.emplace(name, value);
  return JsonValue::makeObject(std::move(members));
}

JsonValue jstr(std::string text) { return JsonValue::makeString(std::move(text)); }

// Trailing slashes are cut from the origin because decodeSession compares it with a record's
// issuer byte by byte.
Account::Account(AccountConfig configuration, std::shared_ptr<HttpTransport> http, std::shared_ptr<SecretStore> store,
                 std::shared_ptr<BrowserOpener> opener)
    : config(std::move(configuration)),
      transport(std::move(http)),
      secrets(std::move(store)),
      browser(std::move(opener)) {
  while (!config.apiOrigin.empty() && config.apiOrigin.back() == '/') config.apiOrigin.pop_back();
}

// The mutex is released before the join, since a poller waiting for it could otherwise never
// finish. The join comes last so that the thread is gone before the members are destroyed.
Account::~Account() {
  stopping = true;
  {
    std::lock_guard lock(mutex);
    ++generation;
  }
  wake.notify_all();
  if (poller.joinable()) poller.join();
}

void Account::start() {
  std::lock_guard lock(mutex);
  loadSessionLocked();
}

// Fills out first and judges it at the end, so out holds unchecked fields when the result is
// false. Of the account's own state it reads only the configuration, which lets
// adoptProtectedSession call it before taking the mutex.
bool Account::decodeSession(const std::string& record, Session& out) const {
  JsonValue root;
  std::string parseError;
  if (!parseJsonText(record, root, parseError, kRecordBytes) || !isObject(root)) return false;
  out.access = stringField(root, "access").value_or("");
  out.accessExpiresAt = static_cast<std::int64_t>(countField(root, "accessExpiresAt").value_or(0));
  const JsonValue* account = field(root, "account");
  out.account = isObject(account) ? toJsonText(*account) : std::string();
  out.clientId = stringField(root, "clientId").value_or("");
  // Presence is tested apart from the value, so a record without an issuer is refused whatever the
  // fallback text compares equal to.
  const bool hasIssuer = field(root, "issuer") != nullptr;
  out.issuer = stringField(root, "issuer").value_or("");
  out.refresh = stringField(root, "refresh").value_or("");
  out.scope = stringField(root, "scope").value_or("");
  // Records written before custody ids existed are named by their refresh token.
  out.sessionId = stringField(root, "sessionId").value_or(sha256Hex(out.refresh));
  if (auto handle = stringField(root, "userHandle")) out.userHandle = std::move(*handle);
  out.userName = stringField(root, "userName").value_or("");

  // The expiry only has to be above zero: it is not compared with the clock, so a session whose
  // access token has expired still decodes. Account, user name and user handle may be missing.
  return hasIssuer && out.issuer == config.apiOrigin &&
         (out.clientId == config.clientId || out.clientId == kStudioClientId) && isPlatformTokenShape(out.access) &&
         isPlatformTokenShape(out.refresh) && out.accessExpiresAt > 0 && !out.sessionId.empty() &&
         out.sessionId.size() <= kMaxSessionIdBytes && out.scope.size() <= kMaxScopeBytes;
}

std::string Account::encodeSession(const Session& s) const {
  // An account text that is empty or does not parse within its bound is written as null, which
  // decodeSession reads back as no account.
  JsonValue account;
  if (!s.account.empty()) {
    JsonValue parsed;
    std::string parseError;
    if (parseJsonText(s.account, parsed, parseError, kAccountBytes)) account = std::move(parsed);
  }
  JsonValue::Map members;
  members.emplace("access", JsonValue::makeString(s.access));
  members.emplace("accessExpiresAt", JsonValue::makeNumber(static_cast<double>(s.accessExpiresAt)));
  members.emplace("account", std::move(account));
  members.emplace("clientId", JsonValue::makeString(s.clientId));
  members.emplace("issuer", JsonValue::makeString(s.issuer));
  members.emplace("refresh", JsonValue::makeString(s.refresh));
  members.emplace("scope", JsonValue::makeString(s.scope));
  members.emplace("sessionId", JsonValue::makeString(s.sessionId));
  members.emplace("userHandle", s.userHandle ? JsonValue::makeString(*s.userHandle) : JsonValue());
  members.emplace("userName", JsonValue::makeString(s.userName));
  return toJsonText(JsonValue::makeObject(std::move(members)));
}

// False covers both a missing record and one that does not decode; a caller that must rule out a
// failed read asks secrets->lastError() afterwards.
bool Account::loadSessionLocked() {
  const auto stored = secrets->get("session");
  Session loaded;
  if (!stored || !decodeSession(*stored, loaded)) {
    session.reset();
    return false;
  }
  remember(loaded.access);
  remember(loaded.refresh);
  session = std::move(loaded);
  return true;
}

bool Account::storeSessionLocked() {
  if (session) return secrets->set("session", encodeSession(*session));
  return secrets->remove("session");
}

bool Account::clearSessionLocked() {
  session.reset();
  return secrets->remove("session");
}

void Account::remember(const std::string& credential) {
  // An empty credential must stay out: find reports it in any text, so containsCredential would
  // answer true for everything.
  if (credential.empty() || std::find(credentials.begin(), credentials.end(), credential) != credentials.end()) return;
  credentials.push_back(credential);
}

bool Account::containsCredential(const std::string& text) {
  std::lock_guard lock(mutex);
  return std::any_of(credentials.begin(), credentials.end(),
                     [&](const std::string& credential) { return text.find(credential) != std::string::npos; });
}

void Account::setObserver(std::function<void()> callback) {
  std::lock_guard lock(mutex);
  observer = std::move(callback);
}

// Copies the observer under the lock and calls it after release, so that it may call view() or
// other methods that take the mutex.
void Account::notify() {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex);
    callback = observer;
  }
  if (callback) callback();
}

AccountView Account::view() {
  std::lock_guard lock(mutex);
  loadSessionLocked();
  AccountView result;
  result.message = message;
  if (signingIn) {
    // A sign-in under way takes precedence over a stored session. Copying its view overwrites the
    // message, hence the second assignment.
    result = signInView;
    result.message = message;
  } else if (session) {
    result.state = AccountView::signedIn;
    result.userName = session->userName;
    result.userHandle = session->userHandle;
  }
  return result;
}

// Returns the stored session as a record. An empty result without a code means there is no
// session; the other empty results carry a code, provided the error string was empty on entry.
std::string Account::protectedSession(std::optional<std::string> expectedSessionId, std::string* error) {
  std::lock_guard lock(mutex);
  fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
  if (!fileLock.held()) {
    setError(error, "account-lock-unavailable");
    return {};
  }
  const auto stored = secrets->get("session");
  // Tested before the missing record, because a failed read could otherwise pass for being signed
  // out.
  if (!secrets->lastError().empty()) {
    setError(error, "protected-custody-unavailable");
    return {};
  }
  if (!stored) {
    session.reset();
    return {};
  }
  Session decoded;
  if (!decodeSession(*stored, decoded)) {
    setError(error, "invalid-shared-session");
    return {};
  }
  remember(decoded.access);
  remember(decoded.refresh);
  session = decoded;
  // Memory already follows the store at this point, even when the caller expected another session.
  if (expectedSessionId && *expectedSessionId != decoded.sessionId) {
    setError(error, "account-changed");
    return {};
  }
  return encodeSession(decoded);
}

// Replaces the stored session only if it is still the one the caller names. An empty
// expectedSessionId stands for no session, which is unambiguous because decodeSession refuses
// empty ids.
bool Account::adoptProtectedSession(const std::string& record, const std::string& expectedSessionId, bool onlyIfEmpty,
                                    std::string& error, std::string* sessionId) {
  Session candidate;
  if (!decodeSession(record, candidate)) {
    setError(&error, "invalid-shared-session");
    return false;
  }
  std::lock_guard lock(mutex);
  fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
  if (!fileLock.held()) {
    setError(&error, "account-lock-unavailable");
    return false;
  }
  const bool held = loadSessionLocked();
  // Without this test a failed read could look like an empty store, and a session could be
  // overwritten without being queued as retired.
  if (!secrets->lastError().empty()) {
    setError(&error, "protected-custody-unavailable");
    return false;
  }
  if (held && onlyIfEmpty) {
    setError(&error, "account-changed");
    return false;
  }
  if ((held ? session->sessionId : std::string()) != expectedSessionId) {
    setError(&error, "account-changed");
    return false;
  }
  // The same grant handed in again: custody already holds it under its id.
  if (held && candidate.refresh == session->refresh && candidate.clientId == session->clientId) {
    if (sessionId) *sessionId = session->sessionId;
    return true;
  }
  // The id inside the incoming record is dropped for a fresh one, so a caller still holding the
  // earlier id gets account-changed.
  candidate.sessionId = randomToken(24);
  const std::optional<Session> previous = session;
  // The old session is queued before it is overwritten, so if it cannot be queued it stays in
  // place.
  if (held) {
    const RetiredQueueing queueing = queueRetiredLocked(*previous);
    if (!queueing.queued) {
      setError(&error, queueing.full ? "revocation-queue-full" : "protected-custody-unavailable");
      return false;
    }
  }
  session = candidate;
  if (!storeSessionLocked()) {
    // Memory must not claim a session that was not stored.
    session = previous;
    setError(&error, "protected-custody-unavailable");
    return false;
  }
  remember(candidate.access);
  remember(candidate.refresh);
  if (sessionId) *sessionId = candidate.sessionId;
  return true;
}

bool Account::rememberAccount(const std::string& accountText, const std::string& expectedSessionId) {
  JsonValue parsed;
  std::string parseError;
  // Uses the same bound as encodeSession, so a text accepted here is not turned into null there.
  if (!parseJsonText(accountText, parsed, parseError, kAccountBytes) || !isObject(parsed)) return false;
  const auto name = stringField(parsed, "name");
  if (!stringField(parsed, "id") || !stringField(parsed, "email") || !name) return false;
  std::lock_guard lock(mutex);
  fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
  if (!fileLock.held()) return false;
  if (!loadSessionLocked() || session->sessionId != expectedSessionId) return false;
  session->account = accountText;
  session->userName = *name;
  return storeSessionLocked();
}

bool Account::clearProtectedSession(const std::string& expectedSessionId) {
  std::lock_guard lock(mutex);
  fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
  if (!fileLock.held()) return false;
  if (!loadSessionLocked() || session->sessionId != expectedSessionId) return false;
  // The record goes first, so a failed removal leaves the session in memory too.
  if (!secrets->remove("session")) return false;
  session.reset();
  return true;
}

}  // namespace orvo::library
