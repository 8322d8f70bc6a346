#include "plugin/sandbox/Supervisor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <utility>
#include <vector>

namespace orvo_plugin_sandbox {

namespace {

volatile sig_atomic_t gGroup = 0;
std::string gWatchdogText;  // a line break, then the line
int gWatchdogStatus = 75;

// What reached descriptor 2 ends with a line break (or nothing reached it); while a write to it is
// under way this is not known.
volatile sig_atomic_t gErrEndsLine = 1;
volatile sig_atomic_t gErrWriting = 0;

// Ends everything of the child's: the keeper's group holds the keeper and the namespace's first
// process, whose end ends every process of the namespace.
void endGroup() {
  const pid_t group = pid_t(gGroup);
  if (group > 0) {
    kill(-group, SIGKILL);
    kill(group, SIGKILL);
  }
}

volatile sig_atomic_t gCompanion = 0;
volatile sig_atomic_t gCompanionFd = -1;  // its process descriptor
constexpr int kCompanionGraceMs = 2000;

// Asks the caller's other process to end and waits a moment for it (async-signal-safe).
void endCompanion() {
  const pid_t pid = pid_t(gCompanion);
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  pollfd ended{int(gCompanionFd), POLLIN, 0};
  if (ended.fd < 0 || poll(&ended, 1, kCompanionGraceMs) <= 0) kill(pid, SIGKILL);
}

// One write that never waits (async-signal-safe): what does not fit now is not written.
ssize_t writeNow(int fd, const char* data, std::size_t size, bool socket, bool regular) {
  if (socket) return send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (regular) return write(fd, data, size);
  // A pipe or a terminal: a write of at most PIPE_BUF bytes goes at once when there is room.
  pollfd ready{fd, POLLOUT, 0};
  if (poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
    errno = EAGAIN;
    return -1;
  }
  return write(fd, data, std::min(size, std::size_t(PIPE_BUF)));
}

void onWatchdog(int) {
  endGroup();
  endCompanion();
  struct stat st {};
  const bool known = fstat(2, &st) == 0;
  const bool atLineStart = gErrWriting == 0 && gErrEndsLine != 0;
  const char* text = gWatchdogText.data() + (atLineStart ? 1 : 0);
  std::size_t size = gWatchdogText.size() - (atLineStart ? 1 : 0);
  if (known) {
    ssize_t ignored = writeNow(2, text, size, S_ISSOCK(st.st_mode), S_ISREG(st.st_mode));
    (void)ignored;
  }
  _exit(gWatchdogStatus);
}

// The caller cancelled the run: nothing of it runs on, and the parent ends by the same signal.
void onCancel(int signal) {
  endGroup();
  endCompanion();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);
}

constexpr int kCancelSignals[] = {SIGTERM, SIGINT, SIGHUP};

// ---- The caller's descriptors ----

struct CallerStream {
  int fd = -1;
  bool socket = false;
  bool regular = false;
  bool dead = false;
  bool closed = false;
  std::string queued;
  std::size_t sent = 0;  // of `queued`
  std::size_t relayed = 0;
  bool cut = false;
  bool endsLine = true;  // what was queued so far ends with a line break, or nothing was

  bool waiting() const { return !dead && sent < queued.size(); }

  void append(const char* data, std::size_t size) {
    if (size == 0 || dead) return;
    queued.append(data, size);
    endsLine = data[size - 1] == '\n';
  }

  // Writes what can go now.
  void push() {
    while (waiting()) {
      const bool err = fd == 2;
      if (err) gErrWriting = 1;
      ssize_t n = writeNow(fd, queued.data() + sent, queued.size() - sent, socket, regular);
      if (n > 0) {
        if (err) gErrEndsLine = queued[sent + std::size_t(n) - 1] == '\n';
        sent += std::size_t(n);
      }
      if (err) gErrWriting = 0;
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // A caller that closed its end gets nothing more.
      dead = true;
    }
    if (sent == queued.size() || dead) {
      queued.clear();
      sent = 0;
    } else if (sent > (std::size_t(1) << 16) && sent > queued.size() / 2) {
      queued.erase(0, sent);
      sent = 0;
    }
  }

