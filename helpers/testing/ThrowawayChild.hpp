#pragma once

// Test code shared by the helpers' tests: runs a function in a forked child as a user that exists
// only there. The child enters a mount namespace of its own (nothing it mounts reaches the machine's),
// bind-mounts over /etc/passwd a copy with one added user (a free uid from 61000 up, its home a fresh
// folder under /var/tmp that it owns), and drops to that user before the function runs; its standard
// output and error go to pipes the parent reads. It needs root; without it the caller skips.

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orvo::testing {

struct ThrowawayUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  std::string home;
};

struct ChildOutcome {
  // The function's return value, or 128 + the signal that ended the child; -1 when it could not run.
  int status = -1;
  std::string out;
  std::string err;
};

// Empty when throwaway users can be made here; otherwise the reason they cannot.
std::string throwawayUserUnavailable();

// The function runs in the child, its result the child's exit status (it may also exec a program).
// The home folder is removed afterwards.
ChildOutcome runAsThrowawayUser(const std::function<int(const ThrowawayUser&)>& body);

// One throwaway user for several runs: the user, its home and the passwd copy live as long as the
// object, so a test (as root, outside the runs) can lay fixtures in the home and read what each run
// left there. Each run is a fresh child as above.
class ThrowawayUserSession {
public:
  // Without `homeInDatabase` the user's passwd line has an empty home field (the folder is still made
  // for the test's own use).
  explicit ThrowawayUserSession(bool homeInDatabase = true);
  ~ThrowawayUserSession();
  ThrowawayUserSession(const ThrowawayUserSession&) = delete;
  ThrowawayUserSession& operator=(const ThrowawayUserSession&) = delete;

  // False when the user could not be made.
  bool ready() const { return ready_; }
  const ThrowawayUser& user() const { return user_; }
  ChildOutcome run(const std::function<int(const ThrowawayUser&)>& body) const;

private:
  ThrowawayUser user_;
  std::string passwd_;
  bool ready_ = false;
};

}  // namespace orvo::testing
