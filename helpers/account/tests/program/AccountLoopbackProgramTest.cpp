// The test build of orvo-account, whose built-in origin is a port on the loopback interface: the
// account endpoints are served there, so revocations can be watched.

#include <thread>

#include "../LoopbackHttpServer.hpp"
#include "ProgramFixture.hpp"
#include "library/FileSystem.hpp"

namespace {

using namespace orvo::testing;

// Each revocation goes out under the client id stored in its own queue entry. The tests mix these
// two ids in one queue, so that a token sent under the other client's id shows up in the request
// body.
constexpr const char* kStudio = "orvo-studio-native";
constexpr const char* kPlugin = "orvo-universal-plugin";

class LoopbackAccountProgram : public AccountProgramTest {
protected:
  // A return from the base SetUp does not end this one, so a skip or fatal failure there has to be
  // checked before the port is taken. The server must exist before a test calls server(), which
  // dereferences the pointer.
  void SetUp() override {
    AccountProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    server_ = std::make_unique<LoopbackHttpServer>(ORVO_ACCOUNT_LOOPBACK_PORT);
    ASSERT_TRUE(server_->listening()) << "port " << ORVO_ACCOUNT_LOOPBACK_PORT
                                      << " is taken: the loopback build's origin cannot be served";
  }

  std::string programPath() const override { return ORVO_ACCOUNT_LOOPBACK_PROGRAM; }
  // Built from the same build-time port the server listens on. Queue entries carry this text as
  // their origin, and an entry with another origin is dropped when an adoption rewrites the queue.
  std::string origin() const override { return "http://127.0.0.1:" + std::to_string(ORVO_ACCOUNT_LOOPBACK_PORT); }

  LoopbackHttpServer& server() { return *server_; }
  // Nothing listens on the origin's port afterwards.
  void stopServer() { server_.reset(); }

  // The held session: this build's issuer, the studio client, platform tokens, no handle, an empty
  // user name, its access token running out `secondsLeft` from now.
  RecordFields heldSession(int secondsLeft = 3600) const {
    // held(n, id) carries platformToken(n) as its access token and platformToken(n + 1) as its
    // refresh token, as the queues expected below show; this session therefore has 1 and 2.
    RecordFields fields = held(1, "held-session");
    fields.userName = "";
    // The expiry is a decimal count of milliseconds: 30 seconds left adds 30,000 to the present
    // time. The long long factor keeps the product from being computed in int.
    fields.accessExpiresAt = std::to_string(orvo::library::fs::nowMs() + secondsLeft * 1000LL);
    return fields;
  }

  // Custody holds the session "held-session"; the queue three entries of a session gone and one of
  // the held one, in between.
  void layHeldSessionAndQueue() {
    putItem("session", recordText(held(1, "held-session")));
    // The position of the held session's entry matters: it is second, so a retry that takes the
    // two oldest eligible entries has to step over it and reach the third.
    queue_ = {queueEntry(platformToken(71), kPlugin, origin(), "gone"),
              queueEntry(platformToken(1), kStudio, origin(), "held-session"),
              queueEntry(platformToken(72), kStudio, origin(), "gone"),
              queueEntry(platformToken(73), kPlugin, origin(), "gone")};
    putItem("revoke-pending", queueText(queue_));
  }

