#pragma once

// A stand-in for the desktop application's library-get socket: a child process running as the
// throwaway user (so the socket and its peer credentials are that user's) serves one Unix socket in
// the user's home, answers one connection as scripted, and reports every byte it received.

#include <string>
#include <sys/types.h>
#include <thread>

#include "testing/ThrowawayChild.hpp"

namespace orvo::testing {

struct DesktopScript {
  enum Mode { answer, closeAtOnce, neverAnswer };
  Mode mode = answer;
  // Written once the request line arrived (answer mode).
  std::string reply;
};

class FakeDesktop {
public:
  // `serial` keeps the files of successive stand-ins in one home apart.
  FakeDesktop(const ThrowawayUserSession& user, DesktopScript script, int serial = 0);
  ~FakeDesktop();
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  // False when the child did not come up listening.
  bool ready() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& socket() const { return socket_; }
  // Ends the child (a connection that was never accepted is ended by the test's own) and answers
  // what the program sent it; "" when no connection of the program was accepted.
  std::string received();

private:
  void finish();

  std::string home_;
  std::string socket_;
  std::string pidFile_;
  std::string stopFile_;
  pid_t pid_ = -1;
  std::thread thread_;
  ChildOutcome outcome_;
  bool finished_ = false;
};

}  // namespace orvo::testing
