// The shipped orvo-account, run as a throwaway user. Nothing here reaches its built-in origin: no
// test leaves an eligible revocation queued when it runs retry-revocations.

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ProgramFixture.hpp"
#include "library/BuiltInValues.hpp"
#include "library/FileSystem.hpp"

namespace {

using namespace orvo::testing;
using orvo::library::JsonValue;

class ShippedAccountProgram : public AccountProgramTest {
protected:
  std::string programPath() const override { return ORVO_ACCOUNT_PROGRAM; }
  // Taken from the library's built-in values, the same origin the shipped program uses, so that
  // the queue entries expected here match those the program writes.
  std::string origin() const override { return std::string(orvo::library::kBuiltInSiteOrigin); }

  // An empty expected id stands for empty custody. onlyIfEmpty is always written out, and when
  // true it refuses the adoption over a held session even if the expected id is right.
  std::string adopt(const RecordFields& record, const std::string& expected, bool onlyIfEmpty = false) const {
    return std::string("{\"expectedSessionId\":\"") + expected + "\",\"onlyIfEmpty\":" + (onlyIfEmpty ? "true" : "false") +
           ",\"op\":\"adopt\",\"session\":" + recordText(record) + "}";
  }
};

TEST_F(ShippedAccountProgram, RefusesArgumentsAndMalformedRequestsSilentlyAndMakesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
  };
  // The request is 13 bytes long. The two argument cases pair it with an argument, so their
  // refusal can come from the argument alone, and the oversized case pads it with 65,524 spaces.
  const std::string valid = "{\"op\":\"read\"}";
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  const std::vector<Case> cases = {
      {"an argument", {"x"}, valid},
      {"an empty argument", {""}, valid},
      {"65,537 bytes", {}, "{\"op\":\"read\"}" + std::string(65537 - valid.size(), ' ')},
      {"no input", {}, ""},
      {"an array", {}, "[]"},
      {"null", {}, "null"},
      {"trailing content", {}, valid + " {}"},
      {"a duplicate member", {}, "{\"op\":\"read\",\"op\":\"read\"}"},
      {"nesting past the limit", {}, "{\"op\":\"read\",\"x\":" + deep + "}"},
      {"op a number", {}, "{\"op\":5}"},
      {"no op", {}, "{\"expectedSessionId\":\"\"}"},
      {"an unknown op", {}, "{\"op\":\"unknown\"}"},
  };
  for (const Case& c : cases) {
    const ProgramOutcome outcome = send(c.input, {c.arguments, std::nullopt});
    EXPECT_EQ(outcome.status, 2) << c.name;
    EXPECT_EQ(outcome.out, "") << c.name;
    EXPECT_EQ(outcome.err, "") << c.name;
  }
  // The refusals come before any folder is made, so a malformed call leaves no trace in the user's
  // home.
  EXPECT_FALSE(orvo::library::fs::exists(home() + "/Library")) << "a refused request made the library root";
}

TEST_F(ShippedAccountProgram, StopsReadingAsSoonAsTheRequestPassesTheBound) {
  ProgramOptions open;
  // The program gets more than 65,537 bytes but no end of input. If it read to the end before
  // checking the size, it would wait for an end that does not come.
  open.inputLeftOpen = true;
  // Input that never ends: the helper gives up once 65,537 bytes are in, not at the end.
  const ProgramOutcome outcome = send("{\"op\":\"read\"}" + std::string(65537, ' '), open);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
}

TEST_F(ShippedAccountProgram, ParsesARequestOfExactlyTheBound) {
  std::string input = "{\"op\":\"read\"}";
  // Pads with 65,523 spaces to 65,536 bytes, the largest request that is accepted. White space
  // after the object is no trailing content.
  input.append(65536 - input.size(), ' ');
  const ProgramOutcome outcome = send(input);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
}