  // Keeps the entries as laid, so that a test can build the expected queue text from a selection
  // of them. It stays empty in tests that do not call layHeldSessionAndQueue.
  std::vector<std::string> queue_;

private:
  // A pointer rather than a plain member, because the server starts only after the base SetUp has
  // succeeded and stopServer has to end it in the middle of a test.
  std::unique_ptr<LoopbackHttpServer> server_;
};

ScriptedAnswer status(int code) {
  ScriptedAnswer answer;
  answer.status = code;
  return answer;
}

// The Location names another port than the scripted server's. A program that followed it and found
// nobody there would treat the token as unanswered and keep it queued, whereas the tests below
// expect it to be given up.
ScriptedAnswer redirect(int code) {
  ScriptedAnswer answer;
  answer.status = code;
  answer.headers = {{"Location", "http://127.0.0.1:1/api/platform/oauth/revoke"}};
  return answer;
}

ScriptedAnswer json(const std::string& body, int code = 200) {
  ScriptedAnswer answer;
  answer.status = code;
  answer.headers = {{"Content-Type", "application/json"}};
  answer.chunks = {body};
  return answer;
}

// An empty refresh leaves the refresh_token member out altogether instead of sending an empty
// string. With expiresIn 0 the body ends in "expires_in":0,"token_type":"Bearer"}.
std::string rotation(const std::string& access, const std::string& refresh, int expiresIn = 3600) {
  std::string body = "{\"access_token\":\"" + access + "\",\"expires_in\":" + std::to_string(expiresIn);
  if (!refresh.empty()) body += ",\"refresh_token\":\"" + refresh + "\"";
  return body + ",\"token_type\":\"Bearer\"}";
}

TEST_F(LoopbackAccountProgram, RetriesTheTwoOldestEligibleRevocationsAndKeepsRefusedOnesInPlace) {
  layHeldSessionAndQueue();
  // One scripted answer covers both requests, since the last answer of a script also serves the
  // requests after it. The server's count of received requests runs on across script calls, which
  // is why the later checks use indices 2, 3 and 4.
  server().script({status(500)});
  ProgramOutcome outcome = send("{\"op\":\"retry-revocations\"}");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_EQ(outcome.err, "");
  auto received = server().received();
  ASSERT_EQ(received.size(), 2u);
  // Tokens 71 and 72 are the two oldest entries of the session that is gone. Token 1 lies between
  // them but belongs to the held session, and token 73 is a third eligible entry, beyond what one
  // run takes.
  const std::vector<std::string> bodies = {"token=" + platformToken(71) + "&client_id=orvo-universal-plugin",
                                           "token=" + platformToken(72) + "&client_id=orvo-studio-native"};
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].method, "POST");
    EXPECT_EQ(received[i].target, "/api/platform/oauth/revoke");
    EXPECT_EQ(received[i].body, bodies[i]);
    EXPECT_EQ(received[i].values("Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
    // Only the transport's own headers besides it: no JSON asked for, no credentials.
    for (const auto& [name, value] : received[i].headers) {
      // Header names are case-insensitive in HTTP, so they are compared in lower case. The cast to
      // unsigned char is needed because std::tolower is undefined for negative values other than
      // EOF.
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_TRUE(lower == "host" || lower == "content-type" || lower == "content-length" ||
                  (lower == "accept" && value == "*/*"))
          << name << ": " << value;
    }
  }
  // A 500 leaves the queue text unchanged down to the order of its entries. Failed tokens are not
  // moved to the back, so the next run starts with the same two.
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(queueText(queue_)));

  server().script({status(200)});
  outcome = send("{\"op\":\"retry-revocations\"}");
  EXPECT_EQ(outcome.status, 0);
  received = server().received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[2].body, bodies[0]);
  EXPECT_EQ(received[3].body, bodies[1]);
  // Both answered 200 and left the queue; the held session's entry and token 73 close up in their
  // old order.
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(queueText({queue_[1], queue_[3]})));

  // The 200 script still applies. One eligible entry is left, so this run sends a single request
  // and the held session's entry remains alone in the queue.
  outcome = send("{\"op\":\"retry-revocations\"}");
  received = server().received();
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[4].body, "token=" + platformToken(73) + "&client_id=orvo-universal-plugin");
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(queueText({queue_[1]})));
  for (const auto& request : received) EXPECT_EQ(request.body.find(platformToken(1)), std::string::npos);
}

TEST_F(LoopbackAccountProgram, SendsNothingForABareTokenQueueOrAnUndecodableSession) {
  server().script({status(200)});
  // The queue item is a plain token instead of a list of entries, so it names neither client,
  // origin nor session. The retry reports success, sends nothing and leaves the item as it was.
  putItem("revoke-pending", platformToken(71));
  ProgramOutcome outcome = send("{\"op\":\"retry-revocations\"}");
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(platformToken(71)));

  putItem("revoke-pending", queueText({queueEntry(platformToken(71), kPlugin, origin(), "gone")}));
  // The queue is well formed this time, but the session record is cut off. Without a readable
  // record the program cannot tell which entries belong to the held session, so even an entry
  // marked "gone" is not sent.
  putItem("session", "{\"issuer\":5");
  outcome = send("{\"op\":\"retry-revocations\"}");
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_TRUE(server().received().empty());
}

