/*
 * Tests the stored list of tokens that still await revocation, and the requests that work it off.
 * A case plants JSON text under "revoke-pending" in a memory store, scripts the transport's
 * answers, calls queue, revoke or retryPendingRevocation, and compares the stored text as a whole,
 * so the order of entries and of their members counts. Store and transport belong to an
 * AccountBench built inside the test or the loop round, so nothing carries over between cases. The
 * last test needs no account: it compares the requests that the endpoint builders return, field by
 * field.
 */
#include <gtest/gtest.h>

#include "AccountFixtures.hpp"
#include "library/AccountEndpoints.hpp"
#include "library/FileSystem.hpp"

namespace {

using orvo::library::Account;
using namespace orvo::testing;

// Two client ids that the account accepts in a stored entry. The tests need both, because an entry
// is matched by token and client together.
constexpr const char* kStudio = "orvo-studio-native";
constexpr const char* kPlugin = "orvo-universal-plugin";

// The session handed to queue(). Seeds 51 and 52 stay clear of the other seeds planted here, so a
// token counts as already queued only where a case plants it on purpose. The expiry of 1 is long
// past, yet the access token is expected in the queue as well.
Account::Session retiredSession() {
  Account::Session session;
  session.access = platformToken(51);
  session.refresh = platformToken(52);
  session.issuer = kOrigin;
  session.clientId = kStudio;
  session.sessionId = "retired";
  session.accessExpiresAt = 1;
  return session;
}

// The two entries a retired session leaves behind. The refresh token goes in first and the access
// token after it.
std::string retiredRefresh() { return queueEntry(platformToken(52), kStudio, kOrigin, "retired"); }
std::string retiredAccess() { return queueEntry(platformToken(51), kStudio, kOrigin, "retired"); }

// Queueing also cleans the stored list: entries that could not be sent drop out, the others keep
// their relative order, and the session's tokens are appended at the end.
TEST(AccountRevocationQueue, KeepsOnlyEntriesItCouldSendAndWritesTheListAsRead) {
  const std::string kept = queueEntry(platformToken(1), kPlugin, kOrigin, "a");
  // An empty stored value means that the key is not written at all; after holds the exact list
  // expected, in order.
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::vector<std::string> after;
  };
  // Stored duplicates survive, since only the session's own tokens are checked against the list,
  // and they are compared by token and client: in the last case token 52 waits under the plugin
  // client, so it is added again under the studio client. A session id of the wrong type, here the
  // number 3, is read as empty and does not cost the entry its place.
  const std::vector<Case> cases = {
      {"no item", std::nullopt, {retiredRefresh(), retiredAccess()}},
      {"a bare token", platformToken(9), {retiredRefresh(), retiredAccess()}},
      {"a text that does not parse", std::string("[{"), {retiredRefresh(), retiredAccess()}},
      {"a single object", kept, {kept, retiredRefresh(), retiredAccess()}},
      {"entries of another issuer, an unknown client, a malformed token, no client id or issuer",
       queueText({queueEntry(platformToken(2), kPlugin, "https://elsewhere.test", ""),
                  queueEntry(platformToken(3), "someone-else", kOrigin, ""), kept,
                  queueEntry("orvo_pt_short", kPlugin, kOrigin, ""),
                  "{\"issuer\":\"https://accounts.example.test\",\"token\":\"" + platformToken(4) + "\"}",
                  "{\"clientId\":\"orvo-studio-native\",\"token\":\"" + platformToken(5) + "\"}", "7"}),
       {kept, retiredRefresh(), retiredAccess()}},
      {"duplicates", queueText({kept, kept}), {kept, kept, retiredRefresh(), retiredAccess()}},
      {"an entry without session id",
       "[{\"clientId\":\"orvo-universal-plugin\",\"issuer\":\"https://accounts.example.test\",\"sessionId\":3,"
       "\"token\":\"" + platformToken(1) + "\"}]",
       {queueEntry(platformToken(1), kPlugin, kOrigin, ""), retiredRefresh(), retiredAccess()}},
      {"the session's tokens already queued for its client", queueText({retiredAccess(), kept, retiredRefresh()}),
       {retiredAccess(), kept, retiredRefresh()}},
      {"the session's tokens queued for another client",
       queueText({queueEntry(platformToken(52), kPlugin, kOrigin, "retired")}),
       {queueEntry(platformToken(52), kPlugin, kOrigin, "retired"), retiredRefresh(), retiredAccess()}},
  };
  for (const Case& c : cases) {
    AccountBench bench;
    if (c.stored) bench.store->set("revoke-pending", *c.stored);
    // True also when nothing had to be added, as in the case whose tokens are both queued already.
    EXPECT_TRUE(bench.account->queue(retiredSession())) << c.name;
    EXPECT_EQ(bench.store->get("revoke-pending"), std::optional<std::string>(queueText(c.after))) << c.name;
  }
}

