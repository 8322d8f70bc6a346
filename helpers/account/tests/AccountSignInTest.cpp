/*
 * Runs the device-grant sign-in over the system transport against a scripted HTTP server on the
 * loopback address, with a 20 ms poll. startSignIn makes the device request itself and returns its
 * error; the polls for tokens go on in a thread, whose progress reaches the test through the
 * account's observer. A test of a whole sign-in therefore scripts the server first, starts, waits
 * until the view leaves signingIn, and then reads the store and the received requests. The last
 * two tests need no server: they check the poll interval arithmetic and the update of the user's
 * name.
 */
#include <condition_variable>
#include <map>
#include <thread>
#include <gtest/gtest.h>

#include "AccountFixtures.hpp"
#include "LoopbackHttpServer.hpp"
#include "library/CryptoUtilities.hpp"
#include "library/SystemHttpTransport.hpp"

namespace {

using orvo::library::Account;
using orvo::library::AccountView;
using namespace orvo::testing;

// 43 characters, among them '_' and '-', the two that base64url has beyond letters and digits. The
// user code has 22; a test below expects 21 to be refused.
const std::string kDeviceCode = std::string(40, 'D') + "_-9";
const std::string kUserCode = std::string(22, 'U');

// The body goes out as one chunk; tests that need a late reply replace the chunks and add a delay.
ScriptedAnswer jsonAnswer(const std::string& body, int status = 200) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", "application/json"}};
  answer.chunks = {body};
  return answer;
}

std::string tokenError(const std::string& code) { return "{\"error\":\"" + code + "\"}"; }

// A complete token reply that grants both scopes. Seeds 81 and 82 differ from the fixture record's
// 1 and 2, so a test can tell the new session from the replaced one.
std::string tokens(int expiresIn = 3600) {
  return "{\"access_token\":\"" + platformToken(81) + "\",\"expires_in\":" + std::to_string(expiresIn) +
         ",\"refresh_token\":\"" + platformToken(82) + "\",\"scope\":\"library:read library:write\"}";
}

// Opens nothing: the link it was asked for is kept.
struct RecordingBrowser : orvo::library::BrowserOpener {
  // True reports the link as opened, which keeps the message about a browser that could not be
  // opened out of the view.
  bool open(const std::string& url) override {
    opened = url;
    return true;
  }
  std::string opened;
};

// An account on the loopback service with a 20 ms poll, and a way to wait for its notifications.
struct SignInBench {
  // Port 0 points the account at the bench's own server; another value, such as a closed port,
  // leaves that server unused.
  explicit SignInBench(std::shared_ptr<orvo::library::BrowserOpener> browser = nullptr, int port = 0) {
    orvo::library::AccountConfig config;
    config.apiOrigin = "http://127.0.0.1:" + std::to_string(port ? port : server.port());
    config.clientId = "orvo-studio-native";
    config.pollIntervalMs = 20;
    config.lockPath = folder / "account.lock";
    account = std::make_unique<OpenAccount>(config, std::make_shared<orvo::library::SystemHttpTransport>(), store,
                                            std::move(browser));
    // The observer may run on the poll thread, so the count changes under the bench's mutex and
    // waiting tests are woken.
    account->setObserver([this] {
      std::lock_guard lock(mutex);
      ++notifications;
      changed.notify_all();
    });
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
  // The members as raw JSON values, some replaced.
  std::string deviceReply(const std::map<std::string, std::string>& changes = {}) const {
    // The values are JSON text with their own quotes, so a change can plant a wrong type: "5" for
    // a link puts a number where a string belongs.
    std::map<std::string, std::string> members = {
        {"device_code", "\"" + kDeviceCode + "\""},
        {"expires_in", "600"},
        {"interval", "5"},
        {"user_code", "\"" + kUserCode + "\""},
        {"verification_uri", "\"" + origin() + "/activate\""},
        {"verification_uri_complete", "\"" + origin() + "/activate?code=" + kUserCode + "\""}};
    for (const auto& [name, value] : changes) members[name] = value;
    std::string body = "{";
    // The body starts as "{", of size 1, so only the first member goes without a comma.
    for (const auto& [name, value] : members) body += (body.size() > 1 ? ",\"" : "\"") + name + "\":" + value;
    return body + "}";
  }
  // Bounded: a sign-in that never ends fails the test instead of hanging it.
  bool waitForNotifications(int count) {
    std::unique_lock lock(mutex);
    // The predicate also covers a notification that came before the wait began. The result is
    // false when 20 seconds pass without the count being reached.
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return notifications >= count; });
  }
  // The state is looked at before each wait, so a sign-in that has already ended returns at once.
  // If the rounds run out, the last view is returned and the caller's check of the state fails.
  AccountView waitUntilIdle() {
    for (int i = 0; i < 2000; ++i) {
      const AccountView view = account->view();
      if (view.state != AccountView::signingIn) return view;
      waitForNotifications(notifications + 1);
    }
    return account->view();
  }

  LoopbackHttpServer server;
  TempFolder folder;
  // Shared, so that a second account can be put on the same custody.
  std::shared_ptr<RefusingStore> store = std::make_shared<RefusingStore>();
  std::unique_ptr<OpenAccount> account;
  std::mutex mutex;
  std::condition_variable changed;
  int notifications = 0;
};

