/*
 * Runs the device sign-in from the first request to a stored session. startSignIn obtains a code,
 * publishes it in signInView and starts a thread in pollLoop, which asks for tokens until they are
 * granted, refused, expired or cancelled. The generation counter ties a thread to its attempt: a
 * thread whose number is stale changes nothing. Network exchanges run with no lock held; where
 * both locks are needed, the mutex is taken before the lock file. The observer is notified only
 * after the mutex is released.
 */
#include <chrono>
#include <sstream>
#include <system_error>

#include "json/JsonFields.hpp"
#include "library/Account.hpp"
#include "library/AccountEndpoints.hpp"
#include "library/CryptoUtilities.hpp"
#include "library/FileSystem.hpp"
#include "library/FormEncoding.hpp"

namespace orvo::library {

namespace {

constexpr std::size_t kReplyBytes = 16384;
constexpr double kSlowDownStepMs = 5000;
constexpr std::uint64_t kMaxDeviceCodeSeconds = 600;
constexpr std::uint64_t kMinPollSeconds = 5;
constexpr std::uint64_t kMaxAccessLifetimeSeconds = 86400;

// The added spaces make this a whole-word match: "library:read" is found in "library:read
// library:write" but not in "library:readonly".
bool grants(const std::string& sessionScope, const std::string& token) {
  return (" " + sessionScope + " ").find(" " + token + " ") != std::string::npos;
}

// Every configured scope token is in the held session's scope (an empty configuration asks nothing).
bool grantsAll(const std::string& sessionScope, const std::string& configured) {
  std::istringstream tokens(configured);
  std::string token;
  while (tokens >> token)
    if (!grants(sessionScope, token)) return false;
  return true;
}

}  // namespace

// With no configured step, 5000 ms becomes 10000 and then 15000; with a configured 50 ms, 50
// becomes 100.
double slowedPollIntervalMs(double intervalMs, double configuredIntervalMs) {
  return intervalMs + (configuredIntervalMs > 0 ? configuredIntervalMs : kSlowDownStepMs);
}

bool Account::startSignIn(std::string& error) {
  {
    std::lock_guard lock(mutex);
    fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
    if (!fileLock.held()) {
      error = "account-lock-unavailable";
      return false;
    }
    const bool held = loadSessionLocked();
    // Tested before the result of the load is used, so custody that cannot be read is not mistaken
    // for being signed out.
    if (!secrets->lastError().empty()) {
      error = "protected-custody-unavailable";
      return false;
    }
    if (signingIn) return true;
    // A held session that lacks a configured scope does not end here: a new sign-in runs and, on
    // success, replaces it.
    if (held && grantsAll(session->scope, config.scope)) return true;
    // pollLoop compares this id with custody before storing, to notice a session that another
    // process changed during approval. Empty means nobody was signed in.
    signInBaseSessionId = held ? session->sessionId : std::string();
  }

  // Neither lock is held during the exchange.
  const auto [verifier, challenge] = makePkce();
  const HttpResponse response =
      transport->send(deviceAuthorizationRequest(config.apiOrigin, config.clientId, config.scope, challenge));
  if (response.failed) {
    error = "network-unavailable";
    return false;
  }
  if (response.status == 429) {
    error = "rate-limited";
    return false;
  }
  JsonValue body;
  std::string parseError;
  if (response.status != 200 || !parseJsonText(response.body, body, parseError, kReplyBytes)) {
    error = "internal";
    return false;
  }
  const auto deviceCode = stringField(body, "device_code");
  const auto userCode = stringField(body, "user_code");
  const auto uri = stringField(body, "verification_uri");
  const auto complete = stringField(body, "verification_uri_complete");
  const auto expiresIn = countField(body, "expires_in");
  const auto interval = countField(body, "interval");
  const std::string serviceOrigin = originOf(config.apiOrigin);
  // The complete address is opened in the browser and the plain one shown to the user, so both
  // must lie on the service's own origin. A lifetime outside 1 to 600 s or an interval under 5 s
  // rejects the whole reply.
  if (!deviceCode || !base64UrlShape(*deviceCode, 43) || !userCode || !base64UrlShape(*userCode, 22) || !uri ||
      !complete || !expiresIn || *expiresIn < 1 || *expiresIn > kMaxDeviceCodeSeconds || !interval ||
      *interval < kMinPollSeconds || originOf(*complete) != serviceOrigin || originOf(*uri) != serviceOrigin) {
    error = "internal";
    return false;
  }

  const std::int64_t now = fs::nowMs();
  std::uint64_t pollGeneration = 0;
  std::int64_t deadline = 0;
  {
    std::lock_guard lock(mutex);
    remember(*deviceCode);
    remember(verifier);
    signInView = AccountView();
    signInView.state = AccountView::signingIn;
    signInView.userCode = *userCode;
    signInView.verificationUri = *uri;
    // The lifetime counts from the arrival of the reply: 600 s gives now + 600000 ms. The view and
    // the poll thread share this deadline.
    signInView.expiresAt = deadline = now + static_cast<std::int64_t>(*expiresIn) * 1000;
    signingIn = true;
    message.clear();
    // Taken under the mutex together with signingIn, so the new thread starts with the number of
    // exactly this attempt.
    pollGeneration = ++generation;
  }
  // An older poll thread ends at its next check: its generation is stale.
  if (poller.joinable()) poller.join();
  const double intervalMs = config.pollIntervalMs > 0 ? config.pollIntervalMs : static_cast<double>(*interval) * 1000;
  try {
    poller = std::thread(&Account::pollLoop, this, *deviceCode, verifier, deadline, intervalMs, pollGeneration);
  } catch (const std::system_error&) {
    {
      // signingIn was already set, so it is taken back; otherwise later calls would report a
      // running sign-in that no thread serves.
      std::lock_guard lock(mutex);
      signingIn = false;
      message = "Sign-in did not complete. Start again.";
    }
    notify();
    error = "internal";
    return false;
  }
  notify();
  // A browser that does not open is no failure: polling already runs, and the user can enter the
  // code by hand.
  if (browser && browser->open(*complete)) return true;
  std::lock_guard lock(mutex);
  message = "The browser could not be opened. Visit the sign-in page and enter the code.";
  return true;
}

void Account::pollLoop(std::string deviceCode, std::string verifier, std::int64_t deadlineMs, double intervalMs,
                       std::uint64_t pollGeneration) {
  while (true) {
    {
      std::unique_lock lock(mutex);
      const auto until = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<std::int64_t>(intervalMs));
      // Waits a full interval even before the first request. The wait yields true only for a stale
      // generation or a shutdown; a plain time-out yields false and goes on to poll.
      if (wake.wait_until(lock, until, [&] { return generation != pollGeneration || stopping; })) return;
    }
    if (fs::nowMs() >= deadlineMs) {
      {
        std::lock_guard lock(mutex);
        // A cancelled or replaced attempt must not overwrite the state of the one after it.
        if (generation == pollGeneration) {
          signingIn = false;
          message = "The sign-in request expired. Start again.";
        }
      }
      notify();
      return;
    }
    const HttpResponse response =
        transport->send(deviceTokenRequest(config.apiOrigin, deviceCode, config.clientId, verifier));
    // A transport failure is not final: the same code is tried again after the next interval,
    // until the deadline.
    if (response.failed) continue;
    JsonValue body;
    std::string parseError;
    parseJsonText(response.body, body, parseError, kReplyBytes);

    if (response.status == 200) {
      const auto access = stringField(body, "access_token");
      const auto refresh = stringField(body, "refresh_token");
      const auto expiresIn = countField(body, "expires_in");
      const auto scope = stringField(body, "scope");
      {
        std::lock_guard lock(mutex);
        // Cancelled or superseded: the tokens are dropped unseen.
        if (generation != pollGeneration) return;
        signingIn = false;
        // Each early return leaves only this lambda, so the observer is still notified below, once
        // the mutex is released.
        [&] {
          if (!access || !isPlatformTokenShape(*access) || !refresh || !isPlatformTokenShape(*refresh) || !expiresIn ||
              *expiresIn < 1 || *expiresIn > kMaxAccessLifetimeSeconds) {
            message = "Sign-in did not complete. Start again.";
            return;
          }
          fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
          if (!fileLock.held()) {
            message = "The account lock is unavailable.";
            return;
          }
          const bool held = loadSessionLocked();
          // Equal ids mean custody is as it was at the start; two empty ids mean still signed out.
          // Any difference discards the new tokens and keeps the other session.
          if ((held ? session->sessionId : std::string()) != signInBaseSessionId) {
            message = "The shared account changed during approval. Start again.";
            return;
          }
          // The old session's tokens must be queued before the store below replaces them, or
          // nothing would be left to revoke them with. A full queue refuses, and the held session
          // then stays.
          if (held && !queueRetiredLocked(*session).queued) {
            message = "Protected custody is unavailable.";
            return;
          }
          Session signedIn;
          signedIn.access = *access;
          signedIn.refresh = *refresh;
          signedIn.scope = scope.value_or("");
          signedIn.issuer = config.apiOrigin;
          signedIn.clientId = config.clientId;
          signedIn.sessionId = randomToken(24);
          // A lifetime of 3600 s is stored as an absolute time, now + 3600000 ms.
          signedIn.accessExpiresAt = fs::nowMs() + static_cast<std::int64_t>(*expiresIn) * 1000;
          remember(signedIn.access);
          remember(signedIn.refresh);
          session = std::move(signedIn);
          if (!storeSessionLocked()) {
            // Memory must not keep a session that custody did not accept.
            session.reset();
            message = "The credential could not be stored in the keychain. Sign in again when custody is available.";
          }
        }();
      }
      notify();
      return;
    }

    // The two codes below keep the poll going. Any other, including a missing one, ends the
    // sign-in.
    const std::string code = stringField(body, "error").value_or("");
    if (code == "authorization_pending") continue;
    if (code == "slow_down") {
      intervalMs = slowedPollIntervalMs(intervalMs, config.pollIntervalMs);
      continue;
    }
    {
      std::lock_guard lock(mutex);
      // The reply may arrive after a cancel, whose cleared message must then stay cleared.
      if (generation != pollGeneration) return;
      signingIn = false;
      message = code == "access_denied"   ? "Sign-in was declined in the browser."
                : code == "expired_token" ? "The sign-in request expired. Start again."
                                          : "Sign-in did not complete. Start again.";
    }
    notify();
    return;
  }
}

// Raising the generation is what stops the poll: a waiting thread wakes and returns, and one in
// the middle of a request drops its reply. The thread is not joined here; the next startSignIn
// does that before starting another.
void Account::cancelSignIn() {
  {
    std::lock_guard lock(mutex);
    if (!signingIn) return;
    signingIn = false;
    ++generation;
    message.clear();
  }
  wake.notify_all();
  notify();
}

void Account::setUser(const std::string& userName, const std::optional<std::string>& userHandle,
                      const std::string& sessionId) {
  {
    std::lock_guard lock(mutex);
    fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
    // The name was obtained for one particular session, so it is dropped if custody now holds
    // another.
    if (!fileLock.held() || !loadSessionLocked() || session->sessionId != sessionId) return;
    // Unchanged details cause neither a write to custody nor a notification.
    if (session->userName == userName && session->userHandle == userHandle) return;
    session->userName = userName;
    session->userHandle = userHandle;
    storeSessionLocked();
  }
  notify();
}

}  // namespace orvo::library
