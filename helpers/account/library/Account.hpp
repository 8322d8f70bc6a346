#pragma once

// The helper's own account: at most one session in protected custody (the secret store's item
// "session"), changed only by compare-and-set on its session id under the account's mutex and then
// the lock file shared by every helper process. Sessions that leave custody have their tokens queued
// in "revoke-pending" until the service accepts their revocation.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "library/AccountConfig.hpp"
#include "library/DesktopServices.hpp"
#include "library/HttpTransport.hpp"
#include "library/SecretStore.hpp"

namespace orvo::library {

struct AccountView {
  enum State : std::int32_t { signedOut = 0, signingIn = 1, signedIn = 2 };

  State state = signedOut;
  std::string userCode;
  std::string verificationUri;
  std::int64_t expiresAt = 0;
  std::string userName;
  std::optional<std::string> userHandle;
  std::string message;
};

// One token waiting for the service to accept its revocation.
struct Revocation {
  std::string token;
  std::string clientId;
  std::string issuer;
  // Empty when unknown.
  std::string sessionId;
};

// What became of a retired session's tokens.
struct RetiredQueueing {
  // Both tokens are in the queue.
  bool queued = false;
  // Nothing was written: the queue had no room for both.
  bool full = false;
  // The oldest entries given up to make room for them.
  std::size_t droppedOldest = 0;
};

// What the service made of one revocation request.
enum class RevocationOutcome {
  revoked,
  // Not revoked yet: the token waits in the queue for a later retry.
  waiting,
  // Refused for good (a redirect, or a 4xx other than a time-out or a rate limit): the token is
  // given up, still live at the service.
  refused,
};

inline constexpr const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

// The poll interval after the service asked to slow down: the configured step when one is set,
// else 5 s more; the increments add up for the rest of the sign-in.
double slowedPollIntervalMs(double intervalMs, double configuredIntervalMs);

class Account {
public:
  struct Session {
    std::string access;
    std::string refresh;
    std::string scope;
    std::string issuer;
    std::string clientId;
    std::string sessionId;
    // Canonical text of the account object; empty when none is known.
    std::string account;
    std::int64_t accessExpiresAt = 0;
    std::string userName;
    std::optional<std::string> userHandle;
  };

  Account(AccountConfig config, std::shared_ptr<HttpTransport> transport, std::shared_ptr<SecretStore> secrets,
          std::shared_ptr<BrowserOpener> browser);
  virtual ~Account();
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  virtual void start();
  // Sends at most `count` queued revocations, never one of the session in custody.
  virtual void retryPendingRevocation(std::uint64_t count);
  virtual AccountView view();
  virtual bool startSignIn(std::string& error);
  virtual void cancelSignIn();
  virtual bool signOut(std::optional<std::string> expectedSessionId);
  // Result codes: 0 token given, 1 signed out, 2 offline, 3 unavailable, 4 scope not granted.
  virtual int bearerFor(const std::string& scope, std::string& token, std::optional<std::string> expectedSessionId);
  virtual bool stillAuthorizes(const std::string& token, const std::string& scope);
  virtual int refreshAfterUnauthorized(const std::string& rejected, std::string& token);
  virtual std::string selectedSessionId();
  virtual void setUser(const std::string& userName, const std::optional<std::string>& userHandle,
                       const std::string& sessionId);

  int bearer(std::string& token);

  // The canonical custody record, or empty: with an error code when custody could not be read,
  // holds an invalid record or another session than the expected one.
  std::string protectedSession(std::optional<std::string> expectedSessionId, std::string* error);
  bool adoptProtectedSession(const std::string& record, const std::string& expectedSessionId, bool onlyIfEmpty,
                             std::string& error, std::string* sessionId);
  bool rememberAccount(const std::string& account, const std::string& expectedSessionId);
  bool clearProtectedSession(const std::string& expectedSessionId);
  bool containsCredential(const std::string& text);
  // How many of the oldest queued revocations the last sign-out of this object gave up.
  std::size_t revocationsDroppedAtSignOut();
  // How many of its own tokens the service refused for good to revoke at the last sign-out.
  std::size_t revocationsRefusedAtSignOut();
  void setObserver(std::function<void()> observer);

  // The fields are filled either way; true only for a valid record of this account's service.
  bool decodeSession(const std::string& record, Session& session) const;
  std::string encodeSession(const Session& session) const;

protected:
  // Both expect the mutex held.
  bool loadSessionLocked();
  bool storeSessionLocked();
  bool clearSessionLocked();
  void remember(const std::string& credential);
  // Calls the observer with no lock held.
  void notify();

  // The caller holds the mutex and the lock file: both tokens of the session are queued afterwards.
  // A full queue refuses them, unless `dropOldest` gives up its oldest entries to make room.
  RetiredQueueing queueRetiredLocked(const Session& retired, bool dropOldest = false);
  // Sends the revocation with no lock held, then merges its outcome into the queue read afresh.
  RevocationOutcome revoke(const std::string& token, const std::string& clientId);

  // The caller holds the mutex and the lock file: the refresh request is sent while both are held,
  // so that no other process refreshes with a refresh token this one is about to rotate.
  int refreshLocked(const std::string& staleAccess);
  // The body of the sign-in poll thread.
  void pollLoop(std::string deviceCode, std::string verifier, std::int64_t deadlineMs, double intervalMs,
                std::uint64_t pollGeneration);
  bool accessIsFreshLocked() const;
  void recordIssuedLocked(const std::string& token);

  AccountConfig config;
  std::shared_ptr<HttpTransport> transport;
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<BrowserOpener> browser;
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<Session> session;
  AccountView signInView;
  bool signingIn = false;
  std::uint64_t generation = 0;
  std::string message;
  std::string signInBaseSessionId;
  std::thread poller;
  std::function<void()> observer;
  std::atomic<bool> stopping{false};
  std::map<std::string, std::string> issuedBearers;
  std::vector<std::string> credentials;
  std::size_t droppedAtSignOut = 0;
  std::size_t refusedAtSignOut = 0;
};

}  // namespace orvo::library