TEST_F(LoopbackAccountProgram, AnAdoptionOverTheHeldSessionWritesTheQueueNormalised) {
  layHeldSessionAndQueue();
  const std::string foreign = queueEntry(platformToken(74), kPlugin, "https://elsewhere.test", "gone");
  // Replaces the queue laid before: the held session's entry is left out and one with a foreign
  // origin is put between two of the program's own, so that dropping it has to keep the order
  // around it.
  putItem("revoke-pending", queueText({queue_[0], foreign, queue_[2]}));
  const RecordFields next = held(81, "next");
  const ProgramOutcome outcome =
      send("{\"expectedSessionId\":\"held-session\",\"op\":\"adopt\",\"session\":" + recordText(next) + "}");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(orvo::library::boolField(reply(outcome), "ok"), std::optional<bool>(true));
  // The foreign entry is gone, the two own entries keep their order, and the replaced session's
  // tokens follow, refresh token 2 before access token 1, both under the replaced session's id.
  EXPECT_EQ(item("revoke-pending"),
            std::optional<std::string>(queueText({queue_[0], queue_[2],
                                                  queueEntry(platformToken(2), kStudio, origin(), "held-session"),
                                                  queueEntry(platformToken(1), kStudio, origin(), "held-session")})));
  // Adoption queues; it never revokes by itself.
  EXPECT_TRUE(server().received().empty());
}

// The session a reply shows, by id.
std::string replySessionId(const orvo::library::JsonValue& reply) {
  // A reply without a session member gives an empty string, which the caller's check for 32
  // characters then catches before the id is used in another request.
  const orvo::library::JsonValue* session = orvo::library::field(reply, "session");
  return session ? orvo::library::stringField(*session, "sessionId").value_or("") : "";
}

TEST_F(LoopbackAccountProgram, AQueueFilledByReplacementsStillLetsTheUserSignOut) {
  // One adoption into empty custody, then 32 replacements: their 64 tokens fill the queue.
  std::string current;
  std::vector<std::string> queued;
  // The first round sends an empty expected id, which stands for empty custody, and queues
  // nothing. Round 1 replaces tokens 200 and 201, round 32 replaces 262 and 263; afterwards
  // custody holds 264 and 265.
  for (int i = 0; i <= 32; ++i) {
    const RecordFields next = held(200 + 2 * i, "handed-in");
    const ProgramOutcome outcome =
        send("{\"expectedSessionId\":\"" + current + "\",\"op\":\"adopt\",\"session\":" + recordText(next) + "}");
    ASSERT_EQ(outcome.status, 0) << i << " " << outcome.out;
    if (i > 0) {
      // current still names the session just replaced, and the queue entries carry that id. It may
      // move on to the new session only after both entries are recorded.
      queued.push_back(queueEntry(platformToken(200 + 2 * i - 1), kStudio, origin(), current));
      queued.push_back(queueEntry(platformToken(200 + 2 * i - 2), kStudio, origin(), current));
    }
    current = replySessionId(reply(outcome));
    ASSERT_EQ(current.size(), 32u);
  }
  ASSERT_EQ(queued.size(), 64u);
  ASSERT_EQ(item("revoke-pending"), std::optional<std::string>(queueText(queued)));
  const std::optional<std::string> custody = item("session");

  // A further replacement is refused, naming the queue; custody is untouched.
  ProgramOutcome outcome = send("{\"expectedSessionId\":\"" + current + "\",\"op\":\"adopt\",\"session\":" +
                                recordText(held(300, "handed-in")) + "}");
  // Replacing the held session would add two tokens to the 64 already queued. The adoption is
  // refused as a whole, because going through with it would lose track of tokens that still have
  // to be revoked.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, ownReply("revocation-queue-full", false, withoutTokens(custody.value_or(""))));
  EXPECT_EQ(item("session"), custody);
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(queueText(queued)));

  // Signing out ends custody all the same: the two oldest entries make room, and the reply says so.
  server().script({status(503)});
  outcome = send("{\"expectedSessionId\":\"" + current + "\",\"op\":\"disconnect\"}");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ownReply("oldest-revocations-dropped", true, "null"));
  EXPECT_FALSE(item("session").has_value());
  // Two entries leave at the front and two join at the back, so the queue holds 64 again. The
  // session's own tokens are the newest and survive.
  queued.erase(queued.begin(), queued.begin() + 2);
  queued.push_back(queueEntry(platformToken(265), kStudio, origin(), current));
  queued.push_back(queueEntry(platformToken(264), kStudio, origin(), current));
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(queueText(queued)));
  const auto received = server().received();
  // Just two requests: the disconnect tries its own session's tokens, refresh token first. The
  // entries dropped from the queue are not sent on their way out.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].body, "token=" + platformToken(265) + "&client_id=orvo-studio-native");
  EXPECT_EQ(received[1].body, "token=" + platformToken(264) + "&client_id=orvo-studio-native");

  // Empty custody takes a session again.
  outcome = send("{\"op\":\"adopt\",\"session\":" + recordText(held(300, "handed-in")) + "}");
  EXPECT_EQ(outcome.status, 0) << outcome.out;
}

