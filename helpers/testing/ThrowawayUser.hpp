#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Runs a helper program as a user that exists only for one test: a uid no entry of the machine's user
// database has, a fresh home folder under /var/tmp, and (when asked) a password-database entry that
// only the started process sees, in a mount namespace of its own. The machine's user database never
// changes. Needs root.
namespace orvo_helper_testing {

struct RunResult {
  int exitStatus = -1;  // -1 when the process ended by a signal
  int signal = 0;
  bool timedOut = false;
  std::string out;
  std::string err;
  // How long the program's standard output and error stayed open after the program itself had
  // ended (held by processes it left behind); zero when they closed first.
  std::chrono::milliseconds openAfterExit{0};
};

// Why a throwaway user cannot be made on this machine; empty when it can.
std::string throwawayUnavailable();
// The Landlock ABI the kernel answers, or 0 without Landlock.
long landlockAbi();

// What every way of running as a throwaway user shares (ThrowawayChild builds on them too).
// A uid (and gid) that no entry of the user or group database has; throws when none is free.
uid_t freeThrowawayUid();
// A 0644 copy of /etc/passwd under /var/tmp with `entry` appended as one line; its path. Throws on failure.
std::string passwdCopyWith(const std::string& entry);
// In a forked child: a private mount namespace (so nothing reaches the machine's mount table), the
// copy bound over /etc/passwd when one is given, then the ids. The step that failed, or nullptr.
const char* enterThrowawayNamespace(const char* passwdCopy, uid_t uid, gid_t gid);

class ThrowawayUser {
 public:
  ThrowawayUser();
  ~ThrowawayUser();
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  uid_t uid() const { return uid_; }
  const std::string& home() const { return home_; }
  // The home folder's path for a relative path ("Documents/x" -> HOME/Documents/x).
  std::string at(std::string_view relative) const;

  // Writes a file (parents made) below the home folder.
  void write(std::string_view relative, std::string_view text) const;
  void makeDirectory(std::string_view relative) const;
  void link(std::string_view relative, const std::string& target) const;
  // Copies a program to a path below the home folder, executable; returns its absolute path.
  std::string install(const std::string& program, std::string_view relative) const;
  // Gives a path (and everything below it) to the user.
  void giveAway(const std::string& path) const;

  struct Options {
    bool passwdEntry = true;  // false: the uid has no entry at all
    bool mergeStreams = false;  // standard error into the same pipe as standard output, in order
    std::vector<std::string> environment;
    std::chrono::seconds limit{60};  // a safety net against a hung program, never a test's timing
    // Runs in the child as the user just before the program starts (async-signal-safe calls only).
    std::function<void()> beforeStart;
  };
  // Starts the program as the user (the home folder given to the user first) and waits for it.
  RunResult run(const std::string& program, const std::vector<std::string>& args,
                const Options& options) const;
  RunResult run(const std::string& program, const std::vector<std::string>& args) const {
    return run(program, args, Options{});
  }

  // The program started as the user and left running: the caller reads its standard output and
  // error (`limit` is run's alone) and reaps it.
  struct Started {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
  };
  Started start(const std::string& program, const std::vector<std::string>& args,
                const Options& options) const;

 private:
  uid_t uid_ = 0;
  std::string home_;
  std::string passwdCopy_;
};

}  // namespace orvo_helper_testing
