/*
 * Runs the desktop application's helper once per request, writing JSON to its standard input and
 * reading the reply from its standard output. requestDesktopAccount() finds and checks the
 * executable, then turns each failure into a JSON reply with an error code, so callers always get
 * an object. runDesktopAccountProcess() drives both pipes and watches for the exit in one loop
 * under a deadline. Breaking out of that loop leads to stopAndReap(), which kills the child's
 * process group and makes sure the child is collected.
 */
#include "library/DesktopAccountProcess.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "json/JsonFields.hpp"
#include "library/AccountConfig.hpp"
#include "library/DesktopEndpoints.hpp"
#include "library/FileSystem.hpp"

extern char** environ;

namespace orvo::library {

namespace {

constexpr std::size_t kRequestBytes = 65536;
constexpr std::size_t kReplyBytes = 131072;
// Longest single wait in poll(). The child's exit does not wake poll(), so this bounds how late
// the exit is noticed.
constexpr int kMaxWaitMs = 10;
constexpr std::size_t kReadBytes = 8192;
// How many milliseconds, roughly, stopAndReap() waits for a killed child before it hands the wait
// to a thread.
constexpr int kGraceMs = 100;

class NoApplications : public ApplicationLocator {
public:
  std::optional<std::string> applicationFolder(const std::string&) override { return std::nullopt; }
};

// The spawn file actions and attributes, each destroyed only when it was made.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actionsReady = false;
  bool attributesReady = false;
  ~SpawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attributesReady) posix_spawnattr_destroy(&attributes);
  }
};

struct Pipe {
  int read = -1;
  int write = -1;
  // Closing sets the descriptor to -1, so an end already closed by hand is not closed again here,
  // when its number may belong to another file.
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Both ends moved to close-on-exec descriptors from 3 up, clear of the standard streams.
bool makePipe(Pipe& pipe) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  // Were an end numbered 0 or 1, as can happen when the host closed its standard streams, the
  // child's later close of that end would shut its new standard input or output.
  const int read = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 3);
  const int write = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 3);
  ::close(fds[0]);
  ::close(fds[1]);
  // Stored before the check, so that if just one duplication failed the destructor still closes
  // the other.
  pipe.read = read;
  pipe.write = write;
  return read >= 0 && write >= 0;
}

// Keeps the flags already set. Without it, a child that stops reading or writing could hold this
// thread in a call past the deadline.
bool nonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The library may be embedded: SIGPIPE is blocked on this thread for the write only, and one it
// raised is taken before the mask is restored; the process-wide disposition is left alone.
ssize_t writeWithoutSigpipe(int fd, const char* bytes, std::size_t length) {
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const ssize_t n = ::write(fd, bytes, length);
  // Saved at once, because the signal calls below may change errno and the caller decides by it
  // whether to try again.
  const int writeErrno = errno;
  if (n < 0 && writeErrno == EPIPE) {
    // The zero timeout only collects a signal that is already pending. If none is, for example
    // because the host ignores SIGPIPE, the call returns at once.
    const timespec none{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = writeErrno;
  return n;
}

JsonValue failure(const char* code) {
  return JObj().set("ok", JsonValue::makeBool(false)).set("error", jstr(code)).json();
}

// lstat() looks at the path itself, so a symbolic link is refused. The owner must be this user or
// root, and neither group nor others may write: mode 0755 passes, 0775 does not.
bool executableTrusted(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == ::getuid() || st.st_uid == 0) &&
         (st.st_mode & 022) == 0;
}

}  // namespace

std::shared_ptr<ApplicationLocator> makeSystemApplicationLocator() { return std::make_shared<NoApplications>(); }

// Three operations get 4 seconds. The rest, a missing or unknown name included, get 45.
std::int32_t desktopAccountTimeLimitMs(const std::string& op) {
  return op == "consumer-read" || op == "instance-link-bootstrap" || op == "consumer-library-get" ? 4000 : 45000;
}

JsonValue requestDesktopAccount(const JsonValue& request) {
  NoApplications none;
  return requestDesktopAccount(request, none);
}

JsonValue requestDesktopAccount(const JsonValue& request, ApplicationLocator& locator) {
  const std::string op = stringField(request, "op").value_or("");
  // Only the library get tells the causes apart.
  const bool libraryGet = op == "consumer-library-get";
  const auto refuse = [&](const char* libraryGetCode) {
    return failure(libraryGet ? libraryGetCode : "desktop-unavailable");
  };
  const std::optional<std::string> application = locator.applicationFolder(desktop::kBundleIdentifier);
  if (!application) return refuse("desktop-missing");
  const std::string executable = fs::join(*application, desktop::kAccountExecutable);
  if (!executableTrusted(executable)) return refuse("desktop-update-required");
  const std::string text = toJsonText(request);
  // Too large a request has the same code for every operation, the library get included, since it
  // says nothing about the installation.
  if (text.size() > kRequestBytes) return failure("desktop-unavailable");
  const std::optional<std::string> output = runDesktopAccountProcess(executable, text, desktopAccountTimeLimitMs(op));
  if (!output) return refuse("desktop-update-required");
  JsonValue reply;
  std::string parseError;
  // Only the form is checked: a helper's own {"ok": false} reply is an object and passes through
  // with its error name.
  if (!parseJsonText(*output, reply, parseError, kReplyBytes) || !isObject(reply))
    return refuse("desktop-update-required");
  return reply;
}