TEST_F(LoopbackAccountProgram, ARetryGivesUpATokenTheServiceRefusesForGood) {
  const std::vector<std::string> queue = {queueEntry(platformToken(71), kPlugin, origin(), "gone"),
                                          queueEntry(platformToken(72), kStudio, origin(), "gone"),
                                          queueEntry(platformToken(73), kPlugin, origin(), "gone")};
  struct Case {
    int status;
    bool givenUp;
  };
  // A redirect is never followed and would be the same at every retry.
  const std::vector<Case> cases = {{400, true},  {401, true},  {403, true},  {404, true},  {301, true},
                                   {302, true},  {303, true},  {307, true},  {308, true},  {408, false},
                                   {429, false}, {500, false}, {503, false}};
  // Counts requests over all cases, since a new script does not reset what the server has
  // received.
  std::size_t sent = 0;
  for (const Case& c : cases) {
    putItem("revoke-pending", queueText(queue));
    server().script({c.status >= 300 && c.status <= 399 ? redirect(c.status) : status(c.status)});
    const ProgramOutcome outcome = send("{\"op\":\"retry-revocations\"}");
    EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null")) << c.status;
    sent += 2;
    EXPECT_EQ(server().received().size(), sent) << c.status;
    // The third entry is beyond the two a run takes, so it stays in either outcome. A refusal
    // leaves it alone in the queue; a temporary failure leaves all three.
    EXPECT_EQ(item("revoke-pending"),
              std::optional<std::string>(c.givenUp ? queueText({queue[2]}) : queueText(queue)))
        << c.status;
  }
  // The next retry moves on to the entry behind the two given up.
  putItem("revoke-pending", queueText(queue));
  server().script({status(400)});
  send("{\"op\":\"retry-revocations\"}");
  // The first run gives up tokens 71 and 72, the second reaches 73, which makes three requests.
  // Once the last entry is gone the queue item is removed rather than stored as an empty list.
  send("{\"op\":\"retry-revocations\"}");
  const auto received = server().received();
  ASSERT_EQ(received.size(), sent + 3);
  EXPECT_EQ(received.back().body, "token=" + platformToken(73) + "&client_id=orvo-universal-plugin");
  EXPECT_FALSE(item("revoke-pending").has_value());

  // No answer at all is no refusal: the tokens stay.
  putItem("revoke-pending", queueText(queue));
  // This has to come last in the test: stopServer destroys the server, so server() must not be
  // used afterwards.
  stopServer();
  const ProgramOutcome outcome = send("{\"op\":\"retry-revocations\"}");
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(queueText(queue)));
}

}  // namespace

