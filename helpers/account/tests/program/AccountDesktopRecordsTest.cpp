// orvo-account's bootstrap record and library get, run as a throwaway user against records the test
// lays in the user's home and a stand-in desktop application serving the library-get socket.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "FakeDesktop.hpp"
#include "ProgramFixture.hpp"
#include "library/DesktopEndpoints.hpp"
#include "library/InstanceLinkBootstrap.hpp"

namespace {

using namespace orvo::testing;
namespace desktop = orvo::library::desktop;

// 20 + 2 + 21 = 43 characters, with both "_" and "-" among them; one of the refused cases uses a
// secret of 42.
const std::string kLinkSecret = std::string(20, 'S') + "_-" + std::string(21, 'z');

// The pid is passed as text so that a test can write values such as 1.5 or one past the integer
// range. Nothing is escaped, so arguments must not contain quotes or backslashes.
std::string recordJson(const std::string& socket, const std::string& pid,
                       const std::string& format = "orvo-instance-link-bootstrap/v1",
                       const std::string& secret = kLinkSecret) {
  return "{\"format\":\"" + format + "\",\"pid\":" + pid + ",\"secret\":\"" + secret + "\",\"socket\":\"" + socket +
         "\",\"written\":\"later members are ignored\"}";
}

class DesktopRecords : public AccountProgramTest {
protected:
  std::string programPath() const override { return ORVO_ACCOUNT_PROGRAM; }
  std::string origin() const override { return "https://unused.test"; }

  // A record in one of the two folders, handed to the user unless `owned` is false.
  std::string putRecord(const char* folder, const char* relative, const std::string& text, unsigned mode = 0600,
                        unsigned folderMode = 0700, bool owned = true) {
    const std::string rel = std::string(relative);
    // The relative path must contain a slash, since it is split at the last one: "a/b.json" would
    // give the folder ".../a" and the file "/b.json".
    const std::string inside = std::string("Library/Application Support/") + folder + rel.substr(0, rel.rfind('/'));
    makeUserFolders(user(), inside, folderMode);
    const std::string path = home() + "/" + inside + rel.substr(rel.rfind('/'));
    writeUserFile(user(), path, text, mode);
    // Ownership goes to root after the write, so mode and content are the same as in a record that
    // would be accepted.
    if (!owned) ::chown(path.c_str(), 0, 0);
    return path;
  }
  std::string bootstrap(const std::string& text, unsigned mode = 0600, unsigned folderMode = 0700) {
    return putRecord("Orvo Desktop/", desktop::kInstanceLinkRecord, text, mode, folderMode);
  }
  std::string libraryGet(const std::string& socket, pid_t pid) {
    return putRecord("Orvo Desktop/", desktop::kLibraryGetRecord, recordJson(socket, std::to_string(pid)));
  }
  FakeDesktop& fake(DesktopScript script = {}) {
    // The one before is ended first: each stand-in has its own socket and stop file.
    fake_.reset();
    fake_ = std::make_unique<FakeDesktop>(session(), std::move(script), ++fakes_);
    EXPECT_TRUE(fake_->ready());
    return *fake_;
  }
  // Matches the program's output byte for byte, so the order of the members and the closing
  // newline are part of the expectation.
  static std::string bootstrapFailure(const char* code) {
    return std::string("{\"error\":\"") + code + "\",\"ok\":false,\"record\":null}\n";
  }

