/*
 * Finds the desktop application's record under the user's home, checks it, and either hands it on
 * as JSON or uses it for one request over a Unix socket. Both uses go through the same reader,
 * which judges the file and its folder before the content, and the content before the process. The
 * library exchange then checks the socket and its peer before it sends the secret, and one
 * deadline bounds connecting, sending and receiving. Failures come back as short codes, not
 * exceptions.
 */
#include "library/InstanceLinkBootstrap.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "instance_link/InstanceLink.hpp"
#include "json/JsonFields.hpp"
#include "library/AccountConfig.hpp"
#include "library/DesktopEndpoints.hpp"

namespace orvo::library {

namespace {

constexpr std::size_t kRecordBytes = 4096;
// Short enough for sun_path with its terminating zero.
constexpr std::size_t kMaxSocketPathBytes = 103;
// The largest 32-bit signed value, so the cast to pid_t cannot overflow.
constexpr double kMaxPid = 2147483647;
constexpr std::size_t kReadBytes = 4096;
constexpr std::size_t kReplyLineBytes = 65536;
// One below the reply limit: 65536 bytes without a newline already end the exchange.
constexpr std::size_t kMaxUnterminatedBytes = 65535;

// A relative or empty home gives no folders, so no lookup ever depends on the working directory.
std::vector<std::string> candidateFolders(const std::string& home) {
  std::vector<std::string> folders;
  if (home.empty() || home.front() != '/') return folders;
  for (const char* folder : desktop::kRecordFolders) folders.push_back(home + desktop::kApplicationSupport + folder);
  return folders;
}

// The member checks of a record; the process check last.
bool shapeOf(const JsonValue& value, InstanceLinkBootstrap& record, std::string& error) {
  if (!isObject(value)) {
    error = "malformed";
    return false;
  }
  // Tested before the other members, so that a record of another format is reported as such and
  // not as malformed.
  if (stringField(value, "format") != std::optional<std::string>(desktop::kRecordFormat)) {
    error = "unknown-format";
    return false;
  }
  const std::string socket = stringField(value, "socket").value_or("");
  const std::string secret = stringField(value, "secret").value_or("");
  const std::optional<double> pid = numberField(value, "pid");
  // A pid of 12.5 is malformed here, while 0 or -1 passes on to the next check and counts as a
  // desktop that is gone.
  if (socket.empty() || socket.size() > kMaxSocketPathBytes || socket.front() != '/' ||
      socket.find('\0') != std::string::npos || !instance_link::isSecret(secret) || !pid || std::floor(*pid) != *pid) {
    error = "malformed";
    return false;
  }
  // Signal 0 delivers nothing and only asks whether the process can be signalled; one of another
  // user fails too. The range must be tested first, since kill takes 0 and negative numbers as
  // process groups.
  if (*pid < 1 || *pid > kMaxPid || ::kill(static_cast<pid_t>(*pid), 0) != 0) {
    error = "desktop-gone";
    return false;
  }
  // Filled in only after every check, so a refused record leaves the caller's object as it was.
  record.socket = socket;
  record.secret = secret;
  record.pid = static_cast<std::int64_t>(*pid);
  return true;
}

JsonValue failure(const char* code) {
  return JObj().set("ok", JsonValue::makeBool(false)).set("error", jstr(code)).json();
}

// Owns the descriptor: the socket is closed on every way out.
class Socket {
public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

using Deadline = std::chrono::steady_clock::time_point;

// True only when the wanted event is reported; an error or hang-up alone gives false. The time
// left is computed anew on each round, so interruptions by signals do not extend the deadline.
bool waitFor(int fd, short events, Deadline deadline) {
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // The duration is cut to whole milliseconds: with 0.9 ms left it is 0, which counts as
    // expired.
    if (left < 1) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) continue;
    return (p.revents & events) != 0;
  }
}

}  // namespace

std::vector<std::string> instanceLinkBootstrapCandidates(const std::string& home) {
  std::vector<std::string> paths;
  for (const std::string& folder : candidateFolders(home)) paths.push_back(folder + desktop::kInstanceLinkRecord);
  return paths;
}

bool readInstanceLinkBootstrapRecord(const std::string& path, InstanceLinkBootstrap& record, std::string& error) {
  // The folder is checked as well, so the path must name one; "/record" has none but the root.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    error = "missing";
    return false;
  }
  // A link as the last component fails the open, and a pipe at the path cannot block it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENOENT ? "missing" : "not-private";
    return false;
  }
  std::string text;
  bool whole = false;
  struct stat st {};
  // Asked of the open descriptor, so the file checked is the very file read, even if the path is
  // replaced meanwhile. The mode must be exactly 0600; 0400 is refused too.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0600 &&
      st.st_size >= 1 && static_cast<std::size_t>(st.st_size) <= kRecordBytes) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // False when the file shrank after its size was taken.
    whole = done == text.size();
  }
  ::close(fd);
  struct stat folder {};
  // lstat does not follow a link in the folder's own place, so a linked folder is refused.
  if (!whole || ::lstat(path.substr(0, slash).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      folder.st_uid != ::getuid() || (folder.st_mode & 0777) != 0700) {
    error = "not-private";
    return false;
  }
  JsonValue value;
  std::string parseError;
  if (!parseJsonText(text, value, parseError, kRecordBytes)) {
    error = "malformed";
    return false;
  }
  return shapeOf(value, record, error);
}

