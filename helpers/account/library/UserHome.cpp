/*
 * Retries getpwuid_r with a doubled buffer on ERANGE until the size reaches 1 MiB; pw_dir points
 * into that local buffer, so the folder is returned as a copy.
 */
#include "library/UserHome.hpp"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace orvo::library {

std::string userHomeFolder() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (!found || !found->pw_dir) return {};
  return found->pw_dir;
}

}  // namespace orvo::library
