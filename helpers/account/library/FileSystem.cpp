#include "library/FileSystem.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "library/CryptoUtilities.hpp"

namespace orvo::library::fs {

namespace {

constexpr int kReadDirectory = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kReadFile = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kCreateExclusive = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr int kLockFile = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;

class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool privateToUser(const struct stat& st) { return st.st_uid == ::getuid() && (st.st_mode & 077) == 0; }

bool walk(const std::string& root, const std::string& rel, std::vector<std::string>& out, std::uint64_t limit) {
  const std::string directory = rel.empty() ? root : join(root, rel);
  for (const auto& name : list(directory)) {
    const std::string child = rel.empty() ? name : rel + "/" + name;
    struct stat st {};
    if (::lstat(join(root, child).c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
      out.push_back(child);
      if (out.size() > limit) return false;
    } else if (S_ISDIR(st.st_mode)) {
      if (!walk(root, child, out, limit)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (out.back() != '/') out.push_back('/');
  out += b;
  return out;
}

bool makePrivateRoot(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  Descriptor held(::open("/", kReadDirectory));
  if (!held.valid()) return false;
  const std::string_view rest = std::string_view(path).substr(1);
  std::size_t start = 0;
  while (start < rest.size()) {
    const std::size_t slash = rest.find('/', start);
    const std::string component(rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (component.empty() || component == "." || component == "..") return false;
    if (::mkdirat(held.get(), component.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // O_NOFOLLOW here is what keeps the whole walk off links: each step opens the real folder.
    const int next = ::openat(held.get(), component.c_str(), kReadDirectory | O_NOFOLLOW);
    if (next < 0) return false;
    held.reset(next);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  struct stat st {};
  return ::fstat(held.get(), &st) == 0 && S_ISDIR(st.st_mode) && privateToUser(st);
}

bool makeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string accumulated = path.front() == '/' ? "/" : "";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view component = std::string_view(path).substr(start, slash - start);
    start = slash + 1;
    if (component.empty()) continue;
    if (!accumulated.empty() && accumulated != "/") accumulated.push_back('/');
    accumulated += component;
    struct stat st {};
    if (::stat(accumulated.c_str(), &st) != 0) {
      if (::mkdir(accumulated.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
      if (::stat(accumulated.c_str(), &st) != 0) return false;
    }
    if (!S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readFile(const std::string& path, std::string& out, std::uint64_t maxBytes) {
  Descriptor fd(::open(path.c_str(), kReadFile));
  if (!fd.valid()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes)
    return false;
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  out = std::move(bytes);
  return true;
}

bool writeNewFile(const std::string& path, std::string_view bytes, unsigned mode) {
  Descriptor fd(::open(path.c_str(), kCreateExclusive, 0600));
  if (!fd.valid()) return false;
  return writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 && ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0;
}

bool fsyncDir(const std::string& path) {
  Descriptor fd(::open(path.c_str(), kReadDirectory));
  return fd.valid() && ::fsync(fd.get()) == 0;
}

bool writeFileAtomic(const std::string& path, std::string_view contents) {
  const auto slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + randomToken(6);
  Descriptor fd(::open(temporary.c_str(), kCreateExclusive, 0600));
  if (!fd.valid()) return false;
  const bool written = writeAll(fd.get(), contents) && ::fsync(fd.get()) == 0 && ::fchmod(fd.get(), 0600) == 0;
  const bool closed = ::close(fd.release()) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename is done; a folder that cannot be flushed does not undo it.
  fsyncDir(parent);
  return true;
}

std::vector<std::string> list(const std::string& directory) {
  std::vector<std::string> names;
  const int fd = ::open(directory.c_str(), kReadDirectory);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool removeTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  ::chmod(path.c_str(), 0700);
  for (const auto& name : list(path))
    if (!removeTree(join(path, name))) return false;
  return ::rmdir(path.c_str()) == 0;
}

bool walkFiles(const std::string& root, std::vector<std::string>& out, std::uint64_t limit) {
  out.clear();
  return walk(root, "", out, limit);
}

bool chmodDirs(const std::string& directory, unsigned mode) {
  bool all = true;
  for (const auto& name : list(directory)) {
    const std::string child = join(directory, name);
    if (isDirectory(child) && !chmodDirs(child, mode)) all = false;
  }
  return all && ::chmod(directory.c_str(), static_cast<mode_t>(mode)) == 0;
}

std::uint64_t treeBytes(const std::string& root) {
  std::vector<std::string> files;
  walk(root, "", files, 1048576);
  std::uint64_t total = 0;
  for (const auto& file : files) {
    struct stat st {};
    if (::lstat(join(root, file).c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

LockClock LockClock::steady() {
  return {[] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
          },
          [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }};
}

FileLock::FileLock(const std::string& path, int waitMs) : FileLock(path, waitMs, LockClock::steady()) {}

FileLock::FileLock(const std::string& path, int waitMs, const LockClock& clock) {
  Descriptor fd(::open(path.c_str(), kLockFile, 0600));
  if (!fd.valid()) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !privateToUser(st)) return;
  if (waitMs < 0) {
    int rc;
    do rc = ::flock(fd.get(), LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) fd_ = fd.release();
    return;
  }
  const std::int64_t deadline = clock.nowMs() + waitMs;
  while (true) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd.release();
      return;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || clock.nowMs() >= deadline) return;
    clock.sleepMs(5);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string isoTime(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  std::int64_t millis = ms % 1000;
  if (millis < 0) {
    seconds -= 1;
    millis += 1000;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!::gmtime_r(&t, &tm)) return {};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
  return buffer;
}

}  // namespace orvo::library::fs
