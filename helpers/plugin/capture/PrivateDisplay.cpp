#include "plugin/capture/PrivateDisplay.hpp"

#include "plugin/guard/Guard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#ifndef GLIMPSER_XVFB_PROGRAM
#define GLIMPSER_XVFB_PROGRAM "/usr/bin/Xvfb"
#endif

namespace orvo_glimpser {

namespace {

constexpr std::string_view kCookieName = "MIT-MAGIC-COOKIE-1";
constexpr int kAuthorityFd = 3;
constexpr int kDisplayFd = 4;
// What the server's process says in place of a display number when it cannot be confined.
constexpr char kUnconfined[] = "-\n";

void appendCounted(std::string& out, std::string_view bytes) {
  out.push_back(char((bytes.size() >> 8) & 0xff));
  out.push_back(char(bytes.size() & 0xff));
  out.append(bytes);
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// A memory file holding the authority record, read from its start by whoever opens it by path.
int authorityFile(const std::array<std::uint8_t, 16>& cookie, unsigned flags) {
  int fd = int(syscall(SYS_memfd_create, "glimpser-authority", flags));
  if (fd < 0) return -1;
  if (!writeAll(fd, authorityRecord(cookie))) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether `path` is a socket of ours that nothing listens on: what a server of ours left behind when it
// was killed (a SIGKILL lets no server remove its socket).
bool staleSocketOfOurs(const std::string& path, const struct stat& st) {
  if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const bool refused =
      connect(fd, reinterpret_cast<sockaddr*>(&address), socklen_t(sizeof address)) != 0 &&
      errno == ECONNREFUSED;
  close(fd);
  return refused;
}

}  // namespace

// A display number no server has: its abstract name bound here and kept, so no other X server takes
// it, while ours listens on the path-named socket alone. A client's connect to the bound but
// listening-less name is refused plainly, so it goes on to the path (the sandbox refuses abstract
// sockets outright, and the client would stop there). A socket file of ours that nothing listens on
// is taken over once the name is held, so servers killed earlier never use the numbers up. -1 when
// none is free.
int reserveDisplayNumber(int& holder, int first, int last) {
  for (int number = first; number < last; ++number) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    struct stat st {};
    if (lstat(lock.c_str(), &st) == 0) continue;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      close(fd);
      continue;
    }
    // Held now: a live server of this number would hold the abstract name itself.
    if (lstat(path.c_str(), &st) != 0 || (staleSocketOfOurs(path, st) && unlink(path.c_str()) == 0)) {
      holder = fd;
      return number;
    }
    close(fd);
  }
  return -1;
}

namespace {

[[noreturn]] void execServer(pid_t parent, int number, int authority, int displayFd) {
  // Dies with glimpser, even when glimpser is killed; and not at all if glimpser is gone already.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The server runs as the user and does what the editor asks (it reads any font path it is given,
  // it runs xkbcomp): it gets the editor's sandbox, so it reads nothing the editor could not, and a
  // fault in it reaches no more. It may listen on its socket, and connects to none.
  if (!orvo_helper_guard::apply({.displaySocket = {}, .listens = true})) {
    while (write(displayFd, kUnconfined, 2) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
      dup2(authority, kAuthorityFd) < 0 || dup2(displayFd, kDisplayFd) < 0)
    _exit(127);
  syscall(SYS_close_range, kDisplayFd + 1, ~0u, 0);
  const std::string authorityPath = "/dev/fd/" + std::to_string(kAuthorityFd);
  const std::string displayArg = std::to_string(kDisplayFd);
  // -noreset: the server would otherwise start over whenever its last client leaves. -fp: the
  // server's own fonts alone, whatever its configuration names.
  const std::string display = ":" + std::to_string(number);
  const char* argv[] = {"Xvfb",      display.c_str(), "-displayfd", displayArg.c_str(),
                        "-auth",     authorityPath.c_str(), "-nolisten", "tcp",
                        "-nolisten", "local", "-noreset", "-fp", "built-ins", "-screen", "0",
                        "1920x1080x24", nullptr};
  execv(GLIMPSER_XVFB_PROGRAM, const_cast<char* const*>(argv));
  _exit(127);
}

}  // namespace

std::string authorityRecord(const std::array<std::uint8_t, 16>& cookie) {
  std::string out;
  out.push_back(char(0xff));  // FamilyWild: any address
  out.push_back(char(0xff));
  appendCounted(out, "");  // address
  appendCounted(out, "");  // display number: any
  appendCounted(out, kCookieName);
  appendCounted(out, std::string_view(reinterpret_cast<const char*>(cookie.data()), cookie.size()));
  return out;
}

PrivateDisplay::Started PrivateDisplay::start() {
  if (getrandom(cookie_.data(), cookie_.size(), 0) != ssize_t(cookie_.size()))
    return Started::failed;
  const int reserved = reserveDisplayNumber(reservation_, 32, 1024);
  if (reserved < 0) return Started::failed;
  int authority = authorityFile(cookie_, MFD_CLOEXEC);
  if (authority < 0) return Started::failed;
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    close(authority);
    return Started::failed;
  }
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) execServer(parent, reserved, authority, ready[1]);
  close(authority);
  close(ready[1]);
  if (pid < 0) {
    close(ready[0]);
    return Started::failed;
  }
  pid_ = pid;
  // The server writes its display number once it takes connections; nothing when it fails.
  std::string number;
  char c = 0;
  for (;;) {
    ssize_t n = read(ready[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1 || c == '\n' || number.size() > 9) break;
    number.push_back(c);
  }
  close(ready[0]);
  if (number != std::to_string(reserved)) {
    stop();
    return number == "-" ? Started::unconfined : Started::failed;
  }
  name_ = ":" + number;
  socket_ = "/tmp/.X11-unix/X" + number;
  struct stat st {};
  if (lstat(socket_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
    stop();
    return Started::failed;
  }
  return Started::ready;
}

void PrivateDisplay::stop() {
  if (reservation_ >= 0) close(reservation_);
  reservation_ = -1;
  if (pid_ <= 0) return;
  // Asked to end, it removes its socket and lock file.
  kill(pid_, SIGTERM);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::string PrivateDisplay::writeAuthority() const {
  // Kept open without close-on-exec: the editor's own processes read it through the same path.
  int fd = authorityFile(cookie_, 0);
  return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace orvo_glimpser