// The list holds 64 entries. With 62 stored, both tokens fit (62 + 2 = 64); with 63 they would
// make 65, so neither goes in, although one place is free.
TEST(AccountRevocationQueue, QueuesBothTokensOrNeitherWithinSixtyFourEntries) {
  for (const int size : {62, 63}) {
    std::vector<std::string> entries;
    // Seeds from 100 upwards never meet 51 or 52, so both of the session's tokens need a new
    // place.
    for (int i = 0; i < size; ++i) entries.push_back(queueEntry(platformToken(100 + i), kPlugin, kOrigin, ""));
    AccountBench bench;
    bench.store->set("revoke-pending", queueText(entries));
    const bool queued = bench.account->queue(retiredSession());
    EXPECT_EQ(queued, size == 62) << size;
    if (queued) {
      entries.push_back(retiredRefresh());
      entries.push_back(retiredAccess());
    }
    // After a refusal the list must read exactly as it was planted, without a lone refresh token
    // at its end.
    EXPECT_EQ(bench.store->get("revoke-pending"), std::optional<std::string>(queueText(entries))) << size;
  }
  // A failed read and a missing item both come back as nullopt, and only lastError tells them
  // apart. Queueing must fail here: writing a new list would overwrite entries that merely could
  // not be read.
  AccountBench unreadable;
  unreadable.store->failReads = true;
  EXPECT_FALSE(unreadable.account->queue(retiredSession()));
  // Reads have to work again before the check, or get would return nullopt whatever the store
  // holds.
  unreadable.store->failReads = false;
  EXPECT_FALSE(unreadable.store->get("revoke-pending").has_value());
}