  void relay(const char* data, std::size_t size) {
    if (cut) return;
    std::size_t take = std::min(size, kRelayCap - relayed);
    append(data, take);
    relayed += take;
    if (take < size) {
      cut = true;
      if (!endsLine) append("\n", 1);
      append(kRelayCutLine.data(), kRelayCutLine.size());
    }
    push();
  }
};

// A deque: a stream's place stays put while others are added.
std::deque<CallerStream>& callerStreams() {
  static std::deque<CallerStream> streams;
  return streams;
}

CallerStream& callerStream(int fd) {
  auto& streams = callerStreams();
  for (auto& s : streams)
    if (s.fd == fd) return s;
  CallerStream s;
  s.fd = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    s.dead = true;
  } else {
    s.socket = S_ISSOCK(st.st_mode);
    s.regular = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
  }
  streams.push_back(std::move(s));
  return streams.back();
}

// Waits until what is queued has reached the caller; `closeOutput` closes descriptor 1 as soon as
// its part has.
void drainCaller(bool closeOutput) {
  for (;;) {
    std::vector<pollfd> fds;
    for (auto& s : callerStreams()) {
      s.push();
      if (closeOutput && s.fd == 1 && !s.waiting() && !s.closed) {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
          dup2(null, 1);
          close(null);
        }
        s.closed = true;
        s.dead = true;
      }
      if (s.waiting()) fds.push_back({s.fd, POLLOUT, 0});
    }
    if (fds.empty()) return;
    if (poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR) return;
  }
}

// ---- The child's processes ----

// Every descriptor from 3 up but those in `keep`.
void closeAllBut(std::vector<int> keep) {
  auto closeRange = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (syscall(SYS_close_range, first, last, 0) == 0) return;
    rlimit limit{};
    unsigned top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                       ? unsigned(limit.rlim_cur)
                       : 65536u;
    for (unsigned fd = first; fd <= last && fd < top; ++fd) close(int(fd));
  };
  std::sort(keep.begin(), keep.end());
  unsigned next = 3;
  for (int fd : keep) {
    if (fd < int(next)) continue;
    closeRange(next, unsigned(fd) - 1);
    next = unsigned(fd) + 1;
  }
  closeRange(next, ~0u);
}

bool writeFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool done = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return done;
}

struct Isolation {
  bool userNamespace = false;  // the module's process must give up the namespace's capabilities
  bool pidNamespace = false;   // the next child is the first process of a namespace of its own
};

// In a user namespace just made: maps the user's own ids (and only them) to themselves.
bool mapOwnIds(uid_t uid, gid_t gid) {
  return writeFile("/proc/self/setgroups", "deny") &&
         writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
         writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

// Whether a user namespace can be made here with the user's ids mapped. Some systems let an
// unprivileged user make one but refuse the map (a security module denying the capabilities in
// it); a process in a namespace without its ids could create no file and cannot go back, so a
// child of this process tries first.
bool userNamespaceUsable(uid_t uid, gid_t gid) {
  pid_t scout = fork();
  if (scout == 0) _exit(unshare(CLONE_NEWUSER) == 0 && mapOwnIds(uid, gid) ? 0 : 1);
  if (scout < 0) return false;
  int status = 0;
  while (waitpid(scout, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A user namespace (the same user inside) and a PID namespace owned by it, where the kernel lets an
// unprivileged user make them.
Isolation isolate() {
  Isolation isolation;
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (!userNamespaceUsable(uid, gid) || unshare(CLONE_NEWUSER) != 0) return isolation;
  isolation.userNamespace = true;
  // The scout could map them; without them this process could create no file.
  if (!mapOwnIds(uid, gid)) _exit(71);
  isolation.pidNamespace = unshare(CLONE_NEWPID) == 0;
  return isolation;
}

void dropCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capset, &header, data) != 0) _exit(71);
}

// Without a namespace of its own: kills this process's children until it has none, those that are
// orphaned on the way (reparented here, a subreaper) included.
void endChildren() {
  for (;;) {
    bool any = false;
    if (DIR* tasks = opendir("/proc/self/task")) {
      while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
        for (pid_t pid; children >> pid;) {
          kill(pid, SIGKILL);
          any = true;
        }
      }
      closedir(tasks);
    }
    int status = 0;
    pid_t reaped = waitpid(-1, &status, any ? 0 : WNOHANG);
    if (reaped < 0 && errno == EINTR) continue;
    if (reaped <= 0) return;
  }
}

