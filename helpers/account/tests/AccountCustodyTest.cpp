/*
 * Checks how Account decodes, stores, replaces and clears the session record in its secret store.
 * A typical test seeds the store's "session" item through recordText, calls one operation, and
 * compares what the store then holds with the exact text expected. The defaults of RecordFields
 * form a valid record with tokens platformToken(1) and platformToken(2), the id "held-session" and
 * the studio client id, so a test sets only the members it is about. The "revoke-pending" item
 * holds the tokens of replaced sessions that are still to be revoked.
 */
#include <gtest/gtest.h>

#include "AccountFixtures.hpp"
#include "json/JsonFields.hpp"
#include "library/CryptoUtilities.hpp"
#include "library/FileSystem.hpp"

namespace {

using orvo::library::Account;
using orvo::library::AccountView;
using namespace orvo::testing;

// One record and whether an account configured with this client id and origin must accept it. The
// last two members have defaults, so a row names them only when the configuration matters.
struct DecodeCase {
  const char* name;
  RecordFields fields;
  bool valid;
  // The account's configuration.
  std::string clientId = "orvo-universal-plugin";
  std::string origin = kOrigin;
};

// Applies one change to a valid record, so a row that is refused is refused for that member alone.
// The plain function pointer accepts lambdas without captures.
RecordFields with(void (*change)(RecordFields&)) {
  RecordFields fields;
  change(fields);
  return fields;
}

// The issuer must equal the configured origin exactly; trailing slashes are forgiven in the
// configuration but not in the record. The studio client id is accepted under either
// configuration, the plug-in id only when it is the configured one. The length rows sit on both
// sides of each limit: 2048 and 2049 bytes for the scope, 128 and 129 for the session id.
TEST(AccountCustody, DecodesOnlyRecordsOfThisServiceAndClient) {
  const std::vector<DecodeCase> cases = {
      {"a complete record", RecordFields{}, true},
      {"configured origin with trailing slashes", RecordFields{}, true, "orvo-universal-plugin",
       std::string(kOrigin) + "//"},
      {"issuer with a trailing slash", with([](RecordFields& f) { f.issuer = std::string(kOrigin) + "/"; }), false},
      {"issuer of another service", with([](RecordFields& f) { f.issuer = "https://elsewhere.test"; }), false},
      {"no issuer member", with([](RecordFields& f) { f.issuer.reset(); }), false},
      {"the configured client id", with([](RecordFields& f) { f.clientId = "orvo-universal-plugin"; }), true},
      {"the plug-in client id when the studio one is configured",
       with([](RecordFields& f) { f.clientId = "orvo-universal-plugin"; }), false, "orvo-studio-native"},
      {"the studio client id when the studio one is configured", RecordFields{}, true, "orvo-studio-native"},
      {"an unknown client id", with([](RecordFields& f) { f.clientId = "someone-else"; }), false},
      {"an access token of the wrong shape", with([](RecordFields& f) { f.access = "orvo_pt_short"; }), false},
      {"a refresh token of the wrong shape", with([](RecordFields& f) { f.refresh = platformToken(3) + "x"; }), false},
      {"the short token prefix", with([](RecordFields& f) { f.access = "opt_" + std::string(43, 'z'); }), true},
      {"expiry 0", with([](RecordFields& f) { f.accessExpiresAt = "0"; }), false},
      {"a negative expiry", with([](RecordFields& f) { f.accessExpiresAt = "-5"; }), false},
      {"a fractional expiry", with([](RecordFields& f) { f.accessExpiresAt = "1.5"; }), false},
      {"an expiry as a string", with([](RecordFields& f) { f.accessExpiresAt = "\"5\""; }), false},
      {"scope of 2048 bytes", with([](RecordFields& f) { f.scope = std::string(2048, 's'); }), true},
      {"scope of 2049 bytes", with([](RecordFields& f) { f.scope = std::string(2049, 's'); }), false},
      {"session id of 128 bytes", with([](RecordFields& f) { f.sessionId = std::string(128, 'i'); }), true},
      {"session id of 129 bytes", with([](RecordFields& f) { f.sessionId = std::string(129, 'i'); }), false},
      {"an empty session id", with([](RecordFields& f) { f.sessionId = ""; }), false},
  };
  for (const DecodeCase& c : cases) {
    // Client id and origin are fixed when the account is built, so each row needs a bench of its
    // own.
    AccountBench bench(c.clientId, c.origin);
    Account::Session session;
    EXPECT_EQ(bench.account->decodeSession(recordText(c.fields), session), c.valid) << c.name;
  }
}

TEST(AccountCustody, RefusesTextsThatAreNoRecordObject) {
  AccountBench bench;
  // The last text is a valid record followed by " x": a good prefix is not enough, the whole text
  // must be one object.
  for (const std::string& text : std::vector<std::string>{"", "[]", "null", "\"x\"", "{\"access\":1", recordText({}) + " x"}) {
    Account::Session session;
    EXPECT_FALSE(bench.account->decodeSession(text, session)) << text;
  }
}

// A wrong type in account or userHandle only drops that member and the record stays valid, unlike
// accessExpiresAt, where a string refuses the whole record.
TEST(AccountCustody, ReadsMembersOfTheWrongTypeAsAbsent) {
  AccountBench bench;
  RecordFields fields;
  // These fields take raw JSON text, so "7" is a number here and a string needs its own quotes, as
  // in the handle set further down.
  fields.account = "[1]";
  fields.userHandle = "7";
  Account::Session session;
  ASSERT_TRUE(bench.account->decodeSession(recordText(fields), session));
  EXPECT_EQ(session.account, "");
  EXPECT_FALSE(session.userHandle.has_value());
  fields.account = "{\"z\":1,  \"a\":2}";
  fields.userHandle = "\"ada\"";
  ASSERT_TRUE(bench.account->decodeSession(recordText(fields), session));
  // The account is kept as rewritten text, with sorted keys and no spaces, not as the bytes that
  // were read.
  EXPECT_EQ(session.account, "{\"a\":2,\"z\":1}");
  EXPECT_EQ(session.userHandle, std::optional<std::string>("ada"));
}

// A record with no id still needs a stable name for the compare-and-set operations. The SHA-256 of
// its refresh token gives the same id at each decoding. An id that is present but empty is refused
// instead, as the decode table shows.
TEST(AccountCustody, NamesARecordWithoutIdByItsRefreshTokenAndWritesThatIdBack) {
  AccountBench bench;
  RecordFields fields;
  fields.sessionId.reset();
  Account::Session session;
  ASSERT_TRUE(bench.account->decodeSession(recordText(fields), session));
  const std::string expected = orvo::library::sha256Hex(fields.refresh);
  EXPECT_EQ(session.sessionId, expected);
  // 32 digest bytes written as hexadecimal make 64 characters, which stays within the limit of 128
  // for a session id.
  EXPECT_EQ(session.sessionId.size(), 64u);
  Account::Session again;
  ASSERT_TRUE(bench.account->decodeSession(bench.account->encodeSession(session), again));
  EXPECT_EQ(again.sessionId, expected);
}

// Members come out in alphabetical order, and absent ones are written as null, not left out. The
// tests that compare stored text byte for byte depend on this fixed form.
TEST(AccountCustody, EncodesTheTenMembersCanonically) {
  AccountBench bench;
  Account::Session session;
  session.access = platformToken(1);
  session.refresh = platformToken(2);
  session.scope = "library:read";
  session.issuer = kOrigin;
  session.clientId = "orvo-studio-native";
  session.sessionId = "s";
  // A 13-digit value, which must be written as a plain integer without exponent or fraction.
  session.accessExpiresAt = 1700000000000;
  session.userName = "Ada";
  EXPECT_EQ(bench.account->encodeSession(session),
            "{\"access\":\"" + platformToken(1) +
                "\",\"accessExpiresAt\":1700000000000,\"account\":null,\"clientId\":\"orvo-studio-native\","
                "\"issuer\":\"https://accounts.example.test\",\"refresh\":\"" +
                platformToken(2) +
                "\",\"scope\":\"library:read\",\"sessionId\":\"s\",\"userHandle\":null,\"userName\":\"Ada\"}");
  // The account text is 7 + 16384 + 2 = 16393 bytes, too large to be kept. It is written as null
  // while the other members survive.
  session.account = "{\"id\":\"" + std::string(16384, 'x') + "\"}";
  session.userHandle = "ada";
  const std::string text = bench.account->encodeSession(session);
  EXPECT_NE(text.find("\"account\":null"), std::string::npos);
  EXPECT_NE(text.find("\"userHandle\":\"ada\""), std::string::npos);
}

// nullopt sets no condition, while a string must equal the held id. The empty string is therefore
// a condition too, and no held session meets it.
TEST(AccountCustody, ReadsCustodyWithAndWithoutAnExpectedId) {
  AccountBench bench;
  std::string error;
  // Empty custody gives an empty text and no error, so callers can tell "nothing held" from a
  // failure.
  EXPECT_EQ(bench.account->protectedSession(std::nullopt, &error), "");
  EXPECT_EQ(error, "");

  bench.store->set("session", "{not json");
  EXPECT_EQ(bench.account->protectedSession(std::nullopt, &error), "");
  EXPECT_EQ(error, "invalid-shared-session");

  bench.store->set("session", recordText({}));
  // Needed because an error already present is kept; without it the old text would hide the result
  // of the calls below.
  error.clear();
  Account::Session held;
  ASSERT_TRUE(bench.account->decodeSession(recordText({}), held));
  // The text returned is the decoded record encoded again, so it has the canonical form whatever
  // the stored spacing or order.
  EXPECT_EQ(bench.account->protectedSession(std::nullopt, &error), bench.account->encodeSession(held));
  EXPECT_EQ(bench.account->protectedSession(std::string("held-session"), &error), bench.account->encodeSession(held));
  EXPECT_EQ(error, "");
  EXPECT_EQ(bench.account->protectedSession(std::string(""), &error), "");
  EXPECT_EQ(error, "account-changed");
  // The first error written wins, and a null error pointer is allowed.
  EXPECT_EQ(bench.account->protectedSession(std::string("other"), nullptr), "");
  // The read now fails, yet error keeps the earlier "account-changed". The call with a fresh
  // string shows the real cause.
  bench.store->failReads = true;
  EXPECT_EQ(bench.account->protectedSession(std::nullopt, &error), "");
  EXPECT_EQ(error, "account-changed");
  std::string fresh;
  EXPECT_EQ(bench.account->protectedSession(std::nullopt, &fresh), "");
  EXPECT_EQ(fresh, "protected-custody-unavailable");
}

TEST(AccountCustody, EveryOperationRefusesWhileAnotherHoldsTheLockFile) {
  AccountBench bench;
  bench.store->set("session", recordText({}));
  // Takes the account's lock file before any operation runs, standing in for another process in
  // the middle of a change.
  orvo::library::fs::FileLock other(bench.folder / "account.lock", 0);
  ASSERT_TRUE(other.held());
  std::string error;
  EXPECT_EQ(bench.account->protectedSession(std::nullopt, &error), "");
  EXPECT_EQ(error, "account-lock-unavailable");
  RecordFields next;
  // A new refresh token makes this a real replacement; handing over the held grant again would
  // succeed without a write.
  next.refresh = platformToken(9);
  std::string adoptError;
  EXPECT_FALSE(bench.account->adoptProtectedSession(recordText(next), "held-session", false, adoptError, nullptr));
  EXPECT_EQ(adoptError, "account-lock-unavailable");
  // These two return only a bool, so a busy lock looks the same to the caller as a stale id.
  EXPECT_FALSE(bench.account->rememberAccount("{\"email\":\"e\",\"id\":\"i\",\"name\":\"n\"}", "held-session"));
  EXPECT_FALSE(bench.account->clearProtectedSession("held-session"));
  EXPECT_EQ(bench.store->get("session"), std::optional<std::string>(recordText({})));
}

// One adoption: what custody holds before, what is handed over and under which condition, and the
// outcome. An empty error goes with success.
struct AdoptCase {
  const char* name;
  // Custody before; empty: none.
  std::string stored;
  RecordFields handed;
  std::string expected;
  bool onlyIfEmpty;
  bool ok;
  const char* error;
  // Success without a write: the held record and id stay.
  bool keepsHeld = false;
};

// An empty expected id asks for custody without a readable session, so an undecodable item may be
// overwritten. Otherwise the id must match the held one, and onlyIfEmpty refuses over a held
// session even when it does. A record with the held refresh token and client id counts as the same
// grant.
TEST(AccountCustody, AdoptsOnlyAsACompareAndSetOnTheHeldId) {
  RecordFields other;
  other.access = platformToken(11);
  other.refresh = platformToken(12);
  other.sessionId = "theirs";
  // Shares the default refresh token and client id but differs in access token and session id,
  // which shows that those two do not decide whether a grant is the same.
  RecordFields sameGrant;
  sameGrant.access = platformToken(13);
  sameGrant.sessionId = "handed-id";
  // The same refresh token under another client id is not the same grant, so this record does
  // replace the held one.
  RecordFields sameRefreshOtherClient;
  sameRefreshOtherClient.clientId = "orvo-universal-plugin";
  RecordFields broken;
  broken.issuer = "https://elsewhere.test";
  const std::string held = recordText({});
  const std::vector<AdoptCase> cases = {
      {"into empty custody", "", other, "", false, true, ""},
      {"into empty custody, only if empty", "", other, "", true, true, ""},
      {"into empty custody with an expected id", "", other, "held-session", false, false, "account-changed"},
      {"over the held id", held, other, "held-session", false, true, ""},
      {"over a stale id", held, other, "stale", false, false, "account-changed"},
      {"over the held id, only if empty", held, other, "held-session", true, false, "account-changed"},
      {"the held grant again", held, sameGrant, "held-session", false, true, "", true},
      {"the held refresh token of another client", held, sameRefreshOtherClient, "held-session", false, true, ""},
      {"an invalid record", "", broken, "", false, false, "invalid-shared-session"},
      {"over an undecodable item", "{garbage", other, "", false, true, ""},
  };
  for (const AdoptCase& c : cases) {
    AccountBench bench;
    if (!c.stored.empty()) bench.store->set("session", c.stored);
    std::string error;
    // A marker value: a failed adoption must leave the caller's id untouched.
    std::string id = "unchanged";
    EXPECT_EQ(bench.account->adoptProtectedSession(recordText(c.handed), c.expected, c.onlyIfEmpty, error, &id), c.ok)
        << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    const auto after = bench.store->get("session");
    if (!c.ok) {
      EXPECT_EQ(id, "unchanged") << c.name;
      // A missing item reads as "", which is also how a row describes empty custody, so one
      // comparison covers both.
      EXPECT_EQ(after.value_or(""), c.stored) << c.name;
      continue;
    }
    ASSERT_TRUE(after) << c.name;
    Account::Session stored;
    ASSERT_TRUE(bench.account->decodeSession(*after, stored)) << c.name;
    EXPECT_EQ(stored.sessionId, id) << c.name;
    if (c.keepsHeld) {
      // Nothing written: the held record and id stay, whatever else the handed record says.
      EXPECT_EQ(*after, c.stored) << c.name;
      EXPECT_EQ(id, "held-session") << c.name;
    } else {
      // A written session gets a new 32-character id in place of the handed one, so the caller has
      // to use the id returned here for its next call.
      EXPECT_EQ(id.size(), 32u) << c.name;
      EXPECT_NE(id, *c.handed.sessionId) << c.name;
      EXPECT_EQ(stored.refresh, c.handed.refresh) << c.name;
    }
  }
}

// Replacing a session must not lose its tokens: both are queued with the client id, issuer and
// session id they belonged to. Comparing the whole queue text also fixes the order, refresh token
// first.
TEST(AccountCustody, AdoptionOverAHeldSessionQueuesItsRefreshThenItsAccessToken) {
  AccountBench bench;
  bench.store->set("session", recordText({}));
  RecordFields next;
  next.access = platformToken(21);
  next.refresh = platformToken(22);
  std::string error;
  ASSERT_TRUE(bench.account->adoptProtectedSession(recordText(next), "held-session", false, error, nullptr));
  EXPECT_EQ(bench.store->get("revoke-pending"),
            std::optional<std::string>(queueText({queueEntry(platformToken(2), "orvo-studio-native", kOrigin, "held-session"),
                                                  queueEntry(platformToken(1), "orvo-studio-native", kOrigin, "held-session")})));
}

TEST(AccountCustody, AFailedWriteKeepsTheHeldSessionAndItsQueuedTokens) {
  AccountBench bench;
  // The queue write succeeds, the session write fails.
  struct SessionWriteRefused : RefusingStore {
    // Turns the refusal on for this one call and lets the base class carry it out, so the failure
    // is reported in the same way as the store's other refused writes.
    bool set(const std::string& key, const std::string& value) override {
      if (key == "session" && refuseSession) {
        refuseWrites = true;
        const bool result = RefusingStore::set(key, value);
        refuseWrites = false;
        return result;
      }
      return RefusingStore::set(key, value);
    }
    bool refuseSession = false;
  };
  auto store = std::make_shared<SessionWriteRefused>();
  // Seeded before the refusal is switched on, or this write would be refused as well.
  store->set("session", recordText({}));
  store->refuseSession = true;
  orvo::library::AccountConfig config;
  config.apiOrigin = kOrigin;
  config.lockPath = bench.folder / "account.lock";
  // The bench's own account is bound to the bench's store, so a second one is built on the
  // refusing store with the same transport and lock file.
  OpenAccount account(config, bench.transport, store, nullptr);
  RecordFields next;
  next.refresh = platformToken(22);
  std::string error;
  EXPECT_FALSE(account.adoptProtectedSession(recordText(next), "held-session", false, error, nullptr));
  EXPECT_EQ(error, "protected-custody-unavailable");
  EXPECT_EQ(store->get("session"), std::optional<std::string>(recordText({})));
  // The queue was written although the session was not, so the held session stays signed in while
  // its tokens are already listed for revocation.
  EXPECT_TRUE(store->get("revoke-pending").has_value());
  EXPECT_EQ(account.view().state, AccountView::signedIn);

  // A queue that cannot take both tokens refuses the adoption before anything is written, and says
  // that it is the queue: custody itself is fine.
  std::vector<std::string> full;
  // An adoption adds two entries, and 63 + 2 = 65 is more than the queue takes. The tokens 100 to
  // 162 differ from those of the held session, so none of them can stand for an entry to be added.
  for (int i = 0; i < 63; ++i) full.push_back(queueEntry(platformToken(100 + i), "orvo-studio-native", kOrigin, ""));
  // Session writes work again, which leaves the full queue as the only reason to refuse.
  store->refuseSession = false;
  store->set("revoke-pending", queueText(full));
  error.clear();
  EXPECT_FALSE(account.adoptProtectedSession(recordText(next), "held-session", false, error, nullptr));
  EXPECT_EQ(error, "revocation-queue-full");
  EXPECT_EQ(store->get("revoke-pending"), std::optional<std::string>(queueText(full)));
  EXPECT_EQ(store->get("session"), std::optional<std::string>(recordText({})));
}

// An account too large to keep does not refuse the adoption; the session is stored without it.
TEST(AccountCustody, AdoptionStoresAnOversizedAccountAsNull) {
  AccountBench bench;
  RecordFields fields;
  fields.account = "{\"id\":\"" + std::string(16384, 'x') + "\"}";
  std::string error;
  ASSERT_TRUE(bench.account->adoptProtectedSession(recordText(fields), "", false, error, nullptr));
  EXPECT_NE(bench.store->get("session")->find("\"account\":null"), std::string::npos);
}

// An account needs email, id and name, and a name that is not text is refused. Further members
// such as plan are kept. Remembering changes the account and the user name but not the session id,
// so the caller's id remains valid afterwards.
TEST(AccountCustody, RemembersOnlyACompleteAccountOnTheHeldId) {
  // Already in canonical form, with sorted keys and no spaces, so the stored account can be
  // compared with it directly.
  const std::string complete = "{\"email\":\"ada@example.test\",\"id\":\"u1\",\"name\":\"Ada L\",\"plan\":\"pro\"}";
  struct Case {
    const char* name;
    std::string account;
    std::string expected;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"complete", complete, "held-session", true},
      {"without email", "{\"id\":\"u1\",\"name\":\"Ada\"}", "held-session", false},
      {"a name that is no text", "{\"email\":\"e\",\"id\":\"u1\",\"name\":5}", "held-session", false},
      {"not an object", "[]", "held-session", false},
      {"a stale id", complete, "stale", false},
  };
  for (const Case& c : cases) {
    AccountBench bench;
    bench.store->set("session", recordText({}));
    EXPECT_EQ(bench.account->rememberAccount(c.account, c.expected), c.ok) << c.name;
    const std::string after = bench.store->get("session").value_or("");
    if (!c.ok) {
      EXPECT_EQ(after, recordText({})) << c.name;
      continue;
    }
    Account::Session stored;
    ASSERT_TRUE(bench.account->decodeSession(after, stored));
    EXPECT_EQ(stored.account, c.account);
    EXPECT_EQ(stored.userName, "Ada L");
    EXPECT_EQ(stored.sessionId, "held-session");
  }
  AccountBench empty;
  // An empty expected id does not stand for empty custody here as it does for adoption: with no
  // session held there is nothing to attach the account to.
  EXPECT_FALSE(empty.account->rememberAccount(complete, ""));
  EXPECT_FALSE(empty.store->get("session").has_value());
}