TEST(AccountRevocationQueue, RevokesWithOneFormPostUnderTheOrigin) {
  // The origin ends in a slash here, and the URL below must still have a single slash before
  // "api".
  AccountBench bench("orvo-universal-plugin", std::string(kOrigin) + "/");
  bench.transport->script({answerWith(200)});
  bench.account->revoke(platformToken(1), kPlugin);
  const auto requests = bench.transport->requests();
  // An assertion that stops the test, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, std::string(kOrigin) + "/api/platform/oauth/revoke");
  // The whole header list is compared, so an extra header such as Accept would fail the test.
  EXPECT_EQ(requests[0].headers,
            (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/x-www-form-urlencoded"}}));
  EXPECT_EQ(requests[0].body, "token=" + platformToken(1) + "&client_id=orvo-universal-plugin");
  EXPECT_EQ(requests[0].maxBytes, 4096u);
  EXPECT_EQ(requests[0].timeoutSeconds, 10);
}

// A 2xx answer revokes; a redirect, or a 4xx one but a time-out or a rate limit, never will, so the
// token is given up.
TEST(AccountRevocationQueue, ATwoHundredStatusOrAFinalRefusalTakesATokenOffTheQueue) {
  using orvo::library::RevocationOutcome;
  // The first entry is the one revoked; the second, of another client, shows that its neighbour
  // stays untouched.
  const std::string first = queueEntry(platformToken(1), kPlugin, kOrigin, "a");
  const std::string second = queueEntry(platformToken(2), kStudio, kOrigin, "b");
  struct Case {
    const char* name;
    orvo::library::HttpResponse answer;
    RevocationOutcome outcome;
  };
  // An error member in the body must not matter: the status alone makes 299 a success.
  orvo::library::HttpResponse withBody = answerWith(299);
  withBody.body = "{\"error\":\"whatever\"}";
  // This answer carries the transport's refusal flag and a target; the rows for 300, 307 and 308
  // set neither, so the outcome has to follow from the status too.
  orvo::library::HttpResponse redirect = answerWith(302);
  redirect.redirectRefused = true;
  redirect.headers["location"] = "https://elsewhere.example/revoke";
  const auto revoked = RevocationOutcome::revoked;
  const auto refused = RevocationOutcome::refused;
  const auto waiting = RevocationOutcome::waiting;
  // 499 checks the upper end of the 4xx range. 408 and 429 are the two statuses in it that keep
  // the token waiting, and a failed exchange has only its failed flag to go by.
  const std::vector<Case> cases = {
      {"200", answerWith(200), revoked},    {"204", answerWith(204), revoked},  {"299 with a body", withBody, revoked},
      {"400", answerWith(400), refused},    {"401", answerWith(401), refused},  {"403", answerWith(403), refused},
      {"499", answerWith(499), refused},    {"300", answerWith(300), refused},  {"a refused 302", redirect, refused},
      {"307", answerWith(307), refused},    {"308", answerWith(308), refused},  {"408", answerWith(408), waiting},
      {"429", answerWith(429), waiting},    {"500", answerWith(500), waiting},  {"503", answerWith(503), waiting},
      {"a failed exchange", failedExchange(), waiting},
  };
  for (const Case& c : cases) {
    // Revoked and refused differ in the returned outcome but do the same to the queue; only
    // waiting keeps the token.
    const bool offTheQueue = c.outcome != waiting;
    // A queued token: removed, or kept in its place.
    AccountBench bench;
    bench.store->set("revoke-pending", queueText({first, second}));
    bench.transport->script({c.answer});
    EXPECT_EQ(bench.account->revoke(platformToken(1), kPlugin), c.outcome) << c.name;
    EXPECT_EQ(bench.store->get("revoke-pending"),
              std::optional<std::string>(offTheQueue ? queueText({second}) : queueText({first, second})))
        << c.name;
    // A token not queued: nothing to remove, or appended without a session id.
    AccountBench fresh;
    fresh.store->set("revoke-pending", queueText({second}));
    fresh.transport->script({c.answer});
    EXPECT_EQ(fresh.account->revoke(platformToken(3), kPlugin), c.outcome) << c.name;
    // revoke gets a token and a client id but no session, so the entry it appends has an empty
    // session id.
    EXPECT_EQ(fresh.store->get("revoke-pending"),
              std::optional<std::string>(offTheQueue ? queueText({second})
                                                   : queueText({second, queueEntry(platformToken(3), kPlugin, kOrigin, "")})))
        << c.name;
  }
}

// The list is rewritten even when the revoked token was not in it: token 7 is not queued, yet the
// foreign entry is gone afterwards.
TEST(AccountRevocationQueue, ARevocationRewritesTheQueueNormalisedOrRemovesIt) {
  const std::string foreign = queueEntry(platformToken(2), kPlugin, "https://elsewhere.test", "");
  const std::string kept = queueEntry(platformToken(1), kPlugin, kOrigin, "");
  AccountBench bench;
  bench.store->set("revoke-pending", queueText({foreign, kept}));
  // One answer serves both calls, since the transport repeats its last one.
  bench.transport->script({answerWith(200)});
  bench.account->revoke(platformToken(7), kPlugin);
  EXPECT_EQ(bench.store->get("revoke-pending"), std::optional<std::string>(queueText({kept})));
  bench.account->revoke(platformToken(1), kPlugin);
  // The last entry took the key with it; an empty list is not stored as "[]".
  EXPECT_FALSE(bench.store->get("revoke-pending").has_value());
}

TEST(AccountRevocationQueue, AFullQueueForgetsAFailedTokenAndSaysSo) {
  std::vector<std::string> entries;
  for (int i = 0; i < 64; ++i) entries.push_back(queueEntry(platformToken(100 + i), kPlugin, kOrigin, ""));
  // A 65th stored entry, but of another issuer. It is dropped on reading and so does not count
  // towards the 64.
  entries.push_back(queueEntry(platformToken(2), kPlugin, "https://elsewhere.test", ""));
  AccountBench bench;
  bench.store->set("revoke-pending", queueText(entries));
  bench.transport->script({answerWith(500)});
  // Token 100 is the first of the 64 entries, so its failure needs no new place and raises no
  // message.
  bench.account->revoke(platformToken(100), kPlugin);
  // A queued token that failed again leaves the list as it was read.
  EXPECT_EQ(bench.account->accountMessage(), "");
  // The foreign entry is the last one, and the rewrite has left it out.
  entries.pop_back();
  EXPECT_EQ(bench.store->get("revoke-pending"), std::optional<std::string>(queueText(entries)));
  // Token 1 is not queued and finds no free place. It is not stored, and the message is what tells
  // the user.
  bench.account->revoke(platformToken(1), kPlugin);
  EXPECT_EQ(bench.account->accountMessage(), "Revocation retry custody is full. Revoke sessions in your account.");
  EXPECT_EQ(bench.account->view().message, "Revocation retry custody is full. Revoke sessions in your account.");
  EXPECT_EQ(bench.store->get("revoke-pending"), std::optional<std::string>(queueText(entries)));
}

TEST(AccountRevocationQueue, ARevocationWithoutTheLockFileLeavesTheQueueAlone) {
  AccountBench bench;
  const std::string queued = queueText({queueEntry(platformToken(1), kPlugin, kOrigin, "")});
  bench.store->set("revoke-pending", queued);
  // Holds the same lock file the account uses. The bench sets a lock wait of 0, so the account
  // gives up after one attempt.
  orvo::library::fs::FileLock other(bench.folder / "account.lock", 0);
  ASSERT_TRUE(other.held());
  bench.transport->script({answerWith(200)});
  bench.account->revoke(platformToken(1), kPlugin);
  // The revocation is sent without the lock, but the list is left as it was, even though the
  // answer was 200: rewriting it unlocked could undo another holder's change.
  EXPECT_EQ(bench.transport->requests().size(), 1u);
  EXPECT_EQ(bench.store->get("revoke-pending"), std::optional<std::string>(queued));
  // A retry, unlike a direct revocation, sends nothing without the lock, so the count stays at 1.
  bench.account->retryPendingRevocation(2);
  EXPECT_EQ(bench.transport->requests().size(), 1u);
}

// The token of each recorded revocation, in sending order. It relies on token being the first
// field of the form: in "token=abc&client_id=c" the value starts at 6 and the first '&' is at 9,
// which gives "abc". Platform tokens contain no character that form encoding would change, so they
// compare directly.
std::vector<std::string> sentTokens(const ScriptedTransport& transport) {
  std::vector<std::string> tokens;
  for (const auto& request : transport.requests()) {
    const auto start = request.body.find("token=") + 6;
    tokens.push_back(request.body.substr(start, request.body.find('&') - start));
  }
  return tokens;
}

// Entries are tried from the front of the list, and those that belong to the held session are
// passed over, since revoking them would end a session still in use.
TEST(AccountRevocationQueue, RetriesTheOldestEligibleEntriesUpToTheCount) {
  std::vector<std::string> five;
  for (int i = 1; i <= 5; ++i) five.push_back(queueEntry(platformToken(i), kPlugin, kOrigin, "old"));
  // Keeps the fixture's studio client and the id "held-session", which the cases below play
  // against.
  RecordFields held;
  held.access = platformToken(61);
  held.refresh = platformToken(62);
  struct Case {
    const char* name;
    std::vector<std::string> queue;
    std::optional<std::string> session;
    std::uint64_t count;
    std::vector<std::string> sent;
  };
  // In the held-session case token 62 is passed over by token and client, 70 by its session id,
  // then token 1 is sent, 61 is passed over and token 2 is sent: skipped entries do not use up the
  // count of 2. Token 62 under the plugin client is sent, because the held session's client is the
  // studio one. With an undecodable session nothing is sent, as its entries cannot be told from
  // the rest.
  const std::vector<Case> cases = {
      {"five eligible, count 2", five, std::nullopt, 2, {platformToken(1), platformToken(2)}},
      {"count 0", five, std::nullopt, 0, {}},
      {"count above the list", {five[0]}, std::nullopt, 2, {platformToken(1)}},
      {"the held session's entries by id and by token",
       {queueEntry(platformToken(62), kStudio, kOrigin, ""), queueEntry(platformToken(70), kPlugin, kOrigin, "held-session"),
        five[0], queueEntry(platformToken(61), kStudio, kOrigin, "other"), five[1]},
       recordText(held), 2, {platformToken(1), platformToken(2)}},
      {"the held token queued for another client",
       {queueEntry(platformToken(62), kPlugin, kOrigin, "")}, recordText(held), 2, {platformToken(62)}},
      {"an undecodable session", five, std::string("{garbage"), 2, {}},
  };
  for (const Case& c : cases) {
    AccountBench bench;
    bench.store->set("revoke-pending", queueText(c.queue));
    if (c.session) bench.store->set("session", *c.session);
    // Repeated for every send. A 500 leaves a token waiting, so the stored list must equal the
    // planted one in each case.
    bench.transport->script({answerWith(500)});
    bench.account->retryPendingRevocation(c.count);
    EXPECT_EQ(sentTokens(*bench.transport), c.sent) << c.name;
    // Refused revocations keep their places.
    EXPECT_EQ(bench.store->get("revoke-pending"), std::optional<std::string>(queueText(c.queue))) << c.name;
  }
}

TEST(AccountRevocationQueue, RetryingSendsNothingWhenCustodyCannotBeRead) {
  AccountBench bench;
  bench.store->set("revoke-pending", queueText({queueEntry(platformToken(1), kPlugin, kOrigin, "")}));
  // Set after planting; from here on neither the session nor the queue can be read.
  bench.store->failReads = true;
  bench.account->retryPendingRevocation(2);
  EXPECT_TRUE(bench.transport->requests().empty());
}

TEST(AccountServiceRequests, AreFormPostsWithTheirFieldsInOrderAndTheirBounds) {
  using orvo::library::HttpRequest;
  struct Case {
    const char* name;
    HttpRequest request;
    std::string url;
    bool acceptsJson;
    std::string body;
    std::uint64_t maxBytes;
    double timeoutSeconds;
  };
  const std::string origin = "https://a.test";
  // The arguments hold characters that must be encoded: a space becomes %20, a colon %3A and a
  // plus %2B. A bare plus in a form body would be decoded as a space and spoil the refresh token.
  const std::vector<Case> cases = {
      {"device authorization", orvo::library::deviceAuthorizationRequest(origin, "c id", "library:read x", "ch"),
       origin + "/api/platform/oauth/device", true,
       "client_id=c%20id&scope=library%3Aread%20x&code_challenge=ch&code_challenge_method=S256", 16384, 30},
      {"device-code token", orvo::library::deviceTokenRequest(origin, "dc", "c", "v"),
       origin + "/api/platform/oauth/token", true,
       "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=dc&client_id=c&code_verifier=v",
       16384, 30},
      {"refresh", orvo::library::refreshRequest(origin, "r+t", "c"), origin + "/api/platform/oauth/token", true,
       "grant_type=refresh_token&refresh_token=r%2Bt&client_id=c", 16384, 30},
      {"revocation", orvo::library::revocationRequest(origin, "t", "c"), origin + "/api/platform/oauth/revoke", false,
       "token=t&client_id=c", 4096, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.request.method, "POST") << c.name;
    EXPECT_EQ(c.request.url, c.url) << c.name;
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/x-www-form-urlencoded"}};
    // Headers are compared as an ordered list, so Accept has to follow Content-Type, and the
    // revocation must not have it.
    if (c.acceptsJson) headers.emplace_back("Accept", "application/json");
    EXPECT_EQ(c.request.headers, headers) << c.name;
    EXPECT_EQ(c.request.body, c.body) << c.name;
    EXPECT_EQ(c.request.maxBytes, c.maxBytes) << c.name;
    EXPECT_EQ(c.request.timeoutSeconds, c.timeoutSeconds) << c.name;
  }
}

}  // namespace
