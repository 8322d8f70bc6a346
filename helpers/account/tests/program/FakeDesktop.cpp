/*
 * Serves one scripted Unix-socket connection from a child process and hands the test the bytes
 * that arrived. The constructor starts a thread that blocks in user.run while serve listens, then
 * polls the pid file to learn that the socket is up. serve prints a "connected" line and then the
 * received bytes to its stdout, which comes back in outcome_ once the thread is joined. That is
 * why received() calls finish() before it reads outcome_.
 */
#include "FakeDesktop.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvo::testing {

namespace {

constexpr int kAcceptMs = 20000;
constexpr int kReadMs = 10000;

// True also when the peer has hung up, since revents is not examined; the read that follows then
// reports the end. An interrupted poll starts over with the full time.
bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do n = ::poll(&p, 1, ms);
  while (n < 0 && errno == EINTR);
  return n > 0;
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy stops one byte short of the array, so the zeroed last byte ends the path.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; a SIGPIPE would kill the child
    // before it could report what it received.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

int serve(const std::string& path, const std::string& pidFile, const std::string& stopFile,
          const DesktopScript& script) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = addressOf(path);
  ::unlink(path.c_str());
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(listener, 4) != 0)
    return 10;
  {
    // Written aside and renamed: the test reads a whole pid or none.
    std::ofstream(pidFile + ".tmp") << ::getpid();
    // Published only after listen succeeded, so whoever reads the pid can connect at once.
    if (::rename((pidFile + ".tmp").c_str(), pidFile.c_str()) != 0) return 11;
  }
  if (!readable(listener, kAcceptMs)) return 12;
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return 13;
  // The test's own connection that ends an unused stand-in.
  if (::access(stopFile.c_str(), F_OK) == 0) return 0;
  // received() tells an accepted connection from none by this line, so it must be the first
  // output.
  std::printf("connected\n");
  if (script.mode == DesktopScript::closeAtOnce) {
    ::close(fd);
    return 0;
  }
  std::string received;
  char buffer[4096];
  while (received.find('\n') == std::string::npos && readable(fd, kReadMs)) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  if (script.mode == DesktopScript::answer) writeAll(fd, script.reply);
  // Held open until the program goes.
  while (readable(fd, kReadMs)) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  std::fwrite(received.data(), 1, received.size(), stdout);
  ::close(fd);
  return 0;
}

}  // namespace

FakeDesktop::FakeDesktop(const ThrowawayUserSession& user, DesktopScript script, int serial)
    : home_(user.user().home),
      socket_(home_ + "/desktop-" + std::to_string(serial) + ".sock"),
      pidFile_(home_ + "/desktop-" + std::to_string(serial) + ".pid"),
      stopFile_(home_ + "/desktop-" + std::to_string(serial) + ".stop") {
  ::unlink(pidFile_.c_str());
  ::unlink(stopFile_.c_str());
  // The thread keeps references to this object and to the session, so the session must outlive the
  // join in finish().
  thread_ = std::thread([this, &user, script] {
    outcome_ = user.run([&](const ThrowawayUser&) { return serve(socket_, pidFile_, stopFile_, script); });
  });
  // Bounded wait for the child to listen; nothing depends on how fast it comes up.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // If no pid appears in time, pid_ stays -1 and ready() is false.
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(pidFile_);
    pid_t pid = 0;
    if (in >> pid && pid > 0) {
      pid_ = pid;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FakeDesktop::~FakeDesktop() { finish(); }

void FakeDesktop::finish() {
  if (finished_) return;
  finished_ = true;
  if (pid_ > 0) {
    // Must exist before the connection below is made: serve checks for it right after accepting,
    // and would otherwise count this connection as the program's.
    std::ofstream(stopFile_) << "stop";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(socket_);
    if (fd >= 0) {
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      ::close(fd);
    }
  }
  if (thread_.joinable()) thread_.join();
}

std::string FakeDesktop::received() {
  finish();
  const std::string marker = "connected\n";
  // Output "connected\nabc\n" gives "abc\n".
  if (!outcome_.out.starts_with(marker)) return "";
  return outcome_.out.substr(marker.size());
}

}  // namespace orvo::testing
