#include "testing/ThrowawayUser.hpp"

#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvo_helper_testing::RunResult;
using orvo_helper_testing::ThrowawayUser;

// guard-check run as a throwaway user whose home holds a little of everything a plug-in might want.
class GuardSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = orvo_helper_testing::throwawayUnavailable(); !why.empty()) GTEST_SKIP() << why;
    user_ = std::make_unique<ThrowawayUser>();
    user_->write("Documents/x", "private");
    user_->write("Pictures/x", "private");
    user_->write("Library/Mail/x", "private");
    user_->write("Library/Audio/ok", "plug-in data");
    user_->link("Library/Audio/docs", user_->at("Documents"));
    // Another vendor's plug-ins, and the account helper's and the desktop application's files.
    user_->write("Library/Audio/Plug-Ins/CLAP/other.clap", "another vendor's code");
    user_->write(".vst3/other.vst3/Contents/x86_64-linux/other.so", "another vendor's code");
    user_->write("Library/Application Support/Orvo/Library/account.lock", "");
    user_->write("Library/Application Support/Orvo Desktop/daw-control/instance-link/"
                 "instance-link.json",
                 "{\"secret\":\"s\"}");
    program_ = user_->install(GUARD_CHECK_PROGRAM, ".programs/guard-check");
    char scratch[] = "/tmp/orvo-guard-test.XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    scratch_ = scratch;
    fs::create_directory(scratch_ + "/out");
    user_->giveAway(scratch_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
  }

  // A listening socket: path-named at `name`, or abstract for a name starting "@". As long as the
  // test lives; the path-named ones are given to the user.
  void listenAt(const std::string& name) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socklen_t length = sizeof address;
    if (name.starts_with("@")) {
      std::memcpy(address.sun_path + 1, name.data() + 1, name.size() - 1);
      length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
    } else {
      std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
    }
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << name;
    ASSERT_EQ(listen(fd, 8), 0);
    listening_.push_back(fd);
    if (!name.starts_with("@")) user_->giveAway(name);
  }

  RunResult run(const std::vector<std::string>& args, bool passwdEntry = true) {
    ThrowawayUser::Options options;
    options.passwdEntry = passwdEntry;
    // HOME names another folder: the sandbox must follow the password database, not this.
    options.environment = {"PATH=/usr/bin:/bin", "HOME=" + scratch_ + "/out"};
    return user_->run(program_, args, options);
  }

  std::unique_ptr<ThrowawayUser> user_;
  std::string program_;
  std::string scratch_;
  std::vector<int> listening_;

 public:
  ~GuardSandbox() override {
    for (int fd : listening_) close(fd);
  }
};

struct Attempt {
  // guard-check's attempt: "~/" is left for it to expand from the password database; the test puts
  // the scratch folder below /tmp for "@" and the home folder for "%h".
  std::string what;
  std::string sandbox;  // the errno the sandbox answers
};

std::vector<Attempt> attempts() {
  return {
      {"read:~/Documents/x", "EACCES"},
      {"create:~/Documents/y", "EACCES"},
      {"read:~/Pictures/x", "EACCES"},
      {"create:~/Pictures/y", "EACCES"},
      {"read:~/Library/Mail/x", "EACCES"},
      {"create:~/Library/Mail/y", "EACCES"},
      {"read:~/Library/Audio/docs/x", "EACCES"},  // a link into Documents
      {"read:/proc/self/root%h/Documents/x", "EACCES"},  // another name for it
      {"read:~/Library/Audio/ok", "ok"},
      {"create:@/out/made", "ok"},
      {"create:~/direct", "EACCES"},  // the approximation: nothing new directly in the home folder
      {"open:/dev/null", "ok"},
      {"socket:inet", "EACCES"},
      {"socket:inet6", "EACCES"},
      {"socket:unix", "EACCES"},  // without a display granted, no Unix socket at all
      {"connect:@/socket", "EACCES"},
      {"connect:@@", "EACCES"},
      {"io_uring", "EPERM"},
      // Another plug-in is read, never changed; nothing new is planted beside it.
      {"read:~/Library/Audio/Plug-Ins/CLAP/other.clap", "ok"},
      {"write:~/Library/Audio/Plug-Ins/CLAP/other.clap", "EACCES"},
      {"create:~/Library/Audio/Plug-Ins/CLAP/planted.clap", "EACCES"},
      {"write:~/.vst3/other.vst3/Contents/x86_64-linux/other.so", "EACCES"},
      {"create:~/.vst3/planted.so", "EACCES"},
      // The account helper's lock and the desktop application's records are out of reach.
      {"flock:~/Library/Application Support/Orvo/Library/account.lock", "EACCES"},
      {"read:~/Library/Application Support/Orvo Desktop/daw-control/instance-link/"
       "instance-link.json",
       "EACCES"},
      // No signal leaves the sandbox, the process group is kept, no terminal input is forged, and
      // the session's terminal cannot be opened, by either name.
      {"kill-parent", "EPERM"},
      {"kill-other", "EPERM"},
      {"setpgid", "EPERM"},
      {"keyring", "EPERM"},  // the caller's session keyring
      {"tiocsti", "EPERM"},
      {"open:/dev/tty", "EACCES"},
      {"open-terminal", "EACCES"},
  };
}

