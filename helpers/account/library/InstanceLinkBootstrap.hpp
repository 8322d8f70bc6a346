#pragma once

// The desktop application's private records (where its local endpoints listen and the secret they
// ask for), and the one library-get exchange relayed to it over a Unix socket. A record is trusted
// only when it is the user's own, 0600 in a 0700 folder, reached without a final link, and names a
// live process; the secret goes out only to a socket of the user served by a process of the user.

#include <cstdint>
#include <string>
#include <vector>

#include "json/JsonValue.hpp"

namespace orvo::library {

struct InstanceLinkBootstrap {
  std::string socket;
  std::string secret;
  std::int64_t pid = 0;
};

// The two bootstrap record paths in the order tried; none unless the home begins with "/".
std::vector<std::string> instanceLinkBootstrapCandidates(const std::string& home);
// False with "missing", "not-private", "malformed", "unknown-format" or "desktop-gone".
bool readInstanceLinkBootstrapRecord(const std::string& path, InstanceLinkBootstrap& record, std::string& error);
JsonValue instanceLinkBootstrapReply(const std::string& home);
// The desktop application's reply object unchanged, or {"error":"desktop-closed" or
// "desktop-update-required","ok":false}.
JsonValue desktopLibraryGetReply(const std::string& home, const JsonValue& command);
bool parseInstanceLinkBootstrapReply(const JsonValue& reply, InstanceLinkBootstrap& record);

}  // namespace orvo::library