namespace {

using namespace orvo::testing;

// Adds a session record with a real expiry to the loopback setup, for the commands that lend,
// refresh or end a session. The expiry is set by secondsLeft, so a derived fixture can choose
// whether a refresh is due.
class LoopbackTokens : public LoopbackAccountProgram {
protected:
  void SetUp() override {
    LoopbackAccountProgram::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The record is made once and kept both as fields and as text. A second call to heldSession
    // would read the clock again and could give another expiry, which would break the
    // byte-for-byte comparisons with custody.
    fixture_ = heldSession(secondsLeft());
    record_ = recordText(fixture_);
    putItem("session", record_);
  }
  virtual int secondsLeft() const { return 3600; }

  // more is inserted as it stands after the session id, so it must be empty or begin with a comma:
  // ",\"scope\":\"library:write\"" gives a request with three members.
  std::string request(const std::string& op, const std::string& more = "") const {
    return "{\"expectedSessionId\":\"held-session\"" + more + ",\"op\":\"" + op + "\"}";
  }
  // Decodes the stored record with the library's own decoder. The reader gets a memory store of
  // its own, so looking at the session does not touch the program's custody.
  orvo::library::Account::Session stored() const {
    orvo::library::AccountConfig config;
    config.apiOrigin = origin();
    config.clientId = "orvo-studio-native";
    orvo::library::Account reader(config, nullptr, std::make_shared<orvo::library::MemorySecretStore>(), nullptr);
    orvo::library::Account::Session session;
    reader.decodeSession(item("session").value_or(""), session);
    return session;
  }
  // One line per request, path and body separated by a space, in order of arrival since the server
  // started. Comparing the text checks number, order and content at once; an empty string means
  // that nothing was sent.
  std::string tokenRequests() {
    std::string bodies;
    for (const auto& r : server().received()) bodies += r.target + " " + r.body + "\n";
    return bodies;
  }

