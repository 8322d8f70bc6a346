#include <algorithm>
#include <cerrno>
#include <sys/wait.h>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "AccountFixtures.hpp"
#include "json/JsonFields.hpp"
#include "library/DesktopAccount.hpp"
#include "library/DesktopAccountProcess.hpp"

namespace {

using orvo::library::AccountView;
using orvo::library::JsonValue;
using namespace orvo::testing;

// A failed parse marks the test as failed but does not stop it, because a fatal assertion cannot
// be used in a function that returns a value. The caller then goes on with whatever the value
// holds.
JsonValue parse(const std::string& text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(orvo::library::parseJsonText(text, value, error, 1 << 20)) << text;
  return value;
}

// Comparisons are made on serialised text, so expected strings must match byte for byte. They list
// their keys in alphabetical order, for example error, ok, session.
std::string text(const JsonValue& value) { return orvo::library::toJsonText(value); }

// A fresh application folder holding the stand-in where the desktop application keeps its helper.
struct Bundle : orvo::library::ApplicationLocator {
  // The folder member is built before this body runs, so its path is ready. The nested folders
  // must exist before the copy, which does not make them, and mode 0755 comes last so that the
  // file can be run without being writable by the group.
  Bundle() {
    std::filesystem::create_directories(folder / "Contents/Resources/native-account");
    std::filesystem::copy_file(ORVO_ACCOUNT_STANDIN, executable());
    ::chmod(executable().c_str(), 0755);
  }
  // Answers with the same folder whatever identifier is asked for, and keeps the identifier so
  // that a test can check it afterwards.
  std::optional<std::string> applicationFolder(const std::string& bundleIdentifier) override {
    asked = bundleIdentifier;
    return folder.path();
  }
  std::string executable() const { return folder / "Contents/Resources/native-account/orvo-account"; }
  std::string beside(const std::string& name) const { return folder / ("Contents/Resources/native-account/" + name); }
  void behave(const std::string& line) const { writeText(beside("behaviour"), line); }
  // The pid file is the trace of a start, so its absence shows that a refusal came before any
  // process was made.
  bool started() const { return std::filesystem::exists(beside("pid")); }

