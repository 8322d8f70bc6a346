// Modules written to attack the probe, each run through the built probe as a throwaway user: the
// module runs in a child and the parent alone answers, so none of them gets a forged or missing
// answer out, outlasts the watchdog, or leaves the caller's streams held open.
#include "testing/ProcessEnd.hpp"
#include "plugin/sandbox/Supervisor.hpp"
#include "plugin/tests/ProbeRun.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvo_probe_tests;

TEST_F(ProbeRun, AModuleThatDisarmsTheAlarmIsEndedAtTheLimit) {
  NEED_SANDBOX();
  const std::string path = module("disarm");
  auto start = std::chrono::steady_clock::now();
  RunResult result = scan(path);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "init " + path + "\n{\"error\":\"watchdog timeout\",\"stage\":\"timeout\"}\n");
  EXPECT_EQ(result.exitStatus, 75);
  // It would stay 44 seconds.
  EXPECT_GE(took, std::chrono::milliseconds(19900));
  EXPECT_LT(took, std::chrono::seconds(40));
}

TEST_F(ProbeRun, AModuleThatEndsOrCorruptsTheRunFailsAtItsStage) {
  NEED_SANDBOX();
  const std::string forged =
      "{\"format\":\"clap\",\"path\":\"forged\",\"factoryVendor\":\"F\","
      "\"probeClassSubCategories\":[],\"classes\":[],\"paramCount\":0,\"params\":[],"
      "\"paramsUnavailableReason\":null}\n";
  struct Case {
    std::string kind;
    std::string chatter;  // what the module printed after "init <path>"
    std::string error;
  };
  const std::vector<Case> cases = {
      {"exitzero", "", "module exited early (status 0)"},
      {"crash", "", "module crashed (signal 11)"},
      // Its object reaches standard error (written on standard output and on standard error),
      // and the report it wrote into is no longer trusted.
      {"forge", forged + forged, "module corrupted the probe's report"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = module(c.kind);
    RunResult result = scan(path);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "init " + path + "\n" + c.chatter + failure(c.error, "entry-init", path));
    EXPECT_EQ(result.exitStatus, 70);
  }
}