void resetSignals() {
  alarm(0);
  for (int s : {SIGALRM, SIGPIPE, SIGTERM, SIGINT, SIGHUP}) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Dies with `parent` (which it was forked by): also when the parent died before this was asked.
void dieWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
}

// The namespace's first process (or, without one, a subreaper): runs the module's process, and when
// that ends, tells the parent how and ends everything the module left.
[[noreturn]] void runFirst(int report, int status, int lifeline, const Isolation& isolation,
                           const std::function<int(const Report&)>& body) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Its parent, the keeper, lies outside the namespace, so getppid() cannot tell: the keeper holds
  // the other end of the lifeline until it ends.
  pollfd keeper{lifeline, POLLIN, 0};
  if (poll(&keeper, 1, 0) != 0) _exit(127);
  close(lifeline);
  if (!isolation.pidNamespace) prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t self = getpid();
  pid_t module = fork();
  if (module < 0) _exit(71);
  if (module == 0) {
    dieWithParent(self);
    close(status);
    if (isolation.userNamespace) dropCapabilities();
    std::exit(body(Report(report)));
  }
  close(report);
  int moduleStatus = 0;
  for (;;) {
    int reapedStatus = 0;
    pid_t reaped = waitpid(-1, &reapedStatus, 0);
    if (reaped == module) {
      moduleStatus = reapedStatus;
      break;
    }
    if (reaped < 0 && errno != EINTR) _exit(71);
  }
  ssize_t ignored = write(status, &moduleStatus, sizeof moduleStatus);
  (void)ignored;
  // Ending the namespace's first process ends every process in it.
  if (!isolation.pidNamespace) endChildren();
  _exit(0);
}