// Clearing removes the session only on its exact id and, unlike adoption, leaves no tokens queued
// for revocation. A second call returns false because nothing is held any more.
TEST(AccountCustody, ClearsOnlyTheHeldIdAndQueuesNothing) {
  AccountBench bench;
  bench.store->set("session", recordText({}));
  EXPECT_FALSE(bench.account->clearProtectedSession("stale"));
  EXPECT_FALSE(bench.account->clearProtectedSession(""));
  EXPECT_EQ(bench.store->get("session"), std::optional<std::string>(recordText({})));
  EXPECT_TRUE(bench.account->clearProtectedSession("held-session"));
  EXPECT_FALSE(bench.store->get("session").has_value());
  EXPECT_FALSE(bench.store->get("revoke-pending").has_value());
  EXPECT_FALSE(bench.account->clearProtectedSession("held-session"));
}

// view reads the store again at each call, so it follows changes made behind the account's back.
// The tokens it has seen remain known to containsCredential even after custody is emptied.
TEST(AccountCustody, ViewsCustodyAsItIsNowAndRemembersItsTokens) {
  AccountBench bench;
  EXPECT_EQ(bench.account->view().state, AccountView::signedOut);
  RecordFields fields;
  fields.userHandle = "\"ada\"";
  bench.store->set("session", recordText(fields));
  const AccountView view = bench.account->view();
  EXPECT_EQ(view.state, AccountView::signedIn);
  EXPECT_EQ(view.userName, "Ada");
  EXPECT_EQ(view.userHandle, std::optional<std::string>("ada"));
  EXPECT_EQ(view.userCode, "");
  // The token is found inside a longer text, here with a prefix before it and a full stop after
  // it.
  EXPECT_TRUE(bench.account->containsCredential("Bearer " + platformToken(1) + "."));
  EXPECT_TRUE(bench.account->containsCredential(platformToken(2)));
  // A well-formed token that custody never held is not reported.
  EXPECT_FALSE(bench.account->containsCredential(platformToken(3)));
  // Another process cleared custody: the next view sees it; the tokens stay remembered.
  bench.store->remove("session");
  EXPECT_EQ(bench.account->view().state, AccountView::signedOut);
  EXPECT_TRUE(bench.account->containsCredential(platformToken(1)));
}

TEST(AccountCustody, NotifiesACopyOfTheObserverWithNoLockHeld) {
  AccountBench bench;
  int calls = 0;
  bench.account->setObserver([&] {
    ++calls;
    // Would deadlock if the mutex were still held.
    bench.account->view();
  });
  bench.account->fire();
  // fire has run the observer by the time it returns, and the view call inside the observer does
  // not notify again, so the count is exactly one.
  EXPECT_EQ(calls, 1);
}

}  // namespace