// The value of a form field, still encoded, or empty if the field is missing. The name has to
// stand at the start or after an '&', so asking for "code" does not hit "device_code".
std::string formValue(const std::string& body, const std::string& name) {
  const std::string key = name + "=";
  std::size_t start = body.starts_with(key) ? 0 : body.find("&" + key);
  if (start == std::string::npos) return "";
  // Steps over "name=", and over the '&' too unless the field comes first. For b in "a=1&b=2" the
  // match is at 3, and 3 + 2 + 1 = 6 is where "2" starts.
  start += body.starts_with(key) && start == 0 ? key.size() : key.size() + 1;
  // With no further '&' the length becomes huge, and substr cuts it at the end of the body.
  return body.substr(start, body.find('&', start) - start);
}

TEST(AccountSignIn, SignsInWithTheDeviceGrantAndReplacesTheHeldSession) {
  auto browser = std::make_shared<RecordingBrowser>();
  SignInBench bench(browser);
  RecordFields old;
  old.issuer = bench.origin();
  // Less than the configured scopes. With both granted, startSignIn would be content with the held
  // session and send nothing.
  old.scope = "library:read";
  bench.store->set("session", recordText(old));
  // In the order of the requests: the device reply, two errors that keep the sign-in polling, then
  // the tokens.
  bench.server.script({jsonAnswer(bench.deviceReply()), jsonAnswer(tokenError("authorization_pending"), 400),
                       jsonAnswer(tokenError("slow_down"), 400), jsonAnswer(tokens())});
  std::string error;
  ASSERT_TRUE(bench.account->startSignIn(error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(browser->opened, bench.origin() + "/activate?code=" + kUserCode);
  // Taken before the second start, so the checks below describe the sign-in as the first call left
  // it.
  const AccountView pending = bench.account->view();
  // A second start while pending sends nothing.
  EXPECT_TRUE(bench.account->startSignIn(error));
  // At least three polls 20 ms apart come before the sign-in can end.
  EXPECT_EQ(pending.state, AccountView::signingIn);
  EXPECT_EQ(pending.userCode, kUserCode);
  EXPECT_EQ(pending.verificationUri, bench.origin() + "/activate");
  const AccountView done = bench.waitUntilIdle();
  EXPECT_EQ(done.state, AccountView::signedIn);
  EXPECT_EQ(done.message, "");

  const auto received = bench.server.received();
  // One device request and three polls; a request from the second start would make it five.
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].target, "/api/platform/oauth/device");
  // The challenge differs from run to run, so it is taken from the request and put back into the
  // expected body; that checks the remaining fields and their order.
  const std::string challenge = formValue(received[0].body, "code_challenge");
  EXPECT_EQ(received[0].body, "client_id=orvo-studio-native&scope=library%3Aread%20library%3Awrite&code_challenge=" +
                                  challenge + "&code_challenge_method=S256");
  for (std::size_t i = 1; i < received.size(); ++i) {
    EXPECT_EQ(received[i].target, "/api/platform/oauth/token");
    const std::string verifier = formValue(received[i].body, "code_verifier");
    EXPECT_EQ(received[i].body, "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=" +
                                    kDeviceCode + "&client_id=orvo-studio-native&code_verifier=" + verifier);
    // The challenge must be the unpadded base64url form of the verifier's SHA-256 digest. Each
    // poll is held against the one challenge of the device request, so a verifier changed between
    // polls would fail.
    std::uint8_t digest[32];
    orvo::library::sha256Raw(verifier.data(), verifier.size(), digest);
    EXPECT_EQ(orvo::library::base64UrlEncode(digest, sizeof digest), challenge);
    EXPECT_EQ(verifier.size(), 43u);
  }
  Account::Session held;
  ASSERT_TRUE(bench.account->decodeSession(bench.store->get("session").value_or(""), held));
  EXPECT_EQ(held.access, platformToken(81));
  EXPECT_EQ(held.refresh, platformToken(82));
  // The new session has an id of its own, so queue entries bearing the old id are not taken for
  // entries of the held session.
  EXPECT_EQ(held.sessionId.size(), 32u);
  EXPECT_NE(held.sessionId, "held-session");
  EXPECT_EQ(held.issuer, bench.origin());
  EXPECT_FALSE(held.userHandle.has_value());
  // The replaced session's tokens wait for revocation under its old id, refresh token first.
  EXPECT_EQ(bench.store->get("revoke-pending"),
            std::optional<std::string>(queueText({queueEntry(old.refresh, "orvo-studio-native", bench.origin(), "held-session"),
                                                  queueEntry(old.access, "orvo-studio-native", bench.origin(), "held-session")})));
  // The device code is still recognised after the sign-in has ended, and also inside a longer
  // text.
  EXPECT_TRUE(bench.account->containsCredential("x" + kDeviceCode));
}