// Whether the process `pid` (started at `start`, when given) has ended: gone, a zombie, or dead.
bool ended(pid_t pid, unsigned long long start = 0) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  if (start != 0 && orvo_helper_testing::startTimeOf(pid) != start) return true;
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() &&
         (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

// Kills what a failed test left, only when it is still the throwaway user's.
void endLeftover(pid_t pid, uid_t uid) {
  struct stat st {};
  if (pid > 1 && !ended(pid) && stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 &&
      st.st_uid == uid)
    kill(pid, SIGKILL);
}

// Waits for the end of a process that should be ending now (bounded, never a test's timing).
bool endsSoon(pid_t pid, unsigned long long start = 0) {
  return orvo_helper_testing::endsWithin(pid, start);
}

TEST_F(ProbeRun, ProcessesTheModuleStartsHoldNoneOfTheCallersStreamsAndEndWithIt) {
  NEED_SANDBOX();
  const std::string path = module("fork");
  RunResult result = scan(path);
  std::vector<pid_t> sleepers;
  {
    std::ifstream in(marker());
    for (pid_t pid; in >> pid;) sleepers.push_back(pid);
  }
  ASSERT_EQ(sleepers.size(), 4u);

  EXPECT_EQ(result.out, oneObject(path));
  EXPECT_EQ(result.err, "init " + path + "\n");
  EXPECT_EQ(result.exitStatus, 0);
  // The sleepers would hold the streams for 30 seconds, the one that left the group included.
  EXPECT_LT(result.openAfterExit, std::chrono::seconds(1));
  // All end with the module's process, the one that left its process group too.
  for (pid_t pid : sleepers) EXPECT_TRUE(endsSoon(pid)) << pid;
  for (pid_t pid : sleepers) endLeftover(pid, user_->uid());
}

// A Landlock ruleset that lets nothing below /proc be written and leaves every other write as it
// was: the probe started under it can make a user namespace but not map its ids in it, as where a
// security module denies the capabilities in such a namespace.
int procUnwritable() {
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = LANDLOCK_ACCESS_FS_WRITE_FILE;
  int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return -1;
  for (const auto& entry : fs::directory_iterator("/")) {
    if (entry.path() == "/proc") continue;
    int fd = open(entry.path().c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = LANDLOCK_ACCESS_FS_WRITE_FILE;
    beneath.parent_fd = fd;
    syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    close(fd);
  }
  return ruleset;
}

TEST_F(ProbeRun, WhereTheUserNamespaceCannotBeMappedTheModuleRunsWithoutItAndItsProcessesStillEnd) {
  NEED_SANDBOX();
  const int ruleset = procUnwritable();
  ASSERT_GE(ruleset, 0);
  const std::string path = module("fork");
  ThrowawayUser::Options options;
  options.environment = environment();
  options.beforeStart = [ruleset] {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
      _exit(126);
  };
  RunResult result = user_->run(probe_, {"scan-one", path}, options);
  close(ruleset);
  std::vector<pid_t> sleepers;
  {
    std::ifstream in(marker());
    for (pid_t pid; in >> pid;) sleepers.push_back(pid);
  }
  EXPECT_EQ(result.out, oneObject(path));
  EXPECT_EQ(result.err, "init " + path + "\n");
  EXPECT_EQ(result.exitStatus, 0);
  ASSERT_EQ(sleepers.size(), 4u);
  EXPECT_LT(result.openAfterExit, std::chrono::seconds(1));
  for (pid_t pid : sleepers) EXPECT_TRUE(endsSoon(pid)) << pid;
  for (pid_t pid : sleepers) endLeftover(pid, user_->uid());
}

}  // namespace

namespace {

using namespace orvo_probe_tests;

// What the probe itself writes after a module's unterminated output starts a line of its own, so a
// caller can read the last line of standard error as JSON.
TEST_F(ProbeRun, ItsOwnLineFollowsUnterminatedOutputOnALineOfItsOwn) {
  NEED_SANDBOX();
  const std::string path = module("unterminated");
  struct Case {
    std::string then;
    std::string line;
    int status;
  };
  const std::vector<Case> cases = {
      {"fail", failure("entry init failed", "entry-init", path), 70},
      {"block", "{\"error\":\"watchdog timeout\",\"stage\":\"timeout\"}\n", 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.then);
    extra_ = {"ORVO_TEST_THEN=" + c.then};
    RunResult result = scan(path);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "init " + path + "\nhalf a line\n" + c.line);
    EXPECT_EQ(result.exitStatus, c.status);
  }
}

TEST_F(ProbeRun, AFloodReachesTheCallerCapped) {
  NEED_SANDBOX();
  const std::string path = module("flood");
  RunResult result = scan(path);
  const std::string init = "init " + path + "\n";
  EXPECT_EQ(result.out, oneObject(path));
  EXPECT_EQ(result.err.size(), orvo_plugin_sandbox::kRelayCap + 1 + orvo_plugin_sandbox::kRelayCutLine.size());
  EXPECT_EQ(result.err, init + std::string(orvo_plugin_sandbox::kRelayCap - init.size(), 'f') + "\n" +
                            std::string(orvo_plugin_sandbox::kRelayCutLine));
  EXPECT_EQ(result.exitStatus, 0);
}

// Records framed like the probe's own, sent by the module itself: none is taken for the answer.
TEST_F(ProbeRun, ARecordTheModuleFramesItselfIsNoAnswer) {
  NEED_SANDBOX();
  const std::string path = module("framed");
  // A success object naming another path; one naming "path" twice, the real one last; a failure
  // that blames the sandbox after the module was loaded.
  for (const std::string which : {"path", "duplicate", "blame"}) {
    SCOPED_TRACE(which);
    extra_ = {"ORVO_TEST_FRAME=" + which};
    RunResult result = scan(path);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "init " + path + "\n" + failure("module corrupted the probe's report", "entry-init", path));
    EXPECT_EQ(result.exitStatus, 70);
  }
}