  RecordFields fixture_;
  std::string record_;
};

class LoopbackTokensDue : public LoopbackTokens {
protected:
  // 30 seconds lie within the margin in which a token counts as due, so bearer has to refresh
  // first. The 61 seconds used in the test for a fresh token lie outside it.
  int secondsLeft() const override { return 30; }
};

TEST_F(LoopbackTokens, DisconnectRevokesTheRefreshThenTheAccessToken) {
  server().script({status(200)});
  const ProgramOutcome outcome = send(request("disconnect"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_EQ(tokenRequests(), "/api/platform/oauth/revoke token=" + fixture_.refresh +
                                 "&client_id=orvo-studio-native\n/api/platform/oauth/revoke token=" + fixture_.access +
                                 "&client_id=orvo-studio-native\n");
  EXPECT_FALSE(item("session").has_value());
  EXPECT_FALSE(item("revoke-pending").has_value());
}

TEST_F(LoopbackTokens, DisconnectWhileTheServiceRefusesQueuesBothTokensForTheRetry) {
  server().script({status(500)});
  ProgramOutcome outcome = send(request("disconnect"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  // Both entries carry the id of the session that has just ended. As custody is now empty, no held
  // session shields them, and the retry below may send them at once.
  EXPECT_EQ(item("revoke-pending"),
            std::optional<std::string>(queueText({queueEntry(fixture_.refresh, "orvo-studio-native", origin(), "held-session"),
                                                  queueEntry(fixture_.access, "orvo-studio-native", origin(), "held-session")})));
  outcome = send("{\"op\":\"retry-revocations\"}");
  EXPECT_EQ(outcome.status, 0);
  const auto received = server().received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[2].target, "/api/platform/oauth/revoke");
  EXPECT_EQ(received[2].body, "token=" + fixture_.refresh + "&client_id=orvo-studio-native");
  EXPECT_EQ(received[3].body, "token=" + fixture_.access + "&client_id=orvo-studio-native");
}

// The user is signed out all the same, and told that the tokens stay live at the service.
TEST_F(LoopbackTokens, DisconnectFromAServiceThatRefusesTheTokensForGoodSaysSoAndQueuesNothing) {
  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> answers; // refresh token, then access token
  };
  const std::vector<Case> cases = {
      {"400", {status(400)}},
      {"403", {status(403)}},
      {"a redirect", {redirect(302)}},
      {"a permanent redirect", {redirect(308)}},
      {"the refresh token refused, the access token revoked", {status(401), status(200)}},
      {"the refresh token revoked, the access token redirected", {status(200), redirect(301)}},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    putItem("session", record_);
    // The server answers a request by the count of those it received before.
    std::vector<ScriptedAnswer> answers(sent, status(200));
    answers.insert(answers.end(), c.answers.begin(), c.answers.end());
    server().script(answers);
    const ProgramOutcome outcome = send(request("disconnect"));
    EXPECT_EQ(outcome.status, 0) << c.name;
    EXPECT_EQ(outcome.out, ownReply("tokens-not-revoked", true, "null")) << c.name;
    sent += 2;
    EXPECT_EQ(server().received().size(), sent) << c.name;
    EXPECT_FALSE(item("session").has_value()) << c.name;
    EXPECT_FALSE(item("revoke-pending").has_value()) << c.name << ": nothing waits for a retry";
  }
  // What waits for a retry is no refusal: the reply is that of a revocation.
  putItem("session", record_);
  server().script({status(503)});
  const ProgramOutcome outcome = send(request("disconnect"));
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_TRUE(item("revoke-pending").has_value());
}

TEST_F(LoopbackTokens, DisconnectOfAnotherSessionChangesNothing) {
  ProgramOutcome outcome = send("{\"expectedSessionId\":\"other\",\"op\":\"disconnect\"}");
  EXPECT_EQ(outcome.status, 1);
  // The refusal shows no session, although one is held: a caller with the wrong id learns that the
  // account changed, but not to which session.
  EXPECT_EQ(outcome.out, ownReply("account-changed", false, "null"));
  EXPECT_EQ(item("session"), std::optional<std::string>(record_));
  std::filesystem::remove(itemPath("session"));
  // With custody empty and no expected id there is nothing to end, and the disconnect succeeds
  // without a request.
  outcome = send("{\"op\":\"disconnect\"}");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_EQ(tokenRequests(), "");
}

TEST_F(LoopbackTokens, BearerHandsOutAFreshTokenWithoutARequestAndNeverPrintsIt) {
  const RecordFields fields = heldSession(61);
  putItem("session", recordText(fields));
  const ProgramOutcome outcome = send(request("bearer"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, withoutTokens(recordText(fields))));
  EXPECT_EQ(tokenRequests(), "");
}

TEST_F(LoopbackTokensDue, BearerRefreshesATokenWithinTheMarginAndStoresTheRotation) {
  server().script({json(rotation(platformToken(31), platformToken(32)))});
  const ProgramOutcome outcome = send(request("bearer"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(tokenRequests(), "/api/platform/oauth/token grant_type=refresh_token&refresh_token=" + fixture_.refresh +
                                 "&client_id=orvo-studio-native\n");
  const auto session = stored();
  EXPECT_EQ(session.access, platformToken(31));
  EXPECT_EQ(session.refresh, platformToken(32));
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, withoutTokens(item("session").value_or(""))));
  // The old token had 30 seconds left and the new one lasts 3600, so the expiry moves by about
  // 3570 seconds. Asking for more than 3000 leaves room for the time the run takes.
  EXPECT_GT(session.accessExpiresAt, std::stoll(fixture_.accessExpiresAt) + 3000 * 1000LL);
  for (const std::string& token : {platformToken(31), platformToken(32), fixture_.access, fixture_.refresh})
    EXPECT_EQ(outcome.out.find(token), std::string::npos);
}

TEST_F(LoopbackTokensDue, BearerEndsASessionTheServiceEnded) {
  for (const int code : {401, 400}) {
    // The round before removed the session, so it has to be put back for the second status code.
    putItem("session", record_);
    server().script({json("{\"error\":\"invalid_grant\"}", code)});
    const ProgramOutcome outcome = send(request("bearer"));
    EXPECT_EQ(outcome.status, 1) << code;
    EXPECT_EQ(outcome.out, ownReply("signed-out", false, "null")) << code;
    EXPECT_FALSE(item("session").has_value()) << code;
  }
}

TEST_F(LoopbackTokensDue, BearerRefusesAnInvalidRefreshReplyAndKeepsCustody) {
  for (const std::string& body :
       {rotation(platformToken(31), "orvo_pt_short"), rotation(platformToken(31), "", 0),
        rotation(platformToken(31), "", 86401)}) {
    server().script({json(body)});
    const ProgramOutcome outcome = send(request("bearer"));
    EXPECT_EQ(outcome.status, 1) << body;
    EXPECT_EQ(outcome.out, ownReply("account-unavailable", false, withoutTokens(record_))) << body;
    EXPECT_EQ(item("session"), std::optional<std::string>(record_)) << body;
  }
}

TEST_F(LoopbackTokensDue, BearerOfAnotherSessionSendsNothing) {
  const ProgramOutcome outcome = send("{\"expectedSessionId\":\"other\",\"op\":\"bearer\"}");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, ownReply("account-changed", false, "null"));
  EXPECT_EQ(tokenRequests(), "");
}

TEST_F(LoopbackTokensDue, BearerWithTheServiceAwayIsOffline) {
  stopServer();
  const ProgramOutcome outcome = send(request("bearer"));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, ownReply("offline", false, withoutTokens(record_)));
  EXPECT_EQ(item("session"), std::optional<std::string>(record_));
  // Naming the held access token as rejected asks for a refresh, which fails as well. The consumer
  // reply carries no session at all, while the bearer reply above still shows the record without
  // its tokens.
  const ProgramOutcome consumer =
      send(request("consumer-refresh", ",\"rejected\":\"" + fixture_.access + "\""));
  EXPECT_EQ(consumer.out, "{\"error\":\"offline\",\"ok\":false,\"session\":null}\n");
  EXPECT_EQ(item("session"), std::optional<std::string>(record_));
}

TEST_F(LoopbackTokensDue, TwoHelpersAtOnceRefreshExactlyOnce) {
  ScriptedAnswer slow = json(rotation(platformToken(31), platformToken(32)));
  // The empty first chunk lets the answer begin while its body arrives 300 ms later, which gives
  // the second helper time to start during the first one's refresh. The list copies the body
  // before the assignment replaces the chunks.
  slow.chunks = {"", slow.chunks.front()};
  slow.chunkDelay = std::chrono::milliseconds(300);
  // A second refresh would be answered with invalid_grant and sign the user out, so a helper that
  // does not wait for the other's result fails the checks below.
  server().script({slow, json("{\"error\":\"invalid_grant\"}", 400)});
  ProgramOutcome first;
  ProgramOutcome second;
  std::thread a([&] { first = send(request("bearer")); });
  std::thread b([&] { second = send(request("bearer")); });
  a.join();
  b.join();
  EXPECT_EQ(server().received().size(), 1u) << tokenRequests();
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(second.status, 0) << second.out;
  // Either thread may be the one that refreshes. The other has to pick up the rotated record from
  // custody, which is why both print the same reply.
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(first.out, ownReply(nullptr, true, withoutTokens(item("session").value_or(""))));
  EXPECT_EQ(stored().refresh, platformToken(32));
}

TEST_F(LoopbackTokens, ConsumerCommandsLendTheSessionButNeverTheRefreshToken) {
  const std::string view = "{\"sessionId\":\"held-session\",\"userHandle\":null,\"userName\":\"\"}";
  const std::string withAccess = "{\"access\":\"" + fixture_.access +
                                 "\",\"sessionId\":\"held-session\",\"userHandle\":null,\"userName\":\"\"}";
  struct Case {
    const char* name;
    std::string request;
    std::string out;
  };
  // consumer-read works without an id, while check and refresh answer account-changed when it is
  // missing or empty. A wrong id gives account-unavailable. A refresh that rejects some other
  // token gets the held one without a request, because the held token is not the one that failed.
  const std::vector<Case> cases = {
      {"read", "{\"op\":\"consumer-read\"}", "{\"ok\":true,\"session\":" + view + "}"},
      {"bearer", request("consumer-bearer"), "{\"ok\":true,\"session\":" + withAccess + "}"},
      {"bearer of another session", "{\"expectedSessionId\":\"other\",\"op\":\"consumer-bearer\"}",
       "{\"error\":\"account-unavailable\",\"ok\":false,\"session\":null}"},
      {"read of another session", "{\"expectedSessionId\":\"other\",\"op\":\"consumer-read\"}",
       "{\"error\":\"account-unavailable\",\"ok\":false,\"session\":null}"},
      {"check without an id", "{\"op\":\"consumer-check\"}", "{\"error\":\"account-changed\",\"ok\":false,\"session\":null}"},
      {"refresh with an empty id", "{\"expectedSessionId\":\"\",\"op\":\"consumer-refresh\"}",
       "{\"error\":\"account-changed\",\"ok\":false,\"session\":null}"},
      {"two scopes", request("consumer-bearer", ",\"scope\":\"library:read library:write\""),
       "{\"error\":\"insufficient-scope\",\"ok\":false,\"session\":null}"},
      {"one scope", request("consumer-bearer", ",\"scope\":\"library:write\""),
       "{\"ok\":true,\"session\":" + withAccess + "}"},
      {"refresh with another token rejected", request("consumer-refresh", ",\"rejected\":\"" + platformToken(9) + "\""),
       "{\"ok\":true,\"session\":" + withAccess + "}"},
  };
  for (const Case& c : cases) {
    const ProgramOutcome outcome = send(c.request);
    EXPECT_EQ(outcome.out, c.out + "\n") << c.name;
    // The expected exit status follows from the expected reply: 0 for an ok reply, 1 for a
    // refusal.
    EXPECT_EQ(outcome.status, c.out.starts_with("{\"ok\":true") ? 0 : 1) << c.name;
    EXPECT_EQ(outcome.out.find(fixture_.refresh), std::string::npos) << c.name;
  }
  EXPECT_EQ(tokenRequests(), "");
  EXPECT_EQ(item("session"), std::optional<std::string>(record_));

  // The held token has an hour left, so its age does not call for a refresh. It is refreshed
  // because the consumer reports exactly this token as rejected.
  server().script({json(rotation(platformToken(31), platformToken(32)))});
  const ProgramOutcome outcome = send(request("consumer-refresh", ",\"rejected\":\"" + fixture_.access + "\""));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "{\"ok\":true,\"session\":{\"access\":\"" + platformToken(31) +
                             "\",\"sessionId\":\"held-session\",\"userHandle\":null,\"userName\":\"\"}}\n");
  EXPECT_EQ(server().received().size(), 1u);
}

