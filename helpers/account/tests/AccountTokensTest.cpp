/*
 * Exercises how an account hands out, refreshes, checks and revokes platform tokens, and how JSON
 * requests from consumers are answered out of the same account. A typical test plants a session
 * record in the bench's store, scripts the transport's answers, calls the account, then compares
 * the result code, the stored record and the requests sent. The store is the shared state: the
 * account reads its session there and writes rotations and the revocation queue back. Result 0
 * means a token was handed out, 1 no usable session or token, 2 a failed exchange, 3 a refusal or
 * an unusable reply, and 4 a missing scope.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

#include "AccountFixtures.hpp"
#include "json/JsonFields.hpp"
#include "library/DesktopAccountReply.hpp"
#include "library/FileSystem.hpp"

namespace {

using orvo::library::Account;
using orvo::library::HttpResponse;
using orvo::library::JsonValue;
using namespace orvo::testing;

// A held record whose access token runs out `secondsLeft` from now.
std::string heldExpiring(int secondsLeft, const std::string& scope = "library:read library:write") {
  RecordFields fields;
  // Expiry is kept as decimal text in milliseconds and counted from the moment of the call, so two
  // calls give different records. A test that later compares the stored text must keep the string
  // it planted.
  fields.accessExpiresAt = std::to_string(orvo::library::fs::nowMs() + secondsLeft * 1000LL);
  fields.scope = scope;
  return recordText(fields);
}

HttpResponse tokenReply(const std::string& body, int status = 200) {
  HttpResponse response = answerWith(status);
  response.body = body;
  return response;
}

// Builds a successful refresh reply. An empty `refresh` leaves the field out altogether, which
// stands for a service that did not replace the refresh token. The arguments go in unescaped, so
// they must not contain quotes or backslashes.
std::string rotation(const std::string& access, const std::string& refresh, int expiresIn = 3600) {
  std::string body = "{\"access_token\":\"" + access + "\",\"expires_in\":" + std::to_string(expiresIn);
  if (!refresh.empty()) body += ",\"refresh_token\":\"" + refresh + "\"";
  return body + "}";
}

// Reads custody back through the account's own decoder, so tests can compare single fields instead
// of the whole record text. With nothing stored, it returns a default-constructed session.
Account::Session storedSession(AccountBench& bench) {
  Account::Session session;
  const auto text = bench.store->get("session");
  if (text) bench.account->decodeSession(*text, session);
  return session;
}

TEST(AccountTokens, HandsOutAFreshTokenAndRefreshesOneWithinTheMargin) {
  AccountBench bench;
  // 61 seconds left is outside the refresh margin, so the stored token comes back and no request
  // is sent. The 30 seconds planted below are inside it, and the same call then has to refresh.
  bench.store->set("session", heldExpiring(61));
  std::string token;
  EXPECT_EQ(bench.account->bearerFor("", token, std::string("held-session")), 0);
  EXPECT_EQ(token, platformToken(1));
  EXPECT_TRUE(bench.transport->requests().empty());

  bench.store->set("session", heldExpiring(30));
  bench.transport->script({tokenReply(rotation(platformToken(31), platformToken(32)))});
  // Taken before the call so that it is a lower bound: the account computes the new expiry from a
  // clock reading no earlier than this one, plus 3600 * 1000 ms.
  const std::int64_t before = orvo::library::fs::nowMs();
  EXPECT_EQ(bench.account->bearerFor("library:read", token, std::nullopt), 0);
  EXPECT_EQ(token, platformToken(31));
  const auto requests = bench.transport->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, std::string(kOrigin) + "/api/platform/oauth/token");
  // The session's own client id, not the configured one; no scope.
  EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=" + platformToken(2) +
                                  "&client_id=orvo-studio-native");
  const Account::Session stored = storedSession(bench);
  EXPECT_EQ(stored.access, platformToken(31));
  EXPECT_EQ(stored.refresh, platformToken(32));
  EXPECT_GE(stored.accessExpiresAt, before + 3600 * 1000);
  EXPECT_EQ(stored.sessionId, "held-session");
  // The refresh reply named no scope, so the scope of the held record, which includes
  // library:write, carries over to the rotated one.
  EXPECT_TRUE(bench.account->stillAuthorizes(platformToken(31), "library:write"));
}

// A refresh reply is taken whole or not at all. A malformed reply, a 500 or a failed exchange
// leaves the old record in place for another try, while 400 and 401 end the session, remove the
// record and leave a message for the user.
TEST(AccountTokens, JudgesTheRefreshReplyAsAWhole) {
  struct Case {
    const char* name;
    HttpResponse answer;
    int result;
    // What custody holds afterwards: the rotated record, the old one, or nothing.
    enum { rotated, unchanged, removed } custody;
    // Compared just for rotated rows. Where the reply brought no refresh token, it is
    // platformToken(2), the one already held.
    std::string refreshAfter;
    const char* message;
  };
  // The lifetime is accepted from 1 second up to 86,400: the rows put 0 and 86,401 just outside
  // and 1.5 between whole numbers. One bad field spoils the reply even when the access token
  // beside it is well formed.
  const std::vector<Case> cases = {
      {"rotated", tokenReply(rotation(platformToken(31), platformToken(32))), 0, Case::rotated, platformToken(32), ""},
      {"no refresh_token keeps the old one", tokenReply(rotation(platformToken(31), "")), 0, Case::rotated,
       platformToken(2), ""},
      {"expires_in 86,400", tokenReply(rotation(platformToken(31), "", 86400)), 0, Case::rotated, platformToken(2), ""},
      {"refresh_token of the wrong shape", tokenReply(rotation(platformToken(31), "orvo_pt_short")), 3,
       Case::unchanged, "", ""},
      {"expires_in 0", tokenReply(rotation(platformToken(31), "", 0)), 3, Case::unchanged, "", ""},
      {"expires_in 86,401", tokenReply(rotation(platformToken(31), "", 86401)), 3, Case::unchanged, "", ""},
      {"expires_in fractional", tokenReply("{\"access_token\":\"" + platformToken(31) + "\",\"expires_in\":1.5}"), 3,
       Case::unchanged, "", ""},
      {"no access_token", tokenReply("{\"expires_in\":60}"), 3, Case::unchanged, "", ""},
      {"a body that is no JSON", tokenReply("<html>"), 3, Case::unchanged, "", ""},
      {"500", tokenReply("{}", 500), 3, Case::unchanged, "", ""},
      {"a failed exchange", failedExchange(), 2, Case::unchanged, "", ""},
      {"400", tokenReply("{\"error\":\"invalid_grant\"}", 400), 1, Case::removed, "",
       "Your session ended. Sign in again."},
      {"401", tokenReply("{}", 401), 1, Case::removed, "", "Your session ended. Sign in again."},
  };
  for (const Case& c : cases) {
    AccountBench bench;
    // Kept in a variable because the unchanged rows compare custody with exactly this text, and a
    // second heldExpiring call would carry a later expiry.
    const std::string held = heldExpiring(30);
    bench.store->set("session", held);
    int notified = 0;
    bench.account->setObserver([&] { ++notified; });
    bench.transport->script({c.answer});
    // Starts out non-empty so that a failing call is seen to clear the output, not merely to leave
    // it alone.
    std::string token = "left over";
    EXPECT_EQ(bench.account->bearerFor("", token, std::nullopt), c.result) << c.name;
    EXPECT_EQ(token, c.result == 0 ? platformToken(31) : "") << c.name;
    const auto after = bench.store->get("session");
    switch (c.custody) {
      case Case::rotated:
        EXPECT_EQ(storedSession(bench).refresh, c.refreshAfter) << c.name;
        break;
      case Case::unchanged: EXPECT_EQ(after, std::optional<std::string>(held)) << c.name; break;
      case Case::removed: EXPECT_FALSE(after.has_value()) << c.name; break;
    }
    EXPECT_EQ(bench.account->accountMessage(), c.message) << c.name;
    // The observer hears about the end of a session, once. A successful rotation and a failure
    // that keeps the record both stay silent.
    EXPECT_EQ(notified, c.result == 1 ? 1 : 0) << c.name;
  }
}

// By the time the write fails, the service has already issued a new refresh token, so the old
// record may hold one that no longer works. The account therefore drops the session. The result is
// 3, not the 1 of a refused refresh, so a caller can't take 3 to mean that the session is still
// held.
TEST(AccountTokens, AFailedStoreAfterRotationEndsTheSession) {
  AccountBench bench;
  bench.store->set("session", heldExpiring(30));
  // Set after the record is planted, since planting it is a write too.
  bench.store->refuseWrites = true;
  bench.transport->script({tokenReply(rotation(platformToken(31), platformToken(32)))});
  std::string token;
  EXPECT_EQ(bench.account->bearerFor("", token, std::nullopt), 3);
  EXPECT_EQ(token, "");
  EXPECT_FALSE(bench.store->get("session").has_value());
  EXPECT_EQ(bench.account->accountMessage(), "Protected custody failed after token rotation. Sign in again.");
}

// The session id and scope are checked before the expiry. Several of these records have 30 seconds
// left and would otherwise cause a refresh, yet no request goes out.
TEST(AccountTokens, RefusesAnotherSessionOrScopeBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::string record;
    std::string scope;
    std::optional<std::string> expected;
    int result;
  };
  // An absent expected id (nullopt) skips the comparison, but an empty string is a real value that
  // does not match "held-session". Scopes are matched as whole words, so "library:readers" does
  // not grant "library:read".
  const std::vector<Case> cases = {
      {"another expected id", heldExpiring(30), "", std::string("other"), 3},
      {"an empty expected id", heldExpiring(30), "", std::string(""), 3},
      {"a scope not granted", heldExpiring(30, "library:read"), "library:write", std::nullopt, 4},
      {"a scope that only begins a word", heldExpiring(3600, "library:readers"), "library:read", std::nullopt, 4},
      {"nothing held", "", "", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    AccountBench bench;
    if (!c.record.empty()) bench.store->set("session", c.record);
    std::string token;
    EXPECT_EQ(bench.account->bearerFor(c.scope, token, c.expected), c.result) << c.name;
    EXPECT_TRUE(bench.transport->requests().empty()) << c.name;
  }
  // Here the held record grants library:write, so the first check passes and the refresh is sent.
  // The reply narrows the scope to library:read, and the check on the new scope yields 4 with no
  // token. The rotated record is stored all the same, because the exchange did succeed.
  AccountBench narrowed;
  narrowed.store->set("session", heldExpiring(30));
  narrowed.transport->script(
      {tokenReply("{\"access_token\":\"" + platformToken(31) + "\",\"expires_in\":600,\"scope\":\"library:read\"}")});
  std::string token;
  EXPECT_EQ(narrowed.account->bearerFor("library:write", token, std::nullopt), 4);
  EXPECT_EQ(token, "");
  EXPECT_EQ(storedSession(narrowed).scope, "library:read");
}

TEST(AccountTokens, KeepsSixtyFourIssuedTokensDroppingTheSmallest) {
  AccountBench bench;
  bench.store->set("session", heldExpiring(30));
  std::vector<HttpResponse> answers;
  std::set<std::string> issued;
  // Tokens of one second stay within the margin: every lookup refreshes and is handed a new one.
  for (int i = 0; i < 65; ++i) {
    // The name must be unique and have a known order. i = 0 gives 41 times 'a' and then "Ax", i =
    // 26 the same with "Bx", and i = 64 gives 'm' with "Cx". The smallest is thus the token of i =
    // 0 and the second smallest that of i = 26.
    const std::string next = "orvo_pt_" + std::string(41, static_cast<char>('a' + i % 26)) +
                             static_cast<char>('A' + i / 26) + "x";
    answers.push_back(tokenReply(rotation(next, "", 1)));
    issued.insert(next);
  }
  bench.transport->script(answers);
  for (int i = 0; i < 65; ++i) {
    std::string token;
    ASSERT_EQ(bench.account->bearerFor("", token, std::nullopt), 0);
  }
  const std::string smallest = *issued.begin();
  // The 65th token pushed the smallest out of the 64 remembered ones. A forgotten token is treated
  // like one that was not handed out: it authorizes nothing, and asking for its replacement gives
  // 1.
  EXPECT_FALSE(bench.account->stillAuthorizes(smallest, ""));
  std::string token;
  EXPECT_EQ(bench.account->refreshAfterUnauthorized(smallest, token), 1);
  const std::string second = *std::next(issued.begin());
  // This token was replaced by 38 later rotations and still authorizes, because the check asks
  // whether the session it was issued for is held, not whether it is the current token.
  EXPECT_TRUE(bench.account->stillAuthorizes(second, ""));
}

TEST(AccountTokens, ATokenAuthorizesOnlyWhileItsSessionIsHeld) {
  AccountBench bench;
  bench.store->set("session", heldExpiring(3600, "library:read"));
  std::string token;
  ASSERT_EQ(bench.account->bearerFor("", token, std::nullopt), 0);
  EXPECT_TRUE(bench.account->stillAuthorizes(token, ""));
  EXPECT_TRUE(bench.account->stillAuthorizes(token, "library:read"));
  EXPECT_FALSE(bench.account->stillAuthorizes(token, "library:write"));
  // The whole token has to match; one extra character makes it unknown.
  EXPECT_FALSE(bench.account->stillAuthorizes(platformToken(1) + "x", ""));
  // The adopted record keeps the session id "held-session" and even the access token
  // platformToken(1); among its differences is the refresh token. The token handed out earlier
  // still stops authorizing, so neither a matching id nor matching token text is enough to carry
  // it over an adoption.
  RecordFields next;
  next.refresh = platformToken(42);
  std::string error;
  ASSERT_TRUE(bench.account->adoptProtectedSession(recordText(next), "held-session", false, error, nullptr));
  EXPECT_FALSE(bench.account->stillAuthorizes(token, ""));
  EXPECT_EQ(bench.account->refreshAfterUnauthorized(token, token), 1);
  EXPECT_TRUE(bench.transport->requests().empty());
}

// The refused token is compared with the one in custody. If they are equal, the account refreshes,
// even with 3600 seconds left. If they differ and the stored token is fresh, that one is returned,
// so several callers refused with the same token cause a single rotation.
TEST(AccountTokens, ARefusedTokenIsReplacedOnceAndAFreshReplacementReturnedWithoutARequest) {
  AccountBench bench;
  bench.store->set("session", heldExpiring(3600));
  std::string token;
  ASSERT_EQ(bench.account->bearerFor("", token, std::nullopt), 0);
  bench.transport->script({tokenReply(rotation(platformToken(31), platformToken(32)))});
  std::string replaced;
  EXPECT_EQ(bench.account->refreshAfterUnauthorized(token, replaced), 0);
  EXPECT_EQ(replaced, platformToken(31));
  EXPECT_EQ(bench.transport->requests().size(), 1u);
  // A second caller refused with the same old token gets the fresh replacement.
  std::string again;
  EXPECT_EQ(bench.account->refreshAfterUnauthorized(token, again), 0);
  EXPECT_EQ(again, platformToken(31));
  EXPECT_EQ(bench.transport->requests().size(), 1u);
  // Another process rotated meanwhile: the stale token finds the stored replacement.
  RecordFields rotated;
  rotated.access = platformToken(51);
  rotated.refresh = platformToken(52);
  rotated.accessExpiresAt = std::to_string(orvo::library::fs::nowMs() + 3600000);
  bench.store->set("session", recordText(rotated));
  EXPECT_EQ(bench.account->refreshAfterUnauthorized(platformToken(31), again), 0);
  EXPECT_EQ(again, platformToken(51));
  EXPECT_EQ(bench.transport->requests().size(), 1u);
  // platformToken(51) came from the store and not from a refresh reply; handing it out above was
  // enough to make it a token the account recognises.
  EXPECT_TRUE(bench.account->stillAuthorizes(platformToken(51), ""));
}

// Sign-out succeeds and removes the record whether or not the service accepts the revocations. The
// refresh token goes first, then the access token. With 200 both leave the queue; with 500 both
// remain in that same order.
TEST(AccountTokens, SignsOutByQueueingThenRevokingBothTokens) {
  for (const int status : {200, 500}) {
    AccountBench bench;
    bench.store->set("session", heldExpiring(3600));
    // One scripted answer serves both revocation requests.
    bench.transport->script({answerWith(status)});
    int notified = 0;
    bench.account->setObserver([&] { ++notified; });
    EXPECT_TRUE(bench.account->signOut(std::string("held-session"))) << status;
    EXPECT_FALSE(bench.store->get("session").has_value());
    const auto requests = bench.transport->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "token=" + platformToken(2) + "&client_id=orvo-studio-native");
    EXPECT_EQ(requests[1].body, "token=" + platformToken(1) + "&client_id=orvo-studio-native");
    const auto queue = bench.store->get("revoke-pending");
    if (status == 200) {
      EXPECT_FALSE(queue.has_value());
    } else {
      EXPECT_EQ(queue, std::optional<std::string>(
                           queueText({queueEntry(platformToken(2), "orvo-studio-native", kOrigin, "held-session"),
                                      queueEntry(platformToken(1), "orvo-studio-native", kOrigin, "held-session")})));
    }
    // Sign-out tells the observer once, not once for each token.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(bench.account->selectedSessionId(), "");
  }
}

// The sign-out stands whatever the service answers; it counts the tokens the service will never revoke.
TEST(AccountTokens, SignOutCountsTheTokensTheServiceRefusesForGood) {
  struct Case {
    const char* name;
    std::vector<orvo::library::HttpResponse> answers; // refresh token, then access token
    std::size_t refused;
    std::size_t queued;
  };
  // A redirect is final for a revocation. The flagged 302 here and the plain 301 in a later row
  // both count as refused, as 400 and 403 do, and none of them is queued again.
  orvo::library::HttpResponse redirect = answerWith(302);
  redirect.redirectRefused = true;
  const std::vector<Case> cases = {
      {"both revoked", {answerWith(200)}, 0, 0},
      {"both refused", {answerWith(400)}, 2, 0},
      {"both redirected", {redirect}, 2, 0},
      {"the refresh token refused, the access token revoked", {answerWith(403), answerWith(200)}, 1, 0},
      {"the refresh token revoked, the access token redirected", {answerWith(200), answerWith(301)}, 1, 0},
      {"the service failing: a retry later", {answerWith(503)}, 0, 2},
      {"rate-limited: a retry later", {answerWith(429)}, 0, 2},
  };
  for (const Case& c : cases) {
    AccountBench bench;
    bench.store->set("session", heldExpiring(3600));
    bench.transport->script(c.answers);
    EXPECT_TRUE(bench.account->signOut(std::string("held-session"))) << c.name;
    EXPECT_FALSE(bench.store->get("session").has_value()) << c.name;
    EXPECT_EQ(bench.transport->requests().size(), 2u) << c.name;
    EXPECT_EQ(bench.account->revocationsRefusedAtSignOut(), c.refused) << c.name;
    const auto queue = bench.store->get("revoke-pending");
    if (c.queued == 0) {
      EXPECT_FALSE(queue.has_value()) << c.name;
    } else {
      EXPECT_EQ(queue, std::optional<std::string>(
                           queueText({queueEntry(platformToken(2), "orvo-studio-native", kOrigin, "held-session"),
                                      queueEntry(platformToken(1), "orvo-studio-native", kOrigin, "held-session")})))
          << c.name;
    }
    // A later sign-out with nothing held revokes nothing and counts afresh.
    EXPECT_TRUE(bench.account->signOut(std::nullopt)) << c.name;
    EXPECT_EQ(bench.account->revocationsRefusedAtSignOut(), 0u) << c.name;
  }
}

// An expected id that differs from the held one makes sign-out fail without touching the record or
// the network. With nothing held there is nothing to protect, so both nullopt and an empty id
// succeed, unlike a token lookup on a held session, which refuses an empty id.
TEST(AccountTokens, SignOutRefusesAnotherSessionAndEndsNothingWhenNoneIsHeld) {
  AccountBench bench;
  const std::string held = heldExpiring(3600);
  bench.store->set("session", held);
  EXPECT_EQ(bench.account->selectedSessionId(), "held-session");
  EXPECT_FALSE(bench.account->signOut(std::string("other")));
  EXPECT_EQ(bench.store->get("session"), std::optional<std::string>(held));
  EXPECT_TRUE(bench.transport->requests().empty());

  AccountBench empty;
  EXPECT_TRUE(empty.account->signOut(std::nullopt));
  EXPECT_TRUE(empty.account->signOut(std::string("")));
  EXPECT_TRUE(empty.transport->requests().empty());

  AccountBench locked;
  locked.store->set("session", held);
  // The lock must be a named object: it has to stay held while signOut runs. Without the lock,
  // sign-out fails and leaves the reason in accountMessage.
  orvo::library::fs::FileLock other(locked.folder / "account.lock", 0);
  EXPECT_FALSE(locked.account->signOut(std::nullopt));
  EXPECT_EQ(locked.account->accountMessage(), "The account lock is unavailable.");

  // A queue without room for both tokens still lets the user sign out: its oldest entry makes room.
  AccountBench full;
  full.store->set("session", held);
  std::vector<std::string> entries;
  // 63 waiting entries and the two tokens of this session make 65, one more than the queue takes.
  // The entry for platformToken(100) is the oldest and is given up.
  for (int i = 0; i < 63; ++i) entries.push_back(queueEntry(platformToken(100 + i), "orvo-studio-native", kOrigin, ""));
  full.store->set("revoke-pending", queueText(entries));
  // The service fails with 503, so no entry is revoked and the whole queue can be compared
  // afterwards.
  full.transport->script({answerWith(503)});
  EXPECT_TRUE(full.account->signOut(std::nullopt));
  EXPECT_EQ(full.account->revocationsDroppedAtSignOut(), 1u);
  EXPECT_EQ(full.account->accountMessage(), "");
  EXPECT_FALSE(full.store->get("session").has_value());
  entries.erase(entries.begin());
  entries.push_back(queueEntry(platformToken(2), "orvo-studio-native", kOrigin, "held-session"));
  entries.push_back(queueEntry(platformToken(1), "orvo-studio-native", kOrigin, "held-session"));
  EXPECT_EQ(full.store->get("revoke-pending"), std::optional<std::string>(queueText(entries)));
  // Room enough: nothing is given up.
  full.store->set("session", held);
  full.store->remove("revoke-pending");
  EXPECT_TRUE(full.account->signOut(std::nullopt));
  // The dropped count belongs to the latest sign-out, so the 1 from the full queue does not
  // linger.
  EXPECT_EQ(full.account->revocationsDroppedAtSignOut(), 0u);
}

// A parse failure is recorded without stopping the test, and the caller still gets a value back.
JsonValue parse(const std::string& text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(orvo::library::parseJsonText(text, value, error, 65536)) << text;
  return value;
}

// Runs one request through start, the reply builder and the JSON writer. Tests call it repeatedly
// on one bench, so start has to tolerate being called again. Replies are compared as exact text
// with their keys in alphabetical order.
std::string consumer(AccountBench& bench, const std::string& request) {
  bench.account->start();
  return orvo::library::toJsonText(orvo::library::desktopAccountReply(*bench.account, *bench.store, parse(request)));
}

TEST(ConsumerCommands, AnswerEachRequestWithTheViewTheTokenOrARefusal) {
  const std::string view = "{\"sessionId\":\"held-session\",\"userHandle\":null,\"userName\":\"\"}";
  // Bearer and refresh replies carry the access token inside the session; read and check replies
  // show the plain view without it.
  auto viewWith = [](const std::string& access) {
    return "{\"ok\":true,\"session\":{\"access\":\"" + access +
           "\",\"sessionId\":\"held-session\",\"userHandle\":null,\"userName\":\"\"}}";
  };
  struct Case {
    const char* name;
    std::string request;
    std::string reply;
    std::size_t requestsSent = 0;
  };
  // Read and bearer may omit the expected id, but check and refresh answer account-changed when it
  // is missing or empty. A request may name one scope: a list is refused even though the session
  // grants both words. A refresh rotates when the rejected token is the current one; for
  // platformToken(9) it returns the current token and sends nothing.
  const std::vector<Case> cases = {
      {"read", "{\"op\":\"consumer-read\"}", "{\"ok\":true,\"session\":" + view + "}"},
      {"an own command", "{\"op\":\"read\"}", "{\"error\":\"unsupported\",\"ok\":false,\"session\":null}"},
      {"no op", "{}", "{\"error\":\"unsupported\",\"ok\":false,\"session\":null}"},
      {"bearer", "{\"op\":\"consumer-bearer\",\"scope\":\"library:write\"}", viewWith(platformToken(1))},
      {"bearer of another session", "{\"expectedSessionId\":\"other\",\"op\":\"consumer-bearer\"}",
       "{\"error\":\"account-unavailable\",\"ok\":false,\"session\":null}"},
      {"read of another session", "{\"expectedSessionId\":\"other\",\"op\":\"consumer-read\"}",
       "{\"error\":\"account-unavailable\",\"ok\":false,\"session\":null}"},
      {"check without an id", "{\"op\":\"consumer-check\"}",
       "{\"error\":\"account-changed\",\"ok\":false,\"session\":null}"},
      {"refresh with an empty id", "{\"expectedSessionId\":\"\",\"op\":\"consumer-refresh\"}",
       "{\"error\":\"account-changed\",\"ok\":false,\"session\":null}"},
      {"check", "{\"expectedSessionId\":\"held-session\",\"op\":\"consumer-check\"}",
       "{\"ok\":true,\"session\":" + view + "}"},
      {"a list of scopes", "{\"op\":\"consumer-read\",\"scope\":\"library:read library:write\"}",
       "{\"error\":\"insufficient-scope\",\"ok\":false,\"session\":null}"},
      {"a scope the session lacks", "{\"op\":\"consumer-bearer\",\"scope\":\"library:read\"}",
       "{\"error\":\"insufficient-scope\",\"ok\":false,\"session\":null}"},
      {"refresh with another rejected token",
       "{\"expectedSessionId\":\"held-session\",\"op\":\"consumer-refresh\",\"rejected\":\"" + platformToken(9) + "\"}",
       viewWith(platformToken(1))},
      {"refresh with the current token rejected",
       "{\"expectedSessionId\":\"held-session\",\"op\":\"consumer-refresh\",\"rejected\":\"" + platformToken(1) + "\"}",
       viewWith(platformToken(31)), 1},
  };
  for (const Case& c : cases) {
    AccountBench bench;
    RecordFields fields;
    fields.userName = "";
    // The row is picked by its name, compared as text. Renaming it in the table without changing
    // this line would give its session both scopes, and the expected refusal would not come.
    fields.scope = c.name == std::string("a scope the session lacks") ? "library:write" : "library:read library:write";
    fields.accessExpiresAt = std::to_string(orvo::library::fs::nowMs() + 3600000);
    bench.store->set("session", recordText(fields));
    // Scripted for every row, so an unexpected refresh shows up as platformToken(31) in the reply
    // and as a request too many.
    bench.transport->script({tokenReply(rotation(platformToken(31), platformToken(32)))});
    EXPECT_EQ(consumer(bench, c.request), c.reply) << c.name;
    EXPECT_EQ(bench.transport->requests().size(), c.requestsSent) << c.name;
  }
}

// Being signed out is an ordinary answer to a read, with ok true and a null session, but an error
// to a bearer request. Asking for the metadata key without a session must not leave a key in the
// store.
TEST(ConsumerCommands, SignedOutTheyAnswerNoSessionAndMakeNoKey) {
  AccountBench bench;
  EXPECT_EQ(consumer(bench, "{\"op\":\"consumer-read\"}"), "{\"ok\":true,\"session\":null}");
  EXPECT_EQ(consumer(bench, "{\"op\":\"consumer-metadata-key\"}"), "{\"ok\":true,\"session\":null}");
  EXPECT_FALSE(bench.store->get("metadata-key").has_value());
  EXPECT_EQ(consumer(bench, "{\"op\":\"consumer-bearer\"}"), "{\"error\":\"signed-out\",\"ok\":false,\"session\":null}");
  bench.transport->script({failedExchange()});
  // With 30 seconds left the bearer request has to refresh, and the failed exchange is reported as
  // offline, not as signed-out.
  bench.store->set("session", heldExpiring(30));
  EXPECT_EQ(consumer(bench, "{\"op\":\"consumer-bearer\"}"), "{\"error\":\"offline\",\"ok\":false,\"session\":null}");
}

TEST(ConsumerCommands, TheMetadataKeyIsMadeOnceAndMustStaySixtyFourBytes) {
  AccountBench bench;
  bench.store->set("session", heldExpiring(3600));
  const JsonValue first = parse(consumer(bench, "{\"op\":\"consumer-metadata-key\"}"));
  const std::string key = orvo::library::stringField(first, "key").value_or("");
  // The key is 64 raw bytes in the store and 128 lower-case hex digits in the reply.
  EXPECT_EQ(key.size(), 128u);
  EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  EXPECT_EQ(bench.store->get("metadata-key")->size(), 64u);
  EXPECT_EQ(consumer(bench, "{\"op\":\"consumer-metadata-key\"}"), "{\"key\":\"" + key + "\",\"ok\":true}");
  // A stored key of the wrong length is answered with an error instead of a newly made key.
  for (const std::size_t size : {63u, 65u}) {
    bench.store->set("metadata-key", std::string(size, 'k'));
    EXPECT_EQ(consumer(bench, "{\"op\":\"consumer-metadata-key\"}"),
              "{\"error\":\"account-unavailable\",\"ok\":false,\"session\":null}")
        << size;
  }
  // A new key that cannot be stored is not handed out, since the next request could not return the
  // same one.
  AccountBench refusing;
  refusing.store->set("session", heldExpiring(3600));
  refusing.store->refuseWrites = true;
  EXPECT_EQ(consumer(refusing, "{\"op\":\"consumer-metadata-key\"}"),
            "{\"error\":\"account-unavailable\",\"ok\":false,\"session\":null}");
}

}  // namespace