TEST(AccountSignIn, ASessionThatGrantsEveryConfiguredScopeNeedsNoSignIn) {
  SignInBench bench;
  RecordFields held;
  // The fixture's default issuer is another origin; the held session has to come from the one this
  // account uses.
  held.issuer = bench.origin();
  bench.store->set("session", recordText(held));
  std::string error;
  EXPECT_TRUE(bench.account->startSignIn(error));
  EXPECT_TRUE(bench.server.received().empty());
  EXPECT_EQ(bench.account->view().state, AccountView::signedIn);
}

TEST(AccountSignIn, RefusesADeviceReplyOfTheWrongShapeStatusOrOrigin) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;
    int status;
    const char* error;
  };
  // The numeric rows sit just outside what is accepted: the normal reply passes with interval 5,
  // expires_in 600 and a 22-character user code, while 4, 601 and 21 are refused. The changed
  // device code keeps its 43 characters, so only the '+', which base64url lacks, is wrong with it.
  const std::vector<Case> cases = {
      {"429", {}, 429, "rate-limited"},
      {"500", {}, 500, "internal"},
      {"interval 4", {{"interval", "4"}}, 200, "internal"},
      {"expires_in 0", {{"expires_in", "0"}}, 200, "internal"},
      {"expires_in 601", {{"expires_in", "601"}}, 200, "internal"},
      {"a 21-character user code", {{"user_code", "\"" + std::string(21, 'U') + "\""}}, 200, "internal"},
      {"a device code with +", {{"device_code", "\"" + std::string(42, 'D') + "+\""}}, 200, "internal"},
      {"a complete link on another origin", {{"verification_uri_complete", "\"https://elsewhere.test/x\""}}, 200,
       "internal"},
      {"a link on another origin", {{"verification_uri", "\"https://elsewhere.test/x\""}}, 200, "internal"},
      {"no complete link", {{"verification_uri_complete", "5"}}, 200, "internal"},
  };
  for (const Case& c : cases) {
    SignInBench bench;
    bench.server.script({jsonAnswer(bench.deviceReply(c.changes), c.status)});
    std::string error;
    EXPECT_FALSE(bench.account->startSignIn(error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(bench.account->view().state, AccountView::signedOut) << c.name;
    // A start that fails never enters signingIn, so the observer hears nothing, and the single
    // request below shows that no poll followed.
    EXPECT_EQ(bench.notifications, 0) << c.name;
    EXPECT_EQ(bench.server.received().size(), 1u) << c.name;
  }
  // With nothing listening on the port there is no reply to judge, and the error names the network
  // instead.
  SignInBench closed(nullptr, closedPort());
  std::string error;
  EXPECT_FALSE(closed.account->startSignIn(error));
  EXPECT_EQ(error, "network-unavailable");
}

TEST(AccountSignIn, EndsWithTheOutcomeTextOfTheTokenReply) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::string deviceChanges;
    const char* message;
  };
  // The last row is a successful status with an unacceptable lifetime: 86,401 seconds is one more
  // than a day. It ends with the same text as an unknown error and stores no session.
  const std::vector<Case> cases = {
      {"access denied", jsonAnswer(tokenError("access_denied"), 400), "", "Sign-in was declined in the browser."},
      {"expired token", jsonAnswer(tokenError("expired_token"), 400), "", "The sign-in request expired. Start again."},
      {"another error", jsonAnswer(tokenError("server_error"), 500), "", "Sign-in did not complete. Start again."},
      {"expires_in 86,401", jsonAnswer(tokens(86401)), "", "Sign-in did not complete. Start again."},
  };
  for (const Case& c : cases) {
    SignInBench bench;
    bench.server.script({jsonAnswer(bench.deviceReply()), c.answer});
    std::string error;
    ASSERT_TRUE(bench.account->startSignIn(error)) << c.name;
    const AccountView view = bench.waitUntilIdle();
    EXPECT_EQ(view.state, AccountView::signedOut) << c.name;
    EXPECT_EQ(view.message, c.message) << c.name;
    EXPECT_FALSE(bench.store->get("session").has_value()) << c.name;
  }
}

