#include "plugin/sandbox/Supervisor.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using orvo_plugin_sandbox::Record;
using orvo_plugin_sandbox::RecordKind;
using orvo_plugin_sandbox::Relay;
using orvo_plugin_sandbox::Report;

// The child's report channel: the one descriptor it keeps beside its standard streams.
int reportDescriptor() {
  for (int fd = 3; fd < 1024; ++fd) {
    struct stat s {};
    if (fstat(fd, &s) == 0 && S_ISSOCK(s.st_mode)) return fd;
  }
  return -1;
}

std::string frame(RecordKind kind, const std::string& payload) {
  std::string bytes(1, char(kind));
  for (int b = 0; b < 4; ++b) bytes.push_back(char((std::uint32_t(payload.size()) >> (8 * b)) & 0xff));
  return bytes + payload;
}

// What the child printed before a record has reached the caller's stream when the record is handled,
// also when the record arrives while the parent is still reading the report channel. The child's
// frames are written directly: a first answer and a stage record in one write, so that the parent
// handles the stage record (until the child has ended) inside the same read of the channel; after the
// first answer's acknowledgement the child prints, sends the second answer and ends.
TEST(SupervisedChild, WhatItPrintedBeforeARecordIsCopiedBeforeTheRecordIsHandled) {
  char name[] = "/tmp/orvo-relay.XXXXXX";
  const int relayed = mkstemp(name);
  ASSERT_GE(relayed, 0);
  unlink(name);
  const std::string line = "printed before the second answer\n";

  std::vector<std::pair<std::string, long>> copiedAtAnswer;
  bool childEnded = false;
  const auto outcome = orvo_plugin_sandbox::superviseChild(
      Relay{relayed, relayed},
      [&](const Report&) {
        const int fd = reportDescriptor();
        const std::string first = frame(RecordKind::answer, "first") + frame(RecordKind::stage, "dlopen");
        char ack = 0;
        if (fd < 0 || send(fd, first.data(), first.size(), MSG_NOSIGNAL) != ssize_t(first.size()) ||
            read(fd, &ack, 1) != 1)
          return 3;
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        const std::string second = frame(RecordKind::answer, "second");
        return send(fd, second.data(), second.size(), MSG_NOSIGNAL) == ssize_t(second.size()) ? 0 : 3;
      },
      [&](const Record& record) {
        if (record.kind == RecordKind::stage) {
          // Not reaped here, so that the supervisor still sees the child end.
          siginfo_t info{};
          childEnded = waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) == 0;
          return;
        }
        struct stat written {};
        fstat(relayed, &written);
        copiedAtAnswer.emplace_back(record.payload, long(written.st_size));
      });
  close(relayed);

  EXPECT_TRUE(childEnded);
  EXPECT_FALSE(outcome.signaled);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_TRUE(outcome.reportIntact);
  EXPECT_EQ(copiedAtAnswer, (std::vector<std::pair<std::string, long>>{{"first", 0}, {"second", long(line.size())}}));
}

}  // namespace
