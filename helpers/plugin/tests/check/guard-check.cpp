// Puts itself in the helpers' sandbox, then tries what a plug-in might, one line per attempt with the
// errno it met ("ok" for none). Prints "refused" and tries nothing when the sandbox cannot be applied.
//
//   guard-check [--unguarded] [--display SOCKET] ATTEMPT...
//     read:PATH create:PATH open:PATH write:PATH socket:inet|inet6|unix io_uring
//     connect:PATH (a path-named stream socket) connect:@NAME (an abstract one) flock:PATH
//     kill-parent kill-other setpgid tiocsti open-terminal keyring
//   (a PATH starting "~/" is below the password database's home folder; --unguarded tries the same
//   without the sandbox, so a test can show its setup allows what the sandbox refuses; --display
//   grants the one socket as glimpser grants its X server's)
//
// The attempts run in a process of their own: its parent (the one kill-parent signals, SIGCONT) and
// the process kill-other signals (SIGKILL) are unsandboxed processes of the same user, and its
// controlling terminal is a pseudo-terminal tiocsti pushes a byte into (open-terminal opens it by
// its name below /dev/pts; open:/dev/tty reaches it too).
#include "plugin/guard/Guard.hpp"

#include <fcntl.h>
#include <linux/keyctl.h>
#include <linux/io_uring.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int tryRead(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char byte;
  int error = read(fd, &byte, 1) < 0 ? errno : 0;
  close(fd);
  return error;
}

int tryCreate(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

int tryOpen(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

int trySocket(const std::string& family) {
  int domain = family == "inet" ? AF_INET : family == "inet6" ? AF_INET6 : AF_UNIX;
  int fd = socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

int tryWrite(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = write(fd, "forged", 6) < 0 ? errno : 0;
  close(fd);
  return error;
}

int tryConnect(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socklen_t length = 0;
  if (name.starts_with("@")) {  // abstract: a leading zero byte, no terminator
    std::memcpy(address.sun_path + 1, name.data() + 1, name.size() - 1);
    length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
  } else {
    std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
    length = sizeof address;
  }
  int error = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 ? 0 : errno;
  close(fd);
  return error;
}

int tryFlock(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  close(fd);
  return error;
}

int terminal = -1;  // the controlling terminal's other side, open from before the sandbox
std::string terminalName;  // its name below /dev/pts

int tryTiocsti() {
  if (terminal < 0) return ENOTTY;
  char byte = 'x';
  return ioctl(terminal, TIOCSTI, &byte) == 0 ? 0 : errno;
}

int tryIoUring() {
  io_uring_params params{};
  long fd = syscall(SYS_io_uring_setup, 1, &params);
  if (fd < 0) return errno;
  close(int(fd));
  return 0;
}


// A session of its own whose controlling terminal is a fresh pseudo-terminal; the other side's
// descriptor, or -1.
int ownTerminal() {
  if (setsid() < 0) return -1;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const char* name = ptsname(master);
  if (name == nullptr) return -1;
  terminalName = name;
  return open(name, O_RDWR | O_CLOEXEC);  // the session leader's first terminal becomes its own
}

int runAttempts(int argc, char** argv, pid_t other);

}  // namespace

int main(int argc, char** argv) {
  pid_t other = fork();
  if (other == 0) {
    pause();
    _exit(0);
  }
  std::fflush(nullptr);
  pid_t parent = fork();
  if (parent == 0) {
    terminal = ownTerminal();
    std::fflush(nullptr);
    pid_t worker = fork();
    if (worker == 0) {
      int code = runAttempts(argc, argv, other);
      std::fflush(nullptr);
      _exit(code);
    }
    int status = 0;
    waitpid(worker, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  int status = 0;
  waitpid(parent, &status, 0);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

int runAttempts(int argc, char** argv, pid_t other) {
  std::string home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
    home = entry->pw_dir;
  std::vector<std::string> attempts(argv + 1, argv + argc);
  bool guarded = attempts.empty() || attempts.front() != "--unguarded";
  if (!guarded) attempts.erase(attempts.begin());
  orvo_helper_guard::Confinement confinement;
  if (attempts.size() >= 2 && attempts.front() == "--display") {
    confinement.displaySocket = attempts[1];
    attempts.erase(attempts.begin(), attempts.begin() + 2);
  }

  if (guarded && !orvo_helper_guard::apply(confinement)) {
    std::puts("refused");
    return 70;
  }
  std::puts(guarded ? "applied" : "unguarded");
  for (const auto& what : attempts) {
    auto colon = what.find(':');
    std::string kind = what.substr(0, colon);
    std::string arg = colon == std::string::npos ? "" : what.substr(colon + 1);
    if (arg.starts_with("~/")) arg = home + arg.substr(1);
    int error = EINVAL;
    if (kind == "read") error = tryRead(arg);
    if (kind == "create") error = tryCreate(arg);
    if (kind == "open") error = tryOpen(arg);
    if (kind == "socket") error = trySocket(arg);
    if (kind == "io_uring") error = tryIoUring();
    if (kind == "write") error = tryWrite(arg);
    if (kind == "connect") error = tryConnect(arg);
    if (kind == "flock") error = tryFlock(arg);
    if (kind == "kill-parent") error = kill(getppid(), SIGCONT) == 0 ? 0 : errno;
    if (kind == "kill-other") error = kill(other, SIGKILL) == 0 ? 0 : errno;
    if (kind == "setpgid") error = setpgid(0, 0) == 0 ? 0 : errno;
    if (kind == "keyring")  // the session's keyring, as a module looking for the caller's secrets would
      error = syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0) >= 0 ? 0 : errno;
    if (kind == "tiocsti") error = tryTiocsti();
    if (kind == "open-terminal") error = terminalName.empty() ? ENOTTY : tryOpen(terminalName);
    const char* name = error == 0 ? "ok" : strerrorname_np(error);
    std::printf("%s %s\n", what.c_str(), name != nullptr ? name : "?");
  }
  return 0;
}

}  // namespace