TEST(AccountSignIn, TheDeadlineEndsAPendingSignIn) {
  SignInBench bench;
  // A pending reply does not end a sign-in, so the lifetime of one second from the device reply
  // has to. The message is the same as for an expired_token reply.
  bench.server.script({jsonAnswer(bench.deviceReply({{"expires_in", "1"}})), jsonAnswer(tokenError("authorization_pending"), 400)});
  std::string error;
  ASSERT_TRUE(bench.account->startSignIn(error));
  const AccountView view = bench.waitUntilIdle();
  EXPECT_EQ(view.message, "The sign-in request expired. Start again.");
  EXPECT_EQ(view.state, AccountView::signedOut);
}

TEST(AccountSignIn, CustodyReplacedDuringApprovalKeepsTheOtherSession) {
  SignInBench bench;
  ScriptedAnswer late = jsonAnswer(tokens());
  // An empty first chunk and the delay hold the tokens back, which leaves time for the other
  // account to adopt its session.
  late.chunks = {"", late.chunks.front()};
  late.chunkDelay = std::chrono::milliseconds(200);
  bench.server.script({jsonAnswer(bench.deviceReply()), late});
  std::string error;
  ASSERT_TRUE(bench.account->startSignIn(error));
  // Another account of the same custody adopts a session meanwhile.
  orvo::library::AccountConfig config;
  config.apiOrigin = bench.origin();
  config.clientId = "orvo-studio-native";
  config.lockPath = bench.folder / "account.lock";
  // Same store and same lock file, hence the same custody. It gets no transport, as adopting this
  // record needs no request.
  OpenAccount other(config, nullptr, bench.store, nullptr);
  RecordFields theirs;
  theirs.issuer = bench.origin();
  ASSERT_TRUE(other.adoptProtectedSession(recordText(theirs), "", false, error, nullptr));
  // Read back from the store, so the final comparison is with what adoption really wrote and not
  // with the text it was given.
  const std::string adopted = bench.store->get("session").value_or("");
  const AccountView view = bench.waitUntilIdle();
  // The tokens did arrive, but the stored session is no longer the one the sign-in began with, so
  // they must not replace it.
  EXPECT_EQ(view.message, "The shared account changed during approval. Start again.");
  EXPECT_EQ(bench.store->get("session"), std::optional<std::string>(adopted));
}