  std::unique_ptr<FakeDesktop> fake_;
  int fakes_ = 0;
};

TEST_F(DesktopRecords, AValidBootstrapRecordIsAnsweredWhole) {
  const FakeDesktop& live = fake();
  bootstrap(recordJson(live.socket(), std::to_string(live.pid())));
  const ProgramOutcome outcome = send("{\"op\":\"instance-link-bootstrap\"}");
  EXPECT_EQ(outcome.status, 0);
  // The reply is rebuilt from the known members in sorted order; the record's additional "written"
  // member does not appear in it.
  EXPECT_EQ(outcome.out, "{\"error\":null,\"ok\":true,\"record\":{\"format\":\"orvo-instance-link-bootstrap/v1\",\"pid\":" +
                             std::to_string(live.pid()) + ",\"secret\":\"" + kLinkSecret + "\",\"socket\":\"" +
                             live.socket() + "\"}}\n");
  EXPECT_EQ(outcome.err, "");
  // The consumer side reads the reply back into a record.
  orvo::library::JsonValue reply;
  std::string error;
  // The closing newline is cut off before the text goes to the parser.
  ASSERT_TRUE(orvo::library::parseJsonText(outcome.out.substr(0, outcome.out.size() - 1), reply, error, 65536));
  orvo::library::InstanceLinkBootstrap record;
  EXPECT_TRUE(orvo::library::parseInstanceLinkBootstrapReply(reply, record));
  EXPECT_EQ(record.secret, kLinkSecret);
  EXPECT_EQ(record.pid, live.pid());
}

// Each case differs from an accepted record in one respect, so the code returned can be tied to
// that respect.
TEST_F(DesktopRecords, RecordsNotPrivateToTheUserOrOfTheWrongShapeAreRefused) {
  const FakeDesktop& live = fake();
  const std::string pid = std::to_string(live.pid());
  const std::string valid = recordJson(live.socket(), pid);
  struct Case {
    const char* name;
    std::string text;
    unsigned mode;
    unsigned folderMode;
    const char* code;
  };
  // The codes follow the kind of fault. Modes, an empty file and an oversized one give
  // "not-private". A whole-number pid without a process gives "desktop-gone", even at 2147483648,
  // one past the signed 32-bit range, while 1.5 is "malformed". The long socket path is "/" plus
  // 103 letters, 104 bytes in all.
  const std::vector<Case> cases = {
      {"a file at 0644", valid, 0644, 0700, "not-private"},
      {"a folder at 0755", valid, 0600, 0755, "not-private"},
      {"an empty file", "", 0600, 0700, "not-private"},
      {"over 4,096 bytes", valid.substr(0, valid.size() - 1) + ",\"pad\":\"" + std::string(4096, ' ') + "\"}", 0600, 0700,
       "not-private"},
      {"pid 0", recordJson(live.socket(), "0"), 0600, 0700, "desktop-gone"},
      {"a pid no process has", recordJson(live.socket(), "2147483647"), 0600, 0700, "desktop-gone"},
      {"a pid past the range", recordJson(live.socket(), "2147483648"), 0600, 0700, "desktop-gone"},
      {"pid 1.5", recordJson(live.socket(), "1.5"), 0600, 0700, "malformed"},
      {"a socket path of 104 bytes", recordJson("/" + std::string(103, 'a'), pid), 0600, 0700, "malformed"},
      {"a relative socket path", recordJson("desktop.sock", pid), 0600, 0700, "malformed"},
      {"a secret of 42", recordJson(live.socket(), pid, "orvo-instance-link-bootstrap/v1", std::string(42, 's')), 0600,
       0700, "malformed"},
      {"another format", recordJson(live.socket(), pid, "orvo-instance-link-bootstrap/v2"), 0600, 0700,
       "unknown-format"},
      {"not an object", "[1]", 0600, 0700, "malformed"},
  };
  for (const Case& c : cases) {
    // Both modes are passed again for every case, because the one before may have loosened them on
    // the same file and folder.
    bootstrap(c.text, c.mode, c.folderMode);
    const ProgramOutcome outcome = send("{\"op\":\"instance-link-bootstrap\"}");
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_EQ(outcome.out, bootstrapFailure(c.code)) << c.name;
  }
}

TEST_F(DesktopRecords, ALinkOrARecordOfAnotherOwnerIsNotPrivate) {
  const FakeDesktop& live = fake();
  const std::string valid = recordJson(live.socket(), std::to_string(live.pid()));
  const std::string path = bootstrap(valid);
  ::rename(path.c_str(), (home() + "/real.json").c_str());
  // The link leads to a valid record with the right mode, and lchown then gives the link itself to
  // the user. What remains to refuse is that it is a link.
  ASSERT_EQ(::symlink((home() + "/real.json").c_str(), path.c_str()), 0);
  ::lchown(path.c_str(), user().uid, user().gid);
  EXPECT_EQ(send("{\"op\":\"instance-link-bootstrap\"}").out, bootstrapFailure("not-private"));
  ::unlink(path.c_str());
  // The link has been removed by now, so this is a regular file with the right modes, and root's
  // ownership is the only difference.
  putRecord("Orvo Desktop/", desktop::kInstanceLinkRecord, valid, 0600, 0700, false);
  EXPECT_EQ(send("{\"op\":\"instance-link-bootstrap\"}").out, bootstrapFailure("not-private"));
}

TEST_F(DesktopRecords, TheStudioRecordStandsInForAMissingDesktopOneButNotForAFaultyOne) {
  const FakeDesktop& live = fake();
  const std::string valid = recordJson(live.socket(), std::to_string(live.pid()));
  // With no record in either folder the code is "missing", which differs from the "malformed"
  // given below for a record that is there but cut short.
  EXPECT_EQ(send("{\"op\":\"instance-link-bootstrap\"}").out, bootstrapFailure("missing"));
  putRecord("Orvo Studio/", desktop::kInstanceLinkRecord, valid);
  ProgramOutcome outcome = send("{\"op\":\"instance-link-bootstrap\"}");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.out.find("\"ok\":true"), std::string::npos);
  std::filesystem::remove_all(home() + "/Library/Application Support/Orvo Studio");
  bootstrap("{\"format\":");
  EXPECT_EQ(send("{\"op\":\"instance-link-bootstrap\"}").out, bootstrapFailure("malformed"));
}

