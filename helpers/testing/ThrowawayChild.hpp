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

}  // namespace orvo::testing
