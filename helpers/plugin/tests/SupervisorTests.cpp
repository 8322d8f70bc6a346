#include "plugin/sandbox/Supervisor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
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

namespace {

// A record header longer than any record is refused at once: the parent stops reading the channel
// (the child sees it closed) instead of buffering what follows.
TEST(SupervisedChild, AnOversizedRecordHeaderIsRefusedNotBuffered) {
  int records = 0;
  const auto outcome = orvo_plugin_sandbox::superviseChild(
      Relay{2, 2},
      [](const Report&) {
        const int fd = reportDescriptor();
        std::string header(1, char(RecordKind::answer));
        const auto length = std::uint32_t(orvo_plugin_sandbox::kMaxRecord + 1);
        for (int b = 0; b < 4; ++b) header.push_back(char((length >> (8 * b)) & 0xff));
        if (fd < 0 || send(fd, header.data(), header.size(), MSG_NOSIGNAL) != ssize_t(header.size()))
          return 3;
        // A parent buffering the payload would keep the channel open; 20 seconds is far beyond
        // the parent's answer.
        pollfd closed{fd, POLLIN, 0};
        char byte;
        return poll(&closed, 1, 20000) == 1 && read(fd, &byte, 1) == 0 ? 0 : 1;
      },
      [&](const Record&) { ++records; });
  EXPECT_FALSE(outcome.signaled);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_FALSE(outcome.reportIntact);
  EXPECT_EQ(records, 0);
}

std::string fileText(int fd) {
  std::string text;
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return text;
    text.append(buffer, std::size_t(n));
    at += n;
  }
}

// What the child prints reaches the caller up to the cap, then one line says it was cut; the
// parent's own line after it starts a line of its own.
TEST(SupervisedChild, RelaysUpToTheCapAndItsOwnLinesStartALine) {
  const std::size_t cap = orvo_plugin_sandbox::kRelayCap;
  const std::string cut(orvo_plugin_sandbox::kRelayCutLine);
  struct Case {
    std::string printed;
    std::string relayed;
  };
  const std::vector<Case> cases = {
      {"", "own\n"},
      {"half a line", "half a line\nown\n"},
      {"a whole line\n", "a whole line\nown\n"},
      {std::string(cap, 'x'), std::string(cap, 'x') + "\nown\n"},
      {std::string(cap, 'x') + "\n", std::string(cap, 'x') + "\n" + cut + "own\n"},
      {std::string(cap + 70000, 'x'), std::string(cap, 'x') + "\n" + cut + "own\n"},
  };
  int next = 300;  // each case its own descriptor: the parent keeps a stream's state by descriptor
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed.size());
    char name[] = "/tmp/orvo-relay.XXXXXX";
    const int file = mkstemp(name);
    ASSERT_GE(file, 0);
    unlink(name);
    const int relayed = fcntl(file, F_DUPFD_CLOEXEC, next++);
    close(file);
    const auto outcome = orvo_plugin_sandbox::superviseChild(
        Relay{relayed, relayed},
        [&](const Report&) {
          std::fputs(c.printed.c_str(), stdout);
          std::fflush(stdout);
          return 0;
        },
        [](const Record&) {});
    EXPECT_EQ(outcome.code, 0);
    orvo_plugin_sandbox::tellCaller(relayed, "own\n");
    EXPECT_EQ(fileText(relayed), c.relayed);
    close(relayed);
  }
}

}  // namespace
