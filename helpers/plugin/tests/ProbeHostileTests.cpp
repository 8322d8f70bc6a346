// Modules written to attack the probe, each run through the built probe as a throwaway user: the
// module runs in a child and the parent alone answers, so none of them gets a forged or missing
// answer out, outlasts the watchdog, or leaves the caller's streams held open.
#include "plugin/tests/ProbeRun.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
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

bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Kills what a failed test left, only when it is still the throwaway user's.
void endLeftover(pid_t pid, uid_t uid) {
  struct stat st {};
  if (pid > 1 && !ended(pid) && stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 &&
      st.st_uid == uid)
    kill(pid, SIGKILL);
}

// Polls for the end of a process that should be ending now (bounded, never a test's timing).
bool endsSoon(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return ended(pid);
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

}  // namespace