TEST_F(ShippedAccountProgram, AFreshUserGetsAPrivateRootFromTheUserDatabaseHome) {
  const std::string decoy = "/var/tmp/orvo-decoy-home-" + std::to_string(::getpid());
  // Makes the decoy under /var/tmp by passing a copy of the user with that folder as home.
  // substr(9) cuts off "/var/tmp/", since the folder name is given relative to the home.
  makeUserFolders(ThrowawayUser{user().uid, user().gid, user().name, "/var/tmp"}, decoy.substr(9), 0755);
  const ProgramOutcome outcome = send("{\"op\":\"read\"}", {{}, decoy});
  // The decoy has to be listed before it is removed, or the check that it stayed empty would have
  // nothing to look at.
  const auto decoyEntries = orvo::library::fs::list(decoy);
  std::error_code ignored;
  std::filesystem::remove_all(decoy, ignored);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(modeOf(root()), 0700u);
  EXPECT_TRUE(decoyEntries.empty()) << "the program used HOME";
}

TEST_F(ShippedAccountProgram, ARootOpenToOthersOrALinkEndsWithStatusThreeAndNoOutput) {
  makeUserFolders(user(), kRootFolders, 0755);
  ProgramOutcome outcome = send("{\"op\":\"read\"}");
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  // The program refuses a root that others can read and leaves its mode alone; it does not tighten
  // it to 0700.
  EXPECT_EQ(modeOf(root()), 0755u);

  // rmdir succeeds only on an empty folder, so this also shows that the refused run left nothing
  // in the root.
  ASSERT_EQ(::rmdir(root().c_str()), 0);
  makeUserFolders(user(), "elsewhere", 0700);
  ASSERT_EQ(::symlink((home() + "/elsewhere").c_str(), root().c_str()), 0);
  // lchown changes the owner of the link itself rather than of its target. Link and target now
  // both belong to the user and the target has mode 0700, so being a link is what remains to be
  // refused.
  ASSERT_EQ(::lchown(root().c_str(), user().uid, user().gid), 0);
  outcome = send("{\"op\":\"read\"}");
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(orvo::library::fs::list(home() + "/elsewhere").empty());
}

