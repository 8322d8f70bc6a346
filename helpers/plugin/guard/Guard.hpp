#pragma once

#include <string>
#include <string_view>

// The sandbox both plug-in programs put themselves in before any plug-in code is loaded: the user's
// personal folders and mounted volumes unreadable and unwritable, no outgoing IP, no capture devices.
namespace orvo_helper_guard {

// The profile text for the current user (the password database's home folder of the real user ID,
// never HOME); empty when there is no entry or the entry has no home folder.
std::string profile();
// The profile text for a given home folder, used exactly as stored.
std::string profileFor(std::string_view home);
// The text as a quoted literal of the profile language: backslash and double quote escaped.
std::string quoted(std::string_view text);
// What a sandboxed process may reach beyond the rest of the sandbox.
struct Confinement {
  // The one path-named socket it may connect to (glimpser's own X server, whose display variable the
  // caller sets after the guard). Empty: no Unix socket can be made at all.
  std::string displaySocket;
  // For a server of the run's own (glimpser's X server) rather than plug-in code: it may make Unix
  // sockets to listen on, yet connects to none by path and to no abstract one made outside the
  // sandbox. With an empty displaySocket.
  bool listens = false;
};

// Restricts the calling process for good; true only when the whole sandbox is in force. On false the
// caller must load no plug-in code (some restriction may already be in place). Removes the display
// variables from the environment: the user's display is no concern of the sandboxed code.
bool apply();
bool apply(const Confinement& confinement);

}  // namespace orvo_helper_guard