// The keeper: the parent's child, in a process group of its own with the namespace's first process.
[[noreturn]] void runKeeper(pid_t parent, int out, int err, int report, int status,
                            const std::function<int(const Report&)>& body) {
  dieWithParent(parent);
  resetSignals();
  setpgid(0, 0);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
  closeAllBut({report, status});
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const Isolation isolation = isolate();
  int lifeline[2];
  if (pipe2(lifeline, O_CLOEXEC) != 0) _exit(71);
  pid_t first = fork();
  if (first < 0) _exit(71);
  if (first == 0) {
    close(lifeline[1]);
    runFirst(report, status, lifeline[0], isolation, body);
  }
  close(lifeline[0]);
  close(report);
  close(status);
  int firstStatus = 0;
  while (waitpid(first, &firstStatus, 0) < 0 && errno == EINTR) {
  }
  endChildren();
  if (WIFSIGNALED(firstStatus)) {
    signal(WTERMSIG(firstStatus), SIG_DFL);
    raise(WTERMSIG(firstStatus));
  }
  _exit(WIFEXITED(firstStatus) ? WEXITSTATUS(firstStatus) : 71);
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
      callerStream(to).relay(buffer, std::size_t(n));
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
      // The child waits for this after an answer, so what it prints next follows the answer. A child
      // that never reads its acknowledgements does not hold the parent up.
      if (kind != char(RecordKind::stage)) {
        char ack = 1;
        ssize_t ignored = send(fd_, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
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
  gWatchdogText = "\n" + std::string(line, length);
  gWatchdogStatus = status;
  struct sigaction action {};
  action.sa_handler = onWatchdog;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGALRM, &action, nullptr);
  alarm(seconds);
}

void endWithRun(pid_t pid) {
  // Forgotten before its descriptor goes, so a handler never polls a closed one.
  const int previous = int(gCompanionFd);
  gCompanion = 0;
  gCompanionFd = -1;
  if (previous >= 0) close(previous);
  if (pid <= 0) return;
  gCompanionFd = int(syscall(SYS_pidfd_open, pid, 0));
  gCompanion = pid;
}

void tellCaller(int fd, std::string_view text) {
  CallerStream& s = callerStream(fd);
  if (!s.endsLine && !text.empty()) s.append("\n", 1);
  s.append(text.data(), text.size());
  s.push();
}

void flushCaller() { drainCaller(true); }

Outcome superviseChild(const Relay& relay, const std::function<int(const Report&)>& body,
                       const std::function<void(const Record&)>& onRecord) {
  // A caller that closed a stream must not end the parent: the child's processes would outlive it.
  signal(SIGPIPE, SIG_IGN);
  std::fflush(nullptr);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int report[2] = {-1, -1};
  int status[2] = {-1, -1};
  const bool twoStreams = relay.out != relay.err;
  if (pipe2(out, O_CLOEXEC) != 0 || (twoStreams && pipe2(err, O_CLOEXEC) != 0) ||
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report) != 0 ||
      pipe2(status, O_CLOEXEC) != 0)
    return Outcome{false, 71, false};

  // From here until the child's processes are gone, the caller's cancel ends them first.
  sigset_t cancel;
  sigemptyset(&cancel);
  struct sigaction onCancelAction {};
  onCancelAction.sa_handler = onCancel;
  sigemptyset(&onCancelAction.sa_mask);
  for (int s : kCancelSignals) {
    sigaddset(&cancel, s);
    sigaddset(&onCancelAction.sa_mask, s);
  }
  // Blocked over fork, so no cancel falls between the child's start and its group being known.
  sigset_t before;
  sigprocmask(SIG_BLOCK, &cancel, &before);
  struct sigaction previous[3];
  for (int i = 0; i < 3; ++i) sigaction(kCancelSignals[i], &onCancelAction, &previous[i]);

  const pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) {
    for (int i = 0; i < 3; ++i) sigaction(kCancelSignals[i], &previous[i], nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return Outcome{false, 71, false};
  }
  if (child == 0) runKeeper(parent, out[1], twoStreams ? err[1] : out[1], report[1], status[1], body);
  setpgid(child, child);
  gGroup = child;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  for (int fd : {out[1], err[1], report[1], status[1]})
    if (fd >= 0) close(fd);

  std::vector<Copied> streams{{out[0], relay.out}};
  if (twoStreams) streams.push_back({err[0], relay.err});
  for (auto& s : streams) {
    setNonBlocking(s.from);
    callerStream(s.to);
  }
  setNonBlocking(report[0]);
  std::vector<bool> open(streams.size(), true);
  auto pumpStreams = [&](unsigned maxReads) {
    for (std::size_t i = 0; i < streams.size(); ++i)
      if (open[i]) open[i] = streams[i].pump(maxReads);
  };
  // Once the child has ended, whatever outlived it is not waited for.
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
    // The caller's descriptors are written as they take it, never waited on.
    for (auto& s : callerStreams())
      if (s.waiting()) fds.push_back({s.fd, POLLOUT, 0});
    // Without a process descriptor the child's end is looked for a few times a second.
    int ready = poll(fds.data(), nfds_t(fds.size()), pidfd >= 0 ? -1 : 100);
    if (ready < 0 && errno != EINTR) break;
    for (auto& s : callerStreams()) s.push();
    pumpStreams(streamReads);
    if (reportOpen) reportOpen = reader.pump();
    if (childEnded(child)) break;
  }

  // The keeper is a zombie until reaped, so its group's number cannot have been reused yet.
  kill(-child, SIGKILL);
  // What the child wrote before it ended is in the pipes; whatever outlived it is not waited for.
  streamReads = 16;
  pumpStreams(streamReads);
  if (reportOpen) reader.pump(kMaxRecord / 65536 + 16);
  int keeperStatus = 0;
  while (waitpid(child, &keeperStatus, 0) < 0 && errno == EINTR) {
  }
  gGroup = 0;
  for (int i = 0; i < 3; ++i) sigaction(kCancelSignals[i], &previous[i], nullptr);
  int moduleStatus = 0;
  setNonBlocking(status[0]);
  // How the module's process ended, from the process that waited for it; without that word (the
  // run was ended before), the keeper's own end.
  const bool told = read(status[0], &moduleStatus, sizeof moduleStatus) == ssize_t(sizeof moduleStatus);
  const int ended = told ? moduleStatus : keeperStatus;
  for (auto& s : streams) close(s.from);
  close(report[0]);
  close(status[0]);
  if (pidfd >= 0) close(pidfd);
  if (relay.drainBeforeReturn) drainCaller(false);

  Outcome outcome;
  outcome.signaled = WIFSIGNALED(ended);
  outcome.code = outcome.signaled ? WTERMSIG(ended) : WEXITSTATUS(ended);
  outcome.reportIntact = reader.intact();
  return outcome;
}

}  // namespace orvo_plugin_sandbox
