#pragma once

// The account library's file-system operations. Their common rules: files are made 0600 and the
// private root's folders 0700, the last component of a path that is opened is never followed when it
// is a symbolic link, descriptors are close-on-exec, and nothing throws: each answers a boolean, an
// empty result or 0, and leaves the words to its caller.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::library::fs {

// a + "/" + b, without doubling a trailing slash of a; b is taken as it is.
std::string join(std::string_view a, std::string_view b);
// Makes every missing folder of an absolute path 0700 through a chain of descriptors that never
// follows a link; true only when the last folder is the user's own with no group or other bits.
bool makePrivateRoot(const std::string& path);
bool makeDirs(const std::string& path, unsigned mode);
// Without following a final link: a dangling link exists, a link to a folder is no folder.
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
// A regular file of at most maxBytes, read whole; `out` is replaced only on success.
bool readFile(const std::string& path, std::string& out, std::uint64_t maxBytes);
// Refuses anything already at the path, a link included; a failed write leaves its partial file.
bool writeNewFile(const std::string& path, std::string_view bytes, unsigned mode);
bool fsyncDir(const std::string& path);
// Written aside, flushed and renamed onto the path (mode 0600): readers see the old or the new
// contents, never a mixture; on failure the path is untouched and nothing is left aside.
bool writeFileAtomic(const std::string& path, std::string_view contents);
std::vector<std::string> list(const std::string& directory);
// Links are removed, never followed; a missing path is already removed.
bool removeTree(const std::string& path);
// Relative paths of the regular files below root; false on a link, a device or more than `limit`
// files, with the paths gathered so far left in `out`.
bool walkFiles(const std::string& root, std::vector<std::string>& out, std::uint64_t limit);
// The deepest folders first; files and links are not touched.
bool chmodDirs(const std::string& directory, unsigned mode);
std::uint64_t treeBytes(const std::string& root);

// The clock and sleep a lock waits with: the steady clock and a real sleep unless a caller (a test)
// gives its own.
struct LockClock {
  std::function<std::int64_t()> nowMs;
  std::function<void(int milliseconds)> sleepMs;
  static LockClock steady();
};

// An advisory exclusive lock on a file: serialises the processes (and separate lock objects) that
// lock the same path. The file must be the user's own with no group or other bits; it is made when
// missing and never deleted. waitMs < 0 waits as long as it takes; otherwise the lock is tried every
// 5 ms until waitMs have passed (0: one attempt).
class FileLock {
public:
  FileLock(const std::string& path, int waitMs);
  FileLock(const std::string& path, int waitMs, const LockClock& clock);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

// Wall-clock milliseconds since 1970-01-01 UTC.
std::int64_t nowMs();
// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC; before 1970 the milliseconds are floored, so -1 is
// 1969-12-31T23:59:59.999Z.
std::string isoTime(std::int64_t ms);

}  // namespace orvo::library::fs