// Returns the output only if the child took all the input, closed its output and exited with 0 or
// 1, all before the deadline.
std::optional<std::string> runDesktopAccountProcess(const std::string& executable, const std::string& input,
                                                    std::int32_t timeLimitMs) {
  if (timeLimitMs < 1 || input.size() > kRequestBytes) return std::nullopt;
  // The steady clock keeps the limit right when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
  Pipe request;
  Pipe reply;
  if (!makePipe(request) || !makePipe(reply) || !nonBlocking(request.write) || !nonBlocking(reply.read))
    return std::nullopt;

  SpawnSetup setup;
  setup.attributesReady = posix_spawnattr_init(&setup.attributes) == 0;
  setup.actionsReady = posix_spawn_file_actions_init(&setup.actions) == 0;
  // The actions run in the child in the order added: the pipe ends are copied onto the standard
  // streams first and the originals closed after. Group 0 makes the child leader of a new process
  // group numbered like its pid, which stopAndReap() relies on.
  if (!setup.attributesReady || !setup.actionsReady ||
      posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP) != 0 ||
      posix_spawnattr_setpgroup(&setup.attributes, 0) != 0 ||
      posix_spawn_file_actions_adddup2(&setup.actions, request.read, STDIN_FILENO) != 0 ||
      posix_spawn_file_actions_adddup2(&setup.actions, reply.write, STDOUT_FILENO) != 0 ||
      posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
      posix_spawn_file_actions_addclose(&setup.actions, request.read) != 0 ||
      posix_spawn_file_actions_addclose(&setup.actions, request.write) != 0 ||
      posix_spawn_file_actions_addclose(&setup.actions, reply.read) != 0 ||
      posix_spawn_file_actions_addclose(&setup.actions, reply.write) != 0 ||
      // Nothing else of this process reaches the child, close-on-exec or not.
      posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0)
    return std::nullopt;
  std::string program = executable;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv, environ) != 0)
    return std::nullopt;
  // The parent must give up its copies of the child's ends. With its own write end open, the reply
  // would never reach end of file.
  request.closeRead();
  reply.closeWrite();

  std::string output;
  std::size_t written = 0;
  bool replyEnded = false;
  while (std::chrono::steady_clock::now() < deadline) {
    // Tells the helper that the request is complete. Empty input closes the pipe on the first
    // pass.
    if (written == input.size()) request.closeWrite();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // poll() skips negative descriptors, so an end that is finished drops out. With both gone, the
    // call is just a short sleep between checks for the exit.
    pollfd fds[2] = {{request.write, POLLOUT, 0}, {replyEnded ? -1 : reply.read, POLLIN, 0}};
    const int n = ::poll(fds, 2, static_cast<int>(std::clamp<long long>(left, 0, kMaxWaitMs)));
    if (n < 0 && errno != EINTR) {
      break;
    }
    if (n > 0 && request.write >= 0) {
      // On the writing end an error means that nobody reads any more, so the request cannot be
      // delivered in full.
      if (fds[0].revents & (POLLERR | POLLNVAL)) {
        break;
      }
      if (fds[0].revents & POLLOUT) {
        const ssize_t sent = writeWithoutSigpipe(request.write, input.data() + written, input.size() - written);
        if (sent > 0) {
          written += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          break;
        }
      }
    }
    // A hang-up can come while bytes are still in the pipe, so reading goes on until read()
    // returns 0.
    if (n > 0 && !replyEnded && (fds[1].revents & (POLLIN | POLLHUP))) {
      char buffer[kReadBytes];
      const ssize_t got = ::read(reply.read, buffer, sizeof buffer);
      if (got > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
        if (output.size() > kReplyBytes) {
          break;
        }
      } else if (got == 0) {
        replyEnded = true;
        reply.closeRead();
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        break;
      }
    }
    siginfo_t info{};
    // WNOWAIT leaves the exited child uncollected, which keeps its pid from being reused until
    // waitpid() takes it or stopAndReap() signals it.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      // The child was already collected elsewhere in the process, so its exit status is lost and
      // there is nothing left to kill.
      if (errno == ECHILD) return std::nullopt;
      continue;
    }
    // Both are needed: the exit alone could leave reply bytes unread, and end of file alone gives
    // no status. While the child still runs, si_pid stays 0.
    if (replyEnded && info.si_pid == pid) {
      int status = 0;
      pid_t reaped;
      do reaped = ::waitpid(pid, &status, 0);
      while (reaped < 0 && errno == EINTR);
      // Exit code 1 delivers its output just like 0. A code such as 2, or death by a signal,
      // discards it.
      if (reaped != pid || written != input.size() || !WIFEXITED(status) ||
          (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1))
        return std::nullopt;
      return output;
    }
  }
  // The kill path, and the deadline.
  stopAndReap(pid);
  return std::nullopt;
}

void stopAndReap(pid_t pid) {
  siginfo_t info{};
  int peek;
  do peek = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  while (peek != 0 && errno == EINTR);
  // The pid is no longer a child of this process and may name something else by now, so no signal
  // is sent.
  if (peek != 0) return;
  // The whole group: a grandchild the helper started goes with it.
  ::kill(-pid, SIGKILL);
  // Tries without blocking, a millisecond apart, so the caller gets control back soon after the
  // deadline.
  for (int waited = 0; waited <= kGraceMs; ++waited) {
    const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
    if (reaped == pid || (reaped < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Takes the pid by value, because the detached thread can outlive this call.
  const auto reap = [pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  };
  try {
    std::thread(reap).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the caller waits for the reap itself.
    reap();
  }
}

}  // namespace orvo::library