TEST(AccountSignIn, ACancelledSignInDropsALateTokenReply) {
  SignInBench bench;
  ScriptedAnswer late = jsonAnswer(tokens());
  // The late reply must still be under way when cancelSignIn runs below.
  late.chunks = {"", late.chunks.front()};
  late.chunkDelay = std::chrono::milliseconds(300);
  bench.server.script({jsonAnswer(bench.deviceReply()), late});
  std::string error;
  ASSERT_TRUE(bench.account->startSignIn(error));
  // Without an opener the sign-in starts all the same and says where to go.
  EXPECT_EQ(bench.account->view().message, "The browser could not be opened. Visit the sign-in page and enter the code.");
  // Cancel once the token request is on its way.
  for (int i = 0; i < 2000 && bench.server.received().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Without the token request in flight, the test would cancel between polls and show nothing
  // about a late reply.
  ASSERT_EQ(bench.server.received().size(), 2u);
  bench.account->cancelSignIn();
  const int afterCancel = bench.notifications;
  // Counted before the late reply is in; a third notification after the join would mean that the
  // reply was acted on.
  EXPECT_EQ(afterCancel, 2);
  bench.account.reset();  // joins the poll thread once the late reply arrived
  EXPECT_EQ(bench.notifications, afterCancel);
  EXPECT_FALSE(bench.store->get("session").has_value());
}

// With 0 as second argument the step is 5000 ms: 5000 becomes 10000, then 15000. With 20 the step
// is 20 ms, so 20 becomes 40.
TEST(AccountSignIn, TwoSlowDownsRaiseTheServiceIntervalByFiveSecondsEach) {
  double interval = 5000;
  interval = orvo::library::slowedPollIntervalMs(interval, 0);
  interval = orvo::library::slowedPollIntervalMs(interval, 0);
  EXPECT_EQ(interval, 15000);
  EXPECT_EQ(orvo::library::slowedPollIntervalMs(20, 20), 40);
}

// The session id guards the update: a name looked up for one session must not end up on another
// that has replaced it.
TEST(AccountSignIn, SetUserChangesOnlyTheHeldSessionAndOnlyWhenItDiffers) {
  AccountBench bench;
  // The default record: user Ada, no handle, session id "held-session".
  bench.store->set("session", recordText({}));
  int notified = 0;
  bench.account->setObserver([&] { ++notified; });
  bench.account->setUser("Grace", std::string("grace"), "other");
  EXPECT_EQ(bench.store->get("session"), std::optional<std::string>(recordText({})));
  // The right session but the same name and handle, so there is nothing to tell the observer.
  bench.account->setUser("Ada", std::nullopt, "held-session");
  EXPECT_EQ(notified, 0);
  bench.account->setUser("Grace", std::string("grace"), "held-session");
  EXPECT_EQ(notified, 1);
  const AccountView view = bench.account->view();
  EXPECT_EQ(view.userName, "Grace");
  EXPECT_EQ(view.userHandle, std::optional<std::string>("grace"));
}

}  // namespace
