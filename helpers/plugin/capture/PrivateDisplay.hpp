#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>

// The X server of one capture: an Xvfb glimpser starts for the run and ends after it, so an editor
// never draws on (nor reaches) the user's display. It runs in the helpers' sandbox as the editor
// does, listens on its path-named socket only (no TCP; glimpser holds its abstract name), admits
// only clients with the run's cookie, and dies with glimpser, however glimpser ends.
namespace orvo_glimpser {

class PrivateDisplay {
 public:
  PrivateDisplay() = default;
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  ~PrivateDisplay() { stop(); }

  enum class Started { ready, unconfined, failed };
  // Starts the server, inside the helpers' sandbox, and waits until it takes connections: failed
  // when it cannot start, unconfined when the sandbox cannot be put in force for it.
  Started start();
  // Ends the server and waits for it; nothing when it is not running.
  void stop();

  // The server's process while it runs, else -1.
  pid_t pid() const { return pid_; }
  // ":N", and the socket it listens on.
  const std::string& name() const { return name_; }
  const std::string& socketPath() const { return socket_; }
  // In the capture's process: a descriptor-backed authority file holding the cookie, named by the
  // path XAUTHORITY then gives (it reads the same through every process the editor starts).
  std::string writeAuthority() const;

 private:
  pid_t pid_ = -1;
  int reservation_ = -1;
  std::string name_;
  std::string socket_;
  std::array<std::uint8_t, 16> cookie_{};
};

// Reserves a display number in [first, last) for a server of ours (its abstract name held on
// `holder`), taking over a socket file of ours that nothing listens on; -1 when none is free.
int reserveDisplayNumber(int& holder, int first, int last);

// The authority file's one entry: the cookie for every display and address.
std::string authorityRecord(const std::array<std::uint8_t, 16>& cookie);

}  // namespace orvo_glimpser