JsonValue instanceLinkBootstrapReply(const std::string& home) {
  // When both candidates exist and fail, the later one's error is reported; "missing" remains only
  // if neither was found.
  std::string reported = "missing";
  for (const std::string& path : instanceLinkBootstrapCandidates(home)) {
    InstanceLinkBootstrap record;
    std::string error;
    if (readInstanceLinkBootstrapRecord(path, record, error)) {
      // The same members that shapeOf reads, so that parseInstanceLinkBootstrapReply can take the
      // record back out of the reply.
      const JsonValue found = JObj()
                                  .set("format", jstr(desktop::kRecordFormat))
                                  .set("socket", jstr(record.socket))
                                  .set("secret", jstr(record.secret))
                                  .set("pid", JsonValue::makeNumber(static_cast<double>(record.pid)))
                                  .json();
      return JObj().set("ok", JsonValue::makeBool(true)).set("error", JsonValue()).set("record", found).json();
    }
    // A record that exists but fails names the problem; one that is missing does not hide it.
    if (error != "missing") reported = error;
  }
  return JObj().set("ok", JsonValue::makeBool(false)).set("error", jstr(reported)).set("record", JsonValue()).json();
}

// Takes the first record that passes, connects to its socket, sends one line of JSON and returns
// the first line that comes back. Whatever is wrong with the records, the caller sees only
// "desktop-closed"; "desktop-update-required" is kept for an answer that arrived but cannot be
// used.
JsonValue desktopLibraryGetReply(const std::string& home, const JsonValue& command) {
  InstanceLinkBootstrap record;
  bool found = false;
  for (const std::string& folder : candidateFolders(home)) {
    std::string error;
    if (readInstanceLinkBootstrapRecord(folder + desktop::kLibraryGetRecord, record, error)) {
      found = true;
      break;
    }
  }
  if (!found) return failure("desktop-closed");

  struct stat st {};
  // Any permission bit for group or others on the socket file refuses it before a connection is
  // tried.
  if (::lstat(record.socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    return failure("desktop-closed");
  // Non-blocking, so that no call can outlast the deadline; the waiting is done in waitFor.
  const Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return failure("desktop-closed");
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(desktop::kLibraryGetMilliseconds);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // copy adds no terminator; the zeroed address supplies it.
  record.socket.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS || !waitFor(socket.get(), POLLOUT, deadline)) return failure("desktop-closed");
    // Writable means only that the attempt is over. SO_ERROR tells how it ended, and 0 is success.
    int pending = -1;
    socklen_t length = sizeof pending;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0)
      return failure("desktop-closed");
  }
  // The secret goes only to a process of this user.
  ucred peer{};
  socklen_t peerLength = sizeof peer;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid != ::getuid())
    return failure("desktop-closed");

  JObj message;
  message.set("secret", jstr(record.secret));
  // Only these members are passed on, and absent ones are left out. A "secret" in the command is
  // ignored: the record's own is used.
  for (const char* name : {"op", "request", "jobId"})
    if (const JsonValue* member = field(command, name)) message.set(name, *member);
  const std::string line = toJsonText(message.json()) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    if (!waitFor(socket.get(), POLLOUT, deadline)) return failure("desktop-closed");
    // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE and could end the process. A
    // partial send goes on from `done`.
    const ssize_t n = ::send(socket.get(), line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return failure("desktop-closed");
    done += static_cast<std::size_t>(n);
  }

  std::string buffer;
  char chunk[kReadBytes];
  while (true) {
    if (!waitFor(socket.get(), POLLIN, deadline)) return failure("desktop-closed");
    const ssize_t n = ::read(socket.get(), chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // The end of the stream before a newline is no reply, even if some bytes came.
    if (n <= 0) return failure("desktop-closed");
    buffer.append(chunk, static_cast<std::size_t>(n));
    // The reply may arrive in several chunks; anything after its first newline is dropped.
    const std::size_t newline = buffer.find('\n');
    if (newline != std::string::npos) {
      JsonValue reply;
      std::string parseError;
      if (!parseJsonText(std::string_view(buffer).substr(0, newline), reply, parseError, kReplyLineBytes) ||
          !isObject(reply))
        return failure("desktop-update-required");
      return reply;
    }
    if (buffer.size() > kMaxUnterminatedBytes) return failure("desktop-update-required");
  }
}

// Runs the full record check again, so it also returns false when the desktop process ended after
// the reply was made.
bool parseInstanceLinkBootstrapReply(const JsonValue& reply, InstanceLinkBootstrap& record) {
  const JsonValue* found = field(reply, "record");
  std::string ignored;
  return boolField(reply, "ok") == std::optional<bool>(true) && found && shapeOf(*found, record, ignored);
}

}  // namespace orvo::library
