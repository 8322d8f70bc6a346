// The test build of orvo-account, whose built-in origin is a port on the loopback interface: the
// account endpoints are served there, so revocations can be watched.

#include "LoopbackHttpServer.hpp"
#include "ProgramFixture.hpp"

namespace {

using namespace orvo::testing;

constexpr const char* kStudio = "orvo-studio-native";
constexpr const char* kPlugin = "orvo-universal-plugin";

class LoopbackAccountProgram : public AccountProgramTest {
protected:
  void SetUp() override {
    AccountProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    server_ = std::make_unique<LoopbackHttpServer>(ORVO_ACCOUNT_LOOPBACK_PORT);
    ASSERT_TRUE(server_->listening()) << "port " << ORVO_ACCOUNT_LOOPBACK_PORT
                                      << " is taken: the loopback build's origin cannot be served";
  }

  std::string programPath() const override { return ORVO_ACCOUNT_LOOPBACK_PROGRAM; }
  std::string origin() const override { return "http://127.0.0.1:" + std::to_string(ORVO_ACCOUNT_LOOPBACK_PORT); }

  LoopbackHttpServer& server() { return *server_; }

  // Custody holds the session "held-session"; the queue three entries of a session gone and one of
  // the held one, in between.
  void layHeldSessionAndQueue() {
    putItem("session", recordText(held(1, "held-session")));
    queue_ = {queueEntry(platformToken(71), kPlugin, origin(), "gone"),
              queueEntry(platformToken(1), kStudio, origin(), "held-session"),
              queueEntry(platformToken(72), kStudio, origin(), "gone"),
              queueEntry(platformToken(73), kPlugin, origin(), "gone")};
    putItem("revoke-pending", queueText(queue_));
  }

  std::vector<std::string> queue_;

private:
  std::unique_ptr<LoopbackHttpServer> server_;
};

ScriptedAnswer status(int code) {
  ScriptedAnswer answer;
  answer.status = code;
  return answer;
}

TEST_F(LoopbackAccountProgram, RetriesTheTwoOldestEligibleRevocationsAndKeepsRefusedOnesInPlace) {
  layHeldSessionAndQueue();
  server().script({status(500)});
  ProgramOutcome outcome = send("{\"op\":\"retry-revocations\"}");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_EQ(outcome.err, "");
  auto received = server().received();
  ASSERT_EQ(received.size(), 2u);
  const std::vector<std::string> bodies = {"token=" + platformToken(71) + "&client_id=orvo-universal-plugin",
                                           "token=" + platformToken(72) + "&client_id=orvo-studio-native"};
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].method, "POST");
    EXPECT_EQ(received[i].target, "/api/platform/oauth/revoke");
    EXPECT_EQ(received[i].body, bodies[i]);
    EXPECT_EQ(received[i].values("Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
    // Only the transport's own headers besides it: no JSON asked for, no credentials.
    for (const auto& [name, value] : received[i].headers) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_TRUE(lower == "host" || lower == "content-type" || lower == "content-length" ||
                  (lower == "accept" && value == "*/*"))
          << name << ": " << value;
    }
  }
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(queueText(queue_)));

  server().script({status(200)});
  outcome = send("{\"op\":\"retry-revocations\"}");
  EXPECT_EQ(outcome.status, 0);
  received = server().received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[2].body, bodies[0]);
  EXPECT_EQ(received[3].body, bodies[1]);
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(queueText({queue_[1], queue_[3]})));

  outcome = send("{\"op\":\"retry-revocations\"}");
  received = server().received();
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[4].body, "token=" + platformToken(73) + "&client_id=orvo-universal-plugin");
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(queueText({queue_[1]})));
  for (const auto& request : received) EXPECT_EQ(request.body.find(platformToken(1)), std::string::npos);
}

TEST_F(LoopbackAccountProgram, SendsNothingForABareTokenQueueOrAnUndecodableSession) {
  server().script({status(200)});
  putItem("revoke-pending", platformToken(71));
  ProgramOutcome outcome = send("{\"op\":\"retry-revocations\"}");
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(platformToken(71)));

  putItem("revoke-pending", queueText({queueEntry(platformToken(71), kPlugin, origin(), "gone")}));
  putItem("session", "{\"issuer\":5");
  outcome = send("{\"op\":\"retry-revocations\"}");
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_TRUE(server().received().empty());
}

TEST_F(LoopbackAccountProgram, AnAdoptionOverTheHeldSessionWritesTheQueueNormalised) {
  layHeldSessionAndQueue();
  const std::string foreign = queueEntry(platformToken(74), kPlugin, "https://elsewhere.test", "gone");
  putItem("revoke-pending", queueText({queue_[0], foreign, queue_[2]}));
  const RecordFields next = held(81, "next");
  const ProgramOutcome outcome =
      send("{\"expectedSessionId\":\"held-session\",\"op\":\"adopt\",\"session\":" + recordText(next) + "}");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(orvo::library::boolField(reply(outcome), "ok"), std::optional<bool>(true));
  EXPECT_EQ(item("revoke-pending"),
            std::optional<std::string>(queueText({queue_[0], queue_[2],
                                                  queueEntry(platformToken(2), kStudio, origin(), "held-session"),
                                                  queueEntry(platformToken(1), kStudio, origin(), "held-session")})));
  // Adoption queues; it never revokes by itself.
  EXPECT_TRUE(server().received().empty());
}

}  // namespace