TEST_F(ShippedAccountProgram, ChangesCustodyOnlyByCompareAndSetAndNeverPrintsAToken) {
  // Adopted into empty custody: a new id, the tokens only in the private item.
  const RecordFields first = held(1, "handed-in");
  ProgramOutcome outcome = send(adopt(first, ""));
  EXPECT_EQ(outcome.status, 0);
  JsonValue answer = reply(outcome);
  EXPECT_EQ(orvo::library::boolField(answer, "ok"), std::optional<bool>(true));
  // The error member is present and null on success, not left out.
  EXPECT_EQ(orvo::library::field(answer, "error")->kind, JsonValue::Null);
  const JsonValue* session = orvo::library::field(answer, "session");
  ASSERT_TRUE(session && orvo::library::isObject(*session)) << outcome.out;
  const std::string heldId = orvo::library::stringField(*session, "sessionId").value_or("");
  EXPECT_EQ(heldId.size(), 32u);
  EXPECT_NE(heldId, "handed-in");
  EXPECT_EQ(orvo::library::field(*session, "access"), nullptr);
  EXPECT_EQ(orvo::library::field(*session, "refresh"), nullptr);
  EXPECT_EQ(outcome.out.find(first.access), std::string::npos);
  EXPECT_EQ(outcome.out.find(first.refresh), std::string::npos);
  const std::string record = item("session").value_or("");
  EXPECT_EQ(modeOf(itemPath("session")), 0600u);
  EXPECT_NE(record.find(first.access), std::string::npos);
  EXPECT_NE(record.find(first.refresh), std::string::npos);
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, withoutTokens(record)));

  // Nothing queued: retrying sends nothing and answers no session.
  EXPECT_EQ(send("{\"op\":\"retry-revocations\"}").out, ownReply(nullptr, true, "null"));

  // Only into empty custody, with the held id: refused, the held record shown.
  outcome = send(adopt(held(11, "other"), heldId, true));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, ownReply("account-changed", false, withoutTokens(record)));

  // The held grant again (another access token): the held id, nothing written.
  RecordFields sameGrant = held(21, "x");
  sameGrant.refresh = first.refresh;
  outcome = send(adopt(sameGrant, heldId));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, withoutTokens(record)));
  EXPECT_EQ(item("session"), std::optional<std::string>(record));

  // A stale id changes nothing; neither does adopt without a session.
  outcome = send(adopt(held(31, "y"), "stale"));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, ownReply("account-changed", false, "null"));
  // The id matches but there is nothing to adopt, so the reply is not ok although its error is
  // null.
  outcome = send("{\"expectedSessionId\":\"" + heldId + "\",\"op\":\"adopt\"}");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, ownReply(nullptr, false, withoutTokens(record)));

  // Remember without an account, or of one without "email": refused, custody byte-identical.
  for (const std::string& request :
       {"{\"expectedSessionId\":\"" + heldId + "\",\"op\":\"remember\"}",
        "{\"account\":{\"id\":\"u1\",\"name\":\"Ada\"},\"expectedSessionId\":\"" + heldId + "\",\"op\":\"remember\"}"}) {
    outcome = send(request);
    EXPECT_EQ(outcome.status, 1) << request;
    EXPECT_EQ(orvo::library::stringField(reply(outcome), "error"), std::optional<std::string>("account-changed"));
    EXPECT_EQ(item("session"), std::optional<std::string>(record));
  }
  // A complete account writes its name into the held record as userName. The session id stays the
  // same, as the later adoption with heldId shows.
  outcome = send("{\"account\":{\"email\":\"ada@example.test\",\"id\":\"u1\",\"name\":\"Ada L\"},\"expectedSessionId\":\"" +
                 heldId + "\",\"op\":\"remember\"}");
  EXPECT_EQ(outcome.status, 0);
  const std::string remembered = item("session").value_or("");
  EXPECT_NE(remembered.find("\"userName\":\"Ada L\""), std::string::npos);
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, withoutTokens(remembered)));

  // Clear with a stale id: refused, the record kept.
  outcome = send("{\"expectedSessionId\":\"stale\",\"op\":\"clear\"}");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(orvo::library::stringField(reply(outcome), "error"), std::optional<std::string>("account-changed"));
  EXPECT_EQ(item("session"), std::optional<std::string>(remembered));

  // Another session over the held id: a new id, the old refresh then access token queued.
  const RecordFields second = held(41, "another");
  outcome = send(adopt(second, heldId));
  EXPECT_EQ(outcome.status, 0);
  const std::string secondId =
      orvo::library::stringField(*orvo::library::field(reply(outcome), "session"), "sessionId").value_or("");
  EXPECT_EQ(secondId.size(), 32u);
  EXPECT_NE(secondId, heldId);
  // The entries carry the id of the replaced session, not of the new one, so that a retry can tell
  // them from the tokens now held.
  const std::string queued = queueText({queueEntry(first.refresh, "orvo-studio-native", origin(), heldId),
                                        queueEntry(first.access, "orvo-studio-native", origin(), heldId)});
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(queued));
  EXPECT_EQ(modeOf(itemPath("revoke-pending")), 0600u);

  // Clear with the held id: gone, nothing more queued.
  outcome = send("{\"expectedSessionId\":\"" + secondId + "\",\"op\":\"clear\"}");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_FALSE(item("session").has_value());
  EXPECT_EQ(item("revoke-pending"), std::optional<std::string>(queued));

  // An expected id on empty custody is refused.
  outcome = send(adopt(held(51, "z"), secondId));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, ownReply("account-changed", false, "null"));
  EXPECT_FALSE(item("session").has_value());

  // Garbage in custody: reading says so.
  putItem("session", "{garbage");
  outcome = send("{\"op\":\"read\"}");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, ownReply("invalid-shared-session", false, "null"));
}

