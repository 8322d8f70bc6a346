// Puts itself in the helpers' sandbox, then tries what a plug-in might, one line per attempt with the
// errno it met ("ok" for none). Prints "refused" and tries nothing when the sandbox cannot be applied.
//
//   guard-check [--unguarded] ATTEMPT...   read:PATH create:PATH open:PATH socket:inet|inet6|unix io_uring
//   (a PATH starting "~/" is below the password database's home folder; --unguarded tries the same
//   without the sandbox, so a test can show its setup allows what the sandbox refuses)
#include "plugin/guard/Guard.hpp"

#include <fcntl.h>
#include <linux/io_uring.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int tryRead(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char byte;
  int error = read(fd, &byte, 1) < 0 ? errno : 0;
  close(fd);
  return error;
}

int tryCreate(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

int tryOpen(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

int trySocket(const std::string& family) {
  int domain = family == "inet" ? AF_INET : family == "inet6" ? AF_INET6 : AF_UNIX;
  int fd = socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

int tryIoUring() {
  io_uring_params params{};
  long fd = syscall(SYS_io_uring_setup, 1, &params);
  if (fd < 0) return errno;
  close(int(fd));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
    home = entry->pw_dir;
  std::vector<std::string> attempts(argv + 1, argv + argc);
  bool guarded = attempts.empty() || attempts.front() != "--unguarded";
  if (!guarded) attempts.erase(attempts.begin());

  if (guarded && !orvo_helper_guard::apply()) {
    std::puts("refused");
    return 70;
  }
  std::puts(guarded ? "applied" : "unguarded");
  for (const auto& attempt : attempts) {
    auto colon = attempt.find(':');
    std::string kind = attempt.substr(0, colon);
    std::string arg = colon == std::string::npos ? "" : attempt.substr(colon + 1);
    if (arg.starts_with("~/")) arg = home + arg.substr(1);
    int error = EINVAL;
    if (kind == "read") error = tryRead(arg);
    if (kind == "create") error = tryCreate(arg);
    if (kind == "open") error = tryOpen(arg);
    if (kind == "socket") error = trySocket(arg);
    if (kind == "io_uring") error = tryIoUring();
    const char* name = error == 0 ? "ok" : strerrorname_np(error);
    std::printf("%s %s\n", attempt.c_str(), name != nullptr ? name : "?");
  }
  return 0;
}
