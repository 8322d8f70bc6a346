#include "plugin/sandbox/Supervisor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace orvo_plugin_sandbox {

namespace {

volatile sig_atomic_t gGroup = 0;
const char* gWatchdogLine = nullptr;
std::size_t gWatchdogLength = 0;
int gWatchdogStatus = 75;

void onWatchdog(int) {
  if (gGroup > 0) {
    kill(-pid_t(gGroup), SIGKILL);
    kill(pid_t(gGroup), SIGKILL);  // should it have left its group
  }
  ssize_t ignored = write(2, gWatchdogLine, gWatchdogLength);
  (void)ignored;
  _exit(gWatchdogStatus);
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// Every descriptor from 3 up but `keep`.
void closeAllBut(int keep) {
  auto closeRange = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (syscall(SYS_close_range, first, last, 0) == 0) return;
    rlimit limit{};
    unsigned top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                       ? unsigned(limit.rlim_cur)
                       : 65536u;
    for (unsigned fd = first; fd <= last && fd < top; ++fd) close(int(fd));
  };
  closeRange(3, unsigned(keep) - 1);
  closeRange(unsigned(keep) + 1, ~0u);
}

[[noreturn]] void runChild(const Relay& relay, int out, int err, int report,
                           const std::function<int(const Report&)>& body) {
  signal(SIGALRM, SIG_DFL);
  alarm(0);
  signal(SIGPIPE, SIG_DFL);
  setpgid(0, 0);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(relay.out == relay.err ? out : err, 2) < 0)
    _exit(127);
  closeAllBut(report);
  std::exit(body(Report(report)));
}

// The parent's side of one of the child's streams.
struct Copied {
  int from = -1;
  int to = -1;

  // Copies what is there now; false at the end of the stream.
  bool pump(unsigned maxReads = ~0u) {
    char buffer[65536];
    for (unsigned i = 0; i < maxReads; ++i) {
      ssize_t n = read(from, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN;
      if (n == 0) return false;
      // A caller that closed its end gets nothing more; the child is still drained.
      if (to >= 0 && !writeAll(to, buffer, std::size_t(n))) to = -1;
    }
    return true;
  }
};

class RecordReader {
 public:
  // `beforeRecord` copies what the child wrote on its streams so far: it wrote that before it sent
  // the record, so it is in the pipes by the time the record is whole here.
  RecordReader(int fd, const std::function<void(const Record&)>& onRecord,
               std::function<void()> beforeRecord)
      : fd_(fd), onRecord_(onRecord), beforeRecord_(std::move(beforeRecord)) {}

  bool pump(unsigned maxReads = ~0u) {
    char buffer[65536];
    for (unsigned i = 0; i < maxReads; ++i) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN;
      if (n == 0) {
        if (!pending_.empty()) intact_ = false;  // cut short
        return false;
      }
      if (!intact_) continue;
      pending_.append(buffer, std::size_t(n));
      deliver();
    }
    return true;
  }
  bool intact() const { return intact_; }

 private:
  void deliver() {
    std::size_t at = 0;
    while (intact_ && pending_.size() - at >= 5) {
      char kind = pending_[at];
      std::uint32_t length = 0;
      for (int b = 0; b < 4; ++b) length |= std::uint32_t(std::uint8_t(pending_[at + 1 + b])) << (8 * b);
      if ((kind != char(RecordKind::stage) && kind != char(RecordKind::answer) &&
           kind != char(RecordKind::failure)) ||
          length > kMaxRecord) {
        intact_ = false;
        break;
      }
      if (pending_.size() - at - 5 < length) break;
      beforeRecord_();
      onRecord_(Record{RecordKind(kind), pending_.substr(at + 5, length)});
      // The child waits for this after an answer, so what it prints next follows the answer.
      if (kind != char(RecordKind::stage)) {
        char ack = 1;
        ssize_t ignored = send(fd_, &ack, 1, MSG_NOSIGNAL);
        (void)ignored;
      }
      at += 5 + length;
    }
    if (!intact_) {
      // Nothing more is read, and a child waiting for an answer's acknowledgement goes on.
      shutdown(fd_, SHUT_RDWR);
      pending_.clear();
      return;
    }
    pending_.erase(0, at);
  }

