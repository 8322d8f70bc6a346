/*
 * Checks a lock built on a file: how long it waits, whom it excludes and which files it accepts.
 * Contention comes from a forked process that holds the lock until told to let go, or from a
 * second lock object in the same process. Most waiting runs on a virtual clock, so a wait of two
 * seconds costs no real time and each pause can be counted.
 */
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TempFolder.hpp"
#include "library/FileSystem.hpp"

namespace {

namespace fs = orvo::library::fs;
using orvo::testing::modeOf;
using orvo::testing::TempFolder;
using orvo::testing::writeText;

// Another process holding the lock until the test lets it go.
class LockHolder {
public:
  // Returns only once the child has reported through the first pipe, so a test can rely on the
  // lock being taken. The child then blocks on the second pipe until its writing end is closed. It
  // must close its own copy of that end first, or its read would never finish.
  explicit LockHolder(const std::string& path) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // Mode 0600 matters, because the lock under test refuses a file that is open to others.
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
      char byte;
      while (::read(release[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 'n';
    locked_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() { letGo(); }
  // The pipe must be closed before waiting, since that is what makes the child exit; the other way
  // round both would wait for ever. Setting the descriptor to -1 makes a second call, such as the
  // destructor's, do nothing.
  void letGo() {
    if (release_ < 0) return;
    ::close(release_);
    release_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool locked() const { return locked_; }

private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// Virtual time: each sleep moves the clock on by what it asked for, and is recorded.
struct VirtualClock {
  // An arbitrary start, so tests compare differences and not absolute times.
  std::int64_t now = 1000;
  std::vector<int> sleeps;
  // The returned functions refer to this object, which must therefore outlive the lock that uses
  // them.
  fs::LockClock clock() {
    return {[this] { return now; }, [this](int ms) {
              sleeps.push_back(ms);
              now += ms;
            }};
  }
};

TEST(FileLock, GivesUpAfterItsWaitPollingEveryFiveMilliseconds) {
  TempFolder tmp;
  const std::string path = tmp / "account.lock";
  LockHolder other(path);
  ASSERT_TRUE(other.locked());

  VirtualClock time;
  {
    fs::FileLock lock(path, 2000, time.clock());
    EXPECT_FALSE(lock.held());
  }
  // 2000 ms in steps of 5 ms make 400 pauses, and the clock ends exactly 2000 ms later.
  EXPECT_EQ(time.sleeps.size(), 400u);
  for (const int ms : time.sleeps) ASSERT_EQ(ms, 5);
  EXPECT_EQ(time.now - 1000, 2000);

  VirtualClock once;
  EXPECT_FALSE(fs::FileLock(path, 0, once.clock()).held());
  EXPECT_TRUE(once.sleeps.empty()) << "a wait of 0 makes exactly one attempt";

  other.letGo();
  VirtualClock free;
  fs::FileLock lock(path, 2000, free.clock());
  EXPECT_TRUE(lock.held());
  EXPECT_TRUE(free.sleeps.empty());
}

TEST(FileLock, WaitsOnTheSteadyClockByDefault) {
  TempFolder tmp;
  const std::string path = tmp / "account.lock";
  LockHolder other(path);
  ASSERT_TRUE(other.locked());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(fs::FileLock(path, 60).held());
  // The lock counts whole milliseconds of the steady clock: its start may lie up to 1 ms before ours.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(59));
}

TEST(FileLock, SerialisesSeparateLockObjectsAndReleasesOnDestruction) {
  TempFolder tmp;
  const std::string path = tmp / "account.lock";
  {
    fs::FileLock first(path, 0);
    ASSERT_TRUE(first.held());
    EXPECT_EQ(modeOf(path), 0600u) << "made private when missing";
    // Two objects exclude each other even within one process, so the lock is not merely held per
    // process.
    EXPECT_FALSE(fs::FileLock(path, 0).held());
  }
  EXPECT_TRUE(fs::FileLock(path, 0).held());
  EXPECT_TRUE(fs::exists(path)) << "the lock file is never deleted";
  // The wait is negative here, but the lock is free, so it is taken without waiting.
  fs::FileLock forever(path, -1);
  EXPECT_TRUE(forever.held());
}

TEST(FileLock, TrustsOnlyThePrivateRegularFileOfTheUser) {
  TempFolder tmp;
  writeText(tmp / "open.lock", "");
  ::chmod((tmp / "open.lock").c_str(), 0644);
  writeText(tmp / "target", "");
  ::chmod((tmp / "target").c_str(), 0600);
  ASSERT_EQ(::symlink((tmp / "target").c_str(), (tmp / "link.lock").c_str()), 0);
  // Opening this link with creation allowed would make the missing target, which is checked for
  // below.
  ASSERT_EQ(::symlink((tmp / "absent").c_str(), (tmp / "dangling.lock").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp / "dir.lock").c_str(), 0700), 0);
  for (const std::string name : {"open.lock", "link.lock", "dangling.lock", "dir.lock"}) {
    VirtualClock time;
    // Despite a wait of 2000 ms there is no pause: an unsuitable file is a final refusal, not a
    // lock held by someone else.
    EXPECT_FALSE(fs::FileLock(tmp / name, 2000, time.clock()).held()) << name;
    EXPECT_TRUE(time.sleeps.empty()) << name << ": refused at once";
  }
  EXPECT_EQ(modeOf(tmp / "open.lock"), 0644u) << "refused, not repaired";
  EXPECT_FALSE(fs::exists(tmp / "absent")) << "nothing made through a link";

  // Only root can give a file away, so other users skip this part. Mode 0600 is right here, which
  // leaves the owner as the sole reason for the refusal.
  if (::getuid() == 0) {
    writeText(tmp / "theirs.lock", "");
    ::chmod((tmp / "theirs.lock").c_str(), 0600);
    ASSERT_EQ(::chown((tmp / "theirs.lock").c_str(), 61999, 61999), 0);
    EXPECT_FALSE(fs::FileLock(tmp / "theirs.lock", 0).held());
  }
}

}  // namespace
