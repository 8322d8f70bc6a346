#include "testing/ThrowawayUser.hpp"

#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
      {"socket:unix", "ok"},
      {"io_uring", "EPERM"},
  };
}

std::string expand(std::string what, const ThrowawayUser& user, const std::string& scratch) {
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
  RunResult result = run(args);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  for (const char* refused : {"Documents/y", "Pictures/y", "Library/Mail/y", "direct"})
    EXPECT_FALSE(fs::exists(user_->at(refused))) << refused;
  EXPECT_TRUE(fs::exists(scratch_ + "/out/made"));
}

// What this machine itself answers for an IPv6 socket or an io_uring (either may be switched off);
// "ok" for everything else.
std::string unsandboxedAnswer(const std::string& what) {
  int error = 0;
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