TEST_F(ShippedAccountProgram, AStoreThatRefusesTheWriteLeavesCustodyUnchanged) {
  // Mode 0500 lets the user list the store folder but not create anything in it, so custody reads
  // as empty and the adoption fails at its write.
  makeUserFolders(user(), std::string("Library/Keychains/") + kKeychainService, 0500);
  ProgramOutcome outcome = send(adopt(held(1, "a"), ""));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, ownReply("protected-custody-unavailable", false, "null"));
  EXPECT_FALSE(item("session").has_value());
  EXPECT_TRUE(orvo::library::fs::list(storeFolder()).empty());

  ::chmod(storeFolder().c_str(), 0700);
  // The folder is usable again, but the item itself is readable by others. The program refuses to
  // read it even though its content is a valid record.
  putItem("session", recordText(held(1, "a")), 0644);
  outcome = send("{\"op\":\"read\"}");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, ownReply("protected-custody-unavailable", false, "null"));
}

TEST_F(ShippedAccountProgram, AWriteRemovesTheTemporaryItemsAKilledWriterLeft) {
  // What a writer killed between its write and its rename leaves, tokens and all; and names that
  // are not an item's temporary, which stay.
  const std::string tokens = recordText(held(41, "killed"));
  // Each name is a known item, ".tmp-", a number, a hyphen and eight more characters, which may
  // include "_" and "-".
  const std::vector<std::string> left = {"session.tmp-4242-AbCd_-12", "revoke-pending.tmp-77-zzzzzzzz",
                                         "metadata-key.tmp-1-abcdefgh"};
  // Each of these misses the pattern in one respect: no temporary part at all, no last part, a
  // letter for the number, seven characters instead of eight, an unknown item name, or something
  // after the end.
  const std::vector<std::string> others = {"notes", "session.tmp-4242", "session.tmp-x-abcdefgh",
                                           "session.tmp-12-abcdefg", ".h.tmp-1-abcdefgh", "session.tmp-1-abcdefgh.x"};
  auto lay = [&] {
    for (const std::string& name : left) putItem(name, tokens);
    for (const std::string& name : others) putItem(name, "other");
  };
  auto present = [&](const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const std::string& name : names)
      if (orvo::library::fs::exists(itemPath(name))) found.push_back(name);
    // The names come back in the order they were asked for, so the result can be compared directly
    // with the list that was laid.
    return found;
  };
  lay();
  // A read writes nothing and leaves the folder as it is.
  ProgramOutcome outcome = send("{\"op\":\"read\"}");
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_EQ(present(left), left);

  // The adoption writes to the store and sweeps the leftovers of all three items, not just those
  // of the session item it writes.
  outcome = send(adopt(held(1, "handed-in"), ""));
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(present(left), std::vector<std::string>{});
  EXPECT_EQ(present(others), others);
  const std::string heldId =
      orvo::library::stringField(*orvo::library::field(reply(outcome), "session"), "sessionId").value_or("");

  // A removal sweeps as well.
  lay();
  outcome = send("{\"expectedSessionId\":\"" + heldId + "\",\"op\":\"clear\"}");
  EXPECT_EQ(outcome.out, ownReply(nullptr, true, "null"));
  EXPECT_FALSE(item("session").has_value());
  EXPECT_EQ(present(left), std::vector<std::string>{});
  EXPECT_EQ(present(others), others);
}

TEST_F(ShippedAccountProgram, ALockFileHeldElsewhereEndsTheReadAfterItsWait) {
  // The root must exist with mode 0700 before the lock file can be laid in it; with an open mode
  // the program would end with status 3 before it came to the lock.
  makeUserFolders(user(), kRootFolders, 0700);
  const std::string lockPath = root() + "/account.lock";
  writeUserFile(user(), lockPath, "");
  // A flock lock belongs to the open file, so the program's own open of the same path conflicts
  // with it. O_CLOEXEC keeps the started program from inheriting this descriptor and the lock with
  // it.
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // The descriptor stays open until the program has ended, so the lock is held during the whole
  // run.
  const ProgramOutcome outcome = send("{\"op\":\"read\"}");
  ::close(fd);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, ownReply("account-lock-unavailable", false, "null"));
  // The helper's own wait of 2 s; the bound above it only catches a wait that never ends.
  EXPECT_GE(outcome.took.count(), 1900);
  EXPECT_LT(outcome.took.count(), 30000);
}

}  // namespace