TEST_F(LoopbackTokens, TheMetadataKeyIsMadeOnceForAHeldSession) {
  const ProgramOutcome first = send("{\"op\":\"consumer-metadata-key\"}");
  EXPECT_EQ(first.status, 0);
  ASSERT_EQ(first.out.size(), std::string("{\"key\":\"\",\"ok\":true}\n").size() + 128) << first.out;
  // The key starts after the 8 characters {"key":" and runs for 128 hex digits. That is two digits
  // for each of the 64 bytes in the stored item.
  const std::string key = first.out.substr(8, 128);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(send("{\"op\":\"consumer-metadata-key\"}").out, first.out);
  EXPECT_EQ(item("metadata-key").value_or("").size(), 64u);
  EXPECT_EQ(modeOf(itemPath("metadata-key")), 0600u);

  // One byte short of a whole key. The program reports an error instead of handing out the damaged
  // key.
  putItem("metadata-key", std::string(63, 'k'));
  EXPECT_EQ(send("{\"op\":\"consumer-metadata-key\"}").out,
            "{\"error\":\"account-unavailable\",\"ok\":false,\"session\":null}\n");

  std::filesystem::remove(itemPath("metadata-key"));
  std::filesystem::remove(itemPath("session"));
  // Without a session no key is made or stored, and the reply is a success with a null session.
  // consumer-bearer treats the same state as an error, signed-out.
  const ProgramOutcome signedOut = send("{\"op\":\"consumer-metadata-key\"}");
  EXPECT_EQ(signedOut.status, 0);
  EXPECT_EQ(signedOut.out, "{\"ok\":true,\"session\":null}\n");
  EXPECT_FALSE(item("metadata-key").has_value());
  EXPECT_EQ(send("{\"op\":\"consumer-bearer\"}").out, "{\"error\":\"signed-out\",\"ok\":false,\"session\":null}\n");
}

}  // namespace
