#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Waiting for what a run's processes do, as the kernel reports it: the end of a process that is not
// the test's child through its process descriptor, and the ids a module writes to a file through its
// folder's changes, so nothing sleeps between looks.
namespace orvo_helper_testing {

// A process's start time (the 22nd field of its stat line), 0 when it has none. Process ids come
// round again fast on a busy machine: with the start time a new process given the id of one that
// ended is not taken for it.
inline unsigned long long startTimeOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return 0;
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long start = 0;
  fields >> start;
  return start;
}

// Whether the process `pid` (started at `start`, when given) ends within `bound`: gone already, or
// its process descriptor reports its exit (a zombie has exited). The bound only guards a test
// against a process that never ends.
inline bool endsWithin(pid_t pid, unsigned long long start,
                       std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return true;  // no such process
  // Opened first, checked after: the descriptor names the process that held the id then.
  if (start != 0 && startTimeOf(pid) != start) {
    close(fd);
    return true;
  }
  pollfd exited{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&exited, 1, int(bound.count()));
  } while (ready < 0 && errno == EINTR);
  close(fd);
  return ready > 0;
}

// The first `count` process ids written to the file `path` (one per line), once they all are; fewer
// when `bound` passes first. Looks again at each change of the file's folder.
inline std::vector<pid_t> idsWrittenTo(const std::string& path, std::size_t count,
                                       std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  const std::string folder = path.substr(0, path.rfind('/'));
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch >= 0) inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
  const auto until = std::chrono::steady_clock::now() + bound;
  std::vector<pid_t> ids;
  for (;;) {
    ids.clear();
    std::ifstream in(path);
    for (pid_t pid; in >> pid;) ids.push_back(pid);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (ids.size() >= count || left.count() <= 0 || watch < 0) break;
    pollfd changed{watch, POLLIN, 0};
    if (poll(&changed, 1, int(left.count())) > 0) {
      char events[4096];
      ssize_t ignored = read(watch, events, sizeof events);
      (void)ignored;
    }
  }
  if (watch >= 0) close(watch);
  return ids;
}

}  // namespace orvo_helper_testing