  TempFolder folder;
  std::string asked;
};

TEST(DesktopAccountProcess, ReturnsTheReplyOfAChildThatReadItsInputAndExitedZeroOrOne) {
  Bundle bundle;
  // The number after "reply" is the exit status. Status 1 with a well-formed error reply still
  // counts as an answer and reaches the caller unchanged, whereas the next test shows that status
  // 2 discards even a good reply.
  bundle.behave("reply 1 {\"error\":\"signed-out\",\"ok\":false,\"session\":null}");
  const JsonValue request = parse("{\"op\":\"consumer-bearer\",\"scope\":\"library:read\"}");
  EXPECT_EQ(text(orvo::library::requestDesktopAccount(request, bundle)),
            "{\"error\":\"signed-out\",\"ok\":false,\"session\":null}");
  EXPECT_EQ(bundle.asked, "audio.orvo.desktop");
  // Exactly the canonical request, and no descriptor but the three standard ones.
  EXPECT_EQ(readText(bundle.beside("stdin")), text(request));
  EXPECT_EQ(readText(bundle.beside("fds")), "0 1 2 ");
}

TEST(DesktopAccountProcess, GivesNothingForAChildThatFailsFloodsHangsOrSkipsItsInput) {
  struct Case {
    const char* name;
    std::string behaviour;
    // The hanging case gets only 300 ms because it has to use up its whole limit, while the other
    // two have a generous 4000 ms.
    std::int32_t limitMs;
  };
  const std::vector<Case> cases = {
      {"exit 2 after printing", "reply 2 {\"ok\":true}", 4000},
      {"200,000 bytes", "flood 0", 4000},
      {"never answering", "sleep 0", 300},
  };
  for (const Case& c : cases) {
    Bundle bundle;
    bundle.behave(c.behaviour);
    const std::string input = "{\"op\":\"consumer-read\"}";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(orvo::library::runDesktopAccountProcess(bundle.executable(), input, c.limitMs))
        << c.name;
    const auto took = std::chrono::steady_clock::now() - started;
    // The two seconds on top of the limit leave room for starting, killing and reaping on a busy
    // machine. The hanging child, for instance, must be dealt with within 2300 ms.
    EXPECT_LT(took, std::chrono::milliseconds(c.limitMs + 2000)) << c.name;
    // Reaped: no child of this process is left.
    const pid_t pid = std::stoi(readText(bundle.beside("pid")));
    // waitpid gives -1 when the pid is no longer a child of this process. A result of 0 would mean
    // that it still runs, and the pid itself that a zombie had been left behind.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << c.name;
  }
}

TEST(DesktopAccountProcess, KillsTheWholeGroupAtTheDeadline) {
  Bundle bundle;
  bundle.behave("grandchild 0");
  EXPECT_FALSE(orvo::library::runDesktopAccountProcess(bundle.executable(), "{}", 300));
  // The child's pid doubles as the group id, which holds only if the child was made the leader of
  // its own process group.
  const pid_t group = std::stoi(readText(bundle.beside("pid")));
  const pid_t grandchild = std::stoi(readText(bundle.beside("grandchild")));
  // The orphaned grandchild is killed at once; its reap by the system may take a moment.
  bool gone = false;
  // Polls for about two seconds at most. Signal 0 delivers nothing and merely asks whether the
  // group has members, and a negative pid addresses the whole group. Only ESRCH counts as gone,
  // since kill can also fail for other reasons such as missing permission.
  for (int i = 0; i < 2000 && !gone; ++i) {
    gone = ::kill(-group, 0) != 0 && errno == ESRCH;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!gone) {
    // Where nothing reaps orphans, a grandchild that died lingers as a zombie.
    const std::string stat = readText("/proc/" + std::to_string(grandchild) + "/stat");
    // Fatal, because indexing into an empty text below would be out of range.
    ASSERT_FALSE(stat.empty());
    // In this Linux file the state letter follows the command name, which stands in parentheses
    // and may itself hold a closing one. Searching for the last parenthesis and stepping over it
    // and one space lands on the letter.
    EXPECT_EQ(stat[stat.rfind(')') + 2], 'Z') << stat;
  }
  // Unlike the grandchild, the direct child has to be reaped by the time the call returns, so no
  // polling is needed here.
  EXPECT_EQ(::waitpid(group, nullptr, WNOHANG), -1);
}

TEST(DesktopAccountProcess, StartsNothingWithoutTimeOrForAnExecutableItCannotTrust) {
  Bundle bundle;
  bundle.behave("reply 0 {\"ok\":true}");
  EXPECT_FALSE(orvo::library::runDesktopAccountProcess(bundle.executable(), "{}", 0));
  EXPECT_FALSE(orvo::library::runDesktopAccountProcess(bundle.executable(), std::string(65537, ' '), 4000));
  EXPECT_FALSE(bundle.started());

  // Two ops are used because the wording of a refusal depends on the op. For an executable that is
  // turned down, the library op reports desktop-update-required and the plain read reports
  // desktop-unavailable.
  const JsonValue read = parse("{\"op\":\"consumer-read\"}");
  const JsonValue libraryGet = parse("{\"op\":\"consumer-library-get\"}");
  // Too large a request is refused for every op.
  const std::string large = "{\"op\":\"consumer-library-get\",\"pad\":\"" + std::string(65536, ' ') + "\"}";
  // The executable is still acceptable at this point, so size alone causes the refusal. Even the
  // library op gets desktop-unavailable here, not the update message.
  EXPECT_EQ(text(orvo::library::requestDesktopAccount(parse(large), bundle)),
            "{\"error\":\"desktop-unavailable\",\"ok\":false}");
  ::chmod(bundle.executable().c_str(), 0775);
  // Mode 0775 differs from the accepted 0755 only in the group write bit, which is enough for a
  // refusal.
  EXPECT_EQ(text(orvo::library::requestDesktopAccount(libraryGet, bundle)),
            "{\"error\":\"desktop-update-required\",\"ok\":false}");
  EXPECT_EQ(text(orvo::library::requestDesktopAccount(read, bundle)), "{\"error\":\"desktop-unavailable\",\"ok\":false}");
  ::chmod(bundle.executable().c_str(), 0755);
  // The real file keeps its good mode and contents, and only the path now leads through a symbolic
  // link. The refusals below therefore concern the link itself.
  std::filesystem::rename(bundle.executable(), bundle.beside("real"));
  std::filesystem::create_symlink(bundle.beside("real"), bundle.executable());
  EXPECT_EQ(text(orvo::library::requestDesktopAccount(libraryGet, bundle)),
            "{\"error\":\"desktop-update-required\",\"ok\":false}");
  EXPECT_EQ(text(orvo::library::requestDesktopAccount(read, bundle)), "{\"error\":\"desktop-unavailable\",\"ok\":false}");
  // One bundle serves every refusal above, so a single check at the end covers them all.
  EXPECT_FALSE(bundle.started());

  // Linux has no application registry: the system lookup finds no desktop application.
  EXPECT_EQ(text(orvo::library::requestDesktopAccount(libraryGet)), "{\"error\":\"desktop-missing\",\"ok\":false}");
  EXPECT_EQ(text(orvo::library::requestDesktopAccount(read)), "{\"error\":\"desktop-unavailable\",\"ok\":false}");
}

TEST(DesktopAccountProcess, QuickReadsGetFourSecondsAndEveryOtherOpFortyFive) {
  for (const char* op : {"consumer-read", "instance-link-bootstrap", "consumer-library-get"})
    EXPECT_EQ(orvo::library::desktopAccountTimeLimitMs(op), 4000) << op;
  // An empty op also falls under the long limit, so the four seconds apply to named ops only.
  for (const char* op : {"consumer-bearer", "consumer-refresh", "consumer-check", "consumer-metadata-key", ""})
    EXPECT_EQ(orvo::library::desktopAccountTimeLimitMs(op), 45000) << op;
}

// A request function answering from a script, recording what it was sent.
struct ScriptedDesktop {
  // Replies are used up from the front until one is left, and that one repeats for good. A script
  // of A and B answers A, B, B and so on.
  std::vector<std::string> replies;
  // Requests in the order they were made, as serialised text. It stays empty as long as the code
  // under test answers by itself.
  std::vector<std::string> sent;
  // The returned function refers to this object, so the script must outlive the account or store
  // built on it and must not be moved meanwhile.
  orvo::library::DesktopRequest function() {
    return [this](const JsonValue& request) {
      sent.push_back(text(request));
      // An empty script behaves like a desktop application that cannot be reached. The reply is
      // copied before the erase below removes its element.
      const std::string reply = replies.empty() ? "{\"error\":\"desktop-unavailable\",\"ok\":false}" : replies.front();
      if (replies.size() > 1) replies.erase(replies.begin());
      return parse(reply);
    };
  }
};

// The arguments are pasted in without escaping, so they must not hold quotes or backslashes. An
// empty session id is allowed and serves as a case of its own.
std::string bearerReply(const std::string& access, const std::string& sessionId = "s1") {
  return "{\"ok\":true,\"session\":{\"access\":\"" + access + "\",\"sessionId\":\"" + sessionId +
         "\",\"userHandle\":null,\"userName\":\"\"}}";
}

TEST(DesktopAccountFacade, ViewsTheDesktopSession) {
  struct Case {
    const char* name;
    std::string reply;
    AccountView::State state;
    std::string userName;
    std::optional<std::string> handle;
    std::string message;
  };
  // Only an unreachable desktop yields a message; being signed out is a normal state with an empty
  // one. A session with an empty id counts as signed out, and a signed-in user without a name is
  // shown as "Orvo account".
  const std::vector<Case> cases = {
      {"no desktop", "{\"error\":\"desktop-unavailable\",\"ok\":false}", AccountView::signedOut, "", std::nullopt,
       "Open Orvo to sign in or check your account."},
      {"signed out", "{\"ok\":true,\"session\":null}", AccountView::signedOut, "", std::nullopt, ""},
      {"an empty session id", "{\"ok\":true,\"session\":{\"sessionId\":\"\"}}", AccountView::signedOut, "", std::nullopt,
       ""},
      {"an empty user name", "{\"ok\":true,\"session\":{\"sessionId\":\"s1\",\"userHandle\":null,\"userName\":\"\"}}",
       AccountView::signedIn, "Orvo account", std::nullopt, ""},
      {"a named user", "{\"ok\":true,\"session\":{\"sessionId\":\"s1\",\"userHandle\":\"ada\",\"userName\":\"Ada\"}}",
       AccountView::signedIn, "Ada", std::string("ada"), ""},
  };
  for (const Case& c : cases) {
    ScriptedDesktop desktop{{c.reply}, {}};
    const auto account = orvo::library::makeDesktopAccount(desktop.function(), [] { return true; });
    const AccountView view = account->view();
    EXPECT_EQ(view.state, c.state) << c.name;
    EXPECT_EQ(view.userName, c.userName) << c.name;
    EXPECT_EQ(view.userHandle, c.handle) << c.name;
    EXPECT_EQ(view.message, c.message) << c.name;
    // One view costs exactly one read request.
    EXPECT_EQ(desktop.sent, std::vector<std::string>{"{\"op\":\"consumer-read\"}"}) << c.name;
  }
}

TEST(DesktopAccountFacade, HandsOutOnlyPlatformTokensOfTheExpectedSession) {
  struct Case {
    const char* name;
    std::string reply;
    // Without a value any session will do, and the request then leaves out the expectedSessionId
    // key altogether.
    std::optional<std::string> expected;
    // The codes tested are 0 for a token, 1 for signed out, 2 for offline, 4 for a missing scope,
    // and 3 for an unreachable desktop or a reply that cannot be used, such as a malformed token
    // or another session.
    int result;
  };
  const std::vector<Case> cases = {
      {"a token", bearerReply(platformToken(1)), std::nullopt, 0},
      {"a token of the expected session", bearerReply(platformToken(1)), std::string("s1"), 0},
      {"a token of another session", bearerReply(platformToken(1)), std::string("s2"), 3},
      {"a token of the wrong shape", bearerReply("orvo_pt_short"), std::nullopt, 3},
      {"no session id", bearerReply(platformToken(1), ""), std::nullopt, 3},
      {"ok without a session", "{\"ok\":true}", std::nullopt, 3},
      {"signed out", "{\"error\":\"signed-out\",\"ok\":false,\"session\":null}", std::nullopt, 1},
      {"offline", "{\"error\":\"offline\",\"ok\":false,\"session\":null}", std::nullopt, 2},
      {"scope", "{\"error\":\"insufficient-scope\",\"ok\":false,\"session\":null}", std::nullopt, 4},
      {"no desktop", "{\"error\":\"desktop-unavailable\",\"ok\":false}", std::nullopt, 3},
  };
  for (const Case& c : cases) {
    ScriptedDesktop desktop{{c.reply}, {}};
    const auto account = orvo::library::makeDesktopAccount(desktop.function(), [] { return true; });
    // Starts non-empty to show that a failed call clears the token and does not leave an old one
    // for the caller to use.
    std::string token = "left over";
    EXPECT_EQ(account->bearerFor("library:read", token, c.expected), c.result) << c.name;
    EXPECT_EQ(token, c.result == 0 ? platformToken(1) : "") << c.name;
    // A check is sent only for a token the facade handed out (the script repeats its one reply).
    EXPECT_EQ(account->stillAuthorizes(platformToken(1), "library:read"), c.result == 0) << c.name;
    const std::string sentFirst = desktop.sent.front();
    EXPECT_EQ(sentFirst, c.expected ? "{\"expectedSessionId\":\"" + *c.expected +
                                          "\",\"op\":\"consumer-bearer\",\"rejected\":\"\",\"scope\":\"library:read\"}"
                                    : "{\"op\":\"consumer-bearer\",\"rejected\":\"\",\"scope\":\"library:read\"}")
        << c.name;
    // Two requests are the bearer and its check. After a failure the check is answered locally, so
    // only the bearer request was sent.
    EXPECT_EQ(desktop.sent.size(), c.result == 0 ? 2u : 1u) << c.name;
  }
}

TEST(DesktopAccountFacade, ChecksAndRefreshesOnlyTokensItHandedOut) {
  // The replies serve the bearer, the check and the refresh in that order. An unexpected request
  // in between would shift them and break the later expectations.
  ScriptedDesktop desktop{{bearerReply(platformToken(1)), "{\"ok\":true,\"session\":{\"sessionId\":\"s1\"}}",
                           bearerReply(platformToken(2))},
                          {}};
  const auto account = orvo::library::makeDesktopAccount(desktop.function(), [] { return true; });
  std::string token;
  // The token is well formed but was not handed out yet, so the facade answers 1 as for signed
  // out. Nothing is sent, which also leaves the first reply for the bearer call below.
  EXPECT_EQ(account->refreshAfterUnauthorized(platformToken(1), token), 1);
  EXPECT_FALSE(account->stillAuthorizes(platformToken(1), ""));
  EXPECT_TRUE(desktop.sent.empty());
  ASSERT_EQ(account->bearerFor("", token, std::nullopt), 0);
  EXPECT_TRUE(account->stillAuthorizes(platformToken(1), "library:write"));
  // The caller passes no session here. The facade remembered s1 from the bearer reply and ties the
  // check to it, while the scope comes from this call.
  EXPECT_EQ(desktop.sent.back(), "{\"expectedSessionId\":\"s1\",\"op\":\"consumer-check\",\"scope\":\"library:write\"}");
  EXPECT_EQ(account->refreshAfterUnauthorized(platformToken(1), token), 0);
  EXPECT_EQ(token, platformToken(2));
  // The refresh call takes no scope argument. The request carries the empty scope, the same one
  // the token was asked for with.
  EXPECT_EQ(desktop.sent.back(), "{\"expectedSessionId\":\"s1\",\"op\":\"consumer-refresh\",\"rejected\":\"" +
                                     platformToken(1) + "\",\"scope\":\"\"}");
}

TEST(DesktopAccountFacade, KeepsSixtyFourTokensDroppingTheSmallest) {
  ScriptedDesktop desktop;
  std::vector<std::string> tokens;
  for (int i = 0; i < 65; ++i) {
    tokens.push_back(platformToken(1000 + i));
    desktop.replies.push_back(bearerReply(tokens.back()));
  }
  // Each of the 65 bearer calls uses up one reply, so this one remains and answers everything
  // after them.
  desktop.replies.push_back("{\"ok\":true}");
  const auto account = orvo::library::makeDesktopAccount(desktop.function(), [] { return true; });
  std::string token;
  for (int i = 0; i < 65; ++i) ASSERT_EQ(account->bearerFor("", token, std::nullopt), 0);
  const std::size_t sentBefore = desktop.sent.size();
  // The token dropped at the 65th is the smallest in string order, not the oldest. The facade then
  // treats it as unknown: result 1 and no request.
  EXPECT_EQ(account->refreshAfterUnauthorized(*std::min_element(tokens.begin(), tokens.end()), token), 1);
  EXPECT_EQ(desktop.sent.size(), sentBefore);
  // The latest token is still known, and a reply of ok without any session is enough for a check
  // to pass.
  EXPECT_TRUE(account->stillAuthorizes(tokens.back(), ""));
}

TEST(DesktopAccountFacade, SignsInAndOutOnlyInTheDesktopApplication) {
  int opened = 0;
  bool opens = false;
  ScriptedDesktop desktop;
  // Both variables are captured by reference, so the test can change the opener's answer after the
  // account has been made.
  const auto account = orvo::library::makeDesktopAccount(desktop.function(), [&] {
    ++opened;
    return opens;
  });
  std::string message;
  EXPECT_FALSE(account->startSignIn(message));
  EXPECT_EQ(message, "Open Orvo to manage your account. Install Orvo if it is missing.");
  opens = true;
  message.clear();
  EXPECT_TRUE(account->startSignIn(message));
  EXPECT_EQ(message, "");
  // Signing out reports false although the opener succeeded, because the account is only changed
  // in the desktop application. The opener has then run three times: twice for signing in and once
  // here.
  EXPECT_FALSE(account->signOut(std::string("s1")));
  EXPECT_EQ(opened, 3);
  // None of these four calls may send a request, as the check after them shows.
  account->start();
  account->cancelSignIn();
  account->retryPendingRevocation(2);
  account->setUser("x", std::nullopt, "s1");
  EXPECT_TRUE(desktop.sent.empty());
}

TEST(DesktopAccountFacade, SelectedSessionIdIsWhatTheDesktopReads) {
  // Three replies for three reads show that the id is asked for anew on each call and not cached.
  // An empty id and a null session both come out as an empty string.
  ScriptedDesktop desktop{{"{\"ok\":true,\"session\":{\"sessionId\":\"\"}}", "{\"ok\":true,\"session\":{\"sessionId\":\"s9\"}}",
                           "{\"ok\":true,\"session\":null}"},
                          {}};
  const auto account = orvo::library::makeDesktopAccount(desktop.function(), [] { return true; });
  EXPECT_EQ(account->selectedSessionId(), "");
  EXPECT_EQ(account->selectedSessionId(), "s9");
  EXPECT_EQ(account->selectedSessionId(), "");
}

TEST(DesktopMetadataStore, YieldsOnlyAWellFormedKey) {
  // 128 digits stand for 64 bytes. The zero half makes sure that a decoded key is not cut short at
  // its first zero byte.
  const std::string lower = std::string(64, 'a') + std::string(64, '0');
  std::string upper = lower;
  // A single capital is enough to refuse the key, although it would be valid hexadecimal.
  upper[0] = 'A';
  struct Case {
    const char* name;
    std::string key;
    bool yields;
  };
  const std::vector<Case> cases = {
      {"128 lower-case digits", lower, true},
      {"127 digits", lower.substr(1), false},
      {"129 digits", lower + "0", false},
      {"upper-case digits", upper, false},
      {"not hexadecimal", std::string(127, 'a') + "g", false},
  };
  for (const Case& c : cases) {
    ScriptedDesktop desktop{{"{\"key\":\"" + c.key + "\",\"ok\":true}"}, {}};
    const auto store = orvo::library::makeDesktopMetadataStore(desktop.function());
    const auto key = store->get("metadata-key");
    EXPECT_EQ(key.has_value(), c.yields) << c.name;
    if (key) {
      // Each pair of digits gives one byte: 64 times "a" becomes 32 bytes of 0xaa, and 64 times
      // "0" becomes 32 zero bytes.
      EXPECT_EQ(*key, std::string(32, '\xaa') + std::string(32, '\0')) << c.name;
    }
    EXPECT_EQ(desktop.sent, std::vector<std::string>{"{\"op\":\"consumer-metadata-key\"}"}) << c.name;
  }
  ScriptedDesktop desktop{{"{\"key\":\"" + lower + "\",\"ok\":true}"}, {}};
  const auto store = orvo::library::makeDesktopMetadataStore(desktop.function());
  // The script holds a good key, so these refusals come from the store itself. It answers for one
  // name only and cannot be written to, and a refusal leaves no error text behind.
  EXPECT_FALSE(store->get("session").has_value());
  EXPECT_FALSE(store->set("metadata-key", "x"));
  EXPECT_FALSE(store->remove("metadata-key"));
  EXPECT_TRUE(desktop.sent.empty());
  EXPECT_EQ(store->lastError(), "");
}

}  // namespace
