#include "library/SecretStore.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "library/FileSystem.hpp"
#include "library/UserHome.hpp"

namespace orvo::library {

namespace {

constexpr off_t kMaxItemBytes = 1024 * 1024;

// Plain names only: nothing that leaves the folder or hides in it.
bool keyAccepted(const std::string& key) {
  if (key.empty() || key.front() == '.') return false;
  for (const char c : key) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

bool isBase64UrlCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// "<key>.tmp-<pid>-<8 base64url characters>": the name an item is written under before its rename.
bool isItemTemporary(std::string_view name) {
  constexpr std::size_t kTokenCharacters = 8;
  constexpr std::string_view kMarker = ".tmp-";
  if (name.size() <= kTokenCharacters) return false;
  for (const char c : name.substr(name.size() - kTokenCharacters))
    if (!isBase64UrlCharacter(c)) return false;
  name.remove_suffix(kTokenCharacters);
  if (name.back() != '-') return false;
  name.remove_suffix(1);
  std::size_t digits = 0;
  while (digits < name.size() && name[name.size() - 1 - digits] >= '0' && name[name.size() - 1 - digits] <= '9')
    ++digits;
  if (digits == 0) return false;
  name.remove_suffix(digits);
  if (!name.ends_with(kMarker)) return false;
  name.remove_suffix(kMarker.size());
  return keyAccepted(std::string(name));
}

// Every writer of the folder holds an exclusive lock on the folder itself while it changes it.
class FolderWriteLock {
public:
  explicit FolderWriteLock(const std::string& folder) {
    constexpr auto kWait = std::chrono::milliseconds(2000);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
        error_ = errno == EINTR ? EWOULDBLOCK : errno;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    held_ = true;
  }
  ~FolderWriteLock() {
    if (held_) ::flock(fd_, LOCK_UN);
    if (fd_ >= 0) ::close(fd_);
  }
  FolderWriteLock(const FolderWriteLock&) = delete;
  FolderWriteLock& operator=(const FolderWriteLock&) = delete;

  bool held() const { return held_; }
  int error() const { return error_ != 0 ? error_ : EWOULDBLOCK; }
  int fd() const { return fd_; }

private:
  int fd_ = -1;
  bool held_ = false;
  int error_ = 0;
};

// Under the folder's lock no writer is between its write and its rename, so a temporary item found
// now was left by one that died there: it may hold tokens and nothing will ever rename it.
void removeLeftTemporaries(const std::string& folder, const FolderWriteLock& lock) {
  for (const std::string& name : fs::list(folder))
    if (isItemTemporary(name)) ::unlinkat(lock.fd(), name.c_str(), 0);
}

}  // namespace

std::optional<std::string> MemorySecretStore::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool MemorySecretStore::set(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  values_[key] = value;
  return true;
}

bool MemorySecretStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  values_.erase(key);
  return true;
}

FileSecretStore::FileSecretStore(std::string folder) : folder_(std::move(folder)) {}

std::string FileSecretStore::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

void FileSecretStore::record(int negatedErrno) { lastError_ = "keychain status " + std::to_string(negatedErrno); }

std::string FileSecretStore::itemPath(const std::string& key) {
  lastError_.clear();
  if (!keyAccepted(key)) {
    record(-EINVAL);
    return {};
  }
  // Made and checked every time: a folder opened to others since the last call is refused now.
  if (!fs::makePrivateRoot(folder_)) {
    record(-EACCES);
    return {};
  }
  return fs::join(folder_, key);
}

std::optional<std::string> FileSecretStore::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  const std::string path = itemPath(key);
  if (path.empty()) return std::nullopt;
  // Non-blocking so that a pipe planted at the path cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // No file is no value: the keychain's "item not found", not an error.
    if (errno != ENOENT) record(-errno);
    return std::nullopt;
  }
  struct stat st {};
  std::optional<std::string> value;
  if (::fstat(fd, &st) != 0) {
    record(-errno);
  } else if (S_ISDIR(st.st_mode)) {
    record(-EISDIR);
  } else if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    record(-EACCES);
  } else if (st.st_size > kMaxItemBytes) {
    record(-EFBIG);
  } else {
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done == bytes.size()) {
      value = std::move(bytes);
    } else {
      record(-EIO);
    }
  }
  ::close(fd);
  return value;
}

bool FileSecretStore::set(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  const std::string path = itemPath(key);
  if (path.empty()) return false;
  const FolderWriteLock folderLock(folder_);
  if (!folderLock.held()) {
    record(-folderLock.error());
    return false;
  }
  removeLeftTemporaries(folder_, folderLock);
  if (fs::isDirectory(path)) {
    record(-EISDIR);
    return false;
  }
  errno = 0;
  if (!fs::writeFileAtomic(path, value)) {
    record(errno != 0 ? -errno : -EIO);
    return false;
  }
  return true;
}

bool FileSecretStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  const std::string path = itemPath(key);
  if (path.empty()) return false;
  const FolderWriteLock folderLock(folder_);
  if (!folderLock.held()) {
    record(-folderLock.error());
    return false;
  }
  removeLeftTemporaries(folder_, folderLock);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  record(-errno);
  return false;
}

std::shared_ptr<SecretStore> makeKeychainSecretStore(const std::string& service) {
  // An empty home gives a relative folder, which every operation then refuses.
  return std::make_shared<FileSecretStore>(fs::join(userHomeFolder(), "Library/Keychains/" + service));
}

}  // namespace orvo::library