  int fd_;
  const std::function<void(const Record&)>& onRecord_;
  std::function<void()> beforeRecord_;
  std::string pending_;
  bool intact_ = true;
};

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool childEnded(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

}  // namespace

void Report::send(RecordKind kind, std::string_view payload) const {
  // What the module printed through stdio before this record reaches its pipe first, so the parent
  // relays it ahead of the answer.
  std::fflush(nullptr);
  std::string frame(1, char(kind));
  auto length = std::uint32_t(payload.size());
  for (int b = 0; b < 4; ++b) frame.push_back(char((length >> (8 * b)) & 0xff));
  frame.append(payload);
  const char* data = frame.data();
  std::size_t size = frame.size();
  while (size > 0) {
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= std::size_t(n);
  }
  if (kind == RecordKind::stage) return;
  char ack;
  while (read(fd_, &ack, 1) < 0 && errno == EINTR) {
  }
}

void armWatchdog(unsigned seconds, const char* line, std::size_t length, int status) {
  gWatchdogLine = line;
  gWatchdogLength = length;
  gWatchdogStatus = status;
  struct sigaction action {};
  action.sa_handler = onWatchdog;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGALRM, &action, nullptr);
  alarm(seconds);
}

Outcome superviseChild(const Relay& relay, const std::function<int(const Report&)>& body,
                       const std::function<void(const Record&)>& onRecord) {
  // A caller that closed a stream must not end the parent: the child's group would outlive it.
  signal(SIGPIPE, SIG_IGN);
  std::fflush(nullptr);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int report[2] = {-1, -1};
  const bool twoStreams = relay.out != relay.err;
  if (pipe2(out, O_CLOEXEC) != 0 || (twoStreams && pipe2(err, O_CLOEXEC) != 0) ||
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report) != 0)
    return Outcome{false, 71, false};
  pid_t child = fork();
  if (child < 0) return Outcome{false, 71, false};
  if (child == 0) runChild(relay, out[1], err[1], report[1], body);
  setpgid(child, child);
  gGroup = child;
  for (int fd : {out[1], err[1], report[1]})
    if (fd >= 0) close(fd);

  std::vector<Copied> streams{{out[0], relay.out}};
  if (twoStreams) streams.push_back({err[0], relay.err});
  for (auto& s : streams) setNonBlocking(s.from);
  setNonBlocking(report[0]);
  std::vector<bool> open(streams.size(), true);
  auto pumpStreams = [&](unsigned maxReads) {
    for (std::size_t i = 0; i < streams.size(); ++i)
      if (open[i]) open[i] = streams[i].pump(maxReads);
  };
  // Once the child has ended, whatever outlived its group is not waited for.
  unsigned streamReads = ~0u;
  // A record can arrive while the report channel is being read, after the streams were last copied.
  RecordReader reader(report[0], onRecord, [&] { pumpStreams(streamReads); });
  int pidfd = int(syscall(SYS_pidfd_open, child, 0));

  bool reportOpen = true;
  for (;;) {
    std::vector<pollfd> fds;
    for (std::size_t i = 0; i < streams.size(); ++i)
      if (open[i]) fds.push_back({streams[i].from, POLLIN, 0});
    if (reportOpen) fds.push_back({report[0], POLLIN, 0});
    if (pidfd >= 0) fds.push_back({pidfd, POLLIN, 0});
    // Without a process descriptor the child's end is looked for a few times a second.
    int ready = poll(fds.data(), nfds_t(fds.size()), pidfd >= 0 ? -1 : 100);
    if (ready < 0 && errno != EINTR) break;
    pumpStreams(streamReads);
    if (reportOpen) reportOpen = reader.pump();
    if (childEnded(child)) break;
  }

  // The child is a zombie until reaped, so its group's number cannot have been reused yet.
  kill(-child, SIGKILL);
  // What the child wrote before it ended is in the pipes; whatever outlived the group is not waited
  // for.
  streamReads = 16;
  pumpStreams(streamReads);
  if (reportOpen) reader.pump(kMaxRecord / 65536 + 16);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  gGroup = 0;
  for (auto& s : streams) close(s.from);
  close(report[0]);
  if (pidfd >= 0) close(pidfd);

  Outcome outcome;
  outcome.signaled = WIFSIGNALED(status);
  outcome.code = outcome.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
  outcome.reportIntact = reader.intact();
  return outcome;
}

}  // namespace orvo_plugin_sandbox