TEST_F(DesktopRecords, TheLibraryGetCarriesOneCanonicalLineWithTheSecretAndRelaysTheReply) {
  struct Case {
    const char* name;
    std::string reply;
    std::string out;
    int status;
  };
  // The exit status follows the reply's "ok", so an object without it is relayed but exits with 1.
  // Objects are written again with sorted members and without additional spaces, and only the
  // first line counts. A reply that is no object, or a long one with no newline, is replaced by a
  // fixed error.
  const std::vector<Case> cases = {
      {"an object without ok", "{\"x\":1}\n", "{\"x\":1}\n", 1},
      {"an object with ok", "{\"x\":1,  \"ok\":true}\n", "{\"ok\":true,\"x\":1}\n", 0},
      {"two lines at once", "{\"ok\":true,\"first\":1}\n{\"ok\":true,\"second\":2}\n", "{\"first\":1,\"ok\":true}\n", 0},
      {"an array", "[1]\n", "{\"error\":\"desktop-update-required\",\"ok\":false}\n", 1},
      {"70,000 bytes without a newline", std::string(70000, 'x'), "{\"error\":\"desktop-update-required\",\"ok\":false}\n",
       1},
  };
  for (const Case& c : cases) {
    FakeDesktop& live = fake({DesktopScript::answer, c.reply});
    libraryGet(live.socket(), live.pid());
    // The command carries an additional member and unsorted keys on purpose, to show what is
    // removed and reordered on the way to the desktop.
    const ProgramOutcome outcome =
        send("{\"command\":{\"extra\":true,\"jobId\":7,\"op\":\"library.list\",\"request\":{\"b\":1,\"a\":[null]}},"
             "\"op\":\"consumer-library-get\"}");
    EXPECT_EQ(outcome.out, c.out) << c.name;
    EXPECT_EQ(outcome.status, c.status) << c.name;
    // "extra" is gone, keys are sorted inside the nested request too, and the secret comes from
    // the record, not from the caller.
    EXPECT_EQ(live.received(), "{\"jobId\":7,\"op\":\"library.list\",\"request\":{\"a\":[null],\"b\":1},\"secret\":\"" +
                                   kLinkSecret + "\"}\n")
        << c.name;
  }
}