// A process of the same user, outside the run.
class Victim {
 public:
  explicit Victim(uid_t uid) {
    pid_ = fork();
    if (pid_ == 0) {
      if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(1);
      for (int i = 0; i < 120; ++i) sleep(1);
      _exit(0);
    }
  }
  ~Victim() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  bool alive() const {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

// The module stops and kills its parent and every ancestor of its user it can find, and kills another
// process of the user: none of it reaches them, and the probe answers as usual.
TEST_F(ProbeRun, AModuleCanSignalNoProcessOutsideItsRun) {
  NEED_SANDBOX();
  Victim victim(user_->uid());
  ASSERT_GT(victim.pid(), 0);
  const std::string path = module("signals");
  extra_ = {"ORVO_TEST_VICTIM=" + std::to_string(victim.pid())};
  RunResult result = scan(path);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.out, oneObject(path));
  EXPECT_EQ(result.err, "init " + path + "\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(victim.alive());
}

// The probe started as the throwaway user with its standard output and error on pipes the test
// reads in the order it likes.
class ProbeCaller : public ProbeRun {
 protected:
  void SetUp() override {
    ProbeRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    passwd_ = orvo_helper_testing::passwdCopyWith(
        "orvo-throwaway:x:" + std::to_string(user_->uid()) + ":" + std::to_string(user_->uid()) +
        ":throwaway test user:" + user_->home() + ":/bin/sh");
  }
  void TearDown() override {
    for (int fd : {out_, err_})
      if (fd >= 0) close(fd);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!passwd_.empty()) unlink(passwd_.c_str());
    ProbeRun::TearDown();
  }

  void start(const std::string& path) {
    user_->giveAway(user_->home());
    std::vector<std::string> argvText = {probe_, "scan-one", path};
    std::vector<std::string> envText = environment();
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (auto& a : argvText) argv.push_back(a.data());
    for (auto& e : envText) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int out[2];
    int err[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      if (orvo_helper_testing::enterThrowawayNamespace(passwd_.c_str(), user_->uid(), user_->uid()) ==
              nullptr &&
          chdir("/") == 0)
        execve(probe_.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  // Everything on `fd` until its end; false when it stayed open past `limit` (a safety net).
  static bool readToEnd(int fd, std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, int(left.count())) < 0 && errno != EINTR) return false;
      char buffer[65536];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n == 0) return true;
      if (n > 0) text.append(buffer, std::size_t(n));
      if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    }
  }

  int wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  std::string passwd_;
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// A caller that reads standard output to its end before it reads standard error, while the module
// fills standard error: the answer comes as usual, and a module that never returns ends at the
// watchdog's limit (its line dropped, standard error being full).
TEST_F(ProbeCaller, ACallerThatReadsStandardOutputFirstGetsTheEnd) {
  NEED_SANDBOX();
  const std::string path = module("chatty");
  std::string chatter = "init " + path + "\n";
  for (int i = 0; i < 300; ++i) chatter += std::string(1023, 'c') + "\n";

  extra_ = {"ORVO_TEST_THEN="};
  start(path);
  std::string out;
  std::string err;
  ASSERT_TRUE(readToEnd(out_, out));
  ASSERT_TRUE(readToEnd(err_, err));
  int status = wait();
  EXPECT_EQ(out, oneObject(path));
  EXPECT_EQ(err, chatter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  close(out_);
  close(err_);
  out_ = err_ = -1;
  out.clear();
  err.clear();
  extra_ = {"ORVO_TEST_THEN=block"};
  auto begun = std::chrono::steady_clock::now();
  start(path);
  ASSERT_TRUE(readToEnd(out_, out));
  auto took = std::chrono::steady_clock::now() - begun;
  ASSERT_TRUE(readToEnd(err_, err));
  status = wait();
  EXPECT_EQ(out, "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 75) << status;
  EXPECT_GE(took, std::chrono::milliseconds(19900));
  EXPECT_LT(took, std::chrono::seconds(40));
  // What fit in the pipe before the caller read it, and nothing after.
  EXPECT_GT(err.size(), std::size_t(16384));
  EXPECT_EQ(chatter.compare(0, err.size(), err), 0) << err.size();
}

// Under ThreadSanitizer the helper runs a thread of the sanitizer's own, and a threaded process
// cannot make a user namespace: the run takes the subreaper fallback, where what the module started
// outlives a SIGKILL of the helper (as the README says), so that row is left out there.
#if defined(__SANITIZE_THREAD__)
constexpr bool kNamespacesUnderThisBuild = false;
#else
constexpr bool kNamespacesUnderThisBuild = true;
#endif

// The caller's cancel, or its kill, ends the module's process and everything it started, the
// process that left its group included, and the probe ends by that signal.
TEST_F(ProbeCaller, ACancelledProbeLeavesNoProcessOfItsRun) {
  NEED_SANDBOX();
  const std::string path = module("fork");
  extra_ = {"ORVO_TEST_THEN=block"};
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(signal);
    if (signal == SIGKILL && !kNamespacesUnderThisBuild) continue;
    unlink(marker().c_str());
    start(path);
    // The four sleepers' ids and then the module's own, once it stays.
    const std::vector<pid_t> started = orvo_helper_testing::idsWrittenTo(marker(), 5);
    ASSERT_EQ(started.size(), 5u);
    std::vector<unsigned long long> starts;
    for (pid_t pid : started) starts.push_back(orvo_helper_testing::startTimeOf(pid));
    kill(pid_, signal);
    int status = wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    for (std::size_t i = 0; i < started.size(); ++i) EXPECT_TRUE(endsSoon(started[i], starts[i])) << started[i];
    for (pid_t pid : started) endLeftover(pid, user_->uid());
    close(out_);
    close(err_);
    out_ = err_ = -1;
  }
}

}  // namespace