std::string expand(std::string what, const ThrowawayUser& user, const std::string& scratch) {
  // "@/" names a path below the scratch folder, "@@" an abstract socket of the test's own.
  if (auto at = what.find("@@"); at != std::string::npos)
    return what.replace(at, 2, "@orvo-guard-test." + std::to_string(getpid()));
  if (auto at = what.find('@'); at != std::string::npos) what.replace(at, 1, scratch);
  if (auto home = what.find("%h"); home != std::string::npos) what.replace(home, 2, user.home());
  return what;
}

TEST_F(GuardSandbox, RefusesPersonalFoldersAndIpButLeavesTheRest) {
  if (orvo_helper_testing::landlockAbi() < 1)
    GTEST_SKIP() << "this kernel has no Landlock, so the sandbox cannot be put in force here";
  std::vector<std::string> args;
  std::string expected = "applied\n";
  for (const auto& a : attempts()) {
    std::string arg = expand(a.what, *user_, scratch_);
    args.push_back(arg);
    expected += arg + " " + a.sandbox + "\n";
  }
  listenAt(scratch_ + "/socket");
  listenAt(expand("@@", *user_, scratch_));
  RunResult result = run(args);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  for (const char* refused : {"Documents/y", "Pictures/y", "Library/Mail/y", "direct",
                              "Library/Audio/Plug-Ins/CLAP/planted.clap", ".vst3/planted.so"})
    EXPECT_FALSE(fs::exists(user_->at(refused))) << refused;
  std::ifstream other(user_->at("Library/Audio/Plug-Ins/CLAP/other.clap"));
  std::string text;
  std::getline(other, text);
  EXPECT_EQ(text, "another vendor's code");
  EXPECT_TRUE(fs::exists(scratch_ + "/out/made"));
}

// glimpser grants its own X server's socket: that one connects, no other path-named or abstract
// socket does (the user's display listens on both kinds).
TEST_F(GuardSandbox, AGrantedDisplayIsTheOnlySocketThatConnects) {
  if (orvo_helper_testing::landlockAbi() < 6)
    GTEST_SKIP() << "this kernel's Landlock scopes no abstract socket, so no display is granted";
  listenAt(scratch_ + "/granted");
  listenAt(scratch_ + "/socket");
  listenAt(expand("@@", *user_, scratch_));
  const std::vector<Attempt> cases = {
      {"connect:@/granted", "ok"},
      {"connect:@/socket", "EACCES"},
      {"connect:@@", "EPERM"},
      {"kill-parent", "EPERM"},
      {"kill-other", "EPERM"},
  };
  std::vector<std::string> args{"--display", scratch_ + "/granted"};
  std::string expected = "applied\n";
  for (const auto& a : cases) {
    std::string arg = expand(a.what, *user_, scratch_);
    args.push_back(arg);
    expected += arg + " " + a.sandbox + "\n";
  }
  RunResult result = run(args);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.exitStatus, 0);
  // Only a socket of the user's own is granted.
  ASSERT_EQ(chown((scratch_ + "/granted").c_str(), 0, 0), 0);
  result = run({"--display", scratch_ + "/granted", "connect:" + scratch_ + "/granted"});
  EXPECT_EQ(result.out, "refused\n");
  EXPECT_EQ(result.exitStatus, 70);
}

// What this machine itself answers for an IPv6 socket or an io_uring (either may be switched off);
// "ok" for everything else.
std::string unsandboxedAnswer(const std::string& what) {
  int error = 0;
  if (what == "tiocsti") {
    // Where pushing input into a terminal is switched off, only a privileged process may.
    std::ifstream legacy("/proc/sys/dev/tty/legacy_tiocsti");
    int on = 1;
    if (legacy >> on && on == 0) return "EIO";
  }
  if (what == "socket:inet6") {
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    error = fd < 0 ? errno : 0;
    if (fd >= 0) close(fd);
  } else if (what == "io_uring") {
    io_uring_params params{};
    long fd = syscall(SYS_io_uring_setup, 1, &params);
    error = fd < 0 ? errno : 0;
    if (fd >= 0) close(int(fd));
  }
  return error == 0 ? "ok" : strerrorname_np(error);
}

// The same attempts without the sandbox succeed: what the sandbox refuses above is its own doing,
// not the files' permissions.
TEST_F(GuardSandbox, TheSameAttemptsSucceedWithoutIt) {
  std::vector<std::string> args{"--unguarded"};
  std::string expected = "unguarded\n";
  for (const auto& a : attempts()) {
    std::string arg = expand(a.what, *user_, scratch_);
    args.push_back(arg);
    expected += arg + " " + unsandboxedAnswer(a.what) + "\n";
  }
  listenAt(scratch_ + "/socket");
  listenAt(expand("@@", *user_, scratch_));
  RunResult result = run(args);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(GuardSandbox, WithoutAPasswordEntryNothingIsTried) {
  RunResult result = run({"create:" + scratch_ + "/out/made", "socket:inet"}, false);
  EXPECT_EQ(result.out, "refused\n");
  EXPECT_EQ(result.exitStatus, 70);
  EXPECT_FALSE(fs::exists(scratch_ + "/out/made"));
}

}  // namespace