// The caller gets the same answer for silence, a dropped connection, a refused socket and a
// missing record.
TEST_F(DesktopRecords, ADesktopThatIgnoresOrDropsTheRequestIsClosed) {
  const std::string closed = "{\"error\":\"desktop-closed\",\"ok\":false}\n";
  const std::string request = "{\"command\":{\"op\":\"library.list\"},\"op\":\"consumer-library-get\"}";
  {
    FakeDesktop& live = fake({DesktopScript::neverAnswer, ""});
    libraryGet(live.socket(), live.pid());
    const ProgramOutcome outcome = send(request);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, closed);
    // The program gives the desktop about three seconds to answer; the bounds show that it waited
    // that long and stopped soon afterwards.
    EXPECT_GE(outcome.took.count(), 3000);
    EXPECT_LT(outcome.took.count(), 3500);
    // The request did arrive, so the wait was for a reply and not for a connection.
    EXPECT_NE(live.received(), "");
  }
  {
    FakeDesktop& live = fake({DesktopScript::closeAtOnce, ""});
    libraryGet(live.socket(), live.pid());
    EXPECT_EQ(send(request).out, closed);
  }
  {
    // A socket others may write to: refused before any connection.
    FakeDesktop& live = fake();
    libraryGet(live.socket(), live.pid());
    ::chmod(live.socket().c_str(), 0620);
    EXPECT_EQ(send(request).out, closed);
    // Nothing received means that the socket's mode was checked before the secret was written.
    EXPECT_EQ(live.received(), "");
  }
  std::filesystem::remove_all(home() + "/Library/Application Support/Orvo Desktop");
  EXPECT_EQ(send(request).out, closed);
}

TEST_F(DesktopRecords, ASocketServedByAnotherUserNeverReceivesTheSecret) {
  // Served by root (this test), the socket itself handed to the user: only the peer check refuses.
  const std::string path = home() + "/root.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte is held back and the structure starts out zeroed, so the path stays terminated.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Listening is enough for a connect to complete, so the program can get through while this test
  // is blocked in send() and accepts only afterwards.
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::chown(path.c_str(), user().uid, user().gid), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const FakeDesktop& live = fake();
  libraryGet(path, live.pid());
  const ProgramOutcome outcome = send("{\"command\":{\"op\":\"library.list\"},\"op\":\"consumer-library-get\"}");
  EXPECT_EQ(outcome.out, "{\"error\":\"desktop-closed\",\"ok\":false}\n");
  // Non-blocking, so that a program that never connected gives a failed check and not a test that
  // hangs.
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  ASSERT_GE(fd, 0) << "the program never connected";
  char buffer[256];
  // The program has finished by now, so 0 means that it closed without writing and a negative
  // result that there was nothing to read; only a positive count means leaked bytes.
  EXPECT_LE(::read(fd, buffer, sizeof buffer), 0) << "bytes reached a socket of another user";
  ::close(fd);
  ::close(listener);
}

TEST_F(DesktopRecords, ALibraryGetWithoutACommandObjectIsAnInvalidCallWhateverTheRoot) {
  // The folders get mode 0755, and the answer must still be about the call itself.
  makeUserFolders(user(), kRootFolders, 0755);
  // Covers a command that is absent and one that is present but an array.
  for (const std::string& request : {std::string("{\"op\":\"consumer-library-get\"}"),
                                     std::string("{\"command\":[1],\"op\":\"consumer-library-get\"}")}) {
    const ProgramOutcome outcome = send(request);
    EXPECT_EQ(outcome.status, 1) << request;
    EXPECT_EQ(outcome.out, "{\"error\":\"invalid-call\",\"ok\":false}\n") << request;
  }
}

// Reuses the whole fixture with one change: the user's database entry gives no home, though the
// folder and its records exist on disk.
class DesktopRecordsWithoutHome : public DesktopRecords {
protected:
  bool homeInDatabase() const override { return false; }
};

TEST_F(DesktopRecordsWithoutHome, AnEmptyHomeHasNoRecords) {
  const FakeDesktop& live = fake();
  // Both records are valid and lie under home(), so "missing" shows that the program did not find
  // that folder by another way.
  bootstrap(recordJson(live.socket(), std::to_string(live.pid())));
  libraryGet(live.socket(), live.pid());
  ProgramOutcome outcome = send("{\"op\":\"instance-link-bootstrap\"}");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, bootstrapFailure("missing"));
  // An empty object still counts as a command, so the call passes that check and ends with
  // "desktop-closed", not "invalid-call".
  outcome = send("{\"command\":{},\"op\":\"consumer-library-get\"}");
  EXPECT_EQ(outcome.out, "{\"error\":\"desktop-closed\",\"ok\":false}\n");
}

}  // namespace
