/*
 * Hands out access tokens for the stored session, refreshes them at the service and ends the
 * session on sign-out. The token calls take the mutex first and the file lock second, then reload
 * the session from custody, so one copy of the tokens is worked on at a time. bearerFor() records
 * each token it gives out against its session id; stillAuthorizes() and refreshAfterUnauthorized()
 * accept a token only through that record. The int results are 0 for a token, 1 for no usable
 * session, 2 for a failed exchange, 3 for a refusal or fault and 4 for a missing scope.
 */
#include "json/JsonFields.hpp"
#include "library/Account.hpp"
#include "library/AccountEndpoints.hpp"
#include "library/FileSystem.hpp"
#include "library/FormEncoding.hpp"

namespace orvo::library {

namespace {

constexpr std::size_t kIssuedBearerLimit = 64;
constexpr std::size_t kTokenReplyBytes = 16384;
// One day. A reply that claims a longer lifetime is rejected whole, so a token's expiry is at most
// this far from the moment its reply was handled.
constexpr std::uint64_t kMaxAccessLifetimeSeconds = 86400;

// The empty scope asks for nothing; any other must be one whole word of the session's scope.
bool grants(const std::string& sessionScope, const std::string& scope) {
  if (scope.empty()) return true;
  // The added spaces make every word, the first and last included, end at a space: "read" is not
  // found in " library.read profile ", while "profile" is.
  return (" " + sessionScope + " ").find(" " + scope + " ") != std::string::npos;
}

}  // namespace

// The margin makes a token count as stale before it really expires: with a margin of 60000 ms, one
// that has 59 seconds left is refreshed already.
bool Account::accessIsFreshLocked() const {
  return session && fs::nowMs() + config.refreshMarginMs < session->accessExpiresAt;
}

// Needs the mutex and the file lock held by the caller. It trades the refresh token for new tokens
// and returns 0 only once they are stored; the caller then reads them from `session`.
int Account::refreshLocked(const std::string& staleAccess) {
  const std::string before = session ? session->refresh : std::string();
  if (!loadSessionLocked()) return 1;
  // Another process rotated the tokens while this one waited for the lock: use what it stored.
  if (session->refresh != before && session->access != staleAccess && accessIsFreshLocked()) return 0;

  const HttpResponse response = transport->send(refreshRequest(config.apiOrigin, session->refresh, session->clientId));
  // No answer arrived, so nothing is known about the tokens: the session stays as it is and a
  // later call can try again.
  if (response.failed) return 2;
  JsonValue body;
  std::string parseError;
  const bool parsed = parseJsonText(response.body, body, parseError, kTokenReplyBytes);
  if (response.status == 200) {
    const auto access = parsed ? stringField(body, "access_token") : std::nullopt;
    const auto refresh = parsed ? stringField(body, "refresh_token") : std::nullopt;
    const auto expiresIn = parsed ? countField(body, "expires_in") : std::nullopt;
    const auto scope = parsed ? stringField(body, "scope") : std::nullopt;
    // Everything is checked before the session is touched, so a malformed reply leaves the old
    // tokens in place. The refresh token and the scope may be absent, and the former values then
    // stay.
    if (!access || !isPlatformTokenShape(*access) || !expiresIn || *expiresIn < 1 ||
        *expiresIn > kMaxAccessLifetimeSeconds || (refresh && !isPlatformTokenShape(*refresh)))
      return 3;
    session->access = *access;
    if (refresh) session->refresh = *refresh;
    if (scope) session->scope = *scope;
    // The lifetime comes in seconds and the clock runs in milliseconds: 3600 becomes 3600000,
    // counted from when the reply is handled.
    session->accessExpiresAt = fs::nowMs() + static_cast<std::int64_t>(*expiresIn) * 1000;
    remember(session->access);
    remember(session->refresh);
    if (storeSessionLocked()) return 0;
    // The rotated refresh token is lost: custody must not keep the one the service just retired.
    session.reset();
    secrets->remove("session");
    message = "Protected custody failed after token rotation. Sign in again.";
    return 3;
  }
  // These two statuses are taken as the service's final no, so the session is dropped. Any other
  // status falls through to 3 and keeps it.
  if (response.status == 400 || response.status == 401) {
    session.reset();
    secrets->remove("session");
    message = "Your session ended. Sign in again.";
    return 1;
  }
  return 3;
}

void Account::recordIssuedLocked(const std::string& token) {
  issuedBearers[token] = session->sessionId;
}

// The token is left empty on every result but 0. An expected session id that differs from the
// stored one gives 3 before any refresh, so a caller never gets another account's token.
int Account::bearerFor(const std::string& scope, std::string& token, std::optional<std::string> expectedSessionId) {
  token.clear();
  int result = 0;
  {
    std::lock_guard lock(mutex);
    fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
    if (!fileLock.held()) return 3;
    if (!loadSessionLocked()) return 1;
    if (expectedSessionId && *expectedSessionId != session->sessionId) return 3;
    if (!grants(session->scope, scope)) return 4;
    // The empty argument names no token as stale, unlike refreshAfterUnauthorized(), which passes
    // the one the service rejected.
    if (session->access.empty() || !accessIsFreshLocked()) result = refreshLocked(std::string());
    if (result == 0) {
      // The refresh may have narrowed the scope.
      if (!grants(session->scope, scope)) return 4;
      token = session->access;
      recordIssuedLocked(token);
      // Bounded by dropping the smallest token, not the oldest.
      if (issuedBearers.size() > kIssuedBearerLimit) issuedBearers.erase(issuedBearers.begin());
      return 0;
    }
  }
  // Runs after the block has released both locks, so whatever notify() calls may use this object's
  // locking methods.
  if (result == 1) notify();
  return result;
}

int Account::bearer(std::string& token) { return bearerFor(std::string(), token, std::nullopt); }

bool Account::stillAuthorizes(const std::string& token, const std::string& scope) {
  std::lock_guard lock(mutex);
  const auto issued = issuedBearers.find(token);
  if (issued == issuedBearers.end()) return false;
  fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
  if (!fileLock.held() || !loadSessionLocked()) return false;
  // A token issued under an earlier session stops counting once someone signs in again, even if
  // the new session has the same scope.
  if (issued->second != session->sessionId) return false;
  return grants(session->scope, scope);
}

// Only a token found in the issued record can start a refresh; an unknown one gives 1 without
// touching the lock file or the network.
int Account::refreshAfterUnauthorized(const std::string& rejected, std::string& token) {
  token.clear();
  int result = 0;
  {
    std::lock_guard lock(mutex);
    const auto issued = issuedBearers.find(rejected);
    if (issued == issuedBearers.end()) return 1;
    const std::string issuedTo = issued->second;
    fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
    if (!fileLock.held()) return 3;
    if (!loadSessionLocked()) return 1;
    if (!issuedTo.empty() && issuedTo != session->sessionId) return 1;
    // Another caller refreshed already.
    if (session->access != rejected && accessIsFreshLocked()) {
      token = session->access;
      recordIssuedLocked(token);
      return 0;
    }
    result = refreshLocked(rejected);
    if (result == 0) {
      token = session->access;
      recordIssuedLocked(token);
      return 0;
    }
  }
  if (result == 1) notify();
  return result;
}

bool Account::signOut(std::optional<std::string> expectedSessionId) {
  std::optional<Session> retired;
  {
    std::lock_guard lock(mutex);
    // A pending sign-in ends here whatever the outcome.
    signingIn = false;
    ++generation;
    fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
    if (!fileLock.held()) {
      message = "The account lock is unavailable.";
      return false;
    }
    droppedAtSignOut = 0;
    refusedAtSignOut = 0;
    loadSessionLocked();
    // With no stored session the current id counts as empty, so a caller that expects a particular
    // session gets false and nothing is removed.
    if (expectedSessionId && *expectedSessionId != (session ? session->sessionId : std::string())) return false;
    if (session) {
      // Copied because `session` is cleared below, while the revocation calls after the locked
      // block still need its tokens and client id.
      retired = *session;
      // A full queue must never keep the user signed in: the oldest entries make room.
      const RetiredQueueing queueing = queueRetiredLocked(*retired, true);
      if (!queueing.queued) {
        message = "Protected revocation custody is unavailable.";
        return false;
      }
      droppedAtSignOut = queueing.droppedOldest;
    }
    if (!secrets->remove("session")) {
      message = "Protected custody is unavailable.";
      return false;
    }
    session.reset();
    message.clear();
  }
  wake.notify_all();
  if (retired) {
    // The network calls run with both locks released, so a slow service does not hold up other
    // callers. Only an explicit refusal is counted; other outcomes leave the count alone.
    std::size_t refused = revoke(retired->refresh, retired->clientId) == RevocationOutcome::refused ? 1 : 0;
    if (isPlatformTokenShape(retired->access) &&
        revoke(retired->access, retired->clientId) == RevocationOutcome::refused)
      ++refused;
    std::lock_guard lock(mutex);
    refusedAtSignOut = refused;
  }
  notify();
  return true;
}

std::size_t Account::revocationsDroppedAtSignOut() {
  std::lock_guard lock(mutex);
  return droppedAtSignOut;
}

std::size_t Account::revocationsRefusedAtSignOut() {
  std::lock_guard lock(mutex);
  return refusedAtSignOut;
}

std::string Account::selectedSessionId() {
  std::lock_guard lock(mutex);
  fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
  if (!fileLock.held() || !loadSessionLocked()) return {};
  return session->sessionId;
}

}  // namespace orvo::library
